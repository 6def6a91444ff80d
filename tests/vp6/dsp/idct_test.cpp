// Dequantisation and inverse DCT: every form and coefficient order against
// the plain forms, the SIMD saturation points and the known answers.
#include "tests/vp6/dsp/harness.h"

namespace dsptest {
namespace {

// Blocks in natural order, converted to each form's coefficient order.
enum class Order { kZigzag, kMmx, kSse2 };

void to_order(Order o, const int16_t* natural, int16_t* out) {
  for (int e = 0; e < 64; ++e) {
    switch (o) {
      case Order::kZigzag:
        out[e] = natural[vp6_coeff_zigzag[e]];
        break;
      case Order::kMmx:
        out[e] = natural[vp6_mmx_coeff_order[e]];
        break;
      case Order::kSse2:
        out[e] = natural[vp6_sse2_coeff_order[e]];
        break;
    }
  }
}

struct IdctForm {
  std::string name;
  vp6_idct_sig* fn;
  Order order;
};

// Every form of a transform: the zig-zag kernel's forms, then the SIMD forms
// of its processor-order kernel, which read the order of their capability.
std::vector<IdctForm> idct_forms(const VP6Kernel<vp6_idct_sig>& zigzag, const VP6Kernel<vp6_idct_sig>& perm) {
  std::vector<IdctForm> forms;
  for (const auto& f : zigzag.forms()) forms.push_back({std::string(zigzag.name) + "_" + f.name, f.fn, Order::kZigzag});
  for (const auto& f : perm.simd_forms())
    forms.push_back(
        {std::string(perm.name) + "_" + f.name, f.fn, f.needs == VP6Cap::kSse2 ? Order::kSse2 : Order::kMmx});
  return forms;
}

const std::vector<IdctForm> kFull = idct_forms(vp6_registry::idct_full, vp6_registry::idct_full_perm);
const std::vector<IdctForm> kTen = idct_forms(vp6_registry::idct10, vp6_registry::idct10_perm);

// Runs a form on natural-order coefficients and factors; checks the guards.
void run(const IdctForm& f, const int16_t* coeff_nat, const int16_t* factor_nat, int16_t* out) {
  Guarded<int16_t> c(64), q(64), r(64);
  to_order(f.order, coeff_nat, c.data());
  to_order(f.order, factor_nat, q.data());
  f.fn(c.data(), q.data(), r.data());
  end_simd();
  EXPECT_TRUE(c.guards_intact() && q.guards_intact() && r.guards_intact()) << f.name;
  std::memcpy(out, r.data(), 64 * sizeof(int16_t));
}

void flat_factors(int16_t* f, int16_t dc, int16_t ac) {
  f[0] = dc;
  for (int i = 1; i < 64; ++i) f[i] = ac;
}

// A coded-looking block: the forward DCT of a random residual, quantised to
// a step; the dequantised values then stay far from saturation.
void coded_block(Rng& rng, int16_t* coeff, int16_t* factors) {
  alignas(16) int16_t res[64], dct[64];
  random_block(rng, res, -rng.uniform(1, 255), rng.uniform(1, 255));
  vp6_fdct8x8_c(res, dct);
  const int16_t step = int16_t(4 * rng.uniform(1, 94));
  flat_factors(factors, step, step);
  for (int i = 0; i < 64; ++i) coeff[i] = int16_t(dct[i] / step);
}

TEST(DspIdctEquivalence, CodedBlocksGiveThePlainResidualInEveryForm) {
  Rng rng(11);
  for (int trial = 0; trial < 1500; ++trial) {
    int16_t coeff[64], factors[64], want[64], got[64];
    coded_block(rng, coeff, factors);
    run(kFull[0], coeff, factors, want);
    for (const auto& f : kFull) {
      run(f, coeff, factors, got);
      ASSERT_EQ(0, std::memcmp(got, want, sizeof got)) << f.name << " trial " << trial;
    }
  }
}

// The ends of block each transform family serves, with random levels up to
// what the family meets.
struct EobRange {
  const char* name;
  uint32_t seed;
  int first_eob, last_eob, trials;
  int32_t lo, hi;  // levels before the division by the factor
  const std::vector<IdctForm>* forms;
};
const EobRange kEobRanges[] = {{"ten", 12, 1, 10, 100, -2048, 2047, &kTen},
                               {"full", 13, 11, 64, 20, -512, 511, &kFull}};

class DspIdctEobTest : public ::testing::TestWithParam<EobRange> {};

TEST_P(DspIdctEobTest, EveryFormGivesThePlainResidualAtEveryEndOfBlock) {
  const EobRange& r = GetParam();
  Rng rng(r.seed);
  for (int eob = r.first_eob; eob <= r.last_eob; ++eob) {
    for (int trial = 0; trial < r.trials; ++trial) {
      int16_t coeff[64] = {}, factors[64], want[64], got[64];
      flat_factors(factors, int16_t(rng.uniform(8, 200)), int16_t(rng.uniform(4, 200)));
      for (int k = 0; k < eob; ++k) coeff[vp6_coeff_zigzag[k]] = int16_t(rng.uniform(r.lo, r.hi) / factors[k ? 1 : 0]);
      run(kFull[0], coeff, factors, want);
      for (const auto& f : *r.forms) {
        run(f, coeff, factors, got);
        ASSERT_EQ(0, std::memcmp(got, want, sizeof got)) << f.name << " eob " << eob;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Families, DspIdctEobTest, ::testing::ValuesIn(kEobRanges),
                         [](const ::testing::TestParamInfo<EobRange>& i) { return std::string(i.param.name); });

TEST(DspIdctEquivalence, SimdFormsAgreeWhereTheySaturate) {
  // At the int16 extremes the SIMD forms depart from the plain ones; all full
  // SIMD forms must still agree with each other, the ten-coefficient SIMD
  // forms likewise, and a ten form equals a full form of the top-left
  // quadrant alone.
  Rng rng(14);
  for (int trial = 0; trial < 600; ++trial) {
    int16_t coeff[64], factors[64], quad[64] = {}, a[64], b[64];
    for (int i = 0; i < 64; ++i) {
      const int pick = rng.uniform(0, 3);
      coeff[i] = int16_t(pick == 0 ? 32767 : pick == 1 ? -32768 : rng.uniform(-32768, 32767));
      factors[i] = int16_t(trial % 3 == 0 ? 1 : rng.uniform(-300, 300));
    }
    for (int v = 0; v < 4; ++v)
      for (int u = 0; u < 4; ++u) quad[8 * v + u] = coeff[8 * v + u];
    run(kFull[1], coeff, factors, a);
    for (size_t i = 2; i < kFull.size(); ++i) {
      run(kFull[i], coeff, factors, b);
      ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << kFull[i].name;
    }
    run(kFull[1], quad, factors, a);
    for (size_t i = 1; i < kTen.size(); ++i) {
      run(kTen[i], coeff, factors, b);
      ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << kTen[i].name;
    }
  }
}

TEST(DspIdctKnownAnswers, SingleCoefficients) {
  const int16_t row[8] = {35, 29, 20, 7, -7, -20, -29, -35};
  const int16_t row4[8] = {25, -25, -25, 25, 25, -25, -25, 25};
  // 800 at one natural position; output (j, p) is values[p] where every row
  // reads the same, values[j] where row j holds copies of one value.
  const struct {
    int position;
    const int16_t* values;
    bool by_row;
  } cases[] = {{1, row, false}, {8, row, true}, {4, row4, false}};
  for (const auto& k : cases) {
    int16_t coeff[64] = {}, factors[64], got[64];
    flat_factors(factors, 1, 1);
    coeff[k.position] = 800;
    for (const auto& f : kFull) {
      run(f, coeff, factors, got);
      for (int j = 0; j < 8; ++j)
        for (int p = 0; p < 8; ++p)
          ASSERT_EQ(got[8 * j + p], k.values[k.by_row ? j : p]) << f.name << " position " << k.position;
    }
  }
}

TEST(DspIdctKnownAnswers, DcThroughTheFullTransform) {
  struct Case {
    int16_t coeff, factor, want;
  };
  // d = 100000 wraps in the row pass's 32-bit product.
  const Case cases[] = {{113, 1, 3}, {-47, 1, -2}, {200, 200, 1250}, {1000, 100, 229}};
  for (const auto& k : cases) {
    int16_t coeff[64] = {}, factors[64], got[64];
    flat_factors(factors, k.factor, 1);
    coeff[0] = k.coeff;
    vp6_idct_full_c(coeff, factors, got);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(got[i], k.want) << k.coeff << " x " << k.factor;
  }
}

TEST(DspIdctKnownAnswers, SaturationOfTheSimdRowPass) {
  int16_t coeff[64] = {}, factors[64], got[64];
  flat_factors(factors, 1, 1);
  coeff[0] = coeff[4] = 20000;
  const int16_t plain[8] = {1250, 0, 0, 1250, 1250, 0, 0, 1250};
  const int16_t simd[8] = {1024, 0, 0, 1024, 1024, 0, 0, 1024};
  for (const auto& f : kFull) {
    run(f, coeff, factors, got);
    const int16_t* want = f.fn == vp6_idct_full_c ? plain : simd;
    for (int j = 0; j < 8; ++j)
      for (int p = 0; p < 8; ++p) ASSERT_EQ(got[8 * j + p], want[p]) << f.name;
  }
}

TEST(DspIdctKnownAnswers, DcOnlyForms) {
  struct Case {
    int16_t coeff, factor, plain, sse2;
  };
  const Case cases[] = {
      {5, 20, 3, 3},          {113, 1, 4, 4},          {-47, 1, -1, -1},     {0, 77, 0, 0},
      {2047, 100, 6397, 253}, {1000, 33, 1031, -1017}, {100, 300, 937, 937}, {1000, 100, 3125, 3125 - 4096}};
  for (const auto& k : cases) {
    alignas(16) int16_t coeff[64], factors[64], out[64];
    Rng rng(k.coeff);
    random_block(rng, coeff, -32768, 32767);  // elements 1..63 change nothing
    coeff[0] = k.coeff;
    flat_factors(factors, k.factor, 9);
    for (const auto& f : vp6_registry::idct_dc.forms()) {
      f.fn(coeff, factors, out);
      end_simd();
      const int16_t want = f.needs == VP6Cap::kSse2 ? k.sse2 : k.plain;
      for (int i = 0; i < 64; ++i) ASSERT_EQ(out[i], want) << f.name << " " << k.coeff;
    }
  }
  // The MMX form equals the plain one for every input; the SSE2 form while
  // the product plus 15 fits 16 bits.
  Rng rng(15);
  for (int trial = 0; trial < 5000; ++trial) {
    alignas(16) int16_t coeff[64] = {}, factors[64] = {}, a[64], b[64];
    coeff[0] = int16_t(rng.uniform(-32768, 32767));
    factors[0] = int16_t(rng.uniform(-32768, 32767));
    if (trial % 7 == 0) coeff[0] = 0;
    vp6_idct_dc_c(coeff, factors, a);
    vp6_idct_dc_mmx(coeff, factors, b);
    ASSERT_EQ(0, std::memcmp(a, b, sizeof a));
    coeff[0] = int16_t(rng.uniform(-180, 180));
    factors[0] = int16_t(rng.uniform(-180, 180));
    vp6_idct_dc_c(coeff, factors, a);
    vp6_idct_dc_sse2(coeff, factors, b);
    ASSERT_EQ(0, std::memcmp(a, b, sizeof a));
  }
}

TEST(DspIdctKnownAnswers, TenFormsReadOnlyTheirCoefficients) {
  // The plain ten form ignores zig-zag elements 10..63; the zig-zag MMX ten
  // form uses the quadrant's elements 11, 12, 13, 17, 18 and 24 but not 10.
  alignas(16) int16_t coeff[64] = {}, factors[64], base[64], got[64];
  flat_factors(factors, 1, 1);
  coeff[0] = 400;
  coeff[3] = -120;
  vp6_idct10_c(coeff, factors, base);
  Rng rng(16);
  alignas(16) int16_t noisy[64];
  std::memcpy(noisy, coeff, sizeof noisy);
  for (int k = 10; k < 64; ++k) noisy[k] = int16_t(rng.uniform(-500, 500));
  vp6_idct10_c(noisy, factors, got);
  EXPECT_EQ(0, std::memcmp(got, base, sizeof got));

  alignas(16) int16_t ten[64];
  std::memcpy(ten, coeff, sizeof ten);
  ten[10] = 300;  // natural position 32, outside the quadrant
  vp6_idct10_mmx(ten, factors, got);
  end_simd();
  EXPECT_EQ(0, std::memcmp(got, base, sizeof got));
  for (int k : {11, 12, 13, 17, 18, 24}) {
    std::memcpy(ten, coeff, sizeof ten);
    ten[k] = 300;
    vp6_idct10_mmx(ten, factors, got);
    end_simd();
    EXPECT_NE(0, std::memcmp(got, base, sizeof got)) << "element " << k;
  }
}

TEST(DspIdctKnownAnswers, ThreeCoefficientForm) {
  Rng rng(17);
  for (int trial = 0; trial < 500; ++trial) {
    alignas(16) int16_t coeff[64] = {}, ones[64], want[64], got[64];
    flat_factors(ones, 1, 1);
    for (int k = 0; k < 3; ++k) coeff[k] = int16_t(rng.uniform(-1500, 1500));
    vp6_idct_full_c(coeff, ones, want);
    coeff[3] = int16_t(rng.uniform(-1500, 1500));  // ignored
    coeff[40] = 999;
    Guarded<int16_t> out(64);
    vp6_idct3_mmx(coeff, out.data());
    end_simd();
    std::memcpy(got, out.data(), sizeof got);
    ASSERT_EQ(0, std::memcmp(got, want, sizeof got)) << trial;
    ASSERT_TRUE(out.guards_intact());
  }
}

TEST(DspIdctKnownAnswers, ZeroBlocksAreWrittenCompletely) {
  int16_t coeff[64] = {}, factors[64], got[64];
  flat_factors(factors, 50, 60);
  for (const auto& f : kFull) {
    std::memset(got, 0x5a, sizeof got);
    run(f, coeff, factors, got);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(got[i], 0) << f.name;
  }
}

TEST(DspDequantisers, FullAndTenCoefficientMatrices) {
  int16_t coeff[64], factors[64];
  for (int k = 0; k < 64; ++k) {
    coeff[k] = int16_t(k + 1);
    factors[k] = int16_t(2 * k + 3);
  }
  int32_t m[64];
  vp6_dequant_full_c(coeff, factors, m);
  for (int k = 0; k < 64; ++k) EXPECT_EQ(m[vp6_coeff_zigzag[k]], (k + 1) * (2 * k + 3));
  for (auto& v : m) v = -7;
  vp6_dequant10_c(coeff, factors, m);
  EXPECT_EQ(m[32], 11 * 23);  // zig-zag 10 lands at natural 32
  for (int i = 33; i < 64; ++i) EXPECT_EQ(m[i], -7) << i;
  for (int i = 0; i < 32; ++i) {
    const int k = vp6_coeff_zigzag_inverse[i];
    EXPECT_EQ(m[i], k <= 10 ? (k + 1) * (2 * k + 3) : 0) << i;
  }
}

}  // namespace
}  // namespace dsptest
