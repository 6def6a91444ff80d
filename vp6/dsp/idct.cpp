// Dequantisation and inverse DCT, plain forms.  These define the residual
// that the encoder reconstructs and that a decoder rebuilds, so every step
// follows the codec's integer arithmetic exactly: 32-bit products shifted
// right by 16 (rounding toward minus infinity), 32-bit sums that wrap, row
// results narrowed to 16 bits, column results (+8) >> 4.
#include "vp6/dsp/dsp_internal.h"
#include "vp6/dsp/vp6_dsp.h"

namespace {

using vp6dsp::low16;
using vp6dsp::wrap_add;
using vp6dsp::wrap_mul;
using vp6dsp::wrap_sub;

using namespace vp6dsp::cosines;

inline int32_t S(int32_t k, int32_t x) { return wrap_mul(k, x) >> 16; }

// One 8-point inverse transform with rounding term r; `quad` says that x4..x7
// are known to be 0 (every term they feed is then 0 as well).
template <bool quad>
inline void idct1d(const int32_t x[8], int32_t y[8], int32_t r) {
  const int32_t x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3];
  int32_t A, B, C, D, E, F, G, H;
  if constexpr (quad) {
    A = S(kC1, x1);
    B = S(kC7, x1);
    C = S(kC3, x3);
    D = -S(kC5, x3);
    E = wrap_add(S(kC4, x0), r);
    F = E;
    G = S(kC2, x2);
    H = S(kC6, x2);
  } else {
    const int32_t x4 = x[4], x5 = x[5], x6 = x[6], x7 = x[7];
    A = wrap_add(S(kC1, x1), S(kC7, x7));
    B = wrap_sub(S(kC7, x1), S(kC1, x7));
    C = wrap_add(S(kC3, x3), S(kC5, x5));
    D = wrap_sub(S(kC3, x5), S(kC5, x3));
    E = wrap_add(S(kC4, wrap_add(x0, x4)), r);
    F = wrap_add(S(kC4, wrap_sub(x0, x4)), r);
    G = wrap_add(S(kC2, x2), S(kC6, x6));
    H = wrap_sub(S(kC6, x2), S(kC2, x6));
  }
  const int32_t a = S(kC4, wrap_sub(A, C)), b = S(kC4, wrap_sub(B, D));
  const int32_t c = wrap_add(A, C), d = wrap_add(B, D);
  const int32_t e = wrap_sub(E, G), g = wrap_add(E, G);
  const int32_t f = wrap_add(F, a), h = wrap_sub(F, a);
  const int32_t m = wrap_sub(b, H), n = wrap_add(b, H);
  y[0] = wrap_add(g, c);
  y[1] = wrap_add(f, n);
  y[2] = wrap_sub(f, n);
  y[3] = wrap_add(e, d);
  y[4] = wrap_sub(e, d);
  y[5] = wrap_add(h, m);
  y[6] = wrap_sub(h, m);
  y[7] = wrap_sub(g, c);
}

inline bool all_zero8(const int32_t* x, int step) {
  for (int i = 0; i < 8; ++i)
    if (x[i * step] != 0) return false;
  return true;
}

// Row pass over `rows` rows of the dequantised matrix (the rest are zero),
// then the column pass; zero rows and columns are skipped, which changes
// nothing since they transform to zero.
template <bool quad>
void idct2d(int32_t m[64], int16_t* out) {
  constexpr int rows = quad ? 4 : 8;
  for (int v = 0; v < rows; ++v) {
    int32_t* row = m + 8 * v;
    if (all_zero8(row, 1)) continue;
    int32_t y[8];
    idct1d<quad>(row, y, 0);
    for (int p = 0; p < 8; ++p) row[p] = low16(y[p]);
  }
  for (int p = 0; p < 8; ++p) {
    int32_t x[8];
    for (int v = 0; v < 8; ++v) x[v] = m[8 * v + p];
    if (all_zero8(x, 1)) {
      for (int j = 0; j < 8; ++j) out[8 * j + p] = 0;
      continue;
    }
    int32_t y[8];
    idct1d<quad>(x, y, 8);
    for (int j = 0; j < 8; ++j) out[8 * j + p] = low16(y[j] >> 4);
  }
}

}  // namespace

void vp6_dequant_full_c(const int16_t* coeffs, const int16_t* factors, int32_t* matrix) {
  for (int k = 0; k < 64; ++k) matrix[vp6_coeff_zigzag[k]] = int32_t(coeffs[k]) * factors[k];
}

void vp6_dequant10_c(const int16_t* coeffs, const int16_t* factors, int32_t* matrix) {
  for (int i = 0; i < 32; ++i) matrix[i] = 0;
  for (int k = 0; k <= 10; ++k) matrix[vp6_coeff_zigzag[k]] = int32_t(coeffs[k]) * factors[k];
}

void vp6_idct_full_c(const int16_t* coeffs, const int16_t* factors, int16_t* out) {
  int32_t m[64];
  vp6_dequant_full_c(coeffs, factors, m);
  idct2d<false>(m, out);
}

void vp6_idct10_c(const int16_t* coeffs, const int16_t* factors, int16_t* out) {
  // Scan positions 0..9 are the natural positions with v + u <= 3: the
  // top-left 4x4 quadrant holds every input, rows 4..7 are zero.
  int32_t m[64] = {};
  for (int k = 0; k < 10; ++k) m[vp6_coeff_zigzag[k]] = int32_t(coeffs[k]) * factors[k];
  idct2d<true>(m, out);
}

void vp6_idct_dc_c(const int16_t* coeffs, const int16_t* factors, int16_t* out) {
  const int32_t d = int32_t(coeffs[0]) * factors[0];
  const int16_t v = low16((d + 15) >> 5);
  for (int i = 0; i < 64; ++i) out[i] = v;
}
