// The media source: defaults, setters, frame bitmaps and track registration.
#include <gtest/gtest.h>

#include "flvcore/encoder.h"
#include "flvcore/source.h"
#include "tests/flvcore/flv_test_util.h"

namespace {

using namespace FLVCore;

TEST(Source, DefaultsSettersAndTrackRegistration) {
  flvtest::TestSource s;
  EXPECT_EQ(s.GetStreamCount(), 0u);
  EXPECT_EQ(s.VideoStreamIndex(), -1);
  // No video stream has been added yet, so enabling video has no effect and the flag still reads
  // false.
  s.EnableVideo(1);
  EXPECT_FALSE(s.VideoEnabled());
  std::u16string path = u"keep";
  EXPECT_EQ(s.GetPath(path), u"keep");
  StreamRecord rec;
  EXPECT_EQ(s.GetStreamInfo(0, &rec), kStreamIndexOutOfRange);
  // Height comes first: 480 is the height and 640 the width, as the two getters confirm.
  s.SetFrameSize(480, 640);
  EXPECT_EQ(s.GetWidth(), 640);
  EXPECT_EQ(s.GetHeight(), 480);
  uint8_t* bits = nullptr;
  int32_t stride = 0;
  flvtest::TestSource b;
  // Two rows of three pixels: at 24 bits a row takes 9 bytes, which the bitmap pads to a multiple
  // of four, hence the stride of 12.
  b.SetFrameSize(2, 3);
  ASSERT_EQ(b.CreateFrameBitmap(&bits, &stride, 24), kOk);
  EXPECT_EQ(stride, 12);
  Encoder e;
  EXPECT_EQ(s.AttachToEncoder(e), kOk);  // no streams: nothing registered
  s.AddVideo(640, 480, 25, 600);
  s.AddAudio(44100, 2);
  s.EnableVideo(1);
  // Audio is switched off after its stream is added, so attaching registers the video track alone.
  s.EnableAudio(0);
  ASSERT_EQ(s.AttachToEncoder(e), kOk);
  ASSERT_NE(e.Video(), nullptr);
  EXPECT_EQ(e.AudioTrackCount(), 0);
  EXPECT_EQ(s.VideoTrackId(), 1u);
  uint32_t id = 0;
  EXPECT_EQ(e.AddTrack(kMediaVideo, 600, &id, &Source::TrackPropertyThunk, &Source::TrackDataThunk, &s), kOk);
  EXPECT_EQ(id, 0u);  // a second video track is ignored
  // Differs from the accepted call above only in the media type and a time scale of 0.
  EXPECT_EQ(e.AddTrack(kMediaSound, 0, &id, &Source::TrackPropertyThunk, &Source::TrackDataThunk, &s), kBadParameter);
  EXPECT_EQ(Source::TrackPropertyThunk(&s, 1, 0, nullptr), kBadParameter);
}

}  // namespace
