#include "shell/result_codes.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(ResultCodes, TableHasDistinctCodesAndNames) {
  uint32_t n = 0;
  const ResultCodeInfo* table = ResultCodeTable(&n);
  ASSERT_GT(n, 30u);
  std::set<VResult> codes;
  for (uint32_t i = 0; i < n; ++i) EXPECT_TRUE(codes.insert(table[i].code).second) << table[i].name;
  char buf[64];
  EXPECT_STREQ(DescribeResult(kVErrDiskFull, buf, sizeof buf), "kVErrDiskFull (0xc00b0002)");
  EXPECT_STREQ(DescribeResult(0x12345678, buf, sizeof buf), "0x12345678");
  EXPECT_TRUE(VFailed(kVErrGeneric));
  EXPECT_FALSE(VFailed(kVWarnNotSupported));
}

TEST(ResultCodes, FlvCoreStatusAtTheBorder) {
  EXPECT_EQ(FLVStatusToResult(-128), kVWarnGeneric);
  EXPECT_EQ(FLVStatusToResult(0), kVOk);
  EXPECT_EQ(FLVStatusToResult(5), kVErrGeneric);
  EXPECT_EQ(FLVStatusToResult(-50), kVErrGeneric);
}

TEST(ResultCodes, PixelFormatCodes) {
  EXPECT_EQ(PixelFormatToLumiframeCode(128), 12u);
  EXPECT_EQ(PixelFormatToLumiframeCode(0x200000), 12u);
  EXPECT_EQ(PixelFormatToLumiframeCode(0x80000), 4u);
  EXPECT_EQ(PixelFormatToLumiframeCode(0x100000), 0x1004u);
  EXPECT_EQ(PixelFormatToLumiframeCode(0x400000), 0x100cu);
  EXPECT_EQ(PixelFormatToLumiframeCode(32), 0u);
}

}  // namespace
