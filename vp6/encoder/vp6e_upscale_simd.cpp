// MMX forms of the band scalers.  Samples are widened to 16-bit lanes; a
// weighted pair wa a + wb b with wa + wb = 256 plus the rounding term 51
// stays below 65536, so the low-half multiply, a wrapping add and a logical
// shift give the exact value.
#include <mmintrin.h>

#include "vp6/dsp/simd_ops.h"
#include "vp6/encoder/vp6e_upscale.h"

using vp6dsp::simd::load32;
using vp6dsp::simd::load64;
using vp6dsp::simd::store32;
using vp6dsp::simd::store64;

namespace {

inline __m64 widen(__m64 bytes) { return _mm_unpacklo_pi8(bytes, _mm_setzero_si64()); }

// (wa a + wb b + 51) >> 8 per 16-bit lane.
inline __m64 blend(__m64 a, __m64 wa, __m64 b, __m64 wb) {
  const __m64 s = _mm_add_pi16(_mm_mullo_pi16(a, wa), _mm_mullo_pi16(b, wb));
  return _mm_srli_pi16(_mm_add_pi16(s, _mm_set1_pi16(51)), 8);
}

// Eight samples of a row as two vectors of four lanes, and back.
struct Row8 {
  __m64 lo, hi;
  explicit Row8(const uint8_t* p) {
    const __m64 q = load64(p), z = _mm_setzero_si64();
    lo = _mm_unpacklo_pi8(q, z);
    hi = _mm_unpackhi_pi8(q, z);
  }
  Row8(__m64 l, __m64 h) : lo(l), hi(h) {}
  void store(uint8_t* p) const { store64(p, _mm_packs_pu16(lo, hi)); }
};

inline Row8 blend8(const Row8& a, int16_t wa, const Row8& b, int16_t wb) {
  const __m64 va = _mm_set1_pi16(wa), vb = _mm_set1_pi16(wb);
  return {blend(a.lo, va, b.lo, vb), blend(a.hi, va, b.hi, vb)};
}

// Every source row of a group is read before the first destination row of
// that group is written: the band is scaled in place.
template <bool Last>
void v_3_5_mmx(uint8_t* r, uint32_t p, uint32_t w) {
  for (uint32_t x = 0; x < w; x += 8) {
    uint8_t* col = r + x;
    const Row8 a(col), b(col + p), c(col + 2 * p);
    const Row8 out4 = Last ? c : blend8(c, 154, Row8(col + 5 * p), 102);
    blend8(a, 102, b, 154).store(col + p);
    blend8(b, 205, c, 51).store(col + 2 * p);
    blend8(b, 51, c, 205).store(col + 3 * p);
    out4.store(col + 4 * p);
  }
  _mm_empty();
}

template <bool Last>
void v_4_5_mmx(uint8_t* r, uint32_t p, uint32_t w) {
  for (uint32_t x = 0; x < w; x += 8) {
    uint8_t* col = r + x;
    const Row8 a(col), b(col + p), c(col + 2 * p), d(col + 3 * p);
    const Row8 out4 = Last ? d : blend8(d, 205, Row8(col + 5 * p), 51);
    blend8(a, 51, b, 205).store(col + p);
    blend8(b, 102, c, 154).store(col + 2 * p);
    blend8(c, 154, d, 102).store(col + 3 * p);
    out4.store(col + 4 * p);
  }
  _mm_empty();
}

}  // namespace

// ---------------------------------------------------------------------------
// Rows

void vp6_scale_h_1_2_mmx(const uint8_t* s, uint8_t* d, uint32_t w) {
  if (w == 0) return;
  const __m64 one = _mm_set1_pi16(1);
  const __m64 top = _mm_set_pi32(int32_t(0xFF000000u), 0);
  for (uint32_t i = 0; i < w; i += 8) {
    const __m64 a = load64(s + i);
    // The right neighbours; the last group takes its own top sample as the
    // neighbour of its top sample instead of reading past the group.
    const __m64 b = i + 8 < w ? load64(s + i + 1) : _mm_or_si64(_mm_srli_si64(a, 8), _mm_and_si64(a, top));
    const __m64 z = _mm_setzero_si64();
    const __m64 alo = _mm_unpacklo_pi8(a, z), ahi = _mm_unpackhi_pi8(a, z);
    const __m64 blo = _mm_unpacklo_pi8(b, z), bhi = _mm_unpackhi_pi8(b, z);
    const __m64 mlo = _mm_srli_pi16(_mm_add_pi16(_mm_add_pi16(alo, blo), one), 1);
    const __m64 mhi = _mm_srli_pi16(_mm_add_pi16(_mm_add_pi16(ahi, bhi), one), 1);
    const __m64 mean = _mm_packs_pu16(mlo, mhi);
    store64(d + 2 * i, _mm_unpacklo_pi8(a, mean));
    store64(d + 2 * i + 8, _mm_unpackhi_pi8(a, mean));
  }
  // The last source sample is written twice.
  d[2 * w - 1] = s[w - 1];
  _mm_empty();
}

void vp6_scale_h_3_5_mmx(const uint8_t* s, uint8_t* d, uint32_t w) {
  const __m64 lanes01 = _mm_set_pi16(0, 0, -1, -1), lanes23 = _mm_set_pi16(-1, -1, 0, 0);
  const __m64 wx = _mm_set_pi16(154, 51, 205, 102), wy = _mm_set_pi16(102, 205, 51, 154);
  for (uint32_t g = 0; g + 3 <= w; g += 3, d += 5) {
    // a, b, c and the next group's first sample d (c again for the last group).
    const __m64 q = g + 3 < w ? load32(s + g)
                              : _mm_cvtsi32_si64(int32_t(uint32_t(s[g]) | uint32_t(s[g + 1]) << 8 |
                                                         uint32_t(s[g + 2]) << 16 | uint32_t(s[g + 2]) << 24));
    const __m64 abcd = widen(q);
    const __m64 bcd0 = _mm_srli_si64(abcd, 16);
    const __m64 x =
        _mm_or_si64(_mm_and_si64(abcd, lanes01), _mm_and_si64(_mm_slli_si64(abcd, 16), lanes23));  // a b b c
    const __m64 y =
        _mm_or_si64(_mm_and_si64(bcd0, lanes01), _mm_and_si64(_mm_slli_si64(bcd0, 16), lanes23));  // b c c d
    const __m64 out = blend(x, wx, y, wy);
    d[0] = s[g];
    store32(d + 1, _mm_packs_pu16(out, out));
  }
  _mm_empty();
}

void vp6_scale_h_4_5_mmx(const uint8_t* s, uint8_t* d, uint32_t w) {
  const __m64 wx = _mm_set_pi16(205, 154, 102, 51), wy = _mm_set_pi16(51, 102, 154, 205);
  for (uint32_t g = 0; g + 4 <= w; g += 4, d += 5) {
    const __m64 x = widen(load32(s + g));  // a b c d
    const int32_t e = g + 4 < w ? s[g + 4] : s[g + 3];
    const __m64 y = _mm_or_si64(_mm_srli_si64(x, 16), _mm_slli_si64(_mm_cvtsi32_si64(e), 48));  // b c d e
    const __m64 out = blend(x, wx, y, wy);
    d[0] = s[g];
    store32(d + 1, _mm_packs_pu16(out, out));
  }
  _mm_empty();
}

// ---------------------------------------------------------------------------
// Bands

void vp6_scale_v_1_2_mmx(uint8_t* r, uint32_t p, uint32_t w) {
  const __m64 one = _mm_set1_pi16(1);
  for (uint32_t x = 0; x < w; x += 8) {
    const Row8 a(r + x), b(r + 2 * p + x);
    Row8(_mm_srli_pi16(_mm_add_pi16(_mm_add_pi16(a.lo, b.lo), one), 1),
         _mm_srli_pi16(_mm_add_pi16(_mm_add_pi16(a.hi, b.hi), one), 1))
        .store(r + p + x);
  }
  _mm_empty();
}

void vp6_scale_copy_mmx(uint8_t* r, uint32_t p, uint32_t w) {
  for (uint32_t x = 0; x < w; x += 8) store64(r + p + x, load64(r + x));
  _mm_empty();
}

void vp6_scale_v_3_5_blend_mmx(uint8_t* r, uint32_t p, uint32_t w) { v_3_5_mmx<false>(r, p, w); }
void vp6_scale_v_3_5_mmx(uint8_t* r, uint32_t p, uint32_t w) { v_3_5_mmx<true>(r, p, w); }
void vp6_scale_v_4_5_blend_mmx(uint8_t* r, uint32_t p, uint32_t w) { v_4_5_mmx<false>(r, p, w); }
void vp6_scale_v_4_5_mmx(uint8_t* r, uint32_t p, uint32_t w) { v_4_5_mmx<true>(r, p, w); }
