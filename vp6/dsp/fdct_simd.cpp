// Forward 8x8 DCT, MMX and SSE2 forms.
//
// Both run the plain form's doubling, row pass, column pass and halving on
// 16-bit lanes with saturating additions.  A product c x v / 65536 is formed
// as floor(c x v / 65536) plus the sign bit of v (for c >= 32768 through the
// signed multiplier c - 65536 plus v), which is the plain truncation except
// when c x v is a negative multiple of 65536.  One template body serves both
// register widths, so the two forms agree on every input.
#include "vp6/dsp/dsp_internal.h"
#include "vp6/dsp/simd_ops.h"
#include "vp6/dsp/vp6_dsp.h"

namespace {

using namespace vp6dsp::simd;

using namespace vp6dsp::cosines;

template <int C, typename V>
inline V fmul(V v) {
  V t;
  if constexpr (C >= 32768)
    t = adds(v, mulhi(v, splat<V>(int16_t(C - 65536))));
  else
    t = mulhi(v, splat<V>(int16_t(C)));
  return adds(t, srli<15>(v));
}

template <typename V>
inline void fdct1d(const V x[8], V y[8]) {
  const V s07 = adds(x[0], x[7]), s12 = adds(x[1], x[2]), s34 = adds(x[3], x[4]),
          s56 = adds(x[5], x[6]);
  const V d07 = subs(x[0], x[7]), d12 = subs(x[1], x[2]), d34 = subs(x[3], x[4]),
          d56 = subs(x[5], x[6]);
  const V s0734 = adds(s07, s34), s1256 = adds(s12, s56);
  const V p1 = fmul<kC4>(subs(s12, s56)), p2 = fmul<kC4>(adds(d12, d56));
  y[0] = fmul<kC4>(adds(s0734, s1256));
  y[4] = fmul<kC4>(subs(s0734, s1256));
  V a = subs(d12, d56), b = subs(s07, s34);
  y[2] = adds(fmul<kC6>(a), fmul<kC2>(b));
  y[6] = subs(fmul<kC6>(b), fmul<kC2>(a));
  a = adds(d07, p1);
  b = subs(zero<V>(), adds(d34, p2));
  y[1] = subs(fmul<kC1>(a), fmul<kC7>(b));
  y[7] = adds(fmul<kC7>(a), fmul<kC1>(b));
  a = subs(d07, p1);
  b = subs(d34, p2);
  y[3] = subs(fmul<kC3>(a), fmul<kC5>(b));
  y[5] = adds(fmul<kC5>(a), fmul<kC3>(b));
}

// Each value plus its sign bit, shifted right by one: halving toward zero.
template <typename V>
inline V halve(V v) {
  return srai<1>(addw(v, srli<15>(v)));
}

}  // namespace

void vp6_fdct8x8_sse2(int16_t* in, int16_t* out) {
  __m128i x[8], y[8];
  for (int r = 0; r < 8; ++r) {
    const __m128i row = load128(in + 8 * r);
    x[r] = addw(row, row);
  }
  transpose8(x);  // x[c]: element c of every row
  fdct1d(x, y);   // y[u]: row results, lane = row
  transpose8(y);  // y[r]: row r's results, lane = u
  fdct1d(y, x);   // x[v]: vertical frequency v, lane = u
  for (int v = 0; v < 8; ++v) store128(out + 8 * v, halve(x[v]));
}

void vp6_fdct8x8_mmx(int16_t* in, int16_t* out) {
  // rows[g][u]: row-pass result u of rows 4g..4g+3 (one lane per row).
  __m64 rows[2][8];
  for (int g = 0; g < 2; ++g) {
    __m64 x[8];
    for (int h = 0; h < 2; ++h) {
      __m64 q[4];
      for (int i = 0; i < 4; ++i) {
        const __m64 v = load64(in + 8 * (4 * g + i) + 4 * h);
        q[i] = addw(v, v);
      }
      transpose4(q[0], q[1], q[2], q[3]);
      for (int i = 0; i < 4; ++i) x[4 * h + i] = q[i];
    }
    fdct1d(x, rows[g]);
  }
  for (int h = 0; h < 2; ++h) {  // columns 4h..4h+3
    __m64 x[8], y[8];
    for (int g = 0; g < 2; ++g) {
      __m64 q[4] = {rows[g][4 * h], rows[g][4 * h + 1], rows[g][4 * h + 2], rows[g][4 * h + 3]};
      transpose4(q[0], q[1], q[2], q[3]);
      for (int i = 0; i < 4; ++i) x[4 * g + i] = q[i];
    }
    fdct1d(x, y);
    for (int v = 0; v < 8; ++v) store64(out + 8 * v + 4 * h, halve(y[v]));
  }
}
