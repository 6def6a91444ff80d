// Variance, difference variance, macroblock energies and the reconstruction
// error measure.
#include "tests/vp6/dsp/harness.h"

namespace dsptest {
namespace {

// Every entry pairs a callable fn with the name printed on a mismatch, so the tests loop over
// whatever forms() returns.
const auto kVariance = vp6_registry::variance8x8.forms();
const auto kDiffVariance = vp6_registry::diff_variance8x8.forms();
const auto kVdiff1 = vp6_registry::mb_vdiff1_energy.forms();
const auto kVdiff2 = vp6_registry::mb_vdiff2_energy.forms();

// Straight from the definition, in 64-bit arithmetic.
uint32_t variance_ref(const uint8_t* s, int ss, const uint8_t* r1, const uint8_t* r2, int rs) {
  // The result is 64 times the sum of squares minus the square of the sum, which is 64 x 64 times
  // the variance and needs no division. Differences stay within -255 to 255, so it is at most 64 x
  // 64 x 65025 = 266342400 and fits 32 bits.
  int64_t sum = 0, sq = 0;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) {
      int32_t v = s[r * ss + c];
      // The pointers choose the case: a null r1 gives the plain variance, r1 equal to r2 a single
      // reference, and two distinct pointers their average rounded down, so 10 and 11 give 10.
      if (r1) v -= r1 == r2 ? r1[r * rs + c] : (r1[r * rs + c] + r2[r * rs + c]) >> 1;
      sum += v;
      sq += v * v;
    }
  return uint32_t(64 * sq - sum * sum);
}

struct VarCase {
  Pattern src, ref;
  int stride;
};

class DspVarianceTest : public ::testing::TestWithParam<VarCase> {};

TEST_P(DspVarianceTest, EveryFormMatchesPlain) {
  const VarCase& k = GetParam();
  // The reference stride differs from the source stride, so a form that steps one plane by the
  // other's stride reads wrong pixels and fails.
  Plane src(48, 48, k.stride), ref1(48, 48, k.stride + 3), ref2(48, 48, k.stride + 3);
  Rng rng(77 + k.stride);
  src.fill(k.src, rng);
  ref1.fill(k.ref, rng);
  ref2.fill(Pattern::kRandom, rng);
  for (int trial = 0; trial < 16; ++trial) {
    const uint8_t* s = src.at(rng.uniform(0, 40), rng.uniform(0, 40));
    const uint8_t* a = ref1.at(rng.uniform(-8, 40), rng.uniform(-8, 40));
    const uint8_t* b = ref2.at(rng.uniform(-8, 40), rng.uniform(-8, 40));
    const int ss = src.stride(), rs = ref1.stride();
    const uint32_t var = variance_ref(s, ss, nullptr, nullptr, 0);
    // The plain form is itself held to the 64-bit definition, and a mismatch stops the test before
    // the other forms are compared.
    ASSERT_EQ(vp6_variance8x8_c(s, ss), var);
    for (const auto& f : kVariance) EXPECT_EQ(f.fn(s, ss), var) << f.name;
    const uint32_t one = variance_ref(s, ss, a, a, rs), two = variance_ref(s, ss, a, b, rs);
    for (const auto& f : kDiffVariance) {
      EXPECT_EQ(f.fn(s, ss, a, a, rs), one) << f.name;
      EXPECT_EQ(f.fn(s, ss, a, b, rs), two) << f.name;
    }
    end_simd();
  }

  // Macroblock energies on an aligned macroblock (stride a multiple of 16).
  Plane mb(64, 64, 128);
  mb.fill(k.src, rng);
  VP6MacroblockView view{};
  // The base pointer is moved back by 5 rows and 16 columns, and src_offset adds the same amount
  // again, so the two cancel to row 16, column 16. A form that ignored src_offset would read other
  // pixels.
  view.source = mb.at(0, 0) - 5 * 128 - 16;
  view.block[0].src_offset = 5 * 128 + 16 + 16 * 128 + 16;  // row 16, column 16 of the plane
  view.source_luma_stride = 128;
  // The expected energies come from the plain forms here; the hand-computed answers are in
  // EnergiesSeeOnlyTheirRows.
  const uint32_t e1 = vp6_mb_vdiff1_energy_c(&view), e2 = vp6_mb_vdiff2_energy_c(&view);
  for (const auto& f : kVdiff1) EXPECT_EQ(f.fn(&view), e1) << f.name;
  for (const auto& f : kVdiff2) EXPECT_EQ(f.fn(&view), e2) << f.name;
  end_simd();
  EXPECT_TRUE(src.guards_intact() && ref1.guards_intact() && mb.guards_intact());
}

std::vector<VarCase> var_cases() {
  std::vector<VarCase> v;
  // With the odd stride 101, successive rows start at different alignments.
  for (Pattern s : kAllPatterns)
    for (Pattern r : {Pattern::kRandom, Pattern::kMax, Pattern::kAlternate}) v.push_back({s, r, 101});
  v.push_back({Pattern::kRandom, Pattern::kZero, 128});
  return v;
}

INSTANTIATE_TEST_SUITE_P(Cases, DspVarianceTest, ::testing::ValuesIn(var_cases()),
                         [](const ::testing::TestParamInfo<VarCase>& i) {
                           return std::string(pattern_name(i.param.src)) + "_" + pattern_name(i.param.ref) + "_" +
                                  std::to_string(i.param.stride);
                         });

TEST(DspVarianceKnownAnswers, FlatAndHalfBlocks) {
  alignas(16) uint8_t flat[64], half[64], ten[64], eleven[64], shifted[64];
  std::memset(flat, 77, 64);
  for (int i = 0; i < 64; ++i) half[i] = i < 32 ? 0 : 255;
  std::memset(ten, 10, 64);
  std::memset(eleven, 11, 64);
  // Gives 20 or 147. Against half and ten, whose truncated averages are 5 and 132, the difference
  // is 15 everywhere and the variance 0. An average rounded up would give 133, differences of 15
  // and 14, and a result of 1024.
  for (int i = 0; i < 64; ++i) shifted[i] = uint8_t(half[i] / 2 + 20);
  for (const auto& f : kVariance) {
    EXPECT_EQ(f.fn(flat, 8), 0u) << f.name;
    // 32 pixels of 255: 64 x 2080800 - 8160 x 8160 = 66585600.
    EXPECT_EQ(f.fn(half, 8), 66585600u) << f.name;
  }
  for (const auto& f : kDiffVariance) {
    EXPECT_EQ(f.fn(half, 8, half, half, 8), 0u) << f.name;
    EXPECT_EQ(f.fn(eleven, 8, ten, ten, 8), 0u) << f.name;  // constant difference
    // References 10 and 11 average (truncated) to 10: the difference is a
    // constant 1 against a source of 11.
    EXPECT_EQ(f.fn(eleven, 8, ten, eleven, 8), 0u) << f.name;
    EXPECT_EQ(f.fn(shifted, 8, half, ten, 8), variance_ref(shifted, 8, half, ten, 8)) << f.name;
  }
  end_simd();
}

TEST(DspVarianceKnownAnswers, EnergiesSeeOnlyTheirRows) {
  // Row 15 alone differs: the one-apart energy never reads it, the two-apart
  // energy compares it with row 13 across 16 columns.
  alignas(16) uint8_t px[16 * 16];
  std::memset(px, 100, sizeof px);
  std::memset(px + 15 * 16, 107, 16);
  VP6MacroblockView view{};
  view.source = px;
  view.source_luma_stride = 16;
  for (const auto& f : kVdiff1) EXPECT_EQ(f.fn(&view), 0u) << f.name;
  // 16 columns x 7 x 7 = 784, the bare sum of squares without scaling.
  for (const auto& f : kVdiff2) EXPECT_EQ(f.fn(&view), 16u * 49) << f.name;
  end_simd();
}

TEST(DspReconErrorKnownAnswers, ExactAndOnePixelOff) {
  alignas(16) uint8_t src[32 * 32], rec[24 * 24];
  Rng rng(3);
  for (auto& p : src) p = rng.byte();
  VP6MacroblockView view{};
  view.source = src;
  view.recon = rec;
  // Source row 8, column 8 and reconstruction row 4, column 4, with different strides, so mixing
  // up the two offsets or strides shows.
  view.block[4] = {uint32_t(8 * 32 + 8), 32, uint32_t(4 * 24 + 4), 24};
  for (int r = 0; r < 8; ++r) std::memcpy(rec + (4 + r) * 24 + 4, src + (8 + r) * 32 + 8, 8);
  EXPECT_EQ(vp6_block_recon_error(&view, 4), 0u);
  rec[(4 + 3) * 24 + 4 + 5] = uint8_t(src[(8 + 3) * 32 + 8 + 5] ^ 0);  // unchanged
  const uint8_t orig = src[(8 + 3) * 32 + 8 + 5];
  // Moves the pixel by exactly 3 in whichever direction does not wrap around the byte.
  rec[(4 + 3) * 24 + 4 + 5] = uint8_t(orig >= 3 ? orig - 3 : orig + 3);
  EXPECT_EQ(vp6_block_recon_error(&view, 4), 1728u);  // (9 + 2 x 9) << 6
  // Against the definition on a random reconstruction.
  for (auto& p : rec) p = rng.byte();
  // q sums the squared differences and m keeps the largest absolute one, whose square counts twice
  // on top of the sum.
  uint32_t q = 0, m = 0;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) {
      const int a = std::abs(src[(8 + r) * 32 + 8 + c] - rec[(4 + r) * 24 + 4 + c]);
      q += uint32_t(a * a);
      m = std::max<uint32_t>(m, uint32_t(a));
    }
  EXPECT_EQ(vp6_block_recon_error(&view, 4), (q + 2 * m * m) << 6);
}

}  // namespace
}  // namespace dsptest
