// Block coding: prediction, residual, transform, DC prediction, quantisation,
// tokenising, inverse transform and reconstruction of every macroblock.
#include <algorithm>
#include <cstring>

#include "vp6/dsp/vp6_dsp.h"
#include "vp6/encoder/vp6e_internal.h"

namespace {

const VP6IdctSlot* idct_table(const VP6EncoderInstance* e) { return static_cast<const VP6IdctSlot*>(e->idct_table); }

// The plane pointers of a frame for block b.
uint8_t* plane_of(const VP6FrameBuffer* f, int b) { return b < 4 ? f->y : (b == 4 ? f->u : f->v); }
const uint8_t* source_plane(const VP6EncoderInstance* e, int b) {
  return b < 4 ? e->source.y : (b == 4 ? e->source.u : e->source.v);
}

// Motion-compensated prediction of block b into e->pred16.
void predict_inter_block(VP6EncoderInstance* e, int b, uint32_t mode) {
  const VP6BlockDesc& d = e->blocks[b];
  const VP6FrameBuffer* ref = vp6_mode_ref_frame[mode] == 2 ? e->golden : e->last;
  const VP6MotionVector v = d.mv;
  const int32_t fx = v.x / (1 << d.mv_shift), fy = v.y / (1 << d.mv_shift);
  const int32_t xf = v.x & d.mv_mask, yf = v.y & d.mv_mask;
  const uint8_t* base = plane_of(ref, b) + d.ref_offset;
  const uint8_t* p1;
  int32_t stride;
  if (e->profile != 0 && e->loop_filter_mode != 0) {
    // The reference window with the loop filter applied where the 8 x 8 grid
    // of the reference crosses the displaced block.
    uint8_t* w = e->window;
    vp6_copy12x12(base + ptrdiff_t(fy - 2) * d.ref_stride + (fx - 2), w, uint32_t(d.ref_stride), 16);
    const int32_t q = e->quant->index;
    if ((-fx) & 7) vp6_loop_filter_vert_edge(uint32_t(q), w + ((-fx) & 7) + 2, 16);
    if ((-fy) & 7) vp6_loop_filter_horiz_edge(uint32_t(q), w + (((-fy) & 7) + 2) * 16, 16);
    p1 = w + 2 * 16 + 2;
    stride = 16;
  } else {
    p1 = base + ptrdiff_t(fy) * d.ref_stride + fx;
    stride = d.ref_stride;
  }
  if (xf == 0 && yf == 0) {
    vp6_load8x8(p1, e->pred16, uint32_t(stride));
    return;
  }
  const uint8_t* p2 = p1;
  if (xf) p2 += v.x > 0 ? 1 : -1;
  if (yf) p2 += v.y > 0 ? stride : -stride;
  int32_t bicubic = 0;
  int32_t selection = e->filter_selection;
  if (b < 4) {
    if (e->profile == 0) {
      selection = 14;
    } else if (e->filter_mode == 2) {
      // Long vectors interpolate bilinearly.  The limit holds for every
      // shift, 0 included (a limit of 2 quarter pixels): a standard decoder
      // reads the stream that way.
      const int32_t limit = 1 << (e->filter_mv_shift + 1);
      const int32_t ax = v.x < 0 ? -v.x : v.x, ay = v.y < 0 ? -v.y : v.y;
      if (ax > limit || ay > limit) {
        bicubic = 0;
      } else if (e->filter_threshold != 0) {
        int32_t sum = 0, sq = 0;
        for (int r = 0; r < 8; r += 2)
          for (int c = 0; c < 8; c += 2) {
            const int32_t px = p1[ptrdiff_t(r) * stride + c];
            sum += px;
            sq += px * px;
          }
        bicubic = ((16 * sq - sum * sum) >> 8) >= e->filter_threshold ? 1 : 0;
      } else {
        bicubic = 1;
      }
    } else {
      bicubic = e->filter_mode == 1 ? 1 : 0;
    }
  }
  const int32_t scale = b < 4 ? 2 : 1;
  vp6_predict_bicubic(p1, p2, e->pred16, stride, xf * scale, yf * scale, bicubic, selection);
}

bool is_vector_mode(uint32_t m) {
  return m == 2 || m == 3 || m == 4 || m == 6 || m == 7 || m == 8 || m == 9;
}

void form_residual(VP6EncoderInstance* e, int b, uint32_t mode) {
  const VP6BlockDesc& d = e->blocks[b];
  const uint8_t* src = source_plane(e, b) + d.src_offset;
  if (is_vector_mode(mode)) {
    predict_inter_block(e, b, mode);
    vp6_sub_pred16(src, e->pred16, uint32_t(d.src_stride));
    std::memcpy(e->residual, e->pred16, 128);
  } else if (mode == VP6_MODE_INTRA) {
    vp6_sub8x8_128(src, e->residual, 0, 0, d.src_stride);
  } else {
    const VP6FrameBuffer* ref = mode == VP6_MODE_GOLDEN_ZERO ? e->golden : e->last;
    vp6_sub8x8(src, plane_of(ref, b) + d.ref_offset, e->residual, 0, 0, d.src_stride, d.ref_stride);
  }
}

void reconstruct_block(VP6EncoderInstance* e, int b, uint32_t mode) {
  const VP6BlockDesc& d = e->blocks[b];
  uint8_t* dst = plane_of(e->recon, b) + d.ref_offset;
  if (is_vector_mode(mode)) {
    predict_inter_block(e, b, mode);
    vp6_recon_pred16(e->pred16, d.recon_residual, dst, uint32_t(d.ref_stride));
  } else if (mode == VP6_MODE_INTRA) {
    vp6_recon_intra(e->residual, dst, d.recon_residual, uint32_t(d.ref_stride));
  } else {
    const VP6FrameBuffer* ref = mode == VP6_MODE_GOLDEN_ZERO ? e->golden : e->last;
    vp6_recon_inter(e->residual, dst, plane_of(ref, b) + d.ref_offset, d.recon_residual, uint32_t(d.ref_stride));
  }
}

// The predicted DC of block b for reference frame r.
int16_t predicted_dc(const VP6BlockDesc& d, uint16_t r) {
  int32_t p = d.last_dc[r];
  const bool above = d.above->ref_frame == r, left = d.left->ref_frame == r;
  if (above) p = d.above->dc;
  if (left) {
    p = d.left->dc;
    if (above) p = (int32_t(d.above->dc) + d.left->dc) / 2;
  }
  return int16_t(p);
}

void point_blocks(VP6EncoderInstance* e, int32_t row, int32_t col) {
  const int32_t w = e->coded_width;
  for (int b = 0; b < 4; ++b) {
    VP6BlockDesc& d = e->blocks[b];
    const int32_t y = row * 16 + (b >> 1) * 8, x = col * 16 + (b & 1) * 8;
    d.src_offset = uint32_t(y * w + x);
    d.ref_offset = uint32_t(y * e->y_stride + x);
    d.above = &e->above_ctx[0][2 * (col + 3) + (b & 1)];
  }
  for (int b = 4; b < 6; ++b) {
    VP6BlockDesc& d = e->blocks[b];
    d.src_offset = uint32_t(row * 8 * (w / 2) + col * 8);
    d.ref_offset = uint32_t(row * 8 * e->uv_stride + col * 8);
    d.above = &e->above_ctx[b - 3][col + 3];
  }
}

// Chroma vector of a four-vector macroblock: the rounded mean of the four
// luma vectors, in eighth chroma pixels.
int16_t chroma_component(int32_t s) { return int16_t(s >= 0 ? (s + 2) / 4 : (s - 2) / 4); }

}  // namespace

void vp6e_reset_frame_contexts(VP6EncoderInstance* e) {
  const int32_t n[3] = {e->coded_width / 8 + 8, e->coded_width / 16 + 8, e->coded_width / 16 + 8};
  for (int p = 0; p < 3; ++p)
    for (int32_t i = 0; i < n[p]; ++i) e->above_ctx[p][i] = {0, 4, 0};
  const int16_t first[3] = {0, 128, 128};
  for (int p = 0; p < 3; ++p) {
    e->last_dc[p][0] = first[p];
    e->last_dc[p][1] = 0;
    e->last_dc[p][2] = 0;
  }
}

void vp6e_reset_row_contexts(VP6EncoderInstance* e) {
  for (VP6DcContext& c : e->left_ctx) c = {0, 4, 0};
}

void vp6e_encode_frame_mbs(VP6EncoderInstance* e) {
  uint32_t t0 = 0;
  vp6e_read_tsc(&t0);
  const bool key = e->frame_type == 0;
  if (key) vp6e_set_key_frame_models(e);
  vp6e_reset_frame_contexts(e);
  const VP6IdctSlot* idct = idct_table(e);
  for (int32_t row = 0; row < e->mb_rows; ++row) {
    vp6e_reset_row_contexts(e);
    for (int32_t col = 0; col < e->mb_cols; ++col) {
      point_blocks(e, row, col);
      const VP6MbInfo& info = e->mb_info[vp6e_grid_pos(e, row, col)];
      const uint32_t mode = key ? uint32_t(VP6_MODE_INTRA) : vp6_mb_mode(info);
      uint32_t block_mode[6];
      if (mode == VP6_MODE_FOUR_MV) {
        int32_t sx = 0, sy = 0;
        for (int b = 0; b < 4; ++b) {
          e->blocks[b].mv = vp6_block_mv(info, b);
          block_mode[b] = vp6_block_mode(info, b) == VP6_MODE_INTER_ZERO ? uint32_t(VP6_MODE_INTER_ZERO)
                                                                          : uint32_t(VP6_MODE_FOUR_MV);
          sx += e->blocks[b].mv.x;
          sy += e->blocks[b].mv.y;
        }
        const VP6MotionVector c{chroma_component(sx), chroma_component(sy)};
        e->blocks[4].mv = e->blocks[5].mv = c;
        block_mode[4] = block_mode[5] = VP6_MODE_FOUR_MV;
      } else {
        const VP6MotionVector v = key ? VP6MotionVector{0, 0} : vp6_mb_mv(info);
        for (int b = 0; b < 6; ++b) {
          e->blocks[b].mv = v;
          block_mode[b] = mode;
        }
      }
      const uint16_t r = vp6_mode_ref_frame[mode];
      for (int b = 0; b < 6; ++b) {
        VP6BlockDesc& d = e->blocks[b];
        form_residual(e, b, block_mode[b]);
        vp6_fdct8x8(e->residual, e->dct);
        const int16_t p = predicted_dc(d, r);
        e->dct[0] = int16_t(e->dct[0] - p * d.dequant[0]);
        vp6_quantize_block(e->quant, e->dct, d.coeffs, b);
        // The token alphabet covers -2048..2046; the reconstruction uses the
        // value that is coded.
        for (int i = 0; i < 64; ++i) d.coeffs[i] = std::clamp<int16_t>(d.coeffs[i], -2048, 2046);
        const uint8_t eob = vp6e_count_coeff_stats(e, d.coeffs, d.plane, &d.above->nonzero, &d.left->nonzero);
        d.coeffs[0] = int16_t(d.coeffs[0] + p);
        d.last_dc[r] = d.coeffs[0];
        idct[eob](d.coeffs, d.dequant, d.recon_residual);
        reconstruct_block(e, b, block_mode[b]);
        d.above->ref_frame = d.left->ref_frame = r;
        d.above->dc = d.left->dc = d.coeffs[0];
      }
    }
  }
  vp6e_close_block_runs(e);
  uint32_t t1 = 0;
  vp6e_read_tsc(&t1);
  const uint32_t elapsed = e->cpu_mhz > 0 ? (t1 - t0) / uint32_t(e->cpu_mhz) : 0;
  e->mb_coding_time = e->mb_coding_time == 0 ? elapsed : (elapsed + 7 * e->mb_coding_time) >> 3;
}
