// Sub-pixel prediction: every form at every fraction, pointer relation and
// filter set against the plain form, the filter passes, and the known answers.
#include "tests/vp6/dsp/harness.h"
#include "vp6/dsp/simd_ops.h"

namespace dsptest {
namespace {

// Checks sub-pixel prediction by taking the plain forms as reference and comparing the registered
// bilinear and bicubic forms with them over pointer pairs, fractions and filter sets. The distance
// between the two source pointers tells a form which directions to filter, so the tests cover the
// distances in use and some that match no direction. Known-answer tests fix rounding, clamping and
// the order of the two passes independently of the plain forms' sweep. The last group goes one
// level down and compares the individual filter passes, including those that differ in output type
// or in how they overflow. Output blocks are packed eight to a row.
const auto kBilinear = vp6_registry::predict_bilinear.forms();
const auto kBicubic = vp6_registry::predict_bicubic.forms();

// The pointer pairs the encoder passes (in both orders), from the block at p.
std::vector<std::pair<const uint8_t*, const uint8_t*>> pairs_at(const uint8_t* p, int s) {
  // The first eight pairs are four relations in both orders, with p as the lower address. In the
  // last four the second pointer lies before p, so the lower address is up to one row and one
  // column earlier.
  return {{p, p + 1},     {p + 1, p},     {p, p + s}, {p + s, p}, {p, p + s + 1}, {p + s + 1, p},
          {p, p + s - 1}, {p + s - 1, p}, {p, p - 1}, {p, p - s}, {p, p - s - 1}, {p, p - s + 1}};
}

// Columns in fours: outer, inner, inner, outer, ... (a sharp edge pair every
// four pixels, where the four-tap filters overshoot).
void fill_edges(uint8_t* px, int stride, int rows, uint8_t inner, uint8_t outer) {
  // Rows are identical, so only horizontal filtering sees an edge. A four-tap filter based at
  // column 5 reads columns 4 to 7: outer, inner, inner, outer.
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < stride; ++c) px[stride * r + c] = (c % 4 == 1 || c % 4 == 2) ? inner : outer;
}

class DspSubpelTest : public ::testing::TestWithParam<std::tuple<Pattern, int>> {};

TEST_P(DspSubpelTest, EveryFormMatchesPlain) {
  const auto [pattern, stride] = GetParam();
  Plane ref(40, 40, stride);
  Rng rng(stride * 3 + int(pattern));
  ref.fill(pattern, rng);
  // Starting 12 rows and columns in leaves room for the four-tap reach of one pixel before and two
  // after, even when the pair steps back by one.
  const uint8_t* p = ref.at(12, 12);
  for (const auto& [a, b] : pairs_at(p, stride)) {
    for (int fx = 0; fx < 8; ++fx)
      for (int fy = 0; fy < 8; ++fy) {
        alignas(16) uint8_t want8[64];
        vp6_predict_bilinear_c(a, b, want8, stride, fx, fy);
        for (const auto& f : kBilinear) {
          Guarded<uint8_t> out(64);
          f.fn(a, b, out.data(), stride, fx, fy);
          end_simd();
          ASSERT_EQ(0, std::memcmp(out.data(), want8, 64))
              << "bilinear " << f.name << " fx " << fx << " fy " << fy << " d " << (b - a);
          ASSERT_TRUE(out.guards_intact());
        }
        // With four_tap set, 17 filter sets are run, and without it just set 0: 18 combinations
        // for each pair and fraction.
        for (int four_tap = 0; four_tap < 2; ++four_tap)
          for (int set = 0; set < (four_tap ? 17 : 1); ++set) {
            alignas(16) int16_t want[64];
            vp6_predict_bicubic_c(a, b, want, stride, fx, fy, four_tap, set);
            for (const auto& f : kBicubic) {
              Guarded<int16_t> out(64);
              f.fn(a, b, out.data(), stride, fx, fy, four_tap, set);
              end_simd();
              ASSERT_EQ(0, std::memcmp(out.data(), want, sizeof want))
                  << f.name << " set " << set << " four_tap " << four_tap << " fx " << fx << " fy " << fy << " d "
                  << (b - a);
              ASSERT_TRUE(out.guards_intact());
            }
          }
      }
  }
  EXPECT_TRUE(ref.guards_intact());
}

INSTANTIATE_TEST_SUITE_P(Cases, DspSubpelTest,
                         ::testing::Combine(::testing::ValuesIn(kAllPatterns), ::testing::Values(72, 83)),
                         [](const auto& i) {
                           // Both parameters go into the name because each pattern runs at two
                           // strides and gtest needs the names to be unique.
                           return std::string(pattern_name(std::get<0>(i.param))) + "_" +
                                  std::to_string(std::get<1>(i.param));
                         });

TEST(DspSubpelKnownAnswers, UnknownDistanceLeavesTheBlockUnchanged) {
  Plane ref(32, 32, 64);
  Rng rng(4);
  ref.fill(Pattern::kRandom, rng);
  const uint8_t* p = ref.at(8, 8);
  // At stride 64 these are distances 0, 2, 128 and 66, none of which is 1, 63, 64 or 65 in either
  // direction.
  for (const uint8_t* b : {p, p + 2, p + 2 * 64, p + 64 + 2}) {
    for (const auto& f : kBilinear) {
      uint8_t out[64];
      std::memset(out, 0x3C, 64);
      f.fn(p, b, out, 64, 3, 5);
      for (uint8_t v : out) ASSERT_EQ(v, 0x3C) << f.name;
    }
    for (const auto& f : kBicubic) {
      int16_t out[64];
      // 0x3C3C is 15420, beyond the range of a pixel, so a single written element would show.
      for (auto& v : out) v = 0x3C3C;
      f.fn(p, b, out, 64, 3, 5, 1, 7);
      for (int16_t v : out) ASSERT_EQ(v, 0x3C3C) << f.name;
    }
  }
  end_simd();
}

TEST(DspSubpelKnownAnswers, FractionZeroCopies) {
  Plane ref(32, 32, 64);
  Rng rng(5);
  ref.fill(Pattern::kRandom, rng);
  const uint8_t* p = ref.at(8, 8);
  for (int set = 0; set < 17; ++set)
    for (const auto& f : kBicubic) {
      int16_t out[64];
      // Each form is tried with a horizontal pair and four_tap set, then with a vertical pair and
      // four_tap clear. At fraction 0 in both directions the result must be the source pixels
      // whatever the set.
      f.fn(p, p + 1, out, 64, 0, 0, 1, set);
      for (int i = 0; i < 64; ++i) ASSERT_EQ(out[i], p[(i / 8) * 64 + i % 8]) << f.name;
      f.fn(p, p + 64, out, 64, 0, 0, 0, 0);
      for (int i = 0; i < 64; ++i) ASSERT_EQ(out[i], p[(i / 8) * 64 + i % 8]) << f.name;
    }
  end_simd();
}

TEST(DspSubpelKnownAnswers, BilinearRoundingAndFourTapClamps) {
  alignas(16) uint8_t row[32 * 24];
  // Columns alternate 0/1 then 1/2: the half-pixel average rounds up.
  for (int i = 0; i < 32 * 24; ++i) row[i] = uint8_t(i % 2);
  for (const auto& f : kBilinear) {
    uint8_t out[64];
    // Column 2 is even, so the pair is 0 and 1. Without the rounding term the result would be 64
    // >> 7 = 0.
    f.fn(row + 32 * 2 + 2, row + 32 * 2 + 3, out, 32, 4, 0);
    EXPECT_EQ(out[0], 1) << f.name;  // (64 x 0 + 64 x 1 + 64) >> 7
  }
  for (int i = 0; i < 32 * 24; ++i) row[i] = uint8_t(1 + i % 2);
  for (const auto& f : kBilinear) {
    uint8_t out[64];
    f.fn(row + 32 * 2 + 2, row + 32 * 2 + 3, out, 32, 4, 0);
    EXPECT_EQ(out[0], 2) << f.name;
  }
  // Set 14, fraction 4 (-15, 79, 79, -15): outer 0 / inner 255 clamps at the
  // top (exact 315), outer 255 / inner 0 at the bottom (exact -60).
  for (int top = 0; top < 2; ++top) {
    // With 255 inside, the inner taps alone sum to 158 x 255 = 40290, above the int16_t maximum of
    // 32767. A 16-bit sum that saturates still gives the right answer, as 32767 >> 7 is 255.
    const uint8_t outer = top ? 0 : 255, inner = top ? 255 : 0;
    fill_edges(row, 32, 24, inner, outer);
    for (const auto& f : kBicubic) {
      int16_t out[64];
      f.fn(row + 32 * 4 + 5, row + 32 * 4 + 6, out, 32, 4, 0, 1, 14);  // base column 5 (1 mod 4)
      EXPECT_EQ(out[0], top ? 255 : 0) << f.name;
    }
  }
  end_simd();
}

// The byte-average passes the SSE2 forms take at the even fractions, over
// every pair of byte values, against the two-tap sum they stand for.
TEST(DspSubpelKnownAnswers, ByteAveragePassesAreTheEvenFractionTaps) {
  using vp6dsp::simd::bilinear_even_u8;
  // The aligned loads and stores below require 16-byte alignment. a holds every byte value and b
  // is refilled with each j, which makes 65536 pairs in all.
  alignas(16) uint8_t a[256], b[256], got[4][256];
  for (int i = 0; i < 256; ++i) a[i] = uint8_t(i);
  for (int j = 0; j < 256; ++j) {
    std::memset(b, j, sizeof b);
    for (int i = 0; i < 256; i += 16) {
      const __m128i va = _mm_load_si128(reinterpret_cast<const __m128i*>(a + i));
      const __m128i vb = _mm_load_si128(reinterpret_cast<const __m128i*>(b + i));
      _mm_store_si128(reinterpret_cast<__m128i*>(got[0] + i), bilinear_even_u8<0>(va, vb));
      _mm_store_si128(reinterpret_cast<__m128i*>(got[1] + i), bilinear_even_u8<2>(va, vb));
      _mm_store_si128(reinterpret_cast<__m128i*>(got[2] + i), bilinear_even_u8<4>(va, vb));
      _mm_store_si128(reinterpret_cast<__m128i*>(got[3] + i), bilinear_even_u8<6>(va, vb));
    }
    for (int k = 0; k < 4; ++k) {
      // got[k] was produced for fraction 2k, hence the doubled index; t[0] weights a and t[1]
      // weights b. At fraction 4, 10 and 11 give (640 + 704 + 64) >> 7 = 11.
      const int32_t* t = vp6_bilinear_taps[2 * k];
      for (int i = 0; i < 256; ++i)
        ASSERT_EQ(got[k][i], (t[0] * i + t[1] * j + 64) >> 7) << "fraction " << 2 * k << " a " << i << " b " << j;
    }
  }
}

TEST(DspSubpelKnownAnswers, FilterSetUsesOnlyItsLowByte) {
  Plane ref(32, 32, 64);
  Rng rng(6);
  ref.fill(Pattern::kExtremes, rng);
  const uint8_t* p = ref.at(8, 8);
  for (const auto& f : kBicubic) {
    int16_t a[64], b[64];
    f.fn(p, p + 65, a, 64, 3, 5, 1, 16);
    // 0x110 is 272 with low byte 0x10, which is 16, so both calls must select the same set. The
    // distance of 65 is one row plus one column, so both directions are filtered.
    f.fn(p, p + 65, b, 64, 3, 5, 1, 0x110);
    EXPECT_EQ(0, std::memcmp(a, b, sizeof a)) << f.name;
  }
  end_simd();
}

TEST(DspSubpelKnownAnswers, TwoDirectionFourTapClampsBetweenPasses) {
  // Sharp edges overshoot in the horizontal pass; those values are clamped
  // before the vertical pass, so the result is not that of one unclamped
  // separable convolution clamped at the end.
  Plane ref(32, 32, 64);
  Rng rng(7);
  ref.fill(Pattern::kExtremes, rng);
  const uint8_t* base = ref.at(8, 8);
  // The taps are indexed by set, then fraction, and must match the fractions 4 and 3 and the set
  // 15 passed to the predictor below.
  const auto& x = vp6_bicubic_taps[15][4];
  const auto& y = vp6_bicubic_taps[15][3];
  int16_t got[64];
  vp6_predict_bicubic_c(base, base + 65, got, 64, 4, 3, 1, 15);
  int differs = 0;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) {
      int clamped = 0, unclamped = 0;
      for (int i = 0; i < 4; ++i) {
        // Tap 1 sits on the pixel itself, so the rows run from r - 1 to r + 2 and the columns from
        // c - 1 to c + 2.
        const uint8_t* row = base + (r - 1 + i) * 64 + c;
        const int h = x[0] * row[-1] + x[1] * row[0] + x[2] * row[1] + x[3] * row[2];
        const int hr = (h + 64) >> 7;
        // The two sums differ only in whether the rounded horizontal value is clamped before the
        // vertical tap is applied.
        clamped += y[i] * (hr < 0 ? 0 : hr > 255 ? 255 : hr);
        unclamped += y[i] * hr;
      }
      auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
      EXPECT_EQ(got[8 * r + c], clamp((clamped + 64) >> 7));
      differs += clamp((clamped + 64) >> 7) != clamp((unclamped + 64) >> 7);
    }
  // At least one pixel must depend on the order; otherwise the equality above could not tell
  // clamping between passes from clamping at the end.
  EXPECT_GT(differs, 0);
}

TEST(DspFilterPasses, MmxAndSse2PassesMatchThePlainPasses) {
  Plane ref(40, 40, 96);
  Rng rng(9);
  for (Pattern pat : kAllPatterns) {
    ref.fill(pat, rng);
    const uint8_t* p = ref.at(10, 10);
    for (int set = 0; set < 17; ++set)
      for (int fx = 0; fx < 8; ++fx) {
        // Tries one fy per fx instead of all 64 pairs. As 5 and 8 share no factor, the eight fx
        // values still reach all eight fy values; set 3 with fx 2 gives 13 % 8 = 5.
        const int fy = (fx * 5 + set) % 8;
        // The SIMD passes take 16-bit taps from their own table and the plain ones 32-bit taps, so
        // a match also shows that both tables agree for this set and fraction.
        const int16_t* xt = vp6_taps_simd.bicubic[set][fx][0];
        const int16_t* yt = vp6_taps_simd.bicubic[set][fy][0];
        int16_t want[64];
        uint8_t got[64];
        vp6_filter_block2d_bicubic_i16_c(p, want, 96, vp6_bicubic_taps[set][fx], vp6_bicubic_taps[set][fy]);
        for (auto* fn : {vp6_filter_block2d_bicubic_mmx, vp6_filter_block2d_bicubic_sse2}) {
          fn(p, got, 96, xt, yt);
          end_simd();
          // Compared element by element because want is 16 bits wide and got is 8, which rules out
          // memcmp.
          for (int i = 0; i < 64; ++i) ASSERT_EQ(got[i], want[i]) << set << " " << fx;
        }
        // The argument after the stride is the distance between taps: 1 filters along the row, and
        // 96, the stride, filters down the column.
        vp6_filter_pass4_u8_i16_c(p, want, 96, 1, 8, 8, vp6_bicubic_taps[set][fx]);
        vp6_filter_pass4_horiz_mmx(p, got, 96, 0, 8, 8, xt);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(got[i], want[i]);
        vp6_filter_pass4_u8_i16_c(p, want, 96, 96, 8, 8, vp6_bicubic_taps[set][fy]);
        vp6_filter_pass4_vert_mmx(p, got, 96, 0, 8, 8, yt);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(got[i], want[i]);
        end_simd();
      }
    for (int f = 0; f < 8; ++f) {
      uint8_t want[64], got[64];
      const int16_t* t = vp6_taps_simd.bilinear[f][0];
      vp6_filter_pass2_u8_u8_c(p, want, 96, 1, 8, 8, vp6_bilinear_taps[f]);
      vp6_filter_pass2_horiz_mmx(p, got, 96, 0, 8, 8, t);
      ASSERT_EQ(0, std::memcmp(got, want, 64));
      vp6_filter_pass2_u8_u8_c(p, want, 96, 96, 8, 8, vp6_bilinear_taps[f]);
      vp6_filter_pass2_vert_mmx(p, got, 96, 0, 8, 8, t);
      ASSERT_EQ(0, std::memcmp(got, want, 64));
      end_simd();
    }
  }
}

TEST(DspFilterPasses, PlainPassTypesAgree) {
  Plane ref(40, 40, 64);
  Rng rng(10);
  ref.fill(Pattern::kRandom, rng);
  const uint8_t* p = ref.at(8, 8);
  const int32_t* t2 = vp6_bilinear_taps[3];
  const int32_t* t4 = vp6_bicubic_taps[9][5];
  uint8_t u8[64];
  int16_t i16[64], i16b[64];
  int32_t i32[64];
  vp6_filter_pass2_u8_u8_c(p, u8, 64, 1, 8, 8, t2);
  vp6_filter_pass2_u8_i16_c(p, i16, 64, 1, 8, 8, t2);
  vp6_filter_pass2_u8_i32_c(p, i32, 64, 1, 8, 8, t2);
  // The same pass with three output widths must give equal values, so the element type affects
  // storage only.
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(u8[i] == i16[i] && i16[i] == i32[i]);
  // A vertical pass over the 32-bit rows gives the two-direction filter.
  int32_t rows[9 * 8];
  // Nine rows, because the two-tap vertical pass reads one row below each of its eight output
  // rows. The buffer is packed, so that pass uses 8 as both stride and tap distance.
  vp6_filter_pass2_u8_i32_c(p, rows, 64, 1, 9, 8, t2);
  uint8_t v8[64], want8[64];
  vp6_filter_pass2_i32_u8_c(rows, v8, 8, 8, 8, 8, vp6_bilinear_taps[6]);
  vp6_filter_pass2_i32_i16_c(rows, i16, 8, 8, 8, 8, vp6_bilinear_taps[6]);
  vp6_filter_block2d_bilinear_c(p, want8, 64, t2, vp6_bilinear_taps[6]);
  vp6_filter_block2d_bilinear_i16_c(p, i16b, 64, t2, vp6_bilinear_taps[6]);
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(v8[i] == want8[i] && i16[i] == want8[i] && i16b[i] == want8[i]);
  int32_t four[11 * 8];
  // Eleven rows: one above the block, its eight, and two below, as four vertical taps need.
  // Filtering starts a row early at p - 64, so the block's own first row is at four + 8, where the
  // next pass begins.
  vp6_filter_pass4_u8_i32_c(p - 64, four, 64, 1, 11, 8, t4);
  vp6_filter_pass4_i32_i16_c(four + 8, i16, 8, 8, 8, 8, t4);
  vp6_filter_block2d_bicubic_i16_c(p, i16b, 64, t4, t4);
  EXPECT_EQ(0, std::memcmp(i16, i16b, sizeof i16));
}

TEST(DspFilterPasses, WrapAroundPassesDifferOnSharpEdges) {
  // Set 14, fraction 3 (-18, 99, 58, -11) on inner pixels of 255 and outer
  // pixels of 0: the exact sum 157 x 255 + 64 overflows 16 bits when the
  // inner taps come first, so the wrap-around pass yields 0 where the
  // saturating order yields 255.
  alignas(16) uint8_t px[32 * 24];
  fill_edges(px, 32, 24, 255, 0);
  const int16_t* t = vp6_taps_simd.bicubic[14][3][0];
  uint8_t sat[64], wrap[64];
  // Row 4, column 5 puts taps 99 and 58 on the two inner columns.
  vp6_filter_pass4_horiz_mmx(px + 32 * 4 + 5, sat, 32, 0, 8, 8, t);
  vp6_filter_pass4_horiz_wrap_mmx(px + 32 * 4 + 5, wrap, 32, 0, 8, 8, t);
  EXPECT_EQ(sat[0], 255);
  // 157 x 255 + 64 = 40099 wraps to -25437 in 16 bits, which is negative after the shift and
  // clamps to 0. The saturating order stops at 32767, and 32767 >> 7 is 255.
  EXPECT_EQ(wrap[0], 0);
  // Away from the overflow both orders agree.
  Plane ref(32, 32, 64);
  Rng rng(12);
  ref.fill(Pattern::kSmooth, rng);
  // The vertical pair of passes is compared here, on a smooth pattern whose sums do not overflow,
  // so equal output is required.
  vp6_filter_pass4_vert_mmx(ref.at(8, 8), sat, 64, 0, 8, 8, vp6_taps_simd.bicubic[2][5][0]);
  vp6_filter_pass4_vert_wrap_mmx(ref.at(8, 8), wrap, 64, 0, 8, 8, vp6_taps_simd.bicubic[2][5][0]);
  EXPECT_EQ(0, std::memcmp(sat, wrap, 64));
  end_simd();
}

}  // namespace
}  // namespace dsptest
