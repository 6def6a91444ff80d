// Two passes: the statistics lines, the files a first pass writes, a second
// pass that plans from them, and second passes refused on bad files.
#include <dirent.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/tools/vp6_support.h"
#include "vp6/encoder/vp6e_frame_ops.h"

namespace vp6test {
namespace {

std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream f(path);
  std::vector<std::string> out;
  std::string l;
  while (std::getline(f, l)) out.push_back(l);
  return out;
}

void write_text(const std::string& path, const std::string& text) {
  std::ofstream f(path);
  f << text;
}

VP6EncoderConfig pass_config(const std::string& stats, int32_t mode, int32_t w = 64, int32_t h = 64) {
  VP6EncoderConfig c;
  vp6e_default_config(&c);
  c.frame_size = (w << 16) | h;
  c.mode = mode;
  std::snprintf(c.stats_file, sizeof c.stats_file, "%s", stats.c_str());
  return c;
}

int open_descriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

// Puts a German locale (decimal comma) in force, built from the system's
// locale sources into the test's folder when none is installed.
bool use_comma_locale() {
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) return true;
  const std::string dir = output_path("locale");
  mkdir(dir.c_str(), 0755);
  if (access((dir + "/de_DE.UTF-8/LC_NUMERIC").c_str(), R_OK) != 0 &&
      brisk_test::RunTool({"localedef", "-i", "de_DE", "-c", "-f", "UTF-8", dir + "/de_DE.UTF-8"}).exitCode != 0)
    return false;
  setenv("LOCPATH", dir.c_str(), 1);
  return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

TEST(StatsLine, WrittenAndReadAsTheFixedFormatIndependentOfTheLocale) {
  VP6FirstPassStats s{};
  s.frame = 12;
  s.key = 1;
  s.bits_per_mb = 123.45678;
  s.sq_bits_per_mb = 0.5;
  s.inter = 250;
  s.intra = 19999.99996;
  s.pct_golden = 100;
  char buf[1024];
  // A locale whose decimal point is a comma must not change the file.
  const bool comma = use_comma_locale();
  if (comma) {
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5");  // the locale is in force for printf
  }
  ASSERT_GT(vp6e_format_stats(&s, buf, sizeof buf), 0);
  VP6FirstPassStats in_locale{};
  EXPECT_TRUE(vp6e_parse_stats(buf, &in_locale));
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_STREQ(buf,
               "      12        0        1        0     123.4568       0.5000     250.0000   20000.0000       0.0000"
               "       0.0000       0.0000       0.0000       0.0000     100.0000 \n");
  VP6FirstPassStats r{};
  ASSERT_TRUE(vp6e_parse_stats(buf, &r));
  EXPECT_EQ(r.frame, 12);
  EXPECT_EQ(r.key, 1);
  EXPECT_DOUBLE_EQ(r.bits_per_mb, 123.4568);
  EXPECT_DOUBLE_EQ(r.pct_golden, 100.0);
  if (!comma) GTEST_LOG_(INFO) << "no German locale could be made: the comma case was not run";

  for (const char* bad : {"", "1 2 3", "1 0 0 0 1 1 1 1 1 1 1 1 1 x", "1 0 0 0 1 1 1 1 1 1 1 1 1 1 1",
                          "1 0 0 0 1,5 1 1 1 1 1 1 1 1 1", "1.5 0 0 0 1 1 1 1 1 1 1 1 1 1"})
    EXPECT_FALSE(vp6e_parse_stats(bad, &r)) << bad;
}

TEST(FirstPass, WritesALinePerFrameAndTheSummaryAtStop) {
  const std::string stats = output_path("firstpass-100.fpf");
  ASSERT_TRUE(run_first_pass(stats, 64, 64, 100));
  const std::vector<std::string> frames = lines_of(stats), summary = lines_of(stats + ".sst");
  ASSERT_EQ(frames.size(), 101u);
  ASSERT_EQ(summary.size(), 2u);
  EXPECT_EQ(frames[0], summary[0]);  // the header
  VP6FirstPassStats s{};
  for (size_t i = 1; i < frames.size(); ++i) {
    ASSERT_TRUE(vp6e_parse_stats(frames[i].c_str(), &s)) << frames[i];
    EXPECT_EQ(s.frame, int32_t(i));
    EXPECT_EQ(s.count, 0);
    EXPECT_EQ(s.golden, 0);
    EXPECT_GT(s.bits_per_mb, 0);
  }
  ASSERT_TRUE(vp6e_parse_stats(summary[1].c_str(), &s));
  EXPECT_EQ(s.frame, 0);
  EXPECT_EQ(s.count, 100);
  EXPECT_GE(s.key, 1);
}

TEST(SecondPass, PlansFromTheFilesAndNeverWritesIntoThem) {
  const std::string stats = output_path("secondpass-plan.fpf");
  ASSERT_TRUE(run_first_pass(stats, 64, 64, 50));
  const std::vector<uint8_t> before = read_file(stats), before_summary = read_file(stats + ".sst");
  VP6EncoderConfig c = pass_config(stats, 4);
  c.max_key_distance = 10;
  VP6EncoderInstance* e = nullptr;
  ASSERT_EQ(vp6e_start_encoder(&e, &c), 1);
  EXPECT_EQ(e->tp.frames_in_file, 50);
  std::vector<uint8_t> out(vp6e_frame_capacity(64, 64));
  std::vector<int32_t> keys;
  int32_t distance_keys = 0;
  for (int32_t f = 0; f < 50; ++f) {
    Picture p = moving_picture(64, 64, f);
    VP6InputImage img = p.image();
    int32_t key = 0;
    ASSERT_GT(vp6e_compress_frame(e, &img, out.data(), uint32_t(out.size()), &key), 0) << "frame " << f;
    if (key) keys.push_back(f);
    distance_keys += key && e->distance_key ? 1 : 0;
  }
  // Sections end at the first pass's cuts or at the maximum key distance;
  // the ones cut by length start with distance key frames.
  ASSERT_GE(keys.size(), 5u);
  EXPECT_EQ(keys[0], 0);
  for (size_t i = 1; i < keys.size(); ++i) EXPECT_LE(keys[i] - keys[i - 1], 10) << "key " << i;
  EXPECT_GE(distance_keys, 1);
  // One frame more than the first pass coded: the plan has no line for it.
  Picture p = moving_picture(64, 64, 50);
  VP6InputImage img = p.image();
  int32_t key = 0;
  EXPECT_EQ(vp6e_compress_frame(e, &img, out.data(), uint32_t(out.size()), &key), VP6E_ERR_STATS);
  EXPECT_EQ(vp6e_stop_encoder(&e), 1);
  EXPECT_EQ(read_file(stats), before);
  EXPECT_EQ(read_file(stats + ".sst"), before_summary);
}

struct BadFiles {
  const char* name;
  // Builds the damaged pair from a good pair's lines.
  void (*damage)(std::vector<std::string>& frames, std::vector<std::string>& summary);
  // Where vp6e_check_stats must find the fault: the summary or the frame
  // file, and the line (0: the file as a whole).
  bool inSummary;
  int32_t line;
};

std::string join(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& l : v) s += l + "\n";
  return s;
}

// clang-format off
const BadFiles kBadFiles[] = {
    {"empty_frame_file", [](std::vector<std::string>& f, std::vector<std::string>&) { f.clear(); }, false, 1},
    {"empty_summary", [](std::vector<std::string>&, std::vector<std::string>& s) { s.clear(); }, true, 1},
    {"summary_without_record", [](std::vector<std::string>&, std::vector<std::string>& s) { s.resize(1); }, true, 2},
    {"two_summary_records", [](std::vector<std::string>&, std::vector<std::string>& s) { s.push_back(s[1]); }, true, 3},
    {"wrong_column_count", [](std::vector<std::string>& f, std::vector<std::string>&) { f[3] += " 7.0000"; }, false, 4},
    {"missing_column", [](std::vector<std::string>& f, std::vector<std::string>&) {
       f[2] = f[2].substr(0, f[2].rfind(' ', f[2].size() - 2));
     }, false, 3},
    {"non_numeric_field", [](std::vector<std::string>& f, std::vector<std::string>&) {
       f[4].replace(f[4].find("0.0000"), 6, "abc");
     }, false, 5},
    {"fewer_lines_than_the_summary", [](std::vector<std::string>& f, std::vector<std::string>&) { f.resize(f.size() - 3); },
     false, 0},
    {"more_lines_than_the_summary", [](std::vector<std::string>&, std::vector<std::string>& s) {
       s[1].replace(s[1].find("      20 "), 9, "      19 ");
     }, false, 0},
    {"huge_values", [](std::vector<std::string>& f, std::vector<std::string>&) {
       f[5] = "       5        0        0        0 1e300 1e300 1e300 1e300 0 0 0 0 0 0 ";
     }, false, 6},
    {"huge_summary_count", [](std::vector<std::string>&, std::vector<std::string>& s) {
       s[1] = "       0 2000000000        1        0   500.0000  250000.0000   300.0000   900.0000 0 0 0 0 0 0 ";
     }, false, 0},
    {"zero_errors", [](std::vector<std::string>&, std::vector<std::string>& s) {
       s[1] = "       0       20        1        0   500.0000  250000.0000     0.0000     0.0000 0 0 0 0 0 0 ";
     }, true, 2},
    {"frames_out_of_order", [](std::vector<std::string>& f, std::vector<std::string>&) { std::swap(f[3], f[4]); },
     false, 4},
    // The newline of the last record is taken off when the file is written.
    {"cut_last_line", [](std::vector<std::string>&, std::vector<std::string>&) {}, false, 21},
    {"another_picture", [](std::vector<std::string>& f, std::vector<std::string>& s) {
       for (std::string* h : {&f[0], &s[0]}) h->replace(h->find("size=64x64 macroblocks=16"), 25, "size=48x64 macroblocks=12");
     }, true, 1},
};
// clang-format on

class MalformedStats : public testing::TestWithParam<BadFiles> {};

TEST_P(MalformedStats, SecondPassIsRefusedCleanly) {
  // Each case its own good pair: the cases may run at once in separate processes.
  const std::string good = output_path(std::string("malformed-") + GetParam().name + "-source.fpf");
  ASSERT_TRUE(run_first_pass(good, 64, 64, 20));
  std::vector<std::string> frames = lines_of(good), summary = lines_of(good + ".sst");
  ASSERT_EQ(frames.size(), 21u);
  GetParam().damage(frames, summary);
  const std::string bad = output_path(std::string("malformed-") + GetParam().name + ".fpf");
  std::string text = join(frames);
  if (std::string(GetParam().name) == "cut_last_line") text.pop_back();  // no newline at the end
  write_text(bad, text);
  write_text(bad + ".sst", join(summary));
  VP6EncoderConfig c = pass_config(bad, 4);
  VP6EncoderInstance* e = nullptr;
  const int fds = open_descriptors();
  EXPECT_EQ(vp6e_start_encoder(&e, &c), VP6E_ERR_STATS);
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(open_descriptors(), fds);  // nothing left open
  // The same verdict on its own, with the file and the line named.
  VP6StatsCheck check{};
  EXPECT_EQ(vp6e_check_stats(&c, &check), VP6E_ERR_STATS);
  EXPECT_EQ(std::string(check.file), GetParam().inSummary ? bad + ".sst" : bad);
  EXPECT_EQ(check.line, GetParam().line) << check.message;
  EXPECT_GT(std::strlen(check.message), 0u);
  EXPECT_EQ(open_descriptors(), fds);
}

INSTANTIATE_TEST_SUITE_P(Table, MalformedStats, testing::ValuesIn(kBadFiles),
                         [](const testing::TestParamInfo<BadFiles>& i) { return std::string(i.param.name); });

TEST(SecondPass, StatisticsOfAnotherPictureAreRefusedAndOfThisOneTaken) {
  const std::string stats = output_path("geometry.fpf");
  ASSERT_TRUE(run_first_pass(stats, 64, 64, 10));
  EXPECT_NE(lines_of(stats)[0].find(" size=64x64 macroblocks=16 "), std::string::npos) << lines_of(stats)[0];
  VP6StatsCheck check{};
  VP6EncoderConfig c = pass_config(stats, 4);
  EXPECT_EQ(vp6e_check_stats(&c, &check), VP6E_OK) << check.message;
  EXPECT_EQ(check.frames, 10);
  // Another size with the same macroblocks, and another macroblock grid.
  for (auto [w, h] : {std::pair{64, 48}, std::pair{80, 64}}) {
    c = pass_config(stats, 4, w, h);
    VP6EncoderInstance* e = nullptr;
    EXPECT_EQ(vp6e_start_encoder(&e, &c), VP6E_ERR_STATS) << w << "x" << h;
    EXPECT_EQ(vp6e_check_stats(&c, &check), VP6E_ERR_STATS);
    EXPECT_EQ(check.line, 1);
    EXPECT_NE(std::string(check.message).find("made for a 64x64 picture (16 macroblocks)"), std::string::npos)
        << check.message;
  }
  // A header without the picture (files of an earlier writer) is taken.
  std::vector<std::string> frames = lines_of(stats), summary = lines_of(stats + ".sst");
  for (std::string* line : {&frames[0], &summary[0]}) line->erase(line->find(" size="));
  const std::string old = output_path("geometry-unnamed.fpf");
  write_text(old, join(frames));
  write_text(old + ".sst", join(summary));
  c = pass_config(old, 4, 64, 48);
  EXPECT_EQ(vp6e_check_stats(&c, &check), VP6E_OK) << check.message;
}

// A FIFO would block an open for ever: refused at once in either pass, and
// left where it was.
TEST(TwoPasses, AFifoIsNeverOpenedAsStatistics) {
  const std::string fifo = output_path("stats-fifo.fpf");
  for (const std::string& name : {fifo, fifo + ".sst"}) {
    std::remove(name.c_str());
    ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
  }
  for (int32_t mode : {3, 4}) {
    VP6EncoderConfig c = pass_config(fifo, mode);
    VP6EncoderInstance* e = nullptr;
    EXPECT_EQ(vp6e_start_encoder(&e, &c), VP6E_ERR_STATS) << "mode " << mode;
    EXPECT_EQ(e, nullptr);
  }
  VP6StatsCheck check{};
  VP6EncoderConfig c = pass_config(fifo, 4);
  EXPECT_EQ(vp6e_check_stats(&c, &check), VP6E_ERR_STATS);
  EXPECT_EQ(std::string(check.file), fifo);
  EXPECT_NE(std::string(check.message).find("FIFO"), std::string::npos) << check.message;
  struct stat st;
  ASSERT_EQ(stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  // A directory is no statistics file either.
  c = pass_config(BRISK_TEST_OUTPUT_DIR, 4);
  EXPECT_EQ(vp6e_check_stats(&c, &check), VP6E_ERR_STATS);
  EXPECT_NE(std::string(check.message).find("directory"), std::string::npos) << check.message;
}

TEST(SecondPass, MissingFilesAreRefused) {
  VP6EncoderConfig c = pass_config(output_path("never-written.fpf"), 4);
  std::remove(c.stats_file);
  VP6EncoderInstance* e = nullptr;
  EXPECT_EQ(vp6e_start_encoder(&e, &c), VP6E_ERR_STATS);
  EXPECT_EQ(e, nullptr);
  // A name that fills the whole field without a terminator is refused too.
  std::memset(c.stats_file, 'a', sizeof c.stats_file);
  EXPECT_EQ(vp6e_start_encoder(&e, &c), VP6E_ERR_STATS);
}

TEST(PassControl, OpensTheConfiguredNamesAndReopeningClosesTheEarlierFiles) {
  const std::string stats = output_path("control-258.fpf");
  std::remove(stats.c_str());
  VP6EncoderConfig c = pass_config(stats, 1);
  VP6EncoderInstance* e = nullptr;
  ASSERT_EQ(vp6e_start_encoder(&e, &c), 1);
  const int fds = open_descriptors();
  ASSERT_EQ(vp6e_control(e, VP6E_CTRL_PASS_MODE, 1), 0);
  ASSERT_EQ(vp6e_control(e, VP6E_CTRL_PASS_MODE, 1), 0);
  EXPECT_EQ(open_descriptors(), fds + 2);  // one frame file and one summary, not four
  // The configured names, not fixed names in the current folder.
  EXPECT_EQ(access("firstpass.fst", F_OK), -1);
  EXPECT_EQ(access(stats.c_str(), F_OK), 0);
  EXPECT_EQ(access((stats + ".sst").c_str(), F_OK), 0);
  std::vector<uint8_t> out(vp6e_frame_capacity(64, 64));
  for (int32_t f = 0; f < 5; ++f) {
    Picture p = moving_picture(64, 64, f);
    VP6InputImage img = p.image();
    int32_t key = 0;
    ASSERT_GT(vp6e_compress_frame(e, &img, out.data(), uint32_t(out.size()), &key), 0);
  }
  EXPECT_EQ(vp6e_stop_encoder(&e), 1);
  EXPECT_EQ(open_descriptors(), fds);
  EXPECT_EQ(lines_of(stats).size(), 6u);
  // Code 258 value 2 reads them back.
  c = pass_config(stats, 1);
  c.pass_mode = 0;
  ASSERT_EQ(vp6e_start_encoder(&e, &c), 1);
  EXPECT_EQ(vp6e_control(e, VP6E_CTRL_PASS_MODE, 2), 0);
  EXPECT_EQ(e->tp.frames_in_file, 5);
  vp6e_stop_encoder(&e);
}

TEST(FirstPass, AFileThatCannotBeCreatedFailsTheStart) {
  VP6EncoderConfig c = pass_config("/nonexistent-folder/stats.fpf", 3);
  VP6EncoderInstance* e = nullptr;
  EXPECT_EQ(vp6e_start_encoder(&e, &c), VP6E_ERR_STATS);
  EXPECT_EQ(e, nullptr);
}

}  // namespace
}  // namespace vp6test
