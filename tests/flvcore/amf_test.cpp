// The AMF0 writer's growth and byte order, and the reader's bounds.
#include <gtest/gtest.h>

#include <vector>

#include "flvcore/amf.h"

namespace {

using namespace FLVCore;
using Bytes = std::vector<uint8_t>;

// Capacity starts at 256 and doubles up to 65536, then grows by 65536 at a time, which is why
// 131072 is followed by 196608 and not by 262144.
TEST(Amf, WriterGrowsAsSpecifiedAndWritesBigEndian) {
  AMFWriter w;
  std::vector<int32_t> caps;
  for (int i = 0; i < 200000; ++i) {
    w.PutU8(uint8_t(i));
    if (caps.empty() || caps.back() != w.Capacity()) caps.push_back(w.Capacity());
  }
  EXPECT_EQ(caps,
            (std::vector<int32_t>{256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536, 131072, 196608, 262144}));
  // Doubling 256 once would not hold the 5001 bytes needed here, so the capacity becomes that need
  // plus 1024.
  AMFWriter big;
  big.PutU8(1);
  std::vector<uint8_t> block(5000);
  big.PutBytes(block.data(), block.size());
  EXPECT_EQ(big.Capacity(), 5001 + 1024);
  AMFWriter d;
  d.PutDouble(1.5);
  EXPECT_EQ(Bytes(d.Data(), d.Data() + 8), (Bytes{0x3F, 0xF8, 0, 0, 0, 0, 0, 0}));
}

TEST(Amf, ReaderStopsAtTheEndAndFlagsTheOverrun) {
  const uint8_t data[] = {0, 3, 'a', 'b', 'c', 0x12};
  AMFReader r(data, sizeof(data));
  // The bytes 0, 3 are the string's length; the text comes back in an array that the caller must
  // delete[].
  char* s = r.GetString(kAmfString);
  EXPECT_STREQ(s, "abc");
  delete[] s;
  EXPECT_EQ(r.GetU8(), 0x12);
  EXPECT_FALSE(r.Overrun());
  // All six bytes are used up, so this read gives 0 and still moves the position on by four, from
  // 6 to 10.
  EXPECT_EQ(r.GetU32(), 0u);
  EXPECT_TRUE(r.Overrun());
  EXPECT_EQ(r.Position(), 10);
  AMFReader t(data, sizeof(data));
  EXPECT_EQ(t.Take(7, false), nullptr);
  EXPECT_EQ(t.GetTagRecordHeader(nullptr), -1);
  AMFWriter rec;
  rec.BeginTagRecord(5, false);
  rec.PutU8(1);
  rec.EndTagRecord();
  AMFReader rr(rec.Data(), rec.Length());
  uint32_t n = 0;
  EXPECT_EQ(rr.GetTagRecordHeader(&n), 5);
  EXPECT_EQ(n, 1u);
}

}  // namespace
