// The frame packer: raw header, boolean-coded header, model updates, then
// modes and tokens per macroblock into one or two partitions.
#include <cstring>

#include "vp6/encoder/vp6e_internal.h"

namespace {

// Writes one coded frame into the output buffer. vp6e_pack_frame settles whether the frame has one
// or two partitions and whether its tokens are Huffman coded, starts the writers, then has
// vp6e_write_frame_header emit the raw bits and, through the first boolean coder, the fields after
// them. The first partition goes straight to its final place; the second is built in a separate
// buffer, because its offset is known only once the first is closed. The saved filter settings let
// a later inter frame signal only a change.
void write_filter_info(VP6EncoderInstance* e) {
  VP6BoolEncoder* b = &e->bool1;
  if (e->filter_mode == 2) {
    vp6e_bool_encode(b, 1, 128);
    // Up to version 7 the threshold drops its low five bits before going into the 5-bit field, so
    // 320 is sent as 10.
    const uint32_t threshold = uint32_t(e->filter_threshold) >> (e->version <= 7 ? 5 : 0);
    vp6e_encode_literal(b, threshold, 5);
    vp6e_encode_literal(b, e->filter_mv_shift, 3);
  } else {
    vp6e_bool_encode(b, 0, 128);
    vp6e_bool_encode(b, e->filter_mode == 1, 128);
  }
  if (e->version > 7) vp6e_encode_literal(b, e->filter_selection, 4);
  e->saved_filter_mode = e->filter_mode;
  e->saved_filter_threshold = e->filter_threshold;
  e->saved_filter_mv_shift = e->filter_mv_shift;
  e->saved_filter_selection = e->filter_selection;
}

bool filter_unchanged(const VP6EncoderInstance* e) {
  return e->filter_mode == e->saved_filter_mode && e->filter_threshold == e->saved_filter_threshold &&
         e->filter_mv_shift == e->saved_filter_mv_shift && e->filter_selection == e->saved_filter_selection;
}

void write_bool_header(VP6EncoderInstance* e) {
  VP6BoolEncoder* b = &e->bool1;
  if (e->frame_type == VP6_FRAME_KEY) {
    vp6e_encode_literal(b, uint32_t(e->mb_rows), 8);
    vp6e_encode_literal(b, uint32_t(e->mb_cols), 8);
    uint32_t rows, cols;
    // For example, height 288 with den 5 and num 3 gives 480, and the shift by 4 makes that 30
    // rows of 16 lines, rounded down.
    if ((e->scale_h_den > 1 || e->scale_v_den > 1) && !e->cfg.auto_resize && !e->control_scaling) {
      // The products pass 32 bits for large terms; the quotients fit their
      // byte (vp6e_check_scaling).
      rows = uint32_t((uint64_t(e->scale_v_den) * uint32_t(e->input_height) / e->scale_v_num) >> 4);
      cols = uint32_t((uint64_t(e->scale_h_den) * uint32_t(e->input_width) / e->scale_h_num) >> 4);
    } else {
      rows = uint32_t(e->input_height) >> 4;
      cols = uint32_t(e->input_width) >> 4;
    }
    vp6e_encode_literal(b, rows, 8);
    vp6e_encode_literal(b, cols, 8);
    vp6e_encode_literal(b, e->scaling_mode, 2);
    if (e->profile != 0) write_filter_info(e);
  } else {
    vp6e_bool_encode(b, e->golden_refresh != 0, 128);
    if (e->profile != 0) {
      vp6e_bool_encode(b, e->loop_filter_mode != 0, 128);
      if (e->loop_filter_mode != 0) vp6e_bool_encode(b, 0, 128);
      if (e->version > 7) {
        if (filter_unchanged(e)) {
          vp6e_bool_encode(b, 0, 128);
        } else {
          vp6e_bool_encode(b, 1, 128);
          write_filter_info(e);
        }
      }
    }
  }
  vp6e_bool_encode(b, e->huffman_tokens != 0, 128);
}

}  // namespace

// The raw part is 8 bits, or 16 for a key frame; vp6e_pack_frame appends a 16-bit offset when
// there are two partitions, so its test for two must match the one here.
void vp6e_write_frame_header(VP6EncoderInstance* e) {
  VP6BitWriter* h = &e->header_writer;
  const bool key = e->frame_type == VP6_FRAME_KEY;
  const bool two = e->force_two_partitions != 0 || e->profile == 0;
  vp6e_bits_put(h, key ? 0 : 1, 1);
  vp6e_bits_put(h, uint32_t(e->quant->index), 6);
  vp6e_bits_put(h, two ? 1 : 0, 1);
  if (key) {
    vp6e_bits_put(h, e->version, 5);
    vp6e_bits_put(h, e->profile, 2);
    vp6e_bits_put(h, 0, 1);
  }
  write_bool_header(e);
}

void vp6e_pack_frame(VP6EncoderInstance* e) {
  uint32_t t0 = 0;
  vp6e_read_tsc(&t0);
  const bool key = e->frame_type == VP6_FRAME_KEY;
  const bool two = e->force_two_partitions != 0 || e->profile == 0;
  // Profile 0 always has two partitions, so Huffman coding survives only there. The flag must be
  // settled before the header sends it.
  if (!two || e->profile != 0) e->huffman_tokens = 0;  // Huffman tokens need the raw second partition
  const bool huffman = e->huffman_tokens != 0;
  uint8_t* out = e->output;
  const uint32_t cap = e->output_capacity;
  e->pack_overflow = 0;

  vp6e_bits_start(&e->header_writer, out, cap < 4 ? cap : 4);
  const uint32_t first = two ? (key ? 4u : 3u) : (key ? 2u : 1u);
  vp6e_bool_start(&e->bool1, cap > first ? out + first : nullptr, cap > first ? cap - first : 0);
  e->bool1.cost_mode = 0;
  if (two) {
    if (huffman)
      vp6e_bits_start(&e->bits2, e->pack_buffer, e->pack_capacity);
    else
      vp6e_bool_start(&e->bool2, e->pack_buffer, e->pack_capacity);
    e->bool2.cost_mode = 0;
  }

  if (huffman) {
    std::memcpy(e->stats.dc, e->stats.dc_huff, sizeof e->stats.dc);
    std::memcpy(e->stats.ac, e->stats.ac_huff, sizeof e->stats.ac);
  }

  VP6BitWriter* h = &e->header_writer;
  vp6e_write_frame_header(e);
  if (!key) {
    vp6e_write_mode_probs(e);
    if (e->cfg.fixed_scan_order)
      vp6e_write_mv_probs(e);
    else
      vp6e_choose_mv_prob_updates(e);
  }
  if (huffman)
    vp6e_pack_tokens_huffman(e);
  else
    vp6e_pack_tokens(e);
  vp6e_bool_stop(&e->bool1);
  const uint32_t l1 = e->bool1.pos;
  bool overflow = e->bool1.overflow != 0;

  uint32_t size;
  if (two) {
    uint32_t l2;
    bool second_overflow;
    if (huffman) {
      vp6e_bits_flush(&e->bits2);
      l2 = e->bits2.pos;
      second_overflow = e->bits2.overflow != 0;
    } else {
      vp6e_bool_stop(&e->bool2);
      l2 = e->bool2.pos;
      second_overflow = e->bool2.overflow != 0;
    }
    // The 4 is the raw header of a key frame. An inter frame's takes 3 bytes, so one filler byte
    // closes the gap: with l1 = 100 the offset is 104, the partition fills bytes 3 to 102 and byte
    // 103 is zeroed.
    const uint32_t offset = l1 + 4;
    size = offset + l2;
    // The offset has 16 bits; a first partition that does not fit them makes
    // the frame unrepresentable, never a wrapped offset.
    if (offset > 0xFFFF || second_overflow || size > cap) overflow = true;
    vp6e_bits_put(h, offset & 0xFFFF, 16);
    if (!overflow) {
      if (!key) out[3 + l1] = 0;  // the byte between the partitions
      std::memcpy(out + offset, e->pack_buffer, l2);
    }
  } else {
    size = l1 + (key ? 2 : 1);
  }
  vp6e_bits_flush(h);
  if (h->overflow || size > cap) overflow = true;
  e->pack_overflow = overflow ? 1 : 0;
  // Set on overflow too, so the size describes a usable frame only while pack_overflow is 0.
  e->frame_bits = size * 8;

  uint32_t t1 = 0;
  vp6e_read_tsc(&t1);
  // The unsigned difference stays right across one wrap of the 32-bit counter; cycles divided by
  // MHz give microseconds.
  const uint32_t elapsed = e->cpu_mhz > 0 ? (t1 - t0) / uint32_t(e->cpu_mhz) : 0;
  // Smoothed 7 to 1, with 0 meaning no history yet: 800 followed by 1600 gives 900.
  e->packing_time = e->packing_time == 0 ? elapsed : (7 * e->packing_time + elapsed) >> 3;
}
