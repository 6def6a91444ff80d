/*
 * Feeds tiny hand-made pictures through the colour converter slots and compares the planes with
 * worked values. The slots are shared by the whole process: the first test sets them to the plain
 * forms with type 0 and leaves them, with type -1, on the forms for the running processor. Later
 * tests may therefore run other forms and must expect the same numbers.
 */
#include <gtest/gtest.h>

#include <vector>

#include "vp6/encoder/vp6e.h"

namespace {

struct Yuv {
  uint8_t y, u, v;
};

// In a uniform block the chroma mean equals the pixel itself, and the luma check lets y[0] stand
// for all four samples.
Yuv convert_uniform(uint8_t b, uint8_t g, uint8_t r) {
  const uint8_t px[16] = {b, g, r, 0, b, g, r, 0, b, g, r, 0, b, g, r, 0};
  uint8_t y[4], u[1], v[1];
  vp6_rgb32_to_yv12(px, 2, 2, y, u, v, 8, 2);
  EXPECT_TRUE(y[0] == y[1] && y[1] == y[2] && y[2] == y[3]);
  return {y[0], u[0], v[0]};
}

TEST(ColorConversion, ReferenceColours) {
  // Slots hold the plain forms before any selection.
  Yuv k = convert_uniform(0, 0, 0);
  EXPECT_EQ(k.y, 16);
  EXPECT_EQ(k.u, 128);
  EXPECT_EQ(k.v, 128);
  EXPECT_EQ(vp6e_select_colorconv(0), 0);
  Yuv w = convert_uniform(255, 255, 255);
  EXPECT_EQ(w.y, 235);
  EXPECT_EQ(w.u, 128);
  EXPECT_EQ(w.v, 128);
  Yuv red = convert_uniform(0, 0, 255);
  EXPECT_EQ(red.y, 82);
  EXPECT_EQ(red.u, 90);
  EXPECT_EQ(red.v, 240);
  EXPECT_EQ(vp6e_select_colorconv(-1), 0);
}

TEST(ColorConversion, ChromaIsTheRoundedMeanOfFourPixels) {
  // Two red and two black pixels: mean R = (510 + 2) >> 2 = 128.
  const uint8_t px[12] = {0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 255};  // 24-bit rows: red, black / black, red
  uint8_t y[4], u[1], v[1];
  vp6_rgb24_to_yv12(px, 2, 2, y, u, v, 6, 2);
  EXPECT_EQ(y[0], 82);
  EXPECT_EQ(y[1], 16);
  EXPECT_EQ(y[2], 16);
  EXPECT_EQ(y[3], 82);
  // The constant is 128.5 in 15-bit fixed point, the chroma offset plus a half for rounding:
  // 6051968 >> 15 = 184.
  EXPECT_EQ(v[0], (4210688 + 14385 * 128) >> 15);
}

TEST(ColorConversion, OddSizesPairTheLastColumnAndRowWithThemselves) {
  std::vector<uint8_t> px(3 * 3 * 4, 0);
  for (int i = 0; i < 9; ++i) px[size_t(i) * 4 + 2] = 255;  // all red
  std::vector<uint8_t> y(4 * 3, 1), u(2 * 2, 1), v(2 * 2, 1);
  vp6_rgb32_to_yv12(px.data(), 3, 3, y.data(), u.data(), v.data(), 12, 4);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(y[size_t(r) * 4 + c], 82);
  EXPECT_EQ(y[3], 1);  // nothing beyond the width
  // Chroma rows are half the luma stride, 2 bytes, so this sample comes from the corner pixel
  // alone; taking its missing neighbours as black would pull it away from 90.
  EXPECT_EQ(u[1 * 2 + 1], 90);
  EXPECT_EQ(v[1 * 2 + 1], 240);
}

TEST(ColorConversion, Packed422) {
  // Pixel pair U, Y0, V, Y1 in two rows; U 100 and 101 average to 100.
  const uint8_t uyvy[8] = {100, 10, 200, 20, 101, 30, 201, 40};
  uint8_t y[4], u[1], v[1];
  vp6_uyvy_to_yv12(uyvy, 2, 2, y, u, v, 4, 2);
  EXPECT_EQ(y[0], 10);
  EXPECT_EQ(y[1], 20);
  EXPECT_EQ(y[2], 30);
  EXPECT_EQ(y[3], 40);
  EXPECT_EQ(u[0], 100);
  EXPECT_EQ(v[0], 200);
  const uint8_t yuyv[8] = {10, 100, 20, 200, 30, 102, 40, 202};
  vp6_yuyv_to_yv12(yuyv, 2, 2, y, u, v, 4, 2);
  EXPECT_EQ(y[3], 40);
  EXPECT_EQ(u[0], 101);
  EXPECT_EQ(v[0], 201);
  // V comes before U here: 200 and 202 average to 201, 100 and 102 to 101.
  const uint8_t yvyu[8] = {10, 200, 20, 100, 30, 202, 40, 102};
  vp6_yvyu_to_yv12(yvyu, 2, 2, y, u, v, 4, 2);
  EXPECT_EQ(u[0], 101);
  EXPECT_EQ(v[0], 201);
  vp6_yvyu_to_yv12(nullptr, 2, 2, y, u, v, 4, 2);  // ignored, no crash
}

}  // namespace
