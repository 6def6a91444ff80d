// Reconstruction, copy and subtraction kernels, MMX and SSE2 forms.
//
// These work a row at a time in registers and do not touch the working block
// that the plain forms use.  Sums saturate to 16 bits and are packed with
// unsigned saturation, which is the plain clamp for every sum in int16 range.
#include "vp6/dsp/simd_ops.h"
#include "vp6/dsp/vp6_dsp.h"

using namespace vp6dsp::simd;

namespace {

// Residual row (8 int16) plus eight predictor pixels, clamped to bytes.
inline __m64 add_row_mmx(__m64 pred_bytes, const int16_t* res) {
  __m64 lo, hi;
  widen8(pred_bytes, lo, hi);
  return _mm_packs_pu16(adds(lo, load64(res)), adds(hi, load64(res + 4)));
}

inline void avg_row_mmx(const uint8_t* a, const uint8_t* b, __m64& lo, __m64& hi) {
  __m64 alo, ahi, blo, bhi;
  widen8(load64(a), alo, ahi);
  widen8(load64(b), blo, bhi);
  lo = srli<1>(addw(alo, blo));
  hi = srli<1>(addw(ahi, bhi));
}

inline __m128i add_row_sse2(const uint8_t* pred, const int16_t* res) {
  return adds(widen8x(pred), load128(res));
}

}  // namespace

void vp6_recon_intra_mmx(int16_t*, uint8_t* dst, const int16_t* residual, uint32_t stride) {
  // Limit to -128..127 with signed saturation, then add 128 by flipping the
  // top bit of every byte.
  const __m64 flip = _mm_set1_pi8(int8_t(0x80));
  for (int r = 0; r < 8; ++r, dst += stride, residual += 8)
    store64(dst, _mm_xor_si64(_mm_packs_pi16(load64(residual), load64(residual + 4)), flip));
}

void vp6_recon_intra_sse2(int16_t*, uint8_t* dst, const int16_t* residual, uint32_t stride) {
  const __m128i flip = _mm_set1_epi8(int8_t(0x80));
  for (int r = 0; r < 8; r += 2, dst += 2 * stride, residual += 16) {
    const __m128i two =
        _mm_xor_si128(_mm_packs_epi16(load128(residual), load128(residual + 8)), flip);
    storel64(dst, two);
    storel64(dst + stride, _mm_srli_si128(two, 8));
  }
}

void vp6_recon_inter_mmx(int16_t*, uint8_t* dst, const uint8_t* pred, const int16_t* residual,
                         uint32_t stride) {
  for (int r = 0; r < 8; ++r, dst += stride, pred += stride, residual += 8)
    store64(dst, add_row_mmx(load64(pred), residual));
}

void vp6_recon_inter_sse2(int16_t*, uint8_t* dst, const uint8_t* pred, const int16_t* residual,
                          uint32_t stride) {
  for (int r = 0; r < 8; r += 2, dst += 2 * stride, pred += 2 * stride, residual += 16) {
    const __m128i two =
        _mm_packus_epi16(add_row_sse2(pred, residual), add_row_sse2(pred + stride, residual + 8));
    storel64(dst, two);
    storel64(dst + stride, _mm_srli_si128(two, 8));
  }
}

void vp6_recon_avg2_mmx(int16_t*, uint8_t* dst, const uint8_t* pred1, const uint8_t* pred2,
                        const int16_t* residual, uint32_t stride) {
  for (int r = 0; r < 8; ++r, dst += stride, pred1 += stride, pred2 += stride, residual += 8) {
    __m64 lo, hi;
    avg_row_mmx(pred1, pred2, lo, hi);
    store64(dst, _mm_packs_pu16(adds(lo, load64(residual)), adds(hi, load64(residual + 4))));
  }
}

void vp6_recon_avg2_sse2(int16_t*, uint8_t* dst, const uint8_t* pred1, const uint8_t* pred2,
                         const int16_t* residual, uint32_t stride) {
  for (int r = 0; r < 8;
       r += 2, dst += 2 * stride, pred1 += 2 * stride, pred2 += 2 * stride, residual += 16) {
    const __m128i a0 = srli<1>(addw(widen8x(pred1), widen8x(pred2)));
    const __m128i a1 = srli<1>(addw(widen8x(pred1 + stride), widen8x(pred2 + stride)));
    const __m128i two =
        _mm_packus_epi16(adds(a0, load128(residual)), adds(a1, load128(residual + 8)));
    storel64(dst, two);
    storel64(dst + stride, _mm_srli_si128(two, 8));
  }
}

void vp6_recon_pred16_mmx(int16_t* pred, const int16_t* residual, uint8_t* dst, uint32_t stride) {
  for (int r = 0; r < 8; ++r, dst += stride, pred += 8, residual += 8) {
    const __m64 lo = adds(load64(pred), load64(residual));
    const __m64 hi = adds(load64(pred + 4), load64(residual + 4));
    store64(dst, _mm_packs_pu16(lo, hi));
  }
}

void vp6_sub_pred16_mmx(const uint8_t* src, int16_t* block, uint32_t stride) {
  for (int r = 0; r < 8; ++r, src += stride, block += 8) {
    __m64 lo, hi;
    widen8(load64(src), lo, hi);
    store64(block, subw(lo, load64(block)));
    store64(block + 4, subw(hi, load64(block + 4)));
  }
}

void vp6_load8x8_mmx(const uint8_t* src, int16_t* out, uint32_t stride) {
  for (int r = 0; r < 8; ++r, src += stride, out += 8) {
    __m64 lo, hi;
    widen8(load64(src), lo, hi);
    store64(out, lo);
    store64(out + 4, hi);
  }
  // The MMX bicubic predictor calls this directly as its last step.
  _mm_empty();
}

void vp6_avg2_8x8_mmx(const uint8_t* a, const uint8_t* b, int16_t* out, uint32_t stride) {
  for (int r = 0; r < 8; ++r, a += stride, b += stride, out += 8) {
    __m64 lo, hi;
    avg_row_mmx(a, b, lo, hi);
    store64(out, lo);
    store64(out + 4, hi);
  }
}

void vp6_copy8x8_mmx(const uint8_t* src, uint8_t* dst, uint32_t stride) {
  for (int r = 0; r < 8; ++r, src += stride, dst += stride) store64(dst, load64(src));
}

void vp6_clear_simd_state_mmx() { _mm_empty(); }

// SSE2 forms of the 16-bit prediction kernels: one row of eight values per
// register, the same saturating sums as the MMX forms.
void vp6_recon_pred16_sse2(int16_t* pred, const int16_t* residual, uint8_t* dst, uint32_t stride) {
  for (int r = 0; r < 8; r += 2, dst += 2 * stride, pred += 16, residual += 16) {
    const __m128i a = adds(loadu128(pred), loadu128(residual));
    const __m128i b = adds(loadu128(pred + 8), loadu128(residual + 8));
    const __m128i two = _mm_packus_epi16(a, b);
    storel64(dst, two);
    storel64(dst + stride, _mm_srli_si128(two, 8));
  }
}

void vp6_sub_pred16_sse2(const uint8_t* src, int16_t* block, uint32_t stride) {
  const __m128i z = _mm_setzero_si128();
  for (int r = 0; r < 8; ++r, src += stride, block += 8)
    storeu128(block, subw(_mm_unpacklo_epi8(loadl64(src), z), loadu128(block)));
}

void vp6_load8x8_sse2(const uint8_t* src, int16_t* out, uint32_t stride) {
  const __m128i z = _mm_setzero_si128();
  for (int r = 0; r < 8; ++r, src += stride, out += 8)
    storeu128(out, _mm_unpacklo_epi8(loadl64(src), z));
}
