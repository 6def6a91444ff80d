// The frame scaler keeps the picture's geometry at every vertical ratio: each
// scaled row shows the source at its own position (row k of a ratio num/den
// at source row k x den / num), so no part of the picture is stretched and no
// row at the bottom is lost, whether or not the scaler's bands divide the
// ratio.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/tools/vp6_support.h"
#include "vp6/encoder/vp6e_internal.h"

namespace vp6test {
namespace {

// Every row of a plane holds one value, its row number from `base` in steps
// of `slope`: a linear ramp, which a linear interpolation reproduces at any
// position.
void fill_ramp(uint8_t* plane, int32_t w, int32_t h, int32_t base, int32_t slope) {
  for (int32_t r = 0; r < h; ++r) std::memset(plane + size_t(r) * w, base + slope * r, size_t(w));
}

// "" when every row k of the scaled plane (out_h rows of a w x h plane, the
// rows after them the margin) holds the ramp's value at source position
// k x den / num (within rounding, and the last source row beyond it), and
// the margin repeats the last scaled row; else the first row that does not.
std::string ramp_difference(const uint8_t* plane, int32_t w, int32_t h, int32_t out_h, int32_t src_h, uint32_t num,
                            uint32_t den, int32_t base, int32_t slope) {
  for (int32_t k = 0; k < h; ++k) {
    const int32_t row = std::min(k, out_h - 1);
    const double at = std::min(double(row) * den / num, double(src_h - 1));
    const double want = base + slope * at;
    for (int32_t x = 0; x < w; ++x) {
      const int32_t got = plane[size_t(k) * w + x];
      if (std::fabs(got - want) > 0.5 * std::abs(slope) + 1e-9)
        return "row " + std::to_string(k) + " column " + std::to_string(x) + " holds " + std::to_string(got) +
               ", the source at row " + std::to_string(at) + " is " + std::to_string(want);
    }
  }
  return "";
}

TEST(FrameScaler, EveryVerticalRatioKeepsTheRowsWhereTheyBelong) {
  struct Row {
    const char* name;
    int32_t src_h;
    uint32_t v_num, v_den;
    int32_t band_code;
    int32_t out_h;  // ceil(src_h x num / den)
  };
  const Row rows[] = {
      // Ratios whose bands of 10 source rows (or 10 scaled rows when the
      // picture grows) hold a whole number of rows on the other side.
      {"half", 240, 1, 2, 9, 120},
      {"half_bands_of_ten", 250, 1, 2, 11, 125},
      {"four_fifths", 240, 4, 5, 11, 192},
      {"three_fifths", 240, 3, 5, 11, 144},
      {"five_quarters", 200, 5, 4, 11, 250},
      // Ratios whose bands do not divide.
      {"two_thirds", 240, 2, 3, 11, 160},
      {"three_sevenths", 238, 3, 7, 11, 102},
      {"one_seventeenth", 238, 1, 17, 11, 14},
      {"slight_upscale_88_85", 200, 88, 85, 11, 208},
      {"slight_upscale_16_15", 240, 16, 15, 11, 256},
  };
  const int32_t w = 32;
  for (const Row& r : rows) {
    const int32_t dst_h = (r.out_h + 15) & ~15;
    Picture in(w, r.src_h), out(w, dst_h);
    fill_ramp(in.y.data(), w, r.src_h, 0, 1);
    fill_ramp(in.u.data(), in.cw(), in.ch(), 20, 1);
    fill_ramp(in.v.data(), in.cw(), in.ch(), 200, -1);
    VP6InputImage s = in.image(), d = out.image();
    std::vector<uint8_t> scratch(size_t(w) * 11);
    vp6e_scale_frame(&s, &d, scratch.data(), r.band_code, 1, 1, r.v_den, r.v_num);
    EXPECT_EQ(ramp_difference(out.y.data(), w, dst_h, r.out_h, r.src_h, r.v_num, r.v_den, 0, 1), "") << r.name << " Y";
    const int32_t cw = out.cw(), ch = out.ch(), out_ch = (r.out_h + 1) / 2;
    EXPECT_EQ(ramp_difference(out.u.data(), cw, ch, out_ch, in.ch(), r.v_num, r.v_den, 20, 1), "") << r.name << " U";
    EXPECT_EQ(ramp_difference(out.v.data(), cw, ch, out_ch, in.ch(), r.v_num, r.v_den, 200, -1), "") << r.name << " V";
  }
}

// The encoder's own source picture under control code 261 at 2/3 vertically:
// 240 rows coded as 160, the ramp in place down to the last row.
TEST(FrameScaler, TheCodedSourceOfATwoThirdsRatioKeepsItsRows) {
  const int32_t w = 64, h = 240;
  VP6EncoderConfig c;
  vp6e_default_config(&c);
  c.frame_size = (w << 16) | h;
  VP6EncoderInstance* e = nullptr;
  ASSERT_EQ(vp6e_start_encoder(&e, &c), 1);
  ASSERT_EQ(vp6e_control(e, VP6E_CTRL_SCALING, reinterpret_cast<intptr_t>("1 1 2 3")), 0);
  Picture p(w, h);
  fill_ramp(p.y.data(), w, h, 0, 1);
  fill_ramp(p.u.data(), p.cw(), p.ch(), 20, 1);
  fill_ramp(p.v.data(), p.cw(), p.ch(), 200, -1);
  VP6InputImage img = p.image();
  std::vector<uint8_t> out(vp6e_frame_capacity(w, h));
  int32_t key = -1;
  ASSERT_GT(vp6e_compress_frame(e, &img, out.data(), uint32_t(out.size()), &key), 0);
  EXPECT_EQ(e->coded_height, 160);
  const VP6InputImage& s = e->source;
  ASSERT_EQ(s.y_stride, w);
  EXPECT_EQ(ramp_difference(s.y, w, 160, 160, h, 2, 3, 0, 1), "");
  EXPECT_EQ(ramp_difference(s.u, w / 2, 80, 80, h / 2, 2, 3, 20, 1), "");
  EXPECT_EQ(ramp_difference(s.v, w / 2, 80, 80, h / 2, 2, 3, 200, -1), "");
  vp6e_stop_encoder(&e);
}

}  // namespace
}  // namespace vp6test
