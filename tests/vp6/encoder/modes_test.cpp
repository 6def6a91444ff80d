#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vp6/encoder/vp6e_internal.h"
#include "vp6/encoder/vp6e_mode_syntax.h"

namespace {

// An instance with a 4 x 4 macroblock grid and the key-frame models.
struct Grid {
  VP6EncoderInstance e{};
  std::vector<int8_t> modes;
  std::vector<VP6MotionVector> mvs;
  Grid() {
    e.mb_cols = e.mb_rows = 4;
    e.mb_cols_stored = e.mb_rows_stored = 10;
    modes.assign(100, VP6_MODE_INTRA);
    mvs.assign(100, {0, 0});
    e.mb_modes = modes.data();
    e.mb_mvs = mvs.data();
    const int32_t c = e.mb_cols_stored;
    // clang-format off
    const int32_t offsets[12] = {-c, -1, -c - 1, -c + 1, -2 * c, -2, -c - 2, -2 * c - 1, -2 * c + 1, -c + 2,
                                 -2 * c - 2, -2 * c + 2};
    std::memcpy(e.neighbour_offset, offsets, sizeof offsets);
    vp6e_set_key_frame_models(&e);
  }
  void set(int r, int c, int mode, VP6MotionVector v) {
    modes[size_t(vp6e_grid_pos(&e, r, c))] = int8_t(mode);
    mvs[size_t(vp6e_grid_pos(&e, r, c))] = v;
  }
};
// clang-format on

TEST(NearVectors, NoneFoundInTheBorder) {
  Grid g;
  EXPECT_EQ(vp6e_find_near_mvs(&g.e, 0, 0, 1), 1u);
  EXPECT_EQ(g.e.nearest_index[0], 12);
  EXPECT_EQ(g.e.near_mv[0].x, 0);
}

TEST(NearVectors, NearestThenADifferentNear) {
  Grid g;
  g.set(1, 2, VP6_MODE_INTER_NEW, {4, 4});    // above
  g.set(2, 1, VP6_MODE_INTER_NEW, {4, 4});    // left: same vector, not a near
  g.set(1, 1, VP6_MODE_GOLDEN_NEW, {8, 0});   // above-left: other frame
  g.set(1, 3, VP6_MODE_INTER_NEAR, {-2, 6});  // above-right
  EXPECT_EQ(vp6e_find_near_mvs(&g.e, 2, 2, 1), 0u);
  EXPECT_EQ(g.e.nearest_index[0], 0);
  EXPECT_EQ(g.e.nearest_mv[0].x, 4);
  EXPECT_EQ(g.e.near_mv[0].x, -2);
  EXPECT_EQ(g.e.near_mv[0].y, 6);
  // The golden frame's search fills its own fields and finds the one golden vector.
  vp6e_find_near_mvs(&g.e, 2, 2, 2);
  EXPECT_EQ(g.e.nearest_index[1], 2);
  EXPECT_EQ(g.e.nearest_mv[1].x, 8);
  EXPECT_EQ(g.e.near_mv[1].x, 0);
}

TEST(NearVectors, OnlyANearestGivesContextTwo) {
  Grid g;
  g.set(1, 1, VP6_MODE_INTER_NEW, {4, 4});
  g.set(1, 2, VP6_MODE_INTER_ZERO, {0, 0});  // zero vectors never count
  EXPECT_EQ(vp6e_find_near_mvs(&g.e, 2, 2, 1), 2u);
  EXPECT_EQ(g.e.nearest_index[0], 2);
}

// The one-pass search of both frames finds what the two single-frame searches
// find, on neighbourhoods of every mode with repeated and zero vectors.
TEST(NearVectors, BothFramesInOnePassMatchTheSingleSearches) {
  uint32_t seed = 7;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 16) % n;
  };
  for (int trial = 0; trial < 500; ++trial) {
    Grid g;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        g.set(r, c, int(next(VP6_MODE_COUNT)), {int16_t(4 * (int(next(3)) - 1)), int16_t(4 * (int(next(3)) - 1))});
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) {
        const uint32_t want = vp6e_find_near_mvs(&g.e, r, c, 1);
        vp6e_find_near_mvs(&g.e, r, c, 2);
        VP6MotionVector nearest[2], near[2];
        int32_t index[2];
        std::memcpy(nearest, g.e.nearest_mv, sizeof nearest);
        std::memcpy(near, g.e.near_mv, sizeof near);
        std::memcpy(index, g.e.nearest_index, sizeof index);
        std::memset(g.e.nearest_mv, 0x55, sizeof g.e.nearest_mv);
        std::memset(g.e.near_mv, 0x55, sizeof g.e.near_mv);
        ASSERT_EQ(vp6e_find_both_near_mvs(&g.e, r, c), want) << trial << " " << r << "," << c;
        for (int k = 0; k < 2; ++k) {
          ASSERT_EQ(g.e.nearest_index[k], index[k]) << trial << " frame " << k;
          ASSERT_TRUE(g.e.nearest_mv[k].x == nearest[k].x && g.e.nearest_mv[k].y == nearest[k].y) << trial;
          ASSERT_TRUE(g.e.near_mv[k].x == near[k].x && g.e.near_mv[k].y == near[k].y) << trial;
        }
      }
  }
}

// The cost of one vector component difference against the key-frame model.
uint32_t component_cost(Grid& g, int d) {
  g.e.bool1.cost_mode = 1;
  g.e.bool1.cost = 0;
  vp6e_encode_mv_component(&g.e, 0, d, 0);
  return g.e.bool1.cost;
}

TEST(VectorSyntax, LengthClasses) {
  Grid g;
  const VP6MvModel& m = g.e.mv_model;
  auto c0 = [](int p) { return uint32_t(VP6BitCost[p]); };
  auto c1 = [](int p) { return uint32_t(VP6BitCost[255 - p]); };
  // 0: short, bits 0 0 0, no sign.
  EXPECT_EQ(component_cost(g, 0),
            c0(m.is_long[0]) + c0(m.short_tree[0][0]) + c0(m.short_tree[0][1]) + c0(m.short_tree[0][2]));
  // -7: short, bits 1 1 1, sign 1.
  EXPECT_EQ(component_cost(g, -7), c0(m.is_long[0]) + c1(m.short_tree[0][0]) + c1(m.short_tree[0][4]) +
                                       c1(m.short_tree[0][6]) + c1(m.sign[0]));
  // 8: long, bits 0..2 and 7..4; bit 3 implied.
  uint32_t eight = c1(m.is_long[0]) + c0(m.long_bits[0][0]) + c0(m.long_bits[0][1]) + c0(m.long_bits[0][2]);
  for (int b = 7; b >= 4; --b) eight += c0(m.long_bits[0][b]);
  EXPECT_EQ(component_cost(g, 8), eight + c0(m.sign[0]));
  // 16 sends bit 3 (a 0).
  uint32_t sixteen = c1(m.is_long[0]) + c0(m.long_bits[0][0]) + c0(m.long_bits[0][1]) + c0(m.long_bits[0][2]) +
                     c0(m.long_bits[0][7]) + c0(m.long_bits[0][6]) + c0(m.long_bits[0][5]) + c1(m.long_bits[0][4]) +
                     c0(m.long_bits[0][3]);
  EXPECT_EQ(component_cost(g, 16), sixteen + c0(m.sign[0]));
  // -255: every magnitude bit set, bit 3 included, sign 1.
  uint32_t all = c1(m.is_long[0]);
  for (int b = 0; b < 8; ++b) all += c1(m.long_bits[0][b]);
  EXPECT_EQ(component_cost(g, -255), all + c1(m.sign[0]));
}

TEST(ModeModel, DefaultsDeriveProbabilities) {
  Grid g;
  vp6e_derive_mode_probs(&g.e);
  // Context 0, previous mode 0: s0 = 69, s1 = 42.
  EXPECT_EQ(g.e.mode_model.same_probs[0][VP6_MODE_INTER_ZERO], 255 - (255 * 69) / (69 + 42 + 1));
  for (int c = 0; c < 3; ++c)
    for (int l = 0; l < 10; ++l)
      for (int n = 0; n < 9; ++n) EXPECT_GE(g.e.mode_model.tree_probs[c][l][n], 1);
  vp6e_build_mode_cost_tables(&g.e);
  vp6e_build_mv_cost_tables(&g.e);
  EXPECT_EQ(g.e.bool1.cost_mode, 0);
  EXPECT_EQ(g.e.mv_cost[0][255], int32_t(component_cost(g, 0) >> 2));
  EXPECT_LT(g.e.mv_cost[1][255 + 1], g.e.mv_cost[1][255 + 200]);
}

// The mode bits' cost: the same-mode bit alone when the mode repeats, else
// the 0 of that bit and the mode's path through the tree (node, branch),
// each bit at its probability; the encoder's cost state stays as it was.
TEST(ModeSyntax, CodingCostIsTheTreePath) {
  Grid g;
  VP6EncoderInstance* e = &g.e;
  for (int c = 0; c < 3; ++c)
    for (int m = 0; m < 10; ++m)
      for (int el = 0; el < 2; ++el) e->mode_model.stats[c][m][el] = uint8_t(7 + 31 * c + 13 * m + 5 * el);
  vp6e_derive_mode_probs(e);
  struct Step {
    int node, bit;
  };
  const std::vector<Step> paths[10] = {{{0, 0}, {1, 0}, {3, 0}},         {{0, 1}, {2, 0}, {5, 0}},
                                       {{0, 0}, {1, 0}, {3, 1}},         {{0, 0}, {1, 1}, {4, 0}},
                                       {{0, 0}, {1, 1}, {4, 1}},         {{0, 1}, {2, 1}, {6, 0}, {7, 0}},
                                       {{0, 1}, {2, 1}, {6, 0}, {7, 1}}, {{0, 1}, {2, 0}, {5, 1}},
                                       {{0, 1}, {2, 1}, {6, 1}, {8, 0}}, {{0, 1}, {2, 1}, {6, 1}, {8, 1}}};
  auto bit_cost = [](int bit, int p) { return uint32_t(VP6BitCost[bit ? 255 - p : p]); };
  e->bool1.cost_mode = 0;
  e->bool1.cost = 12345;
  for (uint32_t c = 0; c < 3; ++c)
    for (uint32_t l = 0; l < 10; ++l)
      for (uint32_t m = 0; m < 10; ++m) {
        uint32_t want = bit_cost(m == l, e->mode_model.same_probs[c][l]);
        if (m != l)
          for (const Step& s : paths[m]) want += bit_cost(s.bit, e->mode_model.tree_probs[c][l][s.node]);
        ASSERT_EQ(vp6e_mode_coding_cost(e, m, l, c), want) << c << " " << l << " " << m;
      }
  EXPECT_EQ(e->bool1.cost_mode, 0);
  EXPECT_EQ(e->bool1.cost, 12345u);
  // The cost tables hold context 0's costs in 1/64 bit.
  vp6e_build_mode_cost_tables(e);
  for (uint32_t m = 0; m < 10; ++m) {
    EXPECT_EQ(uint32_t(e->mode_cost_same[m]), vp6e_mode_coding_cost(e, m, m, 0) >> 2) << m;
    EXPECT_EQ(uint32_t(e->mode_cost_diff[m]), vp6e_mode_coding_cost(e, m, m == 0 ? 1 : 0, 0) >> 2) << m;
  }
}

TEST(ModeSyntax, StatisticDeltaCosts) {
  const struct {
    int32_t delta, cost;
  } rows[] = {{0, 0},   {4, 68},  {-4, 68},  {8, 69},   {12, 69},   {-12, 69},
              {16, 70}, {20, 71}, {-24, 71}, {28, 518}, {-28, 518}, {252, 518}};
  for (const auto& r : rows) EXPECT_EQ(vp6e_mode_stat_delta_cost(r.delta), r.cost) << r.delta;
}

// The vector model the frame's histograms give: per entry 255 x k0 / (k0 +
// k1), even (1 below 2); an entry without counts keeps its value.  The
// fixed-effort writer sends exactly these is-long and sign values, and the
// cost-based writer changes an entry to its derived value or not at all.
TEST(VectorModel, DerivedFromTheHistograms) {
  Grid g;
  VP6EncoderInstance* e = &g.e;
  const VP6MvModel before = e->mv_model;
  // Component 0: 0 x 10, 3 x 6, -3 x 2, 8 x 4, -200 x 1 (times 100, so that
  // updates pay); component 1 empty.
  uint32_t* h = e->decision.mv_hist[0];
  h[255 + 0] = 1000;
  h[255 + 3] = 600;
  h[255 - 3] = 200;
  h[255 + 8] = 400;
  h[255 - 200] = 100;
  VP6MvModel d;
  vp6e_derive_mv_probs(e, &d);
  EXPECT_EQ(d.is_long[0], 198);  // 18 short of 23: 199, made even
  EXPECT_EQ(d.sign[0], 196);     // 10 positive of 13
  const uint8_t short0[7] = {
      254, 140, 254, 1, before.short_tree[0][4], before.short_tree[0][5], before.short_tree[0][6]};
  // 8 = 0000 1000 four times, 200 = 1100 1000 once.
  const uint8_t long0[8] = {254, 254, 254, 1, 254, 254, 204, 204};
  for (int n = 0; n < 7; ++n) EXPECT_EQ(d.short_tree[0][n], short0[n]) << "short " << n;
  for (int n = 0; n < 8; ++n) EXPECT_EQ(d.long_bits[0][n], long0[n]) << "long " << n;
  EXPECT_EQ(d.is_long[1], before.is_long[1]);
  EXPECT_EQ(d.sign[1], before.sign[1]);
  EXPECT_EQ(0, std::memcmp(d.short_tree[1], before.short_tree[1], 7));
  EXPECT_EQ(0, std::memcmp(d.long_bits[1], before.long_bits[1], 8));

  std::vector<uint8_t> buf(256);
  vp6e_bool_start(&e->bool1, buf.data(), uint32_t(buf.size()));
  vp6e_write_mv_probs(e);
  EXPECT_EQ(e->mv_model.is_long[0], d.is_long[0]);
  EXPECT_EQ(e->mv_model.sign[0], d.sign[0]);
  EXPECT_EQ(0, std::memcmp(e->mv_model.short_tree, before.short_tree, sizeof before.short_tree));
  EXPECT_EQ(0, std::memcmp(e->mv_model.long_bits, before.long_bits, sizeof before.long_bits));
  e->mv_model = before;
  vp6e_choose_mv_prob_updates(e);
  const uint8_t* now = &e->mv_model.sign[0];
  const uint8_t* old = &before.sign[0];
  const uint8_t* derived = &d.sign[0];
  int changed = 0;
  for (size_t i = 0; i < sizeof(VP6MvModel); ++i) {
    EXPECT_TRUE(now[i] == old[i] || now[i] == derived[i]) << "entry " << i;
    changed += now[i] != old[i];
  }
  EXPECT_GT(changed, 0);
}

}  // namespace
