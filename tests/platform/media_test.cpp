/*
 * Checks three independent platform helpers: frame rates kept as ticks per frame, pixel conversion
 * between strided buffers, and UTF-16 streams that parse and print numbers. The frame rate cases
 * are pure value checks. The conversion library and the client name are state outside the test
 * objects, so those tests put back what they change: one terminates the library it initialised,
 * the other restores the saved name.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/core/core.h"
#include "platform/lumiframe/lumiframe.h"
#include "platform/mediatypes/frame_rate.h"

namespace {

// The expected NTSC rate is the exact ratio 30000/1001, not a rounded 29.97. Zero or negative
// input gives zero ticks, and zero ticks reads back as a rate of 0.0 instead of a division by
// zero.
TEST(FrameRate, StandardRatesAreExact) {
  EXPECT_DOUBLE_EQ(FrameRate::Create(kFrameRate_VideoNTSC).GetValue(), 30000.0 / 1001.0);
  EXPECT_EQ(float(FrameRate::Create(kFrameRate_VideoNTSC).GetValue()), 29.970029830932617f);
  EXPECT_DOUBLE_EQ(FrameRate::Create(kFrameRate_Video12_5).GetValue(), 12.5);
  EXPECT_EQ(FrameRate::FromFramesPerSecond(25.0).GetTicksPerFrame(), kFrameRate_VideoPAL);
  EXPECT_EQ(FrameRate::FromRatio(30000, 1001).GetTicksPerFrame(), kFrameRate_VideoNTSC);
  EXPECT_EQ(FrameRate::FromFramesPerSecond(0).GetTicksPerFrame(), 0);
  EXPECT_EQ(FrameRate::FromFramesPerSecond(-3).GetValue(), 0.0);
  EXPECT_EQ(FrameRate::Create(0).GetValue(), 0.0);
  // 5 fps is no standard constant.
  const int64_t five = FrameRate::FromFramesPerSecond(5.0).GetTicksPerFrame();
  for (int64_t c : {kFrameRate_Video10, kFrameRate_Video12, kFrameRate_Video12_5, kFrameRate_Video15, kFrameRate_Film24,
                    kFrameRate_VideoPAL, kFrameRate_VideoNTSC, kFrameRate_Video30, kFrameRate_Video60})
    EXPECT_NE(five, c);
}

TEST(Lumiframe, ConvertsToBgraWithFlipAndOpaqueAlpha) {
  // 2 x 2 source with row padding, bottom-up, alpha meaningless.
  const int w = 2, h = 2, srcRow = 12, dstRow = 8;
  // Each 12-byte row holds 8 bytes of pixels, and the 0xEE left in the other 4 would show if
  // padding were copied.
  std::vector<uint8_t> src(srcRow * h, 0xEE);
  // Every pixel byte is unique: row 0 holds 0 to 7 and row 1 holds 16 to 23, so a result tells
  // which source byte it came from.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) src[y * srcRow + x * 4 + c] = uint8_t(16 * y + 4 * x + c);
  std::vector<uint8_t> dst(dstRow * h, 0);
  // Must run before LF_Initialize: the arguments are plausible, and the missing initialisation is
  // what gets reported.
  EXPECT_EQ(LF_Convert(src.data(), srcRow, 12, dst.data(), dstRow, 4, w, h, 4), kLFNotInitialized);
  ASSERT_EQ(LF_Initialize(), kLFOk);
  ASSERT_EQ(LF_Convert(src.data(), srcRow, 0x100c, dst.data(), dstRow, 4, w, h, 4), kLFOk);
  // First destination row is the last source row; alpha forced to 255.
  EXPECT_EQ(dst[0], 16);
  EXPECT_EQ(dst[1], 17);
  EXPECT_EQ(dst[3], 255);
  // Second destination row, second pixel: 16 * 0 + 4 * 1 + 0 = 4, from the first source row.
  EXPECT_EQ(dst[dstRow + 4], 4);
  // With real alpha on both sides the bytes pass unchanged.
  ASSERT_EQ(LF_Convert(src.data(), srcRow, 4, dst.data(), dstRow, 4, w, h, 4), kLFOk);
  EXPECT_EQ(dst[3], 3);
  // A source stride of 4 is too short for two 4-byte pixels, which need 8.
  EXPECT_EQ(LF_Convert(src.data(), 4, 4, dst.data(), dstRow, 4, w, h, 4), kLFBadArgument);
  EXPECT_EQ(LF_Convert(src.data(), srcRow, 0, dst.data(), dstRow, 4, w, h, 4), kLFUnsupportedFormat);
  EXPECT_EQ(LF_Convert(nullptr, srcRow, 4, dst.data(), dstRow, 4, w, h, 4), kLFBadArgument);
  EXPECT_EQ(LF_Convert(src.data(), srcRow, 4, dst.data(), dstRow, 4, w, -1, 4), kLFBadArgument);
  EXPECT_EQ(LF_Terminate(), kLFOk);
  EXPECT_EQ(LF_Terminate(), kLFNotInitialized);
}

TEST(CoreStreams, NumbersInAndOut) {
  // Leading blanks are skipped and parsing stops at the first non-digit. Text without digits
  // fails, and so does 4294967296, one more than a uint32_t holds.
  traskcore::iUTF16StringStream in(u"  128 kbps");
  uint32_t v = 0;
  in >> v;
  EXPECT_FALSE(in.fail());
  EXPECT_EQ(v, 128u);
  traskcore::iUTF16StringStream none(u"AVCF");
  none >> v;
  EXPECT_TRUE(none.fail());
  traskcore::iUTF16StringStream big(u"4294967296");
  big >> v;
  EXPECT_TRUE(big.fail());
  int32_t s = 0;
  traskcore::iUTF16StringStream neg(u"-42");
  neg >> s;
  EXPECT_EQ(s, -42);
  EXPECT_TRUE(neg.eof());
  traskcore::oUTF16StringStream out;
  out << uint32_t(400000) << u"x" << int64_t(-5);
  EXPECT_EQ(out.str(), u"400000x-5");
  // The name outlives this test, so it is saved and put back. The check in between is an EXPECT,
  // which lets the restore run even on a mismatch.
  const std::u16string name = traskcore::Configuration::GetClientName();
  traskcore::Configuration::SetClientName(u"Cinder Studio 5");
  EXPECT_EQ(traskcore::Configuration::GetClientName(), u"Cinder Studio 5");
  traskcore::Configuration::SetClientName(name);
}

}  // namespace
