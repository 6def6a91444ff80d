// Spatial pre-filter residuals: the 8x8 residual of a 3x3-smoothed source.
#include "vp6/dsp/vp6_dsp.h"

namespace {

// F(r, c): the weighted 3x3 sum over the neighbourhood, divided by the
// divisor and truncated toward zero.  The sum is formed in 64 bits and then
// reduced to 32, so extreme weights wrap instead of overflowing; a zero
// divisor means "no filter" and gives the centre pixel back.
int32_t filtered(const uint8_t* p, int32_t stride, const VP6FilterKernel3x3* k) {
  if (k->divisor == 0) return p[0];
  int64_t w = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      w += int64_t(k->weights[3 * i + j]) * p[(i - 1) * int64_t(stride) + (j - 1)];
  const int64_t sum32 = int32_t(uint32_t(uint64_t(w)));
  return int32_t(uint32_t(uint64_t(sum32 / k->divisor)));
}

inline int32_t iabs(int32_t v) { return v < 0 ? -v : v; }

}  // namespace

void vp6_prefilter_intra8x8(const uint8_t* src, int16_t* out, int32_t src_stride,
                            const VP6FilterKernel3x3* kernel) {
  for (int r = 0; r < 8; ++r, src += src_stride)
    for (int c = 0; c < 8; ++c)
      out[8 * r + c] = int16_t(uint16_t(uint32_t(filtered(src + c, src_stride, kernel)) - 128u));
}

void vp6_prefilter_inter8x8(const uint8_t* src, const uint8_t* pred, int16_t* out,
                            int32_t src_stride, int32_t pred_stride,
                            const VP6FilterKernel3x3* kernel) {
  for (int r = 0; r < 8; ++r, src += src_stride, pred += pred_stride) {
    for (int c = 0; c < 8; ++c) {
      const int32_t d = src[c] - pred[c];
      int32_t v = d;
      if (iabs(d) > 4) {
        // The filter is evaluated only where the plain residual is large, and
        // taken only when it shrinks the residual by more than 4.
        const int64_t f = int64_t(filtered(src + c, src_stride, kernel)) - pred[c];
        const int64_t fabs = f < 0 ? -f : f;
        if (iabs(d) > fabs + 4) v = int32_t(uint32_t(uint64_t(f)));
      }
      out[8 * r + c] = int16_t(uint16_t(uint32_t(v)));
    }
  }
}
