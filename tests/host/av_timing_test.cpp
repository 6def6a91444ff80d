// Time in brisk-encode's files as a user meets it, read by tools we did not
// write: every VP6 frame stamped to the nearest millisecond of its own time,
// never a stamp twice; and in every form of file, a flash and a beep made
// at the same instants seen and heard together, as ffmpeg decodes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/tools/flv_reader.h"
#include "tests/tools/run_tool.h"

namespace {

namespace fs = std::filesystem;
using brisk_test::RunBounded;
using brisk_test::RunLimits;
using brisk_test::RunTool;

std::string OutputPath(const std::string& name) {
  fs::create_directories(BRISK_TEST_OUTPUT_DIR);
  return std::string(BRISK_TEST_OUTPUT_DIR) + "/" + name;
}

// brisk-encode as a child; "" when it succeeded, else what it said.
std::string Encode(std::vector<std::string> args) {
  args.insert(args.begin(), {BRISK_ENCODE_PATH, "-q"});
  RunLimits limits;
  limits.timeoutSeconds = 120;
  const brisk_test::BoundedResult r = RunBounded(args, limits);
  return r.exitCode == 0 ? "" : "exit " + std::to_string(r.exitCode) + ": " + r.err;
}

// Frame n of num/den frames a second is stamped round(n x 1000 x den / num)
// ms (brisk-encode takes up to 1000 frames a second; frames closer than a
// millisecond would take one after the stamp before); ffmpeg finds every
// stamp after the one before.
TEST(FrameStamps, VP6FramesTakeTheNearestMillisecondAndNeverRepeatOne) {
  for (const char* tool : {"ffprobe", "ffmpeg"})
    if (!brisk_test::ToolAvailable(tool)) GTEST_SKIP() << tool << " is not installed";
  struct Row {
    const char* name;
    const char* fps;
    int64_t num, den;
    const char* seconds;
    size_t frames;
  };
  const Row rows[] = {
      {"30", "30", 30, 1, "1", 30},
      {"29.97", "30000/1001", 30000, 1001, "1", 30},
      {"1000", "1000", 1000, 1, "0.2", 200},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string out = OutputPath(std::string("stamps-") + row.name + ".flv");
    ASSERT_EQ(Encode({"pattern", "--no-audio", "--size", "64x48", "--fps", row.fps, "--duration", row.seconds, "--kbps",
                      "2000", "-o", out}),
              "");
    const brisk_test::FlvFile f = brisk_test::ReadFlvFile(out);
    ASSERT_TRUE(f.errors.empty()) << f.errors.front();
    const auto video = f.TagsOfType(9);
    ASSERT_EQ(video.size(), row.frames);
    int64_t last = -1;
    for (size_t n = 0; n < video.size(); ++n) {
      const int64_t rounded = (int64_t(n) * 2000 * row.den + row.num) / (2 * row.num);
      const int64_t want = std::max(rounded, last + 1);
      EXPECT_EQ(int64_t(video[n]->timestamp), want) << "frame " << n;
      last = want;
    }
    const auto decode = RunTool({"ffmpeg", "-nostdin", "-v", "warning", "-i", out, "-f", "null", "-"});
    EXPECT_EQ(decode.exitCode, 0);
    EXPECT_EQ(decode.err.find("monoton"), std::string::npos) << decode.err;
    const auto probe = RunTool(
        {"ffprobe", "-v", "warning", "-select_streams", "v", "-show_entries", "packet=pts", "-of", "csv=p=0", out});
    EXPECT_EQ(probe.err, "");
    EXPECT_EQ(size_t(std::count(probe.out.begin(), probe.out.end(), '\n')), row.frames);
  }
}

// ---- sound and picture in sync ----

constexpr int kW = 160, kH = 120, kFps = 30, kRate = 44100;
constexpr double kSeconds = 3.5;
constexpr double kFlashes[] = {1.0, 2.5};  // seconds: a white frame and a 1 kHz beep at each

// Dark frames, white at each flash.
void WriteFlashes(const std::string& path) {
  std::ofstream y4m(path, std::ios::binary);
  y4m << "YUV4MPEG2 W" << kW << " H" << kH << " F" << kFps << ":1 Ip A1:1 C420jpeg\n";
  const std::string dark(size_t(kW * kH), char(16)), white(size_t(kW * kH), char(235));
  const std::string chroma(size_t(kW * kH / 2), char(128));
  for (int n = 0; n < int(kSeconds * kFps); ++n) {
    bool flash = false;
    for (double t : kFlashes) flash = flash || n == int(std::lround(t * kFps));
    y4m << "FRAME\n" << (flash ? white : dark) << chroma;
  }
}

// Silence, a tenth of a second of 1 kHz at each flash; 16-bit stereo.
void WriteBeeps(const std::string& path) {
  const uint32_t frames = uint32_t(kSeconds * kRate), bytes = frames * 4;
  std::vector<int16_t> pcm(size_t(frames) * 2, 0);
  for (double t : kFlashes) {
    const size_t start = size_t(std::lround(t * kRate));
    for (size_t k = 0; k < kRate / 10; ++k) {
      const auto v = int16_t(std::lround(12000 * std::sin(2 * M_PI * 1000.0 * double(k) / kRate)));
      pcm[2 * (start + k)] = pcm[2 * (start + k) + 1] = v;
    }
  }
  std::ofstream wav(path, std::ios::binary);
  auto le = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) wav.put(char((v >> (8 * i)) & 0xFF));
  };
  wav << "RIFF";
  le(36 + bytes, 4);
  wav << "WAVEfmt ";
  le(16, 4), le(1, 2), le(2, 2), le(kRate, 4), le(kRate * 4, 4), le(4, 2), le(16, 2);
  wav << "data";
  le(bytes, 4);
  wav.write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(bytes));
}

// The value after "key" on a line of ffmpeg's showinfo filters.
bool FieldAfter(const std::string& line, const char* key, double* value) {
  const size_t at = line.find(key);
  if (at == std::string::npos) return false;
  *value = std::atof(line.c_str() + at + std::strlen(key));
  return true;
}

// When each flash is first seen: the presentation time (as the file gives
// it, -copyts) of the first bright frame after each flash's half-way mark.
std::vector<double> FlashTimes(const std::string& path) {
  const auto r = RunTool(
      {"ffmpeg", "-nostdin", "-v", "info", "-copyts", "-i", path, "-map", "0:v", "-vf", "showinfo", "-f", "null", "-"});
  std::vector<double> seen;
  size_t next = 0;
  for (size_t at = 0; at < r.err.size() && next < std::size(kFlashes);) {
    size_t end = r.err.find('\n', at);
    if (end == std::string::npos) end = r.err.size();
    const std::string line = r.err.substr(at, end - at);
    at = end + 1;
    double t = 0, y = 0;
    if (line.find("Parsed_showinfo") == std::string::npos || !FieldAfter(line, "pts_time:", &t) ||
        !FieldAfter(line, "mean:[", &y))
      continue;
    const double from = next == 0 ? 0.5 : (kFlashes[next - 1] + kFlashes[next]) / 2;
    if (t >= from && y > 128) {
      seen.push_back(t);
      ++next;
    }
  }
  return seen;
}

// When each beep is first heard: the first decoded frame's presentation
// time plus the first loud sample's place after each beep's half-way mark.
std::vector<double> BeepTimes(const std::string& path) {
  const auto r = RunTool({"ffmpeg", "-nostdin", "-v", "info", "-copyts", "-i", path, "-map", "0:a", "-af", "ashowinfo",
                          "-ac", "1", "-f", "f32le", "-"});
  std::vector<double> heard;
  const size_t info = r.err.find("Parsed_ashowinfo");
  double first = 0;
  if (r.exitCode != 0 || info == std::string::npos || !FieldAfter(r.err.substr(info), "pts_time:", &first))
    return heard;
  const double rate = kRate;  // AAC and MP3 keep the source's rate here
  std::vector<float> pcm(r.out.size() / 4);
  std::memcpy(pcm.data(), r.out.data(), pcm.size() * 4);
  size_t next = 0;
  for (size_t i = 0; i < pcm.size() && next < std::size(kFlashes); ++i) {
    const double t = first + double(i) / rate;
    const double from = next == 0 ? 0.5 : (kFlashes[next - 1] + kFlashes[next]) / 2;
    if (t >= from && std::fabs(pcm[i]) > 0.1f) {
      heard.push_back(t);
      ++next;
    }
  }
  return heard;
}

// Every form brisk-encode writes, a flash and a beep made together: the beep
// is heard within one AAC frame (1024 samples, 23 ms) of the flash.
TEST(SoundAndPicture, AFlashAndABeepMadeTogetherAreSeenAndHeardTogether) {
  for (const char* tool : {"ffprobe", "ffmpeg"})
    if (!brisk_test::ToolAvailable(tool)) GTEST_SKIP() << tool << " is not installed";
  const std::string y4m = OutputPath("flashes.y4m"), wav = OutputPath("beeps.wav");
  WriteFlashes(y4m);
  WriteBeeps(wav);
  struct Form {
    const char* name;
    std::vector<std::string> args;
    const char* output;
  };
  const Form forms[] = {
      {"VP6 + MP3 FLV", {}, "sync-vp6-mp3.flv"},
      {"H.264 + AAC FLV", {"--video", "h264"}, "sync-h264-aac.flv"},
      {"H.264 with B-frames + AAC FLV", {"--video", "h264", "--bframes"}, "sync-h264-bframes-aac.flv"},
      {"H.264 + AAC F4V", {}, "sync-h264-aac.f4v"},
      {"H.264 with B-frames + AAC F4V", {"--bframes"}, "sync-h264-bframes-aac.f4v"},
  };
  constexpr double kOneAudioFrame = 1024.0 / kRate;
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    const std::string out = OutputPath(form.output);
    std::vector<std::string> args = {y4m, "--audio", wav, "-o", out};
    args.insert(args.end(), form.args.begin(), form.args.end());
    ASSERT_EQ(Encode(args), "");
    EXPECT_EQ(brisk_test::FfprobeErrors(out), "");
    const std::vector<double> seen = FlashTimes(out), heard = BeepTimes(out);
    ASSERT_EQ(seen.size(), std::size(kFlashes));
    ASSERT_EQ(heard.size(), std::size(kFlashes));
    for (size_t i = 0; i < seen.size(); ++i) {
      std::printf("[ figures  ] %-30s flash at %.3f s seen at %.4f s, heard at %.4f s: sound - picture %+.1f ms\n",
                  form.name, kFlashes[i], seen[i], heard[i], 1000 * (heard[i] - seen[i]));
      EXPECT_LE(std::fabs(heard[i] - seen[i]), kOneAudioFrame) << "flash " << i;
      // Both where the source has them, give or take the codecs' delays.
      EXPECT_NEAR(seen[i] - seen[0], kFlashes[i] - kFlashes[0], 1.0 / kFps);
      EXPECT_NEAR(seen[i], kFlashes[i], 0.15);
    }
  }
}

// The cue points keep to the pictures in every FLV form: each onCuePoint tag,
// its "time" and the cuePoints list of onMetaData lie as far after the cue's
// own time as the first picture is shown after 0 (the codecs' delays, and
// with B-frames the reorder delay, which the first pictures tell).
TEST(CuePoints, KeepToThePicturesInEveryFlvForm) {
  struct Form {
    const char* name;
    std::vector<std::string> args;
  };
  const Form forms[] = {
      {"vp6_mp3", {}},
      {"h264_aac", {"--video", "h264"}},
      {"h264_bframes_aac", {"--video", "h264", "--bframes"}},
      {"h264_bframes_no_sound", {"--video", "h264", "--bframes", "--no-audio"}},
  };
  const uint32_t cues[] = {1000, 2000};
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    const std::string out = OutputPath(std::string("cues-") + form.name + ".flv");
    std::vector<std::string> args = {"pattern", "--duration", "3",   "--size", "160x96", "--marker",
                                     "1:a",     "--event",    "2:b", "-o",     out};
    args.insert(args.end(), form.args.begin(), form.args.end());
    ASSERT_EQ(Encode(args), "");
    const brisk_test::FlvFile f = brisk_test::ReadFlvFile(out);
    ASSERT_TRUE(f.errors.empty()) << f.errors.front();
    // The first picture's presentation time: its tag time, plus an AVC
    // picture's composition time (a sequence header is no picture).
    int64_t first = -1;
    for (const auto* t : f.TagsOfType(9)) {
      if (t->data.empty()) continue;
      const bool avc = (t->data[0] & 0x0F) == 7;
      if (avc && (t->data.size() < 5 || t->data[1] != 1)) continue;
      int32_t composition = 0;
      if (avc)
        composition = int32_t(uint32_t(t->data[2]) << 24 | uint32_t(t->data[3]) << 16 | uint32_t(t->data[4]) << 8) >> 8;
      first = int64_t(t->timestamp) + composition;
      break;
    }
    ASSERT_GE(first, 0);
    std::vector<int64_t> stamps;
    for (const auto* t : f.TagsOfType(18)) {
      brisk_test::ScriptData sd;
      if (brisk_test::ParseScriptTag(*t, &sd) && sd.name == "onCuePoint") stamps.push_back(t->timestamp);
    }
    const auto tags = brisk_test::ScriptTagsNamed(f, "onCuePoint");
    const auto meta = brisk_test::ScriptTagsNamed(f, "onMetaData");
    ASSERT_EQ(tags.size(), std::size(cues));
    ASSERT_EQ(stamps.size(), std::size(cues));
    ASSERT_EQ(meta.size(), 1u);
    const brisk_test::AmfValue* list = meta[0].value.Find("cuePoints");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->members.size(), std::size(cues));
    for (size_t i = 0; i < std::size(cues); ++i) {
      const int64_t want = cues[i] + first;
      EXPECT_EQ(stamps[i], want) << "cue " << i;
      for (const brisk_test::AmfValue* v : {&tags[i].value, &list->members[i].second}) {
        const brisk_test::AmfValue* time = v->Find("time");
        ASSERT_NE(time, nullptr);
        EXPECT_DOUBLE_EQ(time->number, double(want) / 1000.0) << "cue " << i;
      }
    }
  }
}

}  // namespace
