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
void vp6_pp_add_noise_mmx(uint8_t* plane, uint32_t width, uint32_t height, int32_t stride, int32_t level) {
  using namespace vp6dsp::simd;
  if (width > kVP6NoiseMaxWidth) return;
  const Noise noise(level, round_up(width, 16));
  const __m64 c = _mm_set1_pi8(char(noise.c)), c2 = _mm_set1_pi8(char(2 * noise.c));
  for (uint32_t r = 0; r < height; ++r) {
    uint8_t* p = plane + ptrdiff_t(r) * stride;
    const int8_t* n = noise.row();
    for (uint32_t x = 0; x < width; x += 8) {
      const __m64 v = _mm_subs_pu8(_mm_adds_pu8(_mm_subs_pu8(load64(p + x), c), c2), c);
      store64(p + x, _mm_add_pi8(v, load64(n + x)));
    }
  }
  _mm_empty();
}

void vp6_pp_add_noise_sse2(uint8_t* plane, uint32_t width, uint32_t height, int32_t stride, int32_t level) {
  using namespace vp6dsp::simd;
  if (width > kVP6NoiseMaxWidth) return;
  const Noise noise(level, round_up(width, 16));
  const __m128i c = _mm_set1_epi8(char(noise.c)), c2 = _mm_set1_epi8(char(2 * noise.c));
  for (uint32_t r = 0; r < height; ++r) {
    uint8_t* p = plane + ptrdiff_t(r) * stride;
    const int8_t* n = noise.row();
    for (uint32_t x = 0; x < width; x += 16) {
      const __m128i v = _mm_subs_epu8(_mm_adds_epu8(_mm_subs_epu8(loadu128(p + x), c), c2), c);
      storeu128(p + x, _mm_add_epi8(v, loadu128(n + x)));
    }
  }
}
