// Every form of every VP6 DSP kernel, named <kernel>_<form>:
//   _c     plain C++, defines the kernel's result
//   _mmx   64-bit MMX registers
//   _sse   MMX registers with the SSE integer instructions (psadbw, pmulhuw)
//   _sse2  128-bit registers
// Three _mmx forms use SSE integer instructions as well (vp6_subpel_sad8x8_mmx,
// vp6_quantize_block_mmx, vp6_quantize_block_mask_mmx); the registry
// (vp6/dsp/vp6_registry.h) records what each form of a slot's kernel needs.
// The SIMD forms give the plain result except where a declaration below says
// otherwise.  Forms on MMX registers may leave the MMX state in use: callers
// run vp6_clear_simd_state before floating-point work.
//
// Callers normally go through the slots of vp6/dsp/vp6_dsp.h; the forms are
// public for the registry, the tests, the benchmarks and the few direct
// callers.
#pragma once

#include <cstdint>

#include "vp6/dsp/vp6_dsp_types.h"

// ---- Block matching -------------------------------------------------------
// 8x8 SAD plus running_sum.  The plain form stops after the first row at which
// the total exceeds limit (returning that partial total); the SIMD forms never
// stop early.  All forms agree whenever the total is not above limit.
vp6_sad_sig vp6_sad8x8_c;
vp6_sad_sig vp6_sad8x8_mmx;
vp6_sad_sig vp6_sad8x8_sse;
// 16x16 SAD; running_sum and limit are ignored.  The SSE2 form reads the
// source with aligned loads: src 16-byte aligned, src_stride a multiple of 16.
vp6_sad_sig vp6_sad16x16_c;
vp6_sad_sig vp6_sad16x16_sse2;
// The sites of a full-pixel search step: each result what vp6_sad16x16 gives;
// the SSE2 form loads each source row once for all sites (src aligned as for
// vp6_sad16x16_sse2).
vp6_sad_sites_sig vp6_sad16x16_sites_c;
vp6_sad_sites_sig vp6_sad16x16_sites_sse2;
// SAD against the truncating average (ref1 + ref2) >> 1, plus running_sum.
vp6_sad_avg2_sig vp6_sad8x8_avg2_c;
vp6_sad_avg2_sig vp6_sad8x8_avg2_mmx;
vp6_sad_avg2_sig vp6_sad8x8_avg2_sse2;
vp6_sad16x16_avg2_sig vp6_sad16x16_avg2_c;
vp6_sad16x16_avg2_sig vp6_sad16x16_avg2_sse2;  // src aligned as vp6_sad16x16_sse2
// SAD of the bilinear prediction from ref1/ref2 (fractions in eighths).  The
// SSE2 form reads 16 bytes per reference row from the lower address (or one
// before it).  A pointer pair that is none of the four the predictor knows is
// compared against an all-zero block by every form.
vp6_subpel_sad_sig vp6_subpel_sad8x8_c;
vp6_subpel_sad_sig vp6_subpel_sad8x8_mmx;
vp6_subpel_sad_sig vp6_subpel_sad8x8_sse2;
// The same over a 16x16 block: the sum of the four 8x8 quarters' sub-pixel
// SADs, whatever the limit (the plain form adds the vp6_subpel_sad8x8 slot's
// four results; the SSE2 form reads 17 bytes of 17 reference rows).
vp6_subpel_sad_sig vp6_subpel_sad16x16_c;
vp6_subpel_sad_sig vp6_subpel_sad16x16_sse2;
// The 16x16 sub-pixel SADs of eight vectors around one (a refinement step):
// each the SAD vp6_subpel_sad16x16 gives for the vector's two reference
// pointers (the full-pixel part truncated toward zero, the second pointer one
// pixel or row toward the vector's sign) and its fractions.  The plain form
// calls vp6_subpel_sad16x16_c eight times; the SSE2 form filters each
// reference column and row position the vectors share once (src aligned as
// for vp6_sad16x16_sse2).
vp6_subpel_sad_sites_sig vp6_subpel_sad16x16_sites_c;
vp6_subpel_sad_sites_sig vp6_subpel_sad16x16_sites_sse2;
// 8x8 Walsh-Hadamard SATD; no slot.
uint32_t vp6_satd8x8(const uint8_t* a, int32_t a_stride, const uint8_t* b, int32_t b_stride);

// ---- Variance and energy --------------------------------------------------
vp6_variance_sig vp6_variance8x8_c;
vp6_variance_sig vp6_variance8x8_mmx;
vp6_variance_sig vp6_variance8x8_sse2;
vp6_diff_variance_sig vp6_diff_variance8x8_c;
vp6_diff_variance_sig vp6_diff_variance8x8_mmx;
vp6_diff_variance_sig vp6_diff_variance8x8_sse2;
// The SSE2 energy forms need the macroblock's source rows 16-byte aligned and
// the source luma stride a multiple of 16.
vp6_mb_energy_sig vp6_mb_vdiff1_energy_c;
vp6_mb_energy_sig vp6_mb_vdiff1_energy_mmx;
vp6_mb_energy_sig vp6_mb_vdiff1_energy_sse2;
vp6_mb_energy_sig vp6_mb_vdiff2_energy_c;
vp6_mb_energy_sig vp6_mb_vdiff2_energy_mmx;
vp6_mb_energy_sig vp6_mb_vdiff2_energy_sse2;
// (sum of squared errors + 2 x largest error squared) << 6 for block 0..5 of
// the macroblock; SSE2 only, no slot.
uint32_t vp6_block_recon_error(const VP6MacroblockView* mb, int32_t block);

// ---- Block differences (SSE2 forms: out 16-byte aligned) --------------------
vp6_sub8x8_sig vp6_sub8x8_c;
vp6_sub8x8_sig vp6_sub8x8_mmx;
vp6_sub8x8_sig vp6_sub8x8_sse2;
vp6_sub8x8_128_sig vp6_sub8x8_128_c;
vp6_sub8x8_128_sig vp6_sub8x8_128_mmx;
vp6_sub8x8_128_sig vp6_sub8x8_128_sse2;
vp6_sub8x8_avg2_sig vp6_sub8x8_avg2_c;
vp6_sub8x8_avg2_sig vp6_sub8x8_avg2_mmx;
vp6_sub8x8_avg2_sig vp6_sub8x8_avg2_sse2;
// 1 when all 64 values are 0; no slot.
int32_t vp6_block_is_zero(const int16_t* block);

// ---- Spatial pre-filter residuals (plain only, no slot) -------------------
// Filtered source minus 128.  Reads rows and columns -1..8 around the block.
void vp6_prefilter_intra8x8(const uint8_t* src, int16_t* out, int32_t src_stride,
                            const VP6FilterKernel3x3* kernel);
// The filtered residual where it is clearly smaller than the plain one.
void vp6_prefilter_inter8x8(const uint8_t* src, const uint8_t* pred, int16_t* out,
                            int32_t src_stride, int32_t pred_stride,
                            const VP6FilterKernel3x3* kernel);

// ---- Block quantiser ------------------------------------------------------
// The SIMD forms compute every AC magnitude from simd_rounding / simd_recip
// (the luma AC values, equal to the chroma ones in the encoder's tables).
vp6_quantize_sig vp6_quantize_block_c;
vp6_quantize_sig vp6_quantize_block_mmx;
vp6_quantize_sig vp6_quantize_block_sse2;
// With the caller's lowest bin and the mask of the non-zero outputs: each
// gives its set's block quantiser's outputs (the plain and MMX forms call
// theirs; the SSE2 form visits only the coefficients at or above the lowest
// bin, without forming that bin from the tables itself).
vp6_quantize_mask_sig vp6_quantize_block_mask_c;
vp6_quantize_mask_sig vp6_quantize_block_mask_mmx;
vp6_quantize_mask_sig vp6_quantize_block_mask_sse2;

// Coefficient-order set-up: each stores the address of its 64-entry order
// (zig-zag scan position -> element of its coefficient block; the plain order
// is 0..63) in tables->order and fills tables->dequant_map (natural position
// -> element of its coefficient block; for the plain form the scan position).
vp6_init_scan_order_sig vp6_init_scan_order_c;
vp6_init_scan_order_sig vp6_init_scan_order_mmx;
vp6_init_scan_order_sig vp6_init_scan_order_sse2;

// ---- Forward DCT (SSE2 form: both blocks 16-byte aligned) -----------------
// The SIMD forms work in saturating 16-bit lanes.  For residuals in -255..255
// they equal the plain form except that a coefficient at vertical frequency 2
// or 6 can be one greater (a column-pass product by C6 of exactly -8192).
vp6_fdct_sig vp6_fdct8x8_c;
vp6_fdct_sig vp6_fdct8x8_mmx;
vp6_fdct_sig vp6_fdct8x8_sse2;
// The same transform without the input doubling and output halving; `in` is
// left unchanged.
void vp6_fdct8x8_alt_c(const int16_t* in, int16_t* out);

// ---- Reconstruction, copies, subtraction ----------------------------------
// Plain forms leave the unclamped sums in `work`; SIMD forms leave it alone.
// SSE2 forms read `residual` with aligned loads.
vp6_recon_intra_sig vp6_recon_intra_c;
vp6_recon_intra_sig vp6_recon_intra_mmx;
vp6_recon_intra_sig vp6_recon_intra_sse2;
vp6_recon_inter_sig vp6_recon_inter_c;
vp6_recon_inter_sig vp6_recon_inter_mmx;
vp6_recon_inter_sig vp6_recon_inter_sse2;
vp6_recon_avg2_sig vp6_recon_avg2_c;
vp6_recon_avg2_sig vp6_recon_avg2_mmx;
vp6_recon_avg2_sig vp6_recon_avg2_sse2;
// The plain form leaves predictor + residual in `pred`; the MMX form leaves
// `pred` unchanged.
vp6_recon_pred16_sig vp6_recon_pred16_c;
vp6_recon_pred16_sig vp6_recon_pred16_mmx;
vp6_recon_pred16_sig vp6_recon_pred16_sse2;
vp6_sub_pred16_sig vp6_sub_pred16_c;
vp6_sub_pred16_sig vp6_sub_pred16_mmx;
vp6_sub_pred16_sig vp6_sub_pred16_sse2;
vp6_load8x8_sig vp6_load8x8_c;
vp6_load8x8_sig vp6_load8x8_mmx;  // ends the MMX state itself
vp6_load8x8_sig vp6_load8x8_sse2;
vp6_avg2_8x8_sig vp6_avg2_8x8_c;
vp6_avg2_8x8_sig vp6_avg2_8x8_mmx;
vp6_copy8x8_sig vp6_copy8x8_c;
vp6_copy8x8_sig vp6_copy8x8_mmx;
vp6_copy12x12_sig vp6_copy12x12_c;
// clamp(src) into an 8x8 pixel block; src rows src_stride elements apart.
void vp6_store8x8_clamp_c(uint8_t* dst, const int16_t* src, uint32_t dst_stride,
                          uint32_t src_stride);
vp6_clear_simd_state_sig vp6_clear_simd_state_c;
vp6_clear_simd_state_sig vp6_clear_simd_state_mmx;

// ---- Dequantisation and inverse DCT ---------------------------------------
// Zig-zag order forms.  The MMX forms read vp6_mmx_idct_constants, so
// vp6_init_mmx_constants must have run.
vp6_idct_sig vp6_idct_dc_c;
vp6_idct_sig vp6_idct10_c;
vp6_idct_sig vp6_idct_full_c;
vp6_idct_sig vp6_idct_dc_mmx;
// (wrap16(coeff x factor) + 15) >> 5 in 16 bits: differs from the plain form
// when coeff x factor + 15 leaves the int16 range.  out 16-byte aligned.
vp6_idct_sig vp6_idct_dc_sse2;
// The SIMD ten and full forms compute in 16-bit lanes with the saturation
// points of the SIMD transform; they equal the plain forms while nothing
// saturates.  The ten-coefficient SIMD forms use the whole top-left 4x4
// quadrant of natural positions.
vp6_idct_sig vp6_idct10_mmx;
vp6_idct_sig vp6_idct_full_mmx;
// MMX coefficient order (vp6_mmx_coeff_order).
vp6_idct_sig vp6_idct10_mmx_perm;
vp6_idct_sig vp6_idct_full_mmx_perm;
// SSE2 coefficient order (vp6_sse2_coeff_order); all three blocks 16-byte
// aligned.
vp6_idct_sig vp6_idct10_sse2_perm;
vp6_idct_sig vp6_idct_full_sse2_perm;
// Three already dequantised zig-zag coefficients (elements 0..2), wrapping
// 16-bit arithmetic; no table holds it.
void vp6_idct3_mmx(const int16_t* coeffs, int16_t* out);
// Dequantisers into a natural-order int32 matrix; no caller in the codec.
void vp6_dequant_full_c(const int16_t* coeffs, const int16_t* factors, int32_t* matrix);
// Clears matrix[0..31], then writes zig-zag positions 0..10 (the last lands
// at natural position 32); matrix[33..63] are left as they were.
void vp6_dequant10_c(const int16_t* coeffs, const int16_t* factors, int32_t* matrix);

// ---- Sub-pixel prediction --------------------------------------------------
// Direction from D = |src_b - src_a|: 1 horizontal, stride vertical,
// stride - 1 and stride + 1 both (base one left of the lower address for
// stride - 1).  Any other distance leaves dst unchanged.  The SIMD forms load
// whole 8 (MMX) or 16 (SSE2) byte groups per row: up to column 11 (MMX) or
// 15 (SSE2) right of the base pixel must be readable.
vp6_predict_bilinear_sig vp6_predict_bilinear_c;
vp6_predict_bilinear_sig vp6_predict_bilinear_mmx;
vp6_predict_bilinear_sig vp6_predict_bilinear_sse2;
vp6_predict_bicubic_sig vp6_predict_bicubic_c;
vp6_predict_bicubic_sig vp6_predict_bicubic_mmx;
vp6_predict_bicubic_sig vp6_predict_bicubic_sse2;

// Filter passes and 2-D block filters offered without a caller.  A pass reads
// rows x cols values whose rows are src_stride elements apart and whose taps
// are tap_distance elements apart; the plain passes write their rows packed.
// Two-tap: (t0 v(i) + t1 v(i + d) + 64) >> 7.  Four-tap: clamp((t0 v(i - d) +
// t1 v(i) + t2 v(i + d) + t3 v(i + 2d) + 64) >> 7).
void vp6_filter_pass2_u8_u8_c(const uint8_t* src, uint8_t* dst, int32_t src_stride,
                              int32_t tap_distance, int32_t rows, int32_t cols,
                              const int32_t* taps);
void vp6_filter_pass2_u8_i32_c(const uint8_t* src, int32_t* dst, int32_t src_stride,
                               int32_t tap_distance, int32_t rows, int32_t cols,
                               const int32_t* taps);
void vp6_filter_pass2_i32_u8_c(const int32_t* src, uint8_t* dst, int32_t src_stride,
                               int32_t tap_distance, int32_t rows, int32_t cols,
                               const int32_t* taps);
void vp6_filter_pass2_u8_i16_c(const uint8_t* src, int16_t* dst, int32_t src_stride,
                               int32_t tap_distance, int32_t rows, int32_t cols,
                               const int32_t* taps);
void vp6_filter_pass2_i32_i16_c(const int32_t* src, int16_t* dst, int32_t src_stride,
                                int32_t tap_distance, int32_t rows, int32_t cols,
                                const int32_t* taps);
void vp6_filter_pass4_u8_i16_c(const uint8_t* src, int16_t* dst, int32_t src_stride,
                               int32_t tap_distance, int32_t rows, int32_t cols,
                               const int32_t* taps);
void vp6_filter_pass4_u8_i32_c(const uint8_t* src, int32_t* dst, int32_t src_stride,
                               int32_t tap_distance, int32_t rows, int32_t cols,
                               const int32_t* taps);
void vp6_filter_pass4_i32_i16_c(const int32_t* src, int16_t* dst, int32_t src_stride,
                                int32_t tap_distance, int32_t rows, int32_t cols,
                                const int32_t* taps);
// Two-direction filters from the base pixel (x pass first, each pass rounded
// and, for four taps, clamped on its own).
void vp6_filter_block2d_bilinear_c(const uint8_t* src, uint8_t* dst, int32_t stride,
                                   const int32_t* x_taps, const int32_t* y_taps);
void vp6_filter_block2d_bilinear_i16_c(const uint8_t* src, int16_t* dst, int32_t stride,
                                       const int32_t* x_taps, const int32_t* y_taps);
void vp6_filter_block2d_bicubic_i16_c(const uint8_t* src, int16_t* dst, int32_t stride,
                                      const int32_t* x_taps, const int32_t* y_taps);
// SIMD block filters: taps are lane groups (vp6_bicubic_taps_simd[set][f]),
// dst 64 bytes of stride 8.
void vp6_filter_block2d_bicubic_mmx(const uint8_t* src, uint8_t* dst, int32_t stride,
                                    const int16_t* x_taps, const int16_t* y_taps);
void vp6_filter_block2d_bicubic_sse2(const uint8_t* src, uint8_t* dst, int32_t stride,
                                     const int16_t* x_taps, const int16_t* y_taps);
// MMX passes of 8 pixels per row into bytes; the fourth argument is not read.
// The four-tap passes add in the saturating order (outer taps, t1, t2, 64);
// the _wrap passes add t0, t1, t2, t3, 64 with 16-bit wrap-around and so
// differ on high-contrast edges of the sharper sets.
using vp6_filter_pass_mmx_sig = void(const uint8_t* src, uint8_t* dst, int32_t src_stride,
                                     int32_t unused, int32_t rows, int32_t dst_stride,
                                     const int16_t* taps);
vp6_filter_pass_mmx_sig vp6_filter_pass4_horiz_mmx;
vp6_filter_pass_mmx_sig vp6_filter_pass4_vert_mmx;
vp6_filter_pass_mmx_sig vp6_filter_pass2_horiz_mmx;
vp6_filter_pass_mmx_sig vp6_filter_pass2_vert_mmx;
vp6_filter_pass_mmx_sig vp6_filter_pass4_horiz_wrap_mmx;
vp6_filter_pass_mmx_sig vp6_filter_pass4_vert_wrap_mmx;

// ---- Prediction loop filter -------------------------------------------------
// Filters 12 positions across the edge before p.  The plain forms clamp
// through vp6_clamp_table.  The MMX vertical-edge form also reads, without
// using them, p - 4, p - 3, p + 2 and p + 3 of each row; the SSE2 forms read
// and write only the pixels the plain forms do, eight positions at a time.
vp6_loop_filter_sig vp6_loop_filter_horiz_edge_c;
vp6_loop_filter_sig vp6_loop_filter_horiz_edge_mmx;
vp6_loop_filter_sig vp6_loop_filter_horiz_edge_sse2;
vp6_loop_filter_sig vp6_loop_filter_vert_edge_c;
vp6_loop_filter_sig vp6_loop_filter_vert_edge_mmx;
vp6_loop_filter_sig vp6_loop_filter_vert_edge_sse2;

// ---- Plane clamp (post-processing) ------------------------------------------
// Plain: writes the first picture's luma from the second's through a 256-entry
// table (low..255 - high), with the first picture's width, height and stride.
vp6_pp_clamp_plane_sig vp6_pp_clamp_plane_c;
// SIMD: reads the first picture, writes the second, with three saturating byte
// operations (exact when low + high <= 255), rounding each row up to 8 (MMX)
// or 16 (SSE2, aligned: planes and stride 16-byte aligned) samples.
vp6_pp_clamp_plane_sig vp6_pp_clamp_plane_mmx;
vp6_pp_clamp_plane_sig vp6_pp_clamp_plane_sse2;
