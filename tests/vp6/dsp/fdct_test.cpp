// Forward DCT: plain known answers, SIMD forms against the plain form.
#include "tests/vp6/dsp/harness.h"

namespace dsptest {
namespace {

using Block = int16_t[64];

void fdct(vp6_fdct_sig* fn, const int16_t* in, int16_t* out) {
  alignas(16) int16_t work[64];
  std::memcpy(work, in, sizeof work);
  fn(work, out);
  end_simd();
}

const auto kSimd = vp6_registry::fdct8x8.simd_forms();

// For residuals in -255..255 a SIMD coefficient equals the plain one, except
// that at vertical frequency 2 or 6 it may be one greater.
void expect_simd_matches(const int16_t* in, const char* what) {
  alignas(16) int16_t want[64];
  fdct(vp6_fdct8x8_c, in, want);
  for (const auto& f : kSimd) {
    Guarded<int16_t> out(64);
    fdct(f.fn, in, out.data());
    for (int i = 0; i < 64; ++i) {
      const int v = i / 8;
      if ((v == 2 || v == 6) && out[i] == want[i] + 1) continue;
      ASSERT_EQ(out[i], want[i]) << f.name << " " << what << " coefficient " << i;
    }
    EXPECT_TRUE(out.guards_intact()) << f.name;
  }
}

TEST(DspFdctKnownAnswers, FlatBlocks) {
  const int dc_plain[][2] = {{1, 31}, {-1, -31}, {10, 319}, {255, 8157}, {-255, -8157}, {0, 0}};
  const int dc_alt[][2] = {{1, 28}, {-1, -28}, {10, 316}, {255, 8157}, {-255, -8157}};
  for (const auto& [x, dc] : dc_plain) {
    alignas(16) Block in, out;
    for (auto& v : in) v = int16_t(x);
    vp6_fdct8x8_c(in, out);
    EXPECT_EQ(out[0], dc) << x;
    for (int i = 1; i < 64; ++i) EXPECT_EQ(out[i], 0) << x << " at " << i;
    for (int i = 0; i < 64; ++i) EXPECT_EQ(in[i], 2 * x) << "input left doubled";
  }
  for (const auto& [x, dc] : dc_alt) {
    alignas(16) Block in, out;
    for (auto& v : in) v = int16_t(x);
    vp6_fdct8x8_alt_c(in, out);
    EXPECT_EQ(out[0], dc) << x;
    EXPECT_EQ(in[0], x) << "alt form leaves its input";
  }
}

TEST(DspFdctKnownAnswers, AlternatingColumnsAndRowsAreNotSymmetric) {
  alignas(16) Block cols, rows, out;
  for (int i = 0; i < 64; ++i) {
    cols[i] = (i % 2) ? -255 : 255;
    rows[i] = ((i / 8) % 2) ? -255 : 255;
  }
  vp6_fdct8x8_c(cols, out);
  const int at_cols[][2] = {{1, 1470}, {3, 1736}, {5, 2590}, {7, 7387}};
  for (int i = 0; i < 64; ++i) {
    int want = 0;
    for (const auto& [k, v] : at_cols)
      if (k == i) want = v;
    EXPECT_EQ(out[i], want) << i;
  }
  vp6_fdct8x8_c(rows, out);
  const int at_rows[][2] = {{8, 1470}, {24, 1734}, {40, 2595}, {56, 7391}};
  for (int i = 0; i < 64; ++i) {
    int want = 0;
    for (const auto& [k, v] : at_rows)
      if (k == i) want = v;
    EXPECT_EQ(out[i], want) << i;
  }
}

TEST(DspFdctKnownAnswers, SinglePixel) {
  alignas(16) Block in = {}, out;
  in[0] = 255;
  vp6_fdct8x8_c(in, out);
  EXPECT_EQ(out[0], 127);
  EXPECT_EQ(out[1], 176);
  EXPECT_EQ(out[8], 176);
  EXPECT_EQ(out[9], 245);
}

TEST(DspFdctEquivalence, ResidualRangeBlocks) {
  Rng rng(2024);
  alignas(16) Block in;
  for (int trial = 0; trial < 2000; ++trial) {
    random_block(rng, in, -255, 255);
    expect_simd_matches(in, "random");
  }
  const int16_t fills[] = {0, 255, -255, 1, -1};
  for (int16_t v : fills) {
    for (auto& x : in) x = v;
    expect_simd_matches(in, "flat");
  }
  for (int i = 0; i < 64; ++i) in[i] = ((i + i / 8) % 2) ? -255 : 255;
  expect_simd_matches(in, "checkerboard");
  for (int i = 0; i < 64; ++i) in[i] = (i % 2) ? -255 : 255;
  expect_simd_matches(in, "alternating columns");
  for (int trial = 0; trial < 200; ++trial) {
    for (auto& x : in) x = rng.uniform(0, 1) ? 255 : -255;
    expect_simd_matches(in, "extremes");
  }
}

TEST(DspFdctEquivalence, MmxAndSse2AgreeOnEveryInput) {
  // Including values far outside the residual range, where saturation shows.
  Rng rng(7);
  alignas(16) Block in, a, b;
  for (int trial = 0; trial < 2000; ++trial) {
    random_block(rng, in, trial % 2 ? -32768 : -4000, trial % 2 ? 32767 : 4000);
    fdct(vp6_fdct8x8_mmx, in, a);
    fdct(vp6_fdct8x8_sse2, in, b);
    ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << trial;
  }
}

TEST(DspFdctEquivalence, ColumnProductOfMinus8192IsOneGreaterInSimd) {
  // A row whose values sum to S gives the row-pass result t(S) = trunc(C4 x
  // 2S / 65536) in column 0.  With rows 1, 2, 5, 6 summing to S1, -S1, S5, S6
  // the column pass of column 0 sees a = 2 t(S1) - t(S5) + t(S6); a = -8192
  // makes the SIMD product by C6 one greater.  Row 0 feeds b of the same
  // step; some b makes y2 even, and then the difference survives the final
  // halving at vertical frequency 2.
  auto t = [](int s) {
    const int64_t p = int64_t(46341) * 2 * s;
    return int32_t(p < 0 ? -((-p) >> 16) : p >> 16);
  };
  auto spread = [](int16_t* row, int sum) {  // eight values in -255..255 summing to sum
    for (int c = 0; c < 8; ++c) row[c] = int16_t(sum / 8);
    const int rest = sum % 8;
    for (int c = 0; c < (rest < 0 ? -rest : rest); ++c) row[c] += int16_t(rest < 0 ? -1 : 1);
  };
  std::vector<int> sum_of(2 * 3000 + 1, 99999);  // t value -> row sum
  for (int s = -2040; s <= 2040; ++s) sum_of[t(s) + 3000] = s;
  int reached = 0;
  bool shown = false;
  for (int s1 = -2040; s1 <= 2040 && !shown; s1 += 7)
    for (int s5 = -2040; s5 <= 2040 && !shown; s5 += 5) {
      const int t6 = -8192 - 2 * t(s1) + t(s5);
      if (t6 < -3000 || t6 > 3000 || sum_of[t6 + 3000] == 99999) continue;
      ++reached;
      for (int s0 = 0; s0 < 4; ++s0) {
        alignas(16) Block in = {}, want, got;
        spread(in, s0);
        spread(in + 8, s1);
        spread(in + 16, -s1);
        spread(in + 40, s5);
        spread(in + 48, sum_of[t6 + 3000]);
        fdct(vp6_fdct8x8_c, in, want);
        for (const auto& f : kSimd) {
          fdct(f.fn, in, got);
          for (int i = 0; i < 64; ++i) {
            if (i == 16) continue;
            EXPECT_EQ(got[i], want[i]) << f.name << " " << i;
          }
          EXPECT_TRUE(got[16] == want[16] || got[16] == want[16] + 1) << f.name;
          if (got[16] == want[16] + 1) shown = true;
        }
      }
    }
  EXPECT_GT(reached, 0) << "no block reached the -8192 product";
  EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace dsptest
