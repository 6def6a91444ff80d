// Prediction loop filter, MMX forms, and the SIMD plane clamps.
//
// The loop filter works on four positions per step, three steps per call, in
// 16-bit lanes: the correction m = T - |T - V| saturates at 0 for V >= 2T, so
// no comparison is needed, and its sign is applied by a multiply by +-1.
#include <cstring>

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

// ---- SSE2: eight positions per register ----

namespace {

inline __m128i abs16(__m128i v) {
  const __m128i sign = _mm_srai_epi16(v, 15);
  return _mm_sub_epi16(_mm_xor_si128(v, sign), sign);
}

// The MMX arithmetic on eight 16-bit lanes; the new b and c stay 16-bit.
inline void filter8(__m128i a, __m128i b, __m128i c, __m128i d, __m128i bound, __m128i& nb,
                    __m128i& nc) {
  const __m128i cb = _mm_sub_epi16(c, b);
  __m128i v = _mm_add_epi16(_mm_sub_epi16(a, d), _mm_add_epi16(_mm_add_epi16(cb, cb), cb));
  v = _mm_srai_epi16(_mm_add_epi16(v, _mm_set1_epi16(4)), 3);
  const __m128i m = _mm_subs_epu16(bound, abs16(_mm_sub_epi16(bound, abs16(v))));
  const __m128i adj = _mm_mullo_epi16(m, _mm_or_si128(_mm_srai_epi16(v, 15), _mm_set1_epi16(1)));
  nb = _mm_add_epi16(b, adj);
  nc = _mm_sub_epi16(c, adj);
}

// Exactly 12 bytes of a row, in the low 12 bytes of a register.
inline __m128i load12(const uint8_t* p) {
  uint32_t tail;
  std::memcpy(&tail, p + 8, 4);
  return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                            _mm_cvtsi32_si128(int32_t(tail)));
}

inline void store12(uint8_t* p, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
  const uint32_t tail = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(v, 8)));
  std::memcpy(p + 8, &tail, 4);
}

inline __m128i load4(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(int32_t(v));
}

// Four rows' 4-byte groups side by side.
inline __m128i gather4(const uint8_t* p, int32_t stride) {
  return _mm_unpacklo_epi64(_mm_unpacklo_epi32(load4(p), load4(p + stride)),
                            _mm_unpacklo_epi32(load4(p + 2 * stride), load4(p + 3 * stride)));
}

}  // namespace

void vp6_loop_filter_horiz_edge_sse2(uint32_t q, uint8_t* p, int32_t stride) {
  const __m128i bound = _mm_set1_epi16(int16_t(vp6_loop_filter_bounds[q]));
  const __m128i z = _mm_setzero_si128();
  const __m128i a = load12(p - 2 * stride), b = load12(p - stride), c = load12(p),
                d = load12(p + stride);
  __m128i nb_lo, nc_lo, nb_hi, nc_hi;
  filter8(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(b, z), _mm_unpacklo_epi8(c, z),
          _mm_unpacklo_epi8(d, z), bound, nb_lo, nc_lo);
  filter8(_mm_unpackhi_epi8(a, z), _mm_unpackhi_epi8(b, z), _mm_unpackhi_epi8(c, z),
          _mm_unpackhi_epi8(d, z), bound, nb_hi, nc_hi);
  store12(p - stride, _mm_packus_epi16(nb_lo, nb_hi));
  store12(p, _mm_packus_epi16(nc_lo, nc_hi));
}

void vp6_loop_filter_vert_edge_sse2(uint32_t q, uint8_t* p, int32_t stride) {
  const __m128i bound = _mm_set1_epi16(int16_t(vp6_loop_filter_bounds[q]));
  const __m128i z = _mm_setzero_si128();
  // Bytes p - 2 .. p + 1 (a, b, c, d) of the 12 rows, transposed by unpacks:
  // rows 0..7 into a0..a7 b0..b7 and c0..c7 d0..d7, rows 8..11 into
  // a8..a11 b8..b11 c8..c11 d8..d11.
  const uint8_t* r0 = p - 2;
  const __m128i x0 = gather4(r0, stride), x1 = gather4(r0 + 4 * stride, stride),
                x2 = gather4(r0 + 8 * stride, stride);
  const __m128i u = _mm_unpacklo_epi8(x0, x1), w = _mm_unpackhi_epi8(x0, x1);
  const __m128i u2 = _mm_unpacklo_epi8(u, w), w2 = _mm_unpackhi_epi8(u, w);
  const __m128i ab = _mm_unpacklo_epi8(u2, w2), cd = _mm_unpackhi_epi8(u2, w2);
  const __m128i y = _mm_unpacklo_epi8(x2, _mm_srli_si128(x2, 8));
  const __m128i abcd = _mm_unpacklo_epi8(y, _mm_srli_si128(y, 8));
  __m128i nb0, nc0, nb8, nc8;
  filter8(_mm_unpacklo_epi8(ab, z), _mm_unpackhi_epi8(ab, z), _mm_unpacklo_epi8(cd, z),
          _mm_unpackhi_epi8(cd, z), bound, nb0, nc0);
  const __m128i ab8 = _mm_unpacklo_epi8(abcd, z), cd8 = _mm_unpackhi_epi8(abcd, z);
  filter8(ab8, _mm_srli_si128(ab8, 8), cd8, _mm_srli_si128(cd8, 8), bound, nb8, nc8);
  // (b, c) byte pairs, one 16-bit word per row.
  const __m128i nb = _mm_packus_epi16(nb0, nb8), nc = _mm_packus_epi16(nc0, nc8);
  alignas(16) uint16_t pairs[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(pairs), _mm_unpacklo_epi8(nb, nc));
  _mm_store_si128(reinterpret_cast<__m128i*>(pairs + 8), _mm_unpackhi_epi8(nb, nc));
  for (int r = 0; r < 12; ++r) std::memcpy(p + ptrdiff_t(r) * stride - 1, &pairs[r], 2);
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
