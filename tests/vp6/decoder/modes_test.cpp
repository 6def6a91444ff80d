// Modes, motion vectors and model updates read back to what the encoder's
// writers wrote: every macroblock of real inter frames, random model updates,
// every vector difference, and the edge cases of the syntax.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <random>

#include "tests/vp6/decoder/decoder_support.h"
#include "tests/vp6/encoder/vp6e_fixture.h"
#include "vp6/encoder/vp6e_mode_syntax.h"

namespace vp6dtest {
namespace {

// The macroblock modes of the encoder's last frame, written again by the
// encoder's own writer into a partition of their own.
std::vector<uint8_t> rewrite_modes(VP6EncoderInstance* e) {
  // Sized at 64 bytes per macroblock plus a fixed 64, because the length is unknown until the
  // writer stops. The real length comes from pos below.
  std::vector<uint8_t> buf(size_t(e->mb_rows) * size_t(e->mb_cols) * 64 + 64);
  // The instance's own encoder is borrowed for this pass and put back at the end, so the caller's
  // bool1 comes out as it went in. previous_coded_mode isn't restored and keeps the value of the
  // last macroblock written.
  const VP6BoolEncoder saved = e->bool1;
  vp6e_bool_start(&e->bool1, buf.data(), uint32_t(buf.size()));
  e->bool1.cost_mode = 0;
  // Modes are coded relative to the one before, so the writer has to start from the same previous
  // mode as read_and_compare, which also sets 0. If one of them started elsewhere, the first
  // macroblock could already read back as another mode.
  e->previous_coded_mode = 0;
  for (int32_t r = 0; r < e->mb_rows; ++r)
    for (int32_t c = 0; c < e->mb_cols; ++c) vp6e_write_mb_mode(e, r, c);
  vp6e_bool_stop(&e->bool1);
  // Must run before bool1 is restored, since pos still belongs to this pass. Cutting the buffer to
  // the bytes written also gives the reader the exact length, which the overrun check relies on.
  buf.resize(e->bool1.pos);
  e->bool1 = saved;
  return buf;
}

// Quarter of a sum, rounded to the nearest with halves away from zero. The right shift rounds
// down, so a sum of zero or more gets 2 added and a negative one gets 1: 2 gives 4 >> 2 = 1, 6
// gives 8 >> 2 = 2, -1 gives 0 >> 2 = 0, -2 gives -1 >> 2 = -1 and -6 gives -5 >> 2 = -2.
inline int16_t rounded_quarter(int32_t s) { return int16_t((s + 1 + (s >= 0 ? 1 : 0)) >> 2); }

// Reads every macroblock of `modes` into d and checks it against the
// writer's records in e.
void read_and_compare(VP6EncoderInstance* d, VP6EncoderInstance* e, const std::vector<uint8_t>& modes,
                      const std::string& what, uint32_t* seen = nullptr) {
  // Any earlier position of d's bool decoder is dropped here. The models in d aren't touched, so
  // they must already equal the ones the writer used, or the bits are read with the wrong
  // probabilities.
  vp6_bool_decode_start(&d->bool_decoder, modes.data(), uint32_t(modes.size()));
  d->previous_mode = 0;
  for (int32_t r = 0; r < e->mb_rows; ++r)
    for (int32_t c = 0; c < e->mb_cols; ++c) {
      const std::string at = what + " mb " + std::to_string(r) + "," + std::to_string(c);
      // A failed ASSERT leaves this helper only, not the calling test. It stops here because after
      // one wrong macroblock the reader is out of step with the stream, and later mismatches would
      // say nothing new.
      ASSERT_EQ(vp6_decode_mb_mode_mv(d, r, c), 1) << at;
      // The position is worked out from e but also indexes d's arrays, so both instances need the
      // same macroblock grid.
      const int32_t pos = vp6e_grid_pos(e, r, c);
      const VP6MbInfo& info = e->mb_info[pos];
      const uint32_t mode = vp6_mb_mode(info);
      ASSERT_EQ(uint32_t(d->current_mode), mode) << at;
      // Counts macroblocks by mode over as many calls as the caller likes. The array needs a slot
      // for each of the ten modes and is not cleared here.
      if (seen) ++seen[mode];
      EXPECT_EQ(d->mb_modes[pos], e->mb_modes[pos]) << at;
      EXPECT_EQ(d->mb_mvs[pos].x, e->mb_mvs[pos].x) << at;
      EXPECT_EQ(d->mb_mvs[pos].y, e->mb_mvs[pos].y) << at;
      // With four vectors, blocks 0 to 3 carry their own mode and vector, while blocks 4 and 5
      // share one vector made from the sum of those four. The sums are therefore built in the
      // first loop and used in the second.
      if (mode == VP6_MODE_FOUR_MV) {
        int32_t sx = 0, sy = 0;
        for (int b = 0; b < 4; ++b) {
          const VP6MotionVector v = vp6_block_mv(info, b);
          EXPECT_EQ(d->blocks[b].mode, vp6_block_mode(info, b)) << at << " block " << b;
          EXPECT_EQ(d->blocks[b].mv.x, v.x) << at << " block " << b;
          EXPECT_EQ(d->blocks[b].mv.y, v.y) << at << " block " << b;
          sx += v.x;
          sy += v.y;
        }
        for (int b = 4; b < 6; ++b) {
          EXPECT_EQ(d->blocks[b].mode, uint32_t(VP6_MODE_FOUR_MV)) << at;
          EXPECT_EQ(d->blocks[b].mv.x, rounded_quarter(sx)) << at;
          EXPECT_EQ(d->blocks[b].mv.y, rounded_quarter(sy)) << at;
        }
      } else {
        // In the other modes one vector serves the whole macroblock, and the reader has to copy
        // it, with the mode, into all block descriptors, chroma included.
        const VP6MotionVector v = vp6_mb_mv(info);
        for (const VP6BlockDesc& b : d->blocks) {
          EXPECT_EQ(b.mode, mode) << at;
          EXPECT_EQ(b.mv.x, v.x) << at;
          EXPECT_EQ(b.mv.y, v.y) << at;
        }
      }
    }
  // The values could match even if the reader ran past the end of the data, so this checks
  // separately that it stayed within the bytes written.
  EXPECT_EQ(d->bool_decoder.overrun, 0) << what;
}

// Makes up the choice for one macroblock. It is a pure function of position, frame and seed, so
// the encoder may ask in any order, or more than once, and get the same answer.
vp6test::MbChoice plan_for(int32_t row, int32_t col, int32_t frame, uint32_t seed) {
  // clang-format off
  static const VP6MotionVector kVectors[] = {{0, 0},    {2, -3},   {-6, 7},    {7, 0},     {8, -8},
                                             {-9, 15},  {16, 24},  {-31, 33},  {63, -65},  {100, -99},
                                             {127, -128}, {-128, 127}, {-1, 1}, {40, 0}};
  constexpr uint32_t kCount = sizeof kVectors / sizeof kVectors[0];
  // A fresh generator per macroblock, seeded by mixing the coordinates with different multipliers.
  // A shared one would make the result depend on the order of the calls.
  std::mt19937 rng(seed ^ uint32_t(row * 7919 + col * 104729 + frame * 1299709));
  vp6test::MbChoice c;
  // Repeats of the neighbour's mode as often as changes.
  c.mode = (rng() % 3 == 0) ? uint32_t((row + col + frame) % 10) : uint32_t(rng() % 10);
  c.mv = kVectors[rng() % kCount];
  // The modes a single block may take in a four-vector macroblock. Mode 1, the intra mode, is left
  // out because it has no place among the block modes.
  static const uint32_t kBlockModes[4] = {0, 2, 3, 4};
  // clang-format on
  for (int b = 0; b < 4; ++b) {
    // Filled whatever mode was drawn above, so the number of random draws does not depend on
    // c.mode.
    c.block_mode[b] = kBlockModes[rng() % 4];
    c.block_mv[b] = kVectors[rng() % kCount];
  }
  return c;
}

// One picture size and profile. The name becomes the suffix of the test's name, so it has to be
// unique and made of letters, digits and underscores, as gtest demands.
struct ModesCase {
  const char* name;
  int32_t width, height, profile;
};

class RealModes : public testing::TestWithParam<ModesCase> {};

TEST_P(RealModes, EveryMacroblockReadsBackToWhatWasWritten) {
  const ModesCase& mc = GetParam();
  vp6test::FixtureOptions o;
  o.width = mc.width;
  o.height = mc.height;
  o.profile = mc.profile;
  vp6test::Fixture fx(o);
  ASSERT_TRUE(fx.ok());
  // One decoder lives through all eight frames, because the models updated in one inter frame are
  // the starting point for the next. A new decoder per frame would lose them.
  Decoder dec;
  uint32_t seen[10] = {};
  for (int32_t f = 0; f < 8; ++f) {
    vp6test::Picture p = vp6test::moving_picture(mc.width, mc.height, f);
    const bool key = f == 0;
    const int32_t n = key ? fx.key(p, 30)
                          : fx.inter(
                                p, 20 + f, [&](int32_t r, int32_t c) { return plan_for(r, c, f, 5); }, f == 3);
    ASSERT_GT(n, 0);
    const std::string what = std::string(mc.name) + " frame " + std::to_string(f);
    ASSERT_EQ(dec.header(fx.frame()), 1) << what;
    // A key frame only resets the models here. It has no vectors or inter modes to compare, so the
    // loop moves on to the first inter frame.
    if (key) {
      vp6_decoder_key_frame_models(dec.get());
      continue;
    }
    // The updates are read from the real frame, straight after its header, with mode probabilities
    // before vector probabilities as they lie in the stream. Swapping the two calls would misread
    // both.
    vp6_decode_mode_probs(dec.get());
    vp6_decode_mv_probs(dec.get());
    // From here on the bits come from the rewritten partition and not from the frame. It was coded
    // with the encoder's models, so the modes read back only if the updates just read brought the
    // decoder's models to the same state.
    read_and_compare(dec.whole(), fx.instance(), rewrite_modes(fx.instance()), what, seen);
  }
  // Guards the test itself: if the plan or the encoder stopped producing some mode, the
  // comparisons above would still pass without having covered it.
  for (int m = 0; m < 10; ++m) EXPECT_GT(seen[m], 0u) << "mode " << m;
}

INSTANTIATE_TEST_SUITE_P(Sizes, RealModes,
                         testing::Values(ModesCase{"simple_96x64", 96, 64, 0},
                                         ModesCase{"loopfilter_176x144", 176, 144, 4},
                                         ModesCase{"loopfilter_v6_112x80", 112, 80, 3}),
                         [](const testing::TestParamInfo<ModesCase>& i) { return std::string(i.param.name); });

// A sized instance with the key-frame models, and the macroblock records the
// writer reads.
struct Sized {
  // The decoder's instance is used as a whole encoder instance, so the same object can be handed
  // to the writers or to the readers. Tests that do both take two of these, so that the reader
  // can't profit from state the writer left behind.
  Decoder dec;
  explicit Sized(int32_t mb_rows = 3, int32_t mb_cols = 4) {
    // The header gives the instance its size, so it comes before the allocation of the macroblock
    // buffers. EXPECT is used because a gtest ASSERT returns from the function, which a
    // constructor doesn't allow.
    EXPECT_EQ(dec.header(key_header(mb_rows, mb_cols, mb_rows, mb_cols, 0, 6, 0, 0)), 1);
    vp6_decoder_key_frame_models(dec.get());
    vp6e_derive_mode_probs(dec.whole());
    EXPECT_EQ(vp6e_alloc_mb_buffers(dec.whole()), 1);
  }
  VP6EncoderInstance* e() { return dec.whole(); }
};

TEST(ModeReader, FourVectorMacroblocksAndChromaRounding) {
  Sized w(1, 6), r(1, 6);
  // Luma x sums 2, 6, -1, -2, -6 and 0 give chroma 1, 2, 0, -1, -2 and 0;
  // the last macroblock has every block mode 0 (no vector at all).
  const int16_t xs[6][4] = {{2, 0, 0, 0}, {3, 3, 0, 0}, {-1, 0, 0, 0}, {-2, 0, 0, 0}, {-3, -3, 0, 0}, {0, 0, 0, 0}};
  for (int32_t c = 0; c < 6; ++c) {
    VP6MbInfo& info = w.e()->mb_info[vp6e_grid_pos(w.e(), 0, c)];
    for (int b = 0; b < 4; ++b) {
      const uint32_t bm = c == 5 ? 0u : uint32_t(VP6_MODE_INTER_NEW);
      // The y component is the negated x, so each sum is tested with both signs in one macroblock.
      vp6_set_block(info, b, bm, VP6MotionVector{xs[c][b], int16_t(-xs[c][b])});
    }
    vp6e_record_mb_choice(w.e(), 0, c, VP6_MODE_FOUR_MV, VP6MotionVector{0, 0}, 0);
  }
  read_and_compare(r.e(), w.e(), rewrite_modes(w.e()), "four vectors");
  // The mean of the four vectors, rounded to the nearest, halves away from 0.
  const int16_t want_x[6] = {1, 2, 0, -1, -2, 0}, want_y[6] = {-1, -2, 0, 1, 2, 0};
  const std::vector<uint8_t> bytes = rewrite_modes(w.e());
  vp6_bool_decode_start(&r.e()->bool_decoder, bytes.data(), uint32_t(bytes.size()));
  // The first pass left the mode of its last macroblock here, so a second pass over the stream has
  // to reset it.
  r.e()->previous_mode = 0;
  for (int32_t c = 0; c < 6; ++c) {
    ASSERT_EQ(vp6_decode_mb_mode_mv(r.dec.get(), 0, c), 1);
    for (int b = 4; b < 6; ++b) {
      EXPECT_EQ(r.e()->blocks[b].mv.x, want_x[c]) << c;
      EXPECT_EQ(r.e()->blocks[b].mv.y, want_y[c]) << c;
    }
  }
}

TEST(ModeReader, ModelUpdatesFromRandomCounts) {
  std::mt19937 rng(321);
  for (int round = 0; round < 60; ++round) {
    Sized w, r;
    VP6EncoderInstance* e = w.e();
    e->cfg.fixed_scan_order = round % 4 == 3;
    // Counts of every size, from none to thousands, in a few modes or all.
    const uint32_t scale = 1u << (rng() % 14);
    for (int c = 0; c < 3; ++c)
      for (int m = 0; m < 10; ++m) {
        e->decision.mode_same_count[c][m] = rng() % 3 == 0 ? 0 : rng() % scale;
        e->decision.mode_diff_count[c][m] = rng() % 3 == 0 ? 0 : rng() % scale;
      }
    for (int k = 0; k < 2; ++k)
      for (int v = 0; v < 511; ++v) {
        // The histogram index is the vector difference plus 255: index 0 is -255, 255 is no
        // difference and 510 is +255. Small differences get counts up to twenty times larger than
        // the others.
        const int d = v - 255;
        const uint32_t near = d >= -8 && d <= 8 ? 40 : 2;
        e->decision.mv_hist[k][v] = rng() % 5 == 0 ? uint32_t(rng() % (near * scale + 1)) : 0;
      }
    // Models that drifted away from the defaults in earlier frames.
    for (int c = 0; c < 3; ++c)
      for (int m = 0; m < 10; ++m)
        for (int el = 0; el < 2; ++el) e->mode_model.stats[c][m][el] = uint8_t(rng() % 256);
    // The reader has to start from the models the writer starts from, because the stream holds
    // changes and not whole models. The copy must follow the random statistics and precede the
    // writers, which update e's models as they send.
    std::memcpy(&r.e()->mode_model, &e->mode_model, sizeof e->mode_model);
    std::memcpy(&r.e()->mv_model, &e->mv_model, sizeof e->mv_model);

    std::vector<uint8_t> buf(4096);
    vp6e_bool_start(&e->bool1, buf.data(), uint32_t(buf.size()));
    e->bool1.cost_mode = 0;
    vp6e_write_mode_probs(e);
    // Two ways of writing the vector updates, the first in one round of four. The reader isn't
    // told which was used, so both must produce the same syntax.
    if (e->cfg.fixed_scan_order)
      vp6e_write_mv_probs(e);
    else
      vp6e_choose_mv_prob_updates(e);
    vp6e_bool_stop(&e->bool1);
    buf.resize(e->bool1.pos);

    vp6_bool_decode_start(&r.e()->bool_decoder, buf.data(), uint32_t(buf.size()));
    vp6_decode_mode_probs(r.dec.get());
    vp6_decode_mv_probs(r.dec.get());
    // The whole struct is compared, so the probabilities derived from the statistics have to agree
    // as well as the statistics.
    EXPECT_EQ(0, std::memcmp(&r.e()->mode_model, &e->mode_model, sizeof e->mode_model)) << round;
    EXPECT_EQ(0, std::memcmp(&r.e()->mv_model, &e->mv_model, sizeof e->mv_model)) << round;
    EXPECT_EQ(r.e()->bool_decoder.overrun, 0);
  }
}

TEST(ModeReader, EveryVectorDifferenceAtRandomModels) {
  std::mt19937 rng(77);
  Sized w, r;
  VP6EncoderInstance* e = w.e();
  for (int round = 0; round < 8; ++round) {
    // Random probabilities, never 0 (the model's values are 1..255).
    VP6MvModel m;
    // The model is filled as plain bytes, which covers all its probabilities without naming them.
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&m);
    for (size_t i = 0; i < sizeof m; ++i) bytes[i] = uint8_t(1 + rng() % 255);
    e->mv_model = r.e()->mv_model = m;
    const VP6MotionVector pred{int16_t(int32_t(rng() % 200) - 100), int16_t(int32_t(rng() % 200) - 100)};
    std::vector<uint8_t> buf(511 * 16 + 64);
    vp6e_bool_start(&e->bool1, buf.data(), uint32_t(buf.size()));
    e->bool1.cost_mode = 0;
    e->nearest_mv[round % 2] = pred;
    // Rounds alternate between the two vector lists, and pairs of rounds between having a
    // predictor and not: rounds 0 and 1 code against pred, 2 and 3 against zero, and so on. An
    // index below 2 is what marks a usable predictor.
    e->nearest_index[round % 2] = round % 4 < 2 ? 1 : 5;  // 5: no predictor
    for (int d = -255; d <= 255; ++d) {
      const int32_t p = e->nearest_index[round % 2] < 2 ? pred.x : 0;
      const int32_t q = e->nearest_index[round % 2] < 2 ? pred.y : 0;
      // x gets the difference d and y gets -d, so both components run through -255 to 255 in one
      // pass, in opposite order.
      vp6e_encode_mv(e, p + d, q - d, round % 2 ? VP6_MODE_GOLDEN_NEW : VP6_MODE_INTER_NEW);
    }
    vp6e_bool_stop(&e->bool1);
    // Only the difference is in the stream, so the reader needs the same predictor and index to
    // get back to the vector.
    r.e()->nearest_mv[round % 2] = pred;
    r.e()->nearest_index[round % 2] = e->nearest_index[round % 2];
    vp6_bool_decode_start(&r.e()->bool_decoder, buf.data(), e->bool1.pos);
    for (int d = -255; d <= 255; ++d) {
      VP6MotionVector v;
      vp6_decode_mv(r.dec.get(), &v, round % 2 ? VP6_MODE_GOLDEN_NEW : VP6_MODE_INTER_NEW);
      const int32_t p = e->nearest_index[round % 2] < 2 ? pred.x : 0;
      const int32_t q = e->nearest_index[round % 2] < 2 ? pred.y : 0;
      ASSERT_EQ(v.x, p + d) << d;
      ASSERT_EQ(v.y, q - d) << d;
    }
    EXPECT_EQ(r.e()->bool_decoder.overrun, 0);
  }
}

// Hand-coded streams for the edges of the update syntax.
TEST(ModeReader, UpdateSyntaxEdges) {
  Sized s;
  VP6EncoderInstance* e = s.e();
  std::vector<uint8_t> buf(64);
  VP6BoolEncoder b{};
  // Deltas: 28 and more are a 7-bit literal times 4; 4 and 8; 12 .. 24.
  vp6e_bool_start(&b, buf.data(), uint32_t(buf.size()));
  // Writes one nonzero change: a flag, a sign (1 is negative), then the size as a short tree.
  // After flag and sign, 4 is the bits 0 1, 8 is 0 0, 12 is 1 0 1, 16 is 1 0 0 1 and 24 is 1 0 0 0
  // 0. From 28 on, 1 1 leads to the literal, so 252 is sent as 63. The code must be a positive
  // multiple of 4; zero is a lone 0 flag, written by the caller.
  auto delta = [&](int32_t sign, int32_t code) {
    vp6e_bool_encode(&b, 1, 205);
    vp6e_bool_encode(&b, sign, 128);
    if (code == 4 || code == 8) {
      vp6e_bool_encode(&b, 0, 171);
      vp6e_bool_encode(&b, code == 4, 83);
    } else if (code <= 24) {
      vp6e_bool_encode(&b, 1, 171);
      vp6e_bool_encode(&b, 0, 199);
      vp6e_bool_encode(&b, code == 12, 140);
      if (code > 12) vp6e_bool_encode(&b, code == 16, 125);
      if (code > 16) vp6e_bool_encode(&b, code == 20, 104);
    } else {
      vp6e_bool_encode(&b, 1, 171);
      vp6e_bool_encode(&b, 1, 199);
      vp6e_encode_literal(&b, uint32_t(code / 4), 7);
    }
  };
  const int32_t codes[] = {28, 4, 8, 12, 16, 20, 24, 252};
  // Only 8 is sent with a negative sign, which the expectation below mirrors.
  for (int32_t c : codes) delta(c == 8, c);
  vp6e_bool_encode(&b, 0, 205);
  vp6e_bool_stop(&b);
  vp6_bool_decode_start(&e->bool_decoder, buf.data(), b.pos);
  for (int32_t c : codes) EXPECT_EQ(vp6_decode_mode_stat_delta(s.dec.get()), c == 8 ? -8 : c);
  EXPECT_EQ(vp6_decode_mode_stat_delta(s.dec.get()), 0);

  // A statistic pushed past 255 stays at 255, one pushed below 0 at 0: the
  // first context switches to no codebook entry and sends +252 and -252
  // for mode 0's two elements, zero for the rest.
  e->mode_model.stats[0][VP6_MODE_INTER_ZERO][0] = 250;
  e->mode_model.stats[0][VP6_MODE_INTER_ZERO][1] = 3;
  vp6e_bool_start(&b, buf.data(), uint32_t(buf.size()));
  vp6e_bool_encode(&b, 0, 174);
  vp6e_bool_encode(&b, 1, 254);
  delta(0, 252);
  delta(1, 252);
  // A context has ten modes with two elements each, so 20 flags are due. Two went with the changes
  // above, and 18 zeros complete the list.
  for (int i = 2; i < 20; ++i) vp6e_bool_encode(&b, 0, 205);
  for (int c = 1; c < 3; ++c) {
    vp6e_bool_encode(&b, 0, 174);
    vp6e_bool_encode(&b, 0, 254);
  }
  vp6e_bool_stop(&b);
  vp6_bool_decode_start(&e->bool_decoder, buf.data(), b.pos);
  vp6_decode_mode_probs(s.dec.get());
  EXPECT_EQ(e->mode_model.stats[0][VP6_MODE_INTER_ZERO][0], 255);
  EXPECT_EQ(e->mode_model.stats[0][VP6_MODE_INTER_ZERO][1], 0);

  // A vector probability sent as 0 becomes 1, never 0.
  vp6e_bool_start(&b, buf.data(), uint32_t(buf.size()));
  vp6e_bool_encode(&b, 1, vp6_mv_update_probs[0][0]);
  vp6e_encode_literal(&b, 0, 7);
  vp6e_bool_encode(&b, 1, vp6_mv_update_probs[0][1]);
  // The 7-bit literal is half the probability: 100 is read back as 200. The literal 0 sent before
  // it would give 0, which becomes 1.
  vp6e_encode_literal(&b, 100, 7);
  for (int i = 0; i < 32; ++i) vp6e_bool_encode(&b, 0, 254);
  vp6e_bool_stop(&b);
  vp6_bool_decode_start(&e->bool_decoder, buf.data(), b.pos);
  // A marker for a value that must survive. It is odd, so a doubled literal could not produce it
  // by chance.
  e->mv_model.is_long[1] = 33;
  vp6_decode_mv_probs(s.dec.get());
  EXPECT_EQ(e->mv_model.is_long[0], 1);
  EXPECT_EQ(e->mv_model.sign[0], 200);
  EXPECT_EQ(e->mv_model.is_long[1], 33);  // no update sent
}

// The writers of the mode syntax's pieces read back through the decoder's
// readers: every mode after every previous mode in every context (with
// random statistics behind the probabilities), each block sub-mode, and the
// deltas of the statistics update of every size class and sign.
TEST(ModeReader, ModePiecesReadBackToWhatWasWritten) {
  std::mt19937 rng(99);
  for (int round = 0; round < 4; ++round) {
    Sized w, r;
    VP6EncoderInstance* e = w.e();
    for (int c = 0; c < 3; ++c)
      for (int m = 0; m < 10; ++m)
        for (int el = 0; el < 2; ++el) e->mode_model.stats[c][m][el] = uint8_t(round == 0 ? 0 : rng() % 256);
    // The probabilities have to be derived before the copy, so that the reader gets them along
    // with the statistics.
    vp6e_derive_mode_probs(e);
    std::memcpy(&r.e()->mode_model, &e->mode_model, sizeof e->mode_model);
    const int32_t deltas[] = {0, 4, -4, 8, -8, 12, -12, 16, -16, 20, -20, 24, -24, 28, -28, 100, -252, 252};
    const uint32_t block_modes[] = {VP6_MODE_INTER_ZERO, VP6_MODE_INTER_NEW, VP6_MODE_INTER_NEAREST,
                                    VP6_MODE_INTER_NEAR};
    std::vector<uint8_t> buf(16384);
    vp6e_bool_start(&e->bool1, buf.data(), uint32_t(buf.size()));
    e->bool1.cost_mode = 0;
    for (uint32_t c = 0; c < 3; ++c)
      for (uint32_t l = 0; l < 10; ++l)
        for (uint32_t m = 0; m < 10; ++m) {
          // The three kinds of field alternate, so a reader that takes a bit too many or too few
          // upsets the field after it at once. The index into deltas runs from 0 to 299, so each
          // of the 18 values is sent at least 16 times.
          vp6e_write_mode(e, m, l, c);
          vp6e_write_block_mode(e, block_modes[(c + l + m) % 4]);
          vp6e_write_mode_stat_delta(e, deltas[(c * 100 + l * 10 + m) % std::size(deltas)]);
        }
    vp6e_bool_stop(&e->bool1);
    vp6_bool_decode_start(&r.e()->bool_decoder, buf.data(), e->bool1.pos);
    for (uint32_t c = 0; c < 3; ++c)
      for (uint32_t l = 0; l < 10; ++l)
        for (uint32_t m = 0; m < 10; ++m) {
          ASSERT_EQ(vp6_decode_mode(r.dec.get(), int32_t(l), int32_t(c)), int32_t(m)) << round << " " << c << l << m;
          ASSERT_EQ(vp6_decode_block_mode(r.dec.get()), int32_t(block_modes[(c + l + m) % 4]));
          ASSERT_EQ(vp6_decode_mode_stat_delta(r.dec.get()), deltas[(c * 100 + l * 10 + m) % std::size(deltas)]);
        }
    EXPECT_EQ(r.e()->bool_decoder.overrun, 0);
  }
}

TEST(ModeReader, SameModeIsOneBitAndPositionsOutsideAreRefused) {
  Sized s(2, 2);
  VP6EncoderInstance* e = s.e();
  // On a 2 by 2 grid the valid rows and columns are 0 and 1. These calls come before a stream is
  // started, so a refusal has to happen before any bit is read.
  EXPECT_EQ(vp6_decode_mb_mode_mv(s.dec.get(), -1, 0), 0);
  EXPECT_EQ(vp6_decode_mb_mode_mv(s.dec.get(), 0, 2), 0);
  EXPECT_EQ(vp6_decode_mb_mode_mv(s.dec.get(), 2, 0), 0);
  // Mode 1 after mode 1 is the single bit 1 at its probability; the bits
  // after it belong to the next field.
  std::vector<uint8_t> buf(32);
  VP6BoolEncoder b{};
  vp6e_bool_start(&b, buf.data(), uint32_t(buf.size()));
  // The context comes from the neighbouring vectors and picks the probability for the flag, so the
  // test works it out as the writers do.
  const uint32_t c = vp6e_find_near_mvs(e, 0, 0, 1);
  vp6e_bool_encode(&b, 1, e->mode_model.same_probs[c][VP6_MODE_INTRA]);
  // Six marker bits, 101101, right behind the flag. They read back intact below only if the
  // macroblock used that one bit and nothing more.
  vp6e_encode_literal(&b, 0x2D, 6);
  vp6e_bool_stop(&b);
  vp6_bool_decode_start(&e->bool_decoder, buf.data(), b.pos);
  s.dec.get()->previous_mode = VP6_MODE_INTRA;
  ASSERT_EQ(vp6_decode_mb_mode_mv(s.dec.get(), 0, 0), 1);
  EXPECT_EQ(s.dec.get()->current_mode, int32_t(VP6_MODE_INTRA));
  EXPECT_EQ(vp6_bool_decode_literal(&e->bool_decoder, 6), 0x2Du);
  // An instance without a size reads nothing.
  Decoder empty;
  EXPECT_EQ(vp6_decode_mb_mode_mv(empty.get(), 0, 0), 0);
}

}  // namespace
}  // namespace vp6dtest
