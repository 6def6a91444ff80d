// Block quantiser forms and the coefficient-order set-up forms.
#include <memory>

#include "tests/vp6/dsp/harness.h"

namespace dsptest {
namespace {

const auto kQuantize = vp6_registry::quantize_block.forms();
const auto kQuantizeMask = vp6_registry::quantize_block_mask.forms();

TEST(DspQuantizeEquivalence, EveryFormAtEveryIndex) {
  Rng rng(51);
  for (int q = 0; q < 64; ++q) {
    const auto tables = std::make_unique<QuantTables>(q);
    for (int trial = 0; trial < 60; ++trial) {
      alignas(16) int16_t res[64], coeff[64];
      if (trial < 40) {
        random_block(rng, res, -rng.uniform(0, 255), rng.uniform(0, 255));
        vp6_fdct8x8_c(res, coeff);
      } else if (trial < 50) {
        for (auto& c : coeff) c = int16_t(rng.uniform(0, 2) == 0 ? 32767 : -32768);
      } else {
        random_block(rng, coeff, -32768, 32767);
      }
      const int32_t block = trial % 6;
      alignas(16) int16_t want[64];
      ASSERT_EQ(vp6_quantize_block_c(&tables->t, coeff, want, block), 64);
      for (const auto& f : kQuantize) {
        Guarded<int16_t> out(64);
        ASSERT_EQ(f.fn(&tables->t, coeff, out.data(), block), 64) << f.name;
        ASSERT_EQ(0, std::memcmp(out.data(), want, sizeof want)) << f.name << " q " << q << " trial " << trial;
        ASSERT_TRUE(out.guards_intact());
      }
      end_simd();
    }
  }
}

// Blocks of coefficients right at, just below and just above the zero bins
// of every run length, most of them far below: the forms that visit only the
// coefficients above the lowest bin keep the run counter of the plain form.
TEST(DspQuantizeEquivalence, SparseBlocksAtTheBinEdges) {
  Rng rng(53);
  for (int q = 0; q < 64; q += 3) {
    const auto tables = std::make_unique<QuantTables>(q);
    const VP6QuantizerTables& t = tables->t;
    for (int trial = 0; trial < 400; ++trial) {
      const int32_t block = trial % 6, pl = block >= 4 ? 1 : 0;
      alignas(16) int16_t coeff[64];
      for (int p = 0; p < 64; ++p) {
        const int32_t n = rng.uniform(0, 63);
        const int32_t edge = t.zbin[pl][p == 0 ? 0 : 1] + (p == 0 ? 0 : t.zrun_boost[pl][n]);
        const int32_t v = rng.uniform(0, 9) < 7 ? rng.uniform(0, edge / 2) : edge + rng.uniform(-1, 1);
        coeff[p] = int16_t(rng.uniform(0, 1) ? v : -v);
      }
      alignas(16) int16_t want[64];
      vp6_quantize_block_c(&t, coeff, want, block);
      for (const auto& f : kQuantize) {
        alignas(16) int16_t out[64];
        f.fn(&t, coeff, out, block);
        ASSERT_EQ(0, std::memcmp(out, want, sizeof want)) << f.name << " q " << q << " trial " << trial;
      }
      // The forms told the lowest bin (or none) give the same levels and the
      // mask of the non-zero ones.
      uint64_t want_mask = 0;
      for (int i = 0; i < 64; ++i) want_mask |= uint64_t(want[i] != 0) << i;
      for (const auto& f : kQuantizeMask)
        for (const int32_t lowest : {t.lowest_ac_bin[pl], 0}) {
          alignas(16) int16_t out[64];
          ASSERT_EQ(f.fn(&t, coeff, out, block, lowest), want_mask) << f.name << " q " << q << " trial " << trial;
          ASSERT_EQ(0, std::memcmp(out, want, sizeof want)) << f.name << " q " << q << " trial " << trial;
        }
      end_simd();
    }
  }
}

// Records the encoder never builds: AC bins that differ by position, and a
// run boost that takes a bin to 0 or below.  The SIMD forms still give the
// plain form's zero bins.
TEST(DspQuantizeEquivalence, UnevenBinsAndBinsAtZero) {
  Rng rng(54);
  for (int variant = 0; variant < 3; ++variant) {
    auto tables = std::make_unique<QuantTables>(30);
    VP6QuantizerTables& t = tables->t;
    for (int pl = 0; pl < 2; ++pl)
      for (int p = 1; p < 64; ++p) {
        if (variant == 0) t.zbin[pl][p] += (p % 5) * 7 - 10;
        if (variant == 1) t.zrun_boost[pl][p] = -t.zbin[pl][1];
        if (variant == 2) t.zbin[pl][p] = p % 2 ? 0 : 40000;
      }
    for (int trial = 0; trial < 300; ++trial) {
      alignas(16) int16_t coeff[64], want[64];
      random_block(rng, coeff, -rng.uniform(1, 400), rng.uniform(1, 400));
      const int32_t block = trial % 6;
      vp6_quantize_block_c(&t, coeff, want, block);
      for (const auto& f : kQuantize) {
        alignas(16) int16_t out[64];
        f.fn(&t, coeff, out, block);
        ASSERT_EQ(0, std::memcmp(out, want, sizeof want)) << f.name << " variant " << variant << " trial " << trial;
      }
      end_simd();
    }
  }
}

// The lowest bin at the ends of its range, 1 and 32768 (every AC bin there,
// no run boost): the forms told it find the same candidates as the plain
// form's full scan, with values at, beside and across the 16-bit limits.
TEST(DspQuantizeEquivalence, LowestBinAtItsLimits) {
  Rng rng(55);
  for (const int32_t bin : {1, 2, 32767, 32768}) {
    auto tables = std::make_unique<QuantTables>(10);
    VP6QuantizerTables& t = tables->t;
    for (int pl = 0; pl < 2; ++pl)
      for (int p = 1; p < 64; ++p) {
        t.zbin[pl][p] = bin;
        t.zrun_boost[pl][p] = 0;
      }
    for (int pl = 0; pl < 2; ++pl) t.zrun_boost[pl][0] = 0;
    for (int trial = 0; trial < 200; ++trial) {
      alignas(16) int16_t coeff[64], want[64];
      static const int16_t kEdges[] = {0, 1, -1, 2, -2, 32767, -32767, -32768, 32766, -32766};
      for (auto& c : coeff)
        c = rng.uniform(0, 3) == 0 ? kEdges[rng.uniform(0, 9)] : int16_t(rng.uniform(-32768, 32767));
      const int32_t block = trial % 6;
      vp6_quantize_block_c(&t, coeff, want, block);
      uint64_t want_mask = 0;
      for (int i = 0; i < 64; ++i) want_mask |= uint64_t(want[i] != 0) << i;
      for (const auto& f : kQuantizeMask) {
        alignas(16) int16_t out[64];
        ASSERT_EQ(f.fn(&t, coeff, out, block, bin), want_mask) << f.name << " bin " << bin << " trial " << trial;
        ASSERT_EQ(0, std::memcmp(out, want, sizeof want)) << f.name << " bin " << bin << " trial " << trial;
      }
      end_simd();
    }
  }
}

TEST(DspQuantizeKnownAnswers, ZeroBinEdgesAndRunCounter) {
  const auto tables = std::make_unique<QuantTables>(0);
  const auto mid = std::make_unique<QuantTables>(40);
  const VP6QuantizerTables& t = tables->t;
  for (const auto& f : kQuantize) {
    alignas(16) int16_t coeff[64] = {}, out[64];
    // A DC equal to its zero bin is coded, minus the zero bin negative.
    coeff[0] = int16_t(t.zbin[0][0]);
    f.fn(&t, coeff, out, 0);
    EXPECT_EQ(out[0], ((t.zbin[0][0] + t.rounding[0][0]) * t.recip[0][0]) >> 16) << f.name;
    coeff[0] = int16_t(-t.zbin[0][0]);
    f.fn(&t, coeff, out, 0);
    EXPECT_EQ(out[0], -(((t.zbin[0][0] + t.rounding[0][0]) * t.recip[0][0]) >> 16)) << f.name;
    // The first AC sits at the lowered bin (-8 %) after a coded DC and at the
    // plain bin after a zero DC (the run counter then starts at 1).  At index
    // 40 a value at the lowered bin quantises to 1.
    const VP6QuantizerTables& t40 = mid->t;
    const int lowered = t40.zbin[0][1] + t40.zrun_boost[0][0];
    ASSERT_LT(lowered, t40.zbin[0][1]);
    coeff[1] = int16_t(lowered);
    coeff[0] = 1000;
    f.fn(&t40, coeff, out, 0);
    EXPECT_EQ(out[1], 1) << f.name;
    coeff[0] = 0;
    f.fn(&t40, coeff, out, 0);
    EXPECT_EQ(out[1], 0) << f.name;
    // Output is in zig-zag order: natural position 8 is scan position 2.
    std::memset(coeff, 0, sizeof coeff);
    coeff[8] = -2000;
    f.fn(&t, coeff, out, 5);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(out[i] != 0, i == 2) << f.name << " " << i;
    EXPECT_LT(out[2], 0) << f.name;
  }
  end_simd();
}

TEST(DspQuantizeKnownAnswers, SimdFormsUseTheLumaAcConstantsForChroma) {
  // A record whose chroma AC constants differ from the luma ones (the
  // encoder never builds one): the SIMD forms quantise chroma AC values with
  // the replicated luma constants.
  auto tables = std::make_unique<QuantTables>(20);
  auto luma_only = std::make_unique<QuantTables>(20);
  for (int p = 1; p < 64; ++p) {
    tables->t.recip[1][p] = tables->t.recip[1][p] * 3 / 2;
    tables->t.rounding[1][p] = 0;
  }
  alignas(16) int16_t res[64], coeff[64], plain[64], simd[64], want[64];
  Rng rng(52);
  random_block(rng, res);
  vp6_fdct8x8_c(res, coeff);
  vp6_quantize_block_c(&tables->t, coeff, plain, 4);
  vp6_quantize_block_c(&luma_only->t, coeff, want, 4);
  for (const auto& f : vp6_registry::quantize_block.simd_forms()) {
    f.fn(&tables->t, coeff, simd, 4);
    end_simd();
    EXPECT_EQ(0, std::memcmp(simd, want, sizeof simd));
  }
  EXPECT_NE(0, std::memcmp(plain, want, sizeof plain));
}

TEST(DspScanOrder, PlainOrderAndMaps) {
  VP6QuantizerTables t{};
  vp6_init_scan_order_c(&t);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(t.order[i], i);
    EXPECT_EQ(t.dequant_map[vp6_coeff_zigzag[i]], i);
  }
}

// The processor orders let a block quantised into zig-zag order be handed to
// the matching inverse transforms: coefficient i goes to element order[i],
// the factor of natural position p to element dequant_map[p].
TEST(DspScanOrder, ProcessorOrdersFeedTheirInverseTransforms) {
  // Each form of the order set-up with the full transform its capability set
  // installs in the processor-order table.
  struct Family {
    vp6_init_scan_order_sig* init;
    vp6_idct_sig* full;
  };
  std::vector<Family> families;
  for (const auto& f : vp6_registry::init_scan_order.forms())
    families.push_back({f.fn, vp6_registry::idct_full_perm.best(f.needs)});
  ASSERT_EQ(families.size(), 3u);
  Rng rng(53);
  const auto tables = std::make_unique<QuantTables>(30);
  for (int trial = 0; trial < 50; ++trial) {
    alignas(16) int16_t res[64], coeff[64], zz[64], want[64];
    random_block(rng, res);
    vp6_fdct8x8_c(res, coeff);
    vp6_quantize_block_c(&tables->t, coeff, zz, 0);
    alignas(16) int16_t zz_factors[64];
    for (int i = 0; i < 64; ++i) zz_factors[i] = int16_t(i ? 4 * kQuantAc[30] : 4 * kQuantDc[30]);
    vp6_idct_full_c(zz, zz_factors, want);
    for (const auto& fam : families) {
      VP6QuantizerTables t{};
      fam.init(&t);
      alignas(16) int16_t c[64], f[64], got[64];
      for (int i = 0; i < 64; ++i) c[t.order[i]] = zz[i];
      for (int p = 0; p < 64; ++p) f[t.dequant_map[p]] = zz_factors[p ? 1 : 0];
      fam.full(c, f, got);
      end_simd();
      ASSERT_EQ(0, std::memcmp(got, want, sizeof got)) << trial;
    }
  }
}

}  // namespace
}  // namespace dsptest
