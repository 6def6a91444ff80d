// Prediction loop filter, plain forms, and the plain plane clamp.
//
// The loop filter smooths a block edge of the reference picture that crosses
// a motion-compensated block, so that the prediction sees what a decoder's
// filtered reference would give it.
#include "vp6/dsp/vp6_dsp.h"

namespace {

// One position across the edge: a, b before it (a the farther), c, d after.
inline void filter_position(uint8_t* b, uint8_t* c, int32_t a, int32_t d, int32_t bound) {
  const int32_t vb = *b, vc = *c;
  const int32_t v = (a - d + 3 * (vc - vb) + 4) >> 3;
  const int32_t mag = v < 0 ? -v : v;
  const int32_t dist = mag - bound;
  const int32_t m = mag < 2 * bound ? bound - (dist < 0 ? -dist : dist) : 0;
  const int32_t adj = v < 0 ? -m : m;
  const uint8_t* clamp = vp6_clamp_table + 256;
  *b = clamp[vb + adj];
  *c = clamp[vc - adj];
}

}  // namespace

void vp6_loop_filter_horiz_edge_c(uint32_t q, uint8_t* p, int32_t stride) {
  const int32_t bound = vp6_loop_filter_bounds[q];
  for (int i = 0; i < 12; ++i, ++p)
    filter_position(p - stride, p, p[-2 * stride], p[stride], bound);
}

void vp6_loop_filter_vert_edge_c(uint32_t q, uint8_t* p, int32_t stride) {
  const int32_t bound = vp6_loop_filter_bounds[q];
  for (int i = 0; i < 12; ++i, p += stride) filter_position(p - 1, p, p[-2], p[1], bound);
}

void vp6_pp_clamp_plane_c(int32_t low, int32_t high, VP6FrameBuffer* first,
                          VP6FrameBuffer* second) {
  uint8_t table[256];
  for (int x = 0; x < 256; ++x) table[x] = uint8_t(x);
  for (int x = 0; x < 256 && x < low; ++x) table[x] = uint8_t(low);
  const int64_t top = 255 - int64_t(high);
  for (int x = 255; x >= 0 && x > top; --x) table[x] = uint8_t(uint64_t(top));
  const int32_t w = first->y_width, h = first->y_height, stride = first->y_stride;
  for (int32_t r = 0; r < h; ++r) {
    uint8_t* dst = first->y + int64_t(r) * stride;
    const uint8_t* src = second->y + int64_t(r) * stride;
    for (int32_t c = 0; c < w; ++c) dst[c] = table[src[c]];
  }
}
