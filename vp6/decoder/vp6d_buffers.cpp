// The frame-size dependent buffers every VP6 instance holds, encoder and
// decoder alike: the reference frames, the per-macroblock arrays and the
// six block descriptors bound to them.  The encoder's frame-size set-up
// (vp6e_set_frame_size) is built from these, so both sides size their
// instances one way.
#include <cstring>

#include "vp6/common/vp6e_mem.h"
#include "vp6/decoder/vp6d_internal.h"

namespace {

// The pointer comes in by reference so the instance's own field becomes null. Later tests, such as
// the one on block_area in vp6_bind_block_descriptors, rely on that.
template <typename T>
void release(T*& p) {
  vp6e_mem_free(p);
  p = nullptr;
}

}  // namespace

void vp6_free_decoder_frame_buffers(VP6DecoderInstance* d) {
  VP6EncoderInstance* e = vp6d_whole(d);
  // The records are freed before the store is zeroed, because zeroing first would lose their
  // allocation pointers. The four role pointers point into the store and the scratch pointers only
  // alias the frames' allocations, so both are nulled, not freed.
  for (VP6FrameBuffer& f : e->frame_store) vp6e_free_frame_buffer(&f);
  std::memset(static_cast<void*>(e->frame_store), 0, sizeof e->frame_store);
  e->recon = e->last = e->golden = e->input_frame = nullptr;
  for (uint8_t*& s : d->frame_scratch) s = nullptr;
}

int32_t vp6_alloc_decoder_frame_buffers(VP6DecoderInstance* d) {
  VP6EncoderInstance* e = vp6d_whole(d);
  vp6_free_decoder_frame_buffers(d);
  e->recon = &e->frame_store[0];
  e->last = &e->frame_store[1];
  e->golden = &e->frame_store[2];
  e->input_frame = &e->frame_store[3];
  // The allocation order differs from the store order: golden is store entry 2 but comes second
  // here, so frame_scratch[1] belongs to golden and frame_scratch[2] to last.
  VP6FrameBuffer* const order[3] = {e->recon, e->golden, e->last};
  for (int i = 0; i < 3; ++i) {
    if (vp6e_alloc_frame_buffer(order[i], e->coded_width, e->coded_height, 48) != 0) {
      vp6_free_decoder_frame_buffers(d);
      return 0;
    }
    d->frame_scratch[i] = order[i]->allocation;
  }
  return 1;
}

void vp6_free_decoder_mb_buffers(VP6DecoderInstance* d) {
  VP6EncoderInstance* e = vp6d_whole(d);
  release(e->block_area);
  for (VP6DcContext*& a : e->above_ctx) release(a);
  release(e->mb_modes);
  release(e->mb_mvs);
  for (VP6BlockDesc& b : e->blocks) b.coeffs = nullptr;
}

int32_t vp6_alloc_decoder_mb_buffers(VP6DecoderInstance* d) {
  VP6EncoderInstance* e = vp6d_whole(d);
  vp6_free_decoder_mb_buffers(d);
  // Negative counts become 0 before the conversion to size_t, which would otherwise turn them into
  // huge sizes.
  const size_t positions =
      size_t(e->mb_cols_stored > 0 ? e->mb_cols_stored : 0) * size_t(e->mb_rows_stored > 0 ? e->mb_rows_stored : 0);
  if (positions == 0 || e->block_cols <= 0) return 0;
  e->block_area = static_cast<int16_t*>(vp6e_mem_alloc_aligned(32, 768));
  e->above_ctx[0] = static_cast<VP6DcContext*>(vp6e_mem_calloc(size_t(e->block_cols) + 8, sizeof(VP6DcContext)));
  // Chroma has half the luma columns: 40 block columns give 48 luma entries and 28 for each chroma
  // plane.
  for (int p = 1; p < 3; ++p)
    e->above_ctx[p] = static_cast<VP6DcContext*>(vp6e_mem_calloc(size_t(e->block_cols / 2) + 8, sizeof(VP6DcContext)));
  e->mb_modes = static_cast<int8_t*>(vp6e_mem_alloc(positions));
  e->mb_mvs = static_cast<VP6MotionVector*>(vp6e_mem_calloc(positions, sizeof(VP6MotionVector)));
  if (!e->block_area || !e->above_ctx[0] || !e->above_ctx[1] || !e->above_ctx[2] || !e->mb_modes || !e->mb_mvs) {
    vp6_free_decoder_mb_buffers(d);
    return 0;
  }
  std::memset(e->block_area, 0, 768);
  std::memset(e->mb_modes, VP6_MODE_INTRA, positions);
  // Each block takes 64 int16_t values, so block 5 starts at element 320 and ends exactly at byte
  // 768.
  for (int b = 0; b < 6; ++b) e->blocks[b].coeffs = e->block_area + 64 * b;
  return 1;
}

int32_t vp6_bind_block_descriptors(VP6DecoderInstance* d) {
  VP6EncoderInstance* e = vp6d_whole(d);
  if (!e->block_area || !e->quant) return 0;
  const int32_t w = e->coded_width;
  // Four luma blocks in raster order, then U and V.
  for (int b = 0; b < 6; ++b) {
    VP6BlockDesc& bd = e->blocks[b];
    const bool luma = b < 4;
    bd.plane = luma ? 0 : 1;
    bd.ref_stride = luma ? e->y_stride : e->uv_stride;
    bd.src_stride = luma ? w : w / 2;
    bd.coeffs = e->block_area + 64 * b;
    bd.dequant = luma ? e->quant->dequant_y : e->quant->dequant_uv;
    // Luma vectors count quarter samples. The same number means eighths on the half-size chroma
    // planes: a component of 13 is 3 whole and 1/4 in luma, 1 whole and 5/8 in chroma.
    bd.mv_shift = luma ? 2 : 3;
    bd.mv_mask = luma ? 3 : 7;
    // Index b - 3 gives U entry 1 and V entry 2. For the left contexts, b >> 1 gives each luma
    // block row one entry (0, 0, 1, 1), and b - 2 gives U and V entries 2 and 3.
    bd.last_dc = e->last_dc[luma ? 0 : b - 3];
    bd.left = &e->left_ctx[luma ? (b >> 1) : b - 2];
    bd.above = nullptr;
    bd.mv = {0, 0};
  }
  std::memset(e->block_area, 0, 768);
  return w;
}
