// Small operations of the frame loop, the block coder and the token costs:
// a token's cost from the cost tables, the key frame's intra error, the
// motion measures of a decision's vectors, the filter variance of the
// adaptive interpolation and the 12 x 12 copy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "tests/tools/vp6_support.h"
#include "vp6/encoder/vp6e_frame_ops.h"
#include "vp6/encoder/vp6e_golden.h"
#include "vp6/encoder/vp6e_internal.h"

namespace {

// A token costs its table entry (DC by plane, AC by context, plane and band)
// and 64 per extra bit; the sign is in the entry.
TEST(CodingOps, TokenCostIsTheTableEntryAndTheExtraBits) {
  auto e = std::make_unique<VP6EncoderInstance>();
  for (int p = 0; p < 2; ++p)
    for (int t = 0; t < 12; ++t) e->dc_token_cost[p][t] = 1000 * p + t + 1;
  for (int c = 0; c < 3; ++c)
    for (int p = 0; p < 2; ++p)
      for (int b = 0; b < 6; ++b)
        for (int t = 0; t < 12; ++t) e->ac_token_cost[c][p][b][t] = 100000 * c + 10000 * p + 100 * b + t + 1;
  struct Row {
    uint32_t token;
    int32_t band, plane;
    uint32_t context, cost;
  };
  const Row rows[] = {
      {VP6_TOKEN_ZERO, -1, 0, 0, 1},               // the DC: context and band play no part
      {VP6_TOKEN_ONE, -1, 1, 2, 1002},             //
      {VP6_TOKEN_CAT1, -1, 0, 1, 6 + 64},          // one extra bit
      {VP6_TOKEN_CAT6, -1, 1, 0, 1011 + 64 * 11},  // eleven
      {VP6_TOKEN_EOB, 0, 0, 0, 12},
      {VP6_TOKEN_ZERO, 3, 1, 2, 200000 + 10000 + 300 + 1},
      {VP6_TOKEN_FOUR, 5, 0, 1, 100000 + 500 + 5},
      {VP6_TOKEN_CAT3, 2, 1, 0, 10000 + 200 + 8 + 64 * 3},
      {VP6_TOKEN_CAT5, 4, 0, 2, 200000 + 400 + 10 + 64 * 5},
  };
  for (const Row& r : rows)
    EXPECT_EQ(vp6e_token_cost(e.get(), r.token, r.band, r.plane, r.context), r.cost)
        << r.token << " " << r.band << " " << r.plane << " " << r.context;
}

// Every macroblock becomes intra and adds its intra error (the variance of
// its four luma blocks) / 256, held to 100..20000; the error histogram of
// the next decision starts even.
TEST(CodingOps, KeyFrameErrorOfEachMacroblock) {
  const int32_t w = 48, h = 16;  // three macroblocks
  VP6EncoderConfig c;
  vp6e_default_config(&c);
  c.frame_size = (w << 16) | h;
  c.prefilter_level = 0;  // the source as given
  VP6EncoderInstance* e = nullptr;
  ASSERT_EQ(vp6e_start_encoder(&e, &c), 1);
  vp6test::Picture p(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t v = 90;                               // flat: error 0, counted as 100
      if (x >= 16 && x < 32) v = (y & 1) ? 16 : 0;  // 4 x (64 x 32 x 256 - 512^2) / 256 = 4096
      if (x >= 32) v = ((x + y) & 1) ? 255 : 0;     // far above 20000
      p.y[size_t(y) * size_t(w) + size_t(x)] = v;
    }
  std::memset(p.u.data(), 128, p.u.size());
  std::memset(p.v.data(), 128, p.v.size());
  std::vector<uint8_t> out(vp6e_frame_capacity(w, h));
  VP6InputImage img = p.image();
  int32_t key = 0;
  ASSERT_GT(vp6e_compress_frame(e, &img, out.data(), uint32_t(out.size()), &key), 0);
  for (int32_t col = 0; col < 3; ++col) vp6_set_mb(e->mb_info[vp6e_grid_pos(e, 0, col)], VP6_MODE_GOLDEN_NEW, {4, 4});
  e->decision.mode_mv_bits = 77;
  EXPECT_EQ(vp6e_key_frame_error(e), 100u + 4096u + 20000u);
  for (int32_t col = 0; col < 3; ++col) {
    const VP6MbInfo& info = e->mb_info[vp6e_grid_pos(e, 0, col)];
    EXPECT_EQ(vp6_mb_mode(info), uint32_t(VP6_MODE_INTRA)) << col;
    EXPECT_EQ(vp6_mb_mv(info).x | vp6_mb_mv(info).y, 0) << col;
  }
  EXPECT_EQ(e->decision.mode_mv_bits, 0u);
  for (uint32_t bin : e->md.cost_histogram) EXPECT_EQ(bin, uint32_t(e->all_blocks) / 4);
  vp6e_stop_encoder(&e);
}

// The mean vector size is the larger mean absolute component, the
// variances (n x sum of squares - square of sum) / n^2; without vectors all
// are 0.
TEST(CodingOps, MotionMeasuresOfTheCountedVectors) {
  struct Row {
    std::vector<std::pair<int, int>> vectors;
    int64_t mean, var_x, var_y;
  };
  const Row rows[] = {
      {{}, 0, 0, 0},
      {{{8, -4}}, 8, 0, 0},
      {{{4, 0}, {-4, 0}}, 4, 16, 0},                 // a mean of 0 across, spread 4
      {{{1, 10}, {3, 10}, {5, 10}}, 10, 2, 0},       // (3 x 35 - 81) / 9 = 2
      {{{0, 3}, {0, -5}, {0, 2}, {0, 0}}, 2, 0, 9},  // (4 x 38 - 0) / 16 = 9
  };
  for (const Row& r : rows) {
    int64_t s[7] = {};
    for (const auto& [x, y] : r.vectors) {
      s[0] += 1;
      s[1] += std::abs(x);
      s[2] += std::abs(y);
      s[3] += x;
      s[4] += y;
      s[5] += x * x;
      s[6] += y * y;
    }
    int64_t mean = -1, vx = -1, vy = -1;
    vp6e_motion_measures(s, &mean, &vx, &vy);
    EXPECT_EQ(mean, r.mean) << r.vectors.size();
    EXPECT_EQ(vx, r.var_x) << r.vectors.size();
    EXPECT_EQ(vy, r.var_y) << r.vectors.size();
  }
}

// The 16 samples of rows and columns 0, 2, 4 and 6: (16 x sum of squares -
// square of sum) >> 8; the samples between them play no part.
TEST(CodingOps, FilterVarianceOfTheEvenSamples) {
  struct Row {
    const char* name;
    uint8_t (*sample)(int r, int c);
    uint32_t variance;
  };
  const Row rows[] = {
      {"flat", [](int, int) -> uint8_t { return 77; }, 0},
      {"odd samples differ", [](int r, int c) -> uint8_t { return (r | c) & 1 ? 250 : 10; }, 0},
      {"even samples alternate", [](int, int c) -> uint8_t { return (c & 2) ? 255 : 0; }, 16256},
      {"one bright sample", [](int r, int c) -> uint8_t { return r == 4 && c == 6 ? 16 : 0; }, 15},  // 3840 >> 8
  };
  const int32_t stride = 20;
  for (const Row& row : rows) {
    std::vector<uint8_t> block(size_t(stride) * 8, 0);
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) block[size_t(r * stride + c)] = row.sample(r, c);
    EXPECT_EQ(vp6e_filter_variance(block.data(), stride), row.variance) << row.name;
  }
}

// Twelve rows of twelve bytes, each at its stride; nothing around them moves.
TEST(CodingOps, Copy12x12) {
  vp6e_global_init();  // the processor's copy kernel
  std::vector<uint8_t> src(30 * 14), dst(16 * 14, 0xEE);
  for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 13 + 1);
  vp6e_copy12x12(src.data() + 30 + 2, dst.data() + 16 + 1, 30, 16);
  for (int r = 0; r < 14; ++r)
    for (int c = 0; c < 16; ++c) {
      const bool inside = r >= 1 && r < 13 && c >= 1 && c < 13;
      const uint8_t want = inside ? src[size_t(r * 30 + (c - 1) + 2)] : 0xEE;
      EXPECT_EQ(dst[size_t(r * 16 + c)], want) << r << " " << c;
    }
}

}  // namespace
