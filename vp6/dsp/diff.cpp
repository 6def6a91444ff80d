// Block difference kernels, plain forms: the residuals the forward DCT takes.
#include "vp6/dsp/vp6_dsp.h"

// Turns 8 x 8 source pixels into residuals against a prediction, a constant 128 or the average of
// two predictions, and tests a block for being all zero. Results are packed eight per row,
// whatever the input strides.
void vp6_sub8x8_c(const uint8_t* src, const uint8_t* pred, int16_t* out, int32_t, int32_t,
                  int32_t src_stride, int32_t pred_stride) {
  for (int r = 0; r < 8; ++r, src += src_stride, pred += pred_stride, out += 8)
    for (int c = 0; c < 8; ++c) out[c] = int16_t(src[c] - pred[c]);
}

void vp6_sub8x8_128_c(const uint8_t* src, int16_t* out, int32_t, int32_t, int32_t src_stride) {
  for (int r = 0; r < 8; ++r, src += src_stride, out += 8)
    for (int c = 0; c < 8; ++c) out[c] = int16_t(src[c] - 128);
}

// The average rounds down: predictions 5 and 8 give 6, so a source pixel of 10 leaves 4.
void vp6_sub8x8_avg2_c(const uint8_t* src, const uint8_t* pred1, const uint8_t* pred2, int16_t* out,
                       int32_t, int32_t, int32_t src_stride, int32_t pred_stride) {
  for (int r = 0; r < 8;
       ++r, src += src_stride, pred1 += pred_stride, pred2 += pred_stride, out += 8)
    for (int c = 0; c < 8; ++c) out[c] = int16_t(src[c] - ((pred1[c] + pred2[c]) >> 1));
}

int32_t vp6_block_is_zero(const int16_t* block) {
  for (int i = 0; i < 64; ++i)
    if (block[i] != 0) return 0;
  return 1;
}
