// Reconstruction, copy and subtraction kernels, plain forms.
//
// The plain reconstructions first store every sum as a 16-bit value in the
// working block, then clamp and store the pixels row by row.
#include <cstring>

#include "vp6/dsp/dsp_internal.h"
#include "vp6/dsp/vp6_dsp.h"

using vp6dsp::clamp255;
using vp6dsp::low16;

namespace {

// Only dst advances by stride; v is a packed block of eight values per row.
void store_clamped(uint8_t* dst, const int16_t* v, uint32_t stride) {
  for (int r = 0; r < 8; ++r, dst += stride, v += 8)
    for (int c = 0; c < 8; ++c) dst[c] = clamp255(v[c]);
}

}  // namespace

void vp6_recon_intra_c(int16_t* work, uint8_t* dst, const int16_t* residual, uint32_t stride) {
  for (int i = 0; i < 64; ++i) work[i] = low16(residual[i] + 128);
  store_clamped(dst, work, stride);
}

// The whole prediction is read into work before the first pixel is stored, so dst may overlap pred
// here. The register forms store as they go and do not give that guarantee. One stride serves both
// images.
void vp6_recon_inter_c(int16_t* work, uint8_t* dst, const uint8_t* pred, const int16_t* residual,
                       uint32_t stride) {
  for (int r = 0; r < 8; ++r, pred += stride)
    for (int c = 0; c < 8; ++c) work[8 * r + c] = low16(pred[c] + residual[8 * r + c]);
  store_clamped(dst, work, stride);
}

// The average rounds down before the residual is added: pixels 10 and 13 give 11, and a residual
// of -20 makes -9, which is stored as 0.
void vp6_recon_avg2_c(int16_t* work, uint8_t* dst, const uint8_t* pred1, const uint8_t* pred2,
                      const int16_t* residual, uint32_t stride) {
  for (int r = 0; r < 8; ++r, pred1 += stride, pred2 += stride)
    for (int c = 0; c < 8; ++c)
      work[8 * r + c] = low16(((pred1[c] + pred2[c]) >> 1) + residual[8 * r + c]);
  store_clamped(dst, work, stride);
}

// pred doubles as the working block, so it holds the unclamped sums on return; the MMX and SSE2
// forms leave it unchanged. Callers must not count on either state.
void vp6_recon_pred16_c(int16_t* pred, const int16_t* residual, uint8_t* dst, uint32_t stride) {
  for (int i = 0; i < 64; ++i) pred[i] = low16(pred[i] + residual[i]);
  store_clamped(dst, pred, stride);
}

// block is both input and output: it enters holding the prediction and leaves holding source minus
// prediction, so 100 against 90 becomes 10.
void vp6_sub_pred16_c(const uint8_t* src, int16_t* block, uint32_t stride) {
  for (int r = 0; r < 8; ++r, src += stride)
    for (int c = 0; c < 8; ++c) block[8 * r + c] = low16(src[c] - block[8 * r + c]);
}

void vp6_load8x8_c(const uint8_t* src, int16_t* out, uint32_t stride) {
  for (int r = 0; r < 8; ++r, src += stride)
    for (int c = 0; c < 8; ++c) out[8 * r + c] = src[c];
}

// Rounds down like vp6_recon_avg2_c, so a residual taken against this block matches what that
// reconstruction adds back.
void vp6_avg2_8x8_c(const uint8_t* a, const uint8_t* b, int16_t* out, uint32_t stride) {
  for (int r = 0; r < 8; ++r, a += stride, b += stride)
    for (int c = 0; c < 8; ++c) out[8 * r + c] = int16_t((a[c] + b[c]) >> 1);
}

void vp6_copy8x8_c(const uint8_t* src, uint8_t* dst, uint32_t stride) {
  for (int r = 0; r < 8; ++r, src += stride, dst += stride) std::memcpy(dst, src, 8);
}

void vp6_copy12x12_c(const uint8_t* src, uint8_t* dst, uint32_t src_stride, uint32_t dst_stride) {
  for (int r = 0; r < 12; ++r, src += src_stride, dst += dst_stride) std::memcpy(dst, src, 12);
}

// src_stride counts int16 elements, not bytes, while dst_stride counts pixels.
void vp6_store8x8_clamp_c(uint8_t* dst, const int16_t* src, uint32_t dst_stride,
                          uint32_t src_stride) {
  for (int r = 0; r < 8; ++r, dst += dst_stride, src += src_stride)
    for (int c = 0; c < 8; ++c) dst[c] = clamp255(src[c]);
}

// The plain kernels use no MMX registers, so there is no state to reset; the MMX form has to
// execute _mm_empty.
void vp6_clear_simd_state_c() {}
