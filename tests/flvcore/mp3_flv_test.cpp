// MP3-only FLV files written through FLVCore::Writer, read back by our own
// walker and by ffprobe, ffmpeg and flvmeta; the decoded audio must be the
// source signal after the delay the file declares.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <memory>

#include "flvcore/destination.h"
#include "flvcore/mp3_frame.h"
#include "flvcore/rook_destination.h"
#include "flvcore/writer.h"
#include "tests/flvcore/flv_test_util.h"
#include "tests/tools/flv_reader.h"
#include "tests/tools/run_tool.h"

namespace {

using flvtest::OutputPath;
using FLVCore::Status;

// The synthesis delay of a Layer III decoder, on top of the encoder delay.
constexpr int kDecoderDelay = 529;

struct Encode {
  Status begin = -1, push = -1, end = -1;
  int32_t delayMs = -1;
  std::string path;
};

struct Mp3Job {
  int rate = 44100;
  int channels = 2;
  uint32_t bitRate = 128000;
  double seconds = 1.5;
  size_t chunkFrames = 4096;  // sample frames per push
  std::vector<CuePoint> cues;
  std::string xmp;
  bool mono = false;
};

// Encodes the job's chirp into dest (a FILEDestination on path when null).
Encode RunMp3Job(const std::string& name, const Mp3Job& job, FLVCore::Destination* dest = nullptr) {
  Encode r;
  r.path = OutputPath(name);
  FLVCore::Writer w;
  EncoderSettings s;
  s.encodeAudio = true;
  s.audioDataRate = job.bitRate;
  s.mono = job.mono;
  s.cuePoints = job.cues;
  w.SetEncoderSettings(s, FLVCore::kSettingsWithCuePoints);
  flvtest::TestSource src;
  src.AddAudio(job.rate, job.channels);
  src.SetDuration(uint64_t(job.seconds * 1000));
  w.SetSource(&src);
  std::unique_ptr<FLVCore::FILEDestination> own;
  if (!dest) {
    FLVCore::FILEDestination* d = nullptr;
    if (FLVCore::FILEDestination::Create(&d, r.path.c_str()) != FLVCore::kOk) return r;
    own.reset(d);
    dest = d;
  }
  w.SetDestination(dest);
  const auto ad = flvtest::AudioDescription(uint32_t(job.rate), int16_t(job.channels));
  r.begin = w.Begin(nullptr, &ad, 1);
  r.delayMs = w.GetAudioDelay();
  if (r.begin != FLVCore::kOk) return r;
  if (!job.xmp.empty()) w.AddXMPData(job.xmp.c_str());
  const auto pcm = flvtest::Chirp(job.rate, job.channels, job.seconds);
  r.push = FLVCore::kOk;
  const size_t step = job.chunkFrames * size_t(job.channels);
  for (size_t at = 0; at < pcm.size() && r.push == FLVCore::kOk; at += step) {
    const size_t n = std::min(step, pcm.size() - at);
    const float* p = pcm.data() + at;
    r.push = w.PushAudio(reinterpret_cast<const void* const*>(&p), uint32_t(n * 4), 0, nullptr);
  }
  r.end = w.End();
  return r;
}

uint32_t ExpectedOutputRate(uint32_t bitRate, int inputRate, bool mono) {
  const uint32_t cap = inputRate <= 11025 ? 64000 : inputRate <= 22050 ? 160000 : 320000;
  const uint32_t b = std::min(bitRate, cap);
  if (mono) return b < 24000 ? 11025 : b < 56000 ? 22050 : 44100;
  return b < 40000 ? 11025 : b < 80000 ? 22050 : 44100;
}

// Every FLV a test keeps must pass all four readers.
void ExpectReadersAccept(const std::string& path) {
  const auto f = brisk_test::ReadFlvFile(path);
  EXPECT_TRUE(f.errors.empty()) << f.errors.front();
  EXPECT_EQ(brisk_test::FfprobeErrors(path), "");
  EXPECT_EQ(brisk_test::FfmpegDecodeErrors(path), "");
  EXPECT_EQ(brisk_test::FlvmetaCheckErrors(path), "");
}

struct Row {
  int rate;
  int channels;
  uint32_t bitRate;
};

class Mp3Table : public ::testing::TestWithParam<Row> {};

TEST_P(Mp3Table, FileIsValidAndDecodesToTheSourceAfterTheDeclaredDelay) {
  const Row row = GetParam();
  Mp3Job job;
  job.rate = row.rate;
  job.channels = row.channels;
  job.bitRate = row.bitRate;
  const std::string name = "mp3_" + std::to_string(row.rate) + "_" + std::to_string(row.channels) +
                           "ch_" + std::to_string(row.bitRate / 1000) + "k.flv";
  const Encode e = RunMp3Job(name, job);
  ASSERT_EQ(e.begin, FLVCore::kOk);
  ASSERT_EQ(e.push, FLVCore::kOk);
  ASSERT_EQ(e.end, FLVCore::kOk);
  ExpectReadersAccept(e.path);

  const uint32_t outRate = ExpectedOutputRate(row.bitRate, row.rate, row.channels == 1);
  const auto f = brisk_test::ReadFlvFile(e.path);
  EXPECT_EQ(f.flags, 4);
  ASSERT_FALSE(f.tags.empty());
  brisk_test::ScriptData meta;
  ASSERT_TRUE(brisk_test::ParseScriptTag(f.tags[0], &meta));
  EXPECT_EQ(meta.name, "onMetaData");
  EXPECT_EQ(meta.value.declaredCount, meta.value.members.size());
  EXPECT_DOUBLE_EQ(meta.value.Find("duration")->number, 1.5);
  EXPECT_DOUBLE_EQ(meta.value.Find("audiocodecid")->number, 2);
  const double declaredDelay = meta.value.Find("audiodelay")->number;
  EXPECT_DOUBLE_EQ(declaredDelay, e.delayMs / 1000.0);

  // Every audio tag: one whole MPEG frame, labelled with its own rate and
  // channels, stamped with the samples before it.
  int64_t samples = 0;
  const uint8_t rateCode = outRate == 11025 ? 1 : outRate == 22050 ? 2 : 3;
  for (const auto* t : f.TagsOfType(8)) {
    ASSERT_GE(t->data.size(), 5u);
    brisk_test::MpegAudioHeader h;
    ASSERT_TRUE(brisk_test::ReadMpegAudioHeader(t->data.data() + 1, t->data.size() - 1, &h));
    EXPECT_EQ(size_t(h.frameLength), t->data.size() - 1);
    EXPECT_EQ(h.sampleRate, int(outRate));
    EXPECT_EQ(h.channels, row.channels);
    EXPECT_EQ(t->data[0], uint8_t(0x20 | rateCode << 2 | 2 | (row.channels == 2 ? 1 : 0)));
    EXPECT_EQ(t->timestamp, uint32_t(samples * 1000 / outRate));
    samples += h.samplesPerFrame;
  }

  const auto probe = brisk_test::RunTool({"ffprobe", "-v", "error", "-show_entries",
                                          "stream=codec_name,sample_rate,channels:format=duration",
                                          "-of", "default=noprint_wrappers=1", e.path});
  EXPECT_NE(probe.out.find("codec_name=mp3"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("sample_rate=" + std::to_string(outRate)), std::string::npos);
  EXPECT_NE(probe.out.find("channels=" + std::to_string(row.channels)), std::string::npos);
  const size_t at = probe.out.find("duration=");
  ASSERT_NE(at, std::string::npos);
  const double frameSeconds = (outRate == 44100 ? 1152.0 : 576.0) / outRate;
  EXPECT_NEAR(std::atof(probe.out.c_str() + at + 9), 1.5, frameSeconds);

  // The decoded signal against the source chirp at the output rate.
  int rate = 0, ch = 0;
  const auto pcm = brisk_test::DecodeAudioF32(e.path, &rate, &ch);
  ASSERT_EQ(rate, int(outRate));
  ASSERT_EQ(ch, row.channels);
  const size_t frames = pcm.size() / size_t(ch);
  const int expectedLag = int(std::lround(declaredDelay * outRate)) + kDecoderDelay;
  const size_t first = size_t(0.1 * outRate), last = size_t(1.4 * outRate);
  std::vector<double> reference[2];
  for (int c = 0; c < ch && c < 2; ++c)
    for (size_t i = 0; i < last; ++i) reference[c].push_back(flvtest::ChirpAt(double(i) / outRate, 1.5, c));
  auto correlation = [&](int lag, int c, double* energyRatio) {
    double xy = 0, xx = 0, yy = 0;
    for (size_t i = first; i < last && i + size_t(lag) < frames; ++i) {
      const double x = reference[c][i];
      const double y = pcm[(i + size_t(lag)) * size_t(ch) + size_t(c)];
      xy += x * y;
      xx += x * x;
      yy += y * y;
    }
    if (energyRatio) *energyRatio = yy / xx;
    return xy / std::sqrt(xx * yy + 1e-30);
  };
  int bestLag = 0;
  double best = -2;
  for (int lag = 0; lag < 4000; ++lag) {
    const double r = correlation(lag, 0, nullptr);
    if (r > best) best = r, bestLag = lag;
  }
  std::printf("mp3 %5d Hz %d ch %3u kbit/s -> %5u Hz: declared delay %.3f s, lag %d samples "
              "(expected %d), correlation %.4f\n",
              row.rate, row.channels, row.bitRate / 1000, outRate, declaredDelay, bestLag,
              expectedLag, best);
  // The encoder delay is declared in whole milliseconds.
  EXPECT_NEAR(bestLag, expectedLag, outRate / 1000 + 8) << "declared " << declaredDelay;
  for (int c = 0; c < ch; ++c) {
    double energy = 0;
    EXPECT_GT(correlation(bestLag, c, &energy), 0.9) << "channel " << c;
    EXPECT_NEAR(energy, 1.0, 0.3) << "channel " << c;
  }
  // Nothing of the source is missing at the end.
  EXPECT_GE(int64_t(frames) - expectedLag, int64_t(1.5 * outRate) - int64_t(outRate / 1000));
}

INSTANTIATE_TEST_SUITE_P(
    Rates, Mp3Table,
    ::testing::Values(Row{44100, 1, 64000}, Row{44100, 2, 128000}, Row{44100, 2, 320000},
                      Row{48000, 2, 64000}, Row{48000, 1, 96000}, Row{48000, 2, 320000},
                      Row{22050, 1, 64000}, Row{22050, 2, 320000}, Row{32000, 2, 64000},
                      Row{32000, 1, 128000}, Row{11025, 1, 64000}, Row{11025, 2, 128000}),
    [](const auto& info) {
      return std::to_string(info.param.rate) + "Hz_" + std::to_string(info.param.channels) +
             "ch_" + std::to_string(info.param.bitRate / 1000) + "k";
    });

}  // namespace
