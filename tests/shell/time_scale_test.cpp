// The video time scale a VP6 encode starts on: 1001 units a second for a
// source within 0.02 of 29.97 frames a second, 600 for any other, and the
// frame times, frame durations and track answers in those units.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <ostream>
#include <string>

#include "shell/media.h"
#include "shell_fixture.h"

namespace {

using namespace shelltest;

struct ScaleRow {
  const char* name;
  float fps;        // what the input properties say
  double exactFps;  // the rate the host's frame times follow
  uint32_t scale;   // units a second
  uint32_t frameDuration;
  int32_t frame2, frame30;  // the sample times of frames 2 and 30
  uint32_t duration;        // of 31 frames
};

void PrintTo(const ScaleRow& r, std::ostream* os) { *os << r.name; }

// The host's time of frame n is the nearest 100 ns tick of n / rate; in
// units it is truncated (frame 30 of 29.97: 10010000 ticks, 1002.001 units);
// a frame lasts the scale over the rate, truncated (1001 / 29.97 = 33.4).
// clang-format off
const ScaleRow kRows[] = {
    {"ntsc", 29.97f, 30000.0 / 1001.0, 1001, 33, 66, 1002, 1035},
    {"29_96", 29.96f, 29.96, 1001, 33, 66, 1002, 1035},
    {"29_95", 29.95f, 29.95, 1001, 33, 66, 1002, 1036},
    {"29_99", 29.99f, 29.99, 600, 20, 40, 600, 620},
    {"29_94", 29.94f, 29.94, 600, 20, 40, 601, 621},
    {"30", 30.0f, 30.0, 600, 20, 40, 600, 619},
    {"25", 25.0f, 25.0, 600, 24, 48, 720, 744},
};
// clang-format on

class VideoTimeScale : public WriterFixture, public ::testing::WithParamInterface<ScaleRow> {
 protected:
  int64_t TicksOf(int n) const { return std::llround(double(n) * 1e7 / GetParam().exactFps); }
};

TEST_P(VideoTimeScale, FrameTimesRunOnTheRatesScale) {
  const ScaleRow& r = GetParam();
  RefPtr<IVMedia> media;
  ASSERT_EQ(writer->CreateMedia(kStreamVideo, media.Out()), kVOk);
  RefPtr<IVCodecInfo> vp6;
  uint32_t id = 0;
  ASSERT_EQ(media->GetCodec(0, vp6.Out()), kVOk);
  vp6->GetCodecID(&id);
  ASSERT_EQ(id, kCodecIdVP6);
  ASSERT_EQ(media->SelectCodec(vp6.Get()), kVOk);
  ASSERT_EQ(writer->Multiplexer()->AddStream(media.Get()), kVOk);
  RefPtr<IVInputProperties> in;
  ASSERT_EQ(vp6->GetInputProperties(kStreamVideo, 0, in.Out()), kVOk);
  in->SetFrameSize(64, 48);
  in->SetPixelFormat(128);
  in->SetFrameRate(r.fps);
  in->SetVideoDuration(Ticks(TicksOf(31)));
  const std::filesystem::path out =
      std::filesystem::path(BRISK_TEST_OUTPUT_DIR) / "time_scale" / (r.name + std::string(".flv"));
  std::filesystem::create_directories(out.parent_path());
  ASSERT_EQ(writer->SetOutputPath(out.u16string().c_str()), kVOk);
  ASSERT_EQ(writer->BeginWrite(1), kVOk);

  FLVCore::SampleParams p{};
  int pixels = 0;
  const uint32_t track = writer->VideoTrackId();
  ASSERT_EQ(writer->FillVideoSampleParams(&p, &pixels, 100, Ticks(TicksOf(2))), 0);
  EXPECT_EQ(p.sampleTime, r.frame2);
  EXPECT_EQ(p.frameDuration, r.frameDuration);
  ASSERT_EQ(writer->FillVideoSampleParams(&p, &pixels, 100, Ticks(TicksOf(30))), 0);
  EXPECT_EQ(p.sampleTime, r.frame30);
  uint32_t value[3] = {};
  ASSERT_EQ(writer->GetTrackProperty(track, 0x746d7363 /* tmsc */, value), 0);
  EXPECT_EQ(value[0], r.scale);
  ASSERT_EQ(writer->GetTrackProperty(track, 0x64757261 /* dura */, value), 0);
  EXPECT_EQ(value[0], r.duration);
  EXPECT_EQ(value[2], r.scale);
  EXPECT_EQ(writer->EndWrite(1, 0, 0), kVOk);
}

INSTANTIATE_TEST_SUITE_P(Rows, VideoTimeScale, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<ScaleRow>& i) { return std::string(i.param.name); });

}  // namespace
