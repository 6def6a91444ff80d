#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "vp6/decoder/vp6d_bool.h"
#include "vp6/encoder/vp6e_internal.h"
#include "vp6/encoder/vp6e_rd.h"
#include "vp6/encoder/vp6e_token_syntax.h"

namespace {

TEST(TokenTable, CategoriesAndSigns) {
  vp6e_build_token_table();
  struct {
    int v;
    uint32_t token, value;
  } cases[] = {{0, 0, 0},   {1, 1, 0},   {-1, 1, 1},   {4, 4, 0},        {-4, 4, 1},       {5, 5, 0},   {-6, 5, 3},
               {7, 6, 0},   {10, 6, 6},  {11, 7, 0},   {18, 7, 14},      {19, 8, 0},       {34, 8, 30}, {35, 9, 0},
               {66, 9, 62}, {67, 10, 0}, {-67, 10, 1}, {2046, 10, 3958}, {-2048, 10, 3963}};
  for (const auto& c : cases) {
    const VP6TokenEntry t = vp6_token_table[c.v];
    EXPECT_EQ(t.token, c.token) << c.v;
    EXPECT_EQ(t.value, c.value) << c.v;
  }
  // -2048: category 6, extra value 1981, sign 1.
  EXPECT_EQ(vp6_token_table[-2048].value >> 1, 1981);
}

// An instance with just what tokenising needs.
struct Tokeniser {
  VP6EncoderInstance e{};
  std::vector<VP6TokenRecord> list = std::vector<VP6TokenRecord>(4096);
  uint8_t above = 0, left = 0;
  Tokeniser() {
    vp6e_build_token_table();
    e.tokens = list.data();
    e.token_capacity = list.size();
    e.version = 6;
    e.width_flag = 1;
    vp6e_build_scan_order(&e, vp6_default_scan_bands);
    vp6e_reset_token_stats(&e);
  }
  uint8_t block(const int16_t* c, int plane = 0) { return vp6e_count_coeff_stats(&e, c, plane, &above, &left); }
};

TEST(Tokenise, EmptyBlockIsZeroDcAndEndOfBlock) {
  Tokeniser t;
  int16_t c[64] = {};
  EXPECT_EQ(t.block(c), t.e.idct_selector[1]);
  ASSERT_EQ(t.e.token_count, 2u);
  EXPECT_EQ(t.list[0].token, VP6_TOKEN_ZERO);
  EXPECT_EQ(t.list[1].token, VP6_TOKEN_EOB);
  EXPECT_EQ(t.e.stats.ac[0][0][0][VP6_TOKEN_EOB], 1u);
  EXPECT_EQ(t.above, 0);
}

// The count of a block without AC levels from its DC alone gives what the
// count of its coefficients gives: records, statistics, runs (past the run
// limit of the Huffman variant), contexts and selectors, on both planes.
TEST(Tokenise, DcOnlyCountMatchesTheFullCount) {
  Tokeniser full, dc_only;
  for (int n = 0; n < 200; ++n) {
    int16_t c[64] = {};
    c[0] = int16_t(n % 90 < 80 ? 0 : (n % 3 == 0 ? -2048 : (n % 3 == 1 ? 1 : 2046 - n)));
    const int plane = (n / 7) % 2;
    ASSERT_EQ(full.block(c, plane), vp6e_count_dc_stats(&dc_only.e, c[0], plane, &dc_only.above, &dc_only.left)) << n;
    ASSERT_EQ(full.above, dc_only.above);
    ASSERT_EQ(full.left, dc_only.left);
  }
  vp6e_close_block_runs(&full.e);
  vp6e_close_block_runs(&dc_only.e);
  ASSERT_EQ(full.e.token_count, dc_only.e.token_count);
  for (size_t i = 0; i < full.e.token_count; ++i) {
    EXPECT_EQ(full.list[i].token, dc_only.list[i].token) << i;
    EXPECT_EQ(full.list[i].value, dc_only.list[i].value) << i;
    EXPECT_EQ(full.list[i].left, dc_only.list[i].left) << i;
    EXPECT_EQ(full.list[i].above, dc_only.list[i].above) << i;
  }
  EXPECT_EQ(std::memcmp(&full.e.stats, &dc_only.e.stats, sizeof full.e.stats), 0);
}

TEST(Tokenise, LastPositionHasNoEndOfBlock) {
  Tokeniser t;
  int16_t c[64] = {};
  c[0] = 3;
  c[63] = -1;
  EXPECT_EQ(t.block(c), t.e.idct_selector[63]);
  ASSERT_EQ(t.e.token_count, 3u);  // DC, a run of 62 zeros, the last coefficient
  EXPECT_EQ(t.list[1].token, VP6_TOKEN_ZERO);
  EXPECT_EQ(t.list[1].value, 61u);
  EXPECT_EQ(t.list[2].token, VP6_TOKEN_ONE);
  EXPECT_EQ(t.list[2].value, 1u);
  EXPECT_EQ(t.above, 1);
  EXPECT_EQ(t.left, 1);
  EXPECT_EQ(t.e.stats.run_hist[0][62], 1u);  // the run starts at position 1: model 0
}

TEST(Tokenise, RunStartingBeforeSixUsesTheFirstModel) {
  Tokeniser t;
  int16_t c[64] = {};
  c[4] = 2;
  c[9] = 1;
  t.block(c);
  EXPECT_EQ(t.e.stats.run_hist[0][4], 1u);  // positions 5..8
  EXPECT_EQ(t.e.stats.run_total[1], 0u);
}

TEST(Tokenise, RunsOfEmptyBlocksCloseAt74) {
  Tokeniser t;
  int16_t c[64] = {};
  for (int i = 0; i < 75; ++i) t.block(c);
  vp6e_close_block_runs(&t.e);
  // DC records are every second record: the first starts a run of 74, the
  // 75th a new run of 1; the end-of-block runs likewise.
  EXPECT_EQ(t.list[0].value, 74u);
  EXPECT_EQ(t.list[1].value, 74u);
  EXPECT_EQ(t.list[2 * 74].value, 1u);
  EXPECT_EQ(t.list[2 * 74 + 1].value, 1u);
  EXPECT_EQ(t.e.stats.dc_huff[0][VP6_TOKEN_ZERO], 2u);
  EXPECT_EQ(t.e.stats.dc[0][VP6_TOKEN_ZERO], 75u);
}

// The boolean-coded profiles' count against a plain walk of the 64
// coefficients in scan order: records, statistics and selectors of sparse and
// dense blocks, with room for every record and with a list too short, where
// the records that fit are the same and the count goes on.
TEST(Tokenise, BooleanProfileCountMatchesAPlainWalk) {
  for (const size_t capacity : {size_t(4096 * 8), size_t(150)}) {
    Tokeniser t;
    std::vector<VP6TokenRecord> list(capacity);
    t.e.tokens = list.data();
    t.e.token_capacity = capacity;
    t.e.profile = 1;
    VP6TokenStats want{};
    std::vector<VP6TokenRecord> records;
    uint8_t above = 0, left = 0;
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    for (int n = 0; n < 400; ++n) {
      int16_t c[64] = {};
      const int fill = n % 5 == 0 ? 60 : int(next() % 12);  // percent of AC positions set
      for (int k = 0; k < 64; ++k)
        if (k == 0 ? next() % 3 != 0 : int(next() % 100) < fill)
          c[k] = int16_t(next() % 2 ? int(next() % 5) + 1 : -int(next() % 3000 % 2048) - 1);
      if (n % 7 == 3) c[63] = 9;
      const int plane = n % 3 == 2 ? 1 : 0;

      // The plain walk.
      ++want.pos_blocks;
      for (int k = 1; k < 64; ++k) want.pos_nonzero[k] += c[k] != 0;
      const VP6TokenEntry dt = vp6_token_table[c[0]];
      records.push_back({dt.token, dt.value, left, above});
      ++want.dc[plane][dt.token];
      above = left = uint8_t(c[0] != 0);
      uint32_t ctx = dt.token == 0 ? 0 : (dt.token == 1 ? 1 : 2);
      int last = 0;
      for (int i = 1; i < 64; ++i)
        if (c[t.e.coeff_order[i]]) last = i;
      for (int i = 1; i <= last;) {
        int j = i;
        while (c[t.e.coeff_order[j]] == 0) ++j;
        if (j > i) {
          records.push_back({VP6_TOKEN_ZERO, uint16_t(j - i - 1), 0, 0});
          ++want.ac[plane][ctx][vp6_coeff_band[i]][VP6_TOKEN_ZERO];
          ++want.run_hist[i >= 6][j - i];
          ++want.run_total[i >= 6];
          ctx = 0;
        }
        const VP6TokenEntry tk = vp6_token_table[c[t.e.coeff_order[j]]];
        records.push_back({tk.token, tk.value, 0, 0});
        ++want.ac[plane][ctx][vp6_coeff_band[j]][tk.token];
        ctx = tk.token == 1 ? 1 : 2;
        i = j + 1;
      }
      if (last < 63) {
        records.push_back({VP6_TOKEN_EOB, 0, 0, 0});
        ++want.ac[plane][ctx][vp6_coeff_band[last + 1]][VP6_TOKEN_EOB];
      }
      const uint8_t selector = t.e.idct_selector[last < 63 ? last + 1 : 63];
      ASSERT_EQ(vp6e_count_coeff_stats(&t.e, c, plane, &t.above, &t.left), selector) << capacity << " " << n;
      ASSERT_EQ(t.above, above);
      ASSERT_EQ(t.left, left);
      ASSERT_EQ(t.e.token_count, records.size()) << capacity << " " << n;
    }
    for (size_t i = 0; i < std::min(capacity, records.size()); ++i) {
      ASSERT_EQ(list[i].token, records[i].token) << capacity << " " << i;
      ASSERT_EQ(list[i].value, records[i].value) << capacity << " " << i;
      ASSERT_EQ(list[i].left, records[i].left) << capacity << " " << i;
      ASSERT_EQ(list[i].above, records[i].above) << capacity << " " << i;
    }
    EXPECT_EQ(std::memcmp(&t.e.stats, &want, sizeof want), 0) << capacity;
  }
}

TEST(TokenProbabilities, FromCounts) {
  uint32_t counts[12] = {};
  uint8_t p[11];
  uint32_t branch[11][2];
  vp6e_token_probs_from_counts(counts, p, branch);
  for (int n = 0; n < 11; ++n) EXPECT_EQ(p[n], 128);  // no counts: nothing known

  counts[VP6_TOKEN_EOB] = 90;
  counts[VP6_TOKEN_ONE] = 10;
  vp6e_token_probs_from_counts(counts, p, branch);
  EXPECT_EQ(p[0], 228);  // 90 x 255 / 100 = 229, even values only
  EXPECT_EQ(p[1], 254);  // all end of block against zero
  EXPECT_EQ(p[2], 254);  // all one against two or more
  EXPECT_EQ(p[3], 128);  // an empty branch keeps its value
  EXPECT_EQ(branch[0][0], 90u);
  EXPECT_EQ(branch[0][1], 10u);
}

TEST(TokenProbabilities, DcContexts) {
  vp6e_global_init();  // the derivation leaves the processor's SIMD state first
  VP6EncoderInstance e{};
  std::memset(e.coeff.dc_probs, 128, sizeof e.coeff.dc_probs);
  vp6e_derive_dc_ctx_probs(&e);
  EXPECT_EQ(e.coeff.dc_ctx_probs[0][0][0], ((128 * 122 + 128) >> 8) + 133);
  EXPECT_EQ(e.coeff.dc_ctx_probs[0][2][0], ((128 * 142 + 128) >> 8) - 16);
  EXPECT_EQ(e.coeff.dc_ctx_probs[1][1][1], 1);
  e.coeff.dc_probs[0][0] = 1;
  vp6e_derive_dc_ctx_probs(&e);
  EXPECT_EQ(e.coeff.dc_ctx_probs[0][2][0], 1);  // (1 x 142 + 128) >> 8 - 16, clamped
}

// The boolean-coded syntax of token records, one record at a time, read back
// bit by bit at the probabilities the token tree, the run tree and the
// alphabet's extra bits name.  The sets hold distinct values, so a bit coded
// at another node reads back wrong.
TEST(TokenSyntax, EachRecordCodesItsTreePath) {
  vp6e_build_token_table();
  uint8_t dc[11], ac[3][6][11], run[2][14];
  uint8_t next = 3;
  auto fill = [&](uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i, next = uint8_t(next + 7)) p[i] = uint8_t(next % 250 + 3);
  };
  fill(dc, sizeof dc);
  fill(&ac[0][0][0], sizeof ac);
  fill(&run[0][0], sizeof run);
  struct Bit {
    int bit;
    int prob;
  };
  const auto tail = [](std::vector<Bit> path, int extra_bits, uint32_t extra, const uint8_t* probs, int sign) {
    for (int k = 0; k < extra_bits; ++k) path.push_back({int((extra >> (extra_bits - 1 - k)) & 1), probs[k]});
    path.push_back({sign, 128});
    return path;
  };
  const uint8_t* cat2 = kVp6CategoryProbs[1];
  const uint8_t* cat6 = kVp6CategoryProbs[5];
  struct Row {
    const char* name;
    int16_t value;         // the coefficient a non-zero record codes
    uint32_t token, run;   // the record (run: the length - 1 of a zero run)
    int32_t pos, context;  // where it is coded
    std::vector<Bit> bits;
    int32_t pos_after;
    uint32_t context_after;
    bool goes_on;
  };
  const uint8_t* a00 = ac[0][0];  // context 0, band of position 1
  const uint8_t* a02 = ac[0][2];  // context 0, positions 5..10
  const uint8_t* a23 = ac[2][3];  // context 2, positions 11..21
  const uint8_t* a15 = ac[1][5];  // context 1, positions 37..63
  const Row rows[] = {
      {"zero_dc", 0, VP6_TOKEN_ZERO, 0, 0, 0, {{0, dc[0]}}, 1, 0, true},
      {"dc_minus_two", -2, 0, 0, 0, 0, {{1, dc[0]}, {1, dc[2]}, {0, dc[3]}, {0, dc[4]}, {1, 128}}, 1, 2, true},
      {"dc_nine_category_2", 9, 0, 0, 0, 0,
       tail({{1, dc[0]}, {1, dc[2]}, {1, dc[3]}, {0, dc[6]}, {1, dc[7]}}, 2, 2, cat2, 0), 1, 2, true},
      {"end_of_block_at_1", 0, VP6_TOKEN_EOB, 0, 1, 0, {{0, a00[0]}, {0, a00[1]}}, 1, 0, false},
      {"one_at_1_sends_node_0", -1, 0, 0, 1, 0, {{1, a00[0]}, {0, a00[2]}, {1, 128}}, 2, 1, true},
      {"run_of_3_from_3",
       0,
       VP6_TOKEN_ZERO,
       2,
       3,
       2,
       {{0, ac[2][1][0]}, {1, ac[2][1][1]}, {0, run[0][0]}, {1, run[0][1]}, {0, run[0][3]}},
       6,
       0,
       true},
      {"one_after_a_run_skips_node_0", 1, 0, 0, 6, 0, {{0, a02[2]}, {0, 128}}, 7, 1, true},
      {"run_of_6_from_5_first_model",
       0,
       VP6_TOKEN_ZERO,
       5,
       5,
       0,
       {{0, a02[0]}, {1, a02[1]}, {1, run[0][0]}, {0, run[0][4]}, {0, run[0][5]}, {1, run[0][6]}},
       11,
       0,
       true},
      {"run_of_13_from_7_escape",
       0,
       VP6_TOKEN_ZERO,
       12,
       7,
       0,
       {{0, a02[0]},
        {1, a02[1]},
        {1, run[1][0]},
        {1, run[1][4]},
        {0, run[1][8]},
        {0, run[1][9]},
        {1, run[1][10]},
        {0, run[1][11]},
        {0, run[1][12]},
        {0, run[1][13]}},
       20,
       0,
       true},
      {"four_at_12",
       4,
       0,
       0,
       12,
       2,
       {{1, a23[0]}, {1, a23[2]}, {0, a23[3]}, {1, a23[4]}, {1, a23[5]}, {0, 128}},
       13,
       2,
       true},
      {"minus_2048_at_63", -2048, 0, 0, 63, 1,
       tail({{1, a15[0]}, {1, a15[2]}, {1, a15[3]}, {1, a15[6]}, {1, a15[8]}, {1, a15[10]}}, 11, 1981, cat6, 1), 64, 2,
       true},
  };
  std::vector<uint8_t> buf(1024);
  VP6BoolEncoder b{};
  vp6e_bool_start(&b, buf.data(), uint32_t(buf.size()));
  for (const Row& r : rows) {
    VP6TokenRecord t{};
    if (r.value != 0) {
      t.token = vp6_token_table[r.value].token;
      t.value = vp6_token_table[r.value].value;
    } else {
      t.token = uint8_t(r.token);
      t.value = uint16_t(r.run);
    }
    int32_t pos = r.pos;
    uint32_t context = uint32_t(r.context);
    EXPECT_EQ(vp6e_encode_block_tokens(&b, t, dc, ac, run, &pos, &context), r.goes_on) << r.name;
    EXPECT_EQ(pos, r.pos_after) << r.name;
    EXPECT_EQ(context, r.context_after) << r.name;
  }
  vp6e_bool_stop(&b);
  VP6BoolDecoder d{};
  vp6_bool_decode_start(&d, buf.data(), b.pos);
  for (const Row& r : rows)
    for (size_t k = 0; k < r.bits.size(); ++k)
      ASSERT_EQ(vp6_bool_decode(&d, r.bits[k].prob), r.bits[k].bit) << r.name << " bit " << k;
  EXPECT_EQ(d.overrun, 0);
}

// The run probabilities the frame's run histogram gives each node: 255 x k0
// / (k0 + k1) of its branch counts, truncating and unclamped (0 and 255
// included), the current value where a node saw no run.
TEST(TokenProbabilities, RunProbabilitiesFromTheHistogram) {
  VP6EncoderInstance e{};
  for (int n = 0; n < 14; ++n) e.coeff.run_probs[0][n] = uint8_t(100 + n);
  // Model 0: 10 runs of 1 (v = 0), 30 of 3 (v = 2), 5 of 20 (v = 19, bits of
  // 11 = 1 1 0 1 0 0 from the least significant).
  e.stats.run_hist[0][1] = 10;
  e.stats.run_hist[0][3] = 30;
  e.stats.run_hist[0][20] = 5;
  uint8_t p[14];
  uint32_t branch[14][2];
  vp6e_derive_run_probs(&e, 0, p, branch);
  const uint8_t want[14] = {255 * 40 / 45, 255 * 10 / 40, 255, 255, 0, 105, 106, 107, 0, 0, 255, 0, 255, 255};
  const uint32_t want_branch[14][2] = {{40, 5}, {10, 30}, {10, 0}, {30, 0}, {0, 5}, {0, 0}, {0, 0},
                                       {0, 0},  {0, 5},   {0, 5},  {5, 0},  {0, 5}, {5, 0}, {5, 0}};
  for (int n = 0; n < 14; ++n) {
    EXPECT_EQ(p[n], want[n]) << "node " << n;
    EXPECT_EQ(branch[n][0], want_branch[n][0]) << "node " << n;
    EXPECT_EQ(branch[n][1], want_branch[n][1]) << "node " << n;
  }
  // Runs of 5..8 (v = 4..7) reach the nodes below node 4.
  e.stats.run_hist[1][5] = 3;
  e.stats.run_hist[1][8] = 1;
  for (int n = 0; n < 14; ++n) e.coeff.run_probs[1][n] = 77;
  vp6e_derive_run_probs(&e, 1, p, branch);
  const uint8_t want1[14] = {0, 77, 77, 77, 255, 255 * 3 / 4, 255, 0, 77, 77, 77, 77, 77, 77};
  for (int n = 0; n < 14; ++n) EXPECT_EQ(p[n], want1[n]) << "model 1 node " << n;
  // A fixed scan order keeps every value.
  e.cfg.fixed_scan_order = 1;
  vp6e_derive_run_probs(&e, 0, p, branch);
  for (int n = 0; n < 14; ++n) EXPECT_EQ(p[n], 100 + n) << "fixed, node " << n;
}

// The rate of a quantised block from the cost tables: the DC's token, then
// along the scan order each run of zeros as a zero token in its context and
// band plus the run's length (the first model below position 6), each level's
// token, and the end of block unless position 63 holds a level; every token
// with 64 per extra bit.  The tables hold distinct costs, so a wrong
// context, band, plane or model shows.  Under the default and a reordered
// scan.
TEST(TrialCost, BlockTokenCostWalksTheScan) {
  VP6EncoderInstance e{};
  vp6e_build_token_table();
  for (int p = 0; p < 2; ++p)
    for (int t = 0; t < 12; ++t) e.dc_token_cost[p][t] = 1000 * p + 7 * t + 3;
  for (int c = 0; c < 3; ++c)
    for (int p = 0; p < 2; ++p)
      for (int b = 0; b < 6; ++b)
        for (int t = 0; t < 12; ++t) e.ac_token_cost[c][p][b][t] = 100000 * c + 10000 * p + 1000 * b + 11 * t + 5;
  for (int m = 0; m < 2; ++m)
    for (int j = 0; j < 64; ++j) e.run_cost[m][j] = 500000 * (m + 1) + 13 * j;
  const auto dc = [&](int p, int t) { return uint32_t(e.dc_token_cost[p][t]); };
  const auto ac = [&](int c, int p, int b, int t) { return uint32_t(e.ac_token_cost[c][p][b][t]); };
  const auto run = [&](int m, int j) { return uint32_t(e.run_cost[m][j]); };
  enum {
    Z = VP6_TOKEN_ZERO,
    ONE = VP6_TOKEN_ONE,
    TWO = VP6_TOKEN_TWO,
    THREE = VP6_TOKEN_THREE,
    FOUR = VP6_TOKEN_FOUR,
    CAT1 = VP6_TOKEN_CAT1,
    CAT6 = VP6_TOKEN_CAT6,
    EOB = VP6_TOKEN_EOB
  };
  struct Row {
    const char* name;
    int32_t plane;
    std::vector<std::pair<int, int16_t>> levels;  // scan index, level
    uint32_t want;
  };
  const Row rows[] = {
      {"empty", 0, {}, dc(0, Z) + ac(0, 0, 0, EOB)},
      {"dc_and_one", 1, {{0, 3}, {1, -1}}, dc(1, THREE) + ac(2, 1, 0, ONE) + ac(1, 1, 1, EOB)},
      {"run_to_a_category_1",
       0,
       {{4, 5}},
       dc(0, Z) + ac(0, 0, 0, Z) + run(0, 3) + 64 + ac(0, 0, 1, CAT1) + ac(2, 0, 2, EOB)},
      {"run_from_2_to_7_first_model",
       0,
       {{1, 2}, {7, 1}},
       dc(0, Z) + ac(0, 0, 0, TWO) + ac(2, 0, 1, Z) + run(0, 5) + ac(0, 0, 2, ONE) + ac(1, 0, 2, EOB)},
      {"run_from_6_second_model",
       1,
       {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {9, -4}},
       dc(1, Z) + ac(0, 1, 0, ONE) + ac(1, 1, 1, ONE) + ac(1, 1, 1, ONE) + ac(1, 1, 1, ONE) + ac(1, 1, 2, ONE) +
           ac(1, 1, 2, Z) + run(1, 3) + ac(0, 1, 2, FOUR) + ac(2, 1, 2, EOB)},
      {"only_63_no_end_of_block",
       0,
       {{0, -70}, {63, 1}},
       dc(0, CAT6) + 64 * 11 + ac(2, 0, 0, Z) + run(0, 62) + ac(0, 0, 5, ONE)},
  };
  // The default bands reversed: the scan order turns around.
  uint8_t bands[64] = {0};
  for (int p = 1; p < 64; ++p) bands[p] = vp6_default_scan_bands[64 - p];
  for (const uint8_t* order : {vp6_default_scan_bands, static_cast<const uint8_t*>(bands)}) {
    e.version = 6;
    vp6e_build_scan_order(&e, order);
    for (const Row& r : rows) {
      int16_t q[64] = {};
      for (const auto& [i, v] : r.levels) q[e.coeff_order[i]] = v;
      EXPECT_EQ(vp6e_block_token_cost(&e, q, r.plane), r.want) << r.name;
      EXPECT_EQ(vp6e_block_token_cost(&e, q, r.plane, vp6e_nonzero_mask(q)), r.want) << r.name;
    }
  }
}

// The distortion of a quantised block: 4 x the sum of (level x factor -
// coefficient)^2 over the 64 positions, levels in zig-zag order against
// coefficients in natural order, at most 2^32 - 1.
TEST(TrialCost, BlockDistortionIsTheQuantisationError) {
  int16_t dequant[64];
  for (int k = 0; k < 64; ++k) dequant[k] = int16_t(k == 0 ? 8 : 10 + k);
  struct Row {
    const char* name;
    std::vector<std::pair<int, int16_t>> dct;     // zig-zag position, coefficient
    std::vector<std::pair<int, int16_t>> levels;  // zig-zag position, level
    uint32_t want;
  };
  const int32_t f5 = 15, f10 = 20;  // the factors of zig-zag positions 5 and 10
  const Row rows[] = {
      {"nothing", {}, {}, 0},
      {"dc_off_by_5", {{0, 21}}, {{0, 2}}, 4 * 25},
      {"exact_levels", {{0, 16}, {5, int16_t(-3 * f5)}}, {{0, 2}, {5, -3}}, 0},
      {"a_level_and_a_dropped_coefficient", {{5, -47}, {10, 7}}, {{5, -3}}, 4 * (2 * 2 + 7 * 7)},
      {"a_level_where_the_coefficient_is_zero", {}, {{10, 1}}, uint32_t(4 * f10 * f10)},
      {"beyond_32_bits", {{0, 32767}, {1, -32768}, {2, 32767}}, {}, UINT32_MAX},
  };
  for (const Row& r : rows) {
    int16_t dct[64] = {}, q[64] = {};
    for (const auto& [k, v] : r.dct) dct[vp6_coeff_zigzag[k]] = v;
    for (const auto& [k, v] : r.levels) q[k] = v;
    EXPECT_EQ(vp6e_block_distortion(dct, q, dequant), r.want) << r.name;
    EXPECT_EQ(vp6e_block_distortion(dct, q, dequant, vp6e_nonzero_mask(q)), r.want) << r.name;
  }
}

}  // namespace
