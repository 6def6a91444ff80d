// Block differences, the zero test and the spatial pre-filter residuals.
#include "tests/vp6/dsp/harness.h"

namespace dsptest {
namespace {

// The registry lists the forms of each kernel, so a form added there is run by the tests below
// with no change here.
const auto kSub = vp6_registry::sub8x8.forms();
const auto kSub128 = vp6_registry::sub8x8_128.forms();
const auto kSubAvg = vp6_registry::sub8x8_avg2.forms();

// The parameters are the source pattern, the pattern of the first prediction and the source
// stride.
class DspDiffTest : public ::testing::TestWithParam<std::tuple<Pattern, Pattern, int>> {};

TEST_P(DspDiffTest, EveryFormMatchesTheDefinition) {
  const auto [sp, pp, stride] = GetParam();
  // The predictions' stride is 5 more than the source's, so a form that steps one block by the
  // other's stride reads the wrong rows and fails.
  Plane src(24, 24, stride), p1(24, 24, stride + 5), p2(24, 24, stride + 5);
  Rng rng(stride);
  src.fill(sp, rng);
  p1.fill(pp, rng);
  p2.fill(Pattern::kRandom, rng);
  // The three blocks start at different offsets, and each stays inside its 24 x 24 plane: the last
  // takes rows 2 to 9 and columns 9 to 16.
  const uint8_t* s = src.at(3, 5);
  const uint8_t* a = p1.at(7, 1);
  const uint8_t* b = p2.at(2, 9);
  const int ss = src.stride(), ps = p1.stride();
  int16_t want[64], want128[64], want_avg[64];
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) {
      want[8 * r + c] = int16_t(s[r * ss + c] - a[r * ps + c]);
      want128[8 * r + c] = int16_t(s[r * ss + c] - 128);
      // The average is rounded down before it is subtracted: predictions 3 and 4 average to 3,
      // where a form that rounds up would give 4 and a residual one lower.
      want_avg[8 * r + c] = int16_t(s[r * ss + c] - ((a[r * ps + c] + b[r * ps + c]) >> 1));
    }
  for (const auto& f : kSub) {
    // A new buffer for each form, so that a form which writes too little cannot pass on the
    // results of the one before.
    Guarded<int16_t> out(64);
    f.fn(s, a, out.data(), 0, 0, ss, ps);
    EXPECT_EQ(0, std::memcmp(out.data(), want, sizeof want)) << f.name;
    EXPECT_TRUE(out.guards_intact()) << f.name;
  }
  for (const auto& f : kSub128) {
    Guarded<int16_t> out(64);
    f.fn(s, out.data(), 0, 0, ss);
    EXPECT_EQ(0, std::memcmp(out.data(), want128, sizeof want128)) << f.name;
    EXPECT_TRUE(out.guards_intact()) << f.name;
  }
  for (const auto& f : kSubAvg) {
    Guarded<int16_t> out(64);
    f.fn(s, a, b, out.data(), 0, 0, ss, ps);
    EXPECT_EQ(0, std::memcmp(out.data(), want_avg, sizeof want_avg)) << f.name;
    // Equal predictions give the plain difference.
    f.fn(s, a, a, out.data(), 0, 0, ss, ps);
    EXPECT_EQ(0, std::memcmp(out.data(), want, sizeof want)) << f.name << " equal preds";
    EXPECT_TRUE(out.guards_intact()) << f.name;
  }
  // MMX registers overlap the x87 ones, so this follows the last form, before other code may use
  // floating point.
  end_simd();
}

// Stride 77 is odd, so the alignment of the source changes from row to row; the predictions then
// run at 77, 82 and 95.
INSTANTIATE_TEST_SUITE_P(Cases, DspDiffTest,
                         ::testing::Combine(::testing::ValuesIn(kAllPatterns),
                                            ::testing::Values(Pattern::kRandom, Pattern::kZero, Pattern::kMax),
                                            ::testing::Values(72, 77, 90)),
                         [](const auto& i) {
                           return std::string(pattern_name(std::get<0>(i.param))) + "_" +
                                  pattern_name(std::get<1>(i.param)) + "_" + std::to_string(std::get<2>(i.param));
                         });

// The differences span -255 to 255, which needs nine bits: a form that saturates or wraps at eight
// bits fails here. Blocks are uniform, so checking one element stands for the expected value of
// all 64.
TEST(DspDiffKnownAnswers, Extremes) {
  alignas(16) uint8_t zero[64] = {}, full[64], one[64], hi[64];
  std::memset(full, 255, 64);
  std::memset(one, 1, 64);
  std::memset(hi, 254, 64);
  alignas(16) int16_t out[64];
  for (const auto& f : kSub) {
    f.fn(full, zero, out, 0, 0, 8, 8);
    EXPECT_EQ(out[63], 255) << f.name;
    f.fn(zero, full, out, 0, 0, 8, 8);
    EXPECT_EQ(out[0], -255) << f.name;
  }
  for (const auto& f : kSub128) {
    f.fn(zero, out, 0, 0, 8);
    EXPECT_EQ(out[5], -128) << f.name;
    f.fn(full, out, 0, 0, 8);
    EXPECT_EQ(out[5], 127) << f.name;
  }
  for (const auto& f : kSubAvg) {
    f.fn(zero, zero, one, out, 0, 0, 8, 8);
    EXPECT_EQ(out[9], 0) << f.name;  // (0 + 1) >> 1 = 0
    f.fn(full, hi, full, out, 0, 0, 8, 8);
    EXPECT_EQ(out[9], 1) << f.name;  // 255 - ((254 + 255) >> 1)
  }
  end_simd();
}

TEST(DspBlockIsZero, OnlyAnAllZeroBlock) {
  int16_t b[64] = {};
  EXPECT_EQ(vp6_block_is_zero(b), 1);
  // The last element alone is set, and to a negative value, so a test that stops early or looks
  // only for positive values would miss it.
  b[63] = -1;
  EXPECT_EQ(vp6_block_is_zero(b), 0);
}

// Nine weights row by row, then the divisor; index 4 is the pixel itself, and index 5, used
// further down, its right neighbour.
VP6FilterKernel3x3 identity() { return {{0, 0, 0, 0, 1, 0, 0, 0, 0}, 1}; }

TEST(DspPrefilterKnownAnswers, IdentityKernelGivesPlainResiduals) {
  // A 3 x 3 kernel reads one pixel beyond the block on every side; starting at (4, 4) keeps those
  // reads inside the 16 x 16 plane.
  Plane src(16, 16, 48), pred(16, 16, 48);
  Rng rng(8);
  src.fill(Pattern::kRandom, rng);
  pred.fill(Pattern::kRandom, rng);
  const VP6FilterKernel3x3 k = identity();
  int16_t intra[64], inter[64];
  vp6_prefilter_intra8x8(src.at(4, 4), intra, 48, &k);
  vp6_prefilter_inter8x8(src.at(4, 4), pred.at(4, 4), inter, 48, 48, &k);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) {
      EXPECT_EQ(intra[8 * r + c], src.at(4 + r, 4 + c)[0] - 128);
      EXPECT_EQ(inter[8 * r + c], src.at(4 + r, 4 + c)[0] - pred.at(4 + r, 4 + c)[0]);
    }
}

// A 10x10 source around one 8x8 block whose centre pixel alone is set, with
// a kernel that reads only the right neighbour: the filtered value of every
// pixel is its right neighbour's, so each case below is a single pixel.
struct InterCase {
  // In the notes on the cases, d is src - pred and f is right - pred; want is the residual
  // expected at the block's first pixel.
  int src, right, pred, want;
};

TEST(DspPrefilterKnownAnswers, InterTakesTheFilterOnlyWhenClearlySmaller) {
  const VP6FilterKernel3x3 right{{0, 0, 0, 0, 0, 1, 0, 0, 0}, 1};
  const InterCase cases[] = {
      {14, 0, 10, 4},    // |d| = 4: d kept whatever the filter says
      {20, 15, 10, 5},   // d = 10, f = 5: 10 > 5 + 4, filter taken
      {20, 16, 10, 10},  // f = 6: 10 is not above 10, d kept
      {20, 5, 10, -5},   // f = -5: 10 > 9, filter taken
  };
  for (const auto& k : cases) {
    alignas(16) uint8_t src[10 * 10] = {}, pred[64] = {};
    // The block starts at src + 11, one row of 10 and one column in, so this is its first pixel
    // and the next index its right neighbour. The prediction has no such border, hence its stride
    // of 8.
    src[1 * 10 + 1] = uint8_t(k.src);
    src[1 * 10 + 2] = uint8_t(k.right);
    pred[0] = uint8_t(k.pred);
    int16_t out[64];
    vp6_prefilter_inter8x8(src + 11, pred, out, 10, 8, &right);
    EXPECT_EQ(out[0], k.want) << k.src << " " << k.right << " " << k.pred;
  }
}

TEST(DspPrefilterKnownAnswers, DivisionTruncatesAndFlatRegionsStayFlat) {
  // Weights summing to -7 over a region of 1s, divisor 2: -3.5 -> -3.
  const VP6FilterKernel3x3 neg{{-1, -1, -1, -1, -1, -1, -1, 0, 0}, 2};
  // The weights add up to 16, the divisor, so a flat 90 gives 90 * 16 / 16 = 90 and a residual of
  // -38.
  const VP6FilterKernel3x3 blur{{1, 2, 1, 2, 4, 2, 1, 2, 1}, 16};
  alignas(16) uint8_t ones[10 * 10], flat[10 * 10];
  std::memset(ones, 1, sizeof ones);
  std::memset(flat, 90, sizeof flat);
  int16_t out[64];
  vp6_prefilter_intra8x8(ones + 11, out, 10, &neg);
  // Dividing with an arithmetic shift would round -3.5 down to -4 and give -132 in place of -131.
  EXPECT_EQ(out[0], -3 - 128);
  vp6_prefilter_intra8x8(flat + 11, out, 10, &blur);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(out[i], 90 - 128);
}

TEST(DspPrefilterKnownAnswers, ZeroDivisorAndHugeWeightsAreSafe) {
  // No result is defined for these kernels; they must not crash (a zero
  // divisor leaves the source unfiltered).
  const VP6FilterKernel3x3 zero_div{{1, 1, 1, 1, 1, 1, 1, 1, 1}, 0};
  // 200 * INT32_MAX already exceeds 32 bits for a single weight, and the divisor of -1 brings in
  // INT32_MIN / -1, whose quotient has no 32-bit value. The two calls with this kernel are
  // therefore made without comparing their output.
  const VP6FilterKernel3x3 huge{
      {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}, -1};
  alignas(16) uint8_t px[10 * 10];
  std::memset(px, 200, sizeof px);
  int16_t out[64];
  vp6_prefilter_intra8x8(px + 11, out, 10, &zero_div);
  EXPECT_EQ(out[0], 200 - 128);
  vp6_prefilter_intra8x8(px + 11, out, 10, &huge);
  vp6_prefilter_inter8x8(px + 11, px + 11, out, 10, 10, &huge);
}

}  // namespace
}  // namespace dsptest
