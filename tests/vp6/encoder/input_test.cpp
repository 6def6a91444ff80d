#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/tools/vp6_support.h"
#include "vp6/encoder/vp6e_internal.h"

namespace {

TEST(TemporalFilter, ResetFramePassesThenWeightsByDistance) {
  VP6PrefilterState s{};
  ASSERT_EQ(vp6e_prefilter_alloc(&s, 4), 1);
  uint8_t a[4] = {100, 100, 100, 100}, out[4];
  vp6e_temporal_filter_line(&s, a, out, 4, 1);
  EXPECT_EQ(std::memcmp(a, out, 4), 0);
  // Level 1: a distance of 3 weighs 4, of 4 or more 0, of 1 or 0 the full 16.
  uint8_t b[4] = {103, 104, 101, 100};
  vp6e_temporal_filter_line(&s, b, out, 4, 1);
  EXPECT_EQ(out[0], (65536 / 40 * (20 + 6 * 4 * 100 + 16 * 103)) >> 16);
  EXPECT_EQ(out[1], 104);
  EXPECT_EQ(out[2], (65536 / 112 * (56 + 6 * 16 * 100 + 16 * 101)) >> 16);
  EXPECT_EQ(out[3], 100);
  EXPECT_EQ(s.frames_seen, 2);
  vp6e_prefilter_free(&s);
  EXPECT_EQ(s.history, nullptr);
  vp6e_prefilter_free(&s);
}

TEST(TemporalFilter, SpatialFormKeepsTheEdges) {
  VP6PrefilterState s{};
  ASSERT_EQ(vp6e_prefilter_alloc(&s, 1), 1);
  std::vector<uint8_t> src(5 * 5, 50), dst(25, 0);
  src[12] = 52;
  vp6e_spatial_filter_plane(&s, src.data(), dst.data(), 5, 5, 5, 4);
  EXPECT_EQ(dst[0], 50);
  EXPECT_EQ(dst[12], (65536 / 144 * (72 + 8 * 16 * 50 + 16 * 52)) >> 16);
  vp6e_prefilter_free(&s);
}

TEST(LineScalers, ExactPositionsAndEveryOtherSample) {
  const uint8_t src[8] = {0, 50, 100, 150, 200, 250, 250, 250};
  uint8_t out[8] = {};
  vp6e_scale_line_linear(src, 1, 5, 8, out, 1, 4, 6);  // 4/5: positions 0, 1.25, 2.5, ...
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], (3 * 50 + 1 * 100 + 2) / 4);
  EXPECT_EQ(out[2], (2 * 100 + 2 * 150 + 2) / 4);
  EXPECT_EQ(out[4], 250);  // position 5, exactly a sample
  vp6e_scale_line_half(src, 1, 2, 8, out, 1, 1, 4);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 100);
  EXPECT_EQ(out[3], 250);
  // Reading never passes the last sample, whatever the output length.
  vp6e_scale_line_linear(src, 1, 1, 8, out, 1, 1, 8);
  EXPECT_EQ(out[7], 250);
  // Scales of any 32-bit size: the same positions as the small ratio they
  // stand for, and a source scale 2^31 - 1 times the destination scale steps
  // past the whole row at once.
  uint8_t wide[8] = {};
  vp6e_scale_line_linear(src, 1, 5u << 28, 8, out, 1, 4u << 28, 6);
  vp6e_scale_line_linear(src, 1, 5, 8, wide, 1, 4, 6);
  EXPECT_EQ(0, std::memcmp(out, wide, 6));
  vp6e_scale_line_linear(src, 1, 2147483647u, 8, out, 1, 2147483646u, 8);
  for (int k = 0; k < 7; ++k) EXPECT_NEAR(out[k], src[k], 1) << k;
  vp6e_scale_line_linear(src, 1, 2147483647u, 8, out, 1, 1, 3);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 250);
  EXPECT_EQ(out[2], 250);
}

TEST(FrameScaler, VerticalHalfUsesBandsOfEight) {
  vp6test::Picture in(16, 32), out(16, 16);
  for (int r = 0; r < 32; ++r) std::memset(&in.y[size_t(r) * 16], r * 7, 16);
  VP6InputImage s = in.image(), d = out.image();
  std::vector<uint8_t> scratch(16 * 12);
  vp6e_scale_frame(&s, &d, scratch.data(), 9, 1, 1, 2, 1);
  EXPECT_EQ(out.y[0], 0);
  EXPECT_EQ(out.y[1 * 16], (3 * 0 + 10 * 14 + 3 * 28 + 8) >> 4);
  EXPECT_EQ(out.y[4 * 16], 8 * 7);  // a band's first row: input row 8 unfiltered
  EXPECT_EQ(out.y[5 * 16], (3 * 56 + 10 * 70 + 3 * 84 + 8) >> 4);
}

TEST(FrameScaler, NarrowerInputRepeatsItsLastColumnAndRow) {
  // 10 x 6 picture into a 16 x 16 source picture at 1/1: the picture stays,
  // the margin repeats the last real column and row.
  vp6test::Picture in(10, 6), out(16, 16);
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 10; ++c) in.y[size_t(r) * 10 + c] = uint8_t(r * 10 + c);
  VP6InputImage s = in.image(), d = out.image();
  std::vector<uint8_t> scratch(16 * 12);
  vp6e_scale_frame(&s, &d, scratch.data(), 11, 1, 1, 1, 1);
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c)
      ASSERT_EQ(out.y[size_t(r) * 16 + c], std::min(r, 5) * 10 + std::min(c, 9)) << r << "," << c;
}

TEST(Loading, PreFilterCoversTheCodedPicture) {
  // 640 x 360 is coded as 368 rows: the filter must cover what it filters.
  VP6EncoderConfig c;
  vp6e_default_config(&c);
  c.frame_size = (640 << 16) | 360;
  c.prefilter_level = 4;
  c.fixed_quantiser = 1;
  VP6EncoderInstance* e = nullptr;
  ASSERT_EQ(vp6e_start_encoder(&e, &c), 1);
  vp6test::Picture p(640, 360);
  std::vector<uint8_t> out(vp6e_frame_capacity(640, 368));
  for (int f = 0; f < 2; ++f) {
    std::memset(p.y.data(), 60 + f, p.y.size());
    std::memset(p.u.data(), 128, p.u.size());
    std::memset(p.v.data(), 128, p.v.size());
    VP6InputImage img = p.image();
    int32_t key = -1;
    ASSERT_GT(vp6e_compress_frame(e, &img, out.data(), uint32_t(out.size()), &key), 0);
  }
  EXPECT_EQ(e->prefilter.samples, 640 * 368 * 3 / 2);
  EXPECT_EQ(e->prefilter.frames_seen, 2);  // the key frame restarted the history, the inter frame added to it
  vp6e_stop_encoder(&e);
}

TEST(Upscaler, OnlyKnownModesAndKinds) {
  vp6test::Picture src(8, 8), dst(16, 16);
  std::memset(src.y.data(), 77, src.y.size());
  std::memset(dst.y.data(), 5, dst.y.size());
  VP6InputImage s = src.image(), d = dst.image();
  vp6e_select_scalers();
  vp6_upscale_frame(&s, &d, 16, 16, 3, 1, 1, 1, 1);
  EXPECT_EQ(dst.y[0], 5);  // mode 3 does nothing
  vp6_upscale_frame(&s, &d, 16, 16, 2, 1, 1, 1, 1);
  EXPECT_EQ(dst.y[4 * 16 + 4], 77);  // centred copy
  EXPECT_EQ(dst.y[0], 5);
  vp6_upscale_frame(&s, &d, 16, 16, 0, 2, 1, 2, 1);  // 1:2 both ways
  EXPECT_EQ(dst.y[0], 77);
  EXPECT_EQ(dst.y[15 * 16 + 15], 77);
}

}  // namespace
