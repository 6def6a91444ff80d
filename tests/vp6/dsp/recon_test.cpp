// Reconstruction, copy and subtraction kernels.
#include "tests/vp6/dsp/harness.h"

namespace dsptest {
namespace {

// Runs the registered forms of the 8x8 reconstruction, load, average, subtract and copy kernels
// and compares their output with arithmetic written out in the tests. A parameterised test sweeps
// predictor patterns, residual ranges and strides, and checks the whole destination plane, so
// stray writes show up as well as wrong sums. The known-answer tests then pin the clamp points,
// the truncating average and what is left in the working blocks. Coefficient blocks are packed
// eight to a row, while pixel blocks are addressed through a stride.
const auto kIntra = vp6_registry::recon_intra.forms();
const auto kInter = vp6_registry::recon_inter.forms();
const auto kAvg = vp6_registry::recon_avg2.forms();
const auto kPred16 = vp6_registry::recon_pred16.forms();
const auto kSubPred16 = vp6_registry::sub_pred16.forms();
const auto kLoad = vp6_registry::load8x8.forms();
const auto kAvg2 = vp6_registry::avg2_8x8.forms();
const auto kCopy = vp6_registry::copy8x8.forms();

int clamp(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Residuals of several ranges, kept so that every sum fits 16 bits.
void residual(Rng& rng, int16_t* r, int kind) {
  switch (kind) {
    case 0:
      random_block(rng, r, -255, 255);
      break;
    case 1:
      // Spans -32512 to 32511, so adding a predictor of at most 255 gives at most 32766, still
      // inside int16_t.
      random_block(rng, r, -32768 + 256, 32767 - 256);
      break;
    case 2:
      // The tightest case: 32512 + 255 = 32767 just fits, and the even entries sit at the minimum,
      // which a non-negative predictor cannot push lower.
      for (int i = 0; i < 64; ++i) r[i] = int16_t(i % 2 ? 32767 - 255 : -32768);
      break;
    default:
      random_block(rng, r, -300, 300);
      break;
  }
}

// pred fills the first predictor only, kind selects the range in residual(), and stride is shared
// by both predictors and the destination.
struct ReconCase {
  Pattern pred;
  int kind;
  int stride;
};

class DspReconTest : public ::testing::TestWithParam<ReconCase> {};

// Every reconstruction form writes exactly the clamped sums into the 8x8
// destination and nothing around it.
TEST_P(DspReconTest, EveryFormMatchesTheDefinition) {
  const ReconCase& k = GetParam();
  Rng rng(k.kind * 100 + k.stride);
  Plane p1(24, 24, k.stride), p2(24, 24, k.stride);
  p1.fill(k.pred, rng);
  p2.fill(Pattern::kRandom, rng);
  Guarded<int16_t> res(64);
  residual(rng, res.data(), k.kind);
  const uint8_t* a = p1.at(5, 3);
  const uint8_t* b = p2.at(2, 7);
  const int s = k.stride;

  // An ASSERT in here returns from the lambda alone, so a failing form ends its own check and the
  // forms after it still run.
  auto check = [&](const char* what, const char* form, auto&& write, auto&& want) {
    Plane dst(24, 24, s);
    Rng fill_rng(1);
    dst.fill(Pattern::kRandom, fill_rng);
    const std::vector<uint8_t> before = dst.snapshot();
    write(dst.at(4, 4));
    end_simd();
    const std::vector<uint8_t> after = dst.snapshot();
    for (size_t i = 0; i < after.size(); ++i) {
      // The snapshot includes the margins, so these are subtracted along with the block offset of
      // 4: index (kMargin + 4) * (s + 1) becomes row 0, column 0. Pixels above or left of the
      // block come out negative and fall to the unchanged check.
      const int r = int(i) / s - Plane::kMargin - 4, c = int(i) % s - Plane::kMargin - 4;
      if (r >= 0 && r < 8 && c >= 0 && c < 8)
        ASSERT_EQ(after[i], want(r, c)) << what << " " << form << " at " << r << "," << c;
      else
        ASSERT_EQ(after[i], before[i]) << what << " " << form << " wrote outside the block";
    }
    EXPECT_TRUE(dst.guards_intact());
  };

  alignas(16) int16_t work[64];
  const int16_t* r = res.data();
  for (const auto& f : kIntra)
    check(
        "intra", f.name, [&](uint8_t* d) { f.fn(work, d, r, s); },
        [&](int y, int x) { return clamp(r[8 * y + x] + 128); });
  for (const auto& f : kInter)
    check(
        "inter", f.name, [&](uint8_t* d) { f.fn(work, d, a, r, s); },
        [&](int y, int x) { return clamp(a[y * s + x] + r[8 * y + x]); });
  for (const auto& f : kAvg)
    check(
        "avg2", f.name, [&](uint8_t* d) { f.fn(work, d, a, b, r, s); },
        [&](int y, int x) { return clamp(((a[y * s + x] + b[y * s + x]) >> 1) + r[8 * y + x]); });
  for (const auto& f : kPred16) {
    alignas(16) int16_t pred[64];
    // Rebuilt for each form because the plain one leaves its sums in pred, and the next form would
    // take those as its predictor.
    for (int i = 0; i < 64; ++i) pred[i] = int16_t(a[(i / 8) * s + i % 8]);
    check(
        "pred16", f.name, [&](uint8_t* d) { f.fn(pred, r, d, s); },
        [&](int y, int x) { return clamp(a[y * s + x] + r[8 * y + x]); });
  }
  for (const auto& f : kCopy)
    check(
        "copy8x8", f.name, [&](uint8_t* d) { f.fn(a, d, s); }, [&](int y, int x) { return a[y * s + x]; });
  EXPECT_TRUE(res.guards_intact());
}

// Stride 77 is odd, so successive rows of a block start at different alignments; the last two
// cases add even strides.
std::vector<ReconCase> recon_cases() {
  std::vector<ReconCase> v;
  for (Pattern p : kAllPatterns)
    for (int kind = 0; kind < 4; ++kind) v.push_back({p, kind, 77});
  v.push_back({Pattern::kRandom, 0, 96});
  v.push_back({Pattern::kExtremes, 1, 130});
  return v;
}

INSTANTIATE_TEST_SUITE_P(Cases, DspReconTest, ::testing::ValuesIn(recon_cases()),
                         [](const ::testing::TestParamInfo<ReconCase>& i) {
                           // gtest needs unique names within a suite, so the stride is included to
                           // separate cases that share a pattern and kind.
                           return std::string(pattern_name(i.param.pred)) + "_" + std::to_string(i.param.kind) + "_" +
                                  std::to_string(i.param.stride);
                         });

TEST(DspReconKnownAnswers, ClampPoints) {
  alignas(16) int16_t work[64], res[64];
  alignas(16) uint8_t dst[64], pred[64], p2[64];
  // -128 and 127 land exactly on 0 and 255 once 128 is added; -129 gives -1 and 128 gives 256, one
  // step past each limit.
  const int16_t intra_in[] = {0, -128, -129, 127, 128};
  const uint8_t intra_out[] = {128, 0, 0, 255, 255};
  for (const auto& f : kIntra)
    for (int i = 0; i < 5; ++i) {
      for (auto& v : res) v = intra_in[i];
      f.fn(work, dst, res, 8);
      end_simd();
      EXPECT_EQ(dst[17], intra_out[i]) << f.name << " " << intra_in[i];
    }
  // Rows hold predictor, residual and result: 300 clamps to 255, -10 clamps to 0, and 255 - 255
  // reaches 0 without clamping.
  const int inter[][3] = {{200, 100, 255}, {10, -20, 0}, {255, -255, 0}};
  for (const auto& f : kInter)
    for (const auto& [p, r, want] : inter) {
      std::memset(pred, p, 64);
      for (auto& v : res) v = int16_t(r);
      f.fn(work, dst, pred, res, 8);
      end_simd();
      EXPECT_EQ(dst[40], want) << f.name;
    }
  // Rows hold both predictors, residual and result. The first tells truncation from rounding up,
  // which would give 2; the second ends at 255 either way.
  const int avg[][4] = {{1, 2, 0, 1}, {255, 254, 1, 255}};
  for (const auto& f : kAvg)
    for (const auto& [a, b, r, want] : avg) {
      std::memset(pred, a, 64);
      std::memset(p2, b, 64);
      for (auto& v : res) v = int16_t(r);
      f.fn(work, dst, pred, p2, res, 8);
      end_simd();
      EXPECT_EQ(dst[3], want) << f.name;
    }
}

TEST(DspReconKnownAnswers, WorkingStorage) {
  // The plain forms leave the unclamped sums in the working (or predictor)
  // block; the SIMD forms leave it alone.
  alignas(16) int16_t res[64], pred[64];
  alignas(16) uint8_t dst[64], p8[64];
  for (int i = 0; i < 64; ++i) res[i] = int16_t(300 + i);
  std::memset(p8, 10, 64);
  for (const auto& f : kInter) {
    alignas(16) int16_t work[64];
    // 0x1234 is 4660, well above the possible sums of 310 to 373, so an untouched block cannot be
    // mistaken for a written one.
    for (auto& v : work) v = 0x1234;
    f.fn(work, dst, p8, res, 8);
    end_simd();
    EXPECT_EQ(work[5], f.fn == vp6_recon_inter_c ? 315 : 0x1234) << f.name;
  }
  for (const auto& f : kPred16) {
    for (auto& v : pred) v = 20;
    f.fn(pred, res, dst, 8);
    end_simd();
    // Index 5 holds residual 305, so the plain form leaves 20 + 305 = 325 here while the pixel
    // clamps to 255.
    EXPECT_EQ(pred[5], f.fn == vp6_recon_pred16_c ? 325 : 20) << f.name;
    EXPECT_EQ(dst[5], 255) << f.name;
  }
}

TEST(DspReconKnownAnswers, SubtractLoadAverage) {
  Rng rng(21);
  Plane a(16, 16, 81), b(16, 16, 81);
  a.fill(Pattern::kRandom, rng);
  b.fill(Pattern::kExtremes, rng);
  int16_t base[64];
  random_block(rng, base, 0, 255);
  for (const auto& f : kSubPred16) {
    Guarded<int16_t> blk(64);
    // The kernel works in place: blk holds the predictor on entry and pixel minus predictor on
    // return, so each form needs a fresh copy.
    std::memcpy(blk.data(), base, sizeof base);
    f.fn(a.at(1, 1), blk.data(), 81);
    end_simd();
    for (int i = 0; i < 64; ++i) ASSERT_EQ(blk[i], a.at(1 + i / 8, 1 + i % 8)[0] - base[i]) << f.name;
    EXPECT_TRUE(blk.guards_intact());
  }
  for (const auto& f : kLoad) {
    Guarded<int16_t> blk(64);
    f.fn(a.at(2, 3), blk.data(), 81);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(blk[i], a.at(2 + i / 8, 3 + i % 8)[0]) << f.name;
    EXPECT_TRUE(blk.guards_intact());
  }
  for (const auto& f : kAvg2) {
    Guarded<int16_t> blk(64);
    f.fn(a.at(0, 0), b.at(0, 0), blk.data(), 81);
    end_simd();
    for (int i = 0; i < 64; ++i) ASSERT_EQ(blk[i], (a.at(i / 8, i % 8)[0] + b.at(i / 8, i % 8)[0]) >> 1) << f.name;
  }
  alignas(16) uint8_t hi[64], lo[64];
  std::memset(hi, 255, 64);
  std::memset(lo, 254, 64);
  for (const auto& f : kAvg2) {
    int16_t out[64];
    f.fn(hi, lo, out, 8);
    // (255 + 254) >> 1 is 254 and, below, (0 + 1) >> 1 is 0; an average that rounds up would give
    // 255 and 1.
    EXPECT_EQ(out[0], 254) << f.name;
    std::memset(hi, 0, 64);
    std::memset(lo, 1, 64);
    f.fn(hi, lo, out, 8);
    EXPECT_EQ(out[0], 0) << f.name;
    // Puts back the first input pair, which the next form in the loop expects.
    std::memset(hi, 255, 64);
    std::memset(lo, 254, 64);
  }
  for (const auto& f : kSubPred16) {
    alignas(16) uint8_t zero[64] = {}, full[64];
    std::memset(full, 255, 64);
    int16_t blk[64];
    for (auto& v : blk) v = 255;
    f.fn(zero, blk, 8);
    EXPECT_EQ(blk[0], -255) << f.name;
    for (auto& v : blk) v = 0;
    f.fn(full, blk, 8);
    EXPECT_EQ(blk[0], 255) << f.name;
  }
  end_simd();
}

TEST(DspReconKnownAnswers, CopiesTouchOnlyTheirColumns) {
  alignas(16) uint8_t src[16 * 16], dst[16 * 16];
  // Each byte value occurs once, so a misplaced pixel shows. The filler 0xEE is the source value
  // at row 14, column 14, outside both copied areas.
  for (int i = 0; i < 256; ++i) src[i] = uint8_t(i);
  std::memset(dst, 0xEE, sizeof dst);
  vp6_copy12x12_c(src, dst, 16, 16);
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c)
      EXPECT_EQ(dst[16 * r + c], (r < 12 && c < 12) ? src[16 * r + c] : 0xEE) << r << "," << c;
  std::memset(dst, 0xEE, sizeof dst);
  for (const auto& f : kCopy) {
    f.fn(src, dst, 16);
    end_simd();
    for (int r = 0; r < 16; ++r)
      for (int c = 0; c < 16; ++c) EXPECT_EQ(dst[16 * r + c], (r < 8 && c < 8) ? src[16 * r + c] : 0xEE) << f.name;
  }
}

TEST(DspReconKnownAnswers, StoreClamped) {
  int16_t src[8 * 10];
  for (int i = 0; i < 80; ++i) src[i] = int16_t(i % 3 == 0 ? -1000 : i % 3 == 1 ? 1000 : i);
  uint8_t dst[8 * 12];
  std::memset(dst, 7, sizeof dst);
  vp6_store8x8_clamp_c(dst, src, 12, 10);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 12; ++c) {
      // Columns 8 to 11 must keep the filler, so v is not used there; index 0 keeps the read in
      // bounds, as row 7, column 11 would be element 81 of 80.
      const int v = src[10 * r + (c < 8 ? c : 0)];
      EXPECT_EQ(dst[12 * r + c], c < 8 ? clamp(v) : 7);
    }
}

}  // namespace
}  // namespace dsptest
