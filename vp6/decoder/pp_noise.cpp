// Film-grain noise: the distribution of a level, the noise buffer drawn from
// rand(), and the plain, MMX and SSE2 forms that add it row by row.
#include <emmintrin.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "vp6/decoder/vp6_pp_kernels.h"
#include "vp6/dsp/simd_ops.h"

int32_t vp6_pp_noise_distribution(int32_t level, int8_t table[256]) {
  const double sigma = ((63.0 - double(level)) * 0.8) / 63.0 + 1.0;
  const double norm = 1.0 / (sigma * 2.50662827319888);
  const double tv = (sigma + sigma) * sigma;
  // Only the first 256 entries are ever picked, so the appending stops
  // there: the strongest levels ask for 257 entries, and levels outside
  // 0..63 for thousands (a sigma near 0 piles them all on 0).
  int32_t filled = 0;
  for (double x = -32.0; x < 32.0 && filled < 256; x += 1.0) {
    double n = std::trunc(std::exp(((0 - x) * x) / tv) * norm * 256.0 + 0.5);
    if (!(n > 0)) continue;
    if (n > 256) n = 256;
    for (int32_t i = 0; i < int32_t(n) && filled < 256; ++i) table[filled++] = int8_t(x);
  }
  for (int32_t i = filled; i < 256; ++i) table[i] = 0;
  return -table[0];
}

namespace {

// Everything a call draws from rand(), in its order: the noise buffer (2048
// values, or more for a picture too wide for 2048), then a row start per row
// as the rows are done.  `room` is the row width the form touches.
struct Noise {
  int8_t values[256 + kVP6NoiseMaxWidth];
  int32_t c;

  Noise(int32_t level, uint32_t room) {
    int8_t table[256];
    c = vp6_pp_noise_distribution(level, table);
    const uint32_t count = 256 + room > 2048 ? 256 + room : 2048;
    for (uint32_t i = 0; i < count; ++i) values[i] = table[std::rand() & 255];
  }
  const int8_t* row() const { return values + (std::rand() & 255); }
};

inline uint32_t round_up(uint32_t v, uint32_t step) { return (v + step - 1) / step * step; }

}  // namespace

void vp6_pp_add_noise_c(uint8_t* plane, uint32_t width, uint32_t height, int32_t stride, int32_t level) {
  if (width > kVP6NoiseMaxWidth) return;
  const Noise noise(level, round_up(width, 16));
  const int32_t lo = noise.c, hi = 255 - noise.c;
  for (uint32_t r = 0; r < height; ++r) {
    uint8_t* p = plane + ptrdiff_t(r) * stride;
    const int8_t* n = noise.row();
    for (uint32_t x = 0; x < width; ++x) {
      const int32_t v = p[x] < lo ? lo : p[x] > hi ? hi : p[x];
      p[x] = uint8_t(v + n[x]);
    }
  }
}

// The SIMD forms clamp with three saturating byte steps (subtract c, add 2c,
// subtract c), exact for c <= 127, then add the noise with wrap-around, which
// never wraps: clamped pixels lie in c..255 - c and the noise in -c..c.
namespace {

struct MmxBytes {
  using V = __m64;
  static constexpr uint32_t kStep = 8;
  static V set1(int v) { return _mm_set1_pi8(char(v)); }
  static V load(const void* p) { return vp6dsp::simd::load64(p); }
  static void store(void* p, V v) { vp6dsp::simd::store64(p, v); }
  static V clamp(V x, V c, V c2) { return _mm_subs_pu8(_mm_adds_pu8(_mm_subs_pu8(x, c), c2), c); }
  static V add(V a, V b) { return _mm_add_pi8(a, b); }
  static void done() { _mm_empty(); }
};

struct Sse2Bytes {
  using V = __m128i;
  static constexpr uint32_t kStep = 16;
  static V set1(int v) { return _mm_set1_epi8(char(v)); }
  static V load(const void* p) { return vp6dsp::simd::loadu128(p); }
  static void store(void* p, V v) { vp6dsp::simd::storeu128(p, v); }
  static V clamp(V x, V c, V c2) { return _mm_subs_epu8(_mm_adds_epu8(_mm_subs_epu8(x, c), c2), c); }
  static V add(V a, V b) { return _mm_add_epi8(a, b); }
  static void done() {}
};

template <typename T>
void add_noise(uint8_t* plane, uint32_t width, uint32_t height, int32_t stride, int32_t level) {
  if (width > kVP6NoiseMaxWidth) return;
  const Noise noise(level, round_up(width, 16));
  const typename T::V c = T::set1(noise.c), c2 = T::set1(2 * noise.c);
  for (uint32_t r = 0; r < height; ++r) {
    uint8_t* p = plane + ptrdiff_t(r) * stride;
    const int8_t* n = noise.row();
    for (uint32_t x = 0; x < width; x += T::kStep)
      T::store(p + x, T::add(T::clamp(T::load(p + x), c, c2), T::load(n + x)));
  }
  T::done();
}

}  // namespace

void vp6_pp_add_noise_mmx(uint8_t* plane, uint32_t width, uint32_t height, int32_t stride, int32_t level) {
  add_noise<MmxBytes>(plane, width, height, stride, level);
}

void vp6_pp_add_noise_sse2(uint8_t* plane, uint32_t width, uint32_t height, int32_t stride, int32_t level) {
  add_noise<Sse2Bytes>(plane, width, height, stride, level);
}
