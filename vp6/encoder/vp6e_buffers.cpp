// The frame-size dependent buffers of an encoder instance.
#include <cstring>

#include "vp6/common/vp6e_mem.h"
#include "vp6/decoder/vp6d.h"
#include "vp6/encoder/vp6e_internal.h"

namespace {

template <typename T>
void release(T*& p) {
  vp6e_mem_free(p);
  p = nullptr;
}

size_t source_frame_bytes(const VP6EncoderInstance* e) {
  return size_t(e->coded_width + 96) * size_t(e->coded_height + 96) * 3 / 2;
}

}  // namespace

// ---------------------------------------------------------------------------
// Block buffers: the work blocks of the block coder (made with the instance).

int32_t vp6e_alloc_block_buffers(VP6EncoderInstance* e) {
  vp6e_free_block_buffers(e);
  // residual, transform output, int16 prediction and six reconstruction
  // residuals (64 int16 each), then the 12 x 12 window (stride 16) and the
  // 8 x 8 bilinear block.
  const size_t bytes = 9 * 128 + 16 * 16 + 64;
  uint8_t* p = static_cast<uint8_t*>(vp6e_mem_alloc_aligned(32, bytes));
  if (!p) return 0;
  std::memset(p, 0, bytes);
  e->work = reinterpret_cast<int16_t*>(p);
  e->residual = e->work;
  e->dct = e->work + 64;
  e->pred16 = e->work + 128;
  for (int b = 0; b < 6; ++b) e->blocks[b].recon_residual = e->work + 192 + 64 * b;
  e->window = p + 9 * 128;
  e->pred8 = p + 9 * 128 + 256;
  return 1;
}

void vp6e_free_block_buffers(VP6EncoderInstance* e) {
  release(e->work);
  e->residual = e->dct = e->pred16 = nullptr;
  e->window = e->pred8 = nullptr;
  for (VP6BlockDesc& b : e->blocks) b.recon_residual = nullptr;
}

// ---------------------------------------------------------------------------
// Macroblock records

int32_t vp6e_alloc_mb_buffers(VP6EncoderInstance* e) {
  vp6e_free_mb_buffers(e);
  const size_t positions = size_t(e->mb_cols_stored) * size_t(e->mb_rows_stored);
  e->mb_info = static_cast<VP6MbInfo*>(vp6e_mem_calloc(positions, sizeof(VP6MbInfo)));
  return e->mb_info ? 1 : 0;
}

void vp6e_free_mb_buffers(VP6EncoderInstance* e) { release(e->mb_info); }

// ---------------------------------------------------------------------------
// Source frame, token list and the scratch of the second partition

int32_t vp6e_alloc_frame_buffers(VP6EncoderInstance* e) {
  vp6e_free_frame_buffers(e);
  const size_t p = source_frame_bytes(e);
  e->source_bytes = p;
  e->source_buffer = static_cast<uint8_t*>(vp6e_mem_alloc_aligned(32, p));
  // One record per coefficient of the frame is the most a frame can give
  // (a block gives at most 64 records); P exceeds the coefficient count.
  e->token_capacity = p;
  e->tokens = static_cast<VP6TokenRecord*>(vp6e_mem_alloc_aligned(32, p * sizeof(VP6TokenRecord)));
  e->pack_capacity = uint32_t(p);
  e->pack_buffer = static_cast<uint8_t*>(vp6e_mem_alloc_aligned(32, p));
  // Scratch rows of the band scaler: up to 11 rows of the widest plane.
  e->scale_scratch_bytes = size_t(12) * size_t(e->coded_width + 64);
  e->scale_scratch = static_cast<uint8_t*>(vp6e_mem_alloc_aligned(32, e->scale_scratch_bytes));
  // The kept blocks of a coding pass: coefficients, DC predictions, selectors.
  const int32_t blocks = (e->coded_width / 16) * (e->coded_height / 16) * 6;
  e->coded.blocks = blocks;
  e->coded.block = vp6e_mem_alloc_aligned(32, size_t(blocks) * (128 + 128 + 128 + 4 + 2 + 2 + 1 + 1) + 64);
  if (e->coded.block) {
    uint8_t* c = static_cast<uint8_t*>(e->coded.block);
    e->coded.coeffs = reinterpret_cast<int16_t*>(c);
    e->coded.pred = reinterpret_cast<int16_t*>(c + size_t(blocks) * 128);
    e->coded.dct = reinterpret_cast<int16_t*>(c + size_t(blocks) * 256);
    e->coded.prediction_kind = reinterpret_cast<uint32_t*>(c + size_t(blocks) * 384);
    e->coded.dc_pred = reinterpret_cast<int16_t*>(c + size_t(blocks) * 388);
    e->coded.largest_ac = reinterpret_cast<uint16_t*>(c + size_t(blocks) * 390);
    e->coded.eob = c + size_t(blocks) * 392;
    e->coded.dct_state = c + size_t(blocks) * 393;
    std::memset(e->coded.dct_state, 0, size_t(blocks));
  }
  if (!e->source_buffer || !e->tokens || !e->pack_buffer || !e->scale_scratch || !e->coded.block) {
    vp6e_free_frame_buffers(e);
    return 0;
  }
  std::memset(e->source_buffer, 0, p);
  e->source.y_width = e->coded_width;
  e->source.y_height = e->coded_height;
  e->source.y_stride = e->coded_width;
  e->source.uv_width = e->coded_width / 2;
  e->source.uv_height = e->coded_height / 2;
  e->source.uv_stride = e->coded_width / 2;
  const size_t wh = size_t(e->coded_width) * size_t(e->coded_height);
  e->source.y = e->source_buffer;
  e->source.u = e->source_buffer + wh;
  e->source.v = e->source_buffer + wh * 5 / 4;
  return 1;
}

void vp6e_free_frame_buffers(VP6EncoderInstance* e) {
  release(e->source_buffer);
  release(e->tokens);
  release(e->pack_buffer);
  release(e->scale_scratch);
  release(e->coded.block);
  e->coded.coeffs = e->coded.pred = e->coded.dct = e->coded.dc_pred = nullptr;
  e->coded.eob = e->coded.dct_state = nullptr;
  e->coded.largest_ac = nullptr;
  e->coded.prediction_kind = nullptr;
  e->coded.handed_over = 0;
  e->coded.blocks = 0;
  e->source_bytes = 0;
  e->token_capacity = 0;
  e->token_count = 0;
  e->pack_capacity = 0;
  e->scale_scratch_bytes = 0;
  e->source.y = e->source.u = e->source.v = nullptr;
}

// ---------------------------------------------------------------------------
// Frame size

int32_t vp6e_set_frame_size(VP6EncoderInstance* e) {
  const int32_t w = e->coded_width, h = e->coded_height;
  e->block_cols = w / 8;
  e->block_rows = h / 8;
  e->luma_blocks = e->block_cols * e->block_rows;
  e->all_blocks = e->block_rows * 3 * e->block_cols / 2;
  e->mb_total = e->luma_blocks / 4;
  e->mb_cols = (w + 15) / 16;
  e->mb_rows = (h + 15) / 16;
  e->mb_cols_stored = e->mb_cols + 6;
  e->mb_rows_stored = e->mb_rows + 6;
  e->y_stride = w + 96;
  e->uv_stride = (w + 96) / 2;
  const int32_t c = e->mb_cols_stored;
  // clang-format off
  const int32_t offsets[12] = {-c, -1, -c - 1, -c + 1, -2 * c, -2, -c - 2, -2 * c - 1, -2 * c + 1, -c + 2,
                               -2 * c - 2, -2 * c + 2};
  std::memcpy(e->neighbour_offset, offsets, sizeof offsets);

  // clang-format on

  if (!vp6_alloc_decoder_mb_buffers(e)) return 0;
  if (!vp6_alloc_decoder_frame_buffers(e)) {
    vp6_free_decoder_mb_buffers(e);
    return 0;
  }
  // The input-size frame exists only while the input size differs.
  e->input_frame = nullptr;
  if (e->setup_width > 0 && e->setup_height > 0 && (e->setup_width != w || e->setup_height != h)) {
    e->input_frame = &e->frame_store[3];
    if (vp6e_alloc_frame_buffer(e->input_frame, e->setup_width, e->setup_height, 16) != 0) {
      vp6_free_decoder_frame_buffers(e);
      vp6_free_decoder_mb_buffers(e);
      return 0;
    }
  }

  // The post-processing record of the decoder side (the callers free the
  // rest on failure).
  if (!vp6e_alloc_postproc(e)) return 0;

  vp6_bind_block_descriptors(e);
  return 1;
}

void vp6e_free_frame_size_buffers(VP6EncoderInstance* e) {
  vp6e_free_postproc(e);
  vp6_free_decoder_frame_buffers(e);
  vp6_free_decoder_mb_buffers(e);
  vp6e_free_mb_buffers(e);
  vp6e_free_frame_buffers(e);
}

void vp6e_free_instance(VP6EncoderInstance** handle) {
  if (!handle || !*handle) return;
  VP6EncoderInstance* e = *handle;
  vp6e_prefilter_free(&e->prefilter);
  vp6e_free_block_buffers(e);
  vp6e_mem_free(e);
  *handle = nullptr;
}
