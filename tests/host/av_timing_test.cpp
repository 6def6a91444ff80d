// Time in brisk-encode's files as a user meets it, read by tools we did not
// write: every VP6 frame stamped to the nearest millisecond of its own time,
// never a stamp twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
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
    ASSERT_EQ(Encode({"pattern", "--no-audio", "--size", "64x48", "--fps", row.fps, "--duration", row.seconds,
                      "--kbps", "2000", "-o", out}),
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
    const auto probe = RunTool({"ffprobe", "-v", "warning", "-select_streams", "v", "-show_entries", "packet=pts",
                                "-of", "csv=p=0", out});
    EXPECT_EQ(probe.err, "");
    EXPECT_EQ(size_t(std::count(probe.out.begin(), probe.out.end(), '\n')), row.frames);
  }
}

}  // namespace
