// Prediction loop filter, MMX forms, and the SIMD plane clamps.
//
// The loop filter works on four positions per step, three steps per call, in
// 16-bit lanes: the correction m = T - |T - V| saturates at 0 for V >= 2T, so
// no comparison is needed, and its sign is applied by a multiply by +-1.
#include "vp6/dsp/simd_ops.h"
#include "vp6/dsp/vp6_dsp.h"

using namespace vp6dsp::simd;

namespace {

inline __m64 abs16(__m64 v) {
  const __m64 sign = srai<15>(v);
  return subw(_mm_xor_si64(v, sign), sign);
}

// Filters four positions: a, b before the edge, c, d after; returns the new
// b and c as bytes in the low four bytes of `nb` and `nc`.
inline void filter4(__m64 a, __m64 b, __m64 c, __m64 d, __m64 bound, __m64& nb, __m64& nc) {
  const __m64 cb = subw(c, b);
  __m64 v = addw(subw(a, d), addw(addw(cb, cb), cb));
  v = srai<3>(addw(v, _mm_set1_pi16(4)));
  const __m64 mag = abs16(v);
  const __m64 m = _mm_subs_pu16(bound, abs16(subw(bound, mag)));
  const __m64 sign = _mm_or_si64(srai<15>(v), _mm_set1_pi16(1));
  const __m64 adj = mullo(m, sign);
  nb = _mm_packs_pu16(addw(b, adj), _mm_setzero_si64());
  nc = _mm_packs_pu16(subw(c, adj), _mm_setzero_si64());
}

inline __m64 bound_of(uint32_t q) { return load64(vp6_loop_filter_bounds_mmx + 4 * q); }

}  // namespace

void vp6_loop_filter_horiz_edge_mmx(uint32_t q, uint8_t* p, int32_t stride) {
  const __m64 bound = bound_of(q);
  for (int step = 0; step < 3; ++step, p += 4) {
    const __m64 a = widen4(load32(p - 2 * stride)), b = widen4(load32(p - stride));
    const __m64 c = widen4(load32(p)), d = widen4(load32(p + stride));
    __m64 nb, nc;
    filter4(a, b, c, d, bound, nb, nc);
    store32(p - stride, nb);
    store32(p, nc);
  }
  _mm_empty();
}

void vp6_loop_filter_vert_edge_mmx(uint32_t q, uint8_t* p, int32_t stride) {
  const __m64 bound = bound_of(q);
  for (int step = 0; step < 3; ++step, p += 4 * stride) {
    // Bytes p - 4 .. p + 3 of four rows, transposed into one lane per row.
    __m64 lo[4], hi[4];
    for (int i = 0; i < 4; ++i) widen8(load64(p + i * stride - 4), lo[i], hi[i]);
    transpose4(lo[0], lo[1], lo[2], lo[3]);  // columns p-4 .. p-1
    transpose4(hi[0], hi[1], hi[2], hi[3]);  // columns p .. p+3
    __m64 nb, nc;
    filter4(lo[2], lo[3], hi[0], hi[1], bound, nb, nc);
    // Interleave to (b, c) byte pairs, one 16-bit word per row.
    const __m64 pairs = _mm_unpacklo_pi8(nb, nc);
    const uint64_t words = uint64_t(_mm_cvtm64_si64(pairs));
    for (int i = 0; i < 4; ++i) {
      const uint16_t bc = uint16_t(words >> (16 * i));
      std::memcpy(p + i * stride - 1, &bc, 2);
    }
  }
  _mm_empty();
}

// The SIMD plane clamps read the first picture and write the second:
// subtract low, add low + high, subtract high, each saturating on bytes,
// whole steps of 8 (MMX) or 16 (SSE2, aligned) samples per row.
namespace {

inline __m64 clamp_step(__m64 x, __m64 lo, __m64 sum, __m64 hi) {
  return _mm_subs_pu8(_mm_adds_pu8(_mm_subs_pu8(x, lo), sum), hi);
}
inline __m128i clamp_step(__m128i x, __m128i lo, __m128i sum, __m128i hi) {
  return _mm_subs_epu8(_mm_adds_epu8(_mm_subs_epu8(x, lo), sum), hi);
}

template <typename V, V (*splat8)(char), V (*load)(const void*), void (*store)(void*, V)>
void clamp_plane(int32_t low, int32_t high, const VP6FrameBuffer* first, VP6FrameBuffer* second) {
  const V lo = splat8(char(uint8_t(low))), sum = splat8(char(uint8_t(low + high))),
          hi = splat8(char(uint8_t(high)));
  const int32_t w = first->y_width, h = first->y_height, stride = first->y_stride;
  for (int32_t r = 0; r < h; ++r) {
    const uint8_t* src = first->y + int64_t(r) * stride;
    uint8_t* dst = second->y + int64_t(r) * stride;
    for (int32_t c = 0; c < w; c += int32_t(sizeof(V)))
      store(dst + c, clamp_step(load(src + c), lo, sum, hi));
  }
}

__m64 splat8_mmx(char v) { return _mm_set1_pi8(v); }
__m128i splat8_sse2(char v) { return _mm_set1_epi8(v); }

}  // namespace

void vp6_pp_clamp_plane_mmx(int32_t low, int32_t high, VP6FrameBuffer* first,
                            VP6FrameBuffer* second) {
  clamp_plane<__m64, splat8_mmx, load64, store64>(low, high, first, second);
  _mm_empty();
}

void vp6_pp_clamp_plane_sse2(int32_t low, int32_t high, VP6FrameBuffer* first,
                             VP6FrameBuffer* second) {
  clamp_plane<__m128i, splat8_sse2, load128, store128>(low, high, first, second);
}
