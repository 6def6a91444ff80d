// Deblocking kernels, plain forms: the filter table, the short edge filters,
// the long edge filter with its activity counters, the variance-tested
// vertical edges and the vertical edges of the last block row.
#include <cstdlib>
#include <cstring>

#include "vp6/decoder/vp6_pp_kernels.h"
#include "vp6/dsp/dsp_internal.h"

using vp6dsp::clamp255;

int32_t vp6_pp_filter_response(int32_t x, int32_t limit) {
  if (limit <= 0) return 0;
  const int64_t a = x < 0 ? -int64_t(x) : int64_t(x);
  const int64_t m = a < limit ? a : a < 2 * int64_t(limit) ? 2 * int64_t(limit) - a : 0;
  return int32_t(x < 0 ? -m : m);
}

int32_t* vp6_pp_build_filter_lut_c(VP6PostProcessor* pp, int32_t limit) {
  if (!pp || !pp->filter_table_buffer) return nullptr;
  int32_t* centre = reinterpret_cast<int32_t*>(pp->filter_table_buffer) + 256;
  std::memset(pp->filter_table_buffer, 0, 2048);
  // The response is non-zero for |x| < 2L only.  Bounding that range by the
  // table's own (-256..255) covers every limit, where writing the 4L entries
  // around the centre would run past the buffer for limits above 128.
  const int32_t reach = limit <= 0 ? 0 : limit >= 128 ? 256 : 2 * limit;
  for (int32_t x = 1; x < reach; ++x) {
    const int32_t t = vp6_pp_filter_response(x, limit);
    centre[x] = t;
    centre[-x] = -t;
  }
  if (reach == 256) centre[-256] = vp6_pp_filter_response(-256, limit);
  return centre;
}

namespace {

inline int32_t absi(int32_t v) { return v < 0 ? -v : v; }

// One line across a block edge: a, b before it (a the farther), c, d after.
inline void short_line(uint8_t* a, uint8_t* b, uint8_t* c, uint8_t* d, const int32_t* table) {
  const int32_t pa = *a, pb = *b, pc = *c, pd = *d;
  const bool flat = absi(pa - pb) <= 1 && absi(pc - pd) <= 1;
  int32_t f = 3 * (pc - pb);
  if (!flat) f += pa - pd;
  const int32_t v = table[(f + 4) >> 3];  // -127..128
  *b = clamp255(pb + v);
  *c = clamp255(pc - v);
  if (flat) {
    *a = clamp255(pa + (v >> 1));
    *d = clamp255(pd - (v >> 1));
  }
}

// The long filter's decision for one line of ten pixels p[0..9] (p(-5)..p(4),
// the edge between p[4] and p[5]).  Returns true when the line is smoothed;
// out[0..7] (positions -4..3) then holds the 7-tap result, otherwise the
// line with only its two edge pixels corrected.  lo and hi: the activities
// on either side.
struct LineResult {
  bool smoothed;
  int32_t lo, hi;
};

inline int32_t side_activity(const int32_t* p) {
  return absi(p[1] - p[0]) + absi(p[2] - p[1]) + absi(p[3] - p[2]) + absi(p[4] - p[3]);
}

inline LineResult long_line(const int32_t p[10], int32_t limit, int64_t bound, const int32_t* table, int32_t out[8]) {
  LineResult r{false, side_activity(p), side_activity(p + 5)};
  if (r.lo < bound && r.hi < bound && absi(p[5] - p[4]) < limit) {
    r.smoothed = true;
    // P(j) held at p(-5) below and p(4) above: index j + 5 clamped to 0..9.
    auto at = [&](int32_t j) { return p[j < -5 ? 0 : j > 4 ? 9 : j + 5]; };
    for (int32_t k = -4; k <= 3; ++k)
      out[k + 4] = (at(k - 3) + at(k - 2) + at(k - 1) + 2 * at(k) + at(k + 1) + at(k + 2) + at(k + 3) + 4) >> 3;
    return r;
  }
  for (int32_t k = 0; k < 8; ++k) out[k] = p[k + 1];
  const int32_t v = table[(p[3] - p[6] + 3 * (p[5] - p[4]) + 4) >> 3];
  out[3] = clamp255(p[4] + v);
  out[4] = clamp255(p[5] - v);
  return r;
}

inline int32_t cap255(int32_t v) { return v > 255 ? 255 : v; }

}  // namespace

void vp6_pp_deblock_horiz_edge_c(VP6PostProcessor*, uint8_t* row, int32_t stride, const int32_t* table) {
  for (int x = 0; x < 8; ++x) short_line(row + x - 2 * stride, row + x - stride, row + x, row + x + stride, table);
}

void vp6_pp_deblock_vert_edge_c(VP6PostProcessor*, uint8_t* p, int32_t stride, const int32_t* table) {
  for (int y = 0; y < 8; ++y, p += stride) short_line(p, p + 1, p + 2, p + 3, table);
}

void vp6_pp_deblock_horiz_edge_long_c(VP6PostProcessor* pp, const uint8_t* src, uint8_t* dst, int32_t stride,
                                      uint32_t n, uint32_t f, const int32_t* limits) {
  const int32_t limit = limits[pp->level];
  const int64_t bound = (3 * int64_t(limit)) >> 2;
  const int32_t* table = pp->filter_table;
  int32_t* act = pp->block_activity;
  const ptrdiff_t s = stride;
  for (uint32_t b = 0; b < n; ++b) {
    const uint32_t i = f + b;
    const ptrdiff_t x0 = ptrdiff_t(8) * b;
    for (ptrdiff_t x = x0; x < x0 + 8; ++x) {
      int32_t p[10], out[8];
      for (int k = 0; k < 10; ++k) p[k] = src[(k - 5) * s + x];
      const LineResult r = long_line(p, limit, bound, table, out);
      act[i] += cap255(r.lo);
      act[i + n] += cap255(r.hi);
      for (int k = 0; k < 8; ++k) dst[(k - 4) * s + x] = uint8_t(out[k]);
    }
    if (b == 0) continue;
    // The vertical edge on the block's left in the block row above, which
    // this band and the one before it have just written.
    for (ptrdiff_t y = -8; y < 0; ++y) {
      uint8_t* line = dst + y * s + x0 - 5;
      int32_t q[10], out[8];
      for (int k = 0; k < 10; ++k) q[k] = line[k];
      const LineResult r = long_line(q, limit, bound, table, out);
      act[i - 1] += cap255(r.lo);
      act[i] += cap255(r.hi);
      for (int k = 0; k < 8; ++k) line[k + 1] = uint8_t(out[k]);
    }
  }
}

void vp6_pp_deblock_last_row(VP6PostProcessor* pp, const uint8_t* src, uint8_t* dst, int32_t stride, uint32_t n,
                             uint32_t, const int32_t* limits) {
  if (n <= 1) return;
  const int32_t limit = limits[pp->level];
  const int64_t bound = (3 * int64_t(limit) * limit) >> 5;
  const ptrdiff_t s = stride;
  for (uint32_t e = 1; e < n; ++e)
    for (ptrdiff_t y = 0; y < 8; ++y) {
      const ptrdiff_t at = y * s + ptrdiff_t(8) * e - 5;
      int32_t p[10], out[8];
      for (int k = 0; k < 10; ++k) p[k] = src[at + k];
      const LineResult r = long_line(p, limit, bound, pp->filter_table, out);
      // The fallback leaves the other pixels with what the destination holds.
      for (int k = r.smoothed ? 0 : 3; k < (r.smoothed ? 8 : 5); ++k) dst[at + 1 + k] = uint8_t(out[k]);
    }
}

void vp6_pp_deblock_vert_edges_variance(VP6PostProcessor* pp, const uint8_t* src, uint8_t* dst, int32_t stride,
                                        uint32_t n, uint32_t f, const int32_t* limits) {
  if (n <= 1) return;
  const int32_t limit = limits[pp->level];
  const int64_t bound = (3 * int64_t(limit) * limit) >> 5;
  const ptrdiff_t s = stride;
  auto variance = [](const int32_t* v) {
    const int32_t sum = v[0] + v[1] + v[2] + v[3];
    return v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3] - ((sum + 1) >> 1) * (sum >> 1);
  };
  static const int32_t kTaps[9] = {1, 1, 2, 2, 4, 2, 2, 1, 1};
  for (uint32_t e = 1; e < n; ++e) {
    const uint32_t j = f + e - 1;
    for (ptrdiff_t y = 0; y < 8; ++y) {
      const ptrdiff_t at = y * s + ptrdiff_t(8) * e - 5;
      int32_t p[10];
      for (int k = 0; k < 10; ++k) p[k] = src[at + k];
      const int32_t vl = variance(p + 1), vr = variance(p + 5);
      pp->block_activity[j] += vl;
      pp->block_activity[j + 1] += vr;
      if (vl < bound && vr < bound && absi(p[5] - p[4]) < limit) {
        const int32_t left = absi(p[1] - p[0]) < limit ? p[0] : p[1];
        const int32_t right = absi(p[8] - p[9]) < limit ? p[9] : p[8];
        // P(j) for j = -8..7: the pads outside -4..3.
        auto at_j = [&](int32_t jj) { return jj <= -5 ? left : jj >= 4 ? right : p[jj + 5]; };
        for (int32_t k = -4; k <= 3; ++k) {
          int32_t sum = 8;
          for (int32_t t = -4; t <= 4; ++t) sum += kTaps[t + 4] * at_j(k + t);
          dst[at + 5 + k] = uint8_t(sum >> 4);
        }
      } else {
        const int32_t v = pp->filter_table[(p[3] - p[6] + 3 * (p[5] - p[4]) + 4) >> 3];
        dst[at + 4] = clamp255(p[4] + v);
        dst[at + 5] = clamp255(p[5] - v);
      }
    }
  }
}
