#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vp6/encoder/vp6e_internal.h"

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

}  // namespace
