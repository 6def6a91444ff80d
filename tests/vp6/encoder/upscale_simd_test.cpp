// The band scalers of the upscaler: every MMX form against the plain form
// (the 3:5 and 4:5 forms against their own rounding), the selector, and the
// upscaler's bounds with either set installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/vp6/dsp/harness.h"
#include "vp6/encoder/vp6e_internal.h"
#include "vp6/encoder/vp6e_upscale.h"

namespace {

using dsptest::Guarded;
using dsptest::Pattern;
using dsptest::Rng;

constexpr uint32_t round8(uint32_t n) { return (n + 7) / 8 * 8; }

// Straight from the definitions, with the rounding term as a parameter: 128
// for the plain forms, 51 for the MMX forms.
uint8_t mix(int wa, int a, int wb, int b, int rounding) { return uint8_t((wa * a + wb * b + rounding) >> 8); }

void ref_h_3_5(const uint8_t* s, uint8_t* d, uint32_t w, int k) {
  for (uint32_t g = 0; g + 3 <= w; g += 3, d += 5) {
    const int a = s[g], b = s[g + 1], c = s[g + 2], e = g + 3 < w ? s[g + 3] : c;
    d[0] = uint8_t(a);
    d[1] = mix(102, a, 154, b, k);
    d[2] = mix(205, b, 51, c, k);
    d[3] = mix(51, b, 205, c, k);
    d[4] = g + 3 < w ? mix(154, c, 102, e, k) : uint8_t(c);
  }
}

void ref_h_4_5(const uint8_t* s, uint8_t* d, uint32_t w, int k) {
  for (uint32_t g = 0; g + 4 <= w; g += 4, d += 5) {
    const int a = s[g], b = s[g + 1], c = s[g + 2], dd = s[g + 3];
    d[0] = uint8_t(a);
    d[1] = mix(51, a, 205, b, k);
    d[2] = mix(102, b, 154, c, k);
    d[3] = mix(154, c, 102, dd, k);
    d[4] = g + 4 < w ? mix(205, dd, 51, s[g + 4], k) : uint8_t(dd);
  }
}

void ref_v(uint8_t* r, uint32_t p, uint32_t w, int k, bool four, bool last) {
  for (uint32_t x = 0; x < w; ++x) {
    const int a = r[x], b = r[p + x], c = r[2 * p + x], d = r[3 * p + x], e = r[5 * p + x];
    if (four) {
      r[p + x] = mix(51, a, 205, b, k);
      r[2 * p + x] = mix(102, b, 154, c, k);
      r[3 * p + x] = mix(154, c, 102, d, k);
      r[4 * p + x] = last ? uint8_t(d) : mix(205, d, 51, e, k);
    } else {
      r[p + x] = mix(102, a, 154, b, k);
      r[2 * p + x] = mix(205, b, 51, c, k);
      r[3 * p + x] = mix(51, b, 205, c, k);
      r[4 * p + x] = last ? uint8_t(c) : mix(154, c, 102, e, k);
    }
  }
}

const uint32_t kWidths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 15, 16, 17, 23, 24, 31, 33, 40, 63, 64, 65, 100};

class BandScalerTest : public ::testing::TestWithParam<Pattern> {};

TEST_P(BandScalerTest, RowFormsMatchPlain) {
  const Pattern pattern = GetParam();
  for (uint32_t w : kWidths) {
    Rng rng(500 + w);
    // Real memory up to the group end and no further.
    std::vector<uint8_t> src(round8(w));
    for (uint32_t i = 0; i < src.size(); ++i) src[i] = dsptest::pattern_pixel(pattern, rng, 0, int(i));
    const std::string at = std::to_string(w) + " " + dsptest::pattern_name(pattern);

    // 1:2: the plain values over 2w samples; the MMX form writes whole groups.
    Guarded<uint8_t> plain(2 * w), mmx(2 * round8(w));
    vp6_scale_h_1_2_c(src.data(), plain.data(), w);
    vp6_scale_h_1_2_mmx(src.data(), mmx.data(), w);
    EXPECT_EQ(std::memcmp(plain.data(), mmx.data(), 2 * w), 0) << "h_1_2 " << at;
    EXPECT_EQ(plain[2 * w - 1], src[w - 1]) << at;
    EXPECT_TRUE(plain.guards_intact() && mmx.guards_intact()) << "h_1_2 " << at;

    // 3:5 and 4:5: exactly the groups' outputs, each form with its rounding.
    struct Row {
      const char* name;
      uint32_t group;
      VP6ScaleRowFn *c, *simd;
      void (*ref)(const uint8_t*, uint8_t*, uint32_t, int);
    };
    const Row rows[] = {{"h_3_5", 3, vp6_scale_h_3_5_c, vp6_scale_h_3_5_mmx, ref_h_3_5},
                        {"h_4_5", 4, vp6_scale_h_4_5_c, vp6_scale_h_4_5_mmx, ref_h_4_5}};
    for (const Row& r : rows) {
      const uint32_t n = w / r.group * 5;
      Guarded<uint8_t> c(n), m(n);
      std::vector<uint8_t> want_c(n + 1), want_m(n + 1);
      r.c(src.data(), c.data(), w);
      r.simd(src.data(), m.data(), w);
      r.ref(src.data(), want_c.data(), w, 128);
      r.ref(src.data(), want_m.data(), w, 51);
      EXPECT_EQ(std::memcmp(c.data(), want_c.data(), n), 0) << r.name << "_c " << at;
      EXPECT_EQ(std::memcmp(m.data(), want_m.data(), n), 0) << r.name << "_mmx " << at;
      EXPECT_TRUE(c.guards_intact() && m.guards_intact()) << r.name << " " << at;
    }
  }
  dsptest::end_simd();
}

TEST_P(BandScalerTest, BandFormsMatchPlain) {
  const Pattern pattern = GetParam();
  struct Band {
    const char* name;
    VP6ScaleBandFn *c, *simd;
    int kind;  // 0 exact in both forms; 3 or 4: 3:5 or 4:5
    bool last;
  };
  // clang-format off
  const Band bands[] = {{"v_1_2", vp6_scale_v_1_2_c, vp6_scale_v_1_2_mmx, 0, false},
                        {"copy", vp6_scale_copy_c, vp6_scale_copy_mmx, 0, true},
                        {"v_3_5_blend", vp6_scale_v_3_5_blend_c, vp6_scale_v_3_5_blend_mmx, 3, false},
                        {"v_3_5", vp6_scale_v_3_5_c, vp6_scale_v_3_5_mmx, 3, true},
                        {"v_4_5_blend", vp6_scale_v_4_5_blend_c, vp6_scale_v_4_5_blend_mmx, 4, false},
                        {"v_4_5", vp6_scale_v_4_5_c, vp6_scale_v_4_5_mmx, 4, true}};
  for (uint32_t w : kWidths)
    for (uint32_t extra : {0u, 3u, 13u}) {
      const uint32_t pitch = round8(w) + extra;  // room for whole groups; not a multiple of 16
      const size_t bytes = size_t(5) * pitch + round8(w);  // rows 0..5, the last one up to the group end
      Rng rng(900 + w * 3 + extra);
      std::vector<uint8_t> start(bytes);
      for (size_t i = 0; i < bytes; ++i) start[i] = dsptest::pattern_pixel(pattern, rng, int(i / pitch), int(i % pitch));
      for (const Band& b : bands) {
        const std::string at = std::string(b.name) + " " + std::to_string(w) + "/" + std::to_string(pitch) + " " +
                               dsptest::pattern_name(pattern);
        Guarded<uint8_t> c(bytes), m(bytes);
        std::memcpy(c.data(), start.data(), bytes);
        std::memcpy(m.data(), start.data(), bytes);
        // The plain form over the whole groups the MMX form writes.
        b.c(c.data(), pitch, round8(w));
        b.simd(m.data(), pitch, w);
        if (b.kind == 0) {
          EXPECT_EQ(std::memcmp(c.data(), m.data(), bytes), 0) << at;
        } else {
          std::vector<uint8_t> want_c(start), want_m(start);
          ref_v(want_c.data(), pitch, round8(w), 128, b.kind == 4, b.last);
          ref_v(want_m.data(), pitch, round8(w), 51, b.kind == 4, b.last);
          EXPECT_EQ(std::memcmp(c.data(), want_c.data(), bytes), 0) << at << " (c)";
          EXPECT_EQ(std::memcmp(m.data(), want_m.data(), bytes), 0) << at << " (mmx)";
        }
        EXPECT_TRUE(c.guards_intact() && m.guards_intact()) << at;
        // The plain form on the exact width leaves every column past it alone.
        Guarded<uint8_t> exact(bytes);
        std::memcpy(exact.data(), start.data(), bytes);
        b.c(exact.data(), pitch, w);
        for (uint32_t row = 0; row < 6; ++row)
          for (uint32_t x = w; x < round8(w); ++x)
            ASSERT_EQ(exact[row * pitch + x], start[row * pitch + x]) << at;
      }
    }
  dsptest::end_simd();
}

INSTANTIATE_TEST_SUITE_P(Patterns, BandScalerTest, ::testing::ValuesIn(dsptest::kAllPatterns),
                         [](const auto& info) { return std::string(dsptest::pattern_name(info.param)); });

TEST(BandScalers, MmxRoundingAdds51) {
  // 102 x 0 + 154 x 1: plain (154 + 128) >> 8 = 1, MMX (154 + 51) >> 8 = 0.
  const uint8_t s[8] = {0, 1, 0, 0, 0, 0, 0, 0};
  // clang-format on
  uint8_t c[5], m[5];
  vp6_scale_h_3_5_c(s, c, 3);
  vp6_scale_h_3_5_mmx(s, m, 3);
  EXPECT_EQ(c[1], 1);
  EXPECT_EQ(m[1], 0);
  // 205 x 255 + 51 x 254 = 65229: plain 255 (65357 >> 8), MMX 254 (65280 >> 8).
  const uint8_t t[8] = {255, 255, 255, 254, 0, 0, 0, 0};
  vp6_scale_h_4_5_c(t, c, 4);
  vp6_scale_h_4_5_mmx(t, m, 4);
  EXPECT_EQ(c[3], (154 * 255 + 102 * 254 + 128) >> 8);
  EXPECT_EQ(m[3], (154 * 255 + 102 * 254 + 51) >> 8);
  EXPECT_EQ(c[4], 254);  // the last group's fifth output is d
  EXPECT_EQ(m[4], 254);
  dsptest::end_simd();
}

TEST(BandScalers, SelectorFollowsTheMmxCapability) {
  struct Case {
    int32_t type;
    bool mmx;
  };
  // clang-format off
  const Case kCases[] = {{0, false}, {1, true}, {2, false}, {3, true}, {5, false}, {6, true},
                         {7, true},  {9, false}, {11, true}, {12, true}};
  for (const Case& k : kCases) {
    vp6_force_cpu(k.type);
    vp6e_select_scalers();
    EXPECT_EQ(vp6_scale_h_1_2.get(), k.mmx ? vp6_scale_h_1_2_mmx : vp6_scale_h_1_2_c) << k.type;
    EXPECT_EQ(vp6_scale_h_3_5.get(), k.mmx ? vp6_scale_h_3_5_mmx : vp6_scale_h_3_5_c) << k.type;
    EXPECT_EQ(vp6_scale_h_4_5.get(), k.mmx ? vp6_scale_h_4_5_mmx : vp6_scale_h_4_5_c) << k.type;
    EXPECT_EQ(vp6_scale_v_1_2.get(), k.mmx ? vp6_scale_v_1_2_mmx : vp6_scale_v_1_2_c) << k.type;
    EXPECT_EQ(vp6_scale_copy.get(), k.mmx ? vp6_scale_copy_mmx : vp6_scale_copy_c) << k.type;
    EXPECT_EQ(vp6_scale_v_3_5_blend.get(), k.mmx ? vp6_scale_v_3_5_blend_mmx : vp6_scale_v_3_5_blend_c) << k.type;
    EXPECT_EQ(vp6_scale_v_3_5.get(), k.mmx ? vp6_scale_v_3_5_mmx : vp6_scale_v_3_5_c) << k.type;
    EXPECT_EQ(vp6_scale_v_4_5_blend.get(), k.mmx ? vp6_scale_v_4_5_blend_mmx : vp6_scale_v_4_5_blend_c) << k.type;
    EXPECT_EQ(vp6_scale_v_4_5.get(), k.mmx ? vp6_scale_v_4_5_mmx : vp6_scale_v_4_5_c) << k.type;
  }
  vp6_unforce_cpu();
  vp6e_select_scalers();
}

// ---------------------------------------------------------------------------
// The upscaler

// A picture in three guarded planes with the given strides.
struct GuardedPicture {
  int32_t w, h, ys, cs;
  Guarded<uint8_t> y, u, v;
  GuardedPicture(int32_t width, int32_t height, int32_t y_stride, int32_t c_stride, uint8_t fill)
      : w(width), h(height), ys(y_stride), cs(c_stride),
        y(size_t(y_stride) * size_t(height - 1) + size_t(width)),
        u(size_t(c_stride) * size_t((height + 1) / 2 - 1) + size_t((width + 1) / 2)),
        v(size_t(c_stride) * size_t((height + 1) / 2 - 1) + size_t((width + 1) / 2)) {
    std::memset(y.data(), fill, y.size());
    std::memset(u.data(), fill, u.size());
    std::memset(v.data(), fill, v.size());
  }
  VP6InputImage image() { return {w, h, ys, (w + 1) / 2, (h + 1) / 2, cs, y.data(), u.data(), v.data()}; }
  bool guards_intact() const { return y.guards_intact() && u.guards_intact() && v.guards_intact(); }
};
// clang-format on

struct Ratio {
  uint32_t h_den, h_num, v_den, v_num;
};

const Ratio kRatios[] = {{2, 1, 2, 1}, {5, 3, 5, 3}, {5, 4, 5, 4}, {1, 1, 1, 1},
                         {5, 4, 2, 1}, {2, 1, 5, 3}, {1, 1, 5, 4}};

TEST(Upscaler, EveryRatioStaysInsideTheDestinationWithEitherSet) {
  // Output sizes that do not fill whole bands or groups, written into
  // destinations of exactly the output size (every plane ends right after
  // its last sample) and into larger ones with the output centred.
  const int32_t kSizes[][2] = {{16, 16}, {11, 13}, {10, 6}, {23, 7}, {1, 1}, {3, 2}};
  for (const bool mmx : {false, true}) {
    mmx ? vp6e_select_scalers_mmx() : vp6e_select_scalers_c();
    for (const Ratio& r : kRatios)
      for (const auto& size : kSizes)
        for (const int32_t margin : {0, 5}) {
          const int32_t ow = size[0], oh = size[1];
          const int32_t sw = int32_t((uint32_t(ow) * r.h_num + r.h_den - 1) / r.h_den);
          const int32_t sh = int32_t((uint32_t(oh) * r.v_num + r.v_den - 1) / r.v_den);
          GuardedPicture src(sw, sh, sw + 3, (sw + 3) / 2 + 1, 0);
          Rng rng(uint32_t(ow * 31 + oh));
          for (size_t i = 0; i < src.y.size(); ++i) src.y[i] = rng.byte();
          for (size_t i = 0; i < src.u.size(); ++i) src.u[i] = rng.byte();
          for (size_t i = 0; i < src.v.size(); ++i) src.v[i] = rng.byte();
          const int32_t dw = ow + 2 * margin, dh = oh + 2 * margin;
          GuardedPicture dst(dw, dh, dw + (margin ? 1 : 0), (dw + 1) / 2, 0xEE);
          VP6InputImage s = src.image(), d = dst.image();
          vp6_upscale_frame(&s, &d, ow, oh, 0, r.h_den, r.h_num, r.v_den, r.v_num);
          const std::string at = std::string(mmx ? "mmx " : "c ") + std::to_string(ow) + "x" + std::to_string(oh) +
                                 " ratio " + std::to_string(r.h_num) + "/" + std::to_string(r.h_den) + "," +
                                 std::to_string(r.v_num) + "/" + std::to_string(r.v_den) + " margin " +
                                 std::to_string(margin);
          EXPECT_TRUE(dst.guards_intact()) << at;
          // The first output sample is the first source sample in every kind,
          // once the row holds a whole group (3:5 and 4:5 leave a shorter
          // row unwritten).
          const int32_t group = r.h_num == 3 ? 3 : r.h_num == 4 ? 4 : 1;
          if (sw >= group) {
            EXPECT_EQ(dst.y[size_t(margin) * size_t(dst.ys) + size_t(margin)], src.y[0]) << at;
          }
        }
  }
  dsptest::end_simd();
  vp6e_select_scalers();
}

TEST(Upscaler, BothSetsAgreeWhereTheirRoundingIsTheSame) {
  // 1:2 and 1:1 use no rounding that differs: the frames are identical.  3:5
  // and 4:5 differ by the rounding alone.
  for (const Ratio& r : kRatios) {
    const int32_t ow = 40, oh = 30;
    const int32_t sw = int32_t((uint32_t(ow) * r.h_num + r.h_den - 1) / r.h_den);
    const int32_t sh = int32_t((uint32_t(oh) * r.v_num + r.v_den - 1) / r.v_den);
    GuardedPicture src(sw, sh, sw, (sw + 1) / 2, 0);
    Rng rng(77);
    for (size_t i = 0; i < src.y.size(); ++i) src.y[i] = rng.byte();
    for (size_t i = 0; i < src.u.size(); ++i) src.u[i] = rng.byte();
    for (size_t i = 0; i < src.v.size(); ++i) src.v[i] = rng.byte();
    GuardedPicture a(ow, oh, ow, ow / 2, 0), b(ow, oh, ow, ow / 2, 0);
    VP6InputImage s = src.image(), da = a.image(), db = b.image();
    vp6e_select_scalers_c();
    vp6_upscale_frame(&s, &da, ow, oh, 1, r.h_den, r.h_num, r.v_den, r.v_num);
    vp6e_select_scalers_mmx();
    vp6_upscale_frame(&s, &db, ow, oh, 1, r.h_den, r.h_num, r.v_den, r.v_num);
    const bool exact = (r.h_num == 1 || r.h_num == r.h_den) && (r.v_num == 1 || r.v_num == r.v_den);
    int max_diff = 0;
    for (size_t i = 0; i < a.y.size(); ++i) max_diff = std::max(max_diff, std::abs(int(a.y[i]) - int(b.y[i])));
    for (size_t i = 0; i < a.u.size(); ++i) max_diff = std::max(max_diff, std::abs(int(a.u[i]) - int(b.u[i])));
    for (size_t i = 0; i < a.v.size(); ++i) max_diff = std::max(max_diff, std::abs(int(a.v[i]) - int(b.v[i])));
    const std::string at = std::to_string(r.h_num) + "/" + std::to_string(r.h_den) + "," + std::to_string(r.v_num) +
                           "/" + std::to_string(r.v_den);
    if (exact) {
      EXPECT_EQ(max_diff, 0) << at;
    } else {
      // One rounding step per direction.
      EXPECT_GT(max_diff, 0) << at;
      EXPECT_LE(max_diff, 2) << at;
    }
  }
  dsptest::end_simd();
  vp6e_select_scalers();
}

TEST(Upscaler, CentredOutputAndTheZeroFillInsideTheDestination) {
  // 20 x 10 at 1:2 from 10 x 5, centred in 32 x 24 at row 7, column 6.  The
  // fill reaches column padW = 16 x 2 = 32 (cut at the destination's edge,
  // 26 from the origin) and row padH = 8 x 2 = 16.
  GuardedPicture src(10, 5, 10, 5, 0);
  for (int32_t r = 0; r < 5; ++r)
    for (int32_t c = 0; c < 10; ++c) src.y[size_t(r * 10 + c)] = uint8_t(10 + 20 * r + 3 * c);
  for (const bool mmx : {false, true}) {
    mmx ? vp6e_select_scalers_mmx() : vp6e_select_scalers_c();
    GuardedPicture dst(32, 24, 32, 16, 0xEE);
    VP6InputImage s = src.image(), d = dst.image();
    vp6_upscale_frame(&s, &d, 20, 10, 0, 2, 1, 2, 1);
    auto at = [&](int32_t r, int32_t c) { return int(dst.y[size_t((r + 7) * 32 + c + 6)]); };
    auto in = [&](int32_t r, int32_t c) { return int(src.y[size_t(r * 10 + c)]); };
    EXPECT_EQ(at(0, 0), in(0, 0));
    EXPECT_EQ(at(0, 1), (in(0, 0) + in(0, 1) + 1) >> 1);
    EXPECT_EQ(at(1, 0), (in(0, 0) + in(1, 0) + 1) >> 1);
    EXPECT_EQ(at(0, 19), in(0, 9));  // the last source sample twice
    EXPECT_EQ(at(9, 0), in(4, 0));   // the last band repeats its row
    for (int32_t r = -7; r < 17; ++r)
      for (int32_t c = -6; c < 26; ++c) {
        const bool picture = r >= 0 && r < 10 && c >= 0 && c < 20;
        const bool fill = r >= 0 && r < 16 && c >= 0 && c < 26 && !picture;
        if (picture) continue;
        ASSERT_EQ(at(r, c), fill ? 0 : 0xEE) << (mmx ? "mmx " : "c ") << r << "," << c;
      }
    EXPECT_TRUE(dst.guards_intact());
  }
  vp6e_select_scalers();
}

TEST(Upscaler, UnknownKindGetsOnlyTheFillAndModeThreeNothing) {
  GuardedPicture src(16, 16, 16, 8, 77);
  GuardedPicture dst(16, 16, 16, 8, 0xEE);
  VP6InputImage s = src.image(), d = dst.image();
  vp6e_select_scalers_c();
  vp6_upscale_frame(&s, &d, 16, 16, 3, 2, 1, 2, 1);
  for (size_t i = 0; i < dst.y.size(); ++i) ASSERT_EQ(dst.y[i], 0xEE) << i;
  // Horizontal 7/10 is kind 7: nothing is scaled; the fill right of the
  // 10-column output reaches roundup(7, 8) x 10 / 7 = 11 columns, and below
  // the 16 rows nothing is left inside the destination.
  vp6_upscale_frame(&s, &d, 10, 16, 0, 10, 7, 1, 1);
  for (int32_t r = 0; r < 16; ++r)
    for (int32_t c = 0; c < 16; ++c) {
      const int32_t oc = c - 3;  // the 10 columns are centred at column 3
      const int expect = oc >= 10 && oc < 11 ? 0 : 0xEE;
      ASSERT_EQ(int(dst.y[size_t(r * 16 + c)]), expect) << r << "," << c;
    }
  for (size_t i = 0; i < dst.u.size(); ++i) ASSERT_EQ(dst.u[i], 0xEE) << i;
  vp6e_select_scalers();
}

}  // namespace
