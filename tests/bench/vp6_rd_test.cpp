// The bench's Y4M reader and brisk-vp6-rd on tiny clips: exit codes, the
// JSON line, statistics files removed, and streams ffmpeg decodes without a
// message.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/vp6/vp6_rd.h"
#include "bench/vp6/y4m.h"

namespace {

namespace fs = std::filesystem;
using briskbench::Y4MInfo;
using briskbench::Y4MReader;

std::string OutPath(const std::string& name) { return std::string(BRISK_TEST_OUTPUT_DIR) + "/" + name; }

// A moving gradient with a sharp square: enough structure to code.
void WriteClip(const std::string& path, int w, int h, int frames, const std::string& tags = " C420jpeg") {
  std::ofstream f(path, std::ios::binary);
  f << "YUV4MPEG2 W" << w << " H" << h << " F30:1 Ip A1:1" << tags << "\n";
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  for (int n = 0; n < frames; ++n) {
    f << "FRAME\n";
    std::vector<char> y(size_t(w) * h), c(size_t(cw) * ch);
    for (int r = 0; r < h; ++r)
      for (int x = 0; x < w; ++x) {
        const bool square = x >= 10 + n && x < 26 + n && r >= 8 && r < 24;
        y[size_t(r) * w + x] = char(square ? 235 : 16 + ((x * 3 + r * 2 + n * 4) % 200));
      }
    f.write(y.data(), std::streamsize(y.size()));
    for (int i = 0; i < 2; ++i) {
      for (size_t k = 0; k < c.size(); ++k) c[k] = char(100 + i * 40 + int(k % 17));
      f.write(c.data(), std::streamsize(c.size()));
    }
  }
}

struct Result {
  int code = -1;
  std::string out, err;
};

std::string ReadAll(std::FILE* f) {
  std::string s;
  std::rewind(f);
  char b[4096];
  size_t n;
  while ((n = std::fread(b, 1, sizeof b, f)) > 0) s.append(b, n);
  std::fclose(f);
  return s;
}

Result RunRd(std::vector<std::string> args) {
  args.insert(args.begin(), "brisk-vp6-rd");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Result r;
  r.code = briskbench::Vp6RdMain(int(args.size()), argv.data(), out, err);
  r.out = ReadAll(out);
  r.err = ReadAll(err);
  return r;
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

bool HaveFfmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

// ffmpeg's messages at -v error while it decodes the file; "" when clean.
std::string DecodeMessages(const std::string& flv, int* frames) {
  const std::string log = flv + ".decode.txt", crc = flv + ".framecrc";
  const std::string cmd = "ffmpeg -nostdin -v error -i " + Quote(flv) + " -f framecrc " + Quote(crc) +
                          " -y 2>" + Quote(log);
  const int rc = std::system(cmd.c_str());
  std::ifstream l(log);
  std::string messages((std::istreambuf_iterator<char>(l)), std::istreambuf_iterator<char>());
  if (rc != 0) messages += "(ffmpeg exit " + std::to_string(rc) + ")";
  std::ifstream c(crc);
  std::string line;
  *frames = 0;
  while (std::getline(c, line))
    if (!line.empty() && line[0] != '#') ++*frames;
  return messages;
}

long long JsonInt(const std::string& json, const std::string& key) {
  const size_t at = json.find("\"" + key + "\":");
  if (at == std::string::npos) return -1;
  return std::atoll(json.c_str() + at + key.size() + 3);
}

TEST(Y4MHeader, AcceptsEvery420Form) {
  for (const char* c : {"", " C420jpeg", " C420mpeg2", " C420paldv", " C420"}) {
    Y4MInfo info;
    std::string error;
    EXPECT_TRUE(Y4MReader::ParseHeader(std::string("YUV4MPEG2 W33 H17 F30000:1001 Ip A1:1") + c + " XYSCSS=420",
                                       &info, &error))
        << c << ": " << error;
    EXPECT_EQ(info.width, 33);
    EXPECT_EQ(info.height, 17);
    EXPECT_NEAR(info.Fps(), 29.97, 0.01);
    EXPECT_EQ(info.FrameBytes(), size_t(33 * 17 + 2 * 17 * 9));
  }
}

TEST(Y4MHeader, RefusesWhatItCannotRead) {
  const char* bad[] = {
      "YUV4MPEG2 W64 H48 F30:1 C422",  "YUV4MPEG2 W64 H48 F30:1 C444", "YUV4MPEG2 W64 H48 F30:1 Cmono",
      "YUV4MPEG2 W64 H48 F30:1 C420p10", "YUV4MPEG2 W64 H48",          "YUV4MPEG2 W64 F30:1",
      "YUV4MPEG2 W0 H48 F30:1",        "YUV4MPEG2 W99999999999999999999 H48 F30:1",
      "YUV4MPEG2 W64 H48 F0:1",        "YUV4MPEG2 W64 H48 F30:0",      "YUV4MPEG2 W64 H48 F30",
      "YUV4MPEG2 W-4 H48 F30:1",       "YUV4MPEG2 W64 H48 F30:1 Q7",   "YUV4MPEG W64 H48 F30:1",
      "MPEG2 W64 H48 F30:1",           "YUV4MPEG2W64 H48 F30:1",
  };
  for (const char* h : bad) {
    Y4MInfo info;
    std::string error;
    EXPECT_FALSE(Y4MReader::ParseHeader(h, &info, &error)) << h;
    EXPECT_FALSE(error.empty()) << h;
  }
}

TEST(Y4MReader, ReadsFramesAndStopsCleanly) {
  const std::string path = OutPath("three.y4m");
  WriteClip(path, 35, 21, 3);
  Y4MReader r;
  ASSERT_TRUE(r.Open(path)) << r.Error();
  std::vector<uint8_t> y, u, v;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(r.Next(y, u, v), 1) << r.Error();
  EXPECT_EQ(y.size(), size_t(35 * 21));
  EXPECT_EQ(u.size(), size_t(18 * 11));
  EXPECT_EQ(r.Next(y, u, v), 0);
  ASSERT_TRUE(r.Rewind());
  EXPECT_EQ(r.Next(y, u, v), 1);
}

TEST(Y4MReader, RefusesTruncatedAndDamagedFrames) {
  const std::string path = OutPath("two.y4m");
  WriteClip(path, 32, 16, 2);
  const auto size = fs::file_size(path);
  fs::resize_file(path, size - 10);
  Y4MReader r;
  ASSERT_TRUE(r.Open(path));
  std::vector<uint8_t> y, u, v;
  EXPECT_EQ(r.Next(y, u, v), 1);
  EXPECT_EQ(r.Next(y, u, v), -1);
  EXPECT_NE(r.Error().find("truncated"), std::string::npos) << r.Error();

  // A header that claims a wider picture than the data holds: the second
  // frame header is not where it should be.
  const std::string wrong = OutPath("wrong.y4m");
  WriteClip(wrong, 32, 16, 3);
  {
    std::fstream f(wrong, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(11);
    f.put('4');  // W32 -> W42
  }
  ASSERT_TRUE(r.Open(wrong)) << r.Error();
  EXPECT_EQ(r.Next(y, u, v), 1);
  EXPECT_EQ(r.Next(y, u, v), -1);
  EXPECT_FALSE(r.Open(OutPath("no-such.y4m")));
  std::ofstream(OutPath("empty.y4m")).close();
  EXPECT_FALSE(r.Open(OutPath("empty.y4m")));
}

TEST(Vp6Rd, BadUsageAndInputExitWithTwo) {
  const std::string clip = OutPath("usage.y4m");
  WriteClip(clip, 48, 32, 2);
  EXPECT_EQ(RunRd({clip, OutPath("u.flv")}).code, briskbench::kRdBadInput);  // no --kbps
  EXPECT_EQ(RunRd({clip, OutPath("u.flv"), "--kbps", "0"}).code, briskbench::kRdBadInput);
  EXPECT_EQ(RunRd({clip, OutPath("u.flv"), "--kbps", "300", "--passes", "3"}).code, briskbench::kRdBadInput);
  EXPECT_EQ(RunRd({clip, OutPath("u.flv"), "--kbps", "300", "--set", "nonsense=1"}).code, briskbench::kRdBadInput);
  EXPECT_EQ(RunRd({OutPath("missing.y4m"), OutPath("u.flv"), "--kbps", "300"}).code, briskbench::kRdBadInput);
  const std::string c422 = OutPath("c422.y4m");
  WriteClip(c422, 48, 32, 1, " C422");
  const Result r = RunRd({c422, OutPath("u.flv"), "--kbps", "300"});
  EXPECT_EQ(r.code, briskbench::kRdBadInput);
  EXPECT_NE(r.err.find("4:2:0"), std::string::npos) << r.err;
  // Alpha of another size, and a BGRA file that is not whole frames.
  const std::string small = OutPath("small.y4m");
  WriteClip(small, 16, 16, 2);
  EXPECT_EQ(RunRd({clip, OutPath("u.flv"), "--kbps", "300", "--alpha", small}).code, briskbench::kRdBadInput);
  std::ofstream(OutPath("odd.bgra")) << "abc";
  EXPECT_EQ(RunRd({clip, OutPath("u.flv"), "--kbps", "300", "--alpha-bgra", OutPath("odd.bgra")}).code,
            briskbench::kRdBadInput);
  EXPECT_FALSE(fs::exists(OutPath("u.flv")));
}

TEST(Vp6Rd, OnePassStreamDecodesWithoutMessage) {
  const std::string clip = OutPath("tiny.y4m"), flv = OutPath("tiny.flv");
  WriteClip(clip, 72, 40, 12);
  const Result r = RunRd({clip, flv, "--kbps", "200"});
  ASSERT_EQ(r.code, briskbench::kRdOk) << r.err;
  EXPECT_EQ(JsonInt(r.out, "frames"), 12) << r.out;
  EXPECT_EQ(JsonInt(r.out, "frames"), JsonInt(r.out, "coded_frames") + JsonInt(r.out, "dropped_frames"));
  EXPECT_GE(JsonInt(r.out, "key_frames"), 1);
  EXPECT_NE(r.out.find("\"achieved_kbps\":"), std::string::npos);
  EXPECT_EQ(r.out.back(), '\n');
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  int frames = 0;
  EXPECT_EQ(DecodeMessages(flv, &frames), "");
  EXPECT_EQ(frames, JsonInt(r.out, "coded_frames"));
}

TEST(Vp6Rd, TwoPassesWithAlphaRemoveTheirStatisticsAndDecode) {
  const std::string clip = OutPath("alpha.y4m"), flv = OutPath("alpha.flv");
  const std::string stats = OutPath("stats");
  fs::remove_all(stats);
  fs::create_directories(stats);
  WriteClip(clip, 64, 48, 10);
  const Result r = RunRd({clip, flv, "--kbps", "250", "--passes", "2", "--alpha", clip, "--stats-dir", stats});
  ASSERT_EQ(r.code, briskbench::kRdOk) << r.err;
  EXPECT_EQ(JsonInt(r.out, "passes"), 2);
  EXPECT_EQ(JsonInt(r.out, "alpha_key_mismatches"), 0) << r.out;
  EXPECT_NE(r.out.find("\"alpha_kbps\":"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(stats));
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  int frames = 0;
  EXPECT_EQ(DecodeMessages(flv, &frames), "");
  EXPECT_EQ(frames, JsonInt(r.out, "coded_frames"));
}

TEST(Vp6Rd, SecondPassAloneReadsTheNamedStatisticsAndRefusesMissingOnes) {
  const std::string clip = OutPath("second.y4m"), stats = OutPath("second.fpf");
  WriteClip(clip, 64, 32, 8);
  std::remove(stats.c_str());
  const Result both = RunRd({clip, OutPath("both.flv"), "--kbps", "200", "--passes", "2", "--stats-file", stats});
  ASSERT_EQ(both.code, briskbench::kRdOk) << both.err;
  EXPECT_TRUE(fs::exists(stats));
  const Result second = RunRd({clip, OutPath("second.flv"), "--kbps", "200", "--passes", "2", "--stats-file", stats,
                               "--second-pass-only"});
  ASSERT_EQ(second.code, briskbench::kRdOk) << second.err;
  EXPECT_EQ(JsonInt(second.out, "frames"), 8);
  EXPECT_EQ(fs::file_size(OutPath("both.flv")), fs::file_size(OutPath("second.flv")));

  const Result missing = RunRd({clip, OutPath("missing.flv"), "--kbps", "200", "--passes", "2", "--stats-file",
                                OutPath("no-such.fpf"), "--second-pass-only"});
  EXPECT_EQ(missing.code, briskbench::kRdEncodeFailure);
  EXPECT_NE(missing.err.find("statistics"), std::string::npos) << missing.err;
  EXPECT_FALSE(fs::exists(OutPath("missing.flv")));
  EXPECT_EQ(RunRd({clip, OutPath("x.flv"), "--kbps", "200", "--second-pass-only"}).code, briskbench::kRdBadInput);
}

}  // namespace
