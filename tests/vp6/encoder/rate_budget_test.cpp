// The budgets rate control plans with: the inter frame's target from the
// buffer levels (the undershoot scales it only while the buffer is below its
// optimal level, so a settled stream spends its whole rate), and the inter
// target after a key frame from the key history (sizes kept in bits, the
// share taken from their weighted mean in bytes).
#include <gtest/gtest.h>

#include <string>

#include "vp6/encoder/vp6e_frame_ops.h"

namespace vp6test {
namespace {

struct Encoder {
  VP6EncoderInstance* e = nullptr;
  explicit Encoder(int32_t kbps) {
    VP6EncoderConfig c;
    vp6e_default_config(&c);
    c.frame_size = (64 << 16) | 64;
    c.target_kbps = kbps;
    vp6e_start_encoder(&e, &c);
  }
  ~Encoder() { vp6e_stop_encoder(&e); }
};

struct TargetCase {
  const char* name;
  int64_t level, capped;  // buffer level L and capped level C, optimal level 1000000
  int32_t constrained, undershoot;
  int64_t total_bytes;
  int32_t target;  // frame target for an inter target of 10000
};

class InterFrameTarget : public testing::TestWithParam<TargetCase> {};

TEST_P(InterFrameTarget, FollowsTheBufferAndUndershootsOnlyBelowTheOptimalLevel) {
  const TargetCase& tc = GetParam();
  Encoder enc(300);
  ASSERT_NE(enc.e, nullptr);
  VP6EncoderInstance* e = enc.e;
  VP6RateControl& rc = e->rc;
  rc.buffer_optimal = 1000000;
  rc.buffer_level = tc.level;
  rc.buffer_capped = tc.capped;
  rc.inter_target = 10000;
  rc.total_bytes = tc.total_bytes;
  e->cfg.constrained_buffer = tc.constrained;
  e->cfg.undershoot_pct = tc.undershoot;
  int32_t floor = -1;
  vp6e_inter_frame_target(e, &floor);
  EXPECT_EQ(rc.frame_target, tc.target);
}

INSTANTIATE_TEST_SUITE_P(Table, InterFrameTarget,
                         testing::Values(
                             // At the optimal level the frame gets the whole inter target.
                             TargetCase{"at_optimal_whole_target", 1000000, 1000000, 0, 90, 100000, 10000},
                             // Above it, a share of the surplus against the bits spent (200000 of
                             // 800000 bits: 25 %, half of it added), never the undershoot.
                             TargetCase{"above_optimal_surplus_share", 1200000, 1200000, 0, 90, 100000, 11200},
                             // Below it, 20 % short (200000 / 10001 = 19): half of that off, then
                             // the undershoot.
                             TargetCase{"below_optimal_undershoot", 800000, 800000, 0, 90, 100000, 9100 * 90 / 100},
                             TargetCase{"below_optimal_no_undershoot_0", 800000, 800000, 0, 0, 100000, 9100},
                             TargetCase{"below_optimal_no_undershoot_101", 800000, 800000, 0, 101, 100000, 9100},
                             TargetCase{"below_optimal_undershoot_100", 800000, 800000, 0, 100, 100000, 9100},
                             // Only the capped level short: still below, the undershoot applies.
                             TargetCase{"capped_short_level_full", 1000000, 800000, 0, 90, 100000, 9100 * 90 / 100},
                             // A constrained buffer measures a negative level against the bits
                             // spent: 400000 of 800000 is 50 %, a quarter off.
                             TargetCase{"constrained_negative_level", -400000, -400000, 1, 90, 100000, 7500 * 90 / 100},
                             TargetCase{"constrained_short_but_positive", 800000, 800000, 1, 90, 100000, 9000}),
                         [](const testing::TestParamInfo<TargetCase>& i) { return std::string(i.param.name); });

struct KeyShareCase {
  const char* name;
  int32_t rate, frame_rate;
  int32_t history_bits, history_distance;  // the five entries before this key frame
  int64_t frame_counter, key_count, key_bytes;
  int32_t since_key;
  uint32_t bits;
  int32_t inter_target;
};

class KeyShare : public testing::TestWithParam<KeyShareCase> {};

// Through the whole accounting after a key frame, and through the key-frame
// budget update alone (of the frame just packed), which touches nothing else.
TEST_P(KeyShare, InterTargetFromTheKeyHistory) {
  const KeyShareCase& kc = GetParam();
  for (const bool alone : {false, true}) {
    Encoder enc(300);
    ASSERT_NE(enc.e, nullptr);
    VP6EncoderInstance* e = enc.e;
    VP6RateControl& rc = e->rc;
    rc.target_rate = kc.rate;
    rc.frame_rate = kc.frame_rate;
    rc.avg_frame_budget = kc.rate / kc.frame_rate;
    for (int i = 0; i < 5; ++i) {
      rc.key_sizes[i] = kc.history_bits;
      rc.key_distances[i] = kc.history_distance;
    }
    e->frame_type = 0;
    e->frame_counter = kc.frame_counter;
    rc.key_count = kc.key_count;
    rc.key_bytes = kc.key_bytes;
    rc.since_key = kc.since_key;
    rc.total_bytes = 0;
    const int64_t level = rc.buffer_level;
    if (alone) {
      e->frame_bits = kc.bits;
      vp6e_update_bit_accounting(e);
    } else {
      vp6e_post_frame_accounting(e, kc.bits);
    }
    const std::string what = std::string(alone ? "alone " : "accounting ") + kc.name;
    EXPECT_EQ(rc.inter_target, kc.inter_target) << what;
    EXPECT_EQ(rc.key_bytes, kc.key_bytes + kc.bits / 8) << what;
    EXPECT_EQ(rc.key_sizes[4], int32_t(kc.bits)) << what;
    EXPECT_EQ(rc.key_sizes[3], kc.history_bits) << what;
    EXPECT_EQ(rc.key_distances[4], kc.since_key) << what;
    EXPECT_EQ(rc.since_key, 1) << what;
    EXPECT_EQ(rc.last_key_bits, int32_t(kc.bits)) << what;
    EXPECT_EQ(rc.total_bytes, alone ? 0 : int64_t(kc.bits / 8)) << what;
    if (alone) {
      EXPECT_EQ(rc.buffer_level, level) << what;
    }
  }
}

// 409600 bit/s at 30 frame/s, the second key frame 60 frames after the first
// (204800 bits, the key target the history starts with): m = 61 / 2 = 30,
// k = 25600 / 2 = 12800; S = 25600 + 12800 + 51200 + 76800 + 102400 + 64000
// = 332800, S' = 22186; D = 30 + 60 x 15 = 930, D' = 62; u = 3000 / 62 = 48;
// T0 = (40960000 - 22186 x 48) / (3000 - 48) = 13514, a little under the
// average frame budget of 13653.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyShare,
    testing::Values(KeyShareCase{"second_key", 409600, 30, 204800, 60, 61, 2, 25600, 60, 102400, 13514},
                    // Key sizes that take the whole rate: the inter target
                    // falls to a third of the average frame budget.
                    KeyShareCase{"keys_take_the_rate", 409600, 30, 120000000, 2, 61, 2, 15000000, 2, 120000000,
                                 409600 / 30 / 3},
                    // A key frame every frame: u = 3000, the divisor is 0.
                    KeyShareCase{"key_every_frame", 409600, 30, 1000, 1, 2, 2, 125, 1, 1000, 409600 / 30 / 3}),
    [](const testing::TestParamInfo<KeyShareCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace vp6test
