// Macroblock modes and motion vectors: near-vector candidates, the mode and
// vector syntax, their probability models with the per-frame updates, the
// cost tables the decisions read, and the bookkeeping of a chosen mode.
#include <cstring>

#include "vp6/encoder/vp6e_internal.h"
#include "vp6/encoder/vp6e_mode_syntax.h"

// Turns the mode and vector choices of a frame into counts, the counts into new probabilities, and
// both into bits of the first partition. Recording a choice updates the decision statistics and
// the grid of modes and vectors, which the neighbour search and the cost lookup of later
// macroblocks read. The model writers then send updates drawn from those statistics, and the
// macroblock writer codes with the updated models. The neighbour search leaves its vectors in the
// encoder instance, where vector coding and recording pick them up, so it must have run for the
// same macroblock first. Cost tables come from running the real syntax writers in cost mode, so
// they go stale when a model changes.
const uint8_t vp6_mode_ref_frame[VP6_MODE_COUNT] = {1, 0, 1, 1, 1, 2, 2, 1, 2, 2};

namespace {

// [context][entry][mode x 2 + element]
// clang-format off
const uint8_t kModeCodebook[3][16][20] = {
    {{9, 15, 32, 25, 7, 19, 9, 21, 1, 12, 14, 12, 3, 18, 14, 23, 3, 10, 0, 4},
     {48, 39, 1, 2, 11, 27, 29, 44, 7, 27, 1, 4, 0, 3, 1, 6, 1, 2, 0, 0},
     {21, 32, 1, 2, 4, 10, 32, 43, 6, 23, 2, 3, 1, 19, 1, 6, 12, 21, 0, 7},
     {69, 83, 0, 0, 0, 2, 10, 29, 3, 12, 0, 1, 0, 3, 0, 3, 2, 2, 0, 0},
     {11, 20, 1, 4, 18, 36, 43, 48, 13, 35, 0, 2, 0, 5, 3, 12, 1, 2, 0, 0},
     {70, 44, 0, 1, 2, 10, 37, 46, 8, 26, 0, 2, 0, 2, 0, 2, 0, 1, 0, 0},
     {8, 15, 0, 1, 8, 21, 74, 53, 22, 42, 0, 1, 0, 2, 0, 3, 1, 2, 0, 0},
     {141, 42, 0, 0, 1, 4, 11, 24, 1, 11, 0, 1, 0, 1, 0, 2, 0, 0, 0, 0},
     {8, 19, 4, 10, 24, 45, 21, 37, 9, 29, 0, 3, 1, 7, 11, 25, 0, 2, 0, 1},
     {46, 42, 0, 1, 2, 10, 54, 51, 10, 30, 0, 2, 0, 2, 0, 1, 0, 1, 0, 0},
     {28, 32, 0, 0, 3, 10, 75, 51, 14, 33, 0, 1, 0, 2, 0, 1, 1, 2, 0, 0},
     {100, 46, 0, 1, 3, 9, 21, 37, 5, 20, 0, 1, 0, 2, 1, 2, 0, 1, 0, 0},
     {27, 29, 0, 1, 9, 25, 53, 51, 12, 34, 0, 1, 0, 3, 1, 5, 0, 2, 0, 0},
     {80, 38, 0, 0, 1, 4, 69, 33, 5, 16, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0},
     {16, 20, 0, 0, 2, 8, 104, 49, 15, 33, 0, 1, 0, 1, 0, 1, 1, 1, 0, 0},
     {194, 16, 0, 0, 1, 1, 1, 9, 1, 3, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0}},
    {{41, 22, 1, 0, 1, 31, 0, 0, 0, 0, 0, 1, 1, 7, 0, 1, 98, 25, 4, 10},
     {123, 37, 6, 4, 1, 27, 0, 0, 0, 0, 5, 8, 1, 7, 0, 1, 12, 10, 0, 2},
     {26, 14, 14, 12, 0, 24, 0, 0, 0, 0, 55, 17, 1, 9, 0, 36, 5, 7, 1, 3},
     {209, 5, 0, 0, 0, 27, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0},
     {2, 5, 4, 5, 0, 121, 0, 0, 0, 0, 0, 3, 2, 4, 1, 4, 2, 2, 0, 1},
     {175, 5, 0, 1, 0, 48, 0, 0, 0, 0, 0, 2, 0, 1, 0, 2, 0, 1, 0, 0},
     {83, 5, 2, 3, 0, 102, 0, 0, 0, 0, 1, 3, 0, 2, 0, 1, 0, 0, 0, 0},
     {233, 6, 0, 0, 0, 8, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0},
     {34, 16, 112, 21, 1, 28, 0, 0, 0, 0, 6, 8, 1, 7, 0, 3, 2, 5, 0, 2},
     {159, 35, 2, 2, 0, 25, 0, 0, 0, 0, 3, 6, 0, 5, 0, 1, 4, 4, 0, 1},
     {75, 39, 5, 7, 2, 48, 0, 0, 0, 0, 3, 11, 2, 16, 1, 4, 7, 10, 0, 2},
     {212, 21, 0, 1, 0, 9, 0, 0, 0, 0, 1, 2, 0, 2, 0, 0, 2, 2, 0, 0},
     {4, 2, 0, 0, 0, 172, 0, 0, 0, 0, 0, 1, 0, 2, 0, 0, 2, 0, 0, 0},
     {187, 22, 1, 1, 0, 17, 0, 0, 0, 0, 3, 6, 0, 4, 0, 1, 4, 4, 0, 1},
     {133, 6, 1, 2, 1, 70, 0, 0, 0, 0, 0, 2, 0, 4, 0, 3, 1, 1, 0, 0},
     {251, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {{2, 3, 2, 3, 0, 2, 0, 2, 0, 0, 11, 4, 1, 4, 0, 2, 3, 2, 0, 4},
     {49, 46, 3, 4, 7, 31, 42, 41, 0, 0, 2, 6, 1, 7, 1, 4, 2, 4, 0, 1},
     {26, 25, 1, 1, 2, 10, 67, 39, 0, 0, 1, 1, 0, 14, 0, 2, 31, 26, 1, 6},
     {103, 46, 1, 2, 2, 10, 33, 42, 0, 0, 1, 4, 0, 3, 0, 1, 1, 3, 0, 0},
     {14, 31, 9, 13, 14, 54, 22, 29, 0, 0, 2, 6, 4, 18, 6, 13, 1, 5, 0, 1},
     {85, 39, 0, 0, 1, 9, 69, 40, 0, 0, 0, 1, 0, 3, 0, 1, 2, 3, 0, 0},
     {31, 28, 0, 0, 3, 14, 130, 34, 0, 0, 0, 1, 0, 3, 0, 1, 3, 3, 0, 1},
     {171, 25, 0, 0, 1, 5, 25, 21, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0},
     {17, 21, 68, 29, 6, 15, 13, 22, 0, 0, 6, 12, 3, 14, 4, 10, 1, 7, 0, 3},
     {51, 39, 0, 1, 2, 12, 91, 44, 0, 0, 0, 2, 0, 3, 0, 1, 2, 3, 0, 1},
     {81, 25, 0, 0, 2, 9, 106, 26, 0, 0, 0, 1, 0, 1, 0, 1, 1, 1, 0, 0},
     {140, 37, 0, 1, 1, 8, 24, 33, 0, 0, 1, 2, 0, 2, 0, 1, 1, 2, 0, 0},
     {14, 23, 1, 3, 11, 53, 90, 31, 0, 0, 0, 3, 1, 5, 2, 6, 1, 2, 0, 0},
     {123, 29, 0, 0, 1, 7, 57, 30, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0},
     {13, 14, 0, 0, 4, 20, 175, 20, 0, 0, 0, 1, 0, 1, 0, 1, 1, 1, 0, 0},
     {202, 23, 0, 0, 1, 3, 2, 9, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0}}};

// Key-frame mode statistics [context][mode][element].
const uint8_t kDefaultModeStats[3][VP6_MODE_COUNT][2] = {
    {{69, 42}, {1, 2}, {1, 7}, {44, 42}, {6, 22}, {1, 3}, {0, 2}, {1, 5}, {0, 1}, {0, 0}},
    {{229, 8}, {1, 1}, {0, 8}, {0, 0}, {0, 0}, {1, 2}, {0, 1}, {0, 0}, {1, 1}, {0, 0}},
    {{122, 35}, {1, 1}, {1, 6}, {46, 34}, {0, 0}, {1, 2}, {0, 1}, {0, 1}, {1, 1}, {0, 0}}};
// clang-format on

const VP6MvModel kDefaultMvModel = {{128, 128},
                                    {162, 164},
                                    {{225, 146, 172, 147, 214, 39, 156}, {204, 170, 119, 235, 140, 230, 228}},
                                    {{247, 210, 135, 68, 138, 220, 239, 246}, {244, 184, 201, 44, 173, 221, 239, 253}}};

// Per component: is-long, sign, short tree 0..6, long bits 0..7.
const uint8_t kMvUpdateProbs[2][17] = {
    {237, 246, 253, 253, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 250, 250, 252},
    {231, 243, 245, 253, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 251, 251, 254}};

// Rounds a cost to the nearest multiple of 256, halves up: 127 gives 0, 128 gives 1, 384 gives 2.
inline int wbits(int32_t cost) { return (cost + 128) >> 8; }

}  // namespace

// Cost of one delta as vp6e_write_mode_stat_delta sends it, equal for both signs. Only 0 and the
// multiples of 4 up to 24 have short codes. Every other magnitude gets the flat escape cost, so a
// change to the code lengths in the writer needs the same change here.
int32_t vp6e_mode_stat_delta_cost(int32_t d) {
  const int32_t a = d < 0 ? -d : d;
  if (a == 0) return 0;
  if (a == 4) return 68;
  if (a == 8 || a == 12) return 69;
  if (a == 16) return 70;
  if (a == 20 || a == 24) return 71;
  return 518;
}

// Sends a delta that must be a multiple of 4: a non-zero flag, the sign, then the size class.
// Magnitudes 4 and 8 share one class, 12 to 24 the next, and larger ones go as a / 4 in 7 bits.
// For t = -20 the bits are 1, 1 (negative), 1, 0, then 0 (not 12), 0 (not 16), 1 (is 20).
void vp6e_write_mode_stat_delta(VP6EncoderInstance* e, int32_t t) {
  VP6BoolEncoder* b = &e->bool1;
  if (t == 0) {
    vp6e_bool_encode(b, 0, 205);
    return;
  }
  vp6e_bool_encode(b, 1, 205);
  vp6e_bool_encode(b, t < 0, 128);
  const int32_t a = t < 0 ? -t : t;
  if (a <= 8) {
    vp6e_bool_encode(b, 0, 171);
    vp6e_bool_encode(b, a == 4, 83);
  } else if (a <= 24) {
    // Within this class each bit asks whether the magnitude is the next candidate, and 24 is what
    // remains when 12, 16 and 20 are all denied.
    vp6e_bool_encode(b, 1, 171);
    vp6e_bool_encode(b, 0, 199);
    vp6e_bool_encode(b, a == 12, 140);
    if (a > 12) {
      vp6e_bool_encode(b, a == 16, 125);
      if (a > 16) vp6e_bool_encode(b, a == 20, 104);
    }
  } else {
    vp6e_bool_encode(b, 1, 171);
    vp6e_bool_encode(b, 1, 199);
    vp6e_encode_literal(b, uint32_t(a >> 2), 7);
  }
}

namespace {

// The probability of a motion-vector model entry from its branch counts.
bool mv_prob_from(uint32_t k0, uint32_t k1, uint8_t* out) {
  // The sum is taken in 64 bits so that two large 32-bit counts cannot wrap, least of all to a
  // false zero.
  const uint64_t total = uint64_t(k0) + k1;
  // With nothing counted there is no ratio to form, and the caller's value stays as it was.
  if (total == 0) return false;
  // Share of the 0 branch scaled to 255, then made even, with 1 in place of 0. This leaves 128
  // possible values, each with its own 7-bit code p >> 1. Counts of 3 and 1 give 765 / 4 = 191,
  // stored as 190 and sent as 95.
  const uint32_t u = uint32_t(255 * uint64_t(k0) / total);
  *out = uint8_t(u < 2 ? 1 : (u & 0xFE));
  return true;
}

// Branch counts for one vector component, laid out like the model's probabilities. The last index
// is the value of the coded bit, so [0] and [1] are the k0 and k1 of mv_prob_from.
struct MvCounts {
  uint32_t is_long[2], sign[2], short_tree[7][2], long_bits[8][2];
};

// Rebuilds bit counts from a histogram of coded differences, where entry d + 255 counts difference
// d. Magnitudes up to 7 are gathered first and spread over the short tree afterwards, while larger
// ones count all eight magnitude bits directly.
MvCounts mv_counts(const uint32_t hist[511]) {
  MvCounts c{};
  uint32_t mag[8] = {};
  for (int d = -255; d <= 255; ++d) {
    const uint32_t n = hist[d + 255];
    if (!n) continue;
    const int a = d < 0 ? -d : d;
    if (a <= 7) {
      c.is_long[0] += n;
      mag[a] += n;
    } else {
      c.is_long[1] += n;
      for (int b = 0; b < 8; ++b) c.long_bits[b][(a >> b) & 1] += n;
    }
    // A zero difference has no sign bit, so it counts on neither side.
    if (d > 0) c.sign[0] += n;
    if (d < 0) c.sign[1] += n;
  }
  // One row per short-tree node, in the order vp6e_encode_mv_component indexes them: node 0 splits
  // on bit 2, nodes 1 and 4 on bit 1, the others on bit 0. Magnitude 5 (binary 101) counts as a 1
  // at node 0, a 0 at node 4 and a 1 at node 5.
  const uint32_t pairs[7][2] = {{mag[0] + mag[1] + mag[2] + mag[3], mag[4] + mag[5] + mag[6] + mag[7]},
                                {mag[0] + mag[1], mag[2] + mag[3]},
                                {mag[0], mag[1]},
                                {mag[2], mag[3]},
                                {mag[4] + mag[5], mag[6] + mag[7]},
                                {mag[4], mag[5]},
                                {mag[6], mag[7]}};
  std::memcpy(c.short_tree, pairs, sizeof pairs);
  return c;
}

}  // namespace

// The decoder side reads the same syntax with the same tables.
const uint8_t (&vp6_mode_stats_codebook)[3][16][20] = kModeCodebook;
// A reference keeps the array dimensions in the type and shares the one table, so both directions
// of the syntax stay in step.
const uint8_t (&vp6_mv_update_probs)[2][17] = kMvUpdateProbs;

// ---------------------------------------------------------------------------
// Near vectors

namespace {

// One frame's side of the near-vector search: the first non-zero vector, and
// the first one after it that differs.
struct NearSearch {
  // Packing both components in one word lets a single comparison test a vector for zero or for
  // equality. The index 12 lies past the last neighbour (0 to 11) and so means that none was
  // found, which also fails the "index < 2" test of the vector predictor.
  uint32_t nearest = 0, near = 0;  // vectors as x | y << 16
  int32_t index = 12;
  int32_t found = 0;  // 1 a nearest vector, 2 a near one as well
  // Takes non-zero vectors in neighbour order; callers filter out zeros. Offered A, A, B, C, it
  // keeps A as nearest with the index of its first appearance and B as near, and ignores C.
  void offer(uint32_t v, int32_t i) {
    if (found == 0) {
      nearest = v;
      index = i;
      found = 1;
    } else if (found == 1 && v != nearest) {
      near = v;
      found = 2;
    }
  }
  // Slot k is 0 for the last frame and 1 for the golden frame. Vectors that were not found are
  // stored as zero, so nothing of the preceding macroblock's search survives.
  void store(VP6EncoderInstance* e, int k) const {
    std::memcpy(&e->nearest_mv[k], &nearest, sizeof nearest);
    std::memcpy(&e->near_mv[k], &near, sizeof near);
    e->nearest_index[k] = index;
  }
  // The mode contexts: 0 both vectors found, 1 none, 2 the nearest alone.
  uint32_t context() const { return found == 0 ? 1 : found == 1 ? 2 : 0; }
};

}  // namespace

// Searches for one reference frame and refreshes that frame's slot alone; the other slot keeps
// whatever an earlier search left. The returned context belongs to the frame asked for, and the
// loop ends as soon as both vectors are known.
uint32_t vp6e_find_near_mvs(VP6EncoderInstance* e, int32_t row, int32_t col, int32_t ref_frame) {
  static_assert(sizeof(VP6MotionVector) == sizeof(uint32_t));
  const int32_t pos = vp6e_grid_pos(e, row, col);
  NearSearch s;
  for (int i = 0; i < 12 && s.found < 2; ++i) {
    const int32_t q = pos + e->neighbour_offset[i];
    uint32_t v;
    std::memcpy(&v, &e->mb_mvs[q], sizeof v);
    if (v != 0 && vp6_mode_ref_frame[uint8_t(e->mb_modes[q])] == ref_frame) s.offer(v, i);
  }
  s.store(e, ref_frame == 2 ? 1 : 0);
  return s.context();
}

// Fills both slots in one pass over the neighbours. The result is the last-frame context even when
// the golden frame found more, because mode coding uses that context for all modes.
uint32_t vp6e_find_both_near_mvs(VP6EncoderInstance* e, int32_t row, int32_t col) {
  static_assert(sizeof(VP6MotionVector) == sizeof(uint32_t));
  const int32_t pos = vp6e_grid_pos(e, row, col);
  NearSearch last, golden;
  // Once a frame has both, offer() keeps them; the golden frame seldom has
  // both, so stopping early would cost more tests than it saves.
#pragma GCC unroll 12
  for (int i = 0; i < 12; ++i) {
    const int32_t q = pos + e->neighbour_offset[i];
    uint32_t v;
    std::memcpy(&v, &e->mb_mvs[q], sizeof v);
    if (v == 0) continue;
    // An intra neighbour maps to frame 0 and so matches neither search.
    const uint8_t frame = vp6_mode_ref_frame[uint8_t(e->mb_modes[q])];
    if (frame == 1)
      last.offer(v, i);
    else if (frame == 2)
      golden.offer(v, i);
  }
  last.store(e, 0);
  golden.store(e, 1);
  return last.context();
}

// ---------------------------------------------------------------------------
// Vector and mode syntax

void vp6e_encode_mv_component(VP6EncoderInstance* e, int32_t k, int32_t value, int32_t predictor) {
  // Codes value - predictor as a long flag, the magnitude and then the sign. The magnitude must
  // not exceed 255, as the long form has only eight bits for it.
  VP6BoolEncoder* b = &e->bool1;
  const VP6MvModel& m = e->mv_model;
  const int32_t d = value - predictor;
  const int32_t a = d < 0 ? -d : d;
  if (a <= 7) {
    vp6e_bool_write_or_cost(b, 0, m.is_long[k]);
    const int b2 = (a >> 2) & 1, b1 = (a >> 1) & 1, b0 = a & 1;
    vp6e_bool_write_or_cost(b, b2, m.short_tree[k][0]);
    if (!b2) {
      vp6e_bool_write_or_cost(b, b1, m.short_tree[k][1]);
      vp6e_bool_write_or_cost(b, b0, m.short_tree[k][b1 ? 3 : 2]);
    } else {
      vp6e_bool_write_or_cost(b, b1, m.short_tree[k][4]);
      vp6e_bool_write_or_cost(b, b0, m.short_tree[k][b1 ? 6 : 5]);
    }
  } else {
    vp6e_bool_write_or_cost(b, 1, m.is_long[k]);
    for (int i = 0; i < 3; ++i) vp6e_bool_write_or_cost(b, (a >> i) & 1, m.long_bits[k][i]);
    // Bit 3 comes last because it can be implied: a long magnitude is at least 8, so if bits 4 to
    // 7 are all 0, bit 3 must be 1 and is left out. Magnitude 12 sends 0, 0, 1 and four zeros and
    // stops; magnitude 20 sends 0, 0, 1, then 0, 0, 0, 1, then bit 3 as 0.
    for (int i = 7; i >= 4; --i) vp6e_bool_write_or_cost(b, (a >> i) & 1, m.long_bits[k][i]);
    if (a & 0xF0) vp6e_bool_write_or_cost(b, (a >> 3) & 1, m.long_bits[k][3]);
  }
  if (a > 0) vp6e_bool_write_or_cost(b, d < 0, m.sign[k]);
}

void vp6e_encode_mv(VP6EncoderInstance* e, int32_t x, int32_t y, int32_t mode) {
  const int k = mode == VP6_MODE_GOLDEN_NEW ? 1 : 0;
  VP6MotionVector p{0, 0};
  // The nearest vector predicts only when it came from one of the first two neighbours; otherwise
  // the vector is coded against zero. add_coded_mv applies the same rule, and the two must agree
  // or the histograms and costs describe differences that are not the ones written.
  if (e->nearest_index[k] < 2) p = e->nearest_mv[k];
  vp6e_encode_mv_component(e, 0, x, p.x);
  vp6e_encode_mv_component(e, 1, y, p.y);
}

// Measures a mode by running its writer with the coder in cost mode. Mode flag and running cost
// are put back afterwards, so it can be called in the middle of other work on the same coder.
// Vector bits are not included.
uint32_t vp6e_mode_coding_cost(VP6EncoderInstance* e, uint32_t mode, uint32_t previous, uint32_t context) {
  VP6BoolEncoder* b = &e->bool1;
  const int32_t saved_mode = b->cost_mode;
  const uint32_t saved_cost = b->cost;
  b->cost_mode = 1;
  b->cost = 0;
  vp6e_write_mode(e, mode, previous, context);
  const uint32_t cost = b->cost;
  b->cost_mode = saved_mode;
  b->cost = saved_cost;
  return cost;
}

void vp6e_write_block_mode(VP6EncoderInstance* e, uint32_t block_mode) {
  // Block modes 0, 2, 3 and 4 are the sub-modes 0 to 3 (any other value
  // codes as 0).
  static const uint32_t kSubMode[5] = {0, 0, 1, 2, 3};
  vp6e_encode_literal(&e->bool1, kSubMode[block_mode < 5 ? block_mode : 0], 2);
}

void vp6e_write_mb_mode(VP6EncoderInstance* e, int32_t row, int32_t col) {
  // Besides the context, this search supplies the nearest vectors that vp6e_encode_mv reads below.
  const uint32_t c = vp6e_find_both_near_mvs(e, row, col);
  const VP6MbInfo& info = e->mb_info[vp6e_grid_pos(e, row, col)];
  const uint32_t m = vp6_mb_mode(info);
  vp6e_write_mode(e, m, e->previous_coded_mode, c);
  // The next macroblock's probabilities depend on this mode, so macroblocks must be written in
  // coding order, with none skipped.
  e->previous_coded_mode = m;
  if (m == VP6_MODE_INTER_NEW || m == VP6_MODE_GOLDEN_NEW) {
    const VP6MotionVector v = vp6_mb_mv(info);
    vp6e_encode_mv(e, v.x, v.y, int32_t(m));
  } else if (m == VP6_MODE_FOUR_MV) {
    // All four block modes precede the first block vector, so the two loops cannot be merged. Each
    // new block vector is predicted from the macroblock's last-frame nearest vector, not from the
    // blocks before it.
    for (int blk = 0; blk < 4; ++blk) vp6e_write_block_mode(e, vp6_block_mode(info, blk));
    for (int blk = 0; blk < 4; ++blk)
      if (vp6_block_mode(info, blk) == VP6_MODE_INTER_NEW) {
        const VP6MotionVector v = vp6_block_mv(info, blk);
        vp6e_encode_mv(e, v.x, v.y, VP6_MODE_INTER_NEW);
      }
  }
}

// ---------------------------------------------------------------------------
// Model updates

void vp6e_derive_mode_probs(VP6EncoderInstance* e) {
  // Recomputes the probabilities from the stats, where element 0 weighs a mode repeating itself
  // and element 1 a mode following a different one.
  VP6ModeModel& mm = e->mode_model;
  for (int c = 0; c < 3; ++c)
    for (int l = 0; l < VP6_MODE_COUNT; ++l) {
      const uint32_t s0 = mm.stats[c][l][0], s1 = mm.stats[c][l][1];
      // The coded bit is 1 for "same", so a large s0 lowers this probability of a 0. The + 1
      // prevents division by zero and keeps the result in 1 to 255. Stats of 69 and 42 give 255 -
      // 17595 / 112 = 98.
      mm.same_probs[c][l] = uint8_t(255 - (255 * s0) / (s0 + s1 + 1));
      uint32_t p[VP6_MODE_COUNT];
      // The tree is used only when the mode differs from the previous one, so the previous mode l
      // itself weighs nothing. The factor 100 makes the + 1 in the divisor below small against the
      // weights.
      for (int m = 0; m < VP6_MODE_COUNT; ++m) p[m] = m == l ? 0 : 100 * uint32_t(mm.stats[c][m][1]);
      for (int n = 0; n < 9; ++n) {
        uint32_t zero = 0, all = 0;
        for (int m = 0; m < VP6_MODE_COUNT; ++m) {
          if (kVp6ModeTree[n].zero_mask & vp6e_mode_bit(m)) zero += p[m];
          if (kVp6ModeTree[n].all_mask & vp6e_mode_bit(m)) all += p[m];
        }
        // The result stays in 1 to 255 even for a node without weight, which gets 1. With zero =
        // 100 and all = 200 it is 1 + 25500 / 201 = 127.
        mm.tree_probs[c][l][n] = uint8_t(1 + (255 * zero) / (1 + all));
      }
    }
}

// For each context, sends an optional jump to a codebook entry and then optional deltas on top.
// The stats change together with the bits that announce them, so they match what a reader of the
// stream rebuilds.
void vp6e_write_mode_probs(VP6EncoderInstance* e) {
  VP6BoolEncoder* b = &e->bool1;
  const VP6DecisionStats& ds = e->decision;
  for (int c = 0; c < 3; ++c) {
    const uint32_t* A = ds.mode_same_count[c];
    const uint32_t* B = ds.mode_diff_count[c];
    uint32_t ta = 0, tb = 0;
    for (int m = 0; m < VP6_MODE_COUNT; ++m) {
      ta += A[m];
      tb += B[m];
    }
    // Cost of coding this frame's counts if the 20 stats in v, in codebook layout, were in force.
    auto vector_cost = [&](const uint8_t* v) {
      uint64_t cost = 0;
      for (int m = 0; m < VP6_MODE_COUNT; ++m)
        cost += uint64_t(A[m]) * wbits(VP6BitCost[v[2 * m]]) + uint64_t(B[m]) * wbits(VP6BitCost[v[2 * m + 1]]);
      return cost;
    };
    int best = 0;
    uint64_t best_cost = UINT64_MAX;
    for (int entry = 0; entry < 16; ++entry) {
      // On equal costs the lower entry wins, since only a strictly smaller cost replaces the best.
      const uint64_t cost = vector_cost(kModeCodebook[c][entry]);
      if (cost < best_cost) {
        best_cost = cost;
        best = entry;
      }
    }
    uint8_t current[20];
    for (int m = 0; m < VP6_MODE_COUNT; ++m) {
      current[2 * m] = e->mode_model.stats[c][m][0];
      current[2 * m + 1] = e->mode_model.stats[c][m][1];
    }
    uint64_t v = vector_cost(current);
    // The current stats stay unless the best entry wins by a margin, with both costs compared in
    // units of 64. For a best cost of 640 the left side is 10 + 4 = 14, so the switch needs a
    // current cost of at least 960. With fixed_scan_order set, an entry is sent for every context.
    if (!e->cfg.fixed_scan_order && ((best_cost + 2) >> 6) + 4 >= (v >> 6)) {
      vp6e_bool_encode(b, 0, 174);
    } else {
      vp6e_bool_encode(b, 1, 174);
      vp6e_encode_literal(b, uint32_t(best), 4);
      for (int m = 0; m < VP6_MODE_COUNT; ++m) {
        e->mode_model.stats[c][m][0] = kModeCodebook[c][best][2 * m];
        e->mode_model.stats[c][m][1] = kModeCodebook[c][best][2 * m + 1];
      }
      // From here v is the cost of the stats now in force, the figure the deltas have to beat.
      v = best_cost;
    }

    // The extra 1 keeps the divisions below defined when a context was not used in the frame.
    const uint32_t n = ta + tb + 1;
    int32_t delta[VP6_MODE_COUNT][2];
    uint64_t estimate = 8;
    for (int m = 0; m < VP6_MODE_COUNT; ++m)
      for (int el = 0; el < 2; ++el) {
        const uint32_t count = el == 0 ? A[m] : B[m];
        const int32_t target = uint8_t((n / 2 + 256 * uint64_t(count)) / n);
        const int32_t cur = e->mode_model.stats[c][m][el];
        // Rounds toward zero to a multiple of 4, the step of the delta syntax. A target of 76
        // against 69 gives 4, and a target of 66 gives 0.
        const int32_t d = (target - cur) / 4 * 4;
        delta[m][el] = d;
        int32_t nv = cur + d;
        nv = nv < 0 ? 0 : (nv > 255 ? 255 : nv);
        // Adds the cost of the frame's modes under the changed stat and the price of sending the
        // delta itself.
        estimate += uint64_t(count) * wbits(VP6BitCost[nv]) + uint64_t(vp6e_mode_stat_delta_cost(d));
      }
    if ((estimate >> 6) < (v >> 6)) {
      // Once deltas are chosen, all 20 are sent, zeros included, in the order mode then element.
      vp6e_bool_encode(b, 1, 254);
      for (int m = 0; m < VP6_MODE_COUNT; ++m)
        for (int el = 0; el < 2; ++el) {
          vp6e_write_mode_stat_delta(e, delta[m][el]);
          int32_t nv = e->mode_model.stats[c][m][el] + delta[m][el];
          e->mode_model.stats[c][m][el] = uint8_t(nv < 0 ? 0 : (nv > 255 ? 255 : nv));
        }
    } else {
      vp6e_bool_encode(b, 0, 254);
    }
  }
  // Runs after all contexts and even when nothing was sent, so the probabilities always follow
  // from the current stats before a macroblock mode is coded with them.
  vp6e_derive_mode_probs(e);
}

namespace {

// The motion-vector model entries in update order, each with the same entry
// of a second model, its branch counts and its update probability.
template <typename Fn>
void for_each_mv_entry(VP6MvModel& m, const VP6MvModel& f, const MvCounts c[2], Fn fn) {
  // The visiting order is the order of the update flags in the stream: long flag and sign of both
  // components, then both short trees, then the long bits. The last argument is true for the first
  // four entries only, and vp6e_write_mv_probs updates exactly those.
  for (int k = 0; k < 2; ++k) {
    fn(m.is_long[k], f.is_long[k], c[k].is_long[0], c[k].is_long[1], kMvUpdateProbs[k][0], true);
    fn(m.sign[k], f.sign[k], c[k].sign[0], c[k].sign[1], kMvUpdateProbs[k][1], true);
  }
  for (int k = 0; k < 2; ++k)
    for (int n = 0; n < 7; ++n)
      fn(m.short_tree[k][n], f.short_tree[k][n], c[k].short_tree[n][0], c[k].short_tree[n][1], kMvUpdateProbs[k][2 + n],
         false);
  for (int k = 0; k < 2; ++k)
    for (int n = 0; n < 8; ++n)
      fn(m.long_bits[k][n], f.long_bits[k][n], c[k].long_bits[n][0], c[k].long_bits[n][1], kMvUpdateProbs[k][9 + n],
         false);
}

// The new probabilities of every entry from the frame's counts (an entry
// whose counts are empty keeps its value).
VP6MvModel derived_mv_model(const VP6EncoderInstance* e, const MvCounts c[2]) {
  // The copy is passed as both models because the callback ignores the second one.
  VP6MvModel fresh = e->mv_model;
  for_each_mv_entry(fresh, fresh, c,
                    [](uint8_t& prob, uint8_t, uint32_t k0, uint32_t k1, int, bool) { mv_prob_from(k0, k1, &prob); });
  return fresh;
}

}  // namespace

// Reports the probabilities the current histograms would give, without writing bits or touching
// the encoder's model.
void vp6e_derive_mv_probs(const VP6EncoderInstance* e, VP6MvModel* out) {
  const MvCounts c[2] = {mv_counts(e->decision.mv_hist[0]), mv_counts(e->decision.mv_hist[1])};
  *out = derived_mv_model(e, c);
}

void vp6e_choose_mv_prob_updates(VP6EncoderInstance* e) {
  VP6BoolEncoder* b = &e->bool1;
  const MvCounts c[2] = {mv_counts(e->decision.mv_hist[0]), mv_counts(e->decision.mv_hist[1])};
  // Derived in full before the loop, since the loop overwrites e->mv_model entry by entry.
  const VP6MvModel derived = derived_mv_model(e, c);
  for_each_mv_entry(e->mv_model, derived, c, [&](uint8_t& prob, uint8_t fresh, uint32_t k0, uint32_t k1, int up, bool) {
    const int64_t savings = vp6e_update_savings(k0, k1, prob, fresh);
    // An update must save more than the extra price of a 1 flag over a 0 flag, plus a fixed margin
    // of 6. Entries without counts are never updated.
    if (uint64_t(k0) + k1 != 0 && savings > wbits(VP6BitCost[255 - up]) - wbits(VP6BitCost[up]) + 6) {
      vp6e_bool_encode(b, 1, up);
      vp6e_encode_literal(b, uint32_t(fresh >> 1), 7);
      prob = fresh;
    } else {
      vp6e_bool_encode(b, 0, up);
    }
  });
}

// Sends updates without weighing their gain: the four long-flag and sign entries are always
// replaced, and the 30 tree and bit entries always get a 0 flag and keep their values.
void vp6e_write_mv_probs(VP6EncoderInstance* e) {
  VP6BoolEncoder* b = &e->bool1;
  const MvCounts c[2] = {mv_counts(e->decision.mv_hist[0]), mv_counts(e->decision.mv_hist[1])};
  const VP6MvModel derived = derived_mv_model(e, c);
  for_each_mv_entry(e->mv_model, derived, c,
                    [&](uint8_t& prob, uint8_t fresh, uint32_t, uint32_t, int up, bool always) {
                      if (!always) {
                        vp6e_bool_encode(b, 0, up);
                        return;
                      }
                      prob = fresh;
                      vp6e_bool_encode(b, 1, up);
                      vp6e_encode_literal(b, uint32_t(prob >> 1), 7);
                    });
}

// ---------------------------------------------------------------------------
// Cost tables

void vp6e_build_mv_cost_tables(VP6EncoderInstance* e) {
  // Prices all 511 differences for each component with the current vector model, so it must run
  // again after that model changes.
  VP6BoolEncoder* b = &e->bool1;
  const int32_t saved_mode = b->cost_mode;
  const uint32_t saved_cost = b->cost;
  b->cost_mode = 1;
  for (int k = 0; k < 2; ++k)
    for (int v = -255; v <= 255; ++v) {
      b->cost = 0;
      // With a predictor of 0 the value is the difference itself, so the entry for difference d
      // sits at d + 255.
      vp6e_encode_mv_component(e, k, v, 0);
      e->mv_cost[k][v + 255] = int32_t(b->cost >> 2);
    }
  // The coder leaves here with cost mode off whatever it was on entry; the running cost is
  // restored.
  b->cost_mode = 0;
  (void)saved_mode;
  b->cost = saved_cost;
}

// The tables are an approximation that ignores where a macroblock lies: they use context 0
// throughout and, for a changed mode, a single previous mode for each entry. Lookups need only
// know whether the mode repeats.
void vp6e_build_mode_cost_tables(VP6EncoderInstance* e) {
  for (uint32_t m = 0; m < VP6_MODE_COUNT; ++m) {
    e->mode_cost_same[m] = int32_t(vp6e_mode_coding_cost(e, m, m, 0) >> 2);
    const uint32_t q = m == VP6_MODE_INTER_ZERO ? VP6_MODE_INTRA : VP6_MODE_INTER_ZERO;  // a previous mode not m
    e->mode_cost_diff[m] = int32_t(vp6e_mode_coding_cost(e, m, q, 0) >> 2);
  }
  e->bool1.cost_mode = 0;
}

// ---------------------------------------------------------------------------
// Key-frame models and the bookkeeping of a chosen mode

void vp6e_set_key_frame_models(VP6EncoderInstance* e) {
  // Puts both models and the neighbour grid into a fixed state that depends on no earlier frame.
  e->mv_model = kDefaultMvModel;
  std::memcpy(e->mode_model.stats, kDefaultModeStats, sizeof kDefaultModeStats);
  // The probabilities start even and do not follow from the stats just loaded until
  // vp6e_derive_mode_probs runs.
  std::memset(e->mode_model.same_probs, 128, sizeof e->mode_model.same_probs);
  std::memset(e->mode_model.tree_probs, 128, sizeof e->mode_model.tree_probs);
  const int32_t positions = e->mb_cols_stored * e->mb_rows_stored;
  // Covers every stored position, not just the coded ones. With zero vectors everywhere, a
  // neighbour search finds nothing and returns context 1.
  std::memset(e->mb_modes, VP6_MODE_INTRA, size_t(positions));
  std::memset(e->mb_mvs, 0, sizeof(VP6MotionVector) * size_t(positions));
}

// Also sets the previous mode to 0, the same value previous_mode gives for the first macroblock.
// It has to run before the first choice of a frame is recorded, or counts of two frames mix.
void vp6e_reset_decision_stats(VP6EncoderInstance* e) { std::memset(&e->decision, 0, sizeof e->decision); }

namespace {

// The mode of the macroblock coded before this one (0 for the first).
uint32_t previous_mode(const VP6EncoderInstance* e, int32_t row, int32_t col) {
  // Coding order runs along the rows, so the first column follows the last column of the row
  // above. The grid is filled as choices are recorded, so earlier macroblocks must already be
  // recorded.
  if (col > 0) return uint32_t(e->mb_modes[vp6e_grid_pos(e, row, col - 1)]);
  if (row > 0) return uint32_t(e->mb_modes[vp6e_grid_pos(e, row - 1, e->mb_cols - 1)]);
  return 0;
}

}  // namespace

uint32_t vp6e_mode_cost(VP6EncoderInstance* e, int32_t row, int32_t col, uint32_t mode) {
  const uint32_t previous = previous_mode(e, row, col);
  return uint32_t(previous == mode ? e->mode_cost_same[mode] : e->mode_cost_diff[mode]);
}

// Gives the same figures as vp6e_mode_cost for every mode, with the previous mode looked up once.
void vp6e_mode_costs(VP6EncoderInstance* e, int32_t row, int32_t col, uint32_t cost[VP6_MODE_COUNT]) {
  const uint32_t previous = previous_mode(e, row, col);
  for (uint32_t m = 0; m < VP6_MODE_COUNT; ++m)
    cost[m] = uint32_t(previous == m ? e->mode_cost_same[m] : e->mode_cost_diff[m]);
}

namespace {

// Sums for the vector statistics: count, absolute x and y, signed x and y, squared x and y. The
// vector (-3, 4) adds 1, 3, 4, -3, 4, 9 and 16.
void add_mv_stats(VP6DecisionStats& ds, VP6MotionVector v) {
  ds.mv_stats[0] += 1;
  ds.mv_stats[1] += v.x < 0 ? -v.x : v.x;
  ds.mv_stats[2] += v.y < 0 ? -v.y : v.y;
  ds.mv_stats[3] += v.x;
  ds.mv_stats[4] += v.y;
  ds.mv_stats[5] += int64_t(v.x) * v.x;
  ds.mv_stats[6] += int64_t(v.y) * v.y;
}

// Histograms and cost of a coded vector against the nearest vector of its frame.
void add_coded_mv(VP6EncoderInstance* e, VP6MotionVector v, int k) {
  VP6MotionVector p{0, 0};
  if (e->nearest_index[k] < 2) p = e->nearest_mv[k];
  const int dx = v.x - p.x, dy = v.y - p.y;
  // Both differences must lie in -255 to 255, as they index the histograms and the cost tables
  // without a check.
  ++e->decision.mv_hist[0][dx + 255];
  ++e->decision.mv_hist[1][dy + 255];
  e->decision.mode_mv_bits += uint32_t(e->mv_cost[0][dx + 255] + e->mv_cost[1][dy + 255]);
}

}  // namespace

void vp6e_record_mb_choice(VP6EncoderInstance* e, int32_t row, int32_t col, uint32_t n, VP6MotionVector v,
                           uint32_t mode_cost_bits) {
  const uint32_t c_last = vp6e_find_both_near_mvs(e, row, col);
  vp6e_record_mb_choice_near(e, row, col, n, v, mode_cost_bits, c_last);
}

void vp6e_record_mb_choice_near(VP6EncoderInstance* e, int32_t row, int32_t col, uint32_t n, VP6MotionVector v,
                                uint32_t mode_cost_bits, uint32_t c_last) {
  // Expects vp6e_find_both_near_mvs to have run last for this very macroblock, with c_last its
  // result, because the nearest and near vectors are read from the instance. For four vectors, the
  // block modes and any new block vectors must already be in the macroblock's info.
  VP6DecisionStats& ds = e->decision;
  const int32_t pos = vp6e_grid_pos(e, row, col);
  VP6MbInfo& info = e->mb_info[pos];
  // The vectors of the nearest and near modes are those of the neighbours.
  switch (n) {
    case VP6_MODE_INTER_ZERO:
    case VP6_MODE_INTRA:
    case VP6_MODE_GOLDEN_ZERO:
      v = {0, 0};
      break;
    case VP6_MODE_INTER_NEAREST:
      v = e->nearest_mv[0];
      break;
    case VP6_MODE_INTER_NEAR:
      v = e->near_mv[0];
      break;
    case VP6_MODE_GOLDEN_NEAREST:
      v = e->nearest_mv[1];
      break;
    case VP6_MODE_GOLDEN_NEAR:
      v = e->near_mv[1];
      break;
    // New vectors stay as the caller passed them; the four-vector mode gets its vector below.
    default:
      break;
  }
  if (n == VP6_MODE_FOUR_MV) {
    for (int b = 0; b < 4; ++b) {
      const uint32_t bm = vp6_block_mode(info, b);
      VP6MotionVector bv = vp6_block_mv(info, b);
      if (bm == VP6_MODE_INTER_ZERO) bv = {0, 0};
      if (bm == VP6_MODE_INTER_NEAREST) bv = e->nearest_mv[0];
      if (bm == VP6_MODE_INTER_NEAR) bv = e->near_mv[0];
      vp6_set_block(info, b, bm, bv);
    }
    // The last block's vector stands for the whole macroblock, and it is the one later neighbour
    // searches see.
    v = vp6_block_mv(info, 3);
  }

  ds.mode_mv_bits += mode_cost_bits;
  // Context 1 when the last-frame nearest vector is zero, 0 with a near
  // vector, else 2: the result of the near-vector search.
  const uint32_t c = c_last;
  // These are the counts vp6e_write_mode_probs fits its stats to. The comparison must come before
  // previous_mode is overwritten.
  if (n == ds.previous_mode)
    ++ds.mode_same_count[c][n];
  else
    ++ds.mode_diff_count[c][n];
  ds.previous_mode = n;

  vp6_set_mb(info, n, v);
  switch (n) {
    case VP6_MODE_INTER_NEW:
    case VP6_MODE_GOLDEN_NEW:
      add_coded_mv(e, v, n == VP6_MODE_GOLDEN_NEW ? 1 : 0);
      ds.mv_mb_count += 1;
      ds.mb_count += 1;
      // Golden vectors enter the histograms, which drive the vector probabilities, but not the
      // sums of add_mv_stats.
      if (n == VP6_MODE_INTER_NEW) add_mv_stats(ds, v);
      break;
    case VP6_MODE_FOUR_MV:
      // A flat charge for the mode, on top of which each new block vector adds its own cost.
      ds.mode_mv_bits += 512;
      for (int b = 0; b < 4; ++b)
        if (vp6_block_mode(info, b) == VP6_MODE_INTER_NEW) {
          add_coded_mv(e, vp6_block_mv(info, b), 0);
          add_mv_stats(ds, vp6_block_mv(info, b));
        }
      // Counts four vectors whatever the block modes are, even if no block carries a new one.
      ds.mv_mb_count += 4;
      ds.mb_count += 4;
      break;
    case VP6_MODE_INTER_NEAREST:
    case VP6_MODE_INTER_NEAR:
      // An inherited vector adds to the motion sums but not to the histograms, since no difference
      // is coded for it.
      add_mv_stats(ds, v);
      ds.mb_count += 1;
      break;
    default:
      ds.mb_count += 1;
      break;
  }
  ++ds.mode_count[n];
  // Publishes the choice to later macroblocks, whose neighbour search and previous-mode lookup
  // read these two grids.
  e->mb_modes[pos] = int8_t(n);
  e->mb_mvs[pos] = vp6_mb_mv(info);
}
