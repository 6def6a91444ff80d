// Block matching, MMX, SSE and SSE2 forms.  None of them reads the limit:
// they return the full sum, which the motion search treats like the plain
// form's early-exit value (both are above the best cost so far).
#include <algorithm>
#include <climits>

#include "vp6/dsp/dsp_internal.h"
#include "vp6/dsp/simd_ops.h"
#include "vp6/dsp/vp6_dsp.h"

using namespace vp6dsp::simd;

namespace {

// Plain MMX: |a - b| per byte, widened and summed in 16-bit lanes (at most
// 8 rows x 2 x 255 per lane).
inline __m64 accumulate_absdiff(__m64 acc, __m64 a, __m64 b) {
  __m64 lo, hi;
  widen8(absdiff_u8(a, b), lo, hi);
  return addw(acc, addw(lo, hi));
}

uint32_t sad8x8_mmx_rows(const uint8_t* src, int32_t src_stride, const uint8_t* ref,
                         int32_t ref_stride) {
  __m64 acc = _mm_setzero_si64();
  for (int r = 0; r < 8; ++r, src += src_stride, ref += ref_stride)
    acc = accumulate_absdiff(acc, load64(src), load64(ref));
  return hsum_u16(acc);
}

// Two 8-byte rows in one register.
inline __m128i load2x8(const uint8_t* p, int32_t stride) {
  return _mm_unpacklo_epi64(loadl64(p), loadl64(p + stride));
}

}  // namespace

uint32_t vp6_sad8x8_mmx(const uint8_t* src, int32_t src_stride, const uint8_t* ref,
                        int32_t ref_stride, uint32_t running_sum, uint32_t) {
  return running_sum + sad8x8_mmx_rows(src, src_stride, ref, ref_stride);
}

uint32_t vp6_sad8x8_sse(const uint8_t* src, int32_t src_stride, const uint8_t* ref,
                        int32_t ref_stride, uint32_t running_sum, uint32_t) {
  __m64 acc = _mm_setzero_si64();
  for (int r = 0; r < 8; ++r, src += src_stride, ref += ref_stride)
    acc = _mm_add_pi32(acc, _mm_sad_pu8(load64(src), load64(ref)));
  return running_sum + uint32_t(_mm_cvtsi64_si32(acc));
}

uint32_t vp6_sad16x16_sse2(const uint8_t* src, int32_t src_stride, const uint8_t* ref,
                           int32_t ref_stride, uint32_t, uint32_t) {
  __m128i acc = _mm_setzero_si128();
  for (int r = 0; r < 16; ++r, src += src_stride, ref += ref_stride)
    acc = _mm_add_epi64(acc, _mm_sad_epu8(load128(src), loadu128(ref)));
  return sad_total(acc);
}

namespace {

// The sites' accumulators side by side: each source row is loaded once for
// all of them.
template <int kCount>
void sad16x16_sites_sse2(const uint8_t* src, int32_t src_stride, const uint8_t* ref,
                         int32_t ref_stride, const int32_t* offsets, uint32_t* out) {
  const uint8_t* p[kCount];
  __m128i acc[kCount];
  for (int k = 0; k < kCount; ++k) {
    p[k] = ref + offsets[k];
    acc[k] = _mm_setzero_si128();
  }
  for (int r = 0; r < 16; ++r, src += src_stride) {
    const __m128i s = load128(src);
    const ptrdiff_t row = ptrdiff_t(r) * ref_stride;
    for (int k = 0; k < kCount; ++k)
      acc[k] = _mm_add_epi64(acc[k], _mm_sad_epu8(loadu128(p[k] + row), s));  // s stays intact
  }
  for (int k = 0; k < kCount; ++k) out[k] = sad_total(acc[k]);
}

}  // namespace

void vp6_sad16x16_sites_sse2(const uint8_t* src, int32_t src_stride, const uint8_t* ref,
                             int32_t ref_stride, const int32_t* offsets, int32_t count,
                             uint32_t* out) {
  if (count == 8) return sad16x16_sites_sse2<8>(src, src_stride, ref, ref_stride, offsets, out);
  if (count == 4) return sad16x16_sites_sse2<4>(src, src_stride, ref, ref_stride, offsets, out);
  for (int32_t k = 0; k < count; ++k)
    out[k] = vp6_sad16x16_sse2(src, src_stride, ref + offsets[k], ref_stride, 0, 0);
}

uint32_t vp6_sad8x8_avg2_mmx(const uint8_t* src, int32_t src_stride, const uint8_t* ref1,
                             const uint8_t* ref2, int32_t ref_stride, uint32_t running_sum,
                             uint32_t) {
  if (ref1 == ref2) return running_sum + sad8x8_mmx_rows(src, src_stride, ref1, ref_stride);
  __m64 acc = _mm_setzero_si64();
  for (int r = 0; r < 8; ++r, src += src_stride, ref1 += ref_stride, ref2 += ref_stride) {
    __m64 alo, ahi, blo, bhi;
    widen8(load64(ref1), alo, ahi);
    widen8(load64(ref2), blo, bhi);
    const __m64 avg = _mm_packs_pu16(srli<1>(addw(alo, blo)), srli<1>(addw(ahi, bhi)));
    acc = accumulate_absdiff(acc, load64(src), avg);
  }
  return running_sum + hsum_u16(acc);
}

uint32_t vp6_sad8x8_avg2_sse2(const uint8_t* src, int32_t src_stride, const uint8_t* ref1,
                              const uint8_t* ref2, int32_t ref_stride, uint32_t running_sum,
                              uint32_t limit) {
  if (ref1 == ref2) return vp6_sad8x8(src, src_stride, ref1, ref_stride, running_sum, limit);
  __m128i acc = _mm_setzero_si128();
  for (int r = 0; r < 8; r += 2) {
    const __m128i avg = avg_trunc_u8(load2x8(ref1, ref_stride), load2x8(ref2, ref_stride));
    acc = _mm_add_epi64(acc, _mm_sad_epu8(load2x8(src, src_stride), avg));
    src += 2 * src_stride;
    ref1 += 2 * ref_stride;
    ref2 += 2 * ref_stride;
  }
  return running_sum + sad_total(acc);
}

uint32_t vp6_sad16x16_avg2_sse2(const uint8_t* src, int32_t src_stride, const uint8_t* ref1,
                                const uint8_t* ref2, int32_t ref_stride) {
  if (ref1 == ref2) return vp6_sad16x16_c(src, src_stride, ref1, ref_stride, 0, 0);
  __m128i acc = _mm_setzero_si128();
  for (int r = 0; r < 16; ++r, src += src_stride, ref1 += ref_stride, ref2 += ref_stride) {
    const __m128i avg = avg_trunc_u8(loadu128(ref1), loadu128(ref2));
    acc = _mm_add_epi64(acc, _mm_sad_epu8(load128(src), avg));
  }
  return sad_total(acc);
}

uint32_t vp6_subpel_sad8x8_mmx(const uint8_t* src, int32_t src_stride, const uint8_t* ref1,
                               const uint8_t* ref2, int32_t ref_stride, int32_t x_fraction,
                               int32_t y_fraction, uint32_t) {
  alignas(16) uint8_t pred[64] = {};
  vp6_predict_bilinear_mmx(ref1, ref2, pred, ref_stride, x_fraction, y_fraction);
  __m64 acc = _mm_setzero_si64();
  for (int r = 0; r < 8; ++r, src += src_stride)
    acc = _mm_add_pi32(acc, _mm_sad_pu8(load64(src), load64(pred + 8 * r)));
  return uint32_t(_mm_cvtsi64_si32(acc));
}

uint32_t vp6_subpel_sad8x8_sse2(const uint8_t* src, int32_t src_stride, const uint8_t* ref1,
                                const uint8_t* ref2, int32_t ref_stride, int32_t x_fraction,
                                int32_t y_fraction, uint32_t) {
  // The prediction stays in registers; a pair the predictor does not know
  // leaves the block it would write as it was: zero.
  const vp6dsp::SubpelPair pair = vp6dsp::classify_subpel(ref1, ref2, ref_stride);
  __m128i rows[8];
  if (pair.dir == vp6dsp::SubpelDir::kNone)
    for (auto& r : rows) r = _mm_setzero_si128();
  else
    vp6dsp::bilinear_rows8_sse2(pair, ref_stride, x_fraction, y_fraction, rows);
  __m128i acc = _mm_setzero_si128();
  for (int r = 0; r < 8; r += 2, src += 2 * src_stride)
    acc = _mm_add_epi64(
        acc, _mm_sad_epu8(load2x8(src, src_stride), _mm_packus_epi16(rows[r], rows[r + 1])));
  return sad_total(acc);
}

namespace {

// One two-tap pass on 16 bytes, taps of fraction f in eighths, through 16-bit
// lanes.
struct GeneralTap {
  __m128i t0, t1;
  explicit GeneralTap(int32_t f)
      : t0(load128(vp6_taps_simd.bilinear[f][0])), t1(load128(vp6_taps_simd.bilinear[f][1])) {}
  __m128i operator()(__m128i a, __m128i b) const {
    const __m128i z = _mm_setzero_si128(), round = _mm_set1_epi16(64);
    const __m128i lo = srli<7>(
        addw(addw(mullo(_mm_unpacklo_epi8(a, z), t0), mullo(_mm_unpacklo_epi8(b, z), t1)), round));
    const __m128i hi = srli<7>(
        addw(addw(mullo(_mm_unpackhi_epi8(a, z), t0), mullo(_mm_unpackhi_epi8(b, z), t1)), round));
    return _mm_packus_epi16(lo, hi);
  }
};

// The same pass at an even fraction, the ones vectors in quarter pixels give,
// from byte averages.
template <int F>
struct EvenTap {
  __m128i operator()(__m128i a, __m128i b) const { return bilinear_even_u8<F>(a, b); }
};

// Calls fn with the pass of fraction f: an EvenTap where one exists.
template <typename Fn>
void with_tap(int32_t f, Fn&& fn) {
  if (f & 1)
    fn(GeneralTap(f));
  else
    with_even_fraction(f, [&](auto F) { fn(EvenTap<F()>{}); });
}

}  // namespace

// The sub-pixel SAD of a whole macroblock in one pass: 16 lanes per row, the
// first pass of each row kept for the next, so the rows the four 8x8 quarters
// share are filtered once.  Every value is the one the 8x8 forms compute.
uint32_t vp6_subpel_sad16x16_sse2(const uint8_t* src, int32_t src_stride, const uint8_t* ref1,
                                  const uint8_t* ref2, int32_t ref_stride, int32_t x_fraction,
                                  int32_t y_fraction, uint32_t limit) {
  const vp6dsp::SubpelPair pair = vp6dsp::classify_subpel(ref1, ref2, ref_stride);
  if (pair.dir == vp6dsp::SubpelDir::kNone)
    return vp6_subpel_sad16x16_c(src, src_stride, ref1, ref2, ref_stride, x_fraction, y_fraction,
                                 limit);
  const uint8_t* base = pair.base;
  __m128i acc = _mm_setzero_si128();
  if (pair.dir == vp6dsp::SubpelDir::kHorizontal) {
    with_tap(x_fraction, [&](auto h) {
      for (int r = 0; r < 16; ++r, src += src_stride, base += ref_stride)
        acc =
            _mm_add_epi64(acc, _mm_sad_epu8(h(loadu128(base), loadu128(base + 1)), loadu128(src)));
    });
    return sad_total(acc);
  }
  const bool both = pair.dir == vp6dsp::SubpelDir::kBoth;
  with_tap(both ? x_fraction : 0, [&](auto h) {
    with_tap(y_fraction, [&](auto v) {
      auto first_pass = [&](const uint8_t* p) {
        return both ? h(loadu128(p), loadu128(p + 1)) : loadu128(p);
      };
      __m128i prev = first_pass(base);
      for (int r = 0; r < 16; ++r, src += src_stride) {
        base += ref_stride;
        const __m128i next = first_pass(base);
        acc = _mm_add_epi64(acc, _mm_sad_epu8(v(prev, next), loadu128(src)));
        prev = next;
      }
    });
  });
  return sad_total(acc);
}

void vp6_subpel_sad16x16_sites_sse2(const uint8_t* src, int32_t src_stride, const uint8_t* ref,
                                    int32_t ref_stride, int32_t x, int32_t y, int32_t step,
                                    const int8_t (*sites)[2], uint32_t out[8]) {
  // A stride this small would make the pointer pairs ambiguous to the
  // single-vector form; none of the encoder's is.  Steps of one and two
  // quarter pixels (the refinements') keep a column within its 18 rows.
  if (ref_stride < 3 || step < 1 || step > 2) {
    vp6_subpel_sad16x16_sites_c(src, src_stride, ref, ref_stride, x, y, step, sites, out);
    return;
  }
  // Each vector's reference block starts at its floor in both directions (the
  // single-vector form's lower pointer, or one before it), with the fraction
  // measured from there.  The vectors share at most three such columns; each
  // column's rows, filtered horizontally where its fraction asks, are formed
  // once for every vector in it.  Quarter-pixel fractions are even eighths,
  // so every pass is a byte-average one.
  struct Column {
    int32_t bx, fx, first, last;  // rows first..last relative to ref
    __m128i rows[18];
  };
  Column cols[3];
  int ncols = 0;
  int32_t col_of[8], by[8], fy[8];
  // The refinements' sites, the eight neighbours of the centre in some order:
  // a site's column is its horizontal offset, and as the rows grow with the
  // vertical offset, every column reads the rows of the top and bottom sites.
  uint32_t seen = 0;
  for (int k = 0; k < 8; ++k) {
    const int dx = sites[k][0], dy = sites[k][1];
    if (dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1) seen |= 1u << (3 * (dx + 1) + dy + 1);
  }
  bool ring = seen == 0x1EF;  // all but the centre
  if (ring) {
    int32_t row_by[3], row_fy[3];
    for (int d = 0; d < 3; ++d) {
      const int32_t vy = y + step * (d - 1);
      row_by[d] = vy >> 2;
      row_fy[d] = vy & 3;
    }
    for (int c = 0; c < 3; ++c) {
      const int32_t vx = x + step * (c - 1);
      cols[c].bx = vx >> 2;
      cols[c].fx = vx & 3;
      cols[c].first = row_by[0];
      cols[c].last = row_by[2] + 15 + (row_fy[2] != 0 ? 1 : 0);
    }
    for (int k = 0; k < 8; ++k) {
      col_of[k] = sites[k][0] + 1;
      by[k] = row_by[sites[k][1] + 1];
      fy[k] = row_fy[sites[k][1] + 1];
      ring = ring && (cols[col_of[k]].fx != 0 || fy[k] != 0);  // else the general path's own case
    }
    ncols = 3;
  }
  for (int k = 0; k < 8 && !ring; ++k) {
    const int32_t vx = x + step * sites[k][0], vy = y + step * sites[k][1];
    const int32_t bx = vx >> 2, fx = vx & 3;
    by[k] = vy >> 2;
    fy[k] = vy & 3;
    if (k == 0) ncols = 0;
    if (fx == 0 && fy[k] == 0) {
      // No interpolation at all: the single-vector form's own answer.
      col_of[k] = -1;
      const uint8_t* p = ref + ptrdiff_t(by[k]) * ref_stride + bx;
      out[k] = vp6_subpel_sad16x16_c(src, src_stride, p, p, ref_stride, 0, 0, 0x10000000);
      continue;
    }
    int c = 0;
    while (c < ncols && (cols[c].bx != bx || cols[c].fx != fx)) ++c;
    if (c == ncols) {
      cols[c].bx = bx;
      cols[c].fx = fx;
      cols[c].first = INT32_MAX;
      cols[c].last = INT32_MIN;
      ++ncols;
    }
    col_of[k] = c;
    cols[c].first = std::min(cols[c].first, by[k]);
    cols[c].last = std::max(cols[c].last, by[k] + 15 + (fy[k] != 0 ? 1 : 0));
  }
  for (int c = 0; c < ncols; ++c) {
    Column& col = cols[c];
    const uint8_t* p = ref + ptrdiff_t(col.first) * ref_stride + col.bx;
    const int32_t n = col.last - col.first + 1;
    with_even_fraction(2 * col.fx, [&](auto F) {
      for (int32_t r = 0; r < n; ++r, p += ref_stride)
        col.rows[r] = bilinear_even_u8<F>(loadu128(p), loadu128(p + 1));
    });
  }
  for (int k = 0; k < 8; ++k) {
    if (col_of[k] < 0) continue;
    const Column& col = cols[col_of[k]];
    const __m128i* rows = col.rows + (by[k] - col.first);
    const uint8_t* s = src;
    __m128i acc = _mm_setzero_si128();
    with_even_fraction(2 * fy[k], [&](auto F) {
      for (int r = 0; r < 16; ++r, s += src_stride)
        acc =
            _mm_add_epi64(acc, _mm_sad_epu8(bilinear_even_u8<F>(rows[r], rows[r + 1]), load128(s)));
    });
    out[k] = sad_total(acc);
  }
}
