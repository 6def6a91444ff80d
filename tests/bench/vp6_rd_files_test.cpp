// brisk-vp6-rd as a user runs it: its own main in a child process, within a
// time bound.  A failed run never destroys a file (an earlier output, the
// input, a FIFO, a device node), every frame rate gets its answer, and a
// write failure is told in the system's own words.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/files.h"
#include "tests/tools/flv_reader.h"
#include "tests/tools/run_tool.h"

namespace {

namespace fs = std::filesystem;
using brisk_test::BoundedResult;
using brisk_test::RunBounded;
using brisk_test::RunLimits;

constexpr double kTimeBound = 10;  // seconds: a run that takes longer hangs

std::string Read(const std::string& path) { return brisk_test::ReadFileText(path); }
void Write(const std::string& path, const std::string& bytes) { brisk_test::WriteFileText(path, bytes); }

std::string Clip(int w, int h, int frames, const std::string& rate = "F30:1") {
  std::string s = "YUV4MPEG2 W" + std::to_string(w) + " H" + std::to_string(h) + " " + rate + " Ip A1:1 C420jpeg\n";
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  for (int n = 0; n < frames; ++n) {
    s += "FRAME\n";
    for (int r = 0; r < h; ++r)
      for (int x = 0; x < w; ++x)
        s += char((x >= 8 + n && x < 20 + n && r >= 6 && r < 18) ? 235 : 16 + (x * 3 + r * 2 + n * 4) % 200);
    s += std::string(size_t(2 * cw * ch), char(128));
  }
  return s;
}

// A fresh folder per case, with a clip, an earlier output and an earlier
// frame log in it.
struct Folder {
  std::string dir;
  explicit Folder(const std::string& name) : dir(std::string(BRISK_TEST_OUTPUT_DIR) + "/" + name) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    Write(Path("clip.y4m"), Clip(48, 32, 6));
    Write(Path("out.flv"), "AN EARLIER OUTPUT");
    Write(Path("log.csv"), "AN EARLIER LOG");
  }
  std::string Path(const std::string& name) const { return dir + "/" + name; }
  std::map<std::string, std::string> Snapshot() const { return brisk_test::SnapshotFolder(dir); }
};

BoundedResult Rd(const Folder& f, std::vector<std::string> args, RunLimits limits = {}) {
  args.insert(args.begin(), BRISK_VP6_RD_PATH);
  for (std::string& a : args)
    if (a.rfind("@", 0) == 0) a = f.Path(a.substr(1));  // @name: a file of the case's folder
  limits.timeoutSeconds = kTimeBound;
  return RunBounded(args, limits);
}

std::string Shown(const BoundedResult& r) {
  return "exit " + std::to_string(r.exitCode) + (r.timedOut ? " (timed out)" : "") +
         (r.signal ? " (signal " + std::to_string(r.signal) + ")" : "") + "; stderr: " + r.err;
}

// Statistics of the folder's clip at @s.fpf, from a whole two-pass run.
void MakeStatistics(const Folder& f, const std::string& clip = "@clip.y4m") {
  const BoundedResult r = Rd(f, {clip, "@stats-run.flv", "--kbps", "200", "--passes", "2", "--stats-file", "@s.fpf"});
  ASSERT_EQ(r.exitCode, 0) << Shown(r);
  fs::remove(f.Path("stats-run.flv"));
}

struct Failure {
  const char* name;
  std::function<void(const Folder&)> setup;  // may be empty
  std::vector<std::string> args;
  int exitCode;
  const char* message;  // a part of the message
  int64_t fileSizeLimit = -1;
};

std::vector<Failure> Failures() {
  const std::vector<std::string> run = {"@clip.y4m", "@out.flv", "--kbps", "200"};
  auto with = [&](std::vector<std::string> more, std::vector<std::string> base = {}) {
    if (base.empty()) base = run;
    base.insert(base.end(), more.begin(), more.end());
    return base;
  };
  return {
      {"refused_set", {}, with({"--set", "profile=99"}), 2, "profile = 99 (it takes 0 to 4)"},
      {"refused_set_extreme", {}, with({"--set", "max_q_offset=-2147483648"}), 2, "max_q_offset = -2147483648"},
      {"refused_statistics_line",
       [](const Folder& f) {
         MakeStatistics(f);
         std::string s = Read(f.Path("s.fpf"));
         size_t at = 0;
         for (int line = 1; line < 4; ++line) at = s.find('\n', at) + 1;
         s.replace(at, 8, "   three");  // line 4: not a number
         Write(f.Path("s.fpf"), s);
       },
       with({"--passes", "2", "--stats-file", "@s.fpf", "--second-pass-only"}), 2,
       "s.fpf: line 4: not a statistics record"},
      {"statistics_of_another_picture",
       [](const Folder& f) {
         Write(f.Path("big.y4m"), Clip(64, 48, 6));
         MakeStatistics(f, "@big.y4m");
       },
       with({"--passes", "2", "--stats-file", "@s.fpf", "--second-pass-only"}), 2,
       "s.fpf.sst: line 1: made for a 64x48 picture (12 macroblocks); this pass codes 48x32 (6 macroblocks)"},
      {"statistics_of_a_shorter_clip",
       [](const Folder& f) {
         Write(f.Path("short.y4m"), Clip(48, 32, 3));
         MakeStatistics(f, "@short.y4m");
       },
       with({"--passes", "2", "--stats-file", "@s.fpf", "--second-pass-only"}), 2, "holds only 3 frame records"},
      {"missing_statistics",
       {},
       with({"--passes", "2", "--stats-file", "@none.fpf", "--second-pass-only"}),
       2,
       "none.fpf: cannot open: No such file or directory"},
      {"truncated_clip",
       [](const Folder& f) {
         const std::string c = Read(f.Path("clip.y4m"));
         Write(f.Path("clip.y4m"), c.substr(0, c.size() - 100));
       },
       run, 2, "frame 6: truncated"},
      {"missing_clip", {}, {"@none.y4m", "@out.flv", "--kbps", "200"}, 2, "none.y4m: cannot open"},
      {"file_size_limit", {}, run, 1, "out.flv: writing the output failed: File too large", 300},
      // The first pass's statistics reach the limit before the output does.
      {"file_size_limit_two_passes",
       {},
       with({"--passes", "2", "--stats-dir", "@"}),
       1,
       "writing the first pass's statistics failed at frame 1: File too large",
       300},
      {"output_on_dev_full",
       {},
       {"@clip.y4m", "/dev/full", "--kbps", "200"},
       1,
       "/dev/full: writing the output failed: No space left on device"},
      {"frame_log_on_dev_full",
       {},
       with({"--frame-log", "/dev/full"}),
       1,
       "/dev/full: writing the frame log failed: No space left on device"},
      {"output_is_the_input",
       {},
       {"@clip.y4m", "@clip.y4m", "--kbps", "200"},
       2,
       "the output is the same file as an input"},
      {"output_is_a_link_to_the_input",
       [](const Folder& f) { fs::create_hard_link(f.Path("clip.y4m"), f.Path("same.flv")); },
       {"@clip.y4m", "@same.flv", "--kbps", "200"},
       2,
       "the output is the same file as an input"},
      {"frame_log_is_the_input",
       {},
       with({"--frame-log", "@clip.y4m"}),
       2,
       "the frame log is the same file as an input"},
      {"alpha_is_the_output", {}, with({"--alpha", "@out.flv"}), 2, "out.flv"},
      {"statistics_are_the_input",
       {},
       with({"--passes", "2", "--stats-file", "@clip.y4m"}),
       2,
       "the statistics file is one of the run's other files"},
      {"frame_log_is_the_output",
       {},
       with({"--frame-log", "@out.flv"}),
       2,
       "the frame log and the output are one file"},
      {"output_is_a_folder",
       [](const Folder& f) { fs::create_directory(f.Path("sub")); },
       {"@clip.y4m", "@sub", "--kbps", "200"},
       2,
       "the output is a directory"},
      {"output_in_a_missing_folder",
       {},
       {"@clip.y4m", "@no/out.flv", "--kbps", "200"},
       2,
       "cannot create a temporary file in"},
  };
}

void PrintTo(const Failure& f, std::ostream* os) { *os << f.name; }

class FailedRun : public testing::TestWithParam<Failure> {};

// An earlier output, the earlier frame log and the input survive every
// failure; nothing new is left in the folder (no temporary file).
TEST_P(FailedRun, LeavesEveryFileAsItWas) {
  const Failure& c = GetParam();
  Folder f(std::string("failed-") + c.name);
  if (c.setup) c.setup(f);
  const auto before = f.Snapshot();
  RunLimits limits;
  limits.fileSizeLimit = c.fileSizeLimit;
  const BoundedResult r = Rd(f, c.args, limits);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, c.exitCode) << Shown(r);
  EXPECT_NE(r.err.find(c.message), std::string::npos) << Shown(r);
  EXPECT_EQ(f.Snapshot(), before);
  struct stat st;
  ASSERT_EQ(stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  // The case's exit code and message, for the record.
  std::ofstream(std::string(BRISK_TEST_OUTPUT_DIR) + "/failed-" + c.name + "/result.txt")
      << c.name << "\t" << r.exitCode << "\t" << r.err;
}

INSTANTIATE_TEST_SUITE_P(Table, FailedRun, testing::ValuesIn(Failures()),
                         [](const testing::TestParamInfo<Failure>& i) { return std::string(i.param.name); });

TEST(SucceededRun, ReplacesTheEarlierFilesKeepingTheirModeAndLinks) {
  Folder f("succeeded");
  ASSERT_EQ(chmod(f.Path("out.flv").c_str(), 0640), 0);
  // The output through a symbolic link: the file it names is replaced, the
  // link stays a link.
  fs::create_symlink("out.flv", f.Path("link.flv"));
  const BoundedResult r = Rd(f, {"@clip.y4m", "@link.flv", "--kbps", "200", "--frame-log", "@log.csv"});
  ASSERT_EQ(r.exitCode, 0) << Shown(r);
  const auto after = f.Snapshot();
  EXPECT_EQ(after.at("link.flv"), "<link out.flv>");
  EXPECT_EQ(Read(f.Path("out.flv")).substr(0, 3), "FLV");
  const std::string log = Read(f.Path("log.csv"));
  EXPECT_EQ(log.substr(0, 11), "pass,frame,");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 7);
  EXPECT_EQ(after.size(), 4u) << "no temporary file is left";
  struct stat st;
  ASSERT_EQ(stat(f.Path("out.flv").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_TRUE(brisk_test::ReadFlvFile(f.Path("out.flv")).errors.empty());
}

// A FIFO as statistics, frame log or output: never a hang, never removed.
// Without a reader it is refused at once; with one, the output streams.
TEST(Fifo, NeitherHangsNorIsRemoved) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  } cases[] = {
      {"statistics",
       {"@clip.y4m", "@out.flv", "--kbps", "200", "--passes", "2", "--stats-file", "@pipe", "--second-pass-only"},
       2,
       "pipe: is a FIFO; statistics files must be regular files"},
      {"statistics_summary",
       {"@clip.y4m", "@out.flv", "--kbps", "200", "--passes", "2", "--stats-file", "@s", "--second-pass-only"},
       2,
       "s.sst: is a FIFO"},
      {"first_pass_statistics",
       {"@clip.y4m", "@out.flv", "--kbps", "200", "--passes", "2", "--stats-file", "@pipe"},
       2,
       "pipe: is a FIFO"},
      {"frame_log",
       {"@clip.y4m", "@out.flv", "--kbps", "200", "--frame-log", "@pipe"},
       2,
       "the frame log is a FIFO that no process reads"},
      {"output", {"@clip.y4m", "@pipe", "--kbps", "200"}, 2, "the output is a FIFO that no process reads"},
      {"input", {"@pipe", "@out.flv", "--kbps", "200", "--passes", "2"}, 2, "cannot be read twice"},
  };
  for (const Case& c : cases) {
    Folder f(std::string("fifo-") + c.name);
    ASSERT_EQ(mkfifo(f.Path("pipe").c_str(), 0600), 0);
    Write(f.Path("s"), "");
    ASSERT_EQ(mkfifo(f.Path("s.sst").c_str(), 0600), 0);
    const auto before = f.Snapshot();
    const BoundedResult r = Rd(f, c.args);
    EXPECT_FALSE(r.timedOut) << c.name;
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name << ": " << Shown(r);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << Shown(r);
    EXPECT_EQ(f.Snapshot(), before) << c.name;
  }
  // With a reader the output streams into the FIFO, which stays.  The read
  // end is opened first (without blocking), so the writer finds it there.
  Folder f("fifo-read");
  ASSERT_EQ(mkfifo(f.Path("pipe").c_str(), 0600), 0);
  const int fd = open(f.Path("pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  BoundedResult r;
  std::thread writer([&] { r = Rd(f, {"@clip.y4m", "@pipe", "--kbps", "200"}); });
  std::string got;
  // Until the writer has come and gone: Linux reports no hang-up on a FIFO
  // before its first writer.
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(int(kTimeBound));
       std::chrono::steady_clock::now() < end;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) got.append(buf, size_t(n));
    if (n == 0 || (n < 0 && errno != EAGAIN)) break;
  }
  writer.join();
  close(fd);
  ASSERT_EQ(r.exitCode, 0) << Shown(r);
  EXPECT_EQ(got.substr(0, 3), "FLV");
  EXPECT_TRUE(brisk_test::ParseFlv(std::vector<uint8_t>(got.begin(), got.end())).errors.empty());
  EXPECT_EQ(f.Snapshot().at("pipe"), "<fifo>");
}

// A device node as the output is written as a stream and never removed.
TEST(DeviceNode, IsWrittenAsAStreamAndNeverRemoved) {
  if (geteuid() != 0) GTEST_SKIP() << "not running as root: mknod needs root, so the device-node rows are skipped";
  Folder f("device-node");
  ASSERT_EQ(mknod(f.Path("full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0) << std::strerror(errno);
  ASSERT_EQ(mknod(f.Path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << std::strerror(errno);
  const auto before = f.Snapshot();
  BoundedResult r = Rd(f, {"@clip.y4m", "@full", "--kbps", "200"});
  EXPECT_EQ(r.exitCode, 1) << Shown(r);
  EXPECT_NE(r.err.find("full: writing the output failed: No space left on device"), std::string::npos) << Shown(r);
  EXPECT_EQ(f.Snapshot(), before);
  r = Rd(f, {"@clip.y4m", "@null", "--kbps", "200", "--frame-log", "@full"});
  EXPECT_EQ(r.exitCode, 1) << Shown(r);
  r = Rd(f, {"@clip.y4m", "@null", "--kbps", "200", "--frame-log", "@null"});
  EXPECT_EQ(r.exitCode, 0) << Shown(r);
  EXPECT_EQ(f.Snapshot(), before);
}

// Every frame rate gets an answer: the rates the FLV core takes are coded
// with timestamps in order after onMetaData, the rest refused as bad input.
TEST(FrameRate, TheFlvCoresRangeIsCodedAndTheRestRefused) {
  struct Row {
    const char* rate;
    int exitCode;
    const char* message;
  } rows[] = {
      {"0:0", 2, "bad frame rate"},
      {"1:0", 2, "bad frame rate"},
      {"0:1", 2, "bad frame rate"},
      {"-30:1", 2, "bad frame rate"},
      {"1:1000", 0, ""},
      {"1:2147483647", 2, "outside what the FLV core takes"},
      {"2147483647:1", 2, "outside what the FLV core takes"},
      {"30000:1001", 0, ""},
      {"24000:1001", 0, ""},
      {"1000:1", 0, ""},
      {"2000:1", 0, ""},  // closer than a millisecond: each frame takes the next
  };
  Folder f("frame-rates");
  std::ofstream table(f.Path("table.txt"));
  for (const Row& row : rows) {
    const std::string name = std::string("rate-") + row.rate;
    Write(f.Path(name + ".y4m"), Clip(48, 32, 30, std::string("F") + row.rate));
    const BoundedResult r = Rd(f, {"@" + name + ".y4m", "@" + name + ".flv", "--kbps", "200"});
    table << row.rate << "\t" << r.exitCode << "\t" << (r.err.empty() ? "(coded)\n" : r.err);
    EXPECT_EQ(r.exitCode, row.exitCode) << row.rate << ": " << Shown(r);
    EXPECT_NE(r.err.find(row.message), std::string::npos) << row.rate << ": " << Shown(r);
    if (row.exitCode != 0) continue;
    const brisk_test::FlvFile flv = brisk_test::ReadFlvFile(f.Path(name + ".flv"));
    ASSERT_TRUE(flv.errors.empty()) << row.rate;
    ASSERT_EQ(flv.tags.size(), 31u) << row.rate;
    EXPECT_EQ(flv.tags[0].type, 18);  // onMetaData first
    int64_t num = 0, den = 0;
    std::sscanf(row.rate, "%lld:%lld", reinterpret_cast<long long*>(&num), reinterpret_cast<long long*>(&den));
    int64_t last = -1;
    for (size_t i = 1; i < flv.tags.size(); ++i) {
      // Rounded to nearest, and never a stamp given already.
      const int64_t exact = std::max((int64_t(i - 1) * 1000 * den * 2 + num) / (2 * num), last + 1);
      EXPECT_EQ(int64_t(flv.tags[i].timestamp), exact) << row.rate << " frame " << i;
      last = exact;
    }
    EXPECT_EQ(r.out.find("null"), std::string::npos) << r.out;  // every figure finite
    EXPECT_NE(r.out.find("\"frames\":30,"), std::string::npos) << r.out;
  }
}

}  // namespace
