// The statistics records of two passes: one line written and read back
// through a file, the sums and averages of records, and the column names
// every statistics file begins with.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/tools/vp6_support.h"
#include "vp6/encoder/vp6e_frame_ops.h"

namespace {

VP6FirstPassStats record(int32_t frame, int32_t key, double base) {
  VP6FirstPassStats s{};
  s.frame = frame;
  s.key = key;
  double* v = &s.bits_per_mb;
  for (int i = 0; i < 10; ++i) v[i] = base + i + 0.25;
  return s;
}

void expect_same(const VP6FirstPassStats& a, const VP6FirstPassStats& b) {
  EXPECT_EQ(a.frame, b.frame);
  EXPECT_EQ(a.count, b.count);
  EXPECT_EQ(a.key, b.key);
  EXPECT_EQ(a.golden, b.golden);
  const double* x = &a.bits_per_mb;
  const double* y = &b.bits_per_mb;
  for (int i = 0; i < 10; ++i) EXPECT_DOUBLE_EQ(x[i], y[i]) << i;
}

TEST(StatsRecords, PrintedLinesReadBackInOrderAndTheEndLeavesTheRecord) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  const VP6FirstPassStats a = record(1, 1, 100), b = record(2, 0, 2000);
  ASSERT_TRUE(vp6e_print_stats(f, &a));
  ASSERT_TRUE(vp6e_print_stats(f, &b));
  std::rewind(f);
  VP6FirstPassStats r{};
  ASSERT_TRUE(vp6e_read_stats(f, &r));
  expect_same(r, a);
  ASSERT_TRUE(vp6e_read_stats(f, &r));
  expect_same(r, b);
  // Past the last line the read fails and the record keeps its values.
  EXPECT_FALSE(vp6e_read_stats(f, &r));
  expect_same(r, b);
  std::fclose(f);

  // A line that is not a record is not taken either.
  f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::fputs("1 0 0 0 1 1 1 1 x 1 1 1 1 1\n", f);
  std::rewind(f);
  EXPECT_FALSE(vp6e_read_stats(f, &r));
  expect_same(r, b);
  std::fclose(f);

  EXPECT_FALSE(vp6e_print_stats(nullptr, &a));
  EXPECT_FALSE(vp6e_read_stats(nullptr, &r));
}

TEST(StatsRecords, SumsCountAndAveragesDivideTheTenMeasures) {
  VP6FirstPassStats sum{};
  const VP6FirstPassStats parts[3] = {record(1, 1, 0), record(2, 0, 10), record(3, 1, 20)};
  for (const VP6FirstPassStats& p : parts) vp6e_accumulate_stats(&sum, &p);
  EXPECT_EQ(sum.count, 3);
  EXPECT_EQ(sum.key, 2);
  EXPECT_EQ(sum.frame, 0);  // the frame column is not summed
  EXPECT_DOUBLE_EQ(sum.bits_per_mb, 30.75);
  EXPECT_DOUBLE_EQ(sum.pct_golden, 57.75);
  vp6e_average_stats(&sum);
  EXPECT_EQ(sum.count, 3);
  EXPECT_EQ(sum.key, 2);
  EXPECT_DOUBLE_EQ(sum.bits_per_mb, 10.25);
  EXPECT_DOUBLE_EQ(sum.pct_golden, 19.25);
  // No count: nothing to divide by, nothing changes.
  VP6FirstPassStats none = record(0, 0, 5);
  vp6e_average_stats(&none);
  EXPECT_DOUBLE_EQ(none.bits_per_mb, 5.25);
  vp6e_zero_stats(&none);
  expect_same(none, VP6FirstPassStats{});
}

TEST(StatsRecords, BothFilesBeginWithTheColumnNames) {
  const std::string stats = vp6test::output_path("stats-columns.fpf");
  ASSERT_TRUE(vp6test::run_first_pass(stats, 64, 64, 2));
  char names[256];
  std::snprintf(names, sizeof names, "%8s %8s %8s %8s %12s %12s %12s %12s %12s %12s %12s %12s %12s %12s ", "", "#",
                "key", "golden", "bits/mb", "sq bits/mb", "Inter", "Intra", "Motion", "VarX", "VarY", "%Motion",
                "%NewMotion", "%Golden");
  for (const std::string& path : {stats, stats + ".sst"}) {
    std::ifstream in(path);
    std::string header;
    ASSERT_TRUE(std::getline(in, header)) << path;
    EXPECT_EQ(header.compare(0, std::string(names).size(), names), 0) << path << "\n" << header;
  }
}

}  // namespace
