// Block smoothing kernels, plain forms: the medium and strong deringing
// smoothers, the eight-neighbour smoother and the diagonal pair filter.
#include <cstdint>

#include "vp6/decoder/vp6_pp_kernels.h"
#include "vp6/dsp/dsp_internal.h"

using vp6dsp::clamp255;

namespace {

// The weight of a pixel pair that differs by d: a - k |d| + 32, pushed to
// `sharpen` below -64, to 0 below 0 and capped at `cap` above.
inline int32_t pair_weight(int32_t d, int64_t a, int32_t k, int32_t cap, int32_t sharpen) {
  // Example with a = 6, k = 2, cap = 18: |d| = 10 gives 18, |d| = 30 gives -22 and so 0, |d| = 60
  // gives -82 and so `sharpen`.
  const int64_t w = a - int64_t(k) * (d < 0 ? -d : d) + 32;
  // This test has to come before the next one, which would otherwise turn these values into 0 too.
  if (w < -64) return sharpen;
  if (w < 0) return 0;
  return w < cap ? int32_t(w) : cap;
}

// min(3a, limit), kept inside int32.
inline int32_t smooth_cap(int64_t a, int32_t limit) {
  // The product is formed in 64 bits so that a large strength cannot overflow before it is
  // limited.
  const int64_t c = 3 * a;
  return int32_t(c < limit ? (c < INT32_MIN ? INT32_MIN : c) : limit);
}

// The four-neighbour smoother, reading the 10 x 10 neighbourhood (corners
// unused) before the first write.
void smooth4(const uint8_t* src, uint8_t* dst, uint32_t stride, uint32_t level, const int32_t* strength, int32_t k,
             int32_t cap_limit) {
  const int64_t a = strength[level];
  const int32_t cap = smooth_cap(a, cap_limit);
  const int32_t sharpen = vp6_pp_sharpen_weights[level];
  const ptrdiff_t s = ptrdiff_t(stride);
  int32_t px[10][10];
  // Pixel (y, x) sits at px[y + 1][x + 1]. The four corners are set to 0 without touching the
  // source, and no sum below uses them.
  for (int y = -1; y <= 8; ++y)
    for (int x = -1; x <= 8; ++x) px[y + 1][x + 1] = ((y < 0 || y > 7) && (x < 0 || x > 7)) ? 0 : src[y * s + x];
  // A weight depends only on |d|, so each one is computed once and serves both pixels of its pair.
  int32_t vert[9][8], horiz[8][9];  // pair (y - 1, y) and (x - 1, x)
  for (int y = 0; y <= 8; ++y)
    for (int x = 0; x < 8; ++x) vert[y][x] = pair_weight(px[y + 1][x + 1] - px[y][x + 1], a, k, cap, sharpen);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x <= 8; ++x) horiz[y][x] = pair_weight(px[y + 1][x + 1] - px[y + 1][x], a, k, cap, sharpen);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const int32_t up = vert[y][x], down = vert[y + 1][x], left = horiz[y][x], right = horiz[y][x + 1];
      // The centre takes what the neighbours leave of 128, so a flat area keeps its value.
      // Example: centre 100, up 108, the rest 100, every weight 18: 12800 + 8 * 18 + 64 = 13008,
      // and >> 7 gives 101.
      const int32_t sum = px[y][x + 1] * up + px[y + 2][x + 1] * down + px[y + 1][x] * left + px[y + 1][x + 2] * right +
                          px[y + 1][x + 1] * (128 - up - down - left - right) + 64;
      // Negative sharpening weights lift the centre weight above 128, so the result can leave
      // 0..255 on either side.
      dst[y * s + x] = clamp255(sum >> 7);
    }
}

}  // namespace

void vp6_pp_block_smooth_c(VP6PostProcessor*, const uint8_t* src, uint8_t* dst, uint32_t stride, uint32_t level,
                           const int32_t* strength) {
  // With a = 9 a neighbour loses its weight from |d| = 21 on; the strong form's k = 1 keeps it
  // until |d| = 41.
  smooth4(src, dst, stride, level, strength, 2, 24);
}

void vp6_pp_block_smooth_strong_c(VP6PostProcessor*, const uint8_t* src, uint8_t* dst, uint32_t stride, uint32_t level,
                                  const int32_t* strength) {
  smooth4(src, dst, stride, level, strength, 1, 32);
}

void vp6_pp_block_smooth_8n(VP6PostProcessor* pp, const uint8_t* src, uint8_t* dst, uint32_t stride, uint32_t level,
                            const int32_t* strength, uint32_t activity) {
  const int64_t c = pp->kind <= 100 ? int64_t(strength[level]) : int64_t(pp->kind) - 100;
  const int32_t sharpen = vp6_pp_sharpen_weights[level];
  // Eight weights of at most 32 sum to at most 256, so the centre weight below never turns
  // negative.
  const int32_t cap = smooth_cap(c, 32);
  const int32_t k = activity > 2048 && activity <= 32768 ? 2 : 1;
  const ptrdiff_t s = ptrdiff_t(stride);
  // Results wait here because later pixels still read unfiltered neighbours when dst is src.
  uint8_t out[8][8];
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const int32_t t = src[y * s + x];
      int32_t weights = 0, sum = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          if (dy == 0 && dx == 0) continue;
          const int32_t nb = src[(y + dy) * s + x + dx];
          const int32_t w = pair_weight(t - nb, c, k, cap, sharpen);
          weights += w;
          sum += nb * w;
        }
      out[y][x] = clamp255((t * (256 - weights) + sum + 128) >> 8);
    }
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) dst[y * s + x] = out[y][x];
}

void vp6_pp_block_diag_filter(VP6PostProcessor*, const uint8_t* src, uint8_t* dst, uint32_t stride) {
  const ptrdiff_t s = ptrdiff_t(stride);
  auto at = [&](int y, int x) { return int32_t(src[y * s + x]); };
  uint8_t out[16][8];
  // The weights 8 + 4 * 4 + 4 * 2 add up to 32, so the rounded result stays within 0..255 without
  // a clamp.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      out[y][x] =
          uint8_t((8 * at(y, x) + 4 * (at(y - 1, x - 1) + at(y - 1, x + 1) + at(y + 1, x - 1) + at(y + 1, x + 1)) +
                   2 * (at(y - 2, x - 2) + at(y - 2, x + 2) + at(y + 2, x - 2) + at(y + 2, x + 2)) + 16) >>
                  5);
  // The weights 6 - 4 add up to 2, hence the shift by 1. A pixel of 200 among 190s becomes (1200 -
  // 760 + 1) >> 1 = 220; stronger contrasts need the clamp. Row 8 reads row 7 unfiltered from the
  // source.
  for (int y = 8; y < 16; ++y)
    for (int x = 0; x < 8; ++x)
      out[y][x] = clamp255((6 * at(y, x) - at(y, x - 1) - at(y, x + 1) - at(y - 1, x) - at(y + 1, x) + 1) >> 1);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) dst[y * s + x] = out[y][x];
}
