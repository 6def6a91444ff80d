// Helpers shared by the kernel files of vp6/dsp (not part of the interface).
#pragma once

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vp6dsp {

// Two's-complement wrapping arithmetic on 32-bit values, as the transforms
// define it (plain signed arithmetic would make overflow undefined).
inline int32_t wrap_add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t wrap_sub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
inline int32_t wrap_mul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
inline int16_t low16(int32_t v) { return int16_t(uint16_t(uint32_t(v))); }

inline uint8_t clamp255(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// The transforms' cosine constants, Ck = 65536 x cos(k pi / 16) to the
// nearest integer.  The forward and inverse DCTs in every form and the MMX
// constant block all take them from here.
namespace cosines {
inline constexpr int32_t kC1 = 64277;
inline constexpr int32_t kC2 = 60547;
inline constexpr int32_t kC3 = 54491;
inline constexpr int32_t kC4 = 46341;
inline constexpr int32_t kC5 = 36410;
inline constexpr int32_t kC6 = 25080;
inline constexpr int32_t kC7 = 12785;
// Ck by k - 1.
inline constexpr int32_t kAll[7] = {kC1, kC2, kC3, kC4, kC5, kC6, kC7};
}  // namespace cosines

// Which of the four reference pairs a sub-pixel predictor was given.
enum class SubpelDir { kNone, kHorizontal, kVertical, kBoth };

struct SubpelPair {
  SubpelDir dir;
  const uint8_t* base;  // the base pixel the fractions are measured from
};

// The distance between the two addresses picks the direction: 1, stride,
// stride - 1 (base one left of the lower address), stride + 1, in that order.
inline SubpelPair classify_subpel(const uint8_t* a, const uint8_t* b, int32_t stride) {
  const int64_t diff =
      int64_t(reinterpret_cast<uintptr_t>(b)) - int64_t(reinterpret_cast<uintptr_t>(a));
  const int32_t d32 = int32_t(uint32_t(uint64_t(diff)));
  const int64_t dist = d32 < 0 ? -int64_t(d32) : int64_t(d32);
  const uint8_t* low = diff < 0 ? b : a;
  if (dist == 1) return {SubpelDir::kHorizontal, low};
  if (dist == stride) return {SubpelDir::kVertical, low};
  if (dist == int64_t(stride) - 1) return {SubpelDir::kBoth, low - 1};
  if (dist == int64_t(stride) + 1) return {SubpelDir::kBoth, low};
  return {SubpelDir::kNone, nullptr};
}

template <typename T>
inline T load_unaligned(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
inline void store_unaligned(void* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

#if defined(__SSE2__)
// The SSE2 bilinear predictor's 8 rows in 16-bit lanes (subpel_simd.cpp),
// for the sub-pixel SAD to use without storing them.
void bilinear_rows8_sse2(const SubpelPair& pair, int32_t stride, int32_t x_fraction,
                         int32_t y_fraction, __m128i out[8]);
#endif

}  // namespace vp6dsp
