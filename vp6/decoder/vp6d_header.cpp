// The frame header reader: the raw bits, the partition layout, the
// boolean-coded size, scaling and filter fields, and the quantiser.
#include <cstring>

#include "vp6/decoder/vp6d_internal.h"

namespace {

// Reads the second partition's offset and starts the first partition's
// decoder at byte `first`, bounded by that offset when the frame has one.
void start_partitions(VP6EncoderInstance* e, bool two, uint32_t first) {
  VP6BitReader& r = e->header_reader;
  uint32_t end = r.size;
  if (two) {
    e->second_partition_offset = int32_t(vp6_bits_read(&r, 16));
    if (uint32_t(e->second_partition_offset) < end) end = uint32_t(e->second_partition_offset);
  }
  const uint32_t size = end > first ? end - first : 0;
  vp6_bool_decode_start(&e->bool_decoder, size ? r.buffer + first : nullptr, size);
}

inline int32_t bit(VP6EncoderInstance* e) { return vp6_bool_decode(&e->bool_decoder, 128); }
inline uint32_t literal(VP6EncoderInstance* e, int32_t n) { return vp6_bool_decode_literal(&e->bool_decoder, n); }

bool ran_out(const VP6EncoderInstance* e) { return e->header_reader.overrun || e->bool_decoder.overrun; }

// The filter settings of a key frame, or of an inter frame that sends new
// ones (whose threshold is never scaled).
void read_filter_info(VP6EncoderInstance* e, bool scale_threshold) {
  if (bit(e)) {
    e->filter_mode = 2;
    e->filter_threshold = int32_t(literal(e, 5)) << (scale_threshold && e->version < 8 ? 5 : 0);
    e->filter_mv_shift = uint8_t(literal(e, 3));
  } else {
    e->filter_mode = uint8_t(bit(e));
  }
  e->filter_selection = e->version > 7 ? uint8_t(literal(e, 4)) : 16;
}

// The scaling ratio (denominator, numerator) of a coded size against the
// display size, in macroblocks: 4/5 from 80 %, 3/5 from 60 %, else 1/2.
void ratio_for(uint32_t coded, uint32_t display, uint32_t* den, uint32_t* num) {
  if (coded >= display) {
    *den = *num = 1;
  } else if (coded * 10 >= display * 8) {
    *den = 5, *num = 4;
  } else if (coded * 10 >= display * 6) {
    *den = 5, *num = 3;
  } else {
    *den = 2, *num = 1;
  }
}

// The display extent a ratio gives for a block count (unsigned arithmetic).
inline uint32_t scaled(uint32_t den, uint32_t blocks, uint32_t num) { return den * blocks * 8 / num; }

// The key-frame part after the raw bits.  0 when the frame is refused.
int32_t read_key_header(VP6EncoderInstance* e) {
  const uint32_t rows = literal(e, 8), cols = literal(e, 8);
  const uint32_t display_rows = literal(e, 8), display_cols = literal(e, 8);
  if (ran_out(e) || rows == 0 || cols == 0) return 0;
  // Both sizes are allocated for: the coded frames and the display-size frame.
  if (e->max_macroblocks > 0 &&
      (rows * cols > uint32_t(e->max_macroblocks) || display_rows * display_cols > uint32_t(e->max_macroblocks)))
    return 0;
  e->input_width = int32_t(display_cols * 16);
  e->input_height = int32_t(display_rows * 16);

  if (e->scale_h_num == 0) e->scale_h_num = 1;
  if (e->scale_v_num == 0) e->scale_v_num = 1;
  const uint32_t old_h_den = e->scale_h_den, old_h_num = e->scale_h_num;
  const uint32_t old_v_den = e->scale_v_den, old_v_num = e->scale_v_num;
  const uint32_t old_cols = uint32_t(e->block_cols), old_rows = uint32_t(e->block_rows);
  ratio_for(rows, display_rows, &e->scale_v_den, &e->scale_v_num);
  ratio_for(cols, display_cols, &e->scale_h_den, &e->scale_h_num);
  e->scaling_mode = literal(e, 2);

  if (2 * rows != old_rows || 2 * cols != old_cols || !e->last) {
    e->coded_width = int32_t(cols * 16);
    e->coded_height = int32_t(rows * 16);
    // The input-size frame is kept at the display size.
    e->setup_width = e->input_width;
    e->setup_height = e->input_height;
    if (!vp6e_set_frame_size(e)) {
      vp6e_free_frame_size_buffers(e);
      e->coded_width = e->coded_height = 0;
      e->block_cols = e->block_rows = 0;
      return 0;
    }
  }
  if (scaled(old_h_den, old_cols, old_h_num) != scaled(e->scale_h_den, 2 * cols, e->scale_h_num) ||
      scaled(old_v_den, old_rows, old_v_num) != scaled(e->scale_v_den, 2 * rows, e->scale_v_num))
    vp6_clear_frame_buffer(e->input_frame);

  if (e->profile != 0) read_filter_info(e, true);
  return 1;
}

void read_inter_header(VP6EncoderInstance* e) {
  e->golden_refresh = bit(e);
  if (e->profile == 0) return;
  e->loop_filter_mode = uint8_t(bit(e));
  if (e->loop_filter_mode) e->loop_filter_mode = uint8_t(2 + bit(e));
  if (e->version < 8)
    e->filter_selection = 16;
  else if (bit(e))
    read_filter_info(e, false);
}

}  // namespace

int32_t vp6_decode_frame_header(VP6DecoderInstance* d) {
  VP6EncoderInstance* e = vp6d_whole(d);
  VP6BitReader& r = e->header_reader;
  e->frame_type = uint8_t(vp6_bits_read(&r, 1));
  const int32_t q = int32_t(vp6_bits_read(&r, 6));
  e->force_two_partitions = int32_t(vp6_bits_read(&r, 1));
  const bool key = e->frame_type == VP6_FRAME_KEY;
  if (key) {
    e->version = uint8_t(vp6_bits_read(&r, 5));
    e->profile = uint8_t(vp6_bits_read(&r, 2));
    if (e->version > 8) return 0;
    if (vp6_bits_read(&r, 1) != 0) return 0;
  } else if (!e->last || !e->quant) {
    return 0;  // no key frame has given the instance a size
  }
  const bool two = e->force_two_partitions != 0 || e->profile == 0;
  start_partitions(e, two, key ? (two ? 4 : 2) : (two ? 3 : 1));
  if (ran_out(e)) return 0;

  if (key) {
    if (!read_key_header(e)) return 0;
  } else {
    read_inter_header(e);
  }
  e->huffman_tokens = bit(e);
  if (ran_out(e)) return 0;

  e->quant->index = q;
  vp6_update_dequant(e->quant);
  return 1;
}
