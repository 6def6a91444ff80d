// The AVC decoder configuration record from Annex B parameter sets, the
// Exp-Golomb reader and the Annex B splitter.
#include <gtest/gtest.h>

#include "f4v/avc_config.h"
#include "sdk/vresult.h"
#include "tests/f4v/f4v_test_support.h"

namespace {

using namespace Quarry;
using Bytes = std::vector<uint8_t>;

Bytes Record(const Bytes& annexB, VResult* result = nullptr) {
  AVCConfigRecord r;
  r.Init();
  const VResult code = r.ParseParameterSets(annexB.data(), int32_t(annexB.size()));
  if (result) *result = code;
  uint32_t n = 0;
  const uint8_t* p = r.Serialize(&n);
  return Bytes(p, p + n);
}

using f4v_test::Cat;

const Bytes kStart4 = {0, 0, 0, 1};
const Bytes kStart3 = {0, 0, 1};
const Bytes kSps66 = {0x67, 0x42, 0xC0, 0x1E, 0x95, 0xA0};
const Bytes kPps = {0x68, 0xCE, 0x3C, 0x80};
// High profile: seq_parameter_set_id 0 (1), chroma_format_idc 1 (010),
// bit depths 0 and 0 (1, 1), then more bits: 1010 1110 ...
const Bytes kSps100 = {0x67, 100, 0x00, 0x28, 0xAE, 0x80};

TEST(AVCConfigRecord, BaselineRecord) {
  EXPECT_EQ(Record(Cat({kStart4, kSps66, kStart4, kPps})),
            (Bytes{1,    0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0,    6,    0x67, 0x42, 0xC0,
                   0x1E, 0x95, 0xA0, 1,    0,    4,    0x68, 0xCE, 0x3C, 0x80}));
}

TEST(AVCConfigRecord, HighProfileCarriesChromaAndDepths) {
  const Bytes r = Record(Cat({kStart4, kSps100, kStart4, kPps}));
  ASSERT_GE(r.size(), 4u);
  EXPECT_EQ(Bytes(r.end() - 4, r.end()), (Bytes{0xFD, 0xF8, 0xF8, 0x00}));
}

TEST(AVCConfigRecord, LeadingBytesSkippedAndThreeByteStartCodesSplit) {
  // Bytes before the first start code are no unit; a PPS behind a 3-byte
  // start code is a unit of its own, not the tail of the SPS.
  const Bytes r = Record(Cat({{0xAA, 0xBB}, kStart4, kSps66, kStart3, kPps}));
  EXPECT_EQ(r, Record(Cat({kStart4, kSps66, kStart4, kPps})));
}

TEST(AVCConfigRecord, BadInput) {
  AVCConfigRecord r;
  EXPECT_EQ(r.ParseParameterSets(nullptr, 10), kVErrBadData);
  const Bytes four = {0, 0, 0, 1};
  EXPECT_EQ(r.ParseParameterSets(four.data(), 4), kVErrBadData);
  EXPECT_EQ(r.ParseParameterSets(four.data(), -1), kVErrBadData);
  // No start code: no parameter set, the empty record.
  VResult code = 1;
  EXPECT_EQ(Record({1, 2, 3, 4, 5, 6, 7}, &code), (Bytes{1, 0, 0, 0, 0xFC, 0xE0, 0}));
  EXPECT_EQ(code, kVOk);
  // A truncated SPS: too short for its level byte, or a high-profile SPS
  // whose Exp-Golomb codes run past its end.  Left out, never read past.
  Record(Cat({kStart4, {0x67, 0x42}, kStart4, kPps}), &code);
  EXPECT_EQ(code, kVErrBadData);
  const Bytes cut = Record(Cat({kStart4, {0x67, 100, 0, 0x28, 0x00}, kStart4, kPps}), &code);
  EXPECT_EQ(code, kVErrBadData);
  EXPECT_EQ(cut[5], 0xE0);  // no SPS in the record
  // A parameter set too long for its 16-bit length.
  Bytes huge = Cat({kStart4, kSps66});
  huge.resize(huge.size() + 70000, 0x55);
  Record(huge, &code);
  EXPECT_EQ(code, kVErrBadData);
}

TEST(AVCConfigRecord, CheckRecordBounds) {
  const Bytes good = Record(Cat({kStart4, kSps66, kStart4, kPps}));
  EXPECT_EQ(CheckAVCConfigRecord(good.data(), good.size()), kVOk);
  Bytes longer = good;
  longer[7] = 0x40;  // SPS length past the data
  EXPECT_EQ(CheckAVCConfigRecord(longer.data(), longer.size()), kVErrBadData);
  EXPECT_EQ(CheckAVCConfigRecord(good.data(), 9), kVErrBadData);
  EXPECT_EQ(CheckAVCConfigRecord(nullptr, 0), kVErrBadData);
}

TEST(ExpGolomb, ReadsCodesAndStopsAtTheEnd) {
  // 1 010 1 1 -> 0 1 0 0, positions 1 4 5 6.
  const uint8_t bits[8] = {0xAC, 0, 0, 0, 0, 0, 0, 0};
  int32_t pos = 0;
  const uint32_t want[4] = {0, 1, 0, 0};
  const int32_t at[4] = {1, 4, 5, 6};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ReadExpGolomb(bits, &pos), want[i]);
    EXPECT_EQ(pos, at[i]);
  }
  EXPECT_EQ(ReadExpGolomb(nullptr, &pos), 0u);
  EXPECT_EQ(ReadExpGolomb(bits, nullptr), 0u);
  // All zeros: no code ends within the data.
  const uint8_t zeros[2] = {0, 0};
  bool ok = true;
  pos = 0;
  EXPECT_EQ(ReadExpGolombBounded(zeros, 2, &pos, &ok), 0u);
  EXPECT_FALSE(ok);
  EXPECT_EQ(pos, 0);
  // 0000 0001 | 1111 1111 -> a prefix of 7 zeros, then 7 more bits: 2^7 - 1 + 127.
  const uint8_t wide[2] = {0x01, 0xFF};
  pos = 0;
  EXPECT_EQ(ReadExpGolombBounded(wide, 2, &pos, &ok), 254u);
  EXPECT_TRUE(ok);
  EXPECT_EQ(pos, 15);
}

TEST(AnnexB, SplitsAtBothStartCodeLengths) {
  const Bytes d = Cat({kStart4, {0x09, 0xF0}, kStart3, {0x06, 1, 2, 0x80}, kStart4, {0x65, 0x88, 0x84, 0}});
  std::vector<NalUnit> units;
  SplitAnnexB(d.data(), d.size(), false, &units);
  ASSERT_EQ(units.size(), 3u);
  EXPECT_EQ(units[0].Type(), 9);  // access unit delimiter
  EXPECT_EQ(units[1].size, 4u);
  EXPECT_EQ(units[2].Type(), kNalIdrSlice);
  EXPECT_EQ(units[2].size, 3u);  // the trailing zero is not part of the unit
  SplitAnnexB(d.data() + 4, d.size() - 4, true, &units);
  EXPECT_EQ(units.size(), 3u);
  uint8_t be[4];
  WriteU32BE(be, 0x01020304);
  EXPECT_EQ(Bytes(be, be + 4), (Bytes{1, 2, 3, 4}));
}

}  // namespace
