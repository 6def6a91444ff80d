// Motion search and mode decision on pictures with known motion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <tuple>

#include "tests/tools/vp6_support.h"
#include "vp6/dsp/vp6_dsp.h"
#include "vp6/encoder/vp6e_frame_ops.h"
#include "vp6/encoder/vp6e_rd.h"

namespace vp6test {
namespace {

struct Encoder {
  VP6EncoderInstance* e = nullptr;
  std::vector<uint8_t> out;
  Encoder(int32_t w, int32_t h, int32_t mode = 1) {
    VP6EncoderConfig c;
    vp6e_default_config(&c);
    c.frame_size = (w << 16) | h;
    c.mode = mode;
    c.fixed_quantiser = 1;
    c.quality = 4;  // a fine quantiser: the reference is the picture, not its noise
    vp6e_start_encoder(&e, &c);
    out.resize(vp6e_frame_capacity((w + 15) & ~15, (h + 15) & ~15));
  }
  ~Encoder() { vp6e_stop_encoder(&e); }
  int32_t frame(Picture& p, int32_t* key = nullptr) {
    VP6InputImage img = p.image();
    int32_t k = 0;
    const int32_t n = vp6e_compress_frame(e, &img, out.data(), uint32_t(out.size()), &k);
    if (key) *key = k;
    return n;
  }
};

TEST(MotionSearch, VectorPointers) {
  alignas(16) static uint8_t plane[64 * 64];
  const uint8_t* ref = plane + 32 * 64 + 32;
  const uint8_t *p1, *p2;
  vp6e_mv_ref_pointers(ref, 64, {-3, 0}, &p1, &p2);  // whole pixels 0, fraction 1, second pixel to the left
  EXPECT_EQ(p1, ref);
  EXPECT_EQ(p2, ref - 1);
  EXPECT_EQ(-3 & 3, 1);
  vp6e_mv_ref_pointers(ref, 64, {-1, 0}, &p1, &p2);  // fraction 3, the same pointers
  EXPECT_EQ(p1, ref);
  EXPECT_EQ(p2, ref - 1);
  vp6e_mv_ref_pointers(ref, 64, {5, -6}, &p1, &p2);
  EXPECT_EQ(p1, ref + 1 - 64);
  EXPECT_EQ(p2, ref + 2 - 2 * 64);
}

// The searches find a displacement that the reference really holds.
TEST(MotionSearch, FindsTheDisplacementOfAPannedPicture) {
  Encoder enc(176, 144);
  ASSERT_NE(enc.e, nullptr);
  Picture first = moving_picture(176, 144, 0), second = moving_picture(176, 144, 1);
  ASSERT_GT(enc.frame(first), 0);
  VP6EncoderInstance* e = enc.e;
  vp6e_load_input_frame(e, 0);
  std::memcpy(e->source.y, second.y.data(), second.y.size());
  vp6e_find_near_mvs(e, 4, 5, 1);
  vp6e_point_blocks(e, 4, 5);  // well inside the picture
  VP6MotionVector full{}, step{};
  const uint32_t err = vp6e_full_search_mb(e, VP6_MODE_INTER_NEW, e->last, &full, nullptr);
  // The second picture is the first moved by 3 and 2 pixels.
  EXPECT_EQ(full.x, 12);
  EXPECT_EQ(full.y, 8);
  (void)err;
  vp6e_search_mb_vector(e, VP6_MODE_INTER_NEW, e->last, &step, nullptr);
  EXPECT_LE(std::abs(step.x - 12) + std::abs(step.y - 8), 4) << step.x << "," << step.y;
}

TEST(MotionSearch, ExhaustiveSearchKeepsTheFirstOfEqualCandidates) {
  Encoder enc(176, 144);
  VP6EncoderInstance* e = enc.e;
  Picture flat(176, 144);
  std::memset(flat.y.data(), 90, flat.y.size());
  std::memset(flat.u.data(), 128, flat.u.size());
  std::memset(flat.v.data(), 128, flat.v.size());
  ASSERT_GT(enc.frame(flat), 0);
  vp6e_load_input_frame(e, 0);
  std::memset(e->mv_cost, 0, sizeof e->mv_cost);  // every candidate the same value
  vp6e_point_blocks(e, 3, 3);
  VP6MotionVector v{};
  vp6e_full_search_pel(e, VP6_MODE_INTER_NEW, e->source.y + e->blocks[0].src_offset, e->coded_width,
                       e->last->y + e->blocks[0].ref_offset, e->y_stride, &v, 16);
  EXPECT_EQ(v.x, -15 * 4);  // top row first, each row left to right
  EXPECT_EQ(v.y, -15 * 4);
}

// The window cache of a decision hands out, for every block and whole-pixel
// offset (luma and chroma, filtered across one, two or no grid edges), the
// window formed afresh, whether the entry is new, a repeat or a replacement.
TEST(MotionSearch, CachedWindowsEqualFreshOnes) {
  Encoder enc(176, 144);
  Picture first = moving_picture(176, 144, 0);
  ASSERT_GT(enc.frame(first), 0);
  VP6EncoderInstance* e = enc.e;
  vp6e_point_blocks(e, 4, 5);
  for (int b = 0; b < 6; ++b) e->blocks[b].ref_stride = b < 4 ? e->y_stride : e->uv_stride;
  e->window_cache.on = 1;
  e->window_cache.count = 0;
  int lookups = 0;
  for (int round = 0; round < 3; ++round)
    for (int b = 0; b < 6; ++b)
      for (int32_t fy = -9; fy <= 9; fy += 3)
        for (int32_t fx = -10; fx <= 10; fx += 5) {
          const uint8_t* ref = (b < 4 ? e->last->y : b == 4 ? e->last->u : e->last->v) + e->blocks[b].ref_offset;
          // Every other offset is asked for twice running: the second time
          // from the cache.
          for (int twice = 0; twice < 1 + (fx + fy + 40) % 2; ++twice) {
            uint8_t cached[12 * 16];
            std::memcpy(cached, vp6e_filtered_window(e, ref, fx, fy, b), sizeof cached);
            vp6e_predict_block_filtered(e, ref, fx, fy, b);
            for (int r = 0; r < 12; ++r)
              ASSERT_EQ(std::memcmp(cached + 16 * r, e->window + 16 * r, 12), 0) << b << " " << fx << "," << fy;
            ++lookups;
          }
        }
  e->window_cache.on = 0;
  EXPECT_GT(lookups, 2 * VP6WindowCache::kEntries);
}

// The bilinear error of a block against the prediction between two
// pointers: taps out of 128 with rounding 64, and a residual variance (a
// constant offset costs nothing).  Stripes of 0 and 128 along the filtered
// direction give a flat 64 at a half pixel, 32 and 96 at a quarter (96 and
// 32 at three quarters).
TEST(MotionSearch, BilinearBlockErrorOfStripes) {
  Encoder enc(64, 64);
  VP6EncoderInstance* e = enc.e;
  alignas(16) uint8_t ref[16 * 16], src[8 * 8];
  struct Row {
    const char* name;
    bool columns;          // stripes from column to column (else from row to row)
    int32_t xfrac, yfrac;  // eighths
    int32_t source;        // 0: the stripes themselves, else a flat value
    uint32_t want;
  };
  const Row rows[] = {
      {"half_pixel_across_columns", true, 4, 0, 0, 64u * 64 * 64 * 64},  // d = +-64
      {"half_pixel_flat_source", true, 4, 0, 90, 0},                     // the flat 64 moved by 26
      {"quarter_pixel_across_columns", true, 2, 0, 0, 64u * 64 * 32 * 32},
      {"three_quarters_across_rows", false, 0, 6, 0, 64u * 64 * 96 * 96},  // 96 and 32 against 0 and 128
      {"half_pixel_across_rows", false, 0, 4, 0, 64u * 64 * 64 * 64},
  };
  for (const Row& r : rows) {
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) ref[16 * y + x] = uint8_t((((r.columns ? x : y) & 1) != 0) * 128);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) src[8 * y + x] = r.source ? uint8_t(r.source) : ref[16 * y + x];
    const uint8_t* p1 = ref + 16 * 4 + 4;
    const uint8_t* p2 = p1 + (r.columns ? 1 : 16);
    EXPECT_EQ(vp6e_bilinear_block_error(e, src, 8, p1, p2, 16, r.xfrac, r.yfrac), r.want) << r.name;
  }
}

// The filtered block error is the unfiltered one where no edge of the
// reference's 8 x 8 grid crosses the displaced block, and the error the
// decision measures of a frame that filters; across a grid edge the filter
// changes what a blocky reference predicts.
TEST(MotionSearch, FilteredBlockErrorFollowsTheGrid) {
  Encoder enc(176, 144);
  Picture first = moving_picture(176, 144, 0), second = moving_picture(176, 144, 1);
  ASSERT_GT(enc.frame(first), 0);
  VP6EncoderInstance* e = enc.e;
  vp6e_load_input_frame(e, 0);
  std::memcpy(e->source.y, second.y.data(), second.y.size());
  // A reference of flat 8 x 8 blocks a step apart: every grid edge filters.
  for (int32_t y = -48; y < e->coded_height + 48; ++y)
    for (int32_t x = -48; x < e->coded_width + 48; ++x)
      e->last->y[ptrdiff_t(y) * e->y_stride + x] = uint8_t(((((x + 48) >> 3) + ((y + 48) >> 3)) & 1) ? 106 : 100);
  vp6e_point_blocks(e, 4, 5);
  e->profile = 3;
  e->loop_filter_mode = 1;
  e->md.speed_step = 4;
  e->quant->index = 20;
  struct Row {
    VP6MotionVector mv;
    bool crosses;  // a grid edge crosses the displaced luma blocks
  };
  const Row rows[] = {{{0, 0}, false},   {{32, -64}, false}, {{4, 0}, true},    {{0, -12}, true},  {{-6, 10}, true},
                      {{33, 32}, false}, {{31, 0}, true},    {{-1, -3}, false}, {{-37, 37}, true}, {{64, 2}, false}};
  for (const Row& r : rows) {
    uint32_t measured[4];
    e->md.measured.on = 0;
    vp6e_mb_prediction_error(e, e->last, r.mv, measured);
    bool differs = false;
    for (int b = 0; b < 4; ++b) {
      const uint32_t plain = vp6e_block_prediction_error(e, e->last, r.mv, b);
      const uint32_t filtered = vp6e_block_prediction_error_filtered(e, e->last, r.mv, b);
      EXPECT_EQ(filtered, measured[b]) << r.mv.x << "," << r.mv.y << " block " << b;
      if (!r.crosses) {
        EXPECT_EQ(filtered, plain) << r.mv.x << "," << r.mv.y << " block " << b;
      }
      differs = differs || filtered != plain;
    }
    if (r.crosses) {
      EXPECT_TRUE(differs) << r.mv.x << "," << r.mv.y;
    }
  }
  // A frame that does not filter measures the plain errors.
  e->loop_filter_mode = 0;
  uint32_t measured[4];
  vp6e_mb_prediction_error(e, e->last, {4, 0}, measured);
  for (int b = 0; b < 4; ++b) EXPECT_EQ(measured[b], vp6e_block_prediction_error(e, e->last, {4, 0}, b));
}

TEST(MotionSearch, EachInstanceInterpolatesInItsOwnScratchBlock) {
  Encoder a(64, 64), b(64, 64);
  EXPECT_NE(a.e->pred8, b.e->pred8);
}

// A pan is followed by vectors: after the first inter frame most macroblocks
// carry the pan's vector (new, nearest or near).
TEST(ModeDecision, PanIsFollowedByVectors) {
  Encoder enc(176, 144);
  std::map<std::pair<int, int>, int> votes;
  for (int32_t f = 0; f < 3; ++f) {
    Picture p = moving_picture(176, 144, f);
    ASSERT_GT(enc.frame(p), 0);
  }
  VP6EncoderInstance* e = enc.e;
  int vector_mbs = 0;
  for (int32_t r = 0; r < e->mb_rows; ++r)
    for (int32_t c = 0; c < e->mb_cols; ++c) {
      const int32_t pos = vp6e_grid_pos(e, r, c);
      const int m = e->mb_modes[pos];
      if (m == 2 || m == 3 || m == 4) {
        ++vector_mbs;
        ++votes[{e->mb_mvs[pos].x, e->mb_mvs[pos].y}];
      }
    }
  EXPECT_GT(vector_mbs * 2, e->mb_total);
  const int pan_votes = votes[std::make_pair(12, 8)];
  EXPECT_GT(pan_votes * 2, vector_mbs);
}

// The rate-distortion decision (which may trade a vector for a cheaper one
// where the picture is smooth) codes the same pictures in fewer bytes than
// the fast decision at about the same quality.
TEST(ModeDecision, RateDistortionDecisionCodesNoWorse) {
  double bytes[2] = {}, quality[2] = {};
  for (int32_t k = 0; k < 2; ++k) {
    Encoder enc(176, 144, k == 0 ? 1 : 2);
    for (int32_t f = 0; f < 6; ++f) {
      Picture p = moving_picture(176, 144, f);
      const int32_t n = enc.frame(p);
      ASSERT_GT(n, 0);
      if (f == 0) continue;
      bytes[k] += n;
      const Picture r = Picture::from_frame(*enc.e->last, 176, 144);
      quality[k] += psnr(r.y.data(), p.y.data(), p.y.size());
    }
  }
  EXPECT_LE(bytes[1], bytes[0] * 1.02);
  EXPECT_GE(quality[1] / 5, quality[0] / 5 - 0.25);
}

TEST(ModeDecision, SkippingLastFrameModesLeavesIntraAndGolden) {
  for (int32_t mode : {1, 2}) {
    Encoder enc(176, 144, mode);
    for (int32_t f = 0; f < 3; ++f) {
      Picture p = moving_picture(176, 144, f);
      if (f == 2) vp6e_control(enc.e, VP6E_CTRL_SKIP_LAST_FRAME_MODES, 1);
      int32_t key = -1;
      ASSERT_GT(enc.frame(p, &key), 0);
      if (f == 2) {
        EXPECT_EQ(key, 0);
        const uint32_t* n = enc.e->decision.mode_count;
        EXPECT_EQ(n[VP6_MODE_INTER_ZERO] + n[VP6_MODE_INTER_NEW] + n[VP6_MODE_INTER_NEAREST] + n[VP6_MODE_INTER_NEAR] +
                      n[VP6_MODE_FOUR_MV],
                  0u)
            << "mode " << mode;
        EXPECT_EQ(n[VP6_MODE_INTRA] + n[VP6_MODE_GOLDEN_ZERO] + n[VP6_MODE_GOLDEN_NEW] + n[VP6_MODE_GOLDEN_NEAREST] +
                      n[VP6_MODE_GOLDEN_NEAR],
                  uint32_t(enc.e->mb_total));
      }
    }
    EXPECT_EQ(enc.e->skip_last_frame_modes, 0);  // one frame only
  }
}

// A key frame decides no modes, so it leaves every bin of the error-measure
// histogram at a quarter of the frame's luma and chroma blocks, and the
// real-time speed adaptation of the next inter frame derives its search
// thresholds from that even spread, not from what the inter frame before the
// key frame counted.  At 16 x 16 (one macroblock, six blocks) every bin holds
// 1 and the scan stops at the first bin i where 10 x (i + 1) > 3 x 3 x (step - 6).
TEST(SpeedAdaptation, AKeyFrameSeedsTheHistogramTheNextInterFrameReads) {
  for (const auto& [w, h, per_bin] : {std::tuple{16, 16, 1u}, std::tuple{176, 144, 99u * 6 / 4}}) {
    Encoder enc(w, h, 0);  // real-time: speed level 2
    ASSERT_EQ(enc.e->cfg.speed_level, VP6E_SPEED_REALTIME);
    Picture p = moving_picture(w, h, 0);
    ASSERT_GT(enc.frame(p), 0);
    ASSERT_GT(enc.frame(p), 0);
    // As if the inter frame had counted its macroblocks in one high bin.
    std::fill(std::begin(enc.e->md.cost_histogram), std::end(enc.e->md.cost_histogram), 0u);
    enc.e->md.cost_histogram[100] = 1000;
    vp6e_control(enc.e, VP6E_CTRL_FORCE_KEY, 0);
    int32_t key = 0;
    ASSERT_GT(enc.frame(p, &key), 0);
    ASSERT_EQ(key, 1);
    for (uint32_t bin : enc.e->md.cost_histogram) ASSERT_EQ(bin, per_bin) << w << "x" << h;
    EXPECT_EQ(enc.e->decision.mode_mv_bits, 0u);
  }

  struct Row {
    int32_t step;
    uint32_t new_mv_threshold, mb_full_search_threshold;
  };
  const Row rows[] = {
      {5, 129u << 17, 129u << 23},  // the bound is negative: every bin is read
      {7, 1u << 17, 1u << 23},       {8, 2u << 17, 2u << 23},        {11, 5u << 17, 5u << 23},
      {12, 6u << 17, VP6E_NO_LIMIT}, {16, 10u << 17, VP6E_NO_LIMIT},
  };
  for (const Row& r : rows) {
    Encoder enc(16, 16, 0);
    VP6EncoderInstance* e = enc.e;
    e->cpu_mhz = 0;  // every time measured is 0: nothing but the step set below moves the step
    Picture p = moving_picture(16, 16, 0);
    ASSERT_GT(enc.frame(p), 0);
    ASSERT_GT(enc.frame(p), 0);
    e->md.cost_histogram[100] = 1000;
    vp6e_control(e, VP6E_CTRL_FORCE_KEY, 0);
    int32_t key = 0;
    ASSERT_GT(enc.frame(p, &key), 0);
    ASSERT_EQ(key, 1);
    // A decision time equal to the spare time keeps the step.
    e->md.speed_step = r.step;
    e->md.mode_decision_time =
        ((1000000u / uint32_t(e->rc.frame_rate)) * uint32_t(16 - e->cfg.mode_decision_level)) >> 4;
    ASSERT_GT(enc.frame(p, &key), 0);
    ASSERT_EQ(key, 0);
    EXPECT_EQ(e->md.speed_step, r.step);
    EXPECT_EQ(e->md.new_mv_threshold, r.new_mv_threshold) << "step " << r.step;
    EXPECT_EQ(e->md.mb_full_search_threshold, r.mb_full_search_threshold) << "step " << r.step;
  }
}

// An RD encoder after two frames of a pan, with its decision's factors and
// cost tables in place, pointed at one macroblock inside the picture.
struct RdMacroblock {
  Encoder enc{176, 144, 2};
  VP6EncoderInstance* e = enc.e;
  int32_t row = 4, col = 5;
  bool ok = false;
  RdMacroblock() {
    for (int32_t f = 0; f < 2; ++f) {
      Picture p = moving_picture(176, 144, f);
      if (enc.frame(p) <= 0) return;
    }
    // The next picture's luma in the coded source (the caller's last picture
    // is gone: nothing loads it again).
    Picture next = moving_picture(176, 144, 2);
    std::memcpy(e->source.y, next.y.data(), next.y.size());
    vp6e_point_blocks(e, row, col);
    vp6e_find_both_near_mvs(e, row, col);
    ok = e->md.kind == VP6_DECISION_RD;
  }
  // The decision's rate-distortion value of a rate and a distortion.
  uint64_t j(uint64_t rate, uint64_t distortion) const { return vp6e_rd_cost(e, uint32_t(rate), uint32_t(distortion)); }
  std::vector<uint8_t> contexts() const {
    std::vector<uint8_t> c;
    for (const VP6BlockDesc& d : e->blocks) {
      const auto* a = reinterpret_cast<const uint8_t*>(d.above);
      const auto* l = reinterpret_cast<const uint8_t*>(d.left);
      c.insert(c.end(), a, a + sizeof(VP6DcContext));
      c.insert(c.end(), l, l + sizeof(VP6DcContext));
    }
    const auto* dc = reinterpret_cast<const uint8_t*>(e->last_dc);
    c.insert(c.end(), dc, dc + sizeof e->last_dc);
    return c;
  }
};

// The save area takes the macroblock's contexts and last DCs, and the
// restore puts them back whatever a trial left (entries the blocks share
// included); a whole trial coding leaves no trace.
TEST(RateDistortion, SavedContextsComeBack) {
  RdMacroblock m;
  ASSERT_TRUE(m.ok);
  VP6EncoderInstance* e = m.e;
  for (int b = 0; b < 6; ++b) {
    *e->blocks[b].above = {uint8_t(b & 1), uint16_t(b % 3), int16_t(10 * b - 7)};
    *e->blocks[b].left = {uint8_t(~b & 1), uint16_t((b + 1) % 3), int16_t(-3 * b)};
  }
  for (int p = 0; p < 9; ++p) (&e->last_dc[0][0])[p] = int16_t(p * p - 20);
  const std::vector<uint8_t> before = m.contexts();
  vp6e_save_mb_context(e);
  for (int b = 0; b < 6; ++b) EXPECT_EQ(e->mb_context_save.above[b].dc, e->blocks[b].above->dc) << b;
  for (int b = 0; b < 6; ++b) *e->blocks[b].above = *e->blocks[b].left = {1, 2, int16_t(999 + b)};
  std::memset(e->last_dc, 0x55, sizeof e->last_dc);
  vp6e_restore_mb_context(e);
  EXPECT_EQ(m.contexts(), before);
  vp6_set_mb(e->mb_info[vp6e_grid_pos(e, m.row, m.col)], VP6_MODE_INTRA, {0, 0});
  uint32_t rate = 0, distortion = 0;
  vp6e_rd_trial_encode_mb(e, m.row, m.col, &rate, &distortion);
  EXPECT_GT(rate, 0u);
  EXPECT_EQ(m.contexts(), before);
}

// A new-vector candidate is the searched vector, coded on trial with the
// mode's cost and the vector's cost less the new-vector bonus; it replaces
// the best when its value is lower, or when its error measure and its
// distortion are both below half the best's (a higher value then wins).
TEST(RateDistortion, NewVectorCandidateAgainstBestStates) {
  RdMacroblock m;
  ASSERT_TRUE(m.ok);
  VP6EncoderInstance* e = m.e;
  VP6MotionVector searched;
  uint32_t search_errors[4];
  vp6e_search_mb_vector(e, VP6_MODE_INTER_NEW, e->last, &searched, search_errors);
  const uint32_t vc = vp6e_mv_coding_cost(e, 0, searched);
  vp6_set_mb(e->mb_info[vp6e_grid_pos(e, m.row, m.col)], VP6_MODE_INTER_NEW, searched);
  uint32_t rate = 0, distortion = 0;
  vp6e_rd_trial_encode_mb(e, m.row, m.col, &rate, &distortion);
  const uint32_t mode_cost = 300;
  static const uint8_t kBonus[11] = {36, 15, 12, 4, 3, 2, 1, 0, 0, 0, 0};
  const uint64_t r = uint64_t(rate) + mode_cost + vc - kBonus[e->md.mv_fraction_index];
  const uint64_t j = m.j(r, distortion);
  ASSERT_GT(j, 1u);
  struct Row {
    const char* name;
    VP6RdBest best;
    bool taken;
  };
  const uint64_t huge = uint64_t(1) << 40;
  const Row rows[] = {
      {"lower_value", {VP6_MODE_INTRA, {0, 0}, j + 1, 0, huge, 0}, true},
      {"equal_value", {VP6_MODE_INTRA, {0, 0}, j, 0, 0, 0}, false},
      {"higher_value_but_half_the_error_and_distortion", {VP6_MODE_INTRA, {0, 0}, 0, 0, huge, huge}, true},
      {"half_the_distortion_only", {VP6_MODE_INTRA, {0, 0}, 0, 0, 2 * uint64_t(distortion) + 2, 0}, false},
  };
  for (const Row& row : rows) {
    VP6RdBest best = row.best;
    uint32_t errs[4] = {};
    vp6e_rd_try_new_mv(e, VP6_MODE_INTER_NEW, e->last, m.row, m.col, mode_cost, &best, false, errs);
    for (int b = 0; b < 4; ++b) EXPECT_EQ(errs[b], search_errors[b]) << row.name;
    if (!row.taken) {
      EXPECT_EQ(best.mode, uint32_t(VP6_MODE_INTRA)) << row.name;
      EXPECT_EQ(best.j, row.best.j) << row.name;
      continue;
    }
    EXPECT_EQ(std::tuple(best.mode, best.mv.x, best.mv.y, best.r, best.d, best.j),
              std::tuple(uint32_t(VP6_MODE_INTER_NEW), searched.x, searched.y, r, uint64_t(distortion), j))
        << row.name;
  }
}

// A four-vector block's try codes that block alone from the contexts as
// they were (and leaves them so): its value counts the vector's cost and the
// 128 of its block-mode bits in the rate, and it replaces the block's best
// when lower, or when its error measure is below half the best's distortion.
TEST(RateDistortion, BlockModeTryAgainstBestStates) {
  RdMacroblock m;
  ASSERT_TRUE(m.ok);
  VP6EncoderInstance* e = m.e;
  const std::vector<uint8_t> before = m.contexts();
  const VP6MotionVector v{6, -3};
  const int32_t b = 2;
  // The same block coded by hand.
  VP6BlockDesc& d = e->blocks[b];
  const VP6DcContext above = *d.above, left = *d.left;
  int16_t last_dc[3][3];
  std::memcpy(last_dc, e->last_dc, sizeof last_dc);
  d.mode = VP6_MODE_FOUR_MV;
  d.mv = v;
  e->block_mb_mode = VP6_MODE_FOUR_MV;
  uint32_t rate = 0, distortion = 0;
  vp6e_encode_mb_blocks(e, b, &rate, &distortion, 0);
  *d.above = above;
  *d.left = left;
  std::memcpy(e->last_dc, last_dc, sizeof last_dc);
  const uint32_t vc = 77;
  const uint64_t j = distortion + m.j(uint64_t(rate) + vc + 128, 0);
  struct Row {
    const char* name;
    uint64_t best_j, best_d, measure;
    bool taken;
  };
  const Row rows[] = {
      {"nothing_yet", VP6E_NO_LIMIT, VP6E_NO_LIMIT, 1u << 30, true},
      {"lower_value", j + 1, 0, 1u << 30, true},
      {"equal_value", j, 0, 1u << 30, false},
      {"measure_below_half_the_distortion", 0, 1000, 499, true},
      {"measure_at_half_the_distortion", 0, 1000, 500, false},
  };
  for (const Row& row : rows) {
    VP6RdBlockBest best{VP6_MODE_INTER_ZERO, {0, 0}, row.best_j, row.best_d, 0};
    vp6e_rd_try_block_mode(e, b, VP6_MODE_INTER_NEW, v, row.measure, vc, &best);
    EXPECT_EQ(m.contexts(), before) << row.name;
    if (!row.taken) {
      EXPECT_EQ(best.mode, uint32_t(VP6_MODE_INTER_ZERO)) << row.name;
      EXPECT_EQ(best.j, row.best_j) << row.name;
      continue;
    }
    EXPECT_EQ(std::tuple(best.mode, best.mv.x, best.mv.y, best.j, best.d, best.vector_cost),
              std::tuple(uint32_t(VP6_MODE_INTER_NEW), v.x, v.y, j, uint64_t(distortion), uint64_t(vc)))
        << row.name;
  }
}

// The decision of one macroblock as the frame's decision makes it: every
// macroblock of a frame decided one by one, with the frame's and the rows'
// context resets, chooses the modes and vectors of the frame's decision.
TEST(RateDistortion, MacroblockDecisionsMakeTheFrameDecision) {
  RdMacroblock m;
  ASSERT_TRUE(m.ok);
  VP6EncoderInstance* e = m.e;
  // The frame's decision as the frame loop runs it.
  const int32_t positions = e->mb_cols_stored * e->mb_rows_stored;
  const std::vector<VP6MbInfo> records(e->mb_info, e->mb_info + positions);
  uint32_t inter = 0, intra = 0;
  vp6e_pick_frame_modes(e, &inter, &intra);
  const std::vector<VP6MbInfo> frame(e->mb_info, e->mb_info + positions);
  const uint32_t frame_inter = inter, frame_intra = intra;
  // Again, macroblock by macroblock (the frame set-up left as it was).
  std::copy(records.begin(), records.end(), e->mb_info);
  vp6e_reset_decision_stats(e);
  std::memset(e->md.cost_histogram, 0, sizeof e->md.cost_histogram);
  e->window_cache.on = 1;
  vp6e_begin_transform_handover(e);
  vp6e_reset_frame_contexts(e);
  inter = intra = 0;
  int kinds[VP6_MODE_COUNT] = {};
  for (int32_t row = 0; row < e->mb_rows; ++row) {
    vp6e_reset_row_contexts(e);
    for (int32_t col = 0; col < e->mb_cols; ++col) {
      e->window_cache.count = 0;
      vp6e_rd_pick_mb_mode(e, row, col, &inter, &intra);
      const int32_t pos = vp6e_grid_pos(e, row, col);
      EXPECT_EQ(0, std::memcmp(&e->mb_info[pos], &frame[size_t(pos)], sizeof(VP6MbInfo))) << row << "," << col;
      ++kinds[vp6_mb_mode(e->mb_info[pos])];
    }
  }
  e->window_cache.on = 0;
  EXPECT_EQ(inter, frame_inter);
  EXPECT_EQ(intra, frame_intra);
  int used = 0;
  for (int k : kinds) used += k > 0;
  EXPECT_GE(used, 2);
}

// The decision reads the errors measured for its own macroblock only:
// whatever an earlier macroblock left in the record changes nothing.
TEST(ModeDecision, LeftOverBlockErrorsNeverDecide) {
  Encoder a(176, 144), b(176, 144);
  for (int32_t f = 0; f < 4; ++f) {
    Picture p = moving_picture(176, 144, f);
    // Zero errors for the zero vector of both references, as if measured.
    VP6MeasuredErrors& m = b.e->md.measured;
    std::memset(m.block, 0, sizeof m.block);
    std::memset(m.vector, 0, sizeof m.vector);
    for (int32_t i = 0; i < VP6MeasuredErrors::kEntries; ++i) m.ref[i] = i % 2 ? b.e->golden : b.e->last;
    m.count = VP6MeasuredErrors::kEntries;
    m.on = 1;
    const int32_t na = a.frame(p), nb = b.frame(p);
    ASSERT_EQ(na, nb);
    EXPECT_EQ(0, std::memcmp(a.out.data(), b.out.data(), size_t(na))) << "frame " << f;
  }
}

}  // namespace
}  // namespace vp6test
