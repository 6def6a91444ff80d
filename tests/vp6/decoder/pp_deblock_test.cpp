// Deblocking kernels: every form against the plain form on a table of cases
// with guard bytes, the filter table for every limit, and known answers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/vp6/decoder/pp_support.h"

namespace dsptest {
namespace {

using vp6dtest::PPRecord;

// The two filters of one instruction set with the builder that makes their table. They belong
// together because the builders don't agree on a layout: the plain one writes a response per
// index, the MMX one a small block holding the limit. A filter given another set's table would
// read the wrong data.
struct EdgeForm {
  const char* name;
  vp6_pp_deblock_edge_sig* horiz;
  vp6_pp_deblock_edge_sig* vert;
  vp6_pp_build_filter_lut_sig* build;
};
// Each set's edge filters with the table builder of the same set.
std::vector<EdgeForm> edge_forms() {
  std::vector<EdgeForm> forms;
  // The horizontal filters lead the list, and for each one the best vertical filter and builder
  // for the same CPU needs are looked up.
  for (const auto& h : vp6_registry::pp_deblock_horiz_edge.forms())
    forms.push_back({h.name, h.fn, vp6_registry::pp_deblock_vert_edge.best(h.needs),
                     vp6_registry::pp_build_filter_lut.best(h.needs)});
  return forms;
}
const std::vector<EdgeForm> kEdgeForms = edge_forms();

// Chosen around the points where behaviour changes: zero and below (no filtering), 128 and 129
// (where twice the limit reaches and passes the end of the table), 255 and 256, and 40000, which
// doesn't fit a signed 16-bit word.
const int32_t kLimits[] = {-3, 0, 1, 2, 3, 5, 8, 10, 15, 25, 48, 64, 100, 128, 129, 200, 255, 256, 1000, 40000};

class ShortEdges : public testing::TestWithParam<Pattern> {};

TEST_P(ShortEdges, EveryFormMatchesThePlainForm) {
  Rng rng(11 + int(GetParam()));
  for (int32_t limit : kLimits)
    for (int vertical = 0; vertical < 2; ++vertical)
      for (int round = 0; round < 4; ++round) {
        Plane src(24, 24, 64);
        src.fill(GetParam(), rng);
        if (round == 3) vp6dtest::add_block_steps(src, rng, 24, 24);  // real block edges
        std::vector<uint8_t> want;
        // The first form in the list sets the result that the later ones must match, so the order
        // of the registry decides which form is the reference.
        for (const EdgeForm& f : kEdgeForms) {
          PPRecord rec;
          // The table lies in rec's own buffer, so rec has to live until the filter has run. A
          // record per form also keeps one builder's table from reaching the next form.
          const int32_t* table = f.build(&rec.pp, limit);
          ASSERT_NE(table, nullptr);
          Plane p(24, 24, 64);
          // Each form filters a fresh copy, since the kernels work in place.
          vp6dtest::copy_plane(p, src, 24);
          // The two kernels are given different starting points. The vertical one gets the
          // leftmost of the four pixels, two columns before the edge at column 8; the horizontal
          // one gets the first row below the edge at row 8.
          if (vertical)
            f.vert(&rec.pp, p.at(4, 6), p.stride(), table);
          else
            f.horiz(&rec.pp, p.at(8, 4), p.stride(), table);
          // MMX code shares its registers with the x87 floating-point unit, so the SIMD state is
          // ended before other code runs.
          end_simd();
          ASSERT_TRUE(p.guards_intact()) << f.name;
          ASSERT_TRUE(rec.guards_intact()) << f.name;
          // Only the four lines' pixels may change: rows 6..9 (or columns
          // 6..9) of the eight lines.
          for (int r = -8; r < 32; ++r)
            for (int c = -8; c < 32; ++c) {
              const bool inside =
                  vertical ? (r >= 4 && r < 12 && c >= 6 && c < 10) : (c >= 4 && c < 12 && r >= 6 && r < 10);
              if (!inside) {
                ASSERT_EQ(*p.at(r, c), *src.at(r, c)) << f.name << " " << r << "," << c;
              }
            }
          std::vector<uint8_t> got = p.snapshot();
          if (want.empty())
            want = got;
          else
            ASSERT_EQ(got, want) << f.name << " limit " << limit << " vertical " << vertical;
        }
      }
}

INSTANTIATE_TEST_SUITE_P(Cases, ShortEdges, testing::ValuesIn(kAllPatterns),
                         [](const auto& i) { return std::string(pattern_name(i.param)); });

// One line a, b | c, d through both filters of every form.
struct Line {
  int32_t limit;
  uint8_t in[4], out[4];
};

// The table index in these cases is (f + 4) >> 3. A flat step of 40 has f = 3 x 40 = 120, so the
// index is 15; at limit 15 that is also the response v. The inner pixels move by 15 to 115 and
// 125, the outer ones by half of it, 7, to 107 and 133. Lines that aren't flat keep their outer
// pixels. 0 to 255 gives 769 >> 3 = 96, twice the limit of 48, so nothing moves.
TEST(ShortEdges, KnownAnswers) {
  // clang-format off
  const Line lines[] = {
      {2, {100, 100, 102, 102}, {100, 101, 101, 102}},  // flat: f = 6, v = 1
      {15, {100, 100, 140, 140}, {107, 115, 125, 133}},  // flat step of 40: v = 15
      {48, {0, 0, 255, 255}, {0, 0, 255, 255}},          // index 96: beyond 2L
      {0, {10, 50, 200, 30}, {10, 50, 200, 30}},         // limit 0: all zero
      {15, {90, 100, 140, 150}, {90, 108, 132, 150}},    // not flat: f = 120 - 60, v = T(8) = 8
      {4, {90, 100, 140, 150}, {90, 100, 140, 150}},     // the same beyond 2L: no change
      {6, {90, 100, 140, 150}, {90, 104, 136, 150}},     // 8 between L and 2L: T = 2L - 8 = 4
  };
  // clang-format on
  for (const Line& l : lines)
    for (const EdgeForm& f : kEdgeForms)
      for (int vertical = 0; vertical < 2; ++vertical) {
        PPRecord rec;
        const int32_t* table = f.build(&rec.pp, l.limit);
        Plane p(16, 16, 96);
        // The whole plane is painted, margins included, with the outer pixels repeated outwards. A
        // kernel that reads beyond the four pixels therefore sees more of the same.
        for (int r = -Plane::kMargin; r < 16 + Plane::kMargin; ++r)
          for (int c = -Plane::kMargin; c < 96 - Plane::kMargin; ++c) {
            const int along = vertical ? c : r;
            *p.at(r, c) = along <= 0 ? l.in[0] : along == 1 ? l.in[1] : along == 2 ? l.in[2] : l.in[3];
          }
        if (vertical)
          f.vert(&rec.pp, p.at(0, 0), p.stride(), table);
        else
          f.horiz(&rec.pp, p.at(2, 0), p.stride(), table);
        end_simd();
        for (int i = 0; i < 8; ++i)
          for (int k = 0; k < 4; ++k) {
            const uint8_t got = vertical ? *p.at(i, k) : *p.at(k, i);
            EXPECT_EQ(got, l.out[k]) << f.name << " limit " << l.limit << " line " << i << " pixel " << k;
          }
      }
}

TEST(FilterTable, ExactForEveryLimitAndNothingOutsideTheBuffer) {
  for (int32_t limit = -4; limit <= 300; ++limit) {
    PPRecord rec;
    const int32_t* t = vp6_pp_build_filter_lut_c(&rec.pp, limit);
    // 1024 bytes are 256 entries of four bytes, so the returned pointer is the middle of the table
    // and indices from -256 to 255 are valid.
    ASSERT_EQ(reinterpret_cast<const uint8_t*>(t), rec.pp.filter_table_buffer + 1024);
    ASSERT_TRUE(rec.guards_intact()) << limit;
    for (int32_t x = -256; x < 256; ++x) ASSERT_EQ(t[x], vp6_pp_filter_response(x, limit)) << limit << " " << x;
    // The response equals the index up to the limit L, then falls back by one per step and reaches
    // 0 at 2L. With L = 6, index 6 gives 6, 8 gives 4 and 12 gives 0. Beyond 128 the index 2L - 1
    // would lie outside the table, so these checks stop there.
    if (limit >= 1 && limit <= 128) {
      EXPECT_EQ(t[limit - 1], limit - 1);
      EXPECT_EQ(t[limit], limit);
      EXPECT_EQ(t[-limit], -limit);
      EXPECT_EQ(t[2 * limit - 1], 1);
      // At limit 128 the index 2L is 256, one past the last entry.
      if (2 * limit < 256) {
        EXPECT_EQ(t[2 * limit], 0);
      }
    }
    if (limit <= 0) {
      for (int32_t x = -256; x < 256; ++x) ASSERT_EQ(t[x], 0);
    }
  }
  // Above 128 the whole table is the identity from 256 on.
  PPRecord rec;
  const int32_t* t = vp6_pp_build_filter_lut_c(&rec.pp, 256);
  for (int32_t x = -256; x < 256; ++x) EXPECT_EQ(t[x], x);
  PPRecord none;
  // Without a buffer both builders have to return null and not write.
  none.pp.filter_table_buffer = nullptr;
  EXPECT_EQ(vp6_pp_build_filter_lut_c(&none.pp, 5), nullptr);
  EXPECT_EQ(vp6_pp_build_filter_lut_mmx(&none.pp, 5), nullptr);
}

// The block is twelve 16-bit words: four times the limit, four ones and four fours. The limit is
// held between 0 and 32767, so -5 is stored as 0 and 40000 as 32767.
TEST(FilterTable, MmxSetWritesTheLimitBlockAtTheCentre) {
  const int32_t cases[][2] = {{7, 7}, {0, 0}, {-5, 0}, {40000, 32767}};
  for (const auto& c : cases) {
    PPRecord rec;
    const int32_t* block = vp6_pp_build_filter_lut_mmx(&rec.pp, c[0]);
    ASSERT_EQ(reinterpret_cast<const uint8_t*>(block), rec.pp.filter_table_buffer + 1024);
    int16_t v[12];
    // Copied out as bytes because the pointer's type is int32_t while the words are 16 bits wide.
    std::memcpy(v, block, sizeof v);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(v[i], c[1]);
      EXPECT_EQ(v[4 + i], 1);
      EXPECT_EQ(v[8 + i], 4);
    }
    ASSERT_TRUE(rec.guards_intact());
  }
}

const auto kLongForms = vp6_registry::pp_deblock_horiz_edge_long.forms();

class LongEdge : public testing::TestWithParam<Pattern> {};

TEST_P(LongEdge, EveryFormMatchesThePlainFormAtEveryLevel) {
  Rng rng(23 + int(GetParam()));
  // One block has no vertical edge inside it, two have exactly one, and five fill the plane's
  // width of 40 pixels.
  const uint32_t blocks[] = {1, 2, 5};
  for (int32_t level = 0; level < 64; ++level)
    for (uint32_t n : blocks) {
      // The index of the first counter. A start other than 0 on odd levels shows whether a kernel
      // honours the offset.
      const uint32_t f = level % 2 ? 7 : 0;
      // The long filter reads src and writes dst. Only dst is compared, and each form starts from
      // the same copy of dst0.
      Plane src(8 * 5, 32, 96), dst0(8 * 5, 32, 96);
      src.fill(GetParam(), rng);
      if (level % 3 == 0) vp6dtest::add_block_steps(src, rng, 32, 40);
      dst0.fill(Pattern::kRandom, rng);  // rows above: the last band's results
      std::vector<uint8_t> want;
      std::vector<int32_t> want_counts;
      for (const auto& form : kLongForms) {
        PPRecord rec(64);
        rec.pp.level = level;
        // All the long forms get the plain builder's table, unlike the short edges, where each set
        // has its own. It points into rec's buffer, so it is set anew for each record.
        rec.pp.filter_table = vp6_pp_build_filter_lut_c(&rec.pp, vp6_pp_deblock_limits[level]);
        Plane dst(8 * 5, 32, 96);
        vp6dtest::copy_plane(dst, dst0, 32);
        form.fn(&rec.pp, src.at(16, 0), dst.at(16, 0), dst.stride(), n, f, vp6_pp_limit_table);
        end_simd();
        ASSERT_TRUE(dst.guards_intact()) << form.name;
        ASSERT_TRUE(rec.guards_intact()) << form.name;
        // Rows 12..19 of the blocks' columns, and rows 8..15 where vertical
        // edges run; nothing else.
        for (int r = -8; r < 40; ++r)
          for (int c = -8; c < 56; ++c) {
            // The horizontal edge is at row 16 and the filter reaches four rows to either side.
            // The vertical edges belong to the block row above and reach four columns to either
            // side: with two blocks that is columns 4 to 11, with five 4 to 35.
            const bool band = r >= 12 && r < 20 && c >= 0 && c < int(8 * n);
            const bool edges = r >= 8 && r < 16 && c >= 4 && c < int(8 * n) - 4 && n > 1;
            if (!band && !edges) {
              ASSERT_EQ(*dst.at(r, c), *dst0.at(r, c)) << form.name << " " << r << "," << c;
            }
          }
        // Counters: f .. f + 2n - 1 only.
        for (uint32_t i = 0; i < 64; ++i)
          if (i < f || i >= f + 2 * n) {
            ASSERT_EQ(rec.counters[i], 0) << form.name << " counter " << i;
          }
        std::vector<uint8_t> got = dst.snapshot();
        if (want.empty()) {
          want = got;
          want_counts = rec.counts();
        } else {
          // Pixels and counters are both compared, since a form could filter correctly and still
          // count differently.
          ASSERT_EQ(got, want) << form.name << " level " << level << " n " << n;
          ASSERT_EQ(rec.counts(), want_counts) << form.name << " level " << level << " n " << n;
        }
      }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LongEdge, testing::ValuesIn(kAllPatterns),
                         [](const auto& i) { return std::string(pattern_name(i.param)); });

// A column of equal pixels across the edge: smoothed (L >= 2) or corrected
// by a zero response (L = 1), it stays as it is; its counters get 0.
TEST(LongEdge, FlatPlanesStayFlatInEveryForm) {
  for (const auto& form : kLongForms)
    for (int32_t level : {0, 30, 58, 61, 63}) {
      PPRecord rec(16);
      rec.pp.level = level;
      rec.pp.filter_table = vp6_pp_build_filter_lut_c(&rec.pp, vp6_pp_deblock_limits[level]);
      Plane src(24, 32, 64), dst(24, 32, 64);
      // Source and destination start out equal, so a pixel that is left alone and one that is
      // filtered to itself both read 77.
      for (int r = -Plane::kMargin; r < 32 + Plane::kMargin; ++r)
        for (int c = -Plane::kMargin; c < 64 - Plane::kMargin; ++c) *src.at(r, c) = *dst.at(r, c) = 77;
      form.fn(&rec.pp, src.at(16, 0), dst.at(16, 0), dst.stride(), 3, 2, vp6_pp_limit_table);
      end_simd();
      for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 24; ++c) ASSERT_EQ(*dst.at(r, c), 77) << form.name << " level " << level;
      for (int32_t v : rec.counts()) ASSERT_EQ(v, 0);
    }
}

TEST(LongEdge, OneStepIsSmoothedAndCounted) {
  // A step of 6 between two flat halves at level 0 (L = 25 from the limit
  // table, B = 18): both activities are 0, so the 7-tap smoothing runs:
  // rows -4..3 become 100, 101, 102, 102, 104, 105, 105, 106.
  PPRecord rec(4);
  rec.pp.level = 0;
  rec.pp.filter_table = vp6_pp_build_filter_lut_c(&rec.pp, vp6_pp_deblock_limits[0]);
  for (const auto& form : kLongForms) {
    Plane src(8, 32, 96), dst(8, 32, 96);
    for (int r = -Plane::kMargin; r < 32 + Plane::kMargin; ++r)
      for (int c = -Plane::kMargin; c < 96 - Plane::kMargin; ++c) *src.at(r, c) = *dst.at(r, c) = r < 16 ? 100 : 106;
    // The record is shared by all the forms here, so counts left by one must not reach the next.
    rec.clear_counts();
    form.fn(&rec.pp, src.at(16, 0), dst.at(16, 0), dst.stride(), 1, 0, vp6_pp_limit_table);
    end_simd();
    const uint8_t want[8] = {100, 101, 102, 102, 104, 105, 105, 106};
    for (int k = 0; k < 8; ++k)
      for (int c = 0; c < 8; ++c) EXPECT_EQ(*dst.at(12 + k, c), want[k]) << form.name << " row " << k - 4;
    EXPECT_EQ(*dst.at(11, 0), 100);  // row -5 is never written
    EXPECT_EQ(rec.counters[0], 0);
    EXPECT_EQ(rec.counters[1], 0);
  }
}

TEST(LastRow, ReadsTheSourceAndTheFallbackWritesTwoPixels) {
  PPRecord rec(8);
  rec.pp.level = 10;
  rec.pp.filter_table = vp6_pp_build_filter_lut_c(&rec.pp, vp6_pp_deblock_limits[10]);
  Plane src(24, 8, 64), dst(24, 8, 64);
  Rng rng(5);
  src.fill(Pattern::kRandom, rng);  // busy: every line fails the test
  for (int r = -Plane::kMargin; r < 8 + Plane::kMargin; ++r)
    for (int c = -Plane::kMargin; c < 64 - Plane::kMargin; ++c) *dst.at(r, c) = 1;
  // With a single block there is no edge between two blocks, so the call has to leave dst as it
  // is.
  vp6_pp_deblock_last_row(&rec.pp, src.at(0, 0), dst.at(0, 0), dst.stride(), 1, 0, vp6_pp_limit_table);
  EXPECT_EQ(*dst.at(0, 7), 1);  // one block: nothing
  vp6_pp_deblock_last_row(&rec.pp, src.at(0, 0), dst.at(0, 0), dst.stride(), 3, 0, vp6_pp_limit_table);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 24; ++c) {
      // Three blocks meet at columns 8 and 16. The fallback changes one pixel on either side of
      // each, so the marker value 1 has to survive in the other columns.
      const bool edge = c == 7 || c == 8 || c == 15 || c == 16;
      if (!edge) {
        EXPECT_EQ(*dst.at(r, c), 1) << r << "," << c;
      }
    }
  for (int32_t v : rec.counts()) EXPECT_EQ(v, 0);
}

TEST(VarianceEdges, FlatLinesAreSmoothedToThemselves) {
  PPRecord rec(8);
  rec.pp.level = 0;  // L = 25 from the limit table: D = 58
  rec.pp.filter_table = vp6_pp_build_filter_lut_c(&rec.pp, vp6_pp_deblock_limits[0]);
  Plane src(24, 8, 64), dst(24, 8, 64);
  for (int r = -Plane::kMargin; r < 8 + Plane::kMargin; ++r)
    for (int c = -Plane::kMargin; c < 64 - Plane::kMargin; ++c) {
      *src.at(r, c) = 50;
      *dst.at(r, c) = 1;
    }
  vp6_pp_deblock_vert_edges_variance(&rec.pp, src.at(0, 0), dst.at(0, 0), dst.stride(), 3, 2, vp6_pp_limit_table);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 24; ++c) {
      // The edges at columns 8 and 16 each write four pixels to either side, and the two spans
      // meet at column 12. The first and last four columns belong to no inner edge and keep the
      // marker 1.
      const bool written = (c >= 4 && c < 12) || (c >= 12 && c < 20);
      EXPECT_EQ(*dst.at(r, c), written ? 50 : 1) << r << "," << c;
    }
  for (int32_t v : rec.counts()) EXPECT_EQ(v, 0);
  // A step across each edge: the variances go to both blocks, uncapped.
  for (int r = -Plane::kMargin; r < 8 + Plane::kMargin; ++r)
    for (int c = -Plane::kMargin; c < 64 - Plane::kMargin; ++c) *src.at(r, c) = uint8_t((c & 1) ? 200 : 0);
  // The flat pass left all counters at 0, as just checked, so the sums start clean without a
  // reset. Two blocks have one edge between them, and counters 0 and 1 are the blocks on its two
  // sides.
  vp6_pp_deblock_vert_edges_variance(&rec.pp, src.at(0, 0), dst.at(0, 0), dst.stride(), 2, 0, vp6_pp_limit_table);
  // Each side: 2 x 200^2 - 200 x 200 = 40000 per row, 8 rows.
  EXPECT_EQ(rec.counters[0], 8 * 40000);
  // The four pixels on a side are two zeros and two of 200: the squares add up to 80000, and the
  // sum of 400 squared over 4 takes off 40000. Eight rows make 320000, far above what a 16-bit
  // counter could hold.
  EXPECT_EQ(rec.counters[1], 8 * 40000);
}

}  // namespace
}  // namespace dsptest
