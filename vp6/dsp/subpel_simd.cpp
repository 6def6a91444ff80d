// Sub-pixel prediction, MMX and SSE2 forms.
//
// Pixels are widened to 16-bit lanes and multiplied by the taps.  Two-tap
// sums fit 16 bits without saturation (at most 128 x 255 + 64).  Four-tap
// sums are added with saturation in a fixed order (the outer taps together,
// then t1, then t2, then the rounding 64): the outer partial sum lies in
// -9690..0 and t1 x p is at most 32640, so a sum can only saturate on the last
// two additions, when the exact value is 255 or more anyway; the final
// unsigned pack is the clamp.  Any other order would differ on sharp edges.
#include "vp6/dsp/dsp_internal.h"
#include "vp6/dsp/simd_ops.h"
#include "vp6/dsp/vp6_dsp.h"

using namespace vp6dsp::simd;
using vp6dsp::classify_subpel;
using vp6dsp::SubpelDir;

namespace {

// Tap k of a lane-group table (eight 16-bit copies per tap).
inline __m64 tap_mmx(const int16_t* taps, int k) { return load64(taps + 8 * k); }
inline __m128i tap_sse2(const int16_t* taps, int k) { return load128(taps + 8 * k); }

template <typename V>
inline V four_tap_sum(V pm1, V p0, V p1, V p2, V t0, V t1, V t2, V t3, V round) {
  V s = adds(mullo(pm1, t0), mullo(p2, t3));
  s = adds(s, mullo(p0, t1));
  s = adds(s, mullo(p1, t2));
  return srai<7>(adds(s, round));
}

// The same sum with plain wrap-around additions in tap order.
template <typename V>
inline V four_tap_wrap(V pm1, V p0, V p1, V p2, V t0, V t1, V t2, V t3, V round) {
  V s = addw(mullo(pm1, t0), mullo(p0, t1));
  s = addw(s, mullo(p1, t2));
  s = addw(s, mullo(p2, t3));
  return srai<7>(addw(s, round));
}

template <typename V>
inline V two_tap_sum(V p0, V p1, V t0, V t1, V round) {
  return srli<7>(addw(addw(mullo(p0, t0), mullo(p1, t1)), round));
}

// ---- MMX passes: 8 output pixels per row as two halves of four lanes ----

template <bool wrap>
void pass4_horiz_mmx(const uint8_t* src, uint8_t* dst, int32_t src_stride, int32_t rows,
                     int32_t dst_stride, const int16_t* taps) {
  const __m64 t0 = tap_mmx(taps, 0), t1 = tap_mmx(taps, 1), t2 = tap_mmx(taps, 2),
              t3 = tap_mmx(taps, 3), round = _mm_set1_pi16(64);
  for (int32_t r = 0; r < rows; ++r, src += src_stride, dst += dst_stride) {
    __m64 half[2];
    for (int h = 0; h < 2; ++h) {
      // Columns 4h - 1 .. 4h + 6 of this row.
      const __m64 b = load64(src + 4 * h - 1);
      const __m64 pm1 = widen4(b), p0 = widen4(_mm_srli_si64(b, 8)),
                  p1 = widen4(_mm_srli_si64(b, 16)), p2 = widen4(_mm_srli_si64(b, 24));
      half[h] = wrap ? four_tap_wrap(pm1, p0, p1, p2, t0, t1, t2, t3, round)
                     : four_tap_sum(pm1, p0, p1, p2, t0, t1, t2, t3, round);
    }
    store64(dst, _mm_packs_pu16(half[0], half[1]));
  }
}

template <bool wrap>
void pass4_vert_mmx(const uint8_t* src, uint8_t* dst, int32_t src_stride, int32_t rows,
                    int32_t dst_stride, const int16_t* taps) {
  const __m64 t0 = tap_mmx(taps, 0), t1 = tap_mmx(taps, 1), t2 = tap_mmx(taps, 2),
              t3 = tap_mmx(taps, 3), round = _mm_set1_pi16(64);
  for (int32_t r = 0; r < rows; ++r, src += src_stride, dst += dst_stride) {
    __m64 lo[4], hi[4];
    for (int k = 0; k < 4; ++k) widen8(load64(src + (k - 1) * src_stride), lo[k], hi[k]);
    const __m64 a = wrap ? four_tap_wrap(lo[0], lo[1], lo[2], lo[3], t0, t1, t2, t3, round)
                         : four_tap_sum(lo[0], lo[1], lo[2], lo[3], t0, t1, t2, t3, round);
    const __m64 b = wrap ? four_tap_wrap(hi[0], hi[1], hi[2], hi[3], t0, t1, t2, t3, round)
                         : four_tap_sum(hi[0], hi[1], hi[2], hi[3], t0, t1, t2, t3, round);
    store64(dst, _mm_packs_pu16(a, b));
  }
}

}  // namespace

void vp6_filter_pass4_horiz_mmx(const uint8_t* src, uint8_t* dst, int32_t src_stride, int32_t,
                                int32_t rows, int32_t dst_stride, const int16_t* taps) {
  pass4_horiz_mmx<false>(src, dst, src_stride, rows, dst_stride, taps);
}

void vp6_filter_pass4_vert_mmx(const uint8_t* src, uint8_t* dst, int32_t src_stride, int32_t,
                               int32_t rows, int32_t dst_stride, const int16_t* taps) {
  pass4_vert_mmx<false>(src, dst, src_stride, rows, dst_stride, taps);
}

void vp6_filter_pass4_horiz_wrap_mmx(const uint8_t* src, uint8_t* dst, int32_t src_stride, int32_t,
                                     int32_t rows, int32_t dst_stride, const int16_t* taps) {
  pass4_horiz_mmx<true>(src, dst, src_stride, rows, dst_stride, taps);
}

void vp6_filter_pass4_vert_wrap_mmx(const uint8_t* src, uint8_t* dst, int32_t src_stride, int32_t,
                                    int32_t rows, int32_t dst_stride, const int16_t* taps) {
  pass4_vert_mmx<true>(src, dst, src_stride, rows, dst_stride, taps);
}

void vp6_filter_pass2_horiz_mmx(const uint8_t* src, uint8_t* dst, int32_t src_stride, int32_t,
                                int32_t rows, int32_t dst_stride, const int16_t* taps) {
  const __m64 t0 = tap_mmx(taps, 0), t1 = tap_mmx(taps, 1), round = _mm_set1_pi16(64);
  for (int32_t r = 0; r < rows; ++r, src += src_stride, dst += dst_stride) {
    __m64 alo, ahi, blo, bhi;
    widen8(load64(src), alo, ahi);
    widen8(load64(src + 1), blo, bhi);
    store64(dst, _mm_packs_pu16(two_tap_sum(alo, blo, t0, t1, round),
                                two_tap_sum(ahi, bhi, t0, t1, round)));
  }
}

void vp6_filter_pass2_vert_mmx(const uint8_t* src, uint8_t* dst, int32_t src_stride, int32_t,
                               int32_t rows, int32_t dst_stride, const int16_t* taps) {
  const __m64 t0 = tap_mmx(taps, 0), t1 = tap_mmx(taps, 1), round = _mm_set1_pi16(64);
  for (int32_t r = 0; r < rows; ++r, src += src_stride, dst += dst_stride) {
    __m64 alo, ahi, blo, bhi;
    widen8(load64(src), alo, ahi);
    widen8(load64(src + src_stride), blo, bhi);
    store64(dst, _mm_packs_pu16(two_tap_sum(alo, blo, t0, t1, round),
                                two_tap_sum(ahi, bhi, t0, t1, round)));
  }
}

void vp6_filter_block2d_bicubic_mmx(const uint8_t* src, uint8_t* dst, int32_t stride,
                                    const int16_t* x_taps, const int16_t* y_taps) {
  // Rows -1..9 filtered horizontally and clamped to bytes, then vertically.
  alignas(16) uint8_t mid[11 * 8];
  vp6_filter_pass4_horiz_mmx(src - stride, mid, stride, 0, 11, 8, x_taps);
  vp6_filter_pass4_vert_mmx(mid + 8, dst, 8, 0, 8, 8, y_taps);
}

namespace {

// Bilinear or four-tap prediction into an 8x8 byte block with the MMX passes.
void predict_bytes_mmx(const vp6dsp::SubpelPair& pair, uint8_t* dst, int32_t stride,
                       const int16_t* xt, const int16_t* yt, bool four_tap) {
  const uint8_t* base = pair.base;
  if (four_tap) {
    if (pair.dir == SubpelDir::kHorizontal)
      vp6_filter_pass4_horiz_mmx(base, dst, stride, 0, 8, 8, xt);
    else if (pair.dir == SubpelDir::kVertical)
      vp6_filter_pass4_vert_mmx(base, dst, stride, 0, 8, 8, yt);
    else
      vp6_filter_block2d_bicubic_mmx(base, dst, stride, xt, yt);
    return;
  }
  if (pair.dir == SubpelDir::kHorizontal) {
    vp6_filter_pass2_horiz_mmx(base, dst, stride, 0, 8, 8, xt);
  } else if (pair.dir == SubpelDir::kVertical) {
    vp6_filter_pass2_vert_mmx(base, dst, stride, 0, 8, 8, yt);
  } else {
    alignas(16) uint8_t mid[9 * 8];
    vp6_filter_pass2_horiz_mmx(base, mid, stride, 0, 9, 8, xt);
    vp6_filter_pass2_vert_mmx(mid, dst, 8, 0, 8, 8, yt);
  }
}

}  // namespace

void vp6_predict_bilinear_mmx(const uint8_t* src_a, const uint8_t* src_b, uint8_t* dst,
                              int32_t stride, int32_t x_fraction, int32_t y_fraction) {
  const vp6dsp::SubpelPair pair = classify_subpel(src_a, src_b, stride);
  if (pair.dir == SubpelDir::kNone) return;
  predict_bytes_mmx(pair, dst, stride, vp6_taps_simd.bilinear[x_fraction][0],
                    vp6_taps_simd.bilinear[y_fraction][0], false);
  _mm_empty();
}

void vp6_predict_bicubic_mmx(const uint8_t* src_a, const uint8_t* src_b, int16_t* dst,
                             int32_t stride, int32_t x_fraction, int32_t y_fraction,
                             int32_t four_tap, int32_t filter_set) {
  const vp6dsp::SubpelPair pair = classify_subpel(src_a, src_b, stride);
  if (pair.dir == SubpelDir::kNone) return;
  alignas(16) uint8_t block[64];
  if (four_tap) {
    const auto& set = vp6_taps_simd.bicubic[filter_set & 0xFF];
    predict_bytes_mmx(pair, block, stride, set[x_fraction][0], set[y_fraction][0], true);
  } else {
    predict_bytes_mmx(pair, block, stride, vp6_taps_simd.bilinear[x_fraction][0],
                      vp6_taps_simd.bilinear[y_fraction][0], false);
  }
  vp6_load8x8_mmx(block, dst, 8);  // widens and ends the MMX state
}

// ---- SSE2: 8 lanes, one row per register ----

namespace {

struct Taps4 {
  __m128i t0, t1, t2, t3;
  explicit Taps4(const int16_t* taps)
      : t0(tap_sse2(taps, 0)),
        t1(tap_sse2(taps, 1)),
        t2(tap_sse2(taps, 2)),
        t3(tap_sse2(taps, 3)) {}
};

inline __m128i clamp255(__m128i v) {
  return _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(255));
}

inline __m128i four_tap_rows(__m128i pm1, __m128i p0, __m128i p1, __m128i p2, const Taps4& t) {
  return clamp255(four_tap_sum(pm1, p0, p1, p2, t.t0, t.t1, t.t2, t.t3, _mm_set1_epi16(64)));
}

// Horizontal four-tap of one row, from the 16 bytes at column -1.
inline __m128i h4_sse2(const uint8_t* p, const Taps4& t) {
  const __m128i b = loadu128(p - 1), z = _mm_setzero_si128();
  return four_tap_rows(_mm_unpacklo_epi8(b, z), _mm_unpacklo_epi8(_mm_srli_si128(b, 1), z),
                       _mm_unpacklo_epi8(_mm_srli_si128(b, 2), z),
                       _mm_unpacklo_epi8(_mm_srli_si128(b, 3), z), t);
}

// Horizontal two-tap of one row, from the 16 bytes at column 0.
inline __m128i h2_sse2(const uint8_t* p, __m128i t0, __m128i t1) {
  const __m128i b = loadu128(p), z = _mm_setzero_si128();
  return two_tap_sum(_mm_unpacklo_epi8(b, z), _mm_unpacklo_epi8(_mm_srli_si128(b, 1), z), t0, t1,
                     _mm_set1_epi16(64));
}

// Half-pixel passes, (64 x a + 64 x b + 64) >> 7, are the rounding byte
// average (a + b + 1) >> 1 exactly: 8 rows from them, 16-bit lanes.
bool half_pixel_rows_sse2(const vp6dsp::SubpelPair& pair, int32_t stride, int32_t xf, int32_t yf,
                          __m128i out[8]) {
  const uint8_t* base = pair.base;
  const __m128i z = _mm_setzero_si128();
  auto h = [&](int r) {
    return _mm_avg_epu8(loadl64(base + r * stride), loadl64(base + r * stride + 1));
  };
  auto v = [&](int r) { return loadl64(base + r * stride); };
  switch (pair.dir) {
    case SubpelDir::kHorizontal:
      if (xf != 4) return false;
      for (int r = 0; r < 8; ++r) out[r] = _mm_unpacklo_epi8(h(r), z);
      return true;
    case SubpelDir::kVertical:
    case SubpelDir::kBoth: {
      const bool both = pair.dir == SubpelDir::kBoth;
      if (yf != 4 || (both && xf != 4)) return false;
      // Each row's first pass (or the row itself) serves two output rows.
      __m128i prev = both ? h(0) : v(0);
      for (int r = 0; r < 8; ++r) {
        const __m128i next = both ? h(r + 1) : v(r + 1);
        out[r] = _mm_unpacklo_epi8(_mm_avg_epu8(prev, next), z);
        prev = next;
      }
      return true;
    }
    default:
      return false;
  }
}

// Rows r and r + 1 of a block in the low and high halves of one register.
inline __m128i load_row_pair(const uint8_t* p, int32_t stride) {
  return _mm_unpacklo_epi64(loadl64(p), loadl64(p + stride));
}

// The prediction at even fractions in eighths (those of quarter-pixel
// vectors) from byte-average passes, exact as bilinear_even_u8 shows, two
// rows to a register: out[i] holds rows 2i and 2i + 1.  False for a pair with
// an odd fraction.
bool even_row_pairs_u8(const vp6dsp::SubpelPair& pair, int32_t stride, int32_t xf, int32_t yf,
                       __m128i out[4]) {
  const uint8_t* base = pair.base;
  if (pair.dir == SubpelDir::kHorizontal) {
    if (xf & 1) return false;
    with_even_fraction(xf, [&](auto F) {
      for (int i = 0; i < 4; ++i) {
        const uint8_t* p = base + 2 * i * stride;
        out[i] = bilinear_even_u8<F>(load_row_pair(p, stride), load_row_pair(p + 1, stride));
      }
    });
    return true;
  }
  const bool both = pair.dir == SubpelDir::kBoth;
  if ((yf & 1) || (both && (xf & 1))) return false;
  if (!both) {
    with_even_fraction(yf, [&](auto F) {
      for (int i = 0; i < 4; ++i) {
        const uint8_t* p = base + 2 * i * stride;
        out[i] = bilinear_even_u8<F>(load_row_pair(p, stride), load_row_pair(p + stride, stride));
      }
    });
    return true;
  }
  with_even_fraction(xf, [&](auto FX) {
    with_even_fraction(yf, [&](auto FY) {
      // First-pass rows 0..8: four pairs and row 8 alone.
      __m128i h[5];
      for (int i = 0; i < 4; ++i) {
        const uint8_t* p = base + 2 * i * stride;
        h[i] = bilinear_even_u8<FX>(load_row_pair(p, stride), load_row_pair(p + 1, stride));
      }
      const uint8_t* p8 = base + 8 * stride;
      h[4] = bilinear_even_u8<FX>(loadl64(p8), loadl64(p8 + 1));
      for (int i = 0; i < 4; ++i) {
        // Rows 2i + 1 and 2i + 2: the high half of one pair, the low of the next.
        const __m128i next =
            _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(h[i]), _mm_castsi128_pd(h[i + 1]), 1));
        out[i] = bilinear_even_u8<FY>(h[i], next);
      }
    });
  });
  return true;
}

// The 8 predicted rows, 16-bit lanes holding 0..255.
void bilinear_rows_sse2(const vp6dsp::SubpelPair& pair, int32_t stride, const int16_t* xt,
                        const int16_t* yt, __m128i out[8]) {
  const uint8_t* base = pair.base;
  const __m128i round = _mm_set1_epi16(64);
  if (pair.dir == SubpelDir::kHorizontal) {
    const __m128i t0 = tap_sse2(xt, 0), t1 = tap_sse2(xt, 1);
    for (int r = 0; r < 8; ++r) out[r] = h2_sse2(base + r * stride, t0, t1);
    return;
  }
  __m128i rows[9];
  if (pair.dir == SubpelDir::kVertical) {
    for (int r = 0; r < 9; ++r) rows[r] = widen8x(base + r * stride);
  } else {
    const __m128i t0 = tap_sse2(xt, 0), t1 = tap_sse2(xt, 1);
    for (int r = 0; r < 9; ++r) rows[r] = h2_sse2(base + r * stride, t0, t1);
  }
  const __m128i u0 = tap_sse2(yt, 0), u1 = tap_sse2(yt, 1);
  for (int r = 0; r < 8; ++r) out[r] = two_tap_sum(rows[r], rows[r + 1], u0, u1, round);
}

void bicubic_rows_sse2(const vp6dsp::SubpelPair& pair, int32_t stride, const int16_t* xt,
                       const int16_t* yt, __m128i out[8]) {
  const uint8_t* base = pair.base;
  if (pair.dir == SubpelDir::kHorizontal) {
    const Taps4 t(xt);
    for (int r = 0; r < 8; ++r) out[r] = h4_sse2(base + r * stride, t);
    return;
  }
  __m128i rows[11];  // rows -1..9, clamped
  if (pair.dir == SubpelDir::kVertical) {
    for (int r = 0; r < 11; ++r) rows[r] = widen8x(base + (r - 1) * stride);
  } else {
    const Taps4 t(xt);
    for (int r = 0; r < 11; ++r) rows[r] = h4_sse2(base + (r - 1) * stride, t);
  }
  const Taps4 u(yt);
  for (int r = 0; r < 8; ++r)
    out[r] = four_tap_rows(rows[r], rows[r + 1], rows[r + 2], rows[r + 3], u);
}

// The rows of a pair that is neither kNone nor at the half pixel, 16-bit lanes.
void other_bilinear_rows_sse2(const vp6dsp::SubpelPair& pair, int32_t stride, int32_t xf,
                              int32_t yf, __m128i out[8]) {
  __m128i pairs[4];
  if (even_row_pairs_u8(pair, stride, xf, yf, pairs)) {
    const __m128i z = _mm_setzero_si128();
    for (int i = 0; i < 4; ++i) {
      out[2 * i] = _mm_unpacklo_epi8(pairs[i], z);
      out[2 * i + 1] = _mm_unpackhi_epi8(pairs[i], z);
    }
    return;
  }
  bilinear_rows_sse2(pair, stride, vp6_taps_simd.bilinear[xf][0], vp6_taps_simd.bilinear[yf][0],
                     out);
}

void store_bytes(uint8_t* dst, const __m128i rows[8]) {
  for (int r = 0; r < 8; r += 2) storeu128(dst + 8 * r, _mm_packus_epi16(rows[r], rows[r + 1]));
}

void store_words(int16_t* dst, const __m128i rows[8]) {
  for (int r = 0; r < 8; ++r) storeu128(dst + 8 * r, rows[r]);
}

}  // namespace

namespace vp6dsp {

// The 8 rows of the bilinear prediction, 16-bit lanes, for a pair that is
// not kNone: what vp6_predict_bilinear_sse2 stores, left in registers.
void bilinear_rows8_sse2(const SubpelPair& pair, int32_t stride, int32_t x_fraction,
                         int32_t y_fraction, __m128i out[8]) {
  if (!half_pixel_rows_sse2(pair, stride, x_fraction, y_fraction, out))
    other_bilinear_rows_sse2(pair, stride, x_fraction, y_fraction, out);
}

}  // namespace vp6dsp

void vp6_filter_block2d_bicubic_sse2(const uint8_t* src, uint8_t* dst, int32_t stride,
                                     const int16_t* x_taps, const int16_t* y_taps) {
  __m128i rows[8];
  bicubic_rows_sse2({SubpelDir::kBoth, src}, stride, x_taps, y_taps, rows);
  store_bytes(dst, rows);
}

void vp6_predict_bilinear_sse2(const uint8_t* src_a, const uint8_t* src_b, uint8_t* dst,
                               int32_t stride, int32_t x_fraction, int32_t y_fraction) {
  const vp6dsp::SubpelPair pair = classify_subpel(src_a, src_b, stride);
  if (pair.dir == SubpelDir::kNone) return;
  __m128i rows[8];
  if (!half_pixel_rows_sse2(pair, stride, x_fraction, y_fraction, rows)) {
    if (even_row_pairs_u8(pair, stride, x_fraction, y_fraction, rows)) {
      for (int i = 0; i < 4; ++i) storeu128(dst + 16 * i, rows[i]);
      return;
    }
    bilinear_rows_sse2(pair, stride, vp6_taps_simd.bilinear[x_fraction][0],
                       vp6_taps_simd.bilinear[y_fraction][0], rows);
  }
  store_bytes(dst, rows);
}

void vp6_predict_bicubic_sse2(const uint8_t* src_a, const uint8_t* src_b, int16_t* dst,
                              int32_t stride, int32_t x_fraction, int32_t y_fraction,
                              int32_t four_tap, int32_t filter_set) {
  const vp6dsp::SubpelPair pair = classify_subpel(src_a, src_b, stride);
  if (pair.dir == SubpelDir::kNone) return;
  __m128i rows[8];
  if (four_tap) {
    const auto& set = vp6_taps_simd.bicubic[filter_set & 0xFF];
    bicubic_rows_sse2(pair, stride, set[x_fraction][0], set[y_fraction][0], rows);
  } else if (!half_pixel_rows_sse2(pair, stride, x_fraction, y_fraction, rows)) {
    other_bilinear_rows_sse2(pair, stride, x_fraction, y_fraction, rows);
  }
  store_words(dst, rows);
}
