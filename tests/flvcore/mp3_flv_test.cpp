// MP3-only FLV files written through FLVCore::Writer, read back by our own
// walker and by ffprobe, ffmpeg and flvmeta; the decoded audio must be the
// source signal after the delay the file declares.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "flvcore/audio_codec_mp3.h"
#include "flvcore/destination.h"
#include "flvcore/mp3_frame.h"
#include "flvcore/muxer.h"
#include "flvcore/rook_destination.h"
#include "flvcore/writer.h"
#include "sdk/vresult.h"
#include "tests/flvcore/flv_test_util.h"
#include "tests/tools/flv_reader.h"
#include "tests/tools/run_tool.h"

namespace {

using FLVCore::Status;
using flvtest::OutputPath;

// Chirps are encoded to MP3 inside FLV files, and the files are then judged by their tags, by
// outside tools and by the decoded sound. RunMp3Job takes one job through a whole session, from
// settings, source and destination to Begin, pushes and End, and returns the status of the main
// steps. AudioWriter offers the same setup in pieces for tests that push odd amounts, expect a
// refusal or reuse the writer. A file has to be finished or closed before it is read back.
struct Encode {
  // The -1 values mark steps that were not reached: a file that cannot be created leaves all of
  // them, and a refused Begin leaves push at -1.
  Status begin = -1, push = -1, end = -1;
  int32_t delayMs = -1;
  std::string path;
};

struct Mp3Job {
  int rate = 44100;
  int channels = 2;
  uint32_t bitRate = 128000;
  // Sets both the duration the source declares and the length of the chirp that is pushed.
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
  FLVCore::Writer w{nullptr};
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
  // Holds a destination only when the caller gave none. It closes the file on return, before the
  // test reads it; a caller's sink stays open and remains the caller's to close.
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
  // End is called even after a refused start, so a test can check that it reports the failure too.
  if (r.begin != FLVCore::kOk) {
    r.end = w.End();
    return r;
  }
  if (!job.xmp.empty()) w.AddXMPData(job.xmp.c_str());
  const auto pcm = flvtest::Chirp(job.rate, job.channels, job.seconds);
  r.push = FLVCore::kOk;
  // Counted in floats, not frames: 4096 stereo frames are 8192 floats, or 32768 bytes per push.
  const size_t step = job.chunkFrames * size_t(job.channels);
  // The first failing push ends the loop and its status is kept; End still runs afterwards.
  for (size_t at = 0; at < pcm.size() && r.push == FLVCore::kOk; at += step) {
    const size_t n = std::min(step, pcm.size() - at);
    const float* p = pcm.data() + at;
    // PushAudio takes an array of buffer pointers. Interleaved samples need just one, so the
    // address of p serves as an array of one element. The length is in bytes.
    r.push = w.PushAudio(reinterpret_cast<const void* const*>(&p), uint32_t(n * 4), 0, nullptr);
  }
  r.end = w.End();
  return r;
}

// The bit rate is first capped by the input rate, then the capped value picks the output rate.
// Stereo 11025 Hz at 128000 is capped to 64000 and gives 22050 Hz; stereo 22050 Hz at 320000 is
// capped to 160000 and gives 44100 Hz, so the output rate can exceed the input rate.
uint32_t ExpectedOutputRate(uint32_t bitRate, int inputRate, bool mono) {
  const uint32_t cap = inputRate <= 11025 ? 64000 : inputRate <= 22050 ? 160000 : 320000;
  const uint32_t b = std::min(bitRate, cap);
  if (mono) return b < 24000 ? 11025 : b < 56000 ? 22050 : 44100;
  return b < 40000 ? 11025 : b < 80000 ? 22050 : 44100;
}

// What ffmpeg prints, with its notes on AMF0 long strings (which its FLV
// reader does not read in script data) taken out.
std::string WithoutLongStringNotes(std::string text) {
  for (const char* note : {"unsupported amf type 12\n", "    Last message repeated 1 times\n"}) {
    // Each pass erases one note and searches again from the start, so the loop ends when none is
    // left.
    for (size_t at; (at = text.find(note)) != std::string::npos;) {
      const size_t begin = text.rfind('[', at);
      // The bracketed prefix is removed with its note only if it begins less than 40 characters
      // before it. Without that limit, a bracket from an earlier line would take real error
      // messages out with it.
      const size_t from = begin != std::string::npos && begin + 40 > at ? begin : at;
      text.erase(from, at + std::strlen(note) - from);
    }
  }
  return text;
}

// Every FLV a test keeps must pass all four readers.
void ExpectReadersAccept(const std::string& path, bool longStrings = false) {
  const auto f = brisk_test::ReadFlvFile(path);
  // The streamed message is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(f.errors.empty()) << f.errors.front();
  // Only the two ffmpeg tools have their output filtered; the walker and flvmeta must be silent
  // even for long strings.
  auto filter = [&](std::string t) { return longStrings ? WithoutLongStringNotes(t) : t; };
  EXPECT_EQ(filter(brisk_test::FfprobeErrors(path)), "");
  EXPECT_EQ(filter(brisk_test::FfmpegDecodeErrors(path)), "");
  EXPECT_EQ(brisk_test::FlvmetaCheckErrors(path), "");
}

// A writer set up for MP3 only from a source of the given format, writing
// into files under test-output/.
struct AudioWriter {
  FLVCore::Writer w{nullptr};
  flvtest::TestSource src;
  std::unique_ptr<FLVCore::FILEDestination> file;
  std::string path;

  AudioWriter(double rate, int channels, uint32_t bitRate = 96000, uint64_t durationMs = 0) {
    EncoderSettings s;
    s.encodeAudio = true;
    s.audioDataRate = bitRate;
    w.SetEncoderSettings(s, 0);
    src.AddAudio(rate, channels);
    src.SetDuration(durationMs);
    w.SetSource(&src);
  }
  // A new output file bound to the writer; false when it cannot be made.
  bool OpenFile(const std::string& name) {
    path = OutputPath(name);
    FLVCore::FILEDestination* d = nullptr;
    if (FLVCore::FILEDestination::Create(&d, path.c_str()) != FLVCore::kOk) return false;
    file.reset(d);
    w.SetDestination(d);
    return true;
  }
  // Closes the file, so what it holds can be read.
  void CloseFile() { file.reset(); }
  // The extra bytes lengthen the declared size without adding samples, so a push can end inside a
  // float.
  Status Push(const float* samples, size_t floats, uint32_t extraBytes = 0) {
    return w.PushAudio(reinterpret_cast<const void* const*>(&samples), uint32_t(floats * 4) + extraBytes, 0, nullptr);
  }
};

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
  const std::string name = "mp3_" + std::to_string(row.rate) + "_" + std::to_string(row.channels) + "ch_" +
                           std::to_string(row.bitRate / 1000) + "k.flv";
  const Encode e = RunMp3Job(name, job);
  ASSERT_EQ(e.begin, FLVCore::kOk);
  ASSERT_EQ(e.push, FLVCore::kOk);
  ASSERT_EQ(e.end, FLVCore::kOk);
  ExpectReadersAccept(e.path);

  const uint32_t outRate = ExpectedOutputRate(row.bitRate, row.rate, row.channels == 1);
  const auto f = brisk_test::ReadFlvFile(e.path);
  // In the FLV header, 4 is the audio bit alone: no video is announced.
  EXPECT_EQ(f.flags, 4);
  ASSERT_FALSE(f.tags.empty());
  brisk_test::ScriptData meta;
  ASSERT_TRUE(brisk_test::ParseScriptTag(f.tags[0], &meta));
  EXPECT_EQ(meta.name, "onMetaData");
  // The array's count is written ahead of its members, so it can disagree with what follows.
  EXPECT_EQ(meta.value.declaredCount, meta.value.members.size());
  EXPECT_DOUBLE_EQ(meta.value.Find("duration")->number, 1.5);
  EXPECT_DOUBLE_EQ(meta.value.Find("audiocodecid")->number, 2);
  const double declaredDelay = meta.value.Find("audiodelay")->number;
  EXPECT_DOUBLE_EQ(declaredDelay, e.delayMs / 1000.0);

  // Every audio tag: one whole MPEG frame, labelled with its own rate and
  // channels, stamped with the samples before it.
  int64_t samples = 0;
  // FLV's two-bit rate codes: 1 for 11025 Hz, 2 for 22050 Hz and 3 for 44100 Hz.
  const uint8_t rateCode = outRate == 11025 ? 1 : outRate == 22050 ? 2 : 3;
  for (const auto* t : f.TagsOfType(8)) {
    // One FLV audio byte and the four bytes of an MPEG frame header are needed before either can
    // be read.
    ASSERT_GE(t->data.size(), 5u);
    brisk_test::MpegAudioHeader h;
    ASSERT_TRUE(brisk_test::ReadMpegAudioHeader(t->data.data() + 1, t->data.size() - 1, &h));
    EXPECT_EQ(size_t(h.frameLength), t->data.size() - 1);
    EXPECT_EQ(h.sampleRate, int(outRate));
    EXPECT_EQ(h.channels, row.channels);
    // Format 2 (MP3) in the high four bits, then the rate code, the 16-bit flag and the stereo
    // flag. Stereo at 44100 Hz gives 0x2F, mono at 22050 Hz gives 0x2A.
    EXPECT_EQ(t->data[0], uint8_t(0x20 | rateCode << 2 | 2 | (row.channels == 2 ? 1 : 0)));
    // Computed from the running sample total, so rounding does not build up. With 1152-sample
    // frames at 44100 Hz the tenth tag is at 235 ms; adding a rounded 26 ms nine times would give
    // 234.
    EXPECT_EQ(t->timestamp, uint32_t(samples * 1000 / outRate));
    samples += h.samplesPerFrame;
  }

  const auto probe = brisk_test::RunTool({"ffprobe", "-v", "error", "-show_entries",
                                          "stream=codec_name,sample_rate,channels:format=duration", "-of",
                                          "default=noprint_wrappers=1", e.path});
  EXPECT_NE(probe.out.find("codec_name=mp3"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("sample_rate=" + std::to_string(outRate)), std::string::npos);
  EXPECT_NE(probe.out.find("channels=" + std::to_string(row.channels)), std::string::npos);
  const size_t at = probe.out.find("duration=");
  ASSERT_NE(at, std::string::npos);
  // MP3 frames hold 1152 samples at 44100 Hz and 576 at the two lower rates. The duration ffprobe
  // finds may be off by one such frame, about 26 ms at 44100 Hz.
  const double frameSeconds = (outRate == 44100 ? 1152.0 : 576.0) / outRate;
  // The 9 skips the text "duration=" itself.
  EXPECT_NEAR(std::atof(probe.out.c_str() + at + 9), 1.5, frameSeconds);

  // The decoded signal against the source chirp at the output rate.
  int rate = 0, ch = 0;
  const auto pcm = brisk_test::DecodeAudioF32(e.path, &rate, &ch);
  ASSERT_EQ(rate, int(outRate));
  ASSERT_EQ(ch, row.channels);
  const size_t frames = pcm.size() / size_t(ch);
  // The declared delay is the lag of the decoded sound: the encoder's and the decoder's.
  const int expectedLag = int(std::lround(declaredDelay * outRate));
  // Compares from 0.1 s to 1.4 s of the 1.5 s signal, leaving out the abrupt start and end.
  const size_t first = size_t(0.1 * outRate), last = size_t(1.4 * outRate);
  std::vector<double> reference[2];
  for (int c = 0; c < ch && c < 2; ++c)
    for (size_t i = 0; i < last; ++i) reference[c].push_back(flvtest::ChirpAt(double(i) / outRate, 1.5, c));
  // Normalised correlation at one lag: 1 means the same shape whatever the loudness. Loudness is
  // returned separately as decoded energy over source energy. The tiny constant keeps silent
  // output from dividing by zero, so silence scores 0.
  auto correlation = [&](int lag, int c, double* energyRatio) {
    double xy = 0, xx = 0, yy = 0;
    // A large lag shortens the comparison instead of reading past the decoded samples.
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
  // Below any possible correlation, so the first lag tried is always taken.
  double best = -2;
  // Only channel 0 is searched. The lag found is then applied to both channels, so channels
  // shifted against each other would show up below. At 44100 Hz the search reaches about 90 ms.
  for (int lag = 0; lag < 4000; ++lag) {
    const double r = correlation(lag, 0, nullptr);
    if (r > best) best = r, bestLag = lag;
  }
  std::printf(
      "mp3 %5d Hz %d ch %3u kbit/s -> %5u Hz: declared delay %.3f s, lag %d samples "
      "(expected %d), correlation %.4f\n",
      row.rate, row.channels, row.bitRate / 1000, outRate, declaredDelay, bestLag, expectedLag, best);
  // The encoder delay is declared in whole milliseconds.
  EXPECT_NEAR(bestLag, expectedLag, outRate / 1000 + 8) << "declared " << declaredDelay;
  // Left and right sweep in opposite directions, so swapped or merged channels fail the
  // correlation check.
  for (int c = 0; c < ch; ++c) {
    double energy = 0;
    EXPECT_GT(correlation(bestLag, c, &energy), 0.9) << "channel " << c;
    // Accepts decoded energy between 0.7 and 1.3 times the source's; the correlation alone would
    // not notice a wrong volume.
    EXPECT_NEAR(energy, 1.0, 0.3) << "channel " << c;
  }
  // Nothing of the source is missing at the end.
  EXPECT_GE(int64_t(frames) - expectedLag, int64_t(1.5 * outRate) - int64_t(outRate / 1000));
}

// The rows cover rates that are kept, lowered and raised: 48000 Hz stereo at 64 kbit/s comes out
// at 22050 Hz, and 22050 Hz mono at 64 kbit/s at 44100 Hz.
INSTANTIATE_TEST_SUITE_P(Rates, Mp3Table,
                         ::testing::Values(Row{44100, 1, 64000}, Row{44100, 2, 128000}, Row{44100, 2, 320000},
                                           Row{48000, 2, 64000}, Row{48000, 1, 96000}, Row{48000, 2, 320000},
                                           Row{22050, 1, 64000}, Row{22050, 2, 320000}, Row{32000, 2, 64000},
                                           Row{32000, 1, 128000}, Row{11025, 1, 64000}, Row{11025, 2, 128000}),
                         [](const auto& info) {
                           return std::to_string(info.param.rate) + "Hz_" + std::to_string(info.param.channels) +
                                  "ch_" + std::to_string(info.param.bitRate / 1000) + "k";
                         });

CuePoint Cue(uint64_t ms, int32_t type, std::string name, std::vector<CuePointPair> params = {}) {
  CuePoint c;
  c.time = ms;
  c.type = type;
  c.name = std::move(name);
  c.params = std::move(params);
  return c;
}

TEST(Mp3Flv, CuePointsAndXmpAreWrittenOnceOnTheFilesTimeAxis) {
  Mp3Job job;
  job.cues = {Cue(500, kCuePointNavigation, "chapter", {{"lang", "en"}, {"id", "7"}}),
              Cue(1200, kCuePointEvent, "ping")};
  job.xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></x:xmpmeta>";
  const Encode e = RunMp3Job("mp3_cues_xmp.flv", job);
  ASSERT_EQ(e.end, FLVCore::kOk);
  ExpectReadersAccept(e.path);
  const auto f = brisk_test::ReadFlvFile(e.path);
  // With a delay of zero, shifted and unshifted cue times would be equal and the checks below
  // would prove nothing.
  ASSERT_GT(e.delayMs, 0);

  brisk_test::ScriptData first;
  ASSERT_TRUE(brisk_test::ParseScriptTag(f.tags[0], &first));
  EXPECT_EQ(first.name, "onMetaData");
  const auto* list = first.value.Find("cuePoints");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->members.size(), 2u);
  EXPECT_EQ(list->declaredCount, 2u);

  const auto tags = brisk_test::ScriptTagsNamed(f, "onCuePoint");
  ASSERT_EQ(tags.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    // Cues are given in source time, but the sound in the file is late by the encoder delay. With
    // a delay of 50 ms, the cue at 500 ms would be written as 0.55 s.
    const uint64_t fileTime = job.cues[i].time + uint64_t(e.delayMs);
    const auto& v = tags[i].value;
    EXPECT_EQ(v.declaredCount, v.members.size());
    EXPECT_EQ(v.Find("name")->text, job.cues[i].name);
    EXPECT_DOUBLE_EQ(v.Find("time")->number, fileTime / 1000.0);
    EXPECT_EQ(v.Find("type")->text, i == 0 ? "navigation" : "event");
    // The list in onMetaData says the same time as the tag.
    EXPECT_EQ(list->members[i].first, std::to_string(i));
    EXPECT_DOUBLE_EQ(list->members[i].second.Find("time")->number, fileTime / 1000.0);
  }
  const auto* params = tags[0].value.Find("parameters");
  ASSERT_NE(params, nullptr);
  ASSERT_EQ(params->members.size(), 2u);
  EXPECT_EQ(params->declaredCount, 2u);
  EXPECT_EQ(params->members[0].first, "lang");
  EXPECT_EQ(params->members[0].second.text, "en");
  // A cue without parameters has no such member at all, not an empty one.
  EXPECT_EQ(tags[1].value.Find("parameters"), nullptr);
  // Tag timestamps carry the same shift.
  std::vector<uint32_t> cueStamps;
  for (const auto* t : f.TagsOfType(18)) {
    brisk_test::ScriptData sd;
    if (brisk_test::ParseScriptTag(*t, &sd) && sd.name == "onCuePoint") cueStamps.push_back(t->timestamp);
  }
  // Tag timestamps are whole milliseconds, while the time member inside the body is in seconds.
  EXPECT_EQ(cueStamps, (std::vector<uint32_t>{500u + uint32_t(e.delayMs), 1200u + uint32_t(e.delayMs)}));

  const auto xmp = brisk_test::ScriptTagsNamed(f, "onXMPData");
  ASSERT_EQ(xmp.size(), 1u);
  EXPECT_EQ(xmp[0].value.Find("liveXML")->text, job.xmp);

  const auto probe = brisk_test::RunTool({"ffprobe", "-v", "error", "-show_format", e.path});
  EXPECT_NE(probe.out.find("TAG:canSeekToEnd=true"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("TAG:audiodelay="), std::string::npos) << probe.out;
}

TEST(Mp3Flv, TextsLongerThan65535BytesAreLongStringsNeverCut) {
  Mp3Job job;
  job.seconds = 0.5;
  // An ordinary AMF0 string has a 16-bit length. The text is longer than that, and its distinct
  // ending reveals a cut that a run of equal letters could hide.
  job.xmp = std::string(70000, 'x') + "end";
  // The parameter value has 65536 bytes, the first length that no longer fits in 16 bits.
  job.cues = {Cue(100, kCuePointEvent, std::string(66000, 'n'), {{"p", std::string(65536, 'v')}})};
  const Encode e = RunMp3Job("mp3_long_strings.flv", job);
  ASSERT_EQ(e.end, FLVCore::kOk);
  // ffmpeg skips long strings in script data with a note; the audio and the
  // rest of the file must still read cleanly.
  ExpectReadersAccept(e.path, true);
  const auto f = brisk_test::ReadFlvFile(e.path);
  const auto xmp = brisk_test::ScriptTagsNamed(f, "onXMPData");
  ASSERT_EQ(xmp.size(), 1u);
  EXPECT_EQ(xmp[0].value.Find("liveXML")->kind, brisk_test::AmfValue::Kind::LongString);
  EXPECT_EQ(xmp[0].value.Find("liveXML")->text, job.xmp);
  const auto cue = brisk_test::ScriptTagsNamed(f, "onCuePoint");
  ASSERT_EQ(cue.size(), 1u);
  EXPECT_EQ(cue[0].value.Find("name")->text.size(), 66000u);
  EXPECT_EQ(cue[0].value.Find("parameters")->Find("p")->text.size(), 65536u);
}

// A script body past the 24-bit tag size is refused when it is offered, and
// the file goes on without it.
TEST(Mp3Flv, AnXmpPacketNoTagCanHoldIsRefusedAndTheFileGoesOn) {
  AudioWriter a(44100, 2, 96000, 300);
  ASSERT_TRUE(a.OpenFile("mp3_xmp_too_large.flv"));
  ASSERT_EQ(a.w.Begin(nullptr, nullptr, 1), FLVCore::kOk);
  // 1 << 24 is 16777216 characters, already one more than a 24-bit size can express, before the
  // names around the text are counted.
  EXPECT_EQ(a.w.AddXMPData(std::string(1 << 24, 'x').c_str()), FLVCore::kRefused);
  // A small packet after the refusal must be accepted, and below it must be the only one in the
  // file.
  EXPECT_EQ(a.w.AddXMPData("<x/>"), FLVCore::kOk);
  const auto pcm = flvtest::Chirp(44100, 2, 0.3);
  ASSERT_EQ(a.Push(pcm.data(), pcm.size()), FLVCore::kOk);
  ASSERT_EQ(a.w.End(), FLVCore::kOk);
  a.CloseFile();
  ExpectReadersAccept(a.path);
  const auto xmp = brisk_test::ScriptTagsNamed(brisk_test::ReadFlvFile(a.path), "onXMPData");
  ASSERT_EQ(xmp.size(), 1u);
  EXPECT_EQ(xmp[0].value.Find("liveXML")->text, "<x/>");
}

TEST(Mp3Flv, AKeyAmf0CannotCarryFailsTheStartInsteadOfBeingCut) {
  Mp3Job job;
  job.seconds = 0.2;
  // AMF0 stores a member's key with a 16-bit length and has no long form for it, unlike a value,
  // so 70000 characters cannot be written.
  job.cues = {Cue(100, kCuePointEvent, "c", {{std::string(70000, 'k'), "v"}})};
  const Encode e = RunMp3Job("mp3_long_key.flv", job);
  EXPECT_EQ(e.begin, FLVCore::kRefused);
  EXPECT_EQ(e.end, FLVCore::kRefused);  // the file without its cue point is not complete
}

TEST(Mp3Flv, OddPushesAndTinyBuffersNeitherHangNorLoseSync) {
  Mp3Job job;
  job.seconds = 1.0;
  job.chunkFrames = 7;  // 7 stereo frames per push
  const Encode e = RunMp3Job("mp3_tiny_pushes.flv", job);
  ASSERT_EQ(e.end, FLVCore::kOk);
  ExpectReadersAccept(e.path);

  // A buffer that ends inside a sample frame: the whole frames are taken, the
  // rest dropped, and the call returns.
  AudioWriter a(44100, 2);
  ASSERT_TRUE(a.OpenFile("mp3_partial_frame.flv"));
  ASSERT_EQ(a.w.Begin(nullptr, nullptr, 1), FLVCore::kOk);
  std::vector<float> pcm(9, 0.25f);
  // Nine floats are four whole stereo frames and one float left over.
  EXPECT_EQ(a.Push(pcm.data(), 9), FLVCore::kOk);
  // Three bytes are less than one float, so there is no whole frame to take.
  EXPECT_EQ(a.Push(pcm.data(), 0, 3), FLVCore::kOk);
  EXPECT_EQ(a.w.End(), FLVCore::kOk);
  a.CloseFile();
  ExpectReadersAccept(a.path);
}

struct BadAudio {
  const char* name;
  double rate;
  int channels;
  uint32_t bitRate;
};

class Mp3BadInput : public ::testing::TestWithParam<BadAudio> {};

TEST_P(Mp3BadInput, IsRefusedAtTheStartWithTheKitsCode) {
  const BadAudio b = GetParam();
  AudioWriter a(b.rate, b.channels, b.bitRate);
  ASSERT_TRUE(a.OpenFile(std::string("bad_") + b.name + ".flv"));
  // The MP3 encoder's own code must come through Begin unchanged, and End below has to repeat it.
  EXPECT_EQ(a.w.Begin(nullptr, nullptr, 1), kMp3EncBadParameters);
  // Nothing was started: pushes and the end neither crash nor claim a file.
  const float x[4] = {};
  EXPECT_NE(a.Push(x, 4), FLVCore::kOk);
  AudioOutputProperties props{};
  EXPECT_EQ(a.w.GetAudioFormat(&props), FLVCore::kBadParameter);
  EXPECT_EQ(a.w.End(), kMp3EncBadParameters);
}

// The NaN row matters because NaN fails every comparison: a check that only asks whether a rate is
// too low or too high would let it pass.
INSTANTIATE_TEST_SUITE_P(Cases, Mp3BadInput,
                         ::testing::Values(BadAudio{"rate0", 0, 2, 128000}, BadAudio{"rate_absurd", 5.0e9, 2, 128000},
                                           BadAudio{"rate_nan", NAN, 2, 128000}, BadAudio{"rate_low", 4000, 2, 128000},
                                           BadAudio{"channels0", 44100, 0, 128000},
                                           BadAudio{"channels3", 44100, 3, 128000}, BadAudio{"bitrate0", 44100, 2, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Mp3Flv, NullArgumentsGiveStatusCodes) {
  FLVCore::Writer w{nullptr};
  EXPECT_EQ(w.Begin(nullptr, nullptr, 1), FLVCore::kBadParameter);  // no source
  EXPECT_EQ(w.WritePacket(nullptr, false), FLVCore::kNoPacket);
  // With neither a buffer nor a size there is nothing to answer. A null buffer with a size, as
  // used further down, asks for the length needed.
  EXPECT_EQ(w.GetMetaData(nullptr, nullptr), FLVCore::kRefused);
  EXPECT_EQ(w.GetAudioFormat(nullptr), FLVCore::kBadParameter);
  EXPECT_EQ(w.PushVideoFrame(nullptr, 0, 0, nullptr), FLVCore::kBadParameter);
  EXPECT_EQ(w.AddXMPData(nullptr), FLVCore::kBadParameter);
  EncoderSettings* copy = nullptr;
  EXPECT_EQ(w.GetEncoderSettings(nullptr, 0), FLVCore::kBadParameter);
  ASSERT_EQ(w.GetEncoderSettings(&copy, 3), FLVCore::kOk);
  // Releasing also clears the caller's pointer, which the next check relies on.
  EXPECT_EQ(FLVCore::Writer::ReleaseEncoderSettings(nullptr, &copy), FLVCore::kOk);
  EXPECT_EQ(copy, nullptr);
  flvtest::TestSource empty;
  EXPECT_EQ(w.SetSource(&empty), FLVCore::kSourceHasNoStreams);
  // The metadata buffer must hold the body: a short room is refused, not overrun.
  flvtest::TestSource src;
  src.AddAudio(44100, 2);
  w.SetSource(&src);
  uint32_t n = 0;
  ASSERT_EQ(w.GetMetaData(nullptr, &n), FLVCore::kOk);
  std::vector<uint8_t> buf(n);
  // One byte short on purpose. The refusal writes the needed size back into room, so the same call
  // succeeds the second time.
  uint32_t room = n - 1;
  EXPECT_EQ(w.GetMetaData(buf.data(), &room), FLVCore::kRefused);
  EXPECT_EQ(room, n);
  EXPECT_EQ(w.GetMetaData(buf.data(), &room), FLVCore::kOk);
  // A pass outside the pass count.
  EXPECT_EQ(w.Begin(nullptr, nullptr, 2), FLVCore::kBadParameter);
  EXPECT_EQ(w.Begin(nullptr, nullptr, 0), FLVCore::kBadParameter);
}

// The two file sinks, each with the exact status it reports for a full disk
// and for a file-size limit: the C stream's mapped errno, and the host write
// stream's own results, passed through unchanged.
struct SinkCase {
  const char* name;
  // The row holds a function that opens the sink, not the sink itself, because rows are copied and
  // a unique_ptr cannot be.
  std::unique_ptr<FLVCore::Destination> (*open)(const std::string& path);
  Status fullDisk;
  Status sizeLimit;
};

std::unique_ptr<FLVCore::Destination> OpenFileSink(const std::string& path) {
  FLVCore::FILEDestination* d = nullptr;
  // The status is not looked at here; the tests check the returned pointer for null instead.
  FLVCore::FILEDestination::Create(&d, path.c_str());
  return std::unique_ptr<FLVCore::Destination>(d);
}

std::unique_ptr<FLVCore::Destination> OpenHostStreamSink(const std::string& path) {
  FLVCore::RookDestination* d = nullptr;
  // Widens the path byte by byte, which is right for ASCII paths.
  FLVCore::RookDestination::Create(&d, std::u16string(path.begin(), path.end()));
  return std::unique_ptr<FLVCore::Destination>(d);
}

class Mp3Sinks : public ::testing::TestWithParam<SinkCase> {};

// A full disk: the sink reports it, and End never answers 0.
TEST_P(Mp3Sinks, AFullDiskIsReportedNeverAsACompleteFile) {
  const SinkCase c = GetParam();
  Mp3Job job;
  job.seconds = 1.0;
  // On Linux every write to this device fails with a full-disk error, so no real disk has to be
  // filled.
  const auto d = c.open("/dev/full");
  ASSERT_TRUE(d);
  // With a sink passed in, the name only fills the path in the result; no file is made from it.
  const Encode e = RunMp3Job("unused", job, d.get());
  EXPECT_EQ(e.end, c.fullDisk);
}

// A file-size limit (in a child process, with SIGXFSZ ignored so the write
// fails with EFBIG): the short write is reported and the walker sees the cut.
TEST_P(Mp3Sinks, AFileSizeLimitIsReportedAsAShortWrite) {
  const SinkCase c = GetParam();
  const std::string path = OutputPath(std::string("mp3_size_limit_") + c.name + ".flv");
  // A file left by an earlier run would otherwise satisfy the size checks below.
  std::filesystem::remove(path);
  // The size limit and the ignored signal hold for a whole process, so they are set in a child to
  // leave the other tests untouched.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    // Three seconds at 128000 bits per second are about 48000 bytes, so the limit is met in
    // mid-stream.
    rlimit lim{20000, 20000};
    setrlimit(RLIMIT_FSIZE, &lim);
    Mp3Job job;
    job.seconds = 3.0;
    auto d = c.open(path);
    // Exit code 3 means the sink could not be opened; 1, further down, means End gave another
    // status than expected.
    if (!d) _exit(3);
    const Encode e = RunMp3Job("unused", job, d.get());
    // _exit runs no destructors, so the sink is closed by hand first.
    d.reset();
    _exit(e.end == c.sizeLimit ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "sink " << c.name;
  EXPECT_LE(std::filesystem::file_size(path), 20000u);
  EXPECT_FALSE(brisk_test::ReadFlvFile(path).errors.empty());
}

INSTANTIATE_TEST_SUITE_P(Sinks, Mp3Sinks,
                         ::testing::Values(SinkCase{"file", &OpenFileSink, FLVCore::kDiskFull, FLVCore::kShortWrite},
                                           SinkCase{"host_stream", &OpenHostStreamSink, Status(kVErrDiskFull),
                                                    Status(kVErrFileWrite)}),
                         [](const ::testing::TestParamInfo<SinkCase>& info) { return std::string(info.param.name); });

// Past 2^24 ms (4.6 hours) the timestamps carry their high byte in the
// extended byte, and the readers see the true times.
TEST(Mp3Flv, TimestampsPast24BitsStayCorrect) {
  // Drives the codec, the frame cutter and the muxer directly, so the packets' timestamps can be
  // moved before they are written; reaching such times through the writer would take hours of
  // audio.
  FLVAudioCodecMP3 codec;
  int32_t delay = 0;
  ASSERT_EQ(codec.Open(&delay, 44100, 2, 128000, false), 0);
  FLVCore::Mp3FrameCutter cutter;
  std::vector<FLVPacketPtr> packets;
  const auto pcm = flvtest::Chirp(44100, 2, 1.0);
  std::vector<uint8_t> out(FLVCore::Encoder::kMp3OutputCapacity);
  auto cut = [&](int32_t produced) {
    // The first call hands over the new bytes; the calls with null and 0 fetch further whole
    // frames already in the cutter, until it returns null.
    for (FLVPacket* p = cutter.Next(out.data(), produced); p; p = cutter.Next(nullptr, 0)) packets.emplace_back(p);
  };
  const float* at = pcm.data();
  uint64_t left = pcm.size() * 4;
  while (left > 0) {
    uint64_t consumed = 0;
    int32_t produced = 0;
    ASSERT_TRUE(codec.Encode(at, left, out.data(), int32_t(out.size()), &consumed, &produced));
    // Without progress on each call this loop would not end.
    ASSERT_GT(consumed, 0u);
    left -= consumed;
    // consumed is in bytes, while the pointer moves in floats.
    at += consumed / 4;
    cut(produced);
  }
  for (;;) {
    uint64_t consumed = 0;
    int32_t produced = 0;
    // Null input drains what the encoder still holds; a call that produces nothing ends the loop.
    ASSERT_TRUE(codec.Encode(nullptr, 0, out.data(), int32_t(out.size()), &consumed, &produced));
    if (produced == 0) break;
    cut(produced);
  }
  // One second gives about 38 frames of 26 ms. Around 20 are needed to get from 500 ms before the
  // boundary to past it, so more than 30 leaves some on both sides.
  ASSERT_GT(packets.size(), 30u);

  const std::string path = OutputPath("mp3_past_24_bits.flv");
  FLVCore::FILEDestination* d = nullptr;
  ASSERT_EQ(FLVCore::FILEDestination::Create(&d, path.c_str()), FLVCore::kOk);
  std::unique_ptr<FLVCore::FILEDestination> own(d);
  FLVCore::Muxer m;
  m.SetDestination(d);
  m.SetHasAudio(true);
  ASSERT_EQ(m.WriteHeader(), FLVCore::kOk);
  // The file starts at 0, then jumps to just before 2^24 ms and crosses it.
  const int32_t base = (1 << 24) - 500;
  std::vector<uint32_t> expected;
  for (auto& p : packets) {
    // The first packet keeps its time near 0; the address comparison picks it out.
    if (&p != &packets.front()) p->timestamp += base;
    // Noted before the packet is moved into the muxer, after which p is empty.
    expected.push_back(uint32_t(p->timestamp));
    ASSERT_EQ(m.QueuePacket(std::move(p), true), FLVCore::kOk);
  }
  ASSERT_EQ(m.Flush(), FLVCore::kOk);
  // The destination object still exists while the file is read below, so the file is finished
  // explicitly.
  ASSERT_EQ(d->Finish(), FLVCore::kOk);

  const auto f = brisk_test::ReadFlvFile(path);
  ASSERT_TRUE(f.errors.empty());
  std::vector<uint32_t> stamps;
  for (const auto* t : f.TagsOfType(8)) stamps.push_back(t->timestamp);
  EXPECT_EQ(stamps, expected);
  EXPECT_EQ(brisk_test::FfmpegDecodeErrors(path), "");
  EXPECT_EQ(brisk_test::FlvmetaCheckErrors(path), "");
  const auto probe = brisk_test::RunTool(
      {"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "packet=pts", "-of", "csv=p=0", path});
  std::vector<uint32_t> pts;
  // Reads one timestamp per output line; a last line without a newline ends the loop as well.
  for (size_t i = 0; i < probe.out.size();) {
    const size_t e = probe.out.find('\n', i);
    pts.push_back(uint32_t(std::strtoul(probe.out.c_str() + i, nullptr, 10)));
    i = e == std::string::npos ? probe.out.size() : e + 1;
  }
  EXPECT_EQ(pts, expected);
}

TEST(Mp3Flv, TheHostsWriteStreamSinkWritesTheSameValidFile) {
  FLVCore::RookDestination* d = nullptr;
  const std::string path = OutputPath("mp3_rook_sink.flv");
  ASSERT_EQ(FLVCore::RookDestination::Create(&d, std::u16string(path.begin(), path.end())), FLVCore::kOk);
  std::unique_ptr<FLVCore::RookDestination> own(d);
  Mp3Job job;
  job.seconds = 1.0;
  ASSERT_EQ(RunMp3Job("unused", job, d).end, FLVCore::kOk);
  // Closes the stream before the readers open the file.
  own.reset();
  ExpectReadersAccept(path);
}

TEST(Mp3Flv, MonoSettingMixesTwoChannelsDown) {
  Mp3Job job;
  job.mono = true;
  job.seconds = 1.0;
  const Encode e = RunMp3Job("mp3_mono_downmix.flv", job);
  ASSERT_EQ(e.end, FLVCore::kOk);
  ExpectReadersAccept(e.path);
  int rate = 0, ch = 0;
  brisk_test::DecodeAudioF32(e.path, &rate, &ch);
  EXPECT_EQ(ch, 1);
  EXPECT_EQ(rate, 44100);
  const auto f = brisk_test::ReadFlvFile(e.path);
  // MP3, 44100 Hz, 16-bit, with the stereo bit clear: 0x20 | 3 << 2 | 2 = 0x2E.
  for (const auto* t : f.TagsOfType(8)) EXPECT_EQ(t->data[0], 0x2E);
}

// One writer, two encodes in a row: the second file is a file of its own
// (fresh MP3 encoder, timestamps from 0), not the tail of the first.
TEST(Mp3Flv, ASecondEncodeOnTheSameWriterStartsAfresh) {
  AudioWriter a(44100, 2, 96000, 500);
  const auto pcm = flvtest::Chirp(44100, 2, 0.5);
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(a.OpenFile("mp3_same_writer_" + std::to_string(run) + ".flv"));
    ASSERT_EQ(a.w.Begin(nullptr, nullptr, 1), FLVCore::kOk);
    ASSERT_EQ(a.Push(pcm.data(), pcm.size()), FLVCore::kOk);
    ASSERT_EQ(a.w.End(), FLVCore::kOk);
    a.CloseFile();
    ExpectReadersAccept(a.path);
    const auto f = brisk_test::ReadFlvFile(a.path);
    const auto audio = f.TagsOfType(8);
    ASSERT_FALSE(audio.empty());
    EXPECT_EQ(audio.front()->timestamp, 0u) << "run " << run;
    // Half a second of sound plus padding stays below 700 ms. If the clock carried on from the
    // first file, the second would end near 1000 ms.
    EXPECT_LT(audio.back()->timestamp, 700u) << "run " << run;
  }
}

}  // namespace
