// Every form of every colour converter against the plain form, and the
// choice of forms by processor type.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/vp6/dsp/harness.h"
#include "vp6/encoder/vp6e_colorconv.h"

namespace {

using dsptest::Guarded;
using dsptest::Pattern;
using dsptest::Rng;

struct ConvForm {
  const char* name;
  VP6ColorConvFn fn;
};

struct Family {
  const char* name;
  int32_t bytes_per_pixel_pair;  // source bytes of two pixels
  ConvForm plain;
  std::vector<ConvForm> simd;
};

const std::vector<Family>& families() {
  static const std::vector<Family> f = {
      {"rgb32", 8, {"c", vp6_rgb32_to_yv12_c}, {{"mmx", vp6_rgb32_to_yv12_mmx}, {"sse", vp6_rgb32_to_yv12_sse}}},
      {"rgb24", 6, {"c", vp6_rgb24_to_yv12_c}, {{"mmx", vp6_rgb24_to_yv12_mmx}, {"sse", vp6_rgb24_to_yv12_sse}}},
      {"uyvy", 4, {"c", vp6_uyvy_to_yv12_c}, {{"mmx", vp6_uyvy_to_yv12_mmx}}},
      {"yuyv", 4, {"c", vp6_yuyv_to_yv12_c}, {{"mmx", vp6_yuyv_to_yv12_mmx}}},
      {"yvyu", 4, {"c", vp6_yvyu_to_yv12_c}, {{"mmx", vp6_yvyu_to_yv12_mmx}}},
  };
  return f;
}

// The planes one converter call writes, in guarded buffers prefilled with a
// marker, so that bytes between the width and the stride must stay put too.
struct Output {
  static constexpr uint8_t kMarker = 0x5A;
  int32_t y_stride;
  Guarded<uint8_t> y, u, v;
  Output(int32_t height, int32_t y_stride)
      : y_stride(y_stride),
        y(size_t(height) * size_t(y_stride)),
        u(size_t((height + 1) / 2) * size_t(y_stride / 2)),
        v(size_t((height + 1) / 2) * size_t(y_stride / 2)) {
    std::memset(y.data(), kMarker, y.size());
    std::memset(u.data(), kMarker, u.size());
    std::memset(v.data(), kMarker, v.size());
  }
  bool guards_intact() const { return y.guards_intact() && u.guards_intact() && v.guards_intact(); }
};

bool same_planes(Output& a, Output& b) {
  return std::memcmp(a.y.data(), b.y.data(), a.y.size()) == 0 && std::memcmp(a.u.data(), b.u.data(), a.u.size()) == 0 &&
         std::memcmp(a.v.data(), b.v.data(), a.v.size()) == 0;
}

struct SizeCase {
  int32_t width, height;
  int32_t src_pad, y_pad;  // bytes added to the tight source and luma strides
};

// Widths of every class: below one SIMD step, exactly one or two steps, a
// step plus a pair, odd widths; strides that are not multiples of 16.
// clang-format off
const SizeCase kSizes[] = {
    {1, 1, 0, 1},   {2, 2, 0, 0},   {3, 3, 1, 1},   {4, 2, 0, 0},   {6, 4, 3, 2},   {7, 5, 0, 1},
    {8, 2, 0, 0},   {9, 3, 5, 3},   {10, 6, 2, 0},  {12, 1, 0, 2},  {15, 7, 1, 1},  {16, 4, 0, 0},
    {17, 3, 7, 5},  {18, 2, 0, 2},  {24, 5, 3, 6},  {30, 8, 1, 4},  {33, 9, 11, 3}, {64, 4, 0, 0},
    {70, 6, 13, 10}, {176, 6, 5, 18},
};
// clang-format on

class ColorConvSimdTest : public ::testing::TestWithParam<Pattern> {};

TEST_P(ColorConvSimdTest, EveryFormMatchesPlain) {
  const Pattern pattern = GetParam();
  for (const Family& fam : families())
    for (const SizeCase& s : kSizes) {
      const int32_t pairs = (s.width + 1) / 2;
      const int32_t src_stride = pairs * fam.bytes_per_pixel_pair + s.src_pad;
      const int32_t y_stride = s.width + s.y_pad + (s.width & 1);  // room for the chroma of an odd width
      // The source is exactly as long as the picture: any read past its last
      // pixel leaves the allocation.
      const size_t src_bytes =
          size_t(s.height - 1) * size_t(src_stride) + size_t(pairs * fam.bytes_per_pixel_pair) -
          ((s.width & 1) && fam.bytes_per_pixel_pair != 4 ? size_t(fam.bytes_per_pixel_pair / 2) : 0);
      std::vector<uint8_t> src(src_bytes);
      Rng rng(uint32_t(1000 + s.width * 37 + s.height));
      for (size_t i = 0; i < src.size(); ++i)
        src[i] = dsptest::pattern_pixel(pattern, rng, int(i / size_t(src_stride)), int(i % size_t(src_stride)));
      Output ref(s.height, y_stride);
      fam.plain.fn(src.data(), s.width, s.height, ref.y.data(), ref.u.data(), ref.v.data(), src_stride, y_stride);
      ASSERT_TRUE(ref.guards_intact()) << fam.name;
      for (const ConvForm& f : fam.simd) {
        Output out(s.height, y_stride);
        f.fn(src.data(), s.width, s.height, out.y.data(), out.u.data(), out.v.data(), src_stride, y_stride);
        EXPECT_TRUE(same_planes(ref, out))
            << fam.name << "_" << f.name << " " << s.width << "x" << s.height << " " << dsptest::pattern_name(pattern);
        EXPECT_TRUE(out.guards_intact()) << fam.name << "_" << f.name << " " << s.width << "x" << s.height;
      }
    }
}

INSTANTIATE_TEST_SUITE_P(Patterns, ColorConvSimdTest, ::testing::ValuesIn(dsptest::kAllPatterns),
                         [](const auto& info) { return std::string(dsptest::pattern_name(info.param)); });

TEST(ColorConvSimd, ReferenceColoursInEveryForm) {
  // Black, white and pure red as uniform 2 x 2 blocks, four blocks side by
  // side so that the SIMD steps see them too.
  struct Colour {
    uint8_t b, g, r, y, u, v;
  };
  const Colour kColours[] = {{0, 0, 0, 16, 128, 128}, {255, 255, 255, 235, 128, 128}, {0, 0, 255, 82, 90, 240}};
  for (const Colour& k : kColours)
    for (const Family& fam : families()) {
      if (fam.bytes_per_pixel_pair == 4) continue;
      const int32_t bpp = fam.bytes_per_pixel_pair / 2;
      std::vector<uint8_t> src(size_t(16 * bpp) * 2);
      for (size_t i = 0; i < src.size(); i += size_t(bpp)) {
        src[i] = k.b;
        src[i + 1] = k.g;
        src[i + 2] = k.r;
      }
      std::vector<ConvForm> forms = fam.simd;
      forms.push_back(fam.plain);
      for (const ConvForm& f : forms) {
        uint8_t y[32], u[8], v[8];
        f.fn(src.data(), 16, 2, y, u, v, 16 * bpp, 16);
        for (uint8_t s : y) ASSERT_EQ(s, k.y) << fam.name << "_" << f.name;
        for (uint8_t s : u) ASSERT_EQ(s, k.u) << fam.name << "_" << f.name;
        for (uint8_t s : v) ASSERT_EQ(s, k.v) << fam.name << "_" << f.name;
      }
    }
}

TEST(ColorConvSimd, Packed422MeansTruncateInEveryForm) {
  // U 100 over 101 gives 100, V 201 over 202 gives 201, in all eight columns.
  for (const Family& fam : families()) {
    if (fam.bytes_per_pixel_pair != 4) continue;
    // Byte positions of U and V from the plain form on one marked pair.
    uint8_t probe[8] = {0, 1, 2, 3, 0, 1, 2, 3}, py[4], pu[1], pv[1];
    fam.plain.fn(probe, 2, 2, py, pu, pv, 4, 2);
    std::vector<uint8_t> src(32);
    for (int r = 0; r < 2; ++r)
      for (int p = 0; p < 4; ++p) {
        uint8_t* q = &src[size_t(r * 16 + p * 4)];
        std::memset(q, 50 + r, 4);
        q[pu[0]] = uint8_t(100 + r);
        q[pv[0]] = uint8_t(201 + r);
      }
    std::vector<ConvForm> forms = fam.simd;
    forms.push_back(fam.plain);
    for (const ConvForm& f : forms) {
      uint8_t y[16], u[4], v[4];
      f.fn(src.data(), 8, 2, y, u, v, 16, 8);
      for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(y[i], 50) << fam.name << "_" << f.name;
        ASSERT_EQ(y[8 + i], 51) << fam.name << "_" << f.name;
      }
      for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(u[i], 100) << fam.name << "_" << f.name;
        ASSERT_EQ(v[i], 201) << fam.name << "_" << f.name;
      }
    }
  }
}

TEST(ColorConvSimd, NullPlanesAndEmptySizesWriteNothing) {
  uint8_t src[64] = {}, y[16], u[4], v[4];
  for (const Family& fam : families()) {
    std::vector<ConvForm> forms = fam.simd;
    forms.push_back(fam.plain);
    for (const ConvForm& f : forms) {
      std::memset(y, 7, sizeof y);
      f.fn(nullptr, 4, 2, y, u, v, 16, 4);
      f.fn(src, 4, 2, nullptr, u, v, 16, 4);
      f.fn(src, 4, 2, y, nullptr, v, 16, 4);
      f.fn(src, 4, 2, y, u, nullptr, 16, 4);
      f.fn(src, 0, 2, y, u, v, 16, 4);
      f.fn(src, 4, -2, y, u, v, 16, 4);
      for (uint8_t s : y) ASSERT_EQ(s, 7) << fam.name << "_" << f.name;
    }
  }
}

TEST(ColorConvSimd, SelectionByProcessorType) {
  struct Expect {
    int32_t type;
    VP6ColorConvFn rgb32, rgb24, packed;  // packed: the UYVY form (the other two follow it)
  };
  const Expect kPlain{0, vp6_rgb32_to_yv12_c, vp6_rgb24_to_yv12_c, vp6_uyvy_to_yv12_c};
  const Expect kMmx{0, vp6_rgb32_to_yv12_mmx, vp6_rgb24_to_yv12_mmx, vp6_uyvy_to_yv12_mmx};
  const Expect kSse{0, vp6_rgb32_to_yv12_sse, vp6_rgb24_to_yv12_sse, vp6_uyvy_to_yv12_mmx};
  for (int32_t type = -1; type <= 13; ++type) {
    const int32_t t = type == -1 ? vp6e_get_cpu_type() : type;
    const Expect& e = (t == 1 || t == 3 || t == 6 || t == 7) ? kMmx : (t == 11 || t == 12) ? kSse : kPlain;
    ASSERT_EQ(vp6e_select_colorconv(type), 0);
    EXPECT_EQ(vp6_rgb32_to_yv12.fn.load(), e.rgb32) << type;
    EXPECT_EQ(vp6_rgb24_to_yv12.fn.load(), e.rgb24) << type;
    EXPECT_EQ(vp6_uyvy_to_yv12.fn.load(), e.packed) << type;
    const bool packed_simd = e.packed == vp6_uyvy_to_yv12_mmx;
    EXPECT_EQ(vp6_yuyv_to_yv12.fn.load(), packed_simd ? vp6_yuyv_to_yv12_mmx : vp6_yuyv_to_yv12_c) << type;
    EXPECT_EQ(vp6_yvyu_to_yv12.fn.load(), packed_simd ? vp6_yvyu_to_yv12_mmx : vp6_yvyu_to_yv12_c) << type;
  }
  vp6e_select_colorconv(0);
}

}  // namespace
