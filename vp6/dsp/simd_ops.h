// 16-bit lane operations for the SIMD forms, overloaded on the MMX (__m64)
// and SSE2 (__m128i) register types, so that a transform written once gives
// the MMX and SSE2 forms exactly the same arithmetic.  Loads and stores of
// __m64 go through memcpy: kernel buffers carry no alignment promise for MMX.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace vp6dsp::simd {

// Saturating and wrapping additions and subtractions, signed high multiply,
// wrapping low multiply.
inline __m64 adds(__m64 a, __m64 b) { return _mm_adds_pi16(a, b); }
inline __m128i adds(__m128i a, __m128i b) { return _mm_adds_epi16(a, b); }
inline __m64 subs(__m64 a, __m64 b) { return _mm_subs_pi16(a, b); }
inline __m128i subs(__m128i a, __m128i b) { return _mm_subs_epi16(a, b); }
inline __m64 addw(__m64 a, __m64 b) { return _mm_add_pi16(a, b); }
inline __m128i addw(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
inline __m64 subw(__m64 a, __m64 b) { return _mm_sub_pi16(a, b); }
inline __m128i subw(__m128i a, __m128i b) { return _mm_sub_epi16(a, b); }
inline __m64 mulhi(__m64 a, __m64 b) { return _mm_mulhi_pi16(a, b); }
inline __m128i mulhi(__m128i a, __m128i b) { return _mm_mulhi_epi16(a, b); }
inline __m64 mullo(__m64 a, __m64 b) { return _mm_mullo_pi16(a, b); }
inline __m128i mullo(__m128i a, __m128i b) { return _mm_mullo_epi16(a, b); }

template <int N>
inline __m64 srai(__m64 a) {
  return _mm_srai_pi16(a, N);
}
template <int N>
inline __m128i srai(__m128i a) {
  return _mm_srai_epi16(a, N);
}
template <int N>
inline __m64 srli(__m64 a) {
  return _mm_srli_pi16(a, N);
}
template <int N>
inline __m128i srli(__m128i a) {
  return _mm_srli_epi16(a, N);
}

template <typename V>
V splat(int16_t v);
template <>
inline __m64 splat<__m64>(int16_t v) {
  return _mm_set1_pi16(v);
}
template <>
inline __m128i splat<__m128i>(int16_t v) {
  return _mm_set1_epi16(v);
}

template <typename V>
V zero();
template <>
inline __m64 zero<__m64>() {
  return _mm_setzero_si64();
}
template <>
inline __m128i zero<__m128i>() {
  return _mm_setzero_si128();
}

// ---- MMX memory access ----

inline __m64 load64(const void* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return _mm_cvtsi64_m64(int64_t(v));
}

inline void store64(void* p, __m64 v) {
  const int64_t x = _mm_cvtm64_si64(v);
  std::memcpy(p, &x, 8);
}

inline __m64 load32(const void* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si64(v);
}

inline void store32(void* p, __m64 v) {
  const int32_t x = _mm_cvtsi64_si32(v);
  std::memcpy(p, &x, 4);
}

// Eight pixels widened to two vectors of four 16-bit lanes.
inline void widen8(__m64 bytes, __m64& lo, __m64& hi) {
  const __m64 z = _mm_setzero_si64();
  lo = _mm_unpacklo_pi8(bytes, z);
  hi = _mm_unpackhi_pi8(bytes, z);
}

// Four pixels (the low bytes of `bytes`) widened to four 16-bit lanes.
inline __m64 widen4(__m64 bytes) { return _mm_unpacklo_pi8(bytes, _mm_setzero_si64()); }

// ---- SSE2 memory access ----

inline __m128i load128(const void* p) { return _mm_load_si128(static_cast<const __m128i*>(p)); }
inline __m128i loadu128(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void store128(void* p, __m128i v) { _mm_store_si128(static_cast<__m128i*>(p), v); }
inline void storeu128(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
inline __m128i loadl64(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }
inline void storel64(void* p, __m128i v) { _mm_storel_epi64(static_cast<__m128i*>(p), v); }

// Eight pixels widened to eight 16-bit lanes.
inline __m128i widen8x(const void* p) { return _mm_unpacklo_epi8(loadl64(p), _mm_setzero_si128()); }

// ---- Transposes of 16-bit lanes ----

inline void transpose4(__m64& a, __m64& b, __m64& c, __m64& d) {
  const __m64 t0 = _mm_unpacklo_pi16(a, b), t1 = _mm_unpackhi_pi16(a, b);
  const __m64 t2 = _mm_unpacklo_pi16(c, d), t3 = _mm_unpackhi_pi16(c, d);
  a = _mm_unpacklo_pi32(t0, t2);
  b = _mm_unpackhi_pi32(t0, t2);
  c = _mm_unpacklo_pi32(t1, t3);
  d = _mm_unpackhi_pi32(t1, t3);
}

inline void transpose8(__m128i v[8]) {
  const __m128i a0 = _mm_unpacklo_epi16(v[0], v[1]), a1 = _mm_unpackhi_epi16(v[0], v[1]);
  const __m128i a2 = _mm_unpacklo_epi16(v[2], v[3]), a3 = _mm_unpackhi_epi16(v[2], v[3]);
  const __m128i a4 = _mm_unpacklo_epi16(v[4], v[5]), a5 = _mm_unpackhi_epi16(v[4], v[5]);
  const __m128i a6 = _mm_unpacklo_epi16(v[6], v[7]), a7 = _mm_unpackhi_epi16(v[6], v[7]);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  v[0] = _mm_unpacklo_epi64(b0, b4);
  v[1] = _mm_unpackhi_epi64(b0, b4);
  v[2] = _mm_unpacklo_epi64(b1, b5);
  v[3] = _mm_unpackhi_epi64(b1, b5);
  v[4] = _mm_unpacklo_epi64(b2, b6);
  v[5] = _mm_unpackhi_epi64(b2, b6);
  v[6] = _mm_unpacklo_epi64(b3, b7);
  v[7] = _mm_unpackhi_epi64(b3, b7);
}

// ---- Horizontal sums ----

// Sum of four unsigned 16-bit lanes (each at most 32767).
inline uint32_t hsum_u16(__m64 v) {
  const __m64 s = _mm_madd_pi16(v, _mm_set1_pi16(1));
  return uint32_t(_mm_cvtsi64_si32(s)) + uint32_t(_mm_cvtsi64_si32(_mm_srli_si64(s, 32)));
}

// Sum of two 32-bit lanes.
inline uint32_t hsum_u32(__m64 v) {
  return uint32_t(_mm_cvtsi64_si32(v)) + uint32_t(_mm_cvtsi64_si32(_mm_srli_si64(v, 32)));
}

// Sum of four 32-bit lanes.
inline uint32_t hsum_u32(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return uint32_t(_mm_cvtsi128_si32(v));
}

// Sum of eight signed 16-bit lanes, sign-extended.
inline int32_t hsum_s16(__m128i v) {
  return int32_t(hsum_u32(_mm_madd_epi16(v, _mm_set1_epi16(1))));
}
inline int32_t hsum_s16(__m64 v) { return int32_t(hsum_u32(_mm_madd_pi16(v, _mm_set1_pi16(1)))); }

// The two 64-bit halves of a psadbw result added.
inline uint32_t sad_total(__m128i v) {
  return uint32_t(_mm_cvtsi128_si32(v)) + uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(v, 8)));
}

// |a - b| per unsigned byte.
inline __m64 absdiff_u8(__m64 a, __m64 b) {
  return _mm_or_si64(_mm_subs_pu8(a, b), _mm_subs_pu8(b, a));
}
inline __m128i absdiff_u8(__m128i a, __m128i b) {
  return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
}

// (a + b) >> 1 per unsigned byte, truncating (pavgb rounds up).
inline __m128i avg_trunc_u8(__m128i a, __m128i b) {
  return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

// The two-tap bilinear pass (t0 a + t1 b + 64) >> 7 per unsigned byte, taps of
// an even fraction F in eighths (t1 = 16 F, t0 = 128 - t1), built of byte
// averages.  Exact: with t = (a + b) >> 1, the quarter (96, 32) is
// (3a + b + 2) >> 2 = (2a + 2t + ((a + b) & 1) + 2) >> 2, and the odd bit
// never reaches the result, so it is (a + t + 1) >> 1; three quarters mirror it.
template <int F>
inline __m128i bilinear_even_u8(__m128i a, __m128i b) {
  static_assert(F == 0 || F == 2 || F == 4 || F == 6);
  if constexpr (F == 0) return a;
  if constexpr (F == 2) return _mm_avg_epu8(a, avg_trunc_u8(a, b));
  if constexpr (F == 4) return _mm_avg_epu8(a, b);
  if constexpr (F == 6) return _mm_avg_epu8(b, avg_trunc_u8(a, b));
}

// Calls fn with the even fraction f (0, 2, 4 or 6) as a constant.
template <typename Fn>
inline void with_even_fraction(int32_t f, Fn&& fn) {
  switch (f) {
    case 0:
      fn(std::integral_constant<int, 0>{});
      break;
    case 2:
      fn(std::integral_constant<int, 2>{});
      break;
    case 4:
      fn(std::integral_constant<int, 4>{});
      break;
    default:
      fn(std::integral_constant<int, 6>{});
      break;
  }
}

}  // namespace vp6dsp::simd
