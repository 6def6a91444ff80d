// brisk-vp6-rd on tiny clips, in-process: exit codes, the JSON line,
// statistics files removed, and streams ffmpeg decodes without a message.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/vp6/vp6_rd.h"
#include "tests/tools/run_tool.h"

namespace {

namespace fs = std::filesystem;

std::string OutPath(const std::string& name) { return std::string(BRISK_TEST_OUTPUT_DIR) + "/" + name; }

// A moving gradient with a sharp square: enough structure to code.
void WriteClip(const std::string& path, int w, int h, int frames, const std::string& tags = " C420jpeg") {
  std::ofstream f(path, std::ios::binary);
  f << "YUV4MPEG2 W" << w << " H" << h << " F30:1 Ip A1:1" << tags << "\n";
  // The chroma planes of 4:2:0 have half the width and height, rounded up, so an odd side keeps
  // its last column or row.
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  for (int n = 0; n < frames; ++n) {
    f << "FRAME\n";
    std::vector<char> y(size_t(w) * h), c(size_t(cw) * ch);
    for (int r = 0; r < h; ++r)
      for (int x = 0; x < w; ++x) {
        // The square is 16 pixels wide and moves one pixel to the right per frame: columns 10 to
        // 25 in frame 0, 11 to 26 in frame 1.
        const bool square = x >= 10 + n && x < 26 + n && r >= 8 && r < 24;
        // The gradient stays within 16 to 215, so the square at 235 stands out everywhere. At x =
        // 5, r = 2, n = 1 it is 16 + 15 + 4 + 4 = 39.
        y[size_t(r) * w + x] = char(square ? 235 : 16 + ((x * 3 + r * 2 + n * 4) % 200));
      }
    f.write(y.data(), std::streamsize(y.size()));
    // The two planes differ in level, 100 to 116 and 140 to 156, and do not change from frame to
    // frame; the motion is in the luma alone.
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

// Rewinds first, because the stream stands at its end after the writing and stdio needs a
// reposition between writing and reading. It also closes the stream, which deletes a tmpfile, so a
// stream can be read this way only once.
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
  // The pointers refer to the strings in args, so args must not change from here until the call
  // returns. The closing null is not part of the count passed on.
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

bool HaveFfmpeg() { return brisk_test::ToolAvailable("ffmpeg"); }

// ffmpeg's messages at -v error while it decodes the file; "" when clean.
std::string DecodeMessages(const std::string& flv, int* frames) {
  const std::string crc = flv + ".framecrc";
  const brisk_test::ToolResult r =
      brisk_test::RunTool({"ffmpeg", "-nostdin", "-v", "error", "-i", flv, "-f", "framecrc", crc, "-y"});
  std::string messages = r.err;
  // Added so that a failure ffmpeg does not explain still yields a non-empty result.
  if (r.exitCode != 0) messages += "(ffmpeg exit " + std::to_string(r.exitCode) + ")";
  std::ifstream c(crc);
  std::string line;
  *frames = 0;
  // In framecrc output the lines starting with '#' are headers and each other line stands for one
  // decoded frame.
  while (std::getline(c, line))
    if (!line.empty() && line[0] != '#') ++*frames;
  return messages;
}

// Searches for the key with its quotes, so "frames" does not match inside "coded_frames". The
// offset key.size() + 3 skips both quotes and the colon: 9 characters for "frames". A missing key
// gives -1, which keeps it apart from a real 0.
long long JsonInt(const std::string& json, const std::string& key) {
  const size_t at = json.find("\"" + key + "\":");
  if (at == std::string::npos) return -1;
  return std::atoll(json.c_str() + at + key.size() + 3);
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
  // Only the tag says 4:2:2; the planes are still written at 4:2:0 size. The message is checked as
  // well as the code, since other bad input also exits with kRdBadInput.
  WriteClip(c422, 48, 32, 1, " C422");
  const Result r = RunRd({c422, OutPath("u.flv"), "--kbps", "300"});
  EXPECT_EQ(r.code, briskbench::kRdBadInput);
  EXPECT_NE(r.err.find("4:2:0"), std::string::npos) << r.err;
  // Alpha of another size, and a BGRA file that is not whole frames.
  const std::string small = OutPath("small.y4m");
  WriteClip(small, 16, 16, 2);
  EXPECT_EQ(RunRd({clip, OutPath("u.flv"), "--kbps", "300", "--alpha", small}).code, briskbench::kRdBadInput);
  // Three bytes are less than one BGRA pixel, while a 48x32 frame takes 6144. The temporary stream
  // closes at the end of the statement, so the bytes are on disk before the run.
  std::ofstream(OutPath("odd.bgra")) << "abc";
  EXPECT_EQ(RunRd({clip, OutPath("u.flv"), "--kbps", "300", "--alpha-bgra", OutPath("odd.bgra")}).code,
            briskbench::kRdBadInput);
  // Each run above names this same output, so one check covers them.
  EXPECT_FALSE(fs::exists(OutPath("u.flv")));
}

TEST(Vp6Rd, OnePassStreamDecodesWithoutMessage) {
  const std::string clip = OutPath("tiny.y4m"), flv = OutPath("tiny.flv");
  // Neither side is a multiple of 16, so the picture ends inside a macroblock in both directions.
  WriteClip(clip, 72, 40, 12);
  const Result r = RunRd({clip, flv, "--kbps", "200"});
  ASSERT_EQ(r.code, briskbench::kRdOk) << r.err;
  EXPECT_EQ(JsonInt(r.out, "frames"), 12) << r.out;
  EXPECT_EQ(JsonInt(r.out, "frames"), JsonInt(r.out, "coded_frames") + JsonInt(r.out, "dropped_frames"));
  EXPECT_GE(JsonInt(r.out, "key_frames"), 1);
  EXPECT_NE(r.out.find("\"achieved_kbps\":"), std::string::npos);
  EXPECT_EQ(r.out.back(), '\n');
  // The skip comes after the checks that need no decoder, so those still count where ffmpeg is
  // absent.
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  int frames = 0;
  EXPECT_EQ(DecodeMessages(flv, &frames), "");
  // Compared with the coded frames, not with all 12, because a dropped frame may leave no picture
  // to decode.
  EXPECT_EQ(frames, JsonInt(r.out, "coded_frames"));
}

TEST(Vp6Rd, TwoPassesWithAlphaRemoveTheirStatisticsAndDecode) {
  const std::string clip = OutPath("alpha.y4m"), flv = OutPath("alpha.flv");
  const std::string stats = OutPath("stats");
  // Emptied beforehand, so that finding the folder empty at the end says something about this run
  // alone.
  fs::remove_all(stats);
  fs::create_directories(stats);
  WriteClip(clip, 64, 48, 10);
  // The clip serves as its own alpha source, which makes the two sizes agree.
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
  // Removed first, so its existence after the run proves that this run wrote it. A file named with
  // --stats-file is kept, unlike those made in --stats-dir.
  std::remove(stats.c_str());
  const Result both = RunRd({clip, OutPath("both.flv"), "--kbps", "200", "--passes", "2", "--stats-file", stats});
  ASSERT_EQ(both.code, briskbench::kRdOk) << both.err;
  EXPECT_TRUE(fs::exists(stats));
  const Result second = RunRd(
      {clip, OutPath("second.flv"), "--kbps", "200", "--passes", "2", "--stats-file", stats, "--second-pass-only"});
  ASSERT_EQ(second.code, briskbench::kRdOk) << second.err;
  EXPECT_EQ(JsonInt(second.out, "frames"), 8);
  // The second pass run alone reads the statistics the full run left, so it should reach the same
  // result; only the file sizes are compared, not the bytes.
  EXPECT_EQ(fs::file_size(OutPath("both.flv")), fs::file_size(OutPath("second.flv")));

  const Result missing = RunRd({clip, OutPath("missing.flv"), "--kbps", "200", "--passes", "2", "--stats-file",
                                OutPath("no-such.fpf"), "--second-pass-only"});
  // A statistics file is an input: a missing one is bad input.
  EXPECT_EQ(missing.code, briskbench::kRdBadInput);
  EXPECT_NE(missing.err.find("no-such.fpf"), std::string::npos) << missing.err;
  EXPECT_FALSE(fs::exists(OutPath("missing.flv")));
  EXPECT_EQ(RunRd({clip, OutPath("x.flv"), "--kbps", "200", "--second-pass-only"}).code, briskbench::kRdBadInput);
}

// Every field --set offers, at INT32_MIN, -1, 0 and INT32_MAX, in one and
// two passes: the run codes the clip or refuses the value as bad input with
// the field named; the sanitizer build checks that nothing in between is
// undefined.  The table of results is kept in set-extremes.tsv.
TEST(Vp6Rd, EverySetFieldAtItsExtremesIsCodedOrRefused) {
  const Result list = RunRd({"--set", "list"});
  ASSERT_EQ(list.code, briskbench::kRdOk);
  std::vector<std::string> fields;
  // Takes one field per line; text after the last newline would be left out.
  for (size_t at = 0, end; (end = list.out.find('\n', at)) != std::string::npos; at = end + 1)
    fields.push_back(list.out.substr(at, end - at));
  // Without a lower bound, an empty or cut listing would let the loops below pass having tested
  // little or nothing.
  ASSERT_GE(fields.size(), 30u);
  const std::string clip = OutPath("extremes.y4m"), stats = OutPath("extremes-stats");
  // Kept tiny because each field costs eight runs, four values in one and two passes: at least 240
  // in all.
  WriteClip(clip, 48, 32, 4);
  fs::remove_all(stats);
  fs::create_directories(stats);
  std::ofstream table(OutPath("set-extremes.tsv"));
  table << "field\tvalue\tpasses\texit\tmessage\n";
  int coded = 0, refused = 0;
  for (const std::string& field : fields) {
    for (const char* value : {"-2147483648", "-1", "0", "2147483647"}) {
      for (const char* passes : {"1", "2"}) {
        const std::string set = field + "=" + value;
        const Result r = RunRd(
            {clip, OutPath("extremes.flv"), "--kbps", "200", "--passes", passes, "--stats-dir", stats, "--set", set});
        table << field << "\t" << value << "\t" << passes << "\t" << r.code << "\t" << r.err.substr(0, r.err.find('\n'))
              << "\n";
        if (r.code == briskbench::kRdOk) {
          ++coded;
          continue;
        }
        ++refused;
        // A run that is not coded must fail as bad input; any other exit code fails the test.
        EXPECT_EQ(r.code, briskbench::kRdBadInput) << set << " passes " << passes << ": " << r.err;
        // The message has to name the field that was set, or else mode, which is accepted
        // whichever field was set.
        EXPECT_TRUE(r.err.find("refuses " + field + " =") != std::string::npos ||
                    r.err.find("refuses mode =") != std::string::npos || r.err.find("--set: mode") == 0 ||
                    r.err.find("--set: mode") != std::string::npos)
            << set << ": " << r.err;
      }
    }
  }
  // Both outcomes must occur, so a tool that took every value, or refused every one, would not
  // pass.
  EXPECT_GT(coded, 0);
  EXPECT_GT(refused, 0);
  // The folder is shared by the refused runs too, so they must leave nothing behind either.
  EXPECT_TRUE(fs::is_empty(stats)) << "every run removes its statistics files";
}

}  // namespace
