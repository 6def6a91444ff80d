// Our streams, put into FLV, read by ffmpeg's VP6 decoder: every frame must
// decode without a message and equal our own reconstruction.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/vp6/encoder/stream_cases.h"
#include "tests/vp6/encoder/vp6e_fixture.h"
#include "vp6/dsp/vp6_dsp.h"

namespace vp6test {
namespace {

// Every case under each processor type's kernel set: plain, MMX (Intel and
// AMD codes), MMX with the SSE integer instructions, and SSE2.
class Stream : public testing::TestWithParam<std::tuple<StreamCase, int32_t>> {};

TEST_P(Stream, DecodesToOurReconstruction) {
  const StreamCase& sc = std::get<0>(GetParam());
  const ForcedCpu cpu(std::get<1>(GetParam()));
  Fixture fx(fixture_options(sc));
  ASSERT_TRUE(fx.ok());
  const int32_t cw = (sc.width + 15) & ~15, ch = (sc.height + 15) & ~15;
  StreamRecorder rec(std::string("stream-") + sc.name + "-cpu" + std::to_string(std::get<1>(GetParam())), sc.width,
                     sc.height, cw, ch);
  Source src(sc.width, sc.height);
  uint32_t modes_used[VP6_MODE_COUNT] = {};
  int huffman_frames = 0;
  for (int32_t f = 0; f < sc.frames; ++f) {
    Picture p = src.frame(f);
    const bool key = is_key_frame(f);
    const int32_t n = code_stream_frame(fx, sc, p, f);
    if (!key)
      for (int m = 0; m < VP6_MODE_COUNT; ++m) modes_used[m] += fx.instance()->decision.mode_count[m];
    ASSERT_GT(n, 0) << "frame " << f;
    const std::vector<uint8_t>& bytes = fx.frame();
    if (!key && sc.profile == 0) {
      // Two partitions in an inter frame: the byte before the second one is
      // no part of either and is written as 0.
      const size_t offset = size_t(bytes[1]) << 8 | bytes[2];
      ASSERT_GT(offset, 4u);
      ASSERT_LT(offset, bytes.size());
      EXPECT_EQ(bytes[offset - 1], 0) << "frame " << f;
    }
    huffman_frames += fx.instance()->huffman_tokens;
    rec.add(fx.frame(), key, fx.reconstruction());
  }
  if (sc.frames > 1) {
    for (int m = 0; m < VP6_MODE_COUNT; ++m) EXPECT_GT(modes_used[m], 0u) << "mode " << m;
  }
  if (sc.profile == 0 && sc.huffman == 1) {
    EXPECT_EQ(huffman_frames, sc.frames);
  }
  if (sc.huffman == 0 || sc.profile != 0) {
    EXPECT_EQ(huffman_frames, 0);
  }

  const StreamCheck check = rec.check();
  EXPECT_EQ(check.difference(size_t(sc.frames)), "") << check.flv;
}

INSTANTIATE_TEST_SUITE_P(Table, Stream,
                         testing::Combine(testing::ValuesIn(stream_cases()), testing::ValuesIn(kForcedCpuTypes)),
                         [](const testing::TestParamInfo<std::tuple<StreamCase, int32_t>>& i) {
                           return std::string(std::get<0>(i.param).name) + "_cpu" +
                                  std::to_string(std::get<1>(i.param));
                         });

// What a coding pass leaves for the packer and the reconstruction: the
// quantised blocks, their DC predictions and transform selectors, the
// predictions kept, the token records and the token statistics.
struct PassResult {
  std::vector<int16_t> coeffs, pred;
  std::vector<int16_t> dc_pred;
  std::vector<uint8_t> eob;
  std::vector<uint32_t> tokens;
  std::vector<uint32_t> dc_counts, ac_counts;
};

PassResult analyse_at(VP6EncoderInstance* e, int32_t q, bool forget) {
  e->quant->index = q;
  vp6e_update_quantizer(e->quant);
  if (forget) vp6e_forget_transforms(e);
  vp6e_reset_token_stats(e);
  vp6e_analyse_frame_mbs(e);
  PassResult r;
  const size_t blocks = size_t(e->coded.blocks);
  r.coeffs.assign(e->coded.coeffs, e->coded.coeffs + 64 * blocks);
  r.dc_pred.assign(e->coded.dc_pred, e->coded.dc_pred + blocks);
  r.eob.assign(e->coded.eob, e->coded.eob + blocks);
  for (size_t k = 0; k < blocks; ++k) {
    // Only vector-mode blocks keep a prediction; the rest of the area is stale.
    const uint32_t mode =
        vp6_mb_mode(e->mb_info[vp6e_grid_pos(e, int32_t(k / 6) / e->mb_cols, int32_t(k / 6) % e->mb_cols)]);
    if (mode == VP6_MODE_INTER_NEW || mode == VP6_MODE_INTER_NEAREST || mode == VP6_MODE_INTER_NEAR ||
        mode == VP6_MODE_GOLDEN_NEW || mode == VP6_MODE_GOLDEN_NEAREST || mode == VP6_MODE_GOLDEN_NEAR)
      r.pred.insert(r.pred.end(), e->coded.pred + 64 * k, e->coded.pred + 64 * (k + 1));
  }
  for (size_t i = 0; i < e->token_count; ++i) {
    const VP6TokenRecord& t = e->tokens[i];
    r.tokens.insert(r.tokens.end(), {t.token, t.value, t.left, t.above});
  }
  r.dc_counts.assign(&e->stats.dc[0][0], &e->stats.dc[0][0] + sizeof e->stats.dc / 4);
  r.ac_counts.assign(&e->stats.ac[0][0][0][0], &e->stats.ac[0][0][0][0] + sizeof e->stats.ac / 4);
  return r;
}

// A coding pass after another one of the same frame takes the transforms
// the first formed where the prediction is the same (the loop filter's
// bounding value unchanged, or no filtered window at all); it must leave
// exactly what a first pass at its quantiser leaves.
TEST(CodingPasses, LaterPassesEqualAFirstPass) {
  FixtureOptions o;
  o.width = 176;
  o.height = 144;
  o.profile = 4;
  Fixture fx(o);
  ASSERT_TRUE(fx.ok());
  Source src(o.width, o.height);
  Picture p0 = src.frame(0), p1 = src.frame(1);
  ASSERT_GT(fx.key(p0, 40), 0);
  ASSERT_GT(fx.inter(p1, 40, [&](int32_t r, int32_t c) { return plan(r, c, 1, fx.instance()->mb_cols); }), 0);
  VP6EncoderInstance* e = fx.instance();
  // Index pairs of equal bounding values (10 and 26: 8) and of different
  // ones (26 and 40, 40 and 60), each pass after the one before.
  const int32_t order[] = {10, 26, 40, 60, 26};
  analyse_at(e, order[0], true);
  for (size_t i = 1; i < sizeof order / sizeof order[0]; ++i) {
    const PassResult warm = analyse_at(e, order[i], false);
    const PassResult cold = analyse_at(e, order[i], true);
    EXPECT_EQ(warm.coeffs, cold.coeffs) << "q " << order[i];
    EXPECT_EQ(warm.pred, cold.pred) << "q " << order[i];
    EXPECT_EQ(warm.dc_pred, cold.dc_pred) << "q " << order[i];
    EXPECT_EQ(warm.eob, cold.eob) << "q " << order[i];
    EXPECT_EQ(warm.tokens, cold.tokens) << "q " << order[i];
    EXPECT_EQ(warm.dc_counts, cold.dc_counts) << "q " << order[i];
    EXPECT_EQ(warm.ac_counts, cold.ac_counts) << "q " << order[i];
    ASSERT_FALSE(warm.pred.empty());
  }
  vp6_clear_simd_state();
}

// What a whole coding pass leaves, with the reconstruction it writes.
struct WholePass {
  PassResult pass;
  std::vector<uint8_t> recon;
  std::vector<uint8_t> stats;
};

WholePass whole_pass(VP6EncoderInstance* e, bool per_macroblock) {
  const VP6FrameBuffer& r = *e->recon;
  // Both passes write every coded pixel of the same reconstruction frame.
  const int32_t m = r.border;
  std::memset(r.y - m * r.y_stride - m, 0x5A, size_t(r.y_stride) * size_t(r.y_height + 2 * m));
  vp6e_forget_transforms(e);
  vp6e_reset_token_stats(e);
  if (per_macroblock) {
    if (e->frame_type == VP6_FRAME_KEY) vp6e_set_key_frame_models(e);
    vp6e_reset_frame_contexts(e);
    for (int32_t row = 0; row < e->mb_rows; ++row) {
      vp6e_reset_row_contexts(e);
      for (int32_t col = 0; col < e->mb_cols; ++col) vp6e_encode_mb(e, row, col);
    }
    vp6e_close_block_runs(e);
  } else {
    vp6e_analyse_frame_mbs(e);
    vp6e_reconstruct_frame_mbs(e);
  }
  WholePass w;
  w.pass.coeffs.assign(e->coded.coeffs, e->coded.coeffs + 64 * size_t(e->coded.blocks));
  w.pass.eob.assign(e->coded.eob, e->coded.eob + e->coded.blocks);
  for (size_t i = 0; i < e->token_count; ++i) {
    const VP6TokenRecord& t = e->tokens[i];
    w.pass.tokens.insert(w.pass.tokens.end(), {t.token, t.value, t.left, t.above});
  }
  const auto* st = reinterpret_cast<const uint8_t*>(&e->stats);
  w.stats.assign(st, st + sizeof e->stats);
  Picture p = Picture::from_frame(r, e->coded_width, e->coded_height);
  p.append_to(w.recon);
  return w;
}

// One macroblock at a time, in raster order after the frame's and each
// row's context resets, codes the frame as the coding pass does: the same
// levels, selectors, token records, statistics and reconstruction, on key
// and inter frames of every mode, with and without the loop filter.
TEST(CodingPasses, OneMacroblockAtATimeCodesTheFrame) {
  for (const int32_t profile : {0, 4}) {
    FixtureOptions o;
    o.width = profile ? 176 : 96;
    o.height = profile ? 144 : 64;
    o.profile = profile;
    Fixture fx(o);
    ASSERT_TRUE(fx.ok());
    Source src(o.width, o.height);
    Picture p0 = src.frame(0), p1 = src.frame(1);
    VP6EncoderInstance* e = fx.instance();
    for (int32_t f = 0; f < 2; ++f) {
      if (f == 0)
        ASSERT_GT(fx.key(p0, 36), 0);
      else
        ASSERT_GT(fx.inter(p1, 30, [&](int32_t r, int32_t c) { return plan(r, c, 1, e->mb_cols); }), 0);
      const WholePass frame = whole_pass(e, false), one_by_one = whole_pass(e, true);
      const std::string what = "profile " + std::to_string(profile) + (f ? " inter" : " key");
      EXPECT_EQ(frame.pass.coeffs, one_by_one.pass.coeffs) << what;
      EXPECT_EQ(frame.pass.eob, one_by_one.pass.eob) << what;
      EXPECT_EQ(frame.pass.tokens, one_by_one.pass.tokens) << what;
      EXPECT_TRUE(frame.stats == one_by_one.stats) << what;
      EXPECT_TRUE(frame.recon == one_by_one.recon) << what;
      ASSERT_FALSE(frame.pass.tokens.empty());
    }
  }
  vp6_clear_simd_state();
}

// A first partition longer than the 16-bit offset can address makes the
// frame fail cleanly instead of writing a wrapped offset.
TEST(PartitionOffset, TooLongFirstPartitionFailsTheFrame) {
  FixtureOptions o;
  o.width = 1920;
  o.height = 1080;
  o.profile = 0;
  Fixture fx(o);
  ASSERT_TRUE(fx.ok());
  Source src(o.width, o.height);
  Picture p = src.frame(0);
  ASSERT_GT(fx.key(p, 20), 0);
  // Four long vectors in every macroblock: about 11 bytes of modes each.
  const int32_t n = fx.inter(p, 20, [](int32_t r, int32_t c) {
    MbChoice m;
    m.mode = VP6_MODE_FOUR_MV;
    for (int b = 0; b < 4; ++b) {
      m.block_mode[b] = VP6_MODE_INTER_NEW;
      // Scattered over the whole 8-bit range, so the models cannot learn them.
      const uint32_t h = (uint32_t(r) * 7919u + uint32_t(c) * 104729u + uint32_t(b) * 15485863u) * 2654435761u;
      m.block_mv[b] = {int16_t(int8_t(h >> 8)), int16_t(int8_t(h >> 20))};
    }
    return m;
  });
  EXPECT_EQ(n, VP6E_ERR_OUTPUT);
  EXPECT_GT(fx.instance()->bool1.pos + 4, 0xFFFFu);
  // The next frame is a key frame again, and decodable.
  EXPECT_EQ(fx.instance()->forced_key, 1);
}

// The product path: vp6e_compress_frame at a fixed quantiser, with the
// picture handed over at its own size or padded to the coded size.
struct ProductCase {
  const char* name;
  int32_t width, height, profile, quality;
  bool padded;
};

class ProductStream : public testing::TestWithParam<ProductCase> {};

TEST_P(ProductStream, FramesDecodeToOurReconstruction) {
  const ProductCase& pc = GetParam();
  const int32_t cw = (pc.width + 15) & ~15, ch = (pc.height + 15) & ~15;
  VP6EncoderConfig c;
  vp6e_default_config(&c);
  c.frame_size = pc.padded ? (cw << 16) | ch : (pc.width << 16) | pc.height;
  c.profile = pc.profile;
  c.fixed_quantiser = 1;
  c.quality = pc.quality;
  VP6EncoderInstance* e = nullptr;
  ASSERT_EQ(vp6e_start_encoder(&e, &c), 1);
  StreamRecorder rec(std::string("product-") + pc.name, pc.width, pc.height, cw, ch);
  Source src(pc.width, pc.height);
  std::vector<uint8_t> out(vp6e_frame_capacity(cw, ch));
  for (int f = 0; f < 12; ++f) {
    Picture p = src.frame(f);
    Picture in = p;
    if (pc.padded) {
      in = Picture(cw, ch);
      std::memset(in.u.data(), 128, in.u.size());
      std::memset(in.v.data(), 128, in.v.size());
      for (int32_t y = 0; y < p.height; ++y)
        std::memcpy(&in.y[size_t(y) * cw], &p.y[size_t(y) * p.width], size_t(p.width));
      for (int32_t y = 0; y < p.ch(); ++y) {
        std::memcpy(&in.u[size_t(y) * in.cw()], &p.u[size_t(y) * p.cw()], size_t(p.cw()));
        std::memcpy(&in.v[size_t(y) * in.cw()], &p.v[size_t(y) * p.cw()], size_t(p.cw()));
      }
    }
    VP6InputImage img = in.image();
    int32_t key = 0;
    const int32_t n = vp6e_compress_frame(e, &img, out.data(), uint32_t(out.size()), &key);
    ASSERT_GT(n, 0);
    EXPECT_EQ(key, f == 0 ? 1 : 0) << "frame " << f;
    rec.add(std::vector<uint8_t>(out.begin(), out.begin() + n), key != 0,
            Picture::from_frame(*e->last, e->coded_width, e->coded_height));
  }
  vp6e_stop_encoder(&e);
  const StreamCheck check = rec.check();
  EXPECT_EQ(check.decoded.result.err, "");
  EXPECT_EQ(check.difference(), "") << check.flv;
}

INSTANTIATE_TEST_SUITE_P(Table, ProductStream,
                         testing::Values(ProductCase{"16x16", 16, 16, 0, 20, false},
                                         ProductCase{"350x198_own_size", 350, 198, 0, 30, false},
                                         ProductCase{"350x198_padded", 350, 198, 4, 30, true},
                                         ProductCase{"640x360_own_size", 640, 360, 4, 50, false}),
                         [](const testing::TestParamInfo<ProductCase>& i) { return std::string(i.param.name); });

// At the finest quantisers a DC level of one or two changes no pixel of a
// DC-only block.  An inter frame whose source lies that little above its
// reference then codes no coefficient: it is as long as a frame of the
// reference itself, reconstructs the reference unchanged, and decodes so.
class VoidDcLevel : public testing::TestWithParam<int32_t> {};

TEST_P(VoidDcLevel, CodesNothingAndReconstructsTheReference) {
  const int32_t q = GetParam();
  FixtureOptions o;
  o.width = 32;
  o.height = 32;
  o.profile = 4;
  Picture flat(o.width, o.height);
  std::memset(flat.y.data(), 100, flat.y.size());
  std::memset(flat.u.data(), 120, flat.u.size());
  std::memset(flat.v.data(), 140, flat.v.size());
  // Every 8 x 8 luma block gains 24 pixels of +1 in a spread pattern: its DC
  // quantises to a level of one (two at index 62), its AC
  // coefficients stay inside their zero bins.
  Picture raised = flat;
  for (int32_t y = 0; y < o.height; ++y)
    for (int32_t x = 0; x < o.width; ++x)
      if ((x + 3 * y) % 8 < 3) ++raised.y[size_t(y) * size_t(o.width) + size_t(x)];
  const ModePlan zero = [](int32_t, int32_t) { return MbChoice{}; };
  int32_t sizes[2];
  Picture recon[2];
  for (int k = 0; k < 2; ++k) {
    Fixture fx(o);
    ASSERT_TRUE(fx.ok());
    StreamRecorder rec("void-dc-q" + std::to_string(q) + (k ? "-raised" : "-same"), o.width, o.height, o.width,
                       o.height);
    ASSERT_GT(fx.key(flat, q), 0);
    const Picture key = fx.reconstruction();
    rec.add(fx.frame(), true, key);
    sizes[k] = fx.inter(k ? raised : flat, q, zero);
    ASSERT_GT(sizes[k], 0);
    recon[k] = fx.reconstruction();
    rec.add(fx.frame(), false, recon[k]);
    EXPECT_EQ(recon[k].y, key.y) << (k ? "raised" : "same");
    const StreamCheck check = rec.check();
    EXPECT_EQ(check.difference(), "") << check.flv;
  }
  EXPECT_EQ(sizes[1], sizes[0]);
}

INSTANTIATE_TEST_SUITE_P(FinestIndices, VoidDcLevel, testing::Values(60, 61, 62));

}  // namespace
}  // namespace vp6test
