/*
 * Checks the shell's result codes and its small memory helpers against literal values. The first
 * tests walk the table that ResultCodeTable returns, once for distinct codes and once against a
 * full list of names and values, and then check the mappings from FLV core statuses and pixel
 * formats. The last test fills memory with a known pattern first, so that a write outside a record
 * shows up as a changed value.
 */
#include "shell/result_codes.h"

#include "shell/module_ops.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

TEST(ResultCodes, TableHasDistinctCodesAndNames) {
  uint32_t n = 0;
  const ResultCodeInfo* table = ResultCodeTable(&n);
  ASSERT_GT(n, 30u);
  std::set<VResult> codes;
  // insert reports false in second when the code is already in the set, so two rows with one code
  // fail under the later row's name.
  for (uint32_t i = 0; i < n; ++i) EXPECT_TRUE(codes.insert(table[i].code).second) << table[i].name;
  char buf[64];
  // A code in the table is described by name and hex value, an unlisted one by its hex value
  // alone.
  EXPECT_STREQ(DescribeResult(kVErrDiskFull, buf, sizeof buf), "kVErrDiskFull (0xc00b0002)");
  EXPECT_STREQ(DescribeResult(0x12345678, buf, sizeof buf), "0x12345678");
  EXPECT_TRUE(VFailed(kVErrGeneric));
  // A nonzero result is not enough for a failure: the warning 0x40050005 does not count as one.
  EXPECT_FALSE(VFailed(kVWarnNotSupported));
}

// The host reads these values, so each name must carry exactly its value and
// the table must hold every code, no more (the two outside the shell's
// reports are the codec description's missing vault and the file port's
// write failure).
TEST(ResultCodes, EveryCodeWithItsValue) {
  const std::map<std::string, VResult> expected = {
      {"kVOk", 0},
      {"kVErrOutOfMemory", 0xc0010001},
      {"kVErrException", 0xc0010005},
      {"kVErrVideoStream", 0xc0020002},
      {"kVErrAudioStream", 0xc0030002},
      {"kVWarnNoVault", 0x40020003},
      {"kVWarnMarkerTypeUnsupported", 0x40040001},
      {"kVErrCreateFailed", 0xc0050001},
      {"kVErrStartFailed", 0xc0050002},
      {"kVErrNotReady", 0xc0050003},
      {"kVWarnUnknownInfo", 0x40050004},
      {"kVWarnNotSupported", 0x40050005},
      {"kVErrBadStreamKind", 0xc0050006},
      {"kVWarnStreamExists", 0x40050009},
      {"kVWarnNoCodecObject", 0x4005000a},
      {"kVWarnSparkPreset", 0x40050019},
      {"kVErrPresetLoad", 0xc0060002},
      {"kVErrCodecIncompatible", 0xc0060005},
      {"kVErrNullPointer", 0xc0080001},
      {"kVErrOutOfRange", 0xc0080002},
      {"kVErrBadData", 0xc0080003},
      {"kVErrNoServices", 0xc0090001},
      {"kVErrNoErrorManager", 0xc0090003},
      {"kVErrDiskFull", 0xc00b0002},
      {"kVErrFileOpen", 0xc00c0001},
      {"kVErrFileRead", 0xc00c0002},
      {"kVErrNoStream", 0xc00c0003},
      {"kVErrFileWrite", 0xc00c0004},
      {"kVErrPropertyType", 0xc00d0002},
      {"kVWarnNoInterface", 0x400d0001},
      {"kVWarnNotImplemented", 0x400d0004},
      {"kVErrPresetParse", 0xc0150002},
      {"kVWarnGeneric", 0x40000001},
      {"kVErrGeneric", 0xffffffff},
  };
  uint32_t n = 0;
  const ResultCodeInfo* table = ResultCodeTable(&n);
  // Keyed by name, so the order of the rows does not matter, while a missing, extra or changed
  // entry makes the maps differ.
  std::map<std::string, VResult> actual;
  for (uint32_t i = 0; i < n; ++i) {
    actual[table[i].name] = table[i].code;
    EXPECT_NE(std::string(table[i].meaning), "") << table[i].name;
  }
  EXPECT_EQ(actual, expected);
}

TEST(ResultCodes, FlvCoreStatusAtTheBorder) {
  // One negative status, -128, becomes a warning; -50 and 5 become the generic error, so the sign
  // does not decide.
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
  // A format without a code gives 0 rather than an error.
  EXPECT_EQ(PixelFormatToLumiframeCode(32), 0u);
}

// The initialisers write exactly their record: the guard bytes around it
// keep their value.
TEST(ModuleOperations, InitialisersStayInsideTheirRecord) {
  // The record takes bytes 4 to 35 of the 40, which leaves four guard bytes on either side.
  uint8_t bytes[40];
  std::memset(bytes, 0xAB, sizeof bytes);
  EXPECT_EQ(InitRecord32(bytes + 4), bytes + 4);
  uint32_t first = 0;
  std::memcpy(&first, bytes + 4, 4);
  EXPECT_EQ(first, 2u);
  for (int i = 8; i < 36; ++i) EXPECT_EQ(bytes[i], 0) << i;
  for (int i : {0, 1, 2, 3, 36, 37, 38, 39}) EXPECT_EQ(bytes[i], 0xAB) << i;

  // InitPair may write two words; the third 7 is the guard.
  uint32_t pair[3] = {7, 7, 7};
  InitPair(pair);
  EXPECT_EQ(pair[0], 2u);
  EXPECT_EQ(pair[1], 0u);
  EXPECT_EQ(pair[2], 7u);
  // Both initialisers accept null and do nothing with it.
  InitPair(nullptr);
  EXPECT_EQ(InitRecord32(nullptr), nullptr);

  int x = 0;
  EXPECT_EQ(IdentityPointer(&x), &x);
  EXPECT_EQ(ReturnZero(), kVOk);
  DoNothing();
}

}  // namespace
