// MMX and SSE forms of the colour converters.
//
// RGB: each pixel is widened to four 16-bit lanes (B, G, R, unused) and
// multiplied against the weights with pmaddwd, so a lane pair sums two of the
// three products in 32 bits; adding the pair and the offset and shifting by
// 15 is the plain integer expression term for term, hence the same result.
// The 2 x 2 chroma means stay in 16-bit lanes (at most 4 x 255 + 2).
// 4:2:2: bytes are split into luma and chroma by masks and shifts on 16-bit
// lanes; the truncating row mean is a 16-bit add and shift.
#include <mmintrin.h>
#include <xmmintrin.h>

#include <cstring>

#include "vp6/dsp/simd_ops.h"
#include "vp6/encoder/vp6e_colorconv.h"

using namespace vp6e_colorconv;
using vp6dsp::simd::load32;
using vp6dsp::simd::load64;
using vp6dsp::simd::store32;
using vp6dsp::simd::store64;

namespace {

inline __m64 widen(__m64 bytes) { return _mm_unpacklo_pi8(bytes, _mm_setzero_si64()); }

// Four pixels starting at p, each as the lanes B, G, R and a fourth lane the
// weights ignore.  Only the 4 x Bytes bytes of the four pixels are read.
template <int Bytes>
inline void load4(const uint8_t* p, __m64 px[4]) {
  if constexpr (Bytes == 4) {
    const __m64 q0 = load64(p), q1 = load64(p + 8), z = _mm_setzero_si64();
    px[0] = _mm_unpacklo_pi8(q0, z);
    px[1] = _mm_unpackhi_pi8(q0, z);
    px[2] = _mm_unpacklo_pi8(q1, z);
    px[3] = _mm_unpackhi_pi8(q1, z);
  } else {
    const __m64 q0 = load64(p), q1 = load64(p + 4);  // bytes 0..7 and 4..11
    px[0] = widen(q0);
    px[1] = widen(_mm_srli_si64(q0, 24));
    px[2] = widen(_mm_srli_si64(q1, 16));
    px[3] = widen(_mm_srli_si64(q1, 40));
  }
}

struct Weights {
  __m64 y, u, v, y_offset, uv_offset, two;
  Weights()
      : y(_mm_set_pi16(0, int16_t(kYR), int16_t(kYG), int16_t(kYB))),
        u(_mm_set_pi16(0, int16_t(kUR), int16_t(kUG), int16_t(kUB))),
        v(_mm_set_pi16(0, int16_t(kVR), int16_t(kVG), int16_t(kVB))),
        y_offset(_mm_set1_pi32(kYOffset)),
        uv_offset(_mm_set1_pi32(kUVOffset)),
        two(_mm_set1_pi16(2)) {}
};

// The weighted sums of two pixels (or two chroma means), offset and shifted:
// two int32 lanes.
inline __m64 weigh2(__m64 p0, __m64 p1, __m64 k, __m64 offset) {
  const __m64 m0 = _mm_madd_pi16(p0, k), m1 = _mm_madd_pi16(p1, k);
  const __m64 s = _mm_add_pi32(_mm_unpacklo_pi32(m0, m1), _mm_unpackhi_pi32(m0, m1));
  return _mm_srai_pi32(_mm_add_pi32(s, offset), 15);
}

// Luma of four pixels as four 16-bit lanes.
inline __m64 luma4(const __m64 px[4], const Weights& w) {
  return _mm_packs_pi32(weigh2(px[0], px[1], w.y, w.y_offset), weigh2(px[2], px[3], w.y, w.y_offset));
}

// The rounded means of the two 2 x 2 groups of four columns in two rows.
inline void means2(const __m64 a[4], const __m64 b[4], const Weights& w, __m64& m0, __m64& m1) {
  m0 = _mm_srli_pi16(_mm_add_pi16(_mm_add_pi16(_mm_add_pi16(a[0], a[1]), _mm_add_pi16(b[0], b[1])), w.two), 2);
  m1 = _mm_srli_pi16(_mm_add_pi16(_mm_add_pi16(_mm_add_pi16(a[2], a[3]), _mm_add_pi16(b[2], b[3])), w.two), 2);
}

// MMX step: four columns of a row pair (8 luma samples, 2 U and 2 V).
template <int Bytes>
inline void rgb_step4(const RowPair& p, int32_t c, const Weights& w) {
  __m64 a[4], b[4];
  load4<Bytes>(p.src[0] + ptrdiff_t(c) * Bytes, a);
  load4<Bytes>(p.src[1] + ptrdiff_t(c) * Bytes, b);
  const __m64 ys = _mm_packs_pu16(luma4(a, w), luma4(b, w));
  store32(p.y[0] + c, ys);
  store32(p.y[1] + c, _mm_srli_si64(ys, 32));
  __m64 m0, m1;
  means2(a, b, w, m0, m1);
  const __m64 uv = _mm_packs_pu16(_mm_packs_pi32(weigh2(m0, m1, w.u, w.uv_offset), weigh2(m0, m1, w.v, w.uv_offset)),
                                  _mm_setzero_si64());
  const uint32_t bytes = uint32_t(_mm_cvtsi64_si32(uv));  // U0, U1, V0, V1
  std::memcpy(p.u + c / 2, &bytes, 2);
  const uint16_t vb = uint16_t(bytes >> 16);
  std::memcpy(p.v + c / 2, &vb, 2);
}

// A hint only: the address may lie past the row (a prefetch never faults),
// so it is formed as an integer, not by pointer arithmetic.
inline void prefetch_ahead(const uint8_t* p, size_t ahead) {
  _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p) + ahead), _MM_HINT_NTA);
}

// SSE step: eight columns of a row pair (16 luma samples, 4 U and 4 V), with
// the source rows fetched ahead.
template <int Bytes>
inline void rgb_step8(const RowPair& p, int32_t c, const Weights& w) {
  const uint8_t* s0 = p.src[0] + ptrdiff_t(c) * Bytes;
  const uint8_t* s1 = p.src[1] + ptrdiff_t(c) * Bytes;
  prefetch_ahead(s0, 16 * Bytes);
  prefetch_ahead(s1, 16 * Bytes);
  __m64 a[4], b[4], a2[4], b2[4];
  load4<Bytes>(s0, a);
  load4<Bytes>(s0 + 4 * Bytes, a2);
  load4<Bytes>(s1, b);
  load4<Bytes>(s1 + 4 * Bytes, b2);
  store64(p.y[0] + c, _mm_packs_pu16(luma4(a, w), luma4(a2, w)));
  store64(p.y[1] + c, _mm_packs_pu16(luma4(b, w), luma4(b2, w)));
  __m64 m0, m1, m2, m3;
  means2(a, b, w, m0, m1);
  means2(a2, b2, w, m2, m3);
  const __m64 u = _mm_packs_pi32(weigh2(m0, m1, w.u, w.uv_offset), weigh2(m2, m3, w.u, w.uv_offset));
  const __m64 v = _mm_packs_pi32(weigh2(m0, m1, w.v, w.uv_offset), weigh2(m2, m3, w.v, w.uv_offset));
  const __m64 uv = _mm_packs_pu16(u, v);
  store32(p.u + c / 2, uv);
  store32(p.v + c / 2, _mm_srli_si64(uv, 32));
}

template <int Bytes, int Step>
void rgb_simd(const uint8_t* src, int32_t width, int32_t height, uint8_t* y, uint8_t* u, uint8_t* v, int32_t src_stride,
              int32_t y_stride) {
  const Weights w;
  const int32_t whole = width > 0 ? width / Step * Step : 0;
  for_each_row_pair(src, width, height, y, u, v, src_stride, y_stride, [&](const RowPair& p) {
    for (int32_t c = 0; c < whole; c += Step) {
      if constexpr (Step == 4)
        rgb_step4<Bytes>(p, c, w);
      else
        rgb_step8<Bytes>(p, c, w);
    }
    rgb_columns<Bytes>(p, whole, width);
  });
  _mm_empty();
}

// Eight columns (four pixel pairs, 16 source bytes per row) of packed 4:2:2.
template <int Y0, int U, int Y1, int V>
inline void packed422_step8(const RowPair& p, int32_t c) {
  static_assert((Y0 == 0 && Y1 == 2) || (Y0 == 1 && Y1 == 3), "luma at the even or at the odd bytes");
  constexpr bool kLumaEven = Y0 == 0;
  const __m64 low = _mm_set1_pi16(0x00FF);
  const auto luma = [&](__m64 q) { return kLumaEven ? _mm_and_si64(q, low) : _mm_srli_pi16(q, 8); };
  const auto chroma = [&](__m64 q) { return kLumaEven ? _mm_srli_pi16(q, 8) : _mm_and_si64(q, low); };
  const uint8_t* a = p.src[0] + ptrdiff_t(c) * 2;
  const uint8_t* b = p.src[1] + ptrdiff_t(c) * 2;
  const __m64 a0 = load64(a), a1 = load64(a + 8), b0 = load64(b), b1 = load64(b + 8);
  store64(p.y[0] + c, _mm_packs_pu16(luma(a0), luma(a1)));
  store64(p.y[1] + c, _mm_packs_pu16(luma(b0), luma(b1)));
  // Chroma lanes alternate between the pair's first and second chroma byte.
  const __m64 m0 = _mm_srli_pi16(_mm_add_pi16(chroma(a0), chroma(b0)), 1);
  const __m64 m1 = _mm_srli_pi16(_mm_add_pi16(chroma(a1), chroma(b1)), 1);
  const __m64 mixed = _mm_packs_pu16(m0, m1);
  const __m64 split = _mm_packs_pu16(_mm_and_si64(mixed, low), _mm_srli_pi16(mixed, 8));
  uint8_t* first = U < V ? p.u : p.v;
  uint8_t* second = U < V ? p.v : p.u;
  store32(first + c / 2, split);
  store32(second + c / 2, _mm_srli_si64(split, 32));
}

template <int Y0, int U, int Y1, int V>
void packed422_mmx(const uint8_t* src, int32_t width, int32_t height, uint8_t* y, uint8_t* u, uint8_t* v,
                   int32_t src_stride, int32_t y_stride) {
  const int32_t whole = width > 0 ? width / 8 * 8 : 0;
  for_each_row_pair(src, width, height, y, u, v, src_stride, y_stride, [&](const RowPair& p) {
    for (int32_t c = 0; c < whole; c += 8) packed422_step8<Y0, U, Y1, V>(p, c);
    packed422_columns<Y0, U, Y1, V>(p, whole, width);
  });
  _mm_empty();
}

}  // namespace

void vp6_rgb32_to_yv12_mmx(const uint8_t* src, int32_t width, int32_t height, uint8_t* y, uint8_t* u, uint8_t* v,
                           int32_t src_stride, int32_t y_stride) {
  rgb_simd<4, 4>(src, width, height, y, u, v, src_stride, y_stride);
}

void vp6_rgb32_to_yv12_sse(const uint8_t* src, int32_t width, int32_t height, uint8_t* y, uint8_t* u, uint8_t* v,
                           int32_t src_stride, int32_t y_stride) {
  rgb_simd<4, 8>(src, width, height, y, u, v, src_stride, y_stride);
}

void vp6_rgb24_to_yv12_mmx(const uint8_t* src, int32_t width, int32_t height, uint8_t* y, uint8_t* u, uint8_t* v,
                           int32_t src_stride, int32_t y_stride) {
  rgb_simd<3, 4>(src, width, height, y, u, v, src_stride, y_stride);
}

void vp6_rgb24_to_yv12_sse(const uint8_t* src, int32_t width, int32_t height, uint8_t* y, uint8_t* u, uint8_t* v,
                           int32_t src_stride, int32_t y_stride) {
  rgb_simd<3, 8>(src, width, height, y, u, v, src_stride, y_stride);
}

void vp6_uyvy_to_yv12_mmx(const uint8_t* src, int32_t width, int32_t height, uint8_t* y, uint8_t* u, uint8_t* v,
                          int32_t src_stride, int32_t y_stride) {
  packed422_mmx<1, 0, 3, 2>(src, width, height, y, u, v, src_stride, y_stride);
}

void vp6_yuyv_to_yv12_mmx(const uint8_t* src, int32_t width, int32_t height, uint8_t* y, uint8_t* u, uint8_t* v,
                          int32_t src_stride, int32_t y_stride) {
  packed422_mmx<0, 1, 2, 3>(src, width, height, y, u, v, src_stride, y_stride);
}

void vp6_yvyu_to_yv12_mmx(const uint8_t* src, int32_t width, int32_t height, uint8_t* y, uint8_t* u, uint8_t* v,
                          int32_t src_stride, int32_t y_stride) {
  packed422_mmx<0, 3, 2, 1>(src, width, height, y, u, v, src_stride, y_stride);
}
