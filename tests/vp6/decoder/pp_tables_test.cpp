// The post-processor's numbers: the three per-level tables entry by entry,
// and the activity thresholds by which the deringing driver copies, smooths
// or strongly smooths each block (once, or three times where it and a
// neighbour are very busy).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/tools/vp6_support.h"
#include "tests/vp6/decoder/decoder_support.h"
#include "vp6/decoder/vp6_pp_kernels.h"
#include "vp6/decoder/vp6d.h"
#include "vp6/dsp/vp6_dsp.h"

namespace vp6dtest {
namespace {

// clang-format off
constexpr int32_t kLimits[64] = {
    15, 15, 15, 15, 10, 10, 10, 10, 10, 10, 10, 10, 10,  9,  8,  8,
     8,  8,  8,  8,  8,  8,  8,  8,  8,  7,  7,  7,  7,  7,  7,  7,
     6,  6,  6,  6,  5,  5,  5,  5,  5,  4,  4,  4,  4,  4,  4,  3,
     3,  3,  3,  3,  3,  2,  2,  2,  2,  2,  1,  1,  1,  0,  0,  0};
constexpr int32_t kStrength[64] = {
     9,  9,  9,  9,  8,  8,  8,  8,  7,  7,  7,  7,  7,  7,  7,  7,
     6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,
     6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  5,  5,  5,  5,  5,  5,
     4,  4,  4,  4,  3,  3,  3,  3,  2,  2,  2,  0,  0,  0,  0,  0};
constexpr int32_t kSharpen[64] = {
   -12,-11,-10,-10, -9, -9, -9, -9, -6, -6, -6, -6, -6, -6, -6, -6,
    -4, -4, -4, -4, -4, -4, -4, -4, -2, -2, -2, -2, -2, -2, -2, -2,
    -2, -2, -2, -2, -2, -2, -2, -2,  0,  0,  0,  0,  0,  0,  0,  0,
     0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0};
// clang-format on

TEST(PostProcessTables, PerLevelTablesEntryByEntry) {
  for (int level = 0; level < 64; ++level) {
    EXPECT_EQ(vp6_pp_deblock_limits[level], kLimits[level]) << "limit at level " << level;
    EXPECT_EQ(vp6_pp_smooth_strength[level], kStrength[level]) << "strength at level " << level;
    EXPECT_EQ(vp6_pp_sharpen_weights[level], kSharpen[level]) << "sharpening weight at level " << level;
  }
}

// What the deringing driver does to one block: c copies, s smooths, 1 and 3
// are that many strong passes.
void ApplyBlockOp(char op, VP6PostProcessor* pp, const uint8_t* src, uint8_t* dst, int32_t stride) {
  const uint32_t level = uint32_t(pp->level);
  switch (op) {
    case 'c':
      vp6_copy8x8(src, dst, uint32_t(stride));
      break;
    case 's':
      vp6_pp_block_smooth(pp, src, dst, uint32_t(stride), level, vp6_pp_smooth_strength);
      break;
    default:
      for (int i = 0; i < op - '0'; ++i)
        vp6_pp_block_smooth_strong(pp, i == 0 ? src : dst, dst, uint32_t(stride), level, vp6_pp_smooth_strength);
  }
}

// A 2 x 2 macroblock picture: 4 x 4 luma blocks and 2 x 2 blocks of each
// chroma plane.  The deringing driver reads the last frame and writes the
// post-processing output; the expected output is made block by block in the
// driver's order (luma, U, V, each row by row) from the operation the
// thresholds give each block.
class DeringThresholds : public ::testing::Test {
 protected:
  DeringThresholds() {
    EXPECT_EQ(dec.header(key_header(2, 2, 2, 2, 0, 6, 0, 0)), 1);
    std::srand(77);
    vp6test::Picture busy(32, 32);
    for (auto* plane : {&busy.y, &busy.u, &busy.v})
      for (uint8_t& px : *plane) px = uint8_t(std::rand() % 256);
    VP6InputImage img = busy.image();
    vp6e_copy_frame(&img, e()->last);
    EXPECT_EQ(vp6e_alloc_frame_buffer(&expected, e()->coded_width, e()->coded_height, out()->border), 0);
  }
  ~DeringThresholds() override { vp6e_free_frame_buffer(&expected); }

  VP6EncoderInstance* e() { return dec.whole(); }
  VP6FrameBuffer* out() { return &e()->postproc_frames[0]; }
  // Both outputs start as the same uniform picture, borders included.
  void Mark() {
    vp6test::Picture mark(32, 32);
    for (auto* plane : {&mark.y, &mark.u, &mark.v}) std::fill(plane->begin(), plane->end(), uint8_t(0x5A));
    VP6InputImage img = mark.image();
    vp6e_copy_frame(&img, out());
    vp6e_copy_frame(&img, &expected);
  }
  void Expect(const std::string& luma, char chroma) {
    VP6PostProcessor* pp = e()->postproc;
    const VP6FrameBuffer* s = e()->last;
    for (int i = 0; i < 16; ++i) {
      const ptrdiff_t at = 8 * (i / 4) * s->y_stride + 8 * (i % 4);
      ApplyBlockOp(luma[size_t(i)], pp, s->y + at, expected.y + at, s->y_stride);
    }
    for (int p = 0; p < 2; ++p)
      for (int i = 0; i < 4; ++i) {
        const ptrdiff_t at = 8 * (i / 2) * s->uv_stride + 8 * (i % 2);
        ApplyBlockOp(chroma, pp, (p ? s->v : s->u) + at, (p ? expected.v : expected.u) + at, s->uv_stride);
      }
  }

  Decoder dec;
  VP6FrameBuffer expected{};
};

TEST_F(DeringThresholds, EachBlockIsCopiedOrSmoothedByItsActivity) {
  VP6PostProcessor* pp = e()->postproc;
  ASSERT_NE(pp, nullptr);
  ASSERT_GE(pp->block_count, 24);
  pp->level = 10;
  // The four operations give four different blocks on this picture, so the
  // comparisons below tell them apart.
  {
    std::vector<std::vector<uint8_t>> results;
    for (char op : {'c', 's', '1', '3'}) {
      Mark();
      ApplyBlockOp(op, pp, e()->last->y, expected.y, expected.y_stride);
      std::vector<uint8_t> block;
      for (int r = 0; r < 8; ++r)
        block.insert(block.end(), expected.y + r * expected.y_stride, expected.y + r * expected.y_stride + 8);
      for (const auto& earlier : results) ASSERT_NE(block, earlier) << op;
      results.push_back(block);
    }
  }
  const struct {
    const char* name;
    int32_t kind;
    int32_t luma, chroma;  // every counter of the plane
    int hot;               // a luma block with its own counter, or -1
    int32_t hotValue;
    const char* lumaOps;  // per luma block, row by row
    char chromaOp;
  } cases[] = {
      {"at most 384 is copied", 2, 384, 384, -1, 0, "cccccccccccccccc", 'c'},
      {"above 384 is smoothed", 2, 385, 385, -1, 0, "ssssssssssssssss", 's'},
      {"2304 is still smoothed", 2, 2304, 2305, -1, 0, "ssssssssssssssss", '1'},
      {"above 2304 is strongly smoothed", 2, 2305, 2304, -1, 0, "1111111111111111", 's'},
      {"kinds up to 5 never repeat", 5, 6000, 6000, -1, 0, "1111111111111111", '1'},
      {"2880 is not busy", 6, 2880, 5760, -1, 0, "1111111111111111", '1'},
      {"busy blocks without very busy neighbours", 6, 2881, 5761, -1, 0, "1111111111111111", '3'},
      {"very busy neighbours on every side", 6, 5761, 384, -1, 0, "3333333333333333", 'c'},
      {"5760 is not very busy", 6, 5760, 385, -1, 0, "1111111111111111", 's'},
      {"a very busy corner block repeats its neighbours", 6, 3000, 0, 0, 6000, "1311311111111111", 'c'},
      {"only busy blocks look at their neighbours", 6, 1000, 0, 5, 6000, "sssss1ssssssssss", 'c'},
  };
  for (const auto& c : cases) {
    pp->kind = c.kind;
    for (int i = 0; i < 24; ++i) pp->block_activity[i] = i < 16 ? c.luma : c.chroma;
    if (c.hot >= 0) pp->block_activity[c.hot] = c.hotValue;
    Mark();
    vp6_pp_dering_frame(dec.get(), e()->last, out());
    Expect(c.lumaOps, c.chromaOp);
    vp6_clear_simd_state();
    const int32_t w = 32, h = 32;
    EXPECT_EQ(vp6test::Picture::from_frame(*out(), w, h).y, vp6test::Picture::from_frame(expected, w, h).y) << c.name;
    EXPECT_EQ(vp6test::Picture::from_frame(*out(), w, h).u, vp6test::Picture::from_frame(expected, w, h).u) << c.name;
    EXPECT_EQ(vp6test::Picture::from_frame(*out(), w, h).v, vp6test::Picture::from_frame(expected, w, h).v) << c.name;
  }
}

}  // namespace
}  // namespace vp6dtest
