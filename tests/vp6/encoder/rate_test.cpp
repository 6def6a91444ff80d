// Rate control: the correction factors, the regulation's extremes, the
// inter frame's target and floor, the accounting after a frame, and the
// guards of its divisions.
#include <gtest/gtest.h>

#include "tests/tools/vp6_support.h"
#include "vp6/encoder/vp6e_frame_ops.h"

namespace vp6test {
namespace {

struct Encoder {
  VP6EncoderInstance* e = nullptr;
  explicit Encoder(int32_t w = 64, int32_t h = 64, int32_t kbps = 300) {
    VP6EncoderConfig c;
    vp6e_default_config(&c);
    c.frame_size = (w << 16) | h;
    c.target_kbps = kbps;
    vp6e_start_encoder(&e, &c);
  }
  ~Encoder() { vp6e_stop_encoder(&e); }
};

struct FactorCase {
  const char* name;
  int32_t frame_type;  // 0 key, 1 inter
  uint32_t bits;       // against a target of 1000
  double before, after;
};

class CorrectionFactor : public testing::TestWithParam<FactorCase> {};

TEST_P(CorrectionFactor, FollowsTheFramesSizeAgainstItsTarget) {
  const FactorCase& fc = GetParam();
  Encoder enc;
  ASSERT_NE(enc.e, nullptr);
  VP6EncoderInstance* e = enc.e;
  e->frame_type = uint8_t(fc.frame_type);
  e->rc.frame_target = 1000;
  e->rc.active_floor = 10;
  e->rc.q_ceiling = 60;
  e->quant->index = 30;  // above the floor, below the ceiling
  double& f = fc.frame_type == 0 ? e->rc.key_correction : e->rc.inter_correction;
  f = fc.before;
  vp6e_update_rate_correction(e, fc.bits);
  EXPECT_NEAR(f, fc.after, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CorrectionFactor,
    testing::Values(FactorCase{"r99_unchanged", 1, 990, 1.0, 1.0}, FactorCase{"r100_unchanged", 1, 1000, 1.0, 1.0},
                    FactorCase{"r101_unchanged", 1, 1010, 1.0, 1.0}, FactorCase{"key_twice_plus25", 0, 2000, 1.0, 1.25},
                    FactorCase{"key_one_and_half_plus12", 0, 1500, 1.0, 1.12},
                    FactorCase{"inter_quarter_82", 1, 250, 1.0, 0.82}, FactorCase{"inter_nothing_80", 1, 0, 1.0, 0.80},
                    FactorCase{"never_below_a_tenth", 1, 0, 0.11, 0.1},
                    FactorCase{"never_above_ten", 0, 5000, 9.0, 10.0}),
    [](const testing::TestParamInfo<FactorCase>& i) { return std::string(i.param.name); });

// The single-frame correction: the factor of the frame's kind times
// (2 x bits / target + 3) / 5.
TEST(RateControl, SingleFrameCorrectionOfEachKindOfFrame) {
  struct Case {
    int32_t frame_type, golden;
    uint32_t bits;  // against a target of 1000
    double after;   // from 1.0
  };
  const Case cases[] = {{1, 0, 1000, 1.0}, {1, 0, 0, 0.6}, {1, 0, 2000, 1.4}, {1, 1, 500, 0.8}, {0, 0, 3500, 2.0}};
  for (const Case& c : cases) {
    Encoder enc;
    VP6EncoderInstance* e = enc.e;
    e->frame_type = uint8_t(c.frame_type);
    e->golden_refresh = c.golden;
    e->rc.frame_target = 1000;
    e->rc.inter_correction = e->rc.key_correction = e->rc.golden_factor = 1.0;
    vp6e_set_rate_correction(e, c.bits);
    double& f = c.frame_type == 0 ? e->rc.key_correction : c.golden ? e->rc.golden_factor : e->rc.inter_correction;
    EXPECT_NEAR(f, c.after, 1e-12) << c.frame_type << " " << c.golden << " " << c.bits;
    f = 1.0;  // the other two factors stay as they were
    EXPECT_EQ(e->rc.inter_correction + e->rc.key_correction + e->rc.golden_factor, 3.0);
  }
  Encoder enc;
  enc.e->frame_type = 1;
  enc.e->rc.frame_target = 0;
  enc.e->rc.inter_correction = 1.5;
  vp6e_set_rate_correction(enc.e, 800);
  EXPECT_EQ(enc.e->rc.inter_correction, 1.5);
}

TEST(RateControl, NoTargetLeavesTheFactorAndTheAllowanceIsBounded) {
  Encoder enc;
  VP6EncoderInstance* e = enc.e;
  e->frame_type = 1;
  e->rc.frame_target = 0;
  e->rc.inter_correction = 1.5;
  vp6e_update_rate_correction(e, 12345);
  EXPECT_EQ(e->rc.inter_correction, 1.5);
  // A target of 0 at the accounting: no division by it.
  vp6e_post_frame_accounting(e, 8000);
  EXPECT_EQ(e->drop_allowance, 4);
}

TEST(RateControl, RegulationAtTheExtremes) {
  Encoder enc;
  VP6EncoderInstance* e = enc.e;
  e->frame_type = 1;
  e->rc.fixed_q = -1;
  e->rc.active_floor = 0;
  e->rc.q_ceiling = 63;
  e->inter_error = 200000;
  vp6e_regulate_q(e, 0);  // below every prediction
  EXPECT_EQ(e->quant->index, 0);
  vp6e_regulate_q(e, int64_t(1) << 40);  // above every prediction
  EXPECT_EQ(e->quant->index, 63);
  e->rc.q_ceiling = 60;
  vp6e_regulate_q(e, int64_t(1) << 40);
  EXPECT_EQ(e->quant->index, 60);
  // Key frames keep to 20..60 outside the second pass.
  e->frame_type = 0;
  vp6e_regulate_q(e, 0);
  EXPECT_EQ(e->quant->index, 20);
}

TEST(RateControl, CeilingFromTheQuantiserOffset) {
  Encoder enc;
  VP6EncoderInstance* e = enc.e;
  e->cfg.max_q_offset = 4;
  e->rc.buffer_floor_switch = 1;
  e->rc.buffer_level = e->rc.buffer_capped = e->rc.buffer_optimal;
  e->inter_q_average = 61;
  int32_t floor = -1;
  vp6e_inter_frame_target(e, &floor);
  EXPECT_EQ(e->rc.q_ceiling, 60);
  EXPECT_EQ(floor, 59);
}

TEST(RateControl, BufferShareOfTheTargetAfter512MiB) {
  // 8 x total bytes passes 32 bits after 512 MiB: the share of a full buffer
  // must still come out of the right divisor.
  Encoder enc;
  VP6EncoderInstance* e = enc.e;
  VP6RateControl& rc = e->rc;
  rc.total_bytes = int64_t(600) << 20;
  rc.inter_target = 10000;
  rc.buffer_capped = rc.buffer_optimal;
  rc.buffer_level = rc.buffer_optimal + 8 * rc.total_bytes / 5;  // 20 % of the bits spent
  int32_t floor;
  vp6e_inter_frame_target(e, &floor);
  EXPECT_EQ(rc.frame_target, (20 / 2 + 100) * 10000 / 100);
}

TEST(RateControl, AFrameFourTimesItsTargetBelowTheOptimalLevelDropsTheNext) {
  Encoder enc;
  VP6EncoderInstance* e = enc.e;
  VP6RateControl& rc = e->rc;
  rc.allow_drop = 1;
  rc.buffer_capped = rc.buffer_optimal - 1;
  rc.frame_target = 1000;
  e->frame_type = 1;
  vp6e_post_frame_accounting(e, 4001);
  EXPECT_EQ(rc.drop_flag, 1);
  EXPECT_EQ(e->drop_allowance, 4);
  // The frame call drops the next frame and spends nothing on it.
  Picture p = moving_picture(64, 64, 0);
  VP6InputImage img = p.image();
  std::vector<uint8_t> out(vp6e_frame_capacity(64, 64));
  int32_t key = -1;
  rc.drop_flag = 0;
  ASSERT_GT(vp6e_compress_frame(e, &img, out.data(), uint32_t(out.size()), &key), 0);  // the first, a key frame
  rc.drop_flag = 1;
  const int64_t level = rc.buffer_level;
  EXPECT_EQ(vp6e_compress_frame(e, &img, out.data(), uint32_t(out.size()), &key), 0);
  EXPECT_EQ(key, 0);
  EXPECT_EQ(rc.buffer_level, level + rc.avg_frame_budget);
  EXPECT_EQ(rc.drops_in_a_row, 1);
  EXPECT_EQ(rc.drop_flag, 0);
}

TEST(RateControl, KeyHistoryUpdateNeverDividesByZero) {
  Encoder enc;
  VP6EncoderInstance* e = enc.e;
  VP6RateControl& rc = e->rc;
  e->frame_type = 0;
  rc.key_count = 0;
  for (int i = 0; i < 5; ++i) {
    rc.key_sizes[i] = 0;
    rc.key_distances[i] = 0;
  }
  e->frame_counter = 0;
  vp6e_post_frame_accounting(e, 0);
  EXPECT_GE(rc.inter_target, 1);
}

TEST(InterTarget, GuardedLikeTheConfigurationMapping) {
  EXPECT_EQ(vp6e_inter_target_for(1000, 30, 1 << 30, 1), 1);  // key share above the rate
  EXPECT_EQ(vp6e_inter_target_for(300 * 1024, 30, 0, 0), 300 * 1024 / 30);
  EXPECT_EQ(vp6e_inter_target_for(300 * 1024, 0, 0, 120), 300 * 1024);
}

}  // namespace
}  // namespace vp6test

namespace vp6test {
namespace {

// A starved rate with automatic resizing codes the first key frame at the
// resize level the data-rate analysis chose: level 5 halves both sides.
TEST(Resize, StarvedRateCodesTheKeyFrameAtHalfSize) {
  VP6EncoderConfig c;
  vp6e_default_config(&c);
  c.frame_size = (640 << 16) | 480;
  c.target_kbps = 100;
  c.frame_rate = 30;
  c.resampling_auto = 1;
  VP6EncoderInstance* e = nullptr;
  ASSERT_EQ(vp6e_start_encoder(&e, &c), 1);
  EXPECT_EQ(e->rc.resize_level, 5);
  Picture p = moving_picture(640, 480, 0);
  VP6InputImage img = p.image();
  std::vector<uint8_t> out(vp6e_frame_capacity(640, 480));
  int32_t key = 0;
  ASSERT_GT(vp6e_compress_frame(e, &img, out.data(), uint32_t(out.size()), &key), 0);
  EXPECT_EQ(key, 1);
  EXPECT_EQ(e->coded_width, 320);
  EXPECT_EQ(e->coded_height, 240);
  vp6e_stop_encoder(&e);
}

}  // namespace
}  // namespace vp6test
