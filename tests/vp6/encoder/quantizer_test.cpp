#include <gtest/gtest.h>

#include "vp6/common/vp6e_mem.h"
#include "vp6/dsp/vp6_dsp.h"
#include "vp6/encoder/vp6e_internal.h"

namespace {

struct Tables {
  VP6QuantizerTables* t = vp6e_quantizer_alloc();
  ~Tables() { vp6e_quantizer_free(&t); }
};

TEST(Quantizer, CoarsestAndFinestIndex) {
  Tables q;
  ASSERT_NE(q.t, nullptr);
  EXPECT_EQ(q.t->built_index, -1);
  q.t->index = 0;
  vp6e_update_quantizer(q.t);
  EXPECT_EQ(q.t->dequant_y[0], 188);
  EXPECT_EQ(q.t->dequant_y[1], 376);
  EXPECT_EQ(q.t->recip[0][0], 349);
  EXPECT_EQ(q.t->recip[0][1], 174);
  EXPECT_EQ(q.t->zrun_boost[0][0], -30);
  EXPECT_EQ(q.t->zrun_boost[0][1], 0);
  EXPECT_EQ(q.t->rounding[1][0], 20);
  q.t->index = 1;
  vp6e_update_quantizer(q.t);
  EXPECT_EQ(q.t->rounding[0][0], 28);
  EXPECT_EQ(q.t->rounding[1][0], 30);  // chroma DC rounding differs at index 1
  q.t->index = 63;
  vp6e_update_quantizer(q.t);
  EXPECT_EQ(q.t->dequant_uv[0], 8);
  EXPECT_EQ(q.t->dequant_uv[63], 4);
  EXPECT_EQ(q.t->recip[0][0], 8192);
  EXPECT_EQ(q.t->recip[1][5], 16384);
  EXPECT_EQ(q.t->simd_recip[7], 16384);
  EXPECT_EQ(q.t->simd_zbin[0], q.t->zbin[0][1] - 1);
  for (int p = 0; p < 64; ++p) EXPECT_EQ(q.t->dequant_map[vp6_coeff_zigzag[p]], p);
}

TEST(Quantizer, RebuildsOnlyWhenTheIndexChanges) {
  Tables q;
  q.t->index = 0;  // the first update builds whatever the index, 0 included
  vp6e_update_quantizer(q.t);
  EXPECT_EQ(q.t->built_index, 0);
  q.t->recip[0][0] = 12345;
  vp6e_update_quantizer(q.t);
  EXPECT_EQ(q.t->recip[0][0], 12345);
  q.t->index = 5;
  vp6e_update_quantizer(q.t);
  EXPECT_EQ(q.t->recip[0][0], int32_t(65536.0 / (4 * 43) + 0.5));
}

// Every AC magnitude just below the lowest AC bin leaves the DC alone,
// whatever the runs (the least bin follows a coded DC).
TEST(Quantizer, LowestAcBinSeparatesDcOnlyBlocks) {
  Tables q;
  for (int index = 0; index < 64; ++index) {
    q.t->index = index;
    vp6e_update_quantizer(q.t);
    for (int block : {0, 4}) {
      const int32_t lowest = q.t->lowest_ac_bin[block / 4];
      ASSERT_GT(lowest, 0) << index;
      int16_t in[64], out[64];
      in[0] = 2000;
      for (int p = 1; p < 64; ++p) in[p] = int16_t(p % 2 ? lowest - 1 : 1 - lowest);
      vp6_quantize_block_c(q.t, in, out, block);
      EXPECT_NE(out[0], 0);
      for (int i = 1; i < 64; ++i) ASSERT_EQ(out[i], 0) << index << " " << i;
    }
  }
}

TEST(Quantizer, AllocationFailureLeavesNothing) {
  const int64_t live = vp6e_mem_live_blocks();
  vp6e_mem_fail_after(2);
  EXPECT_EQ(vp6e_quantizer_alloc(), nullptr);
  vp6e_mem_fail_after(0);
  EXPECT_EQ(vp6e_mem_live_blocks(), live);
  VP6QuantizerTables* made = vp6e_quantizer_alloc();
  ASSERT_NE(made, nullptr);
  EXPECT_GT(vp6e_mem_live_blocks(), live);
  vp6e_quantizer_free(&made);
  EXPECT_EQ(vp6e_mem_live_blocks(), live);
  VP6QuantizerTables* none = nullptr;
  vp6e_quantizer_free(&none);
  vp6e_quantizer_free(nullptr);
}

TEST(ScanOrder, FromBands) {
  VP6EncoderInstance e{};
  e.version = 6;
  uint8_t bands[64] = {};
  vp6e_build_scan_order(&e, bands);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(e.coeff_order[i], i);
  EXPECT_EQ(e.idct_selector[10], 10);

  vp6e_build_scan_order(&e, vp6_default_scan_bands);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(e.coeff_order[i], i);

  // Position 63 first, then the rest in order: the selector is 63 from there.
  for (int p = 1; p < 64; ++p) bands[p] = p == 63 ? 0 : 1;
  e.version = 8;
  vp6e_build_scan_order(&e, bands);
  EXPECT_EQ(e.coeff_order[0], 0);
  EXPECT_EQ(e.coeff_order[1], 63);
  EXPECT_EQ(e.coeff_order[2], 1);
  EXPECT_EQ(e.idct_selector[0], 1);  // version 8 adds one
  EXPECT_EQ(e.idct_selector[1], 64);
  EXPECT_EQ(e.idct_selector[63], 64);
  // The inverse of the order: each position's index in it.
  for (int i = 0; i < 64; ++i) EXPECT_EQ(e.scan_index[e.coeff_order[i]], i);
  EXPECT_EQ(e.scan_index[63], 1);
  EXPECT_EQ(e.scan_index[1], 2);
}

// A block whose only non-zero coefficient is its DC gives one residual value
// through every inverse transform past the DC-only one, whatever the DC and
// the factor (the product wraps at 16 bits as the transforms take it).
TEST(Reconstruction, DcOnlyResidualEqualsTheTransforms) {
  vp6e_global_init();
  alignas(16) int16_t coeffs[64] = {}, factors[64], out[64];
  const VP6IdctSlot* idct = vp6_idct_by_eob;
  for (int factor : {8, 12, 28, 100, 188, 376}) {
    for (int i = 0; i < 64; ++i) factors[i] = int16_t(factor);
    for (int dc = -4096; dc <= 4096; dc += dc > -300 && dc < 300 ? 1 : 7) {
      coeffs[0] = int16_t(dc);
      const int16_t want = vp6e_dc_only_residual(int16_t(dc), int16_t(factor));
      for (int selector : {2, 3, 10, 11, 40, 64}) {
        idct[selector](coeffs, factors, out);
        for (int i = 0; i < 64; ++i)
          ASSERT_EQ(out[i], want) << "dc " << dc << " factor " << factor << " selector " << selector << " at " << i;
      }
    }
  }
  vp6_clear_simd_state();
}

}  // namespace
