// Forward 8x8 DCT, plain forms.
//
// A separable integer DCT: rows first, then columns, cosine constants in units
// of 1/65536 and every product truncated toward zero.  The scale is four times
// that of the orthonormal DCT, which the quantiser's steps assume.
#include "vp6/dsp/dsp_internal.h"
#include "vp6/dsp/vp6_dsp.h"

namespace {

using vp6dsp::low16;
using vp6dsp::wrap_mul;

using namespace vp6dsp::cosines;

// c x v / 65536 truncated toward zero, the product taken in 32 bits.
inline int32_t mul(int32_t c, int32_t v) {
  const int32_t p = wrap_mul(c, v);
  return (p < 0 ? p + 65535 : p) >> 16;
}

// One 8-point transform; x and y may be strided views of one array.
inline void fdct1d(const int32_t x[8], int32_t y[8]) {
  const int32_t s07 = x[0] + x[7], s12 = x[1] + x[2], s34 = x[3] + x[4], s56 = x[5] + x[6];
  const int32_t d07 = x[0] - x[7], d12 = x[1] - x[2], d34 = x[3] - x[4], d56 = x[5] - x[6];
  const int32_t s0734 = s07 + s34, s1256 = s12 + s56;
  const int32_t p1 = mul(kC4, s12 - s56), p2 = mul(kC4, d12 + d56);
  y[0] = mul(kC4, s0734 + s1256);
  y[4] = mul(kC4, s0734 - s1256);
  int32_t a = d12 - d56, b = s07 - s34;
  y[2] = mul(kC6, a) + mul(kC2, b);
  y[6] = mul(kC6, b) - mul(kC2, a);
  a = d07 + p1;
  b = -(d34 + p2);
  y[1] = mul(kC1, a) - mul(kC7, b);
  y[7] = mul(kC7, a) + mul(kC1, b);
  a = d07 - p1;
  b = d34 - p2;
  y[3] = mul(kC3, a) - mul(kC5, b);
  y[5] = mul(kC5, a) + mul(kC3, b);
}

// Both passes; the row results stay 32-bit, the column results are narrowed.
void fdct2d(const int16_t* in, int16_t* out) {
  int32_t t[8][8];
  for (int r = 0; r < 8; ++r) {
    int32_t x[8];
    for (int c = 0; c < 8; ++c) x[c] = in[8 * r + c];
    fdct1d(x, t[r]);
  }
  for (int u = 0; u < 8; ++u) {
    int32_t x[8], y[8];
    for (int r = 0; r < 8; ++r) x[r] = t[r][u];
    fdct1d(x, y);
    for (int v = 0; v < 8; ++v) out[8 * v + u] = low16(y[v]);
  }
}

}  // namespace

void vp6_fdct8x8_c(int16_t* in, int16_t* out) {
  for (int i = 0; i < 64; ++i) in[i] = low16(2 * int32_t(in[i]));
  fdct2d(in, out);
  for (int i = 0; i < 64; ++i) {
    const int32_t v = out[i];
    out[i] = int16_t((v < 0 ? v + 1 : v) >> 1);
  }
}

void vp6_fdct8x8_alt_c(const int16_t* in, int16_t* out) { fdct2d(in, out); }
