// The engine ends a stream in the tag writer's queue at the length the host
// declared for it, so a stream that stops early does not hold the other's
// packets: VP6 frames (the encoder double) and MP3 sound (the real encoder)
// pushed as a host does, a frame and then the sound up to its end.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "flvcore/writer.h"
#include "tests/flvcore/fake_vp6e.h"
#include "tests/flvcore/flv_test_util.h"
#include "tests/flvcore/memory_destination.h"

namespace {

using namespace FLVCore;
using flvtest::MemoryDestination;

constexpr int32_t kFps = 30, kTimeScale = 600, kRate = 22050, kSide = 32;

// A source that answers each track's declared length (0: none declared).
class DeclaringSource : public flvtest::TestSource {
 public:
  uint32_t videoUnits = 0, sampleFrames = 0;
  Status GetTrackProperty(uint32_t trackId, uint32_t selector, void* value) override {
    if (selector != kTrackPropertyDuration || !value) return kBadParameter;
    TrackDuration d;
    if (trackId == VideoTrackId()) {
      d.value = videoUnits;
      d.timeScale = kTimeScale;
    } else if (trackId == AudioTrackId()) {
      d.value = sampleFrames;
      d.timeScale = kRate;
    } else {
      return kBadParameter;
    }
    std::memcpy(value, &d, sizeof d);
    return kOk;
  }
};

// One encode through the controller: 32 x 32 frames at 30 a second, mono
// sound at 22050 Hz, the lengths declared as given (0: none).
class Job {
 public:
  MemoryDestination file;
  Writer w{nullptr};
  DeclaringSource src;
  Status push = kOk;

  Job(uint32_t videoUnits, uint32_t sampleFrames, uint64_t durationMs) {
    fake_vp6::Reset();
    EncoderSettings s;
    s.encodeVideo = s.encodeAudio = true;
    s.videoCodec = kVideoCodecVP6;
    s.audioCodec = kAudioCodecMP3;
    s.audioDataRate = 32000;
    s.mono = true;
    w.SetEncoderSettings(s, 0);
    src.AddVideo(kSide, kSide, kFps, kTimeScale);
    src.AddAudio(kRate, 1);
    src.SetDuration(durationMs);
    src.videoUnits = videoUnits;
    src.sampleFrames = sampleFrames;
    EXPECT_EQ(w.SetSource(&src), kOk);
    w.SetDestination(&file);
    EXPECT_EQ(w.Begin(&vd_, &ad_, 1), kOk);
  }
  void Frame(int64_t n) {
    const void* frame = px_.data();
    const auto params = flvtest::VideoParams(int32_t(n * kStep), kStep, frame, uint32_t(px_.size()));
    if (push == kOk) push = w.PushVideoFrame(&frame, 0, kSide * 4, &params);
  }
  // The sound up to sample frame `until`, in buffers of 1024.
  void Sound(int64_t until) {
    while (pushed_ < until && push == kOk) {
      const int64_t n = std::min<int64_t>(until - pushed_, 1024);
      const void* data = tone_.data() + pushed_ % (kRate - 1024);
      SampleParams p{};
      p.recordSize = sizeof p;
      push = w.PushAudio(&data, uint32_t(n * 4), 0, &p);
      pushed_ += n;
    }
  }
  const Muxer& Queue() { return w.Engine()->TagWriter(); }

 private:
  static constexpr uint32_t kStep = kTimeScale / kFps;
  const FLVCore::VideoSampleDescription vd_ = flvtest::VideoDescription(kSide, kSide, 24);
  const FLVCore::AudioSampleDescription ad_ = flvtest::AudioDescription(kRate, 1);
  const std::vector<uint8_t> px_ = std::vector<uint8_t>(size_t(kSide) * kSide * 4, 77);
  const std::vector<float> tone_ = flvtest::Chirp(kRate, 1, 1.0);
  int64_t pushed_ = 0;
};

struct Encoded {
  std::vector<uint8_t> file;
  size_t peak = 0;
  uint64_t late = 0;
  Status push = kOk, end = -1;
};

// Video of videoMs and sound of soundMs pushed as a host does, the lengths
// declared or not; the sound's declaration may fall shortBy sample frames
// short of it.
Encoded Encode(int32_t videoMs, int32_t soundMs, bool declared, int64_t shortBy = 0) {
  const int64_t frames = int64_t(videoMs) * kFps / 1000;
  const int64_t samples = int64_t(soundMs) * kRate / 1000;
  Job job(declared ? uint32_t(frames * kTimeScale / kFps) : 0u, declared ? uint32_t(samples - shortBy) : 0u,
          uint64_t(std::max(videoMs, soundMs)));
  for (int64_t n = 0; n < frames; ++n) {
    job.Frame(n);
    job.Sound(std::min(samples, (n + 1) * kRate / kFps));
  }
  job.Sound(samples);
  Encoded r;
  r.peak = job.Queue().PeakQueuedCount();
  r.late = job.Queue().LatePackets();
  r.push = job.push;
  r.end = job.w.End();
  r.file = job.file.data;
  return r;
}

std::vector<std::pair<int, uint32_t>> Tags(const std::vector<uint8_t>& file) {
  std::vector<std::pair<int, uint32_t>> out;
  const auto f = brisk_test::ParseFlv(file);
  EXPECT_TRUE(f.errors.empty()) << (f.errors.empty() ? "" : f.errors[0]);
  for (const auto& t : f.tags) out.push_back({t.type, t.timestamp});
  return out;
}

struct EndCase {
  const char* name;
  int32_t videoMs, soundMs;
  size_t declaredPeakAtMost;  // the undeclared run holds the minute
  size_t undeclaredPeakAtLeast;
};
class StreamEnd : public ::testing::TestWithParam<EndCase> {};

// With the lengths declared the file is the same, byte for byte, as without:
// only the queue's peak differs.
TEST_P(StreamEnd, AStreamAMinuteShorterEndsInTheQueueAtItsDeclaredLength) {
  const EndCase c = GetParam();
  const Encoded declared = Encode(c.videoMs, c.soundMs, true);
  const Encoded undeclared = Encode(c.videoMs, c.soundMs, false);
  for (const Encoded* r : {&declared, &undeclared}) {
    EXPECT_EQ(r->push, kOk);
    EXPECT_EQ(r->end, kOk);
    EXPECT_EQ(r->late, 0u);
  }
  const auto tags = Tags(declared.file);
  for (size_t i = 1; i < tags.size(); ++i) ASSERT_LE(tags[i - 1].second, tags[i].second) << "tag " << i;
  size_t video = 0, audio = 0;
  for (const auto& t : tags) {
    if (t.first == kFLVTagVideo) ++video;
    if (t.first == kFLVTagAudio) ++audio;
  }
  EXPECT_EQ(video, size_t(c.videoMs) * kFps / 1000);
  // 576 samples an MPEG-2 frame: the whole sound and the encoder's delay.
  EXPECT_GE(audio * 576, size_t(c.soundMs) * kRate / 1000);
  EXPECT_TRUE(declared.file == undeclared.file) << "the declared lengths changed the file";
  EXPECT_LE(declared.peak, c.declaredPeakAtMost);
  EXPECT_GE(undeclared.peak, c.undeclaredPeakAtLeast);
  std::printf("[ stream end ] %-28s queue peak %zu declared, %zu undeclared\n", c.name, declared.peak, undeclared.peak);
}
// The declared peaks: the sound's end waits a second of pictures (30) and
// the MP3 encoder's lag; the undeclared ones hold the other stream's minute.
INSTANTIATE_TEST_SUITE_P(Lengths, StreamEnd,
                         ::testing::Values(EndCase{"sound_a_minute_shorter", 80000, 20000, 45, 1790},
                                           EndCase{"video_a_minute_shorter", 20000, 80000, 8, 2290}),
                         [](const ::testing::TestParamInfo<EndCase>& i) { return std::string(i.param.name); });

// A few samples past the declared length still reach the file while the
// pictures run within the grace after it; sound pushed once the MP3 encoder
// has given out its last frames is refused, and the pass says so.
TEST(StreamEnd, SoundPastItsDeclaredLength) {
  const Encoded within = Encode(8000, 4000, true, 10);
  EXPECT_EQ(within.push, kOk);
  EXPECT_EQ(within.end, kOk);
  EXPECT_EQ(within.late, 0u);
  EXPECT_LE(within.peak, 45u);  // the sound ended in the queue all the same

  // A host that declared two seconds of its four, the sound handed over with
  // the pictures: all four reach the file, and the sound still ends in the
  // queue once it stops.
  const Encoded longer = Encode(8000, 4000, true, 2 * kRate);
  EXPECT_EQ(longer.push, kOk);
  EXPECT_EQ(longer.end, kOk);
  EXPECT_EQ(longer.late, 0u);
  EXPECT_LE(longer.peak, 45u);
  size_t audio = 0;
  for (const auto& t : Tags(longer.file)) audio += t.first == kFLVTagAudio;
  EXPECT_GE(audio * 576, size_t(4 * kRate));

  Job job(8 * kTimeScale, kRate, 8000);  // one second of sound declared
  job.Sound(kRate);
  for (int n = 0; n < 3 * kFps; ++n) job.Frame(n);  // three seconds of pictures: past the grace
  EXPECT_EQ(job.push, kOk);
  EXPECT_TRUE(job.Queue().StreamEnded(kFLVTagAudio));
  job.Sound(kRate + 100);
  EXPECT_EQ(job.push, kRefused);
  EXPECT_EQ(job.w.End(), kRefused);
  EXPECT_EQ(job.Queue().LatePackets(), 0u);
  const auto tags = Tags(job.file.data);
  for (size_t i = 1; i < tags.size(); ++i) ASSERT_LE(tags[i - 1].second, tags[i].second) << "tag " << i;
}

}  // namespace
