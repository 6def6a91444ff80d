// The readers of an inter frame's mode and vector data: the mode-model and
// vector-model updates, and per macroblock its mode and vectors, stored
// where the near-vector search of later macroblocks finds them.
#include "vp6/decoder/vp6d_internal.h"

namespace {

// The mode tree: each node's two children, a leaf written as -1 - mode.
// clang-format off
constexpr int8_t kModeTree[9][2] = {{1, 2},   {3, 4},   {5, 6},   {-1 - 0, -1 - 2}, {-1 - 3, -1 - 4},
                                    {-1 - 1, -1 - 7}, {7, 8}, {-1 - 5, -1 - 6}, {-1 - 8, -1 - 9}};

inline int32_t bit_at(VP6EncoderInstance* e, int32_t probability) {
  return vp6_bool_decode(&e->bool_decoder, probability);
}

// Seven sent bits give an even probability from 2 to 254, and a sent 0 becomes 1, so a stored
// probability is never 0. For example, 64 is stored as 128.
inline uint8_t sent_probability(VP6EncoderInstance* e) {
  const uint32_t v = vp6_bool_decode_literal(&e->bool_decoder, 7);
  return uint8_t(v ? 2 * v : 1);
}

// One component difference of a vector (component k of the model).
int32_t read_mv_component(VP6EncoderInstance* e, int k) {
  const VP6MvModel& m = e->mv_model;
  int32_t a;
  if (!bit_at(e, m.is_long[k])) {
    // The short form is a three-level tree over 0..7, top bit first, where the bits already read
    // pick the next probability. Bits 1, 0, 1 use nodes 0, 4 and 5 and give 5.
    const int32_t b2 = bit_at(e, m.short_tree[k][0]);
    const int32_t b1 = bit_at(e, m.short_tree[k][b2 ? 4 : 1]);
    const int32_t b0 = bit_at(e, m.short_tree[k][b2 ? (b1 ? 6 : 5) : (b1 ? 3 : 2)]);
    a = 4 * b2 + 2 * b1 + b0;
  } else {
    a = 0;
    // The long form sends bits 0 to 2, then 7 down to 4, and bit 3 last, since it may be implied.
    // With bits 4 to 7 all zero, the value must be at least 8 to need this form, so bit 3 is set
    // without a read: low bits 5 give 13. With bit 4 set, it is read and the result is 21 or 29.
    for (int i = 0; i < 3; ++i) a |= bit_at(e, m.long_bits[k][i]) << i;
    for (int i = 7; i >= 4; --i) a |= bit_at(e, m.long_bits[k][i]) << i;
    if (a & 0xF0)
      a |= bit_at(e, m.long_bits[k][3]) << 3;
    else
      a += 8;
  }
  // A zero difference carries no sign, so reading one here would put every later read out of step.
  if (a != 0 && bit_at(e, m.sign[k])) a = -a;
  return a;
}

// A quarter of the four-vector sum, rounded to nearest with halves away from zero: 6 gives 2, -6
// gives -2, and 5 gives 1.
inline int16_t chroma_component(int32_t sum) { return int16_t((sum + 1 + (sum >= 0 ? 1 : 0)) >> 2); }

}  // namespace

int32_t vp6_decode_mode_stat_delta(VP6DecoderInstance* d) {
  VP6EncoderInstance* e = vp6d_whole(d);
  if (!bit_at(e, 205)) return 0;
  // The sign precedes the magnitude in the stream. Magnitudes are multiples of 4; the literal
  // branch reaches 508, so a set sign bit and literal 10 give -40.
  const int32_t sign = vp6_bool_decode_half(&e->bool_decoder) ? -1 : 1;
  if (!bit_at(e, 171)) return sign * (bit_at(e, 83) ? 4 : 8);
  if (bit_at(e, 199)) return sign * 4 * int32_t(vp6_bool_decode_literal(&e->bool_decoder, 7));
  if (bit_at(e, 140)) return sign * 12;
  if (bit_at(e, 125)) return sign * 16;
  if (bit_at(e, 104)) return sign * 20;
  return sign * 24;
}

void vp6_decode_mode_probs(VP6DecoderInstance* d) {
  VP6EncoderInstance* e = vp6d_whole(d);
  uint8_t(&stats)[3][10][2] = e->mode_model.stats;
  for (int c = 0; c < 3; ++c) {
    // A codebook entry replaces all 20 values of this context, and the deltas below may then
    // adjust them. Without either flag, the values of the earlier frame stay in force.
    if (bit_at(e, 174)) {
      const uint32_t entry = vp6_bool_decode_literal(&e->bool_decoder, 4);
      for (int m = 0; m < 10; ++m)
        for (int el = 0; el < 2; ++el) stats[c][m][el] = vp6_mode_stats_codebook[c][entry][2 * m + el];
    }
    if (bit_at(e, 254))
      for (int m = 0; m < 10; ++m)
        for (int el = 0; el < 2; ++el) {
          // A delta can exceed the byte range, so the sum is clamped before it is narrowed: 250 +
          // 12 is stored as 255, not 6.
          const int32_t v = stats[c][m][el] + vp6_decode_mode_stat_delta(d);
          stats[c][m][el] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
        }
  }
  // vp6_decode_mode reads the derived probabilities, not these counts, so they are derived after
  // the last change.
  vp6e_derive_mode_probs(e);
}

void vp6_decode_mv_probs(VP6DecoderInstance* d) {
  VP6EncoderInstance* e = vp6d_whole(d);
  VP6MvModel& m = e->mv_model;
  auto update = [&](uint8_t& prob, int32_t update_probability) {
    if (bit_at(e, update_probability)) prob = sent_probability(e);
  };
  // clang-format on
  for (int k = 0; k < 2; ++k) {
    update(m.is_long[k], vp6_mv_update_probs[k][0]);
    update(m.sign[k], vp6_mv_update_probs[k][1]);
  }
  // The short trees of both components come before the long bits of either, so these loops cannot
  // be merged. In each component's row of update probabilities, 0 is the form flag, 1 the sign,
  // 2..8 the short tree and 9..16 the long bits.
  for (int k = 0; k < 2; ++k)
    for (int n = 0; n < 7; ++n) update(m.short_tree[k][n], vp6_mv_update_probs[k][2 + n]);
  for (int k = 0; k < 2; ++k)
    for (int n = 0; n < 8; ++n) update(m.long_bits[k][n], vp6_mv_update_probs[k][9 + n]);
}

int32_t vp6_decode_mode(VP6DecoderInstance* d, int32_t previous, int32_t context) {
  VP6EncoderInstance* e = vp6d_whole(d);
  // The unsigned cast sends negative values out of range too, so -1 falls back to 0 and the table
  // indexes stay in bounds.
  const uint32_t l = uint32_t(previous) < 10 ? uint32_t(previous) : 0;
  const uint32_t c = uint32_t(context) < 3 ? uint32_t(context) : 0;
  if (bit_at(e, e->mode_model.same_probs[c][l])) return int32_t(l);
  int node = 0;
  for (;;) {
    // Leaves are negative, which keeps mode 0 apart from a node index. Bits 1, 0, 1 go through
    // nodes 0, 2 and 5 to the leaf of mode 7.
    const int next = kModeTree[node][bit_at(e, e->mode_model.tree_probs[c][l][node])];
    if (next < 0) return -1 - next;
    node = next;
  }
}

int32_t vp6_decode_block_mode(VP6DecoderInstance* d) {
  static constexpr int32_t kSubMode[4] = {VP6_MODE_INTER_ZERO, VP6_MODE_INTER_NEW, VP6_MODE_INTER_NEAREST,
                                          VP6_MODE_INTER_NEAR};
  return kSubMode[vp6_bool_decode_literal(&vp6d_whole(d)->bool_decoder, 2)];
}

void vp6_decode_mv(VP6DecoderInstance* d, VP6MotionVector* out, int32_t mode) {
  VP6EncoderInstance* e = vp6d_whole(d);
  const int k = mode == VP6_MODE_GOLDEN_NEW ? 1 : 0;
  VP6MotionVector p{0, 0};
  // The nearest vector predicts only when its index is 0 or 1; otherwise the predictor is zero.
  // The near-vector search for the same reference must already have run for this macroblock.
  if (e->nearest_index[k] == 0 || e->nearest_index[k] == 1) p = e->nearest_mv[k];
  const int32_t dx = read_mv_component(e, 0);
  const int32_t dy = read_mv_component(e, 1);
  // The sum wraps to 16 bits, so 32767 + 1 becomes -32768.
  out->x = int16_t(uint16_t(p.x + dx));
  out->y = int16_t(uint16_t(p.y + dy));
}

int32_t vp6_decode_mb_mode_mv(VP6DecoderInstance* d, int32_t row, int32_t col) {
  VP6EncoderInstance* e = vp6d_whole(d);
  if (!e->mb_modes || !e->mb_mvs || row < 0 || col < 0 || row >= e->mb_rows || col >= e->mb_cols) return 0;
  const int32_t pos = vp6e_grid_pos(e, row, col);
  // The last-frame search runs for every macroblock, because its result is the context for the
  // mode and its vectors serve modes 2, 3, 4 and 7. The golden search runs only once a golden mode
  // is known.
  const int32_t context = int32_t(vp6e_find_near_mvs(e, row, col, 1));
  const int32_t mode = vp6_decode_mode(d, d->previous_mode, context);
  // The mode becomes the previous one for the next call, so macroblocks must be decoded in the
  // order they were written.
  d->previous_mode = d->current_mode = mode;
  e->mb_modes[pos] = int8_t(mode);

  VP6MotionVector v{0, 0};
  switch (mode) {
    case VP6_MODE_INTER_NEW:
      vp6_decode_mv(d, &v, VP6_MODE_INTER_NEW);
      break;
    case VP6_MODE_INTER_NEAREST:
      v = e->nearest_mv[0];
      break;
    case VP6_MODE_INTER_NEAR:
      v = e->near_mv[0];
      break;
    case VP6_MODE_GOLDEN_NEW:
      vp6e_find_near_mvs(e, row, col, 2);
      vp6_decode_mv(d, &v, VP6_MODE_GOLDEN_NEW);
      break;
    case VP6_MODE_GOLDEN_NEAREST:
      vp6e_find_near_mvs(e, row, col, 2);
      v = e->nearest_mv[1];
      break;
    case VP6_MODE_GOLDEN_NEAR:
      vp6e_find_near_mvs(e, row, col, 2);
      v = e->near_mv[1];
      break;
    case VP6_MODE_FOUR_MV: {
      int32_t sub[4];
      // All four sub-modes precede the first vector in the stream, so they need a loop of their
      // own.
      for (int32_t& s : sub) s = vp6_decode_block_mode(d);
      int32_t sum_x = 0, sum_y = 0;
      for (int b = 0; b < 4; ++b) {
        VP6MotionVector bv{0, 0};
        if (sub[b] == VP6_MODE_INTER_NEAREST) bv = e->nearest_mv[0];
        if (sub[b] == VP6_MODE_INTER_NEAR) bv = e->near_mv[0];
        // Each new vector uses the macroblock's own predictor, not the vector of a block decoded
        // just before it.
        if (sub[b] == VP6_MODE_INTER_NEW) vp6_decode_mv(d, &bv, VP6_MODE_INTER_NEW);
        e->blocks[b].mode = uint32_t(sub[b]);
        e->blocks[b].mv = bv;
        sum_x += bv.x;
        sum_y += bv.y;
      }
      const VP6MotionVector chroma{chroma_component(sum_x), chroma_component(sum_y)};
      for (int b = 4; b < 6; ++b) {
        e->blocks[b].mode = VP6_MODE_FOUR_MV;
        e->blocks[b].mv = chroma;
      }
      // Later searches see one vector per macroblock, and here that is the one of the last luma
      // block.
      e->mb_mvs[pos] = e->blocks[3].mv;
      return 1;
    }
    default:
      break;  // 0, 1 and 5: no vector
  }
  e->mb_mvs[pos] = v;
  // Chroma blocks take the luma vector unscaled; their own mv_shift and mv_mask account for the
  // smaller planes.
  for (VP6BlockDesc& b : e->blocks) {
    b.mode = uint32_t(mode);
    b.mv = v;
  }
  return 1;
}
