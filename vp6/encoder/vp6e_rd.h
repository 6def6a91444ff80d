// The rate-distortion decision of a macroblock: its candidates, the coding
// state saved around a trial coding, the rate of a quantised block from the
// token cost tables and its distortion.  What runs for every trial is
// inline.
#pragma once

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vp6/dsp/vp6_dsp.h"
#include "vp6/encoder/vp6e_frame_ops.h"
#include "vp6/encoder/vp6e_internal.h"
#include "vp6/encoder/vp6e_token_syntax.h"

// Copies the coding state of the macroblock the block descriptors point at
// into the instance's save area, and back.
inline void vp6e_save_mb_context(VP6EncoderInstance* e) {
  VP6MbContextSave& s = e->mb_context_save;
  for (int b = 0; b < 6; ++b) {
    s.above[b] = *e->blocks[b].above;
    s.left[b] = *e->blocks[b].left;
  }
  std::memcpy(s.last_dc, e->last_dc, sizeof s.last_dc);
}

inline void vp6e_restore_mb_context(VP6EncoderInstance* e) {
  const VP6MbContextSave& s = e->mb_context_save;
  // Blocks share entries (blocks 0 and 2 the above one, 0 and 1 the left
  // one); every saved copy of an entry holds its value from before.
  for (int b = 5; b >= 0; --b) {
    *e->blocks[b].above = s.above[b];
    *e->blocks[b].left = s.left[b];
  }
  std::memcpy(e->last_dc, s.last_dc, sizeof s.last_dc);
}

// The rate in 1/64 bit of a block of quantised levels q (zig-zag order, the
// DC as coded) on a plane, from the token cost tables of the last coding
// pass: the DC's token, then along the scan order each non-zero level's
// token in its context and band, each run of zeros before one as a zero
// token and the run's length, and the end of block unless position 63 holds
// a level; every token with its extra bits.  nz has bit k set for each
// non-zero level of position k (vp6e_nonzero_mask); only the DC and the
// levels it names are read.
inline uint32_t vp6e_block_token_cost(const VP6EncoderInstance* e, const int16_t* q, int32_t plane, uint64_t nz) {
  uint64_t in_scan = 0;
  for (uint64_t m = nz & ~uint64_t(1); m; m &= m - 1) in_scan |= uint64_t(1) << e->scan_index[__builtin_ctzll(m)];
  const VP6TokenEntry dc = vp6_token_table[q[0]];
  uint32_t bits = vp6e_token_cost(e, dc.token, -1, plane, 0);
  uint32_t c = vp6e_token_context(dc.token);
  int32_t i = 1;
  for (uint64_t m = in_scan; m; m &= m - 1) {
    const int32_t next = __builtin_ctzll(m);
    if (next > i) {
      bits += vp6e_token_cost(e, VP6_TOKEN_ZERO, vp6_coeff_band[i], plane, c) + uint32_t(e->run_cost[i >= 6][next - i]);
      i = next;
      c = 0;
    }
    const VP6TokenEntry t = vp6_token_table[q[e->coeff_order[i]]];
    bits += vp6e_token_cost(e, t.token, vp6_coeff_band[i], plane, c);
    ++i;
    c = vp6e_token_context(t.token);
  }
  if (i < 64) bits += vp6e_token_cost(e, VP6_TOKEN_EOB, vp6_coeff_band[i], plane, c);
  return bits;
}

inline uint32_t vp6e_block_token_cost(const VP6EncoderInstance* e, const int16_t* q, int32_t plane) {
  return vp6e_block_token_cost(e, q, plane, vp6e_nonzero_mask(q));
}

// The sum of the squares of 64 transform coefficients.  A pair of squares
// of 16-bit values is at most 2^31, so each pair sum is taken unsigned and
// added in 64 bits.
inline uint64_t vp6e_block_energy(const int16_t* x) {
#if defined(__SSE2__)
  const __m128i z = _mm_setzero_si128();
  __m128i acc = z;
  for (int i = 0; i < 64; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
    const __m128i pairs = _mm_madd_epi16(v, v);
    acc = _mm_add_epi64(acc, _mm_add_epi64(_mm_unpacklo_epi32(pairs, z), _mm_unpackhi_epi32(pairs, z)));
  }
  alignas(16) uint64_t lanes[2];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), acc);
  return lanes[0] + lanes[1];
#else
  uint64_t s = 0;
  for (int i = 0; i < 64; ++i) s += uint64_t(int64_t(x[i]) * x[i]);
  return s;
#endif
}

// The distortion of quantising a block: 4 x the sum over the 64 positions of
// (level x dequantisation factor - coefficient)^2, the coefficients dct
// (natural order, the DC predicted) against the levels q (zig-zag order),
// at most 2^32 - 1.  A zero level leaves the coefficient itself as the
// error, so the sum is the block's energy with the terms of the non-zero
// levels (nz, as for vp6e_block_token_cost) exchanged.
inline uint32_t vp6e_block_distortion(const int16_t* dct, const int16_t* q, const int16_t* dequant, uint64_t nz) {
  uint64_t err = vp6e_block_energy(dct);
  for (uint64_t m = nz; m; m &= m - 1) {
    const int k = __builtin_ctzll(m);
    const int64_t x = dct[vp6_coeff_zigzag[k]];
    const int64_t diff = int64_t(q[k]) * dequant[k] - x;
    err = err - uint64_t(x * x) + uint64_t(diff * diff);
  }
  return uint32_t(4 * err < UINT32_MAX ? 4 * err : UINT32_MAX);
}

inline uint32_t vp6e_block_distortion(const int16_t* dct, const int16_t* q, const int16_t* dequant) {
  return vp6e_block_distortion(dct, q, dequant, vp6e_nonzero_mask(q));
}

// The rate weight of the decision at the frame's quantiser q and vector share
// k (mv_fraction_index): max(1, (vp6_rd_lambda[q] x vp6_rd_lambda_scale[k])
// >> 7); a rate R and distortion D are worth D + R x weight /
// vp6e_rd_lambda_div(q).
extern const uint16_t vp6_rd_lambda[64];
extern const uint8_t vp6_rd_lambda_scale[11];
extern const uint8_t vp6_new_mv_bonus[11];
inline uint32_t vp6e_rd_weight(const VP6EncoderInstance* e) {
  const uint32_t w = (uint32_t(vp6_rd_lambda[e->quant->index]) * vp6_rd_lambda_scale[e->md.mv_fraction_index]) >> 7;
  return w > 1 ? w : 1;
}
inline uint32_t vp6e_rd_lambda_div(int32_t q) {
  static constexpr uint8_t kHigh[4] = {2, 1, 2, 4};
  return q >= 60 ? kHigh[q - 60] : 1;
}
// The rate-distortion value of a rate (1/64 bit) and a distortion at the
// frame's weights (vp6e_rd_cost in 64 bits).
inline uint64_t vp6e_rd_value(const VP6EncoderInstance* e, uint64_t rate, uint64_t distortion) {
  return distortion + rate * vp6e_rd_weight(e) / vp6e_rd_lambda_div(e->quant->index);
}

// The rate-distortion decision of the macroblock at (row, col): every
// candidate coded on trial, the best by distortion plus weighted rate (or
// by a much smaller error measure and distortion).
void vp6e_rd_pick_mb_mode(VP6EncoderInstance* e, int32_t row, int32_t col, uint32_t* inter_error_sum,
                          uint32_t* intra_error_sum);
// The best candidate of a macroblock's rate-distortion decision so far.
struct VP6RdBest {
  uint32_t mode;
  VP6MotionVector mv;
  uint64_t j, r, d, e;  // rate-distortion value, rate, distortion, error measure
};
// Searches a new vector for mode 2 (last frame) or 6 (golden frame) on ref,
// the exhaustive search after the step search where it is allowed and both
// the step search's error and the best's measure exceed its threshold, and
// offers the vector to best as a trial coding with the mode's cost, the
// vector's cost less the new-vector bonus.  block_errors (may be null) takes
// the luma block errors of the vector searched.
void vp6e_rd_try_new_mv(VP6EncoderInstance* e, int32_t mode, const VP6FrameBuffer* ref, int32_t row, int32_t col,
                        uint32_t mode_cost, VP6RdBest* best, bool full_search_allowed, uint32_t block_errors[4]);
// The best coding of one luma block of a four-vector candidate so far.
struct VP6RdBlockBest {
  uint32_t mode;  // block mode: 0, 2, 3 or 4
  VP6MotionVector mv;
  uint64_t j, d;         // rate-distortion value and distortion
  uint64_t vector_cost;  // of a block mode 2, else 0
};
// Codes luma block b alone on trial with a block mode and vector (from the
// contexts as they were before the macroblock, restored after) and makes it
// the block's best when its value, with the vector's cost and the block mode
// bits in its rate, is lower, or when its error measure is below half the
// best's distortion.
__attribute__((always_inline)) inline void vp6e_rd_try_block_mode(VP6EncoderInstance* e, int32_t b, uint32_t block_mode,
                                                                  VP6MotionVector v, uint64_t measure,
                                                                  uint32_t vector_cost, VP6RdBlockBest* best) {
  VP6BlockDesc& d = e->blocks[b];
  const VP6DcContext above = *d.above, left = *d.left;
  int16_t last_dc[3][3];
  std::memcpy(last_dc, e->last_dc, sizeof last_dc);
  d.mode = block_mode == VP6_MODE_INTER_ZERO ? uint32_t(VP6_MODE_INTER_ZERO) : uint32_t(VP6_MODE_FOUR_MV);
  d.mv = v;
  e->block_mb_mode = VP6_MODE_FOUR_MV;
  uint32_t rate = 0, dist = 0;
  vp6e_encode_mb_blocks(e, b, &rate, &dist, 0);
  *d.above = above;
  *d.left = left;
  std::memcpy(e->last_dc, last_dc, sizeof last_dc);
  const uint64_t j = vp6e_rd_value(e, uint64_t(rate) + vector_cost + 128, dist);
  if (j < best->j || measure < (best->d >> 1)) *best = {block_mode, v, j, dist, vector_cost};
}
