// Block difference kernels, MMX and SSE2 forms.  The MMX forms handle a row
// as two halves of four values and end the MMX state; the SSE2 forms store
// each row with one aligned 16-byte store (out must be 16-byte aligned).
#include "vp6/dsp/simd_ops.h"
#include "vp6/dsp/vp6_dsp.h"

using namespace vp6dsp::simd;

// Bytes are widened to 16 bits before subtracting, because a difference can be anything from -255
// to 255 and would not fit a byte.
void vp6_sub8x8_mmx(const uint8_t* src, const uint8_t* pred, int16_t* out, int32_t, int32_t,
                    int32_t src_stride, int32_t pred_stride) {
  for (int r = 0; r < 8; ++r, src += src_stride, pred += pred_stride, out += 8) {
    __m64 slo, shi, plo, phi;
    widen8(load64(src), slo, shi);
    widen8(load64(pred), plo, phi);
    store64(out, subw(slo, plo));
    store64(out + 4, subw(shi, phi));
  }
  // MMX registers share the x87 register state, so floating-point code run later would break
  // without this reset.
  _mm_empty();
}

// Does a whole row in one subtraction. It uses no MMX registers, so there is no state to end.
void vp6_sub8x8_sse2(const uint8_t* src, const uint8_t* pred, int16_t* out, int32_t, int32_t,
                     int32_t src_stride, int32_t pred_stride) {
  for (int r = 0; r < 8; ++r, src += src_stride, pred += pred_stride, out += 8)
    store128(out, subw(widen8x(src), widen8x(pred)));
}

// Gives -128 for a source pixel of 0 and 127 for 255, the same as the plain form.
void vp6_sub8x8_128_mmx(const uint8_t* src, int16_t* out, int32_t, int32_t, int32_t src_stride) {
  const __m64 k128 = _mm_set1_pi16(128);
  for (int r = 0; r < 8; ++r, src += src_stride, out += 8) {
    __m64 lo, hi;
    widen8(load64(src), lo, hi);
    store64(out, subw(lo, k128));
    store64(out + 4, subw(hi, k128));
  }
  _mm_empty();
}

void vp6_sub8x8_128_sse2(const uint8_t* src, int16_t* out, int32_t, int32_t, int32_t src_stride) {
  const __m128i k128 = _mm_set1_epi16(128);
  for (int r = 0; r < 8; ++r, src += src_stride, out += 8) store128(out, subw(widen8x(src), k128));
}

void vp6_sub8x8_avg2_mmx(const uint8_t* src, const uint8_t* pred1, const uint8_t* pred2,
                         int16_t* out, int32_t, int32_t, int32_t src_stride, int32_t pred_stride) {
  for (int r = 0; r < 8;
       ++r, src += src_stride, pred1 += pred_stride, pred2 += pred_stride, out += 8) {
    __m64 slo, shi, alo, ahi, blo, bhi;
    widen8(load64(src), slo, shi);
    widen8(load64(pred1), alo, ahi);
    widen8(load64(pred2), blo, bhi);
    // The sum is at most 510 and fits its lane, and the shift drops the odd bit as the plain form
    // does. A rounding byte average would turn 5 and 8 into 7 instead of 6 and break the match.
    store64(out, subw(slo, srli<1>(addw(alo, blo))));
    store64(out + 4, subw(shi, srli<1>(addw(ahi, bhi))));
  }
  _mm_empty();
}

// Adds and shifts in 16-bit lanes for the same downward rounding as the other two forms.
void vp6_sub8x8_avg2_sse2(const uint8_t* src, const uint8_t* pred1, const uint8_t* pred2,
                          int16_t* out, int32_t, int32_t, int32_t src_stride, int32_t pred_stride) {
  for (int r = 0; r < 8;
       ++r, src += src_stride, pred1 += pred_stride, pred2 += pred_stride, out += 8)
    store128(out, subw(widen8x(src), srli<1>(addw(widen8x(pred1), widen8x(pred2)))));
}
