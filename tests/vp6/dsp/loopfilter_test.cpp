// Prediction loop filter and the plane clamp.
#include "tests/vp6/dsp/harness.h"

namespace dsptest {
namespace {

const auto kHoriz = vp6_registry::loop_filter_horiz_edge.forms();
const auto kVert = vp6_registry::loop_filter_vert_edge.forms();

// The encoder's 12x12 prediction window, rows 16 bytes apart, with spare rows
// above and below so the MMX form's wider reads stay in the buffer.
struct Window {
  static constexpr int kStride = 16;
  Guarded<uint8_t> buf{kStride * 20};
  uint8_t* at(int r, int c) { return buf.data() + (r + 4) * kStride + c; }
  void fill(Pattern p, Rng& rng) {
    for (int r = -4; r < 16; ++r)
      for (int c = 0; c < kStride; ++c) *at(r, c) = pattern_pixel(p, rng, r, c);
  }
};

class DspLoopFilterTest : public ::testing::TestWithParam<Pattern> {};

TEST_P(DspLoopFilterTest, MmxMatchesPlainAtEveryQuantiserAndEdge) {
  Rng rng(31 + int(GetParam()));
  for (uint32_t q = 0; q < 64; ++q)
    for (int k = 1; k < 8; ++k)
      for (int vertical = 0; vertical < 2; ++vertical) {
        Window src;
        src.fill(GetParam(), rng);
        std::vector<uint8_t> want;
        for (const auto& f : vertical ? kVert : kHoriz) {
          Window w;
          std::memcpy(w.buf.data(), src.buf.data(), w.buf.size());
          uint8_t* p = vertical ? w.at(0, 2 + k) : w.at(2 + k, 0);
          f.fn(q, p, Window::kStride);
          end_simd();
          ASSERT_TRUE(w.buf.guards_intact()) << f.name;
          std::vector<uint8_t> got(w.buf.data(), w.buf.data() + w.buf.size());
          if (want.empty()) {
            want = got;
            // Only b and c of the 12 positions may change.
            for (int r = -4; r < 16; ++r)
              for (int c = 0; c < 16; ++c) {
                const bool bc = vertical ? (r >= 0 && r < 12 && (c == 1 + k || c == 2 + k))
                                         : (c < 12 && (r == 1 + k || r == 2 + k));
                if (bc) continue;
                ASSERT_EQ(*w.at(r, c), *src.at(r, c)) << r << "," << c;
              }
          } else {
            ASSERT_EQ(got, want) << f.name << " q " << q << " k " << k << " v " << vertical;
          }
        }
      }
}

INSTANTIATE_TEST_SUITE_P(Cases, DspLoopFilterTest, ::testing::ValuesIn(kAllPatterns),
                         [](const auto& i) { return std::string(pattern_name(i.param)); });

// One position across a horizontal edge: a, b above, c, d below.
struct Step {
  uint32_t q;
  uint8_t a, b, c, d, nb, nc;
};

TEST(DspLoopFilterKnownAnswers, Corrections) {
  // clang-format off
  const Step steps[] = {
      {10, 0, 0, 64, 64, 0, 64},     // v = 16, T = 8: 2T, no correction
      {6, 0, 0, 64, 64, 4, 60},      // T = 10: correction 4
      {6, 64, 64, 0, 0, 60, 4},      // v = -16 (floor of -15.5): -4
      {6, 0, 100, 100, 0, 100, 100}, // v = 0
      {6, 250, 250, 255, 255, 251, 254}, // v = 14 >> 3 = 1
      {6, 255, 250, 255, 190, 255, 245}, // v = 10 = T: b + 10 clamps at 255
      {6, 70, 0, 3, 0, 10, 0},           // v = 10: c - 10 clamps at 0
      // a = b = 0, c = d = x gives v = (2x + 4) >> 3.
      {0, 0, 0, 106, 106, 1, 105},   // T = 14, V = 27: corrected by 1
      {0, 0, 0, 110, 110, 0, 110},   // V = 28 = 2T: none
      {63, 0, 0, 2, 2, 1, 1},        // T = 2, V = 1 -> 1
      {63, 0, 0, 6, 6, 2, 4},        // V = 2 -> 2
      {63, 0, 0, 10, 10, 1, 9},      // V = 3 -> 1
      {63, 0, 0, 14, 14, 0, 14},     // V = 4: none
  };
  // clang-format on
  for (const auto& s : steps)
    for (int vertical = 0; vertical < 2; ++vertical)
      for (const auto& f : vertical ? kVert : kHoriz) {
        Window w;
        for (int r = -4; r < 16; ++r)
          for (int c = 0; c < 16; ++c) {
            const int along = vertical ? c : r;  // distance across the edge at 4
            *w.at(r, c) = along <= 2 ? s.a : along == 3 ? s.b : along == 4 ? s.c : s.d;
          }
        uint8_t* p = vertical ? w.at(0, 4) : w.at(4, 0);
        f.fn(s.q, p, Window::kStride);
        end_simd();
        for (int i = 0; i < 12; ++i) {
          const uint8_t nb = vertical ? *w.at(i, 3) : *w.at(3, i);
          const uint8_t nc = vertical ? *w.at(i, 4) : *w.at(4, i);
          ASSERT_EQ(nb, s.nb) << f.name << " q " << s.q << " a " << int(s.a);
          ASSERT_EQ(nc, s.nc) << f.name << " q " << s.q << " c " << int(s.c);
        }
        // The 13th position is never touched.
        const uint8_t past = vertical ? *w.at(12, 3) : *w.at(3, 12);
        EXPECT_EQ(past, s.b) << f.name;
      }
}

// Frame buffers over plain arrays: luma only, stride a multiple of 16.
struct Picture {
  std::vector<uint8_t> mem;
  VP6FrameBuffer fb{};
  Picture(int w, int h, int stride) : mem(size_t(stride) * h + 64) {
    uint8_t* base = mem.data() + (64 - reinterpret_cast<uintptr_t>(mem.data()) % 16) % 16;
    fb.y_width = w;
    fb.y_height = h;
    fb.y_stride = stride;
    fb.y = base;
  }
};

TEST(DspPlaneClamp, SimdFormsMatchThePlainFormInTheOtherDirection) {
  Rng rng(41);
  for (int w : {16, 37, 64}) {
    Picture src(w, 9, 80), plain_out(w, 9, 80), mmx_out(w, 9, 80), sse2_out(w, 9, 80);
    for (int i = 0; i < 80 * 9; ++i) src.fb.y[i] = rng.byte();
    for (auto [low, high] : {std::pair{16, 20}, {0, 0}, {100, 155}, {255, 0}, {0, 255}}) {
      vp6_pp_clamp_plane_c(low, high, &plain_out.fb, &src.fb);  // writes the first
      vp6_pp_clamp_plane_mmx(low, high, &src.fb, &mmx_out.fb);  // writes the second
      vp6_pp_clamp_plane_sse2(low, high, &src.fb, &sse2_out.fb);
      end_simd();
      for (int r = 0; r < 9; ++r)
        for (int c = 0; c < w; ++c) {
          const int x = src.fb.y[80 * r + c];
          const int want = x < low ? low : x > 255 - high ? 255 - high : x;
          ASSERT_EQ(plain_out.fb.y[80 * r + c], want) << low << " " << high;
          ASSERT_EQ(mmx_out.fb.y[80 * r + c], want) << low << " " << high;
          ASSERT_EQ(sse2_out.fb.y[80 * r + c], want) << low << " " << high;
        }
    }
  }
}

TEST(DspPlaneClamp, PlainFormWritesOnlyTheVisibleWidth) {
  Picture src(10, 4, 32), dst(10, 4, 32);
  for (int i = 0; i < 128; ++i) src.fb.y[i] = uint8_t(i * 2);
  std::memset(dst.fb.y, 0x77, 128);
  vp6_pp_clamp_plane_c(16, 20, &dst.fb, &src.fb);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 32; ++c) {
      const int x = src.fb.y[32 * r + c];
      EXPECT_EQ(dst.fb.y[32 * r + c], c < 10 ? (x < 16 ? 16 : x > 235 ? 235 : x) : 0x77);
    }
  Picture none(0, 4, 32);
  vp6_pp_clamp_plane_c(16, 20, &none.fb, &src.fb);  // writes nothing
}

}  // namespace
}  // namespace dsptest
