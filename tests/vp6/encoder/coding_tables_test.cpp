// The constant tables of the frame loop, the motion search, the mode
// decisions, the block coder and the token, mode and vector coding, each
// against its values written out here (not taken from the code), directly
// where the code names the table and through the operation that reads it
// where the table is its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/tools/vp6_support.h"
#include "vp6/encoder/vp6e_frame_ops.h"
#include "vp6/encoder/vp6e_golden.h"
#include "vp6/encoder/vp6e_internal.h"
#include "vp6/encoder/vp6e_mode_syntax.h"
#include "vp6/encoder/vp6e_rd.h"
#include "vp6/encoder/vp6e_token_syntax.h"

namespace {

using vp6test::Picture;

// An encoder of w x h that has coded its first frame (a key frame); the
// picture stays, as the input the instance loads again.
struct Started {
  // Null until the constructor's start call fills it through its address, so a test can tell a
  // failed start by checking this pointer before it goes on.
  VP6EncoderInstance* e = nullptr;
  Picture p;
  // A constructor cannot return out of a fatal gtest assertion, so the checks here are EXPECTs
  // that record a failure and carry on; each test that dereferences the encoder makes its own
  // ASSERT_NE on it.
  Started(int32_t w, int32_t h) : p(w, h) {
    VP6EncoderConfig c;
    vp6e_default_config(&c);
    // Width goes in the upper 16 bits and height in the lower 16: 64 x 48 becomes 64 x 65536 + 48
    // = 4194352.
    c.frame_size = (w << 16) | h;
    EXPECT_EQ(vp6e_start_encoder(&e, &c), 1);
    // The product wraps at 256 when narrowed (sample 36 is 252, sample 37 is 259 - 256 = 3), which
    // gives the luma a sawtooth, while both chroma planes stay flat.
    for (size_t i = 0; i < p.y.size(); ++i) p.y[i] = uint8_t(i * 7);
    std::memset(p.u.data(), 110, p.u.size());
    std::memset(p.v.data(), 140, p.v.size());
    // The output is sized for whole macroblocks: adding 15 and clearing the low four bits rounds
    // up to a multiple of 16, so 48 stays 48 and 50 would become 64.
    std::vector<uint8_t> out(vp6e_frame_capacity((w + 15) & ~15, (h + 15) & ~15));
    VP6InputImage img = p.image();
    int32_t key = 0;
    EXPECT_GT(vp6e_compress_frame(e, &img, out.data(), uint32_t(out.size()), &key), 0);
    // The flag starts at 0, so reading 1 here proves that the call wrote it and that the first
    // frame came out as a key frame, which the tests built on this fixture take as their starting
    // state.
    EXPECT_EQ(key, 1);
  }
  // Stopping takes the address of the pointer, as starting does. It runs at the end of the test's
  // scope, also when a fatal assertion leaves the test early.
  ~Started() { vp6e_stop_encoder(&e); }
};

// A table given as runs of equal values: (value, count) pairs.
std::vector<int> runs(std::initializer_list<std::pair<int, int>> r) {
  // Pairs are appended in the order given, so {3, 16}, {4, 8} yields sixteen 3s at indices 0 to 15
  // and then 4s at 16 to 23. Nothing here checks the total; the caller has to compare the size
  // with the table's length.
  std::vector<int> v;
  for (const auto& [value, count] : r) v.insert(v.end(), size_t(count), value);
  return v;
}

// clang-format off
const int kDefaultScanBands[64] = {0,  0,  1,  1,  1,  2,  2,  2,  2,  2,  2,  3,  3,  4,  4,  4,
                                   5,  5,  5,  5,  6,  6,  7,  7,  7,  7,  7,  8,  8,  9,  9,  9,
                                   9,  9,  9,  10, 10, 11, 11, 11, 11, 11, 11, 12, 12, 12, 12, 12,
                                   12, 13, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15, 15, 15};
// Serves two checks: the whole of vp6_sad_lambda, and vp6_split_bias from index 8 upwards. A
// change to an entry from 8 on therefore moves the expectation for both tables.
const int kSadLambda[64] = {300, 250, 200, 180, 170, 160, 150, 145, 140, 130, 120, 114, 110, 102, 98, 95, 90, 85, 80,
                            78, 76, 74, 72, 70, 68, 64, 62, 58, 56, 54, 52, 50, 49, 48, 47, 46, 45, 44, 43, 42, 41, 40,
                            39, 38, 37, 36, 35, 34, 33, 33, 32, 31, 30, 27, 24, 19, 17, 15, 12, 9, 7, 4, 2, 1};
// clang-format on

// ---------------------------------------------------------------------------
// Frame loop

TEST(CodingTables, KeyBoostFilterLimitsAndDefaultBands) {
  // clang-format off
  const int key_boost[64] = {22, 24, 26, 26, 26, 26, 27, 28, 28, 27, 27, 26, 26, 25, 25, 24, 24, 23, 23, 22, 22, 21,
                             21, 20, 20, 19, 18, 18, 17, 16, 16, 15, 15, 14, 14, 13, 13, 13, 12, 12, 12, 12, 12, 11,
                             11, 11, 10, 9, 8, 7, 7, 6, 5, 4, 3, 2, 1, 1, 0, 0, 0, 0, 0, 0};
  // clang-format on
  const std::vector<int> limit = runs({{3, 16}, {4, 8}, {5, 8}, {6, 4}, {7, 4}, {8, 4}, {9, 4}, {10, 8}, {11, 8}});
  // The run lengths add up to 64, one entry per quantiser index: indices 0 to 15 expect 3, index
  // 31 the last 5 and index 32 the first 6.
  const std::vector<int> threshold = runs({{31, 8}, {16, 8}, {8, 8}, {4, 16}, {2, 8}, {1, 16}});
  // Falls where the limit rises: 31 for indices 0 to 7, 16 for 8 to 15, down to 1 for the last
  // sixteen.
  ASSERT_EQ(limit.size(), 64u);
  // Fatal on purpose, as is the check before it: the loop below indexes both vectors up to 63 and
  // would read past the end if the runs were mistyped and came out short.
  ASSERT_EQ(threshold.size(), 64u);
  for (int q = 0; q < 64; ++q) {
    EXPECT_EQ(vp6_key_q_boost[q], key_boost[q]) << q;
    EXPECT_EQ(vp6_filter_limit[q], limit[size_t(q)]) << q;
    EXPECT_EQ(vp6_filter_threshold[q], threshold[size_t(q)]) << q;
    EXPECT_EQ(vp6_default_scan_bands[q], kDefaultScanBands[q]) << q;
  }
}

// The boost of a golden refresh is the usage weight (sixteenths) times the
// quantiser weight (thousandths) of a gain: a gain of 16000 gives their
// product.  The usage weight is 12 up to g = 12, g itself to 62 and 80 from
// 63 on; the quantiser weight is 1000 at index 24.
TEST(CodingTables, GoldenUsageAndQuantiserWeights) {
  // With gain 16000 and index 24 the divisions cancel: 16000 x usage / 16 x 1000 / 1000 = 1000 x
  // usage, so g = 0 expects 12000 and g = 40 expects 40000. Running to 79 also covers the plateau
  // past 63.
  for (int g = 0; g < 80; ++g) {
    // The weight is continuous at the lower end (12 at g = 12, 13 at g = 13) but jumps at the
    // upper one, from 62 at g = 62 straight to 80 at g = 63.
    const int usage = g <= 12 ? 12 : (g <= 62 ? g : 80);
    EXPECT_EQ(vp6e_golden_boost(16000, g, 24), usage * 1000) << g;
  }
  // clang-format off
  const int q_weight[64] = {1150, 1150, 1150, 1150, 1200, 1200, 1200, 1200, 1250, 1250, 1250, 1250, 1350, 1350, 1350,
                            1350, 1250, 1250, 1250, 1250, 1100, 1100, 1050, 1050, 1000, 1000, 1000, 1000, 1000, 1000,
                            1000, 1000, 950, 950, 950, 950, 950, 950, 950, 950, 900, 900, 900, 900, 900, 900, 850,
                            850, 800, 800, 750, 600, 500, 400, 350, 300, 250, 200, 150, 125, 100, 75, 50, 0};
  // clang-format on
  for (int q = 0; q < 64; ++q) EXPECT_EQ(vp6e_golden_boost(16000, 0, q), 12 * q_weight[q]) << q;
}

// The band assignment ranks positions 1..63 by their share of non-zero
// coefficients (ties in position order) and cuts the ranks at the band ends
// 1, 4, 10, 12, 15, 19, 21, 26, 28, 34, 36, 42, 48, 53, 57, 63: the last
// position of each band of the default table, so positions ranked in their
// own order take the default bands.
TEST(CodingTables, BandEndsCutTheRanks) {
  // No encoder is started for this test. The instance is bare heap storage, and the test itself
  // fills the statistics that the band assignment works from.
  auto e = std::make_unique<VP6EncoderInstance>();
  struct Row {
    const char* name;
    int blocks;
    int (*nonzero)(int p);
    int (*band)(int p);  // the band expected at position p
  };
  // In the rising row position 63 has the largest share and ranks first, so position p takes rank
  // 64 - p: position 63 gets band 0 and position 1, ranked 63rd, gets band 15. The row without
  // blocks pins the case where a share has no denominator: it has to count as 0, and the tie rule
  // then yields the default bands.
  const Row rows[] = {
      {"shares falling with the position", 1000, [](int p) { return 1000 - 10 * p; },
       [](int p) { return kDefaultScanBands[p]; }},
      {"shares rising with the position", 1000, [](int p) { return 10 * p; },
       [](int p) { return kDefaultScanBands[64 - p]; }},
      {"no blocks: every share 0, position order", 0, [](int) { return 0; },
       [](int p) { return kDefaultScanBands[p]; }},
      {"equal shares: position order", 50, [](int) { return 5; }, [](int p) { return kDefaultScanBands[p]; }},
      // Position 2 ranked first: positions 1 and 2 trade bands.
      {"one position ahead", 100, [](int p) { return p == 2 ? 100 : 50; },
       [](int p) { return p == 1 ? 1 : (p == 2 ? 0 : kDefaultScanBands[p]); }},
  };
  for (const Row& r : rows) {
    // The rows share one instance, so the block count and all 63 position counts are written anew
    // for each; a count left from the row before would change the ranking.
    e->stats.pos_blocks = uint32_t(r.blocks);
    for (int p = 1; p < 64; ++p) e->stats.pos_nonzero[p] = uint32_t(r.nonzero(p));
    // Position 0 is the DC and takes no part in the ranking. Planting a 9 shows that the call
    // itself writes band 0 there and does not just leave what it found.
    e->coeff.scan_bands[0] = 9;
    vp6e_update_scan_order(e.get());
    EXPECT_EQ(e->coeff.scan_bands[0], 0) << r.name;
    for (int p = 1; p < 64; ++p) EXPECT_EQ(e->coeff.scan_bands[p], r.band(p)) << r.name << ", position " << p;
  }
}

// A key frame's internal scaling by resize level: the ratios the header
// carries and the coded size of a 640 x 480 input (whole macroblocks).
TEST(CodingTables, ResizeRatiosByLevel) {
  // 640 x 480 is 40 x 30 macroblocks, and each ratio in the table below gives a size that is again
  // a multiple of 16, so the expected sizes need no rounding.
  Started s(640, 480);
  VP6EncoderInstance* e = s.e;
  ASSERT_NE(e, nullptr);
  struct Row {
    int32_t level;
    uint32_t h_num, h_den, v_num, v_den;
    int32_t width, height;
  };
  // Level 3, for example, scales 640 x 3 / 5 = 384 by 480 x 4 / 5 = 384. Levels outside 1 to 5
  // mean no scaling. As 0 follows 5 on the same instance, it must bring 320 x 240 back to 640 x
  // 480, so the size has to be worked out from the input and not from the size coded before.
  const Row rows[] = {
      {1, 4, 5, 1, 1, 512, 480}, {2, 4, 5, 4, 5, 512, 384}, {3, 3, 5, 4, 5, 384, 384}, {4, 3, 5, 3, 5, 384, 288},
      {5, 1, 2, 1, 2, 320, 240}, {0, 1, 1, 1, 1, 640, 480}, {6, 1, 1, 1, 1, 640, 480}, {-1, 1, 1, 1, 1, 640, 480},
  };
  for (const Row& r : rows) {
    e->rc.resize_level = r.level;
    // Fatal because after a refused change the scale and size fields would not belong to this
    // level, and the expectations below would only add noise.
    ASSERT_EQ(vp6e_set_scaling_mode(e), VP6E_OK) << r.level;
    EXPECT_EQ(e->scale_h_num, r.h_num) << r.level;
    EXPECT_EQ(e->scale_h_den, r.h_den) << r.level;
    EXPECT_EQ(e->scale_v_num, r.v_num) << r.level;
    EXPECT_EQ(e->scale_v_den, r.v_den) << r.level;
    EXPECT_EQ(e->coded_width, r.width) << r.level;
    EXPECT_EQ(e->coded_height, r.height) << r.level;
  }
}

// ---------------------------------------------------------------------------
// Motion search

TEST(CodingTables, SearchSitesAndNeighbourOffsets) {
  Started s(64, 48);
  VP6EncoderInstance* e = s.e;
  ASSERT_NE(e, nullptr);
  const int32_t stride = e->y_stride;
  // The offsets expected below are built from the instance's own stride, so the stride is pinned
  // first: 64 + 96 = 160 samples from one row to the next.
  EXPECT_EQ(stride, 64 + 96);
  // A reference and not a copy: the checks after the rebuild further down rely on it to see the
  // instance's current sites.
  const VP6SearchState& st = e->search;
  for (int k = 0; k < 5; ++k) {
    // The step halves with each level: 16, 8, 4, 2, 1. At level 0 the site straight above is (0,
    // -16) with offset -16 x 160 = -2560, and the one above and to the left is -2576.
    const int32_t z = 16 >> k;
    // Both patterns are listed row by row from the top, left to right, without the centre. The
    // order is part of what is checked, since the sites are compared index by index.
    const int32_t eight[8][2] = {{-z, -z}, {0, -z}, {z, -z}, {-z, 0}, {z, 0}, {-z, z}, {0, z}, {z, z}};
    const int32_t four[4][2] = {{0, -z}, {-z, 0}, {z, 0}, {0, z}};
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(st.sites8[k][i].x, eight[i][0]) << k << " " << i;
      EXPECT_EQ(st.sites8[k][i].y, eight[i][1]) << k << " " << i;
      EXPECT_EQ(st.sites8[k][i].offset, eight[i][1] * stride + eight[i][0]) << k << " " << i;
    }
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(st.sites4[k][i].x, four[i][0]) << k << " " << i;
      EXPECT_EQ(st.sites4[k][i].y, four[i][1]) << k << " " << i;
      EXPECT_EQ(st.sites4[k][i].offset, four[i][1] * stride + four[i][0]) << k << " " << i;
    }
  }
  // The centre comes first, then the four direct neighbours, then the four diagonals, so the first
  // five entries form a cross and all nine the full square.
  const int subpel[9][2] = {{0, 0}, {0, -1}, {-1, 0}, {1, 0}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(st.subpel_sites[i][0], subpel[i][0]) << i;
    EXPECT_EQ(st.subpel_sites[i][1], subpel[i][1]) << i;
  }
  // Compares function addresses: a started encoder must have these three pointers set, and
  // half-pel and quarter-pel refinement go through the same function.
  EXPECT_EQ(st.step_search, &vp6e_step_search8);
  EXPECT_EQ(st.half_pel_refine, &vp6e_subpel_refine);
  EXPECT_EQ(st.quarter_pel_refine, &vp6e_subpel_refine);

  // The four-site pattern alone rebuilds from the stride and leaves the rest.
  e->search.sites4[2][1] = {7, 7, 7};
  // Marker values that no real site has. Level 2 has step 4 and its second four-way site is the
  // left one, so the rebuild must turn the 7s into (-4, 0) with offset -4, whereas this 9 in the
  // eight-way pattern must survive.
  e->search.sites8[2][1] = {9, 9, 9};
  vp6e_init_search_sites(e);
  EXPECT_EQ(st.sites4[2][1].x, -4);
  EXPECT_EQ(st.sites4[2][1].offset, -4);
  EXPECT_EQ(st.sites8[2][1].x, 9);

  // Above, left, above-left, above-right, two above, two left, above and two
  // left, two above and left, two above and right, above and two right, two
  // above and two left, two above and two right; C = 4 columns + 6.
  const int32_t c = 10;
  const int32_t offsets[12] = {-c,     -1,         -c - 1,     -c + 1, -2 * c,     -2,
                               -c - 2, -2 * c - 1, -2 * c + 1, -c + 2, -2 * c - 2, -2 * c + 2};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(e->neighbour_offset[i], offsets[i]) << i;
}

// ---------------------------------------------------------------------------
// Mode decisions

TEST(CodingTables, ModeDecisionWeights) {
  // Indexed by mode number: mode 1 alone has 0, modes 5, 6, 8 and 9 have 2, and the rest have 1.
  const int ref_frame[10] = {1, 0, 1, 1, 1, 2, 2, 1, 2, 2};
  for (int m = 0; m < 10; ++m) EXPECT_EQ(vp6_mode_ref_frame[m], ref_frame[m]) << m;
  // clang-format off
  const int intra_bias[64] = {47, 46, 45, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 25, 24, 24,
                              23, 23, 22, 21, 21, 20, 19, 19, 18, 18, 17, 17, 17, 16, 16, 15, 15, 14, 14, 13, 13, 12,
                              12, 11, 11, 10, 9, 9, 9, 7, 6, 6, 5, 4, 4, 3, 3, 2, 1, 0, 0, 0};
  // Covers indices 0 to 7 only; from 8 on the split bias equals the SAD weight. Below that the two
  // differ in both directions: 250 against 300 at index 0, 150 against 145 at index 7.
  const int split_low[8] = {250, 225, 210, 200, 195, 180, 165, 150};
  // Holds the indices from 38 up, as the 38 below them are all 128. Index 38 reads entry 0 (126)
  // and index 63 reads entry 25 (32).
  const int intra_scale_high[26] = {126, 122, 120, 118, 116, 114, 112, 110, 108, 106, 104, 102, 100, 98, 94, 90, 88,
                                    84, 80, 76, 72, 64, 56, 48, 32, 32};
  // clang-format on
  for (int q = 0; q < 64; ++q) {
    EXPECT_EQ(vp6_sad_lambda[q], kSadLambda[q]) << q;
    EXPECT_EQ(vp6_intra_bias[q], intra_bias[q]) << q;
    EXPECT_EQ(vp6_split_bias[q], q < 8 ? split_low[q] : kSadLambda[q]) << q;
    EXPECT_EQ(vp6_intra_scale[q], q < 38 ? 128 : intra_scale_high[q - 38]) << q;
  }
  const int mv_lambda_div[11] = {650, 500, 400, 300, 250, 200, 150, 100, 75, 50, 50};
  for (int k = 0; k < 11; ++k) EXPECT_EQ(vp6_mv_lambda_div[k], mv_lambda_div[k]) << k;
}

TEST(CodingTables, RateDistortionWeights) {
  // clang-format off
  const int lambda[64] = {700, 650, 600, 550, 450, 450, 400, 375, 350, 325, 300, 275, 250, 225, 200, 190, 180, 170,
                          160, 151, 142, 134, 126, 119, 112, 106, 100, 95, 90, 85, 80, 75, 70, 66, 62, 58, 54, 50, 47,
                          44, 41, 38, 35, 33, 31, 29, 27, 25, 23, 21, 19, 17, 15, 13, 11, 9, 7, 5, 3, 2, 3, 1, 1, 1};
  // clang-format on
  for (int q = 0; q < 64; ++q) {
    EXPECT_EQ(vp6_rd_lambda[q], lambda[q]) << q;
    // Integers cannot express a weight below 1, so the last indices need the divisor beside the
    // table. Read as lambda over divisor, indices 59 to 63 give 2, 3/2, 1, 1/2 and 1/4, which
    // keeps falling although the table itself rises from 2 to 3 at index 60.
    const uint32_t div = q < 60 ? 1 : (q == 60 ? 2 : (q == 61 ? 1 : (q == 62 ? 2 : 4)));
    EXPECT_EQ(vp6e_rd_lambda_div(q), div) << q;
  }
  // The scale climbs from 120 to 220 and then drops to 36 in the last entry, so index 10 cannot be
  // inferred from its neighbours.
  const int scale[11] = {120, 125, 130, 140, 150, 165, 180, 195, 200, 220, 36};
  const int bonus[11] = {36, 15, 12, 4, 3, 2, 1, 0, 0, 0, 0};
  for (int k = 0; k < 11; ++k) {
    EXPECT_EQ(vp6_rd_lambda_scale[k], scale[k]) << k;
    EXPECT_EQ(vp6_new_mv_bonus[k], bonus[k]) << k;
  }
}

// ---------------------------------------------------------------------------
// Key-frame models

// Every key frame's coding starts from the default vector model and mode
// statistics, mode probabilities of 128 and every macroblock position
// (border included) intra.  The statistics as the coder's defaults list them:
// per context the ten modes' element 1 (another mode before), then their
// element 0 (the same mode before).
TEST(CodingTables, KeyFrameModels) {
  // Built by hand and not started: 2 x 2 macroblocks stored in an 8 x 8 grid, the same six extra
  // rows and columns as in the neighbour offsets, which makes 64 positions.
  auto e = std::make_unique<VP6EncoderInstance>();
  e->mb_cols = e->mb_rows = 2;
  e->mb_cols_stored = e->mb_rows_stored = 8;
  // The modes start as 5 and the vectors as (3, -3), so each of the 64 positions must really be
  // reset; zero-filled arrays could hide a loop that misses the border.
  std::vector<int8_t> modes(64, 5);
  std::vector<VP6MotionVector> mvs(64, VP6MotionVector{3, -3});
  // The instance borrows these arrays; the two local vectors own the storage and must not be
  // resized while it points at them.
  e->mb_modes = modes.data();
  e->mb_mvs = mvs.data();
  // The fill of 7 in both probability arrays makes sure that the 128s checked later come from the
  // call.
  std::memset(e->mode_model.same_probs, 7, sizeof e->mode_model.same_probs);
  std::memset(e->mode_model.tree_probs, 7, sizeof e->mode_model.tree_probs);
  vp6e_set_key_frame_models(e.get());

  // In each array the first index is the vector component: one sign and one is-long probability,
  // seven nodes of the short tree and eight bits of the long form.
  const VP6MvModel& m = e->mv_model;
  const int sign[2] = {128, 128}, is_long[2] = {162, 164};
  const int short_tree[2][7] = {{225, 146, 172, 147, 214, 39, 156}, {204, 170, 119, 235, 140, 230, 228}};
  const int long_bits[2][8] = {{247, 210, 135, 68, 138, 220, 239, 246}, {244, 184, 201, 44, 173, 221, 239, 253}};
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(m.sign[k], sign[k]);
    EXPECT_EQ(m.is_long[k], is_long[k]);
    for (int n = 0; n < 7; ++n) EXPECT_EQ(m.short_tree[k][n], short_tree[k][n]) << k << " " << n;
    for (int n = 0; n < 8; ++n) EXPECT_EQ(m.long_bits[k][n], long_bits[k][n]) << k << " " << n;
  }
  // clang-format off
  const int stats[3][10][2] = {
      {{69, 42}, {1, 2}, {1, 7}, {44, 42}, {6, 22}, {1, 3}, {0, 2}, {1, 5}, {0, 1}, {0, 0}},
      {{229, 8}, {1, 1}, {0, 8}, {0, 0}, {0, 0}, {1, 2}, {0, 1}, {0, 0}, {1, 1}, {0, 0}},
      {{122, 35}, {1, 1}, {1, 6}, {46, 34}, {0, 0}, {1, 2}, {0, 1}, {0, 1}, {1, 1}, {0, 0}}};
  // The same sixty numbers as above in the other layout, as a cross-check on the order of the
  // pair. Context c starts at 20 x c, with element 1 of mode m at + m and element 0 at + 10 + m.
  // Context 2, mode 3 is {46, 34} above: 34 stands at 40 + 3 and 46 at 40 + 13.
  const int listed[60] = {42, 2, 7, 42, 22, 3, 2, 5, 1, 0, 69, 1, 1, 44, 6, 1, 0, 1, 0, 0,
                          8, 1, 8, 0, 0, 2, 1, 0, 1, 0, 229, 1, 0, 0, 0, 1, 0, 0, 1, 0,
                          35, 1, 6, 34, 0, 2, 1, 1, 1, 0, 122, 1, 1, 46, 0, 1, 0, 0, 1, 0};
  // clang-format on
  for (int c = 0; c < 3; ++c)
    for (int mode = 0; mode < 10; ++mode) {
      EXPECT_EQ(e->mode_model.stats[c][mode][0], stats[c][mode][0]) << c << " " << mode;
      EXPECT_EQ(e->mode_model.stats[c][mode][1], stats[c][mode][1]) << c << " " << mode;
      EXPECT_EQ(e->mode_model.stats[c][mode][1], listed[20 * c + mode]) << c << " " << mode;
      EXPECT_EQ(e->mode_model.stats[c][mode][0], listed[20 * c + 10 + mode]) << c << " " << mode;
    }
  for (int c = 0; c < 3; ++c)
    for (int l = 0; l < 10; ++l) {
      EXPECT_EQ(e->mode_model.same_probs[c][l], 128);
      for (int n = 0; n < 9; ++n) EXPECT_EQ(e->mode_model.tree_probs[c][l][n], 128);
    }
  for (size_t i = 0; i < modes.size(); ++i) {
    EXPECT_EQ(modes[i], VP6_MODE_INTRA) << i;
    // The OR of both components is 0 only if each of them is 0, so a single comparison covers the
    // vector, negative values included.
    EXPECT_EQ(mvs[i].x | mvs[i].y, 0) << i;
  }
}

// ---------------------------------------------------------------------------
// Tokens and the coefficient model

TEST(CodingTables, TokenAlphabet) {
  // The table is filled at run time, so it is built here before the first lookup and the test does
  // not depend on another one having run earlier.
  vp6e_build_token_table();
  const int extra[12] = {0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 11, 0};
  // One more than the extra bits for each token that stands for a non-zero value: 0 + 1 for ONE,
  // 11 + 1 = 12 for CAT6. ZERO and EOB carry no sign and stay at 0.
  const int after[12] = {0, 1, 1, 1, 1, 2, 3, 4, 5, 6, 12, 0};  // the sign and the extra bits
  for (int t = 0; t < 12; ++t) {
    EXPECT_EQ(vp6_token_extra_bits[t], extra[t]) << t;
    EXPECT_EQ(vp6_token_bits[t], after[t]) << t;
  }
  // Each category starts at its base: the base codes extra value 0, the
  // value before it belongs to the category before.
  const int base[6] = {5, 7, 11, 19, 35, 67};
  for (int c = 0; c < 6; ++c) {
    EXPECT_EQ(vp6_token_table[base[c]].token, VP6_TOKEN_CAT1 + c) << c;
    EXPECT_EQ(vp6_token_table[base[c]].value, 0) << c;
    // The table is indexed by the signed coefficient, so a negative index is valid here. The
    // negative base has the same zero offset as the positive one, and the 1 is its sign alone.
    EXPECT_EQ(vp6_token_table[-base[c]].value, 1) << c;
    // The magnitude just below a base checks the upper edge of the range before it: 4 is still
    // FOUR, 6 is CAT1 and 66 is CAT5. The arithmetic relies on the category tokens being
    // consecutive enumerators.
    EXPECT_EQ(vp6_token_table[base[c] - 1].token, c == 0 ? VP6_TOKEN_FOUR : VP6_TOKEN_CAT1 + c - 1) << c;
  }
  const std::vector<std::vector<int>> probs = {{159},
                                               {165, 145},
                                               {173, 148, 140},
                                               {176, 155, 140, 135},
                                               {180, 157, 141, 134, 130},
                                               {254, 254, 243, 230, 196, 177, 153, 140, 133, 130, 129}};
  for (int c = 0; c < 6; ++c) {
    // Ties the list to the alphabet: one probability for each extra bit, 11 for the last category.
    // The loop after it then compares just the entries a token of that category can use.
    ASSERT_EQ(probs[size_t(c)].size(), size_t(extra[VP6_TOKEN_CAT1 + c]));
    for (size_t k = 0; k < probs[size_t(c)].size(); ++k) EXPECT_EQ(kVp6CategoryProbs[c][k], probs[size_t(c)][k]) << c;
  }
}

// The band of each scan position: 1; 2-4; 5-10; 11-21; 22-36; 37-63.
// Position 36 belongs to band 4, where decoders switch sets (the design's
// 22-35 disagreed with them).
TEST(CodingTables, CoefficientBands) {
  // Starts at 1 because position 0 is the DC, which has no AC band. At the edges, 21 is still band
  // 3, 22 and 36 are band 4, and 37 begins band 5.
  for (int i = 1; i < 64; ++i) {
    const int band = i == 1 ? 0 : i <= 4 ? 1 : i <= 10 ? 2 : i <= 21 ? 3 : i <= 36 ? 4 : 5;
    EXPECT_EQ(vp6_coeff_band[i], band) << i;
  }
}

// Compares the update probabilities and the run defaults entry by entry. The scan list holds
// positions 0 to 51 only: its entry 0 is there to keep index and position equal and is not
// compared, and positions 52 to 63 all expect 255. In the AC table the last band is 255
// throughout, in each context and plane.
TEST(CodingTables, CoefficientModelUpdates) {
  const int dc_update[2][11] = {{146, 255, 181, 207, 232, 243, 238, 251, 244, 250, 249},
                                {179, 255, 214, 240, 250, 255, 244, 255, 255, 255, 255}};
  for (int p = 0; p < 2; ++p)
    for (int n = 0; n < 11; ++n) EXPECT_EQ(vp6_dc_update_probs[p][n], dc_update[p][n]) << p << " " << n;
  const int run_defaults[2][14] = {{198, 197, 196, 146, 198, 204, 169, 142, 130, 136, 149, 149, 191, 249},
                                   {135, 201, 181, 154, 98, 117, 132, 126, 146, 169, 184, 240, 246, 254}};
  const int run_update[2][14] = {{219, 246, 238, 249, 232, 239, 249, 255, 248, 253, 239, 244, 241, 248},
                                 {198, 232, 251, 253, 219, 241, 253, 255, 248, 249, 244, 238, 251, 255}};
  for (int m = 0; m < 2; ++m)
    for (int n = 0; n < 14; ++n) {
      EXPECT_EQ(vp6_run_defaults[m][n], run_defaults[m][n]) << m << " " << n;
      EXPECT_EQ(vp6_run_update_probs[m][n], run_update[m][n]) << m << " " << n;
    }
  // clang-format off
  const int scan_update[52] = {255, 132, 132, 159, 153, 151, 161, 170, 164, 162, 136, 110, 103,
                               114, 129, 118, 124, 125, 132, 136, 114, 110, 142, 135, 134, 123,
                               143, 126, 153, 183, 166, 161, 171, 180, 179, 164, 203, 218, 225,
                               217, 215, 206, 203, 217, 229, 241, 248, 243, 253, 255, 253, 255};
  // clang-format on
  for (int p = 1; p < 64; ++p) EXPECT_EQ(vp6_scan_band_update_probs[p], p < 52 ? scan_update[p] : 255) << p;
  // [context][plane][band][node]
  // clang-format off
  const int ac_update[3][2][6][11] = {
  {
   {
    {227, 246, 230, 247, 244, 255, 255, 255, 255, 255, 255},
    {255, 255, 209, 231, 231, 249, 249, 253, 255, 255, 255},
    {255, 255, 225, 242, 241, 251, 253, 255, 255, 255, 255},
    {255, 255, 241, 253, 252, 255, 255, 255, 255, 255, 255},
    {255, 255, 248, 255, 255, 255, 255, 255, 255, 255, 255},
    {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
   },
   {
    {240, 255, 248, 255, 255, 255, 255, 255, 255, 255, 255},
    {255, 255, 240, 253, 255, 255, 255, 255, 255, 255, 255},
    {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
   },
  },
  {
   {
    {206, 203, 227, 239, 247, 255, 253, 255, 255, 255, 255},
    {207, 199, 220, 236, 243, 252, 252, 255, 255, 255, 255},
    {212, 219, 230, 243, 244, 253, 252, 255, 255, 255, 255},
    {236, 237, 247, 252, 253, 255, 255, 255, 255, 255, 255},
    {240, 240, 248, 255, 255, 255, 255, 255, 255, 255, 255},
    {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
   },
   {
    {230, 233, 249, 255, 255, 255, 255, 255, 255, 255, 255},
    {238, 238, 250, 255, 255, 255, 255, 255, 255, 255, 255},
    {248, 251, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
   },
  },
  {
   {
    {225, 239, 227, 231, 244, 253, 243, 255, 255, 253, 255},
    {232, 234, 224, 228, 242, 249, 242, 252, 251, 251, 255},
    {235, 249, 238, 240, 251, 255, 249, 255, 253, 253, 255},
    {249, 253, 251, 250, 255, 255, 255, 255, 255, 255, 255},
    {251, 250, 249, 255, 255, 255, 255, 255, 255, 255, 255},
    {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
   },
   {
    {243, 244, 250, 250, 255, 255, 255, 255, 255, 255, 255},
    {249, 248, 250, 253, 255, 255, 255, 255, 255, 255, 255},
    {253, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
   },
  },
  };
  // clang-format on
  for (int c = 0; c < 3; ++c)
    for (int p = 0; p < 2; ++p)
      for (int b = 0; b < 6; ++b)
        for (int n = 0; n < 11; ++n)
          EXPECT_EQ(vp6_ac_update_probs[c][p][b][n], ac_update[c][p][b][n]) << c << " " << p << " " << b << " " << n;
}

// The DC context probabilities of nodes 0, 2, 3 and 4: clamp(((p x a + 128)
// >> 8) + b, 1, 255) with (a, b) by context; node 1 is always 1.
TEST(CodingTables, DcContextCoefficients) {
  const int ab[3][4][2] = {{{122, 133}, {78, 171}, {139, 117}, {168, 79}},
                           {{133, 51}, {169, 71}, {214, 44}, {210, 38}},
                           {{142, -16}, {221, -30}, {246, -3}, {203, 17}}};
  // Maps the row of the coefficient table to the tree node it drives. Node 1 has no row, so the
  // second pair belongs to node 2, the third to node 3 and the fourth to node 4.
  const int node[4] = {0, 2, 3, 4};
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(vp6_dc_ctx_coeffs[c][k][0], ab[c][k][0]) << c << " " << k;
      EXPECT_EQ(vp6_dc_ctx_coeffs[c][k][1], ab[c][k][1]) << c << " " << k;
    }
  vp6e_global_init();  // the derivation leaves the processor's SIMD state first
  auto e = std::make_unique<VP6EncoderInstance>();
  // The values include both ends of the range, where rounding and clamping matter most; each of
  // them, and its mirror 255 - p, lies within 1 to 254.
  for (int p : {1, 2, 64, 128, 200, 254}) {
    for (int plane = 0; plane < 2; ++plane)
      for (int n = 0; n < 11; ++n) e->coeff.dc_probs[plane][n] = uint8_t(plane ? 255 - p : p);
    // Called again for each p, since the context probabilities are derived from the DC
    // probabilities just written and do not follow them on their own. The two planes hold mirrored
    // values so that mixing them up would show.
    vp6e_derive_dc_ctx_probs(e.get());
    for (int plane = 0; plane < 2; ++plane)
      for (int c = 0; c < 3; ++c) {
        const int prob = plane ? 255 - p : p;
        for (int k = 0; k < 4; ++k) {
          // For p = 1 with (221, -30) the product gives (221 + 128) >> 8 = 1, the sum is -29 and
          // the clamp lifts it to 1, as a probability of 0 must not arise. For p = 254 with (139,
          // 117) it is 138 + 117 = 255, exactly the upper limit.
          const int v = std::clamp(((prob * ab[c][k][0] + 128) >> 8) + ab[c][k][1], 1, 255);
          EXPECT_EQ(e->coeff.dc_ctx_probs[plane][c][node[k]], v) << p << " " << plane << " " << c << " " << k;
        }
        EXPECT_EQ(e->coeff.dc_ctx_probs[plane][c][1], 1);
      }
  }
}

// ---------------------------------------------------------------------------
// Modes and vectors

TEST(CodingTables, VectorUpdateProbabilities) {
  // Per component: is-long, sign, short tree 0..6, long bits 0..7.
  const int update[2][17] = {{237, 246, 253, 253, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 250, 250, 252},
                             {231, 243, 245, 253, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 251, 251, 254}};
  // The 17 columns are 2 flags, 7 tree nodes and 8 long bits, so long bit 0 stands in column 9.
  // The is-long flag comes before the sign here.
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < 17; ++i) EXPECT_EQ(vp6_mv_update_probs[k][i], update[k][i]) << k << " " << i;
}

// Mode m takes columns 2m and 2m + 1, so the pairs are interleaved, unlike the coder's default
// list, which has ten and ten. In context 1 modes 3 and 4 are 0 in all sixteen entries, in context
// 2 mode 4 is, and the key frame's default statistics have their zero pairs for the same modes.
TEST(CodingTables, ModeStatisticsCodebook) {
  // [context][entry]: element 0 and element 1 of modes 0..9 in turn.
  // clang-format off
  const int codebook[3][16][20] = {
    {
        {9, 15, 32, 25, 7, 19, 9, 21, 1, 12, 14, 12, 3, 18, 14, 23, 3, 10, 0, 4},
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
        {194, 16, 0, 0, 1, 1, 1, 9, 1, 3, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0},
    },
    {
        {41, 22, 1, 0, 1, 31, 0, 0, 0, 0, 0, 1, 1, 7, 0, 1, 98, 25, 4, 10},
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
        {251, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    },
    {
        {2, 3, 2, 3, 0, 2, 0, 2, 0, 0, 11, 4, 1, 4, 0, 2, 3, 2, 0, 4},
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
        {202, 23, 0, 0, 1, 3, 2, 9, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0},
    },
  };
  // clang-format on
  for (int c = 0; c < 3; ++c)
    for (int entry = 0; entry < 16; ++entry)
      for (int i = 0; i < 20; ++i)
        EXPECT_EQ(vp6_mode_stats_codebook[c][entry][i], codebook[c][entry][i]) << c << " " << entry << " " << i;
}

// The mode tree: each node's 0 branch (its modes) and 1 branch, down to the
// leaves.
TEST(CodingTables, ModeTree) {
  // The tree written out as sets of modes, from which the test derives both the masks and the kind
  // of child to expect on each side.
  struct Node {
    std::vector<int> zero, one;  // the modes below each branch
  };
  // Listed by node number. Each set with more than one mode appears again, split in two, at a
  // later node: {5, 6, 8, 9} under node 2 is divided by node 6 into {5, 6} and {8, 9}.
  const Node nodes[9] = {{{0, 2, 3, 4}, {1, 5, 6, 7, 8, 9}},
                         {{0, 2}, {3, 4}},
                         {{1, 7}, {5, 6, 8, 9}},
                         {{0}, {2}},
                         {{3}, {4}},
                         {{1}, {7}},
                         {{5, 6}, {8, 9}},
                         {{5}, {6}},
                         {{8}, {9}}};
  // Sets one bit per mode, so {0, 2} becomes 1 + 4 = 5. Sixteen bits hold the ten modes; the cast
  // is there because the OR is computed as int.
  auto mask = [](const std::vector<int>& modes) {
    uint16_t m = 0;
    for (int x : modes) m = uint16_t(m | (1u << x));
    return m;
  };
  for (int n = 0; n < 9; ++n) {
    const VP6ModeNode& t = kVp6ModeTree[n];
    EXPECT_EQ(t.zero_mask, mask(nodes[n].zero)) << n;
    // The full mask is the union of both branches, so the modes of the 1 branch are those in
    // all_mask and not in zero_mask. Node 3 has 1 and 1 | 4 = 5.
    EXPECT_EQ(t.all_mask, uint16_t(mask(nodes[n].zero) | mask(nodes[n].one))) << n;
    for (int side = 0; side < 2; ++side) {
      const std::vector<int>& below = side ? nodes[n].one : nodes[n].zero;
      const int child = t.child[side];
      if (below.size() == 1) {
        // A leaf is stored as -1 - mode: mode 0 is -1 and mode 9 is -10. The extra 1 keeps mode 0
        // negative, so the sign alone tells a leaf from a node index.
        EXPECT_EQ(child, -1 - below[0]) << n << " " << side;
      } else {
        // Fatal because the child becomes an index on the next line and a negative one would read
        // before the tree. Children lying strictly after their parent also means that a walk down
        // the tree cannot loop.
        ASSERT_GT(child, n) << n << " " << side;
        EXPECT_EQ(kVp6ModeTree[child].all_mask, mask(below)) << n << " " << side;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Huffman tokens

// The count of a run of blocks: 1 and 2 as 00 and 01, 3..6 as 10 and two
// bits of n - 3, 7..10 as 110 and two bits of n - 7, 11..74 as 111 and six
// bits of n - 11.
TEST(CodingTables, BlockRunCountCode) {
  struct Row {
    uint32_t n;
    const char* bits;
  };
  // The rows take the first and last count of each range, where a wrong base would show. For 42
  // the payload is 42 - 11 = 31 = 011111 after the prefix 111; 74 gives 63, the largest six bits
  // can hold.
  const Row rows[] = {{1, "00"},         {2, "01"},         {3, "1000"},      {4, "1001"},
                      {6, "1011"},       {7, "11000"},      {10, "11011"},    {11, "111000000"},
                      {12, "111000001"}, {42, "111011111"}, {74, "111111111"}};
  for (const Row& r : rows) {
    uint8_t buf[8] = {};
    VP6BitWriter w;
    // The writer is bound to the buffer and its size first, and the flush has to come before the
    // buffer is read, because a code need not end on a byte boundary and its last bits would
    // otherwise be missing.
    vp6e_bits_start(&w, buf, sizeof buf);
    vp6e_put_block_run_count(&w, r.n);
    vp6e_bits_flush(&w);
    const size_t len = std::strlen(r.bits);
    // The position counts whole bytes after the flush: a code of 2 to 5 bits takes one byte, the
    // nine-bit codes from 11 up take two.
    EXPECT_EQ(w.pos, (len + 7) / 8) << r.n;
    std::string got;
    // Bits are read back from the most significant end: bit 0 is the top bit of byte 0 and bit 8
    // the top bit of byte 1.
    for (size_t i = 0; i < 8 * size_t(w.pos); ++i) got += char('0' + ((buf[i / 8] >> (7 - i % 8)) & 1));
    // The padding is compared as well: 3 must come out as 1000 followed by four 0 bits, and 12 as
    // 111000001 followed by seven.
    EXPECT_EQ(got, std::string(r.bits) + std::string(8 * w.pos - len, '0')) << r.n;
  }
}

}  // namespace
