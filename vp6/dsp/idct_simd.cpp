// Dequantisation and inverse DCT, MMX and SSE2 forms.
//
// All ten-coefficient and full SIMD forms share one 16-bit transform: the
// saturation and wrap points below are part of their result (they equal the
// plain forms whenever nothing saturates).  The row pass keeps 16-bit
// results; the column pass adds the rounding term 8 to each difference and
// shifts right by 4.  Forms differ only in how they read the coefficients:
// the perm forms take the block already in their processor order (so the row
// pass needs no transpose), the zig-zag MMX forms dequantise and scatter into
// that order first.
#include "vp6/dsp/dsp_internal.h"
#include "vp6/dsp/dsp_orders.h"
#include "vp6/dsp/simd_ops.h"
#include "vp6/dsp/vp6_dsp.h"

namespace {

using namespace vp6dsp::simd;
using namespace vp6dsp::cosines;

// Multipliers: for C1..C5 the signed value Ck - 65536 (the 16-bit word of Ck),
// for C6 and C7 the constants themselves; plus the rounding term.
// (One struct per register type: vector types make poor class template
// arguments, their attributes are dropped.)
struct MmxConsts {
  __m64 c1, c2, c3, c4, c5, c6, c7, round;
};
struct Sse2Consts {
  __m128i c1, c2, c3, c4, c5, c6, c7, round;
};

MmxConsts mmx_consts() {
  // Groups 4..10 of the MMX constant block hold C1..C7, group 11 the 8.
  const uint16_t* k = vp6_mmx_idct_constants;
  return {load64(k + 16), load64(k + 20), load64(k + 24), load64(k + 28),
          load64(k + 32), load64(k + 36), load64(k + 40), load64(k + 44)};
}

// clang-format off
alignas(16) constexpr int16_t kSse2Consts[8][8] = {
#define X8(v) {int16_t(v), int16_t(v), int16_t(v), int16_t(v), \
               int16_t(v), int16_t(v), int16_t(v), int16_t(v)}
    X8(kC1 - 65536), X8(kC2 - 65536), X8(kC3 - 65536), X8(kC4 - 65536),
    X8(kC5 - 65536), X8(kC6),         X8(kC7),         X8(8)
#undef X8
};
// clang-format on

Sse2Consts sse2_consts() {
  return {load128(kSse2Consts[0]), load128(kSse2Consts[1]), load128(kSse2Consts[2]),
          load128(kSse2Consts[3]), load128(kSse2Consts[4]), load128(kSse2Consts[5]),
          load128(kSse2Consts[6]), load128(kSse2Consts[7])};
}

// T(k, x): wrap(hi(x, k - 65536) + x) for the large constants.
template <typename V>
inline V tbig(V x, V k) {
  return addw(mulhi(x, k), x);
}

// One 8-point transform; with `quad`, x4..x7 are 0 and their terms vanish
// (the saturating steps that remain are kept as they are).
template <bool quad, typename V, typename K>
inline void idct1d(const V x[8], V y[8], const K& k, V r) {
  V A, B, C, D, G, H, X, Y;
  if constexpr (quad) {
    C = tbig(x[3], k.c3);
    D = subs(zero<V>(), tbig(x[3], k.c5));
    A = tbig(x[1], k.c1);
    B = mulhi(x[1], k.c7);
    G = tbig(x[2], k.c2);
    H = mulhi(x[2], k.c6);
    X = x[0];
    Y = x[0];
  } else {
    C = adds(tbig(x[3], k.c3), tbig(x[5], k.c5));
    D = subs(tbig(x[5], k.c3), tbig(x[3], k.c5));
    A = adds(tbig(x[1], k.c1), mulhi(x[7], k.c7));
    B = subs(mulhi(x[1], k.c7), tbig(x[7], k.c1));
    G = adds(mulhi(x[6], k.c6), tbig(x[2], k.c2));
    H = subs(mulhi(x[2], k.c6), tbig(x[6], k.c2));
    X = subs(x[0], x[4]);
    Y = adds(adds(x[4], x[4]), X);
  }
  const V P = subs(A, C), c = adds(adds(C, C), P);
  const V Q = subs(B, D), d = adds(adds(D, D), Q);
  const V a = tbig(P, k.c4), b = tbig(Q, k.c4);
  const V m = subs(b, H), n = adds(adds(H, H), m);
  const V F = adds(mulhi(X, k.c4), X);  // saturating
  const V E = tbig(Y, k.c4);            // wrapping
  const V h = subs(F, a), f = adds(adds(a, a), h);
  const V e = subs(E, G), g = adds(adds(G, G), e);
  y[2] = adds(subs(f, n), r);
  y[1] = adds(adds(n, n), y[2]);
  y[4] = adds(subs(e, d), r);
  y[3] = adds(adds(d, d), y[4]);
  y[6] = adds(subs(h, m), r);
  y[5] = adds(adds(m, m), y[6]);
  y[7] = adds(subs(g, c), r);
  y[0] = adds(adds(c, c), y[7]);
}

// ---- SSE2: the SSE2 coefficient order is the transposed block, so element
// row u is frequency u of every matrix row: the row-pass input as it stands.

template <bool quad>
void idct_sse2_perm(const int16_t* coeffs, const int16_t* factors, int16_t* out) {
  const Sse2Consts k = sse2_consts();
  __m128i x[8], y[8];
  constexpr int n = quad ? 4 : 8;
  for (int u = 0; u < n; ++u) {
    x[u] = mullo(load128(coeffs + 8 * u), load128(factors + 8 * u));
    if constexpr (quad) x[u] = _mm_move_epi64(x[u]);  // matrix rows 4..7 are 0
  }
  idct1d<quad>(x, y, k, zero<__m128i>());  // y[p], lane = matrix row
  transpose8(y);                           // y[v], lane = column p
  idct1d<quad>(y, x, k, k.round);
  for (int j = 0; j < 8; ++j) store128(out + 8 * j, srai<4>(x[j]));
}

// ---- MMX: the MMX coefficient order transposes each 4x4 quadrant in place,
// so element row 4V + j, columns 4U..4U+3, is frequency 4U + j of matrix rows
// 4V..4V+3.  `deq` is the dequantised block in that order.

template <bool quad>
void idct_mmx_core(const int16_t* deq, int16_t* out) {
  const MmxConsts k = mmx_consts();
  constexpr int groups = quad ? 1 : 2;
  __m64 rows[2][8];  // rows[V][p]: row-pass result p of matrix rows 4V..4V+3
  for (int V = 0; V < groups; ++V) {
    __m64 x[8];
    for (int u = 0; u < 8; ++u)
      x[u] = (quad && u >= 4) ? zero<__m64>() : load64(deq + 8 * (4 * V + (u & 3)) + (u & 4));
    idct1d<quad>(x, rows[V], k, zero<__m64>());
  }
  for (int H = 0; H < 2; ++H) {  // columns 4H..4H+3
    __m64 x[8], y[8];
    for (int V = 0; V < 2; ++V) {
      if (quad && V == 1) {
        for (int i = 4; i < 8; ++i) x[i] = zero<__m64>();
        continue;
      }
      __m64 q[4] = {rows[V][4 * H], rows[V][4 * H + 1], rows[V][4 * H + 2], rows[V][4 * H + 3]};
      transpose4(q[0], q[1], q[2], q[3]);
      for (int i = 0; i < 4; ++i) x[4 * V + i] = q[i];
    }
    idct1d<quad>(x, y, k, k.round);
    for (int j = 0; j < 8; ++j) store64(out + 8 * j + 4 * H, srai<4>(y[j]));
  }
}

// Zig-zag position k -> element of the MMX-order block.
struct ZigzagToMmx {
  uint8_t elem[64];
};
constexpr ZigzagToMmx make_zigzag_to_mmx() {
  ZigzagToMmx t{};
  for (int k = 0; k < 64; ++k) t.elem[k] = vp6dsp::kMmxOrder[vp6dsp::kZigzag[k]];
  return t;
}
constexpr ZigzagToMmx kZigzagToMmx = make_zigzag_to_mmx();

// The zig-zag positions of the top-left quadrant's 16 natural positions.
struct QuadPositions {
  uint8_t zz[16];
  uint8_t elem[16];
};
constexpr QuadPositions make_quad_positions() {
  QuadPositions q{};
  for (int v = 0; v < 4; ++v)
    for (int u = 0; u < 4; ++u) {
      q.zz[4 * v + u] = vp6dsp::kZigzagInverse[8 * v + u];
      q.elem[4 * v + u] = vp6dsp::kMmxOrder[8 * v + u];
    }
  return q;
}
constexpr QuadPositions kQuad = make_quad_positions();

}  // namespace

void vp6_idct_full_sse2_perm(const int16_t* coeffs, const int16_t* factors, int16_t* out) {
  idct_sse2_perm<false>(coeffs, factors, out);
}

void vp6_idct10_sse2_perm(const int16_t* coeffs, const int16_t* factors, int16_t* out) {
  idct_sse2_perm<true>(coeffs, factors, out);
}

void vp6_idct_full_mmx_perm(const int16_t* coeffs, const int16_t* factors, int16_t* out) {
  alignas(16) int16_t deq[64];
  for (int i = 0; i < 64; i += 4) store64(deq + i, mullo(load64(coeffs + i), load64(factors + i)));
  idct_mmx_core<false>(deq, out);
}

void vp6_idct10_mmx_perm(const int16_t* coeffs, const int16_t* factors, int16_t* out) {
  alignas(16) int16_t deq[32];
  for (int row = 0; row < 4; ++row)
    store64(deq + 8 * row, mullo(load64(coeffs + 8 * row), load64(factors + 8 * row)));
  idct_mmx_core<true>(deq, out);
}

void vp6_idct_full_mmx(const int16_t* coeffs, const int16_t* factors, int16_t* out) {
  // Dequantise four at a time, then scatter from zig-zag into MMX order.
  alignas(16) int16_t prod[64], deq[64];
  for (int i = 0; i < 64; i += 4) store64(prod + i, mullo(load64(coeffs + i), load64(factors + i)));
  for (int kk = 0; kk < 64; ++kk) deq[kZigzagToMmx.elem[kk]] = prod[kk];
  idct_mmx_core<false>(deq, out);
}

void vp6_idct10_mmx(const int16_t* coeffs, const int16_t* factors, int16_t* out) {
  alignas(16) int16_t deq[32];
  for (int i = 0; i < 16; ++i) {
    const int kk = kQuad.zz[i];
    deq[kQuad.elem[i]] = vp6dsp::low16(int32_t(coeffs[kk]) * factors[kk]);
  }
  idct_mmx_core<true>(deq, out);
}

void vp6_idct_dc_mmx(const int16_t* coeffs, const int16_t* factors, int16_t* out) {
  // Plain arithmetic (no MMX registers): the one product and a fill.
  int16_t v = 0;
  if (coeffs[0] != 0) v = vp6dsp::low16((int32_t(coeffs[0]) * factors[0] + 15) >> 5);
  const uint64_t pattern = uint64_t(uint16_t(v)) * 0x0001000100010001ull;
  for (int i = 0; i < 64; i += 4) std::memcpy(out + i, &pattern, 8);
}

void vp6_idct_dc_sse2(const int16_t* coeffs, const int16_t* factors, int16_t* out) {
  // The product and the rounding addition both wrap in 16 bits.
  __m128i v = mullo(_mm_cvtsi32_si128(coeffs[0]), _mm_cvtsi32_si128(factors[0]));
  v = srai<5>(addw(v, _mm_set1_epi16(15)));
  v = _mm_shuffle_epi32(_mm_shufflelo_epi16(v, 0), 0);
  for (int i = 0; i < 64; i += 8) store128(out + i, v);
}

void vp6_idct3_mmx(const int16_t* coeffs, int16_t* out) {
  // Row 0 holds elements 0 and 1 (natural positions 0 and 1), row 1 holds
  // element 2 (natural position 8); lanes are rows here, then columns.
  const MmxConsts k = mmx_consts();
  auto pass = [&](__m64 x0, __m64 x1, __m64 r, __m64 y[8]) {
    const __m64 a = tbig(x1, k.c1), b = mulhi(x1, k.c7);
    const __m64 p = tbig(a, k.c4), q = tbig(b, k.c4);
    const __m64 e = addw(tbig(x0, k.c4), r);
    y[0] = addw(e, a);
    y[1] = addw(addw(e, p), q);
    y[2] = subw(addw(e, p), q);
    y[3] = addw(e, b);
    y[4] = subw(e, b);
    y[5] = addw(subw(e, p), q);
    y[6] = subw(subw(e, p), q);
    y[7] = subw(e, a);
  };
  const __m64 x0 = _mm_setr_pi16(coeffs[0], coeffs[2], 0, 0);
  const __m64 x1 = _mm_setr_pi16(coeffs[1], 0, 0, 0);
  __m64 rows[8];
  pass(x0, x1, zero<__m64>(), rows);
  for (int H = 0; H < 2; ++H) {
    __m64 q[4] = {rows[4 * H], rows[4 * H + 1], rows[4 * H + 2], rows[4 * H + 3]};
    transpose4(q[0], q[1], q[2], q[3]);  // q[0]: row 0 at columns 4H.., q[1]: row 1
    __m64 y[8];
    pass(q[0], q[1], k.round, y);
    for (int j = 0; j < 8; ++j) store64(out + 8 * j + 4 * H, srai<4>(y[j]));
  }
}
