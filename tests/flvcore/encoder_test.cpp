// The engine: the audio track's data requests, the output frame rate and key
// distance, and the MP3 frames it cuts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "flvcore/encoder.h"
#include "flvcore/video_codec_vp6.h"
#include "tests/flvcore/flv_test_util.h"
#include "tests/flvcore/memory_destination.h"

namespace {

using namespace FLVCore;
using flvtest::MemoryDestination;

TEST(AudioTrack, RequestDataRefreshesFromTheLastPushedBuffer) {
  AudioTrack t;
  t.trackId = 2;
  t.timeScale = 44100;
  const auto desc = flvtest::AudioDescription(48000, 2);
  t.description = &desc;
  const float samples[8] = {};
  t.sample.data = samples;
  t.sample.size = sizeof(samples);
  t.sample.sampleTime = 3;
  const void* data = nullptr;
  uint64_t bytes = 0;
  ASSERT_EQ(t.RequestData(&data, &bytes), kOk);
  EXPECT_EQ(data, samples);
  EXPECT_EQ(bytes, sizeof(samples));
  EXPECT_EQ(t.sample.recordSize, 72u);
  EXPECT_EQ(t.sample.trackId, 2u);
  EXPECT_EQ(t.sample.timeScale, 44100u);
  EXPECT_EQ(t.sample.reserved1, 8192u);
  EXPECT_EQ(t.channels, 2);
  EXPECT_EQ(t.sampleSize, 32);
  EXPECT_EQ(t.sampleRate16, 48000u << 16);
  EXPECT_EQ(t.position, 3);
  t.Consume(12);
  ASSERT_EQ(t.RequestData(&data, &bytes), kOk);
  EXPECT_EQ(bytes, sizeof(samples) - 12);  // the rest of the same buffer
  t.endFlag = 1;
  ASSERT_EQ(t.RequestData(&data, &bytes), kOk);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(bytes, 0u);
  EXPECT_EQ(t.Reset(), kOk);
  EXPECT_EQ(t.position, 0);
  EXPECT_EQ(t.endFlag, 0);
}

struct RateCase {
  uint32_t settingsRate;
  double sourceFps;
  uint32_t expectRate;
  int32_t expectKeyDistance;
  int32_t expectConfigRate;  // the VP6 record's whole frames per second, the nearest
};
class FrameRateRules : public ::testing::TestWithParam<RateCase> {};
TEST_P(FrameRateRules, OutputRateNeverExceedsTheSourceAndKeyDistanceFollows) {
  const RateCase c = GetParam();
  flvtest::TestSource s;
  s.AddVideo(320, 240, c.sourceFps, 600);
  Encoder e;
  e.Settings().frameRate = c.settingsRate;
  s.EnableVideo(1);
  ASSERT_EQ(s.AttachToEncoder(e), kOk);
  e.SetVideoParams(320, 240, c.sourceFps * 65536.0, 0x80, 1);
  EXPECT_EQ(e.Video()->settings.frameRate, c.expectRate);
  EXPECT_EQ(e.Video()->settings.keyFrameDistance, c.expectKeyDistance);
  VP6EncoderConfig config;
  ASSERT_EQ(FLVVideoCodecVP6::FillConfig(*e.Video(), &config), kOk);
  EXPECT_EQ(config.frame_rate, c.expectConfigRate);
}
INSTANTIATE_TEST_SUITE_P(Rates, FrameRateRules,
                         ::testing::Values(RateCase{30 << 16, 25, 25 << 16, 50, 25}, RateCase{0, 0, 0, 120, 0},
                                           RateCase{0, 29.97, 1964113, 59, 30}, RateCase{0, 23.976, 1571291, 47, 24},
                                           RateCase{0, 59.94, 3928227, 119, 60}, RateCase{0, 12.4, 812646, 24, 12},
                                           RateCase{15 << 16, 30, 15 << 16, 30, 30},
                                           // Rates a source cannot mean: unknown.
                                           RateCase{0, NAN, 0, 120, 0}, RateCase{0, -30, 0, 120, 0},
                                           RateCase{0, 1e12, 0, 120, 0}, RateCase{30 << 16, NAN, 30 << 16, 60, 0}));

// The engine's cutter puts audio in the file with its first frame, even when
// no audio stream was opened, so the header's audio flag and the queue's rules
// see the frames.
TEST(Encoder, ACutMp3FrameMarksTheFileAsHavingAudio) {
  MemoryDestination d;
  Encoder e;
  e.SetDestination(&d);
  e.SetAudioParams(32, 44100, 2);
  ASSERT_EQ(e.OpenAudio(nullptr), kOk);
  EXPECT_FALSE(e.TagWriter().HasAudio());
  const std::vector<float> pcm(44100 * 2, 0.25f);
  uint8_t more = 1;
  ASSERT_EQ(e.EncodeAudio(pcm.data(), pcm.size() * 4, &more), kOk);
  EXPECT_TRUE(e.TagWriter().HasAudio());
}

// The engine a writer owns comes from Create: a fresh engine with the
// record's defaults, no tracks and no destination, handed to its caller.
TEST(Encoder, CreateHandsOutAFreshEngine) {
  EXPECT_EQ(Encoder::Create(nullptr), kBadParameter);
  Encoder* made = reinterpret_cast<Encoder*>(uintptr_t(1));
  ASSERT_EQ(Encoder::Create(&made), kOk);
  ASSERT_NE(made, nullptr);
  const std::unique_ptr<Encoder> engine(made);
  EXPECT_EQ(engine->Settings(), EncoderSettings());
  EXPECT_EQ(engine->Video(), nullptr);
  EXPECT_EQ(engine->AudioTrackCount(), 0);
  EXPECT_EQ(engine->GetAudioDelay(), 0);
  EXPECT_FALSE(engine->TagWriter().DestinationBound());
  EXPECT_FALSE(engine->Mp3().IsOpen());
  // A second one is a separate engine.
  Encoder* other = nullptr;
  ASSERT_EQ(Encoder::Create(&other), kOk);
  EXPECT_NE(other, made);
  delete other;
}

}  // namespace
