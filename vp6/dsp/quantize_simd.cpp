// Block quantiser, MMX and SSE2 forms.
//
// Every AC magnitude (|x| + rounding) x reciprocal >> 16 is formed four or
// eight at a time from the replicated luma AC constants with an unsigned high
// multiply; the zero bins, whose thresholds depend on the run of zeros before
// each coefficient, are then applied in scan order.  The DC keeps its own
// constants and is quantised exactly as the plain form does.
#include "vp6/dsp/quantize_scan.h"
#include "vp6/dsp/simd_ops.h"
#include "vp6/dsp/vp6_dsp.h"

using namespace vp6dsp::simd;

namespace {

// The scan with the magnitudes formed for every natural position beforehand.
int32_t scan_with(const VP6QuantizerTables* t, const int16_t* coeffs, const uint16_t* mag,
                  int16_t* out, int32_t block) {
  const int32_t r = t->simd_rounding[0];
  const int32_t rc = uint16_t(t->simd_recip[0]);
  return vp6dsp::quantize_scan(t, coeffs, out, block, [=](int32_t x, int p) {
    // Only a table whose bin admits a value of the other sign needs the
    // formula taken literally.
    return x >= 0 ? int16_t(mag[p]) : int16_t(((int64_t(x) + r) * rc) >> 16);
  });
}

}  // namespace

int32_t vp6_quantize_block_sse2(const VP6QuantizerTables* t, const int16_t* coeffs, int16_t* out,
                                int32_t block) {
  alignas(16) uint16_t mag[64];
  const __m128i rounding = loadu128(t->simd_rounding), recip = loadu128(t->simd_recip);
  // Most coefficients lie below every zero bin: with one lowest bin for the
  // block, a mask of those above it lets the scan visit only them.
  const int32_t lowest = vp6dsp::sparse_threshold(t, block);
  const __m128i below = _mm_set1_epi16(int16_t(lowest > 0 ? lowest - 1 : 0));
  uint64_t candidates = 0;
  for (int i = 0; i < 64; i += 8) {
    const __m128i x = loadu128(coeffs + i);
    const __m128i sign = srai<15>(x);
    const __m128i ax = subw(_mm_xor_si128(x, sign), sign);  // |x|, 32768 as unsigned
    store128(mag + i, _mm_mulhi_epu16(addw(ax, rounding), recip));
    const __m128i none = _mm_cmpeq_epi16(_mm_subs_epu16(ax, below), _mm_setzero_si128());
    const uint32_t bytes = uint32_t(_mm_movemask_epi8(_mm_packs_epi16(none, none))) & 0xFF;
    candidates |= uint64_t(~bytes & 0xFF) << i;
  }
  if (lowest > 0) return vp6dsp::quantize_scan_sparse(t, coeffs, out, block, candidates, mag);
  return scan_with(t, coeffs, mag, out, block);
}

int32_t vp6_quantize_block_mmx(const VP6QuantizerTables* t, const int16_t* coeffs, int16_t* out,
                               int32_t block) {
  alignas(16) uint16_t mag[64];
  const __m64 rounding = load64(t->simd_rounding), recip = load64(t->simd_recip);
  for (int i = 0; i < 64; i += 4) {
    const __m64 x = load64(coeffs + i);
    const __m64 sign = srai<15>(x);
    const __m64 ax = subw(_mm_xor_si64(x, sign), sign);
    store64(mag + i, _mm_mulhi_pu16(addw(ax, rounding), recip));
  }
  _mm_empty();
  return scan_with(t, coeffs, mag, out, block);
}
