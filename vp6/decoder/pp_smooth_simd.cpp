// Block smoothing kernels, MMX and SSE2 forms, written once over the register
// type: four (MMX) or eight (SSE2) columns per vector, 16-bit lanes.
//
// The weights are computed exactly in 16 bits (a + 32 saturated, minus k |d|
// with saturation, which cannot change any decision).  The output sum
// 128 c + sum w (n - c) + 64 lies in -12240..44944 for weights in -12..32,
// so it is formed with wrap-around plus a bias of 16384 and read as an
// unsigned 16-bit value: a saturating subtraction of the bias gives
// max(0, sum), the shift by 7 and the pack to bytes the clamp into 0..255.
// Only MMX instructions serve the MMX form (selects by masks, no pminsw).
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "vp6/decoder/vp6_pp_kernels.h"
#include "vp6/dsp/simd_ops.h"

using namespace vp6dsp::simd;

namespace {

inline __m64 vand(__m64 a, __m64 b) { return _mm_and_si64(a, b); }
inline __m128i vand(__m128i a, __m128i b) { return _mm_and_si128(a, b); }
inline __m64 vandnot(__m64 a, __m64 b) { return _mm_andnot_si64(a, b); }  // ~a & b
inline __m128i vandnot(__m128i a, __m128i b) { return _mm_andnot_si128(a, b); }
inline __m64 vor(__m64 a, __m64 b) { return _mm_or_si64(a, b); }
inline __m128i vor(__m128i a, __m128i b) { return _mm_or_si128(a, b); }
inline __m64 vxor(__m64 a, __m64 b) { return _mm_xor_si64(a, b); }
inline __m128i vxor(__m128i a, __m128i b) { return _mm_xor_si128(a, b); }
inline __m64 cmpgt(__m64 a, __m64 b) { return _mm_cmpgt_pi16(a, b); }
inline __m128i cmpgt(__m128i a, __m128i b) { return _mm_cmpgt_epi16(a, b); }
inline __m64 subs_u(__m64 a, __m64 b) { return _mm_subs_pu16(a, b); }
inline __m128i subs_u(__m128i a, __m128i b) { return _mm_subs_epu16(a, b); }
inline __m64 times128(__m64 v) { return _mm_slli_pi16(v, 7); }
inline __m128i times128(__m128i v) { return _mm_slli_epi16(v, 7); }

// Loads `lanes` pixels as 16-bit lanes.
inline void load_px(const uint8_t* p, __m64& v) { v = widen4(load32(p)); }
inline void load_px(const uint8_t* p, __m128i& v) { v = widen8x(p); }

template <typename V>
inline V abs16(V v) {
  const V s = srai<15>(v);
  return subw(vxor(v, s), s);
}

inline int16_t sat16(int64_t v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

template <typename V>
struct Weights {
  V a32, cap, sharpen, below_floor;  // a + 32, C, S, -64
  int k;

  // The pair weight for a difference d (16-bit lanes).
  V operator()(V d) const {
    V kd = abs16(d);
    if (k == 2) kd = addw(kd, kd);
    const V w = subs(a32, kd);
    const V capped = cmpgt(w, cap);
    const V limited = vor(vand(capped, cap), vandnot(capped, w));
    const V negative = cmpgt(zero<V>(), w);
    const V far = cmpgt(below_floor, w);
    return vor(vandnot(negative, limited), vand(far, sharpen));
  }
};

// Smooths the columns [col, col + lanes) of the block; out[y] receives row
// y's results as 16-bit lanes.  Reads only the source.
template <typename V>
void smooth_columns(const uint8_t* src, ptrdiff_t s, int col, const Weights<V>& weight, V out[8]) {
  V cen[10];
  for (int y = -1; y <= 8; ++y) load_px(src + y * s + col, cen[y + 1]);
  const V bias = splat<V>(16384 + 64);
  for (int y = 0; y < 8; ++y) {
    V left, right;
    load_px(src + y * s + col - 1, left);
    load_px(src + y * s + col + 1, right);
    const V c = cen[y + 1];
    const V du = subw(cen[y], c), dd = subw(cen[y + 2], c), dl = subw(left, c), dr = subw(right, c);
    V acc = addw(bias, times128(c));
    acc = addw(acc, mullo(weight(du), du));
    acc = addw(acc, mullo(weight(dd), dd));
    acc = addw(acc, mullo(weight(dl), dl));
    acc = addw(acc, mullo(weight(dr), dr));
    out[y] = srli<7>(subs_u(acc, splat<V>(16384)));
  }
}

template <typename V>
Weights<V> weights_for(uint32_t level, const int32_t* strength, int k, int32_t cap_limit) {
  const int64_t a = strength[level];
  const int64_t cap = 3 * a < cap_limit ? 3 * a : cap_limit;
  return {splat<V>(sat16(a + 32)), splat<V>(sat16(cap)), splat<V>(int16_t(vp6_pp_sharpen_weights[level])),
          splat<V>(-64), k};
}

}  // namespace

namespace {

// Eight result rows of 16-bit lanes (two MMX vectors or one SSE2 vector per
// row) packed to bytes and stored, after every read of the source is done.
void store_rows(uint8_t* dst, ptrdiff_t s, const __m64 (&out)[2][8]) {
  for (int y = 0; y < 8; ++y) store64(dst + y * s, _mm_packs_pu16(out[0][y], out[1][y]));
}
void store_rows(uint8_t* dst, ptrdiff_t s, const __m128i (&out)[1][8]) {
  for (int y = 0; y < 8; ++y) storel64(dst + y * s, _mm_packus_epi16(out[0][y], out[0][y]));
}

template <typename V>
void smooth_block(const uint8_t* src, uint8_t* dst, uint32_t stride, uint32_t level, const int32_t* strength, int k,
                  int32_t cap_limit) {
  constexpr int kLanes = int(sizeof(V) / 2);
  const Weights<V> weight = weights_for<V>(level, strength, k, cap_limit);
  const ptrdiff_t s = ptrdiff_t(stride);
  V out[8 / kLanes][8];
  for (int h = 0; h < 8 / kLanes; ++h) smooth_columns(src, s, h * kLanes, weight, out[h]);
  store_rows(dst, s, out);
}

}  // namespace

void vp6_pp_block_smooth_mmx(VP6PostProcessor*, const uint8_t* src, uint8_t* dst, uint32_t stride, uint32_t level,
                             const int32_t* strength) {
  smooth_block<__m64>(src, dst, stride, level, strength, 2, 24);
  _mm_empty();
}

void vp6_pp_block_smooth_sse2(VP6PostProcessor*, const uint8_t* src, uint8_t* dst, uint32_t stride, uint32_t level,
                              const int32_t* strength) {
  smooth_block<__m128i>(src, dst, stride, level, strength, 2, 24);
}

void vp6_pp_block_smooth_strong_mmx(VP6PostProcessor*, const uint8_t* src, uint8_t* dst, uint32_t stride,
                                    uint32_t level, const int32_t* strength) {
  smooth_block<__m64>(src, dst, stride, level, strength, 1, 32);
  _mm_empty();
}

void vp6_pp_block_smooth_strong_sse2(VP6PostProcessor*, const uint8_t* src, uint8_t* dst, uint32_t stride,
                                     uint32_t level, const int32_t* strength) {
  smooth_block<__m128i>(src, dst, stride, level, strength, 1, 32);
}
