// Variance and energy kernels, plain forms.
//
// Results are 64 x sum of squares - square of sum over 8x8 blocks (64^2 times
// the population variance), in 32-bit arithmetic: no term exceeds 266342400.
#include "vp6/dsp/vp6_dsp.h"

uint32_t vp6_variance8x8_c(const uint8_t* src, int32_t stride) {
  const int32_t* sq = vp6_square_table;
  uint32_t sum = 0, squares = 0;
  for (int r = 0; r < 8; ++r, src += stride) {
    for (int c = 0; c < 8; ++c) {
      sum += src[c];
      squares += uint32_t(sq[src[c]]);
    }
  }
  return (squares << 6) - sum * sum;
}

uint32_t vp6_diff_variance8x8_c(const uint8_t* src, int32_t src_stride, const uint8_t* ref1,
                                const uint8_t* ref2, int32_t ref_stride) {
  const int32_t* sq = vp6_square_table;
  int32_t sum = 0;
  uint32_t squares = 0;
  const bool one_ref = ref1 == ref2;
  for (int r = 0; r < 8; ++r, src += src_stride, ref1 += ref_stride, ref2 += ref_stride) {
    for (int c = 0; c < 8; ++c) {
      const int32_t ref = one_ref ? ref1[c] : (ref1[c] + ref2[c]) >> 1;
      const int32_t d = src[c] - ref;
      sum += d;
      squares += uint32_t(sq[d]);
    }
  }
  return (squares << 6) - uint32_t(sum * sum);
}

namespace {

// Sum over rows 0..13 of the squared difference with the row `gap` below,
// 16 columns of the macroblock whose top-left luma pixel block 0 addresses.
uint32_t vdiff_energy(const VP6MacroblockView* mb, int gap) {
  const uint8_t* p = mb->source + mb->block[0].src_offset;
  const int32_t s = mb->source_luma_stride;
  uint32_t sum = 0;
  for (int r = 0; r < 14; ++r, p += s)
    for (int c = 0; c < 16; ++c) {
      const int32_t d = p[c] - p[gap * s + c];
      sum += uint32_t(d * d);
    }
  return sum;
}

}  // namespace

uint32_t vp6_mb_vdiff1_energy_c(const VP6MacroblockView* mb) { return vdiff_energy(mb, 1); }

uint32_t vp6_mb_vdiff2_energy_c(const VP6MacroblockView* mb) { return vdiff_energy(mb, 2); }
