// The mode bits of a macroblock: the mode tree and the writer of one mode,
// inline for the packer, which writes every macroblock's mode with it.
#pragma once

#include <cstdint>

#include "vp6/encoder/vp6e_internal.h"

// The bit of mode m in a set of modes.
constexpr uint16_t vp6e_mode_bit(int m) { return uint16_t(1u << m); }

// Mode tree: for each node, the modes of its 0 branch and all modes below it
// (sets of modes), and its children (-1 - mode for a leaf).
struct VP6ModeNode {
  uint16_t zero_mask, all_mask;
  int8_t child[2];
};
// clang-format off
inline constexpr VP6ModeNode kVp6ModeTree[9] = {
    {vp6e_mode_bit(0) | vp6e_mode_bit(2) | vp6e_mode_bit(3) | vp6e_mode_bit(4), 0x3FF, {1, 2}},
    {vp6e_mode_bit(0) | vp6e_mode_bit(2), vp6e_mode_bit(0) | vp6e_mode_bit(2) | vp6e_mode_bit(3) | vp6e_mode_bit(4),
     {3, 4}},
    {vp6e_mode_bit(1) | vp6e_mode_bit(7),
     vp6e_mode_bit(1) | vp6e_mode_bit(5) | vp6e_mode_bit(6) | vp6e_mode_bit(7) | vp6e_mode_bit(8) | vp6e_mode_bit(9),
     {5, 6}},
    {vp6e_mode_bit(0), vp6e_mode_bit(0) | vp6e_mode_bit(2), {-1 - 0, -1 - 2}},
    {vp6e_mode_bit(3), vp6e_mode_bit(3) | vp6e_mode_bit(4), {-1 - 3, -1 - 4}},
    {vp6e_mode_bit(1), vp6e_mode_bit(1) | vp6e_mode_bit(7), {-1 - 1, -1 - 7}},
    {vp6e_mode_bit(5) | vp6e_mode_bit(6), vp6e_mode_bit(5) | vp6e_mode_bit(6) | vp6e_mode_bit(8) | vp6e_mode_bit(9),
     {7, 8}},
    {vp6e_mode_bit(5), vp6e_mode_bit(5) | vp6e_mode_bit(6), {-1 - 5, -1 - 6}},
    {vp6e_mode_bit(8), vp6e_mode_bit(8) | vp6e_mode_bit(9), {-1 - 8, -1 - 9}}};
// clang-format on

// Writes (or costs) the path of mode m through the mode tree.
inline void vp6e_write_mode_path(VP6BoolEncoder* b, const uint8_t probs[9], uint32_t m) {
  int node = 0;
  for (;;) {
    const int bit = (kVp6ModeTree[node].zero_mask & vp6e_mode_bit(int(m))) ? 0 : 1;
    vp6e_bool_write_or_cost(b, bit, probs[node]);
    const int next = kVp6ModeTree[node].child[bit];
    if (next < 0) return;
    node = next;
  }
}

// The mode bits of one macroblock into the first partition (or their cost,
// in its cost mode): the same-as-previous bit and, for another mode, its path
// through the mode tree, at the probabilities of the context and the
// previously coded mode.
inline void vp6e_write_mode(VP6EncoderInstance* e, uint32_t mode, uint32_t previous, uint32_t context) {
  VP6BoolEncoder* b = &e->bool1;
  if (mode == previous) {
    vp6e_bool_write_or_cost(b, 1, e->mode_model.same_probs[context][previous]);
  } else {
    vp6e_bool_write_or_cost(b, 0, e->mode_model.same_probs[context][previous]);
    vp6e_write_mode_path(b, e->mode_model.tree_probs[context][previous], mode);
  }
}
