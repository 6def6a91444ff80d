// VP6 DSP layer: the process-wide kernel slots, the selectors that fill them
// by processor, and the shared lookup tables.
//
// Start-up order (the encoder's global initialisation): vp6_select_predictors,
// vp6_fill_clamp_table + vp6_select_filter_kernels, vp6_dsp_init,
// vp6_select_encoder_kernels, vp6_fill_abs_square_tables.  Every selector may
// run any number of times, on any thread, while other threads call through
// the slots: each run stores the forms already installed.
//
// Every form of every kernel is declared in vp6/dsp/vp6_kernels.h; the
// registry (vp6/dsp/vp6_registry.h) gives each slot's forms with the
// capability set each needs, and the selectors install from it.
#pragma once

#include <atomic>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vp6/dsp/vp6_dsp_types.h"
#include "vp6/dsp/vp6_kernels.h"
#include "vp6/dsp/vp6_slot.h"

// ---------------------------------------------------------------------------
// Processor capabilities and the override that tests use

// Writes the MMX, SSE (integer extensions) and SSE2 flags, each 0 or 1, from
// the processor type of vp6e_get_cpu_type(), or from the forced type while the
// override is on: 12 -> 1,1,1; 11 -> 1,1,0; 1, 3, 6, 7 -> 1,0,0; any other
// type -> 0,0,0.  All three flags are written for every type.
void vp6_get_simd_caps(int32_t* mmx, int32_t* sse, int32_t* sse2);

// The processor type the selectors act on: the forced type while the override
// is on, else vp6e_get_cpu_type().
int32_t vp6_effective_cpu_type();

// Process-wide settings, all 0 at start.  Nothing in the product sets them;
// tests force each capability set with vp6_force_cpu() and restore detection
// with vp6_unforce_cpu().  The selectors must be run again afterwards.
extern std::atomic<int32_t> vp6_force_cpu_type;
extern std::atomic<int32_t> vp6_forced_cpu_type;
// Non-zero: every entry of both inverse-transform tables holds the full form.
extern std::atomic<int32_t> vp6_force_full_idct;

void vp6_force_cpu(int32_t cpu_type);
void vp6_unforce_cpu();

// ---------------------------------------------------------------------------
// Selectors

// Bilinear and bicubic predictors and the coefficient-order set-up.
void vp6_select_predictors();
// The two prediction loop filters and the eight post-processing slots.  The
// argument is not read (the encoder passes 8).  The plain loop filters read
// vp6_clamp_table, so vp6_fill_clamp_table must have run first.
void vp6_select_filter_kernels(int32_t unused = 8);
// Builds vp6_mmx_idct_constants, then fills the DSP function table.
void vp6_dsp_init();
// Fills the DSP function table by processor class (vp6_dsp_init calls it).
void vp6_dsp_select();
// The thirteen encoder kernel slots; with the plain set also vp6_fdct8x8.
void vp6_select_encoder_kernels();
// Builds vp6_mmx_idct_constants (vp6_dsp_init calls it).
void vp6_init_mmx_constants();
// Builds vp6_loop_filter_bounds_mmx (vp6_select_filter_kernels calls it).
void vp6_init_loop_filter_mmx();

// Runs every selector and table fill above in the encoder's order.  For code
// that needs the kernels without an encoder (tests, benchmarks, tools).
void vp6_dsp_setup_all();

// ---------------------------------------------------------------------------
// Encoder kernel table

extern VP6Slot<vp6_sad_sig> vp6_sad8x8;
extern VP6Slot<vp6_sad_sig> vp6_sad16x16;
extern VP6Slot<vp6_sad_sites_sig> vp6_sad16x16_sites;
extern VP6Slot<vp6_sad_avg2_sig> vp6_sad8x8_avg2;
extern VP6Slot<vp6_sad16x16_avg2_sig> vp6_sad16x16_avg2;
extern VP6Slot<vp6_subpel_sad_sig> vp6_subpel_sad8x8;
// Filled with the others: the sum of the four quarters' vp6_subpel_sad8x8,
// and the same for the eight sites of a refinement step.
extern VP6Slot<vp6_subpel_sad_sig> vp6_subpel_sad16x16;
extern VP6Slot<vp6_subpel_sad_sites_sig> vp6_subpel_sad16x16_sites;
extern VP6Slot<vp6_variance_sig> vp6_variance8x8;
extern VP6Slot<vp6_diff_variance_sig> vp6_diff_variance8x8;
extern VP6Slot<vp6_mb_energy_sig> vp6_mb_vdiff1_energy;
extern VP6Slot<vp6_mb_energy_sig> vp6_mb_vdiff2_energy;
extern VP6Slot<vp6_sub8x8_sig> vp6_sub8x8;
extern VP6Slot<vp6_sub8x8_128_sig> vp6_sub8x8_128;
extern VP6Slot<vp6_sub8x8_avg2_sig> vp6_sub8x8_avg2;
extern VP6Slot<vp6_quantize_sig> vp6_quantize_block;
// Filled with the others: vp6_quantize_block with the caller's lowest AC bin
// and the mask of the non-zero outputs.
extern VP6Slot<vp6_quantize_mask_sig> vp6_quantize_block_mask;

// ---------------------------------------------------------------------------
// DSP function table

extern VP6Slot<vp6_fdct_sig> vp6_fdct8x8;
extern VP6Slot<vp6_recon_intra_sig> vp6_recon_intra;
extern VP6Slot<vp6_recon_inter_sig> vp6_recon_inter;
extern VP6Slot<vp6_recon_avg2_sig> vp6_recon_avg2;
extern VP6Slot<vp6_recon_pred16_sig> vp6_recon_pred16;
extern VP6Slot<vp6_sub_pred16_sig> vp6_sub_pred16;
extern VP6Slot<vp6_load8x8_sig> vp6_load8x8;
extern VP6Slot<vp6_avg2_8x8_sig> vp6_avg2_8x8;
extern VP6Slot<vp6_copy8x8_sig> vp6_copy8x8;
extern VP6Slot<vp6_copy12x12_sig> vp6_copy12x12;
// Ends the MMX register state before floating-point work.
extern VP6Slot<vp6_clear_simd_state_sig> vp6_clear_simd_state;

// Dequantise-and-inverse-transform by end-of-block index e (0..64): entries
// 0-1 the DC-only form, 2-10 the ten-coefficient form, 11-64 the full form.
// vp6_idct_by_eob takes zig-zag coefficient blocks; an encoder instance keeps
// its address and calls entry e.  vp6_idct_by_eob_perm holds, in the SIMD
// sets, the forms that take the MMX or SSE2 coefficient order.
using VP6IdctSlot = VP6Slot<vp6_idct_sig>;
constexpr int kVP6IdctTableSize = 65;
extern VP6IdctSlot vp6_idct_by_eob[kVP6IdctTableSize];
extern VP6IdctSlot vp6_idct_by_eob_perm[kVP6IdctTableSize];

// ---------------------------------------------------------------------------
// Sub-pixel prediction

extern VP6Slot<vp6_predict_bilinear_sig> vp6_predict_bilinear;
extern VP6Slot<vp6_predict_bicubic_sig> vp6_predict_bicubic;
extern VP6Slot<vp6_init_scan_order_sig> vp6_init_scan_order;

// ---------------------------------------------------------------------------
// Prediction loop filter and post-processing slots

extern VP6Slot<vp6_loop_filter_sig> vp6_loop_filter_horiz_edge;
extern VP6Slot<vp6_loop_filter_sig> vp6_loop_filter_vert_edge;

// Filled by vp6_select_filter_kernels; the kernels are the post-processor's
// (vp6/decoder/vp6_pp_kernels.h), the plane clamp's forms are here.
extern VP6Slot<vp6_pp_deblock_edge_sig> vp6_pp_deblock_vert_edge;
extern VP6Slot<vp6_pp_deblock_edge_sig> vp6_pp_deblock_horiz_edge;
extern VP6Slot<vp6_pp_block_smooth_sig> vp6_pp_block_smooth;
extern VP6Slot<vp6_pp_block_smooth_sig> vp6_pp_block_smooth_strong;
extern VP6Slot<vp6_pp_deblock_horiz_edge_long_sig> vp6_pp_deblock_horiz_edge_long;
extern VP6Slot<vp6_pp_build_filter_lut_sig> vp6_pp_build_filter_lut;
extern VP6Slot<vp6_pp_clamp_plane_sig> vp6_pp_clamp_plane;
extern VP6Slot<vp6_pp_add_noise_sig> vp6_pp_add_noise;

// ---------------------------------------------------------------------------
// Lookup tables

// |d| and d x d for d = -255..255, each pointer aimed at the entry for d = 0
// (read entry d at pointer + d).  Filled by vp6_fill_abs_square_tables.
extern const int32_t* const vp6_abs_table;
extern const int32_t* const vp6_square_table;
void vp6_fill_abs_square_tables();

// 768 bytes, entry i = i - 256 limited to 0..255: read clamp(v) at
// vp6_clamp_table[256 + v] for v = -256..511.  Filled by vp6_fill_clamp_table.
extern const uint8_t* const vp6_clamp_table;
void vp6_fill_clamp_table();

// 48 16-bit words, 16-byte aligned: four lane masks, the seven cosine
// constants 65536 x cos(k pi / 16) and the rounding term 8, four copies each.
extern const uint16_t* const vp6_mmx_idct_constants;

// Loop-filter bounding value per quantiser index, and its four-lane copy.
extern const int32_t vp6_loop_filter_bounds[64];
extern const int16_t* const vp6_loop_filter_bounds_mmx;  // 64 groups of 4

// Sub-pixel taps: bilinear (128 - 16f, 16f) and the 17 four-tap sets.
extern const int32_t vp6_bilinear_taps[8][2];
extern const int32_t vp6_bicubic_taps[17][8][4];
// The same taps with every value in eight 16-bit lanes, as the SIMD passes
// take them: bilinear[f][tap][lane], bicubic[set][f][tap][lane].  16-byte
// aligned; built at compile time from the tables above.
struct VP6SimdTaps {
  int16_t bilinear[8][2][8];
  int16_t bicubic[17][8][4][8];
};
extern const VP6SimdTaps vp6_taps_simd;

// Coefficient orders.  vp6_coeff_zigzag[k] is the natural position of zig-zag
// scan position k; vp6_coeff_zigzag_inverse[p] the scan position of natural
// position p.  The two processor orders of the SIMD inverse transforms are
// their own inverses: element k holds natural position order[k], and natural
// position p sits at element order[p].
extern const uint8_t vp6_coeff_zigzag[64];
extern const uint8_t vp6_coeff_zigzag_inverse[64];
extern const uint8_t vp6_mmx_coeff_order[64];   // 4x4 quadrants, each transposed
extern const uint8_t vp6_sse2_coeff_order[64];  // the block transposed

// ---------------------------------------------------------------------------
// Helpers

// Bit i set where block[i] is not zero.
inline uint64_t vp6_nonzero_mask16(const int16_t* block) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  uint64_t mask = 0;
  for (int i = 0; i < 64; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i + 8));
    const __m128i z = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
    mask |= uint64_t(uint16_t(~_mm_movemask_epi8(z))) << i;
  }
  return mask;
#else
  uint64_t mask = 0;
  for (int i = 0; i < 64; ++i) mask |= uint64_t(block[i] != 0) << i;
  return mask;
#endif
}

// Sets a block of 64 16-bit values to zero with whole-register stores: a
// loop or a memset of 128 bytes becomes a string instruction, whose start-up
// costs more than the stores themselves.
inline void vp6_zero_block16(int16_t* block) {
#if defined(__SSE2__)
  const __m128i z = _mm_setzero_si128();
  __m128i* p = reinterpret_cast<__m128i*>(block);
  _mm_storeu_si128(p + 0, z);
  _mm_storeu_si128(p + 1, z);
  _mm_storeu_si128(p + 2, z);
  _mm_storeu_si128(p + 3, z);
  _mm_storeu_si128(p + 4, z);
  _mm_storeu_si128(p + 5, z);
  _mm_storeu_si128(p + 6, z);
  _mm_storeu_si128(p + 7, z);
#else
  for (int i = 0; i < 64; ++i) block[i] = 0;
#endif
}
