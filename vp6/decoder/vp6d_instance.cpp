// The decoder instance: creation and release, its frame and macroblock
// buffers, the block descriptors, and the dequantiser refresh.
#include <atomic>
#include <cstring>
#include <mutex>

#include "vp6/common/vp6e_mem.h"
#include "vp6/decoder/vp6d_internal.h"
#include "vp6/dsp/vp6_dsp.h"

// The processor speed that the codec's process-wide set-up measures.
extern std::atomic<int32_t> vp6_cpu_mhz;

namespace {

template <typename T>
void release(T*& p) {
  vp6e_mem_free(p);
  p = nullptr;
}

void free_reference_frames(VP6EncoderInstance* e) {
  for (VP6FrameBuffer& f : e->frame_store) vp6e_free_frame_buffer(&f);
  std::memset(static_cast<void*>(e->frame_store), 0, sizeof e->frame_store);
  e->recon = e->last = e->golden = e->input_frame = nullptr;
}

void free_mb_arrays(VP6EncoderInstance* e) {
  release(e->block_area);
  for (VP6DcContext*& a : e->above_ctx) release(a);
  release(e->mb_modes);
  release(e->mb_mvs);
  for (VP6BlockDesc& b : e->blocks) b.coeffs = nullptr;
}

}  // namespace

VP6DecoderInstance* vp6_create_decoder_instance() {
  // The slots, the tables and the processor speed, once per process.
  static std::once_flag once;
  std::call_once(once, vp6e_global_init);
  auto* e = static_cast<VP6EncoderInstance*>(vp6e_mem_alloc_aligned(32, sizeof(VP6EncoderInstance)));
  if (!e) return nullptr;
  std::memset(static_cast<void*>(e), 0, sizeof *e);
  VP6DecoderInstance* d = e;
  vp6_set_block_size(d);
  e->quant = vp6e_quantizer_alloc();
  if (!e->quant || !vp6e_alloc_block_buffers(e)) {
    vp6_free_decoder_instance(&d);
    return nullptr;
  }
  e->postproc_budget = 70;
  e->cpu_mhz = vp6_cpu_mhz.load(std::memory_order_relaxed);
  e->idct_table = vp6_idct_by_eob;
  std::memset(e->coeff.dc_probs, 0, sizeof e->coeff.dc_probs);
  std::memset(e->coeff.ac_probs, 0, sizeof e->coeff.ac_probs);
  return d;
}

void vp6_free_decoder_instance(VP6DecoderInstance** handle) {
  if (!handle || !*handle) return;
  VP6EncoderInstance* e = vp6d_whole(*handle);
  vp6e_free_frame_size_buffers(e);
  vp6e_quantizer_free(&e->quant);
  vp6e_free_instance(&e);
  *handle = nullptr;
}

int32_t vp6_set_block_size(VP6DecoderInstance* d) {
  d->block_size[0] = d->block_size[1] = 8;
  return 8;
}

int32_t vp6_alloc_decoder_frame_buffers(VP6DecoderInstance* d) {
  VP6EncoderInstance* e = vp6d_whole(d);
  free_reference_frames(e);
  e->recon = &e->frame_store[0];
  e->golden = &e->frame_store[2];
  e->last = &e->frame_store[1];
  e->input_frame = &e->frame_store[3];
  for (VP6FrameBuffer* f : {e->recon, e->golden, e->last})
    if (vp6e_alloc_frame_buffer(f, e->coded_width, e->coded_height, 48) != 0) {
      free_reference_frames(e);
      return 0;
    }
  return 1;
}

int32_t vp6_alloc_decoder_mb_buffers(VP6DecoderInstance* d) {
  VP6EncoderInstance* e = vp6d_whole(d);
  free_mb_arrays(e);
  const size_t positions =
      size_t(e->mb_cols_stored > 0 ? e->mb_cols_stored : 0) * size_t(e->mb_rows_stored > 0 ? e->mb_rows_stored : 0);
  if (positions == 0 || e->block_cols <= 0) return 0;
  e->block_area = static_cast<int16_t*>(vp6e_mem_alloc_aligned(32, 768));
  e->above_ctx[0] = static_cast<VP6DcContext*>(vp6e_mem_calloc(size_t(e->block_cols) + 8, sizeof(VP6DcContext)));
  for (int p = 1; p < 3; ++p)
    e->above_ctx[p] = static_cast<VP6DcContext*>(vp6e_mem_calloc(size_t(e->block_cols / 2) + 8, sizeof(VP6DcContext)));
  e->mb_modes = static_cast<int8_t*>(vp6e_mem_alloc(positions));
  e->mb_mvs = static_cast<VP6MotionVector*>(vp6e_mem_calloc(positions, sizeof(VP6MotionVector)));
  if (!e->block_area || !e->above_ctx[0] || !e->above_ctx[1] || !e->above_ctx[2] || !e->mb_modes || !e->mb_mvs) {
    free_mb_arrays(e);
    return 0;
  }
  std::memset(e->block_area, 0, 768);
  std::memset(e->mb_modes, VP6_MODE_INTRA, positions);
  for (int b = 0; b < 6; ++b) e->blocks[b].coeffs = e->block_area + 64 * b;
  return 1;
}

int32_t vp6_bind_block_descriptors(VP6DecoderInstance* d) {
  VP6EncoderInstance* e = vp6d_whole(d);
  if (!e->block_area || !e->quant) return 0;
  const int32_t w = e->coded_width;
  for (int b = 0; b < 6; ++b) {
    VP6BlockDesc& bd = e->blocks[b];
    const bool luma = b < 4;
    bd.plane = luma ? 0 : 1;
    bd.dequant = luma ? e->quant->dequant_y : e->quant->dequant_uv;
    bd.coeffs = e->block_area + 64 * b;
    bd.ref_stride = luma ? e->y_stride : e->uv_stride;
    bd.src_stride = luma ? w : w / 2;
    bd.last_dc = e->last_dc[luma ? 0 : b - 3];
    bd.left = &e->left_ctx[luma ? (b >> 1) : b - 2];
    bd.above = nullptr;
  }
  std::memset(e->block_area, 0, 768);
  return w;
}

void vp6_decoder_key_frame_models(VP6DecoderInstance* d) {
  VP6EncoderInstance* e = vp6d_whole(d);
  // The models come with the macroblock arrays' reset, so they need a size.
  if (e->mb_modes && e->mb_mvs && e->mb_cols_stored > 0 && e->mb_rows_stored > 0) vp6e_set_key_frame_models(e);
}

int32_t vp6_clear_frame_buffer(VP6FrameBuffer* fb) {
  if (!fb) return -1;
  if (!fb->allocation) return 0;
  std::memset(fb->y, 0, size_t(fb->y_stride) * size_t(fb->y_height));
  std::memset(fb->u, 128, size_t(fb->uv_stride) * size_t(fb->uv_height));
  std::memset(fb->v, 128, size_t(fb->uv_stride) * size_t(fb->uv_height));
  return 0;
}

void vp6_update_dequant(VP6QuantizerTables* tables) {
  if (!tables || tables->index == tables->built_index) return;
  tables->built_index = tables->index;
  vp6_init_scan_order(tables);
  vp6e_build_dequant(tables);
}
