// Sub-pixel prediction, plain forms, and the filter passes they are built of.
//
// Two-direction predictions filter horizontally first (9 rows for two taps,
// 11 rows for four), each pass rounding on its own; four-tap passes clamp to
// 0..255 before the next pass.  The plain forms compute in 32-bit integers.
#include "vp6/dsp/dsp_internal.h"
#include "vp6/dsp/vp6_dsp.h"

using vp6dsp::clamp255;
using vp6dsp::classify_subpel;
using vp6dsp::SubpelDir;

namespace {

// d is the distance in elements to the second sample: 1 for the right neighbour, the row stride
// for the pixel below. The bilinear taps are non-negative and sum to 128, so the result stays
// between the two samples and needs no clamp. Taps 96 and 32 on samples 10 and 20 give (960 + 640
// + 64) >> 7 = 13.
template <typename In>
inline int32_t tap2(const In* v, int32_t d, const int32_t* t) {
  return (t[0] * int32_t(v[0]) + t[1] * int32_t(v[d]) + 64) >> 7;
}

// Reads from v[-d] to v[2 * d], one sample before the position and two after. The outer taps pull
// the sum down, so it can leave the pixel range on sharp edges: an outer part of -9690 with both
// inner samples 0 gives (-9690 + 64) >> 7 = -76, which the clamp turns into 0.
template <typename In>
inline int32_t tap4(const In* v, int32_t d, const int32_t* t) {
  return clamp255((t[0] * int32_t(v[-d]) + t[1] * int32_t(v[0]) + t[2] * int32_t(v[d]) +
                   t[3] * int32_t(v[2 * d]) + 64) >>
                  7);
}

// dst advances by cols, so the output rows are packed with no gap whatever the source stride is.
// The source must be readable d elements past the last sample of the block.
template <typename In, typename Out>
void pass2(const In* src, Out* dst, int32_t src_stride, int32_t d, int32_t rows, int32_t cols,
           const int32_t* taps) {
  for (int32_t r = 0; r < rows; ++r, src += src_stride, dst += cols)
    for (int32_t c = 0; c < cols; ++c) dst[c] = Out(tap2(src + c, d, taps));
}

// src points at the first output position, not at the first tap. A vertical pass therefore needs
// one readable row above the block and two below it, a horizontal pass the same in columns.
template <typename In, typename Out>
void pass4(const In* src, Out* dst, int32_t src_stride, int32_t d, int32_t rows, int32_t cols,
           const int32_t* taps) {
  for (int32_t r = 0; r < rows; ++r, src += src_stride, dst += cols)
    for (int32_t c = 0; c < cols; ++c) dst[c] = Out(tap4(src + c, d, taps));
}

// Two-tap in both directions from the base pixel: 9 first-pass rows.
template <typename Out>
void block2d_bilinear(const uint8_t* src, Out* dst, int32_t stride, const int32_t* xt,
                      const int32_t* yt) {
  // Nine rows, because output row 7 blends rows 7 and 8.
  int32_t mid[9 * 8];
  pass2(src, mid, stride, 1, 9, 8, xt);
  // mid is packed 8 wide, so 8 is both the row step and the tap distance here, not the picture
  // stride. The last output row reads elements 56..63 and 64..71, the end of the buffer.
  pass2(mid, dst, 8, 8, 8, 8, yt);
}

}  // namespace

// The entry points from here on fix the element types that their names give, input first.
// tap_distance counts source elements, not bytes.
void vp6_filter_pass2_u8_u8_c(const uint8_t* src, uint8_t* dst, int32_t src_stride,
                              int32_t tap_distance, int32_t rows, int32_t cols,
                              const int32_t* taps) {
  pass2(src, dst, src_stride, tap_distance, rows, cols, taps);
}
void vp6_filter_pass2_u8_i32_c(const uint8_t* src, int32_t* dst, int32_t src_stride,
                               int32_t tap_distance, int32_t rows, int32_t cols,
                               const int32_t* taps) {
  pass2(src, dst, src_stride, tap_distance, rows, cols, taps);
}
void vp6_filter_pass2_i32_u8_c(const int32_t* src, uint8_t* dst, int32_t src_stride,
                               int32_t tap_distance, int32_t rows, int32_t cols,
                               const int32_t* taps) {
  pass2(src, dst, src_stride, tap_distance, rows, cols, taps);
}
void vp6_filter_pass2_u8_i16_c(const uint8_t* src, int16_t* dst, int32_t src_stride,
                               int32_t tap_distance, int32_t rows, int32_t cols,
                               const int32_t* taps) {
  pass2(src, dst, src_stride, tap_distance, rows, cols, taps);
}
void vp6_filter_pass2_i32_i16_c(const int32_t* src, int16_t* dst, int32_t src_stride,
                                int32_t tap_distance, int32_t rows, int32_t cols,
                                const int32_t* taps) {
  pass2(src, dst, src_stride, tap_distance, rows, cols, taps);
}
void vp6_filter_pass4_u8_i16_c(const uint8_t* src, int16_t* dst, int32_t src_stride,
                               int32_t tap_distance, int32_t rows, int32_t cols,
                               const int32_t* taps) {
  pass4(src, dst, src_stride, tap_distance, rows, cols, taps);
}
void vp6_filter_pass4_u8_i32_c(const uint8_t* src, int32_t* dst, int32_t src_stride,
                               int32_t tap_distance, int32_t rows, int32_t cols,
                               const int32_t* taps) {
  pass4(src, dst, src_stride, tap_distance, rows, cols, taps);
}
void vp6_filter_pass4_i32_i16_c(const int32_t* src, int16_t* dst, int32_t src_stride,
                                int32_t tap_distance, int32_t rows, int32_t cols,
                                const int32_t* taps) {
  pass4(src, dst, src_stride, tap_distance, rows, cols, taps);
}

void vp6_filter_block2d_bilinear_c(const uint8_t* src, uint8_t* dst, int32_t stride,
                                   const int32_t* x_taps, const int32_t* y_taps) {
  block2d_bilinear(src, dst, stride, x_taps, y_taps);
}

void vp6_filter_block2d_bilinear_i16_c(const uint8_t* src, int16_t* dst, int32_t stride,
                                       const int32_t* x_taps, const int32_t* y_taps) {
  block2d_bilinear(src, dst, stride, x_taps, y_taps);
}

// src is the block's top left pixel. The two passes together read columns -1..9 of rows -1..9, so
// that border must be readable around the 8x8 block.
void vp6_filter_block2d_bicubic_i16_c(const uint8_t* src, int16_t* dst, int32_t stride,
                                      const int32_t* x_taps, const int32_t* y_taps) {
  // First pass over rows -1..9, clamped, then the vertical pass on it.
  int32_t mid[11 * 8];
  vp6_filter_pass4_u8_i32_c(src - stride, mid, stride, 1, 11, 8, x_taps);
  // Row 0 of mid holds picture row -1, so mid + 8 is picture row 0 and the tap before it stays
  // inside the buffer. Output row 7 starts at element 64 and reaches 80..87, the last of the 88.
  vp6_filter_pass4_i32_i16_c(mid + 8, dst, 8, 8, 8, 8, y_taps);
}

// The direction comes from how the two pointers relate, not from the fractions; a fraction only
// picks the taps for a direction that is filtered. Both index the tap table unchecked. stride
// applies to the source alone, as dst is a packed 8x8 block.
void vp6_predict_bilinear_c(const uint8_t* src_a, const uint8_t* src_b, uint8_t* dst,
                            int32_t stride, int32_t x_fraction, int32_t y_fraction) {
  const vp6dsp::SubpelPair pair = classify_subpel(src_a, src_b, stride);
  const int32_t* xt = vp6_bilinear_taps[x_fraction];
  const int32_t* yt = vp6_bilinear_taps[y_fraction];
  switch (pair.dir) {
    case SubpelDir::kHorizontal:
      vp6_filter_pass2_u8_u8_c(pair.base, dst, stride, 1, 8, 8, xt);
      break;
    case SubpelDir::kVertical:
      // stride is passed twice: once as the row step, once as the distance to the pixel below.
      vp6_filter_pass2_u8_u8_c(pair.base, dst, stride, stride, 8, 8, yt);
      break;
    case SubpelDir::kBoth:
      vp6_filter_block2d_bilinear_c(pair.base, dst, stride, xt, yt);
      break;
    // dst keeps its old contents, so a caller that reads it regardless must fill it first, as
    // vp6_subpel_sad8x8_mmx does with zeros.
    case SubpelDir::kNone:
      break;
  }
}

void vp6_predict_bicubic_c(const uint8_t* src_a, const uint8_t* src_b, int16_t* dst, int32_t stride,
                           int32_t x_fraction, int32_t y_fraction, int32_t four_tap,
                           int32_t filter_set) {
  const vp6dsp::SubpelPair pair = classify_subpel(src_a, src_b, stride);
  if (pair.dir == SubpelDir::kNone) return;
  // Without four_tap the filter set is ignored and the arithmetic is that of
  // vp6_predict_bilinear_c, stored as 16-bit values.
  if (!four_tap) {
    const int32_t* xt = vp6_bilinear_taps[x_fraction];
    const int32_t* yt = vp6_bilinear_taps[y_fraction];
    if (pair.dir == SubpelDir::kHorizontal)
      vp6_filter_pass2_u8_i16_c(pair.base, dst, stride, 1, 8, 8, xt);
    else if (pair.dir == SubpelDir::kVertical)
      vp6_filter_pass2_u8_i16_c(pair.base, dst, stride, stride, 8, 8, yt);
    else
      vp6_filter_block2d_bilinear_i16_c(pair.base, dst, stride, xt, yt);
    return;
  }
  // Only the low byte selects the set, so 259 picks set 3. The MMX and SSE2 forms mask the same
  // way and must stay in step.
  const auto& set = vp6_bicubic_taps[filter_set & 0xFF];
  if (pair.dir == SubpelDir::kHorizontal)
    vp6_filter_pass4_u8_i16_c(pair.base, dst, stride, 1, 8, 8, set[x_fraction]);
  else if (pair.dir == SubpelDir::kVertical)
    vp6_filter_pass4_u8_i16_c(pair.base, dst, stride, stride, 8, 8, set[y_fraction]);
  else
    vp6_filter_block2d_bicubic_i16_c(pair.base, dst, stride, set[x_fraction], set[y_fraction]);
}
