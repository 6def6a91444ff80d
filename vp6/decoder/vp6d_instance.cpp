// The decoder instance: creation and release, the block size, the key-frame
// models, frame clearing and the dequantiser refresh (its frame-size buffers
// are in vp6d_buffers.cpp).
#include <atomic>
#include <cstring>
#include <mutex>

#include "vp6/common/vp6e_mem.h"
#include "vp6/decoder/vp6d_internal.h"
#include "vp6/dsp/vp6_dsp.h"

// The processor speed that the codec's process-wide set-up measures.
extern std::atomic<int32_t> vp6_cpu_mhz;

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
