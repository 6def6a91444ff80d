// Deblocking kernels, MMX forms.  Eight lines are filtered at once, as bytes
// or as two vectors of four 16-bit lanes; the filter response is computed as
// sign(x) max(0, L - ||x| - L|), which equals the table entry for every x,
// and vertical edges are turned into horizontal ones by 8x8 byte transposes.
// Only MMX instructions are used (no SSE integer extensions).
#include <emmintrin.h>

#include <cstring>

#include "vp6/decoder/vp6_pp_kernels.h"
#include "vp6/dsp/simd_ops.h"

using namespace vp6dsp::simd;

namespace {

inline __m64 abs16(__m64 v) {
  const __m64 s = srai<15>(v);
  return subw(_mm_xor_si64(v, s), s);
}

inline __m64 absdiff16(__m64 a, __m64 b) { return _mm_or_si64(_mm_subs_pu16(a, b), _mm_subs_pu16(b, a)); }

inline __m64 select(__m64 mask, __m64 a, __m64 b) {
  return _mm_or_si64(_mm_and_si64(mask, a), _mm_andnot_si64(mask, b));
}

// The response of limit L (0..32767, four lanes) to x (|x| <= 128).
inline __m64 response(__m64 x, __m64 limit) {
  const __m64 m = subw(limit, abs16(subw(abs16(x), limit)));
  const __m64 pos = _mm_andnot_si64(_mm_cmpgt_pi16(_mm_setzero_si64(), m), m);
  const __m64 s = srai<15>(x);
  return subw(_mm_xor_si64(pos, s), s);
}

inline int16_t clamp_limit(int64_t limit) { return int16_t(limit < 0 ? 0 : limit > 32767 ? 32767 : limit); }

// Rows r[0..7] of 8 bytes become columns: r[c] byte k = former r[k] byte c.
inline void transpose8x8(__m64 r[8]) {
  const __m64 t0 = _mm_unpacklo_pi8(r[0], r[1]), t1 = _mm_unpackhi_pi8(r[0], r[1]);
  const __m64 t2 = _mm_unpacklo_pi8(r[2], r[3]), t3 = _mm_unpackhi_pi8(r[2], r[3]);
  const __m64 t4 = _mm_unpacklo_pi8(r[4], r[5]), t5 = _mm_unpackhi_pi8(r[4], r[5]);
  const __m64 t6 = _mm_unpacklo_pi8(r[6], r[7]), t7 = _mm_unpackhi_pi8(r[6], r[7]);
  const __m64 u0 = _mm_unpacklo_pi16(t0, t2), u1 = _mm_unpackhi_pi16(t0, t2);
  const __m64 u2 = _mm_unpacklo_pi16(t1, t3), u3 = _mm_unpackhi_pi16(t1, t3);
  const __m64 v0 = _mm_unpacklo_pi16(t4, t6), v1 = _mm_unpackhi_pi16(t4, t6);
  const __m64 v2 = _mm_unpacklo_pi16(t5, t7), v3 = _mm_unpackhi_pi16(t5, t7);
  r[0] = _mm_unpacklo_pi32(u0, v0);
  r[1] = _mm_unpackhi_pi32(u0, v0);
  r[2] = _mm_unpacklo_pi32(u1, v1);
  r[3] = _mm_unpackhi_pi32(u1, v1);
  r[4] = _mm_unpacklo_pi32(u2, v2);
  r[5] = _mm_unpackhi_pi32(u2, v2);
  r[6] = _mm_unpacklo_pi32(u3, v3);
  r[7] = _mm_unpackhi_pi32(u3, v3);
}

// The short filter on eight lines held as bytes a, b | c, d.
inline void short_lines(__m64& a, __m64& b, __m64& c, __m64& d, __m64 limit) {
  const __m64 zero = _mm_setzero_si64(), one = _mm_set1_pi8(1);
  const __m64 flat8 = _mm_and_si64(_mm_cmpeq_pi8(_mm_subs_pu8(absdiff_u8(a, b), one), zero),
                                   _mm_cmpeq_pi8(_mm_subs_pu8(absdiff_u8(c, d), one), zero));
  const __m64 flat[2] = {_mm_unpacklo_pi8(flat8, flat8), _mm_unpackhi_pi8(flat8, flat8)};
  __m64 wa[2], wb[2], wc[2], wd[2], out[4][2];
  widen8(a, wa[0], wa[1]);
  widen8(b, wb[0], wb[1]);
  widen8(c, wc[0], wc[1]);
  widen8(d, wd[0], wd[1]);
  for (int h = 0; h < 2; ++h) {
    const __m64 cb = subw(wc[h], wb[h]);
    const __m64 f = addw(addw(addw(cb, cb), cb), _mm_andnot_si64(flat[h], subw(wa[h], wd[h])));
    const __m64 v = response(srai<3>(addw(f, _mm_set1_pi16(4))), limit);
    const __m64 half = _mm_and_si64(flat[h], srai<1>(v));
    out[0][h] = addw(wa[h], half);
    out[1][h] = addw(wb[h], v);
    out[2][h] = subw(wc[h], v);
    out[3][h] = subw(wd[h], half);
  }
  a = _mm_packs_pu16(out[0][0], out[0][1]);
  b = _mm_packs_pu16(out[1][0], out[1][1]);
  c = _mm_packs_pu16(out[2][0], out[2][1]);
  d = _mm_packs_pu16(out[3][0], out[3][1]);
}

inline __m64 limit_of(const int32_t* table) {
  int16_t l;
  std::memcpy(&l, table, sizeof l);
  return _mm_set1_pi16(l);
}

// The long filter's work on four lines p[0..9] (p(-5)..p(4), 16-bit lanes):
// out[0..7] for positions -4..3 and the sums of the capped activities.
struct LongParams {
  __m64 limit, bound, response_limit;
};

// min(act, 255) per lane.
inline __m64 capped(__m64 act) { return _mm_subs_pu16(act, _mm_subs_pu16(act, _mm_set1_pi16(255))); }

// The sum of the lanes of two vectors of capped activities.
inline int32_t lane_sum(__m64 a, __m64 b) { return int32_t(hsum_u32(_mm_madd_pi16(addw(a, b), _mm_set1_pi16(1)))); }

// lo and hi receive the capped activities on either side of each line.
inline void long_lines(const __m64 p[10], const LongParams& k, __m64 out[8], __m64& lo, __m64& hi) {
  const __m64 u =
      addw(addw(absdiff16(p[1], p[0]), absdiff16(p[2], p[1])), addw(absdiff16(p[3], p[2]), absdiff16(p[4], p[3])));
  const __m64 w =
      addw(addw(absdiff16(p[6], p[5]), absdiff16(p[7], p[6])), addw(absdiff16(p[8], p[7]), absdiff16(p[9], p[8])));
  lo = capped(u);
  hi = capped(w);
  const __m64 smooth = _mm_and_si64(_mm_and_si64(_mm_cmpgt_pi16(k.bound, u), _mm_cmpgt_pi16(k.bound, w)),
                                    _mm_cmpgt_pi16(k.limit, absdiff16(p[5], p[4])));
  // The 7-tap window over P, held at p(-5) and p(4) beyond the line.
  auto at = [&](int j) { return p[j < -5 ? 0 : j > 4 ? 9 : j + 5]; };
  __m64 window = _mm_set1_pi16(4);
  for (int j = -7; j <= -1; ++j) window = addw(window, at(j));
  __m64 smoothed[8];
  for (int i = 0; i < 8; ++i) {
    const int kpos = i - 4;
    smoothed[i] = _mm_srli_pi16(addw(window, at(kpos)), 3);
    window = addw(subw(window, at(kpos - 3)), at(kpos + 4));
  }
  const __m64 d = subw(p[5], p[4]);
  const __m64 x = srai<3>(addw(addw(subw(p[3], p[6]), addw(addw(d, d), d)), _mm_set1_pi16(4)));
  const __m64 v = response(x, k.response_limit);
  for (int i = 0; i < 8; ++i) out[i] = p[i + 1];
  out[3] = addw(p[4], v);  // the pack saturates into 0..255
  out[4] = subw(p[5], v);
  for (int i = 0; i < 8; ++i) out[i] = select(smooth, smoothed[i], out[i]);
}

}  // namespace

int32_t* vp6_pp_build_filter_lut_mmx(VP6PostProcessor* pp, int32_t limit) {
  if (!pp || !pp->filter_table_buffer) return nullptr;
  const uintptr_t at = (reinterpret_cast<uintptr_t>(pp->filter_table_buffer) + kVP6FilterTableCentre) & ~uintptr_t(31);
  int16_t block[12];
  const int16_t l = clamp_limit(limit);
  for (int i = 0; i < 4; ++i) {
    block[i] = l;
    block[4 + i] = 1;
    block[8 + i] = 4;
  }
  std::memcpy(reinterpret_cast<void*>(at), block, sizeof block);
  return reinterpret_cast<int32_t*>(at);
}

void vp6_pp_deblock_horiz_edge_mmx(VP6PostProcessor*, uint8_t* row, int32_t stride, const int32_t* table) {
  const ptrdiff_t s = stride;
  __m64 a = load64(row - 2 * s), b = load64(row - s), c = load64(row), d = load64(row + s);
  short_lines(a, b, c, d, limit_of(table));
  store64(row - 2 * s, a);
  store64(row - s, b);
  store64(row, c);
  store64(row + s, d);
  _mm_empty();
}

void vp6_pp_deblock_vert_edge_mmx(VP6PostProcessor*, uint8_t* p, int32_t stride, const int32_t* table) {
  const ptrdiff_t s = stride;
  __m64 r[8];
  for (int y = 0; y < 8; ++y) r[y] = load32(p + y * s);
  transpose8x8(r);  // r[0..3]: the columns a, b, c, d of the eight rows
  short_lines(r[0], r[1], r[2], r[3], limit_of(table));
  for (int i = 4; i < 8; ++i) r[i] = _mm_setzero_si64();
  transpose8x8(r);
  for (int y = 0; y < 8; ++y) store32(p + y * s, r[y]);
  _mm_empty();
}

void vp6_pp_deblock_horiz_edge_long_mmx(VP6PostProcessor* pp, const uint8_t* src, uint8_t* dst, int32_t stride,
                                        uint32_t n, uint32_t f, const int32_t* limits) {
  const int32_t limit = limits[pp->level];
  LongParams k;
  k.limit = _mm_set1_pi16(clamp_limit(limit));
  k.bound = _mm_set1_pi16(clamp_limit((3 * int64_t(limit)) >> 2));
  k.response_limit = _mm_set1_pi16(clamp_limit(vp6_pp_deblock_limits[pp->level]));
  int32_t* act = pp->block_activity;
  const ptrdiff_t s = stride;
  for (uint32_t b = 0; b < n; ++b) {
    const uint32_t i = f + b;
    const ptrdiff_t x0 = ptrdiff_t(8) * b;
    // Horizontal edge: one lane per column.
    __m64 rows[10][2], out[2][8];
    for (int j = 0; j < 10; ++j) widen8(load64(src + (j - 5) * s + x0), rows[j][0], rows[j][1]);
    __m64 above[2], below[2];
    for (int h = 0; h < 2; ++h) {
      __m64 p[10];
      for (int j = 0; j < 10; ++j) p[j] = rows[j][h];
      long_lines(p, k, out[h], above[h], below[h]);
    }
    act[i] += lane_sum(above[0], above[1]);
    act[i + n] += lane_sum(below[0], below[1]);
    for (int j = 0; j < 8; ++j) store64(dst + (j - 4) * s + x0, _mm_packs_pu16(out[0][j], out[1][j]));
    if (b == 0) continue;
    // Vertical edge in rows -8..-1: columns x0 - 8 .. x0 + 7 transposed,
    // one lane per row.
    __m64 left[8], right[8];
    for (int y = 0; y < 8; ++y) {
      left[y] = load64(dst + (y - 8) * s + x0 - 8);
      right[y] = load64(dst + (y - 8) * s + x0);
    }
    transpose8x8(left);
    transpose8x8(right);
    __m64 cols[10][2];
    for (int j = 0; j < 10; ++j) widen8(j < 5 ? left[3 + j] : right[j - 5], cols[j][0], cols[j][1]);
    __m64 left_act[2], right_act[2];
    for (int h = 0; h < 2; ++h) {
      __m64 p[10];
      for (int j = 0; j < 10; ++j) p[j] = cols[j][h];
      long_lines(p, k, out[h], left_act[h], right_act[h]);
    }
    act[i - 1] += lane_sum(left_act[0], left_act[1]);
    act[i] += lane_sum(right_act[0], right_act[1]);
    __m64 res[8];
    for (int j = 0; j < 8; ++j) res[j] = _mm_packs_pu16(out[0][j], out[1][j]);
    transpose8x8(res);  // rows -8..-1, columns x0 - 4 .. x0 + 3
    for (int y = 0; y < 8; ++y) store64(dst + (y - 8) * s + x0 - 4, res[y]);
  }
  _mm_empty();
}
