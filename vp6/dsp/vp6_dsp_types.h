// Records and kernel signatures of the VP6 DSP layer.
//
// Pixels are unsigned bytes addressed by a pointer to a block's top-left pixel
// and a row stride in bytes.  A 16-bit block is 64 contiguous int16 values in
// raster order (element 8 x row + column).  A coefficient block is in natural
// order (element 8 x v + u, v the vertical and u the horizontal frequency) as
// the forward DCT writes it, or in zig-zag order (element k holds natural
// position vp6_coeff_zigzag[k]) as the quantiser writes it and the inverse DCT
// reads it.  Blocks that SSE2 forms touch with 16-byte accesses must be
// 16-byte aligned (each kernel's declaration says which).
#pragma once

#include <cstdint>

// The picture records and the quantiser record are shared with the encoder
// and the decoder; the kernels here only read them (the coefficient-order
// forms also write `order` and `dequant_map` of the quantiser record).
#include "vp6/common/vp6_quantizer_tables.h"
#include "vp6/common/vp6e_image.h"

// What the macroblock energy kernels and the reconstruction-error measure read
// of the encoder instance: the source and reconstruction frame pointers, the
// source luma stride and, per 8x8 block of the current macroblock (0..3 luma
// in raster order, 4 U, 5 V), the block's offsets and strides.  The encoder
// keeps one of these beside its block descriptors and passes its address.
struct VP6KernelBlock {
  uint32_t src_offset;  // added to `source`
  int32_t src_stride;
  uint32_t recon_offset;  // added to `recon`
  int32_t recon_stride;
};

struct VP6MacroblockView {
  const uint8_t* source;
  const uint8_t* recon;
  int32_t source_luma_stride;
  VP6KernelBlock block[6];
};

// A 3x3 smoothing kernel for the spatial pre-filter residuals.
struct VP6FilterKernel3x3 {
  int32_t weights[9];  // row-major: above-left ... below-right
  int32_t divisor;
};

// The post-processor record belongs to the decoder side; the post-processing
// slots only carry pointers to it.
struct VP6PostProcessor;

// ---- Kernel signatures (function types; the slots hold pointers to them) ----

// Encoder kernel table.
using vp6_sad_sig = uint32_t(const uint8_t* src, int32_t src_stride, const uint8_t* ref,
                             int32_t ref_stride, uint32_t running_sum, uint32_t limit);
using vp6_sad_avg2_sig = uint32_t(const uint8_t* src, int32_t src_stride, const uint8_t* ref1,
                                  const uint8_t* ref2, int32_t ref_stride, uint32_t running_sum,
                                  uint32_t limit);
// The 16x16 SADs of count reference blocks at ref + offsets[k] at once.
using vp6_sad_sites_sig = void(const uint8_t* src, int32_t src_stride, const uint8_t* ref,
                               int32_t ref_stride, const int32_t* offsets, int32_t count,
                               uint32_t* out);
using vp6_sad16x16_avg2_sig = uint32_t(const uint8_t* src, int32_t src_stride, const uint8_t* ref1,
                                       const uint8_t* ref2, int32_t ref_stride);
using vp6_subpel_sad_sig = uint32_t(const uint8_t* src, int32_t src_stride, const uint8_t* ref1,
                                    const uint8_t* ref2, int32_t ref_stride, int32_t x_fraction,
                                    int32_t y_fraction, uint32_t limit);
// Eight sub-pixel SADs of a 16x16 block at once: for site k the vector
// (x + step x sites[k][0], y + step x sites[k][1]) in quarter pixels from
// the co-located reference position ref.
using vp6_subpel_sad_sites_sig = void(const uint8_t* src, int32_t src_stride, const uint8_t* ref,
                                      int32_t ref_stride, int32_t x, int32_t y, int32_t step,
                                      const int8_t (*sites)[2], uint32_t out[8]);
using vp6_variance_sig = uint32_t(const uint8_t* src, int32_t stride);
using vp6_diff_variance_sig = uint32_t(const uint8_t* src, int32_t src_stride, const uint8_t* ref1,
                                       const uint8_t* ref2, int32_t ref_stride);
using vp6_mb_energy_sig = uint32_t(const VP6MacroblockView* mb);
// The two int32 arguments after the output are reserved: callers pass 0.
using vp6_sub8x8_sig = void(const uint8_t* src, const uint8_t* pred, int16_t* out,
                            int32_t reserved1, int32_t reserved2, int32_t src_stride,
                            int32_t pred_stride);
using vp6_sub8x8_128_sig = void(const uint8_t* src, int16_t* out, int32_t reserved1,
                                int32_t reserved2, int32_t src_stride);
using vp6_sub8x8_avg2_sig = void(const uint8_t* src, const uint8_t* pred1, const uint8_t* pred2,
                                 int16_t* out, int32_t reserved1, int32_t reserved2,
                                 int32_t src_stride, int32_t pred_stride);
// Quantises 64 natural-order coefficients into zig-zag order; block 0..3
// selects the luma tables, 4 and 5 the chroma tables.  Returns 64.
using vp6_quantize_sig = int32_t(const VP6QuantizerTables* tables, const int16_t* coeffs,
                                 int16_t* out, int32_t block);
// The same, told a lowest AC zero bin (no more than the tables' least AC bin
// plus least run boost, or 0), returning the mask of the non-zero outputs
// (bit i for zig-zag position i).
using vp6_quantize_mask_sig = uint64_t(const VP6QuantizerTables* tables, const int16_t* coeffs,
                                       int16_t* out, int32_t block, int32_t lowest);

// DSP function table.
using vp6_fdct_sig = void(int16_t* in, int16_t* out);  // `in` is working storage
using vp6_recon_intra_sig = void(int16_t* work, uint8_t* dst, const int16_t* residual,
                                 uint32_t stride);
using vp6_recon_inter_sig = void(int16_t* work, uint8_t* dst, const uint8_t* pred,
                                 const int16_t* residual, uint32_t stride);
using vp6_recon_avg2_sig = void(int16_t* work, uint8_t* dst, const uint8_t* pred1,
                                const uint8_t* pred2, const int16_t* residual, uint32_t stride);
using vp6_recon_pred16_sig = void(int16_t* pred, const int16_t* residual, uint8_t* dst,
                                  uint32_t stride);
using vp6_sub_pred16_sig = void(const uint8_t* src, int16_t* block, uint32_t stride);
using vp6_load8x8_sig = void(const uint8_t* src, int16_t* out, uint32_t stride);
using vp6_avg2_8x8_sig = void(const uint8_t* a, const uint8_t* b, int16_t* out, uint32_t stride);
using vp6_copy8x8_sig = void(const uint8_t* src, uint8_t* dst, uint32_t stride);
using vp6_copy12x12_sig = void(const uint8_t* src, uint8_t* dst, uint32_t src_stride,
                               uint32_t dst_stride);
using vp6_clear_simd_state_sig = void();
// Dequantise and inverse-transform: coefficients and factors in the form's
// coefficient order, residual out in raster order.
using vp6_idct_sig = void(const int16_t* coeffs, const int16_t* factors, int16_t* out);

// Sub-pixel prediction.
using vp6_predict_bilinear_sig = void(const uint8_t* src_a, const uint8_t* src_b, uint8_t* dst,
                                      int32_t stride, int32_t x_fraction, int32_t y_fraction);
using vp6_predict_bicubic_sig = void(const uint8_t* src_a, const uint8_t* src_b, int16_t* dst,
                                     int32_t stride, int32_t x_fraction, int32_t y_fraction,
                                     int32_t four_tap, int32_t filter_set);
using vp6_init_scan_order_sig = void(VP6QuantizerTables* tables);

// Prediction loop filter: q the quantiser index 0..63, p the pixel just after
// the edge (first row of a vertical edge, first column of a horizontal one).
using vp6_loop_filter_sig = void(uint32_t q, uint8_t* p, int32_t stride);

// Post-processing slots (their kernels belong to the decoder side).
using vp6_pp_build_filter_lut_sig = int32_t*(VP6PostProcessor* pp, int32_t limit);
using vp6_pp_deblock_edge_sig = void(VP6PostProcessor* pp, uint8_t* p, int32_t stride,
                                     const int32_t* table);
using vp6_pp_deblock_horiz_edge_long_sig = void(VP6PostProcessor* pp, const uint8_t* src,
                                                uint8_t* dst, int32_t stride, uint32_t n,
                                                uint32_t f, const int32_t* limits);
using vp6_pp_block_smooth_sig = void(VP6PostProcessor* pp, const uint8_t* src, uint8_t* dst,
                                     uint32_t stride, uint32_t level, const int32_t* strength);
using vp6_pp_clamp_plane_sig = void(int32_t low, int32_t high, VP6FrameBuffer* first,
                                    VP6FrameBuffer* second);
using vp6_pp_add_noise_sig = void(uint8_t* plane, uint32_t width, uint32_t height, int32_t stride,
                                  int32_t level);
