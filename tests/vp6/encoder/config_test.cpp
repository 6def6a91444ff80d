/*
 * Builds configurations from the defaults, starts real encoders on them and reads the derived
 * settings back out of the instance. A refused configuration shows as a start that returns 0 and a
 * null handle, and for the ranged fields also as a record with the field's name, its value and its
 * bounds. Tests that start a second pass first run a first pass at the same picture size, because
 * the second pass reads the statistics file it leaves.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/tools/vp6_support.h"
#include "vp6/encoder/vp6e_internal.h"

namespace {

VP6EncoderConfig base(int32_t w, int32_t h) {
  VP6EncoderConfig c;
  vp6e_default_config(&c);
  // Width goes in the upper 16 bits and height in the lower: 320 x 240 gives 20971520 + 240 =
  // 20971760.
  c.frame_size = (w << 16) | h;
  return c;
}

// Ties an instance to a scope, so that a failed ASSERT, which returns from the test at once, still
// stops the encoder. The result of the start is not kept; a null e is the sign of a refusal.
struct Encoder {
  VP6EncoderInstance* e = nullptr;
  explicit Encoder(VP6EncoderConfig c) { vp6e_start_encoder(&e, &c); }
  ~Encoder() { vp6e_stop_encoder(&e); }
};

TEST(ConfigRecord, DefaultsAndLayout) {
  VP6EncoderConfig c;
  vp6e_default_config(&c);
  EXPECT_EQ(c.target_kbps, 300);
  EXPECT_EQ(c.quality, 56);
  EXPECT_EQ(c.speed_level, VP6E_DERIVE);
  EXPECT_EQ(c.allow_drop, 1);
  EXPECT_EQ(c.auto_key_frames, 1);  // the same field under the encoder's name
  EXPECT_EQ(c.sensitivity_index, 5);
  EXPECT_STREQ(c.stats_file, "firstpass.fpf");
  // Index 41 lies 164 bytes into the record, so a field inserted or widened ahead of the mode
  // fails here even if every use by name still compiles.
  EXPECT_EQ(reinterpret_cast<const int32_t*>(&c)[41], 1);  // field 42, the mode
}

TEST(ConfigMapping, BufferModelOffSkipsTheDataRateAnalysis) {
  VP6EncoderConfig c = base(320, 240);
  // An optimal level of 0 seconds turns the buffer model off. The 20 kbps that halves the frame
  // rate in the next test must then change nothing, and dropping and resizing stay off although
  // the record asks for both.
  c.buffer_optimal_s = 0;
  c.allow_rate_reduction = 1;
  c.resampling_auto = 1;
  c.frame_rate = 0;
  c.target_kbps = 20;
  Encoder enc(c);
  ASSERT_NE(enc.e, nullptr);
  EXPECT_EQ(enc.e->rc.buffer_model, 0);
  EXPECT_EQ(enc.e->rc.allow_drop, 0);
  EXPECT_EQ(enc.e->cfg.auto_resize, 0);
  EXPECT_EQ(enc.e->rc.drop_factor, 0);
  EXPECT_EQ(enc.e->rc.frame_rate, 30);  // default_frame_rate
  EXPECT_EQ(c.frame_rate, 0);           // not written back
}

TEST(ConfigMapping, StarvedRateReducesTheFrameRate) {
  VP6EncoderConfig c = base(320, 240);
  c.frame_rate = 25;
  c.target_kbps = 20;
  c.allow_rate_reduction = 1;
  Encoder enc(c);
  ASSERT_NE(enc.e, nullptr);
  EXPECT_EQ(enc.e->rc.drop_factor, 1);
  // One drop step halves the rate and truncates: 25 / 2 = 12.
  EXPECT_EQ(enc.e->rc.frame_rate, 12);
  EXPECT_EQ(enc.e->rc.resize_level, 4);
  // c still says 25, so a repeated analysis gives 12 again; starting from the reduced rate would
  // give 6.
  EXPECT_EQ(vp6e_analyse_data_rate(enc.e, &c), 12);
}

TEST(ConfigMapping, ReducedFrameRateNeverReachesZero) {
  VP6EncoderConfig c = base(1920, 1080);
  // Halving 2 leaves 1, and one more cut would truncate to 0. The frame rate divides the bit rate
  // to give the average frame budget, so 0 must not get through.
  c.frame_rate = 2;
  c.target_kbps = 1;
  c.allow_rate_reduction = 1;
  Encoder enc(c);
  ASSERT_NE(enc.e, nullptr);
  EXPECT_GE(enc.e->rc.frame_rate, 1);
  EXPECT_EQ(enc.e->rc.drop_factor, 1);
}

TEST(ConfigMapping, ModesProfilesAndOverrides) {
  {
    VP6EncoderConfig c = base(64, 64);
    c.mode = 3;
    c.fixed_quantiser = 0;
    // Mode 3 writes statistics, so the name has to change before the start or the file goes to the
    // default firstpass.fpf.
    std::snprintf(c.stats_file, sizeof c.stats_file, "%s", vp6test::output_path("config-mode3.fpf").c_str());
    Encoder enc(c);
    ASSERT_NE(enc.e, nullptr);
    // The first pass runs at quantiser 32 even though the record switches the fixed quantiser off.
    EXPECT_EQ(enc.e->rc.fixed_q, 32);
    EXPECT_EQ(enc.e->cfg.pass_mode, 1);
    EXPECT_EQ(enc.e->cfg.max_key_distance, 99999);
    EXPECT_EQ(enc.e->cfg.key_frame_threshold, 50);
  }
  {
    VP6EncoderConfig c = base(64, 64);
    c.mode = 5;
    c.constrained_buffer = 1;
    c.two_pass_vbr = 0;
    // A second pass needs the first pass's files.
    std::snprintf(c.stats_file, sizeof c.stats_file, "%s", vp6test::output_path("config-mode5.fpf").c_str());
    ASSERT_TRUE(vp6test::run_first_pass(c.stats_file, 64, 64, 4));
    Encoder enc(c);
    ASSERT_NE(enc.e, nullptr);
    // A kilobit counts as 1024 bits here: 300 * 1024 = 307200 a second, so ten seconds of buffer
    // hold 3072000. With constrained_buffer set, the optimal and maximum levels are equal.
    const int64_t rate = 300 * 1024;
    EXPECT_EQ(enc.e->rc.buffer_optimal, 10 * rate);
    EXPECT_EQ(enc.e->rc.buffer_maximum, 10 * rate);
    // Mode 5 turns this on although the record cleared it.
    EXPECT_EQ(enc.e->cfg.two_pass_vbr, 1);
    EXPECT_EQ(enc.e->cfg.pass_mode, 2);
    EXPECT_EQ(enc.e->cfg.speed_level, 0);
  }
  {
    VP6EncoderConfig c = base(64, 64);
    c.profile = 4;
    Encoder enc(c);
    // Profile numbers in the record are not the encoder's own: 4 becomes profile 3 with version 8,
    // while the next block, which leaves the field at its default, gets profile 0 with version 6.
    EXPECT_EQ(enc.e->version, 8);
    EXPECT_EQ(enc.e->profile, 3);
    EXPECT_EQ(enc.e->cfg.sensitivity_a, 5);
    EXPECT_EQ(enc.e->cfg.sensitivity_b, 4);
  }
  {
    VP6EncoderConfig c = base(64, 64);
    c.fixed_quantiser = 1;
    c.quality = 50;
    c.max_rate_pct = VP6E_DERIVE;
    Encoder enc(c);
    EXPECT_EQ(enc.e->version, 6);
    EXPECT_EQ(enc.e->profile, 0);
    // Quality 50 comes out as quantiser 13, and the same value serves as the floor.
    EXPECT_EQ(enc.e->rc.fixed_q, 13);
    EXPECT_EQ(enc.e->rc.quality_floor, 13);
    EXPECT_EQ(enc.e->cfg.max_rate_pct, 100);  // from peak_rate_pct
  }
}

TEST(ConfigMapping, FilterSensitivityPairs) {
  // Indexed by sensitivity_index, hence 11 entries for 0 to 10. The first value of a pair is the
  // index itself, while the second never rises as the index grows: index 4 gives the pair 4 and 8.
  const int second[11] = {31, 31, 31, 16, 8, 4, 3, 2, 1, 1, 1};
  for (int i = 0; i <= 10; ++i) {
    VP6EncoderConfig c = base(64, 64);
    c.sensitivity_index = i;
    Encoder enc(c);
    ASSERT_NE(enc.e, nullptr) << i;
    EXPECT_EQ(enc.e->cfg.sensitivity_a, i);
    EXPECT_EQ(enc.e->cfg.sensitivity_b, second[i]) << i;
  }
}

// What each encoding mode derives for the fields left to it, and what an
// unknown mode leaves of fields given explicitly.
TEST(ConfigMapping, WhatEachEncodingModeDerives) {
  const std::string stats = vp6test::output_path("encoding-modes.fpf");
  ASSERT_TRUE(vp6test::run_first_pass(stats, 64, 64, 4));
  struct Mode {
    int32_t mode, speed, pass, search_effort;
  };
  // Pass 0 is one-pass coding, 1 the first pass and 2 the second. Mode 0 is the only one with a
  // search effort other than 0. The speeds appear because base() leaves speed_level at
  // VP6E_DERIVE.
  const Mode modes[] = {{0, 2, 0, 4}, {1, 1, 0, 0}, {2, 0, 0, 0}, {3, 1, 1, 0}, {4, 1, 2, 0}, {5, 0, 2, 0}};
  for (const Mode& m : modes) {
    VP6EncoderConfig c = base(64, 64);
    c.mode = m.mode;
    // Mode 3 writes its own first pass; 4 and 5 read the one above.
    const std::string name = m.mode == 3 ? vp6test::output_path("encoding-mode-3.fpf") : stats;
    // Mode 3 starts before 4 and 5 in this loop and its encoder codes no frame, so sharing one
    // name would put the four-frame statistics they need at risk.
    std::snprintf(c.stats_file, sizeof c.stats_file, "%s", name.c_str());
    Encoder enc(c);
    ASSERT_NE(enc.e, nullptr) << m.mode;
    EXPECT_EQ(enc.e->cfg.speed_level, m.speed) << m.mode;
    EXPECT_EQ(enc.e->cfg.pass_mode, m.pass) << m.mode;
    EXPECT_EQ(enc.e->search_effort, m.search_effort) << m.mode;
  }
  VP6EncoderConfig c = base(64, 64);
  // Mode 7 derives nothing, so speed level and pass mode must both be given; the mode 6 case in
  // ConfigChecks shows the refusal when they are not.
  c.mode = 7;
  c.speed_level = 3;
  c.pass_mode = 0;
  Encoder enc(c);
  ASSERT_NE(enc.e, nullptr);
  EXPECT_EQ(enc.e->cfg.speed_level, 3);
  EXPECT_EQ(enc.e->cfg.pass_mode, 0);
}

TEST(ConfigMapping, BudgetsAreGuarded) {
  VP6EncoderConfig c = base(64, 64);
  c.key_frame_max_kbit = 1000000;  // key share above the rate: inter target 1
  c.key_frame_frequency = 1;
  Encoder enc(c);
  ASSERT_NE(enc.e, nullptr);
  // The huge key frame request is held to half a second of the rate, 307200 / 2 = 153600 bits. The
  // average frame budget takes no account of the key share: 307200 / 30 = 10240.
  EXPECT_EQ(enc.e->rc.key_target, 300 * 1024 / 2);
  EXPECT_GT(enc.e->rc.inter_target, 0);
  EXPECT_EQ(enc.e->rc.avg_frame_budget, 300 * 1024 / 30);
}

// One row makes one named change to the same 176 x 144 record, so a failure points at that change.
// The lambdas must capture nothing, or they would not convert to this plain function pointer.
struct Refusal {
  const char* what;
  void (*change)(VP6EncoderConfig&);
};

class RefusedConfig : public testing::TestWithParam<Refusal> {};

TEST_P(RefusedConfig, StartFailsAndLeavesNoHandle) {
  VP6EncoderConfig c = base(176, 144);
  GetParam().change(c);
  // A handle that starts out non-null proves that the failing start itself clears it; starting
  // from null would pass even if the start never wrote to it.
  VP6EncoderInstance* e = reinterpret_cast<VP6EncoderInstance*>(uintptr_t(1));
  EXPECT_EQ(vp6e_start_encoder(&e, &c), 0);
  EXPECT_EQ(e, nullptr);
}

// Sizes are packed as in base(): a bare 144 has an empty upper half, so the width is 0, and 176 <<
// 16 has no height.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedConfig,
    testing::Values(Refusal{"zero size", [](VP6EncoderConfig& c) { c.frame_size = 0; }},
                    Refusal{"zero width", [](VP6EncoderConfig& c) { c.frame_size = 144; }},
                    Refusal{"zero height", [](VP6EncoderConfig& c) { c.frame_size = 176 << 16; }},
                    Refusal{"too wide", [](VP6EncoderConfig& c) { c.frame_size = (4096 << 16) | 144; }},
                    Refusal{"too high", [](VP6EncoderConfig& c) { c.frame_size = (176 << 16) | 4081; }},
                    Refusal{"key frequency 0", [](VP6EncoderConfig& c) { c.key_frame_frequency = 0; }},
                    Refusal{"no frame rate",
                            [](VP6EncoderConfig& c) {
                              // Both rates have to be 0, since a frame_rate of 0 alone falls back
                              // to default_frame_rate.
                              c.frame_rate = 0;
                              c.default_frame_rate = 0;
                            }},
                    Refusal{"negative rate", [](VP6EncoderConfig& c) { c.frame_rate = -5; }},
                    Refusal{"profile 1", [](VP6EncoderConfig& c) { c.profile = 1; }},
                    Refusal{"profile 2", [](VP6EncoderConfig& c) { c.profile = 2; }},
                    Refusal{"profile 5", [](VP6EncoderConfig& c) { c.profile = 5; }},
                    Refusal{"pre-filter 32", [](VP6EncoderConfig& c) { c.prefilter_level = 32; }},
                    Refusal{"pre-filter -1", [](VP6EncoderConfig& c) { c.prefilter_level = -1; }},
                    Refusal{"scale denominator 0", [](VP6EncoderConfig& c) { c.scale_h_den = 0; }},
                    Refusal{"negative kbps", [](VP6EncoderConfig& c) { c.target_kbps = -1; }}),
    [](const testing::TestParamInfo<Refusal>& i) {
      // GoogleTest accepts only letters, digits and underscores in these names and needs them
      // distinct: "pre-filter -1" becomes pre_filter__1, beside pre_filter_32.
      std::string n = i.param.what;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// The fields whose values reach the encoder's arithmetic.  At both ends of
// its range each one is taken and codes a one-pass stream and a second pass
// cleanly (the sanitizer build sees every product the ends reach); one past
// either end is refused, with the field named, by the check and the start.
struct Ranged {
  // Must match the name the check reports in why.field, because the two are compared as strings.
  const char* name;
  // A pointer to member lets one loop write whichever field the row names, through c.*r.field.
  int32_t VP6EncoderConfig::*field;
  VP6Range range;
};

// Lower bounds differ between related fields: key_frame_frequency starts at 1 but max_key_distance
// at 0, and buffer_optimal_s may be negative where the other two buffer times use the shared
// seconds range.
const Ranged kRanged[] = {
    {"target_kbps", &VP6EncoderConfig::target_kbps, VP6E_RANGE_TARGET_KBPS},
    {"key_frame_frequency", &VP6EncoderConfig::key_frame_frequency, {1, VP6E_MAX_KEY_DISTANCE}},
    {"speed_level", &VP6EncoderConfig::speed_level, VP6E_RANGE_SPEED_LEVEL},
    {"max_key_distance", &VP6EncoderConfig::max_key_distance, {0, VP6E_MAX_KEY_DISTANCE}},
    {"buffer_initial_s", &VP6EncoderConfig::buffer_initial_s, VP6E_RANGE_BUFFER_SECONDS},
    {"buffer_optimal_s", &VP6EncoderConfig::buffer_optimal_s, {-VP6E_MAX_BUFFER_SECONDS, VP6E_MAX_BUFFER_SECONDS}},
    {"buffer_drop_pct", &VP6EncoderConfig::buffer_drop_pct, VP6E_RANGE_PERCENT},
    {"buffer_resize_down_pct", &VP6EncoderConfig::buffer_resize_down_pct, VP6E_RANGE_PERCENT},
    {"buffer_resize_up_pct", &VP6EncoderConfig::buffer_resize_up_pct, VP6E_RANGE_PERCENT},
    {"max_q_offset", &VP6EncoderConfig::max_q_offset, VP6E_RANGE_MAX_Q_OFFSET},
    {"peak_rate_pct", &VP6EncoderConfig::peak_rate_pct, VP6E_RANGE_RATE_PERCENT},
    {"buffer_max_s", &VP6EncoderConfig::buffer_max_s, VP6E_RANGE_BUFFER_SECONDS},
    {"variability_pct", &VP6EncoderConfig::variability_pct, VP6E_RANGE_PERCENT},
    {"max_rate_pct", &VP6EncoderConfig::max_rate_pct, VP6E_RANGE_RATE_PERCENT},
    {"min_rate_pct", &VP6EncoderConfig::min_rate_pct, VP6E_RANGE_RATE_PERCENT},
};

// True only if the start, every frame and the stop succeed. The pictures and the output buffer are
// fixed at 48 x 32, so the configuration passed in must have that size.
bool codes_frames(VP6EncoderConfig c, int32_t frames) {
  VP6EncoderInstance* e = nullptr;
  if (vp6e_start_encoder(&e, &c) != 1) return false;
  std::vector<uint8_t> out(vp6e_frame_capacity(48, 32));
  bool ok = true;
  for (int32_t f = 0; f < frames && ok; ++f) {
    vp6test::Picture p = vp6test::moving_picture(48, 32, f);
    VP6InputImage img = p.image();
    int32_t key = 0;
    ok = vp6e_compress_frame(e, &img, out.data(), uint32_t(out.size()), &key) >= 0;
  }
  // The stop stands first in the condition so that it also runs after a failed frame; with ok
  // first, && would skip it and the instance would leak.
  return vp6e_stop_encoder(&e) == 1 && ok;
}

TEST(ConfigChecks, EveryRangedFieldCodesAtItsEndsAndIsRefusedPastThem) {
  const std::string stats = vp6test::output_path("ranged.fpf");
  // Twelve frames, as many as each second pass below codes, and of the same size.
  ASSERT_TRUE(vp6test::run_first_pass(stats, 48, 32, 12));
  for (const Ranged& r : kRanged) {
    for (int32_t v : {r.range.lo, r.range.hi}) {
      VP6EncoderConfig one = base(48, 32);
      one.*r.field = v;
      VP6ConfigRefusal why{};
      EXPECT_EQ(vp6e_check_config(&one, &why), VP6E_OK) << r.name << " " << v;
      EXPECT_TRUE(codes_frames(one, 12)) << r.name << " = " << v << ", one pass";
      VP6EncoderConfig second = one;
      second.mode = 4;
      std::snprintf(second.stats_file, sizeof second.stats_file, "%s", stats.c_str());
      EXPECT_TRUE(codes_frames(second, 12)) << r.name << " = " << v << ", second pass";
    }
    // Computed in 64 bits because a bound at the edge of int32_t would overflow when stepped past:
    // 2147483647 + 1 fits here, and the next line then drops it as a value the field cannot hold.
    // That line also drops the extremes that lie inside the range.
    for (int64_t past : {int64_t(r.range.lo) - 1, int64_t(r.range.hi) + 1, int64_t(INT32_MIN), int64_t(INT32_MAX)}) {
      if (past < INT32_MIN || past > INT32_MAX || (past >= r.range.lo && past <= r.range.hi)) continue;
      VP6EncoderConfig c = base(48, 32);
      c.*r.field = int32_t(past);
      // Only these two fields take VP6E_DERIVE as a request; in any other row the same number must
      // still be refused when it lies outside the range.
      if (c.*r.field == VP6E_DERIVE &&
          (r.field == &VP6EncoderConfig::speed_level || r.field == &VP6EncoderConfig::max_rate_pct))
        continue;  // "derive from the mode" is taken there
      VP6ConfigRefusal why{};
      EXPECT_EQ(vp6e_check_config(&c, &why), VP6E_ERR_PARAM) << r.name << " " << past;
      EXPECT_STREQ(why.field, r.name);
      EXPECT_EQ(why.value, int32_t(past));
      EXPECT_EQ(why.lo, r.range.lo);
      EXPECT_EQ(why.hi, r.range.hi);
      VP6EncoderInstance* e = nullptr;
      EXPECT_EQ(vp6e_start_encoder(&e, &c), 0) << r.name << " " << past;
    }
  }
  // A mode that derives nothing leaves speed level and pass mode to derive.
  VP6EncoderConfig c = base(48, 32);
  // The defaults leave speed_level to be derived and mode 6 supplies nothing. The refusal names
  // the mode, not the field left open, and giving both values explicitly makes the same mode
  // acceptable.
  c.mode = 6;
  VP6ConfigRefusal why{};
  EXPECT_EQ(vp6e_check_config(&c, &why), VP6E_ERR_PARAM);
  EXPECT_STREQ(why.field, "mode");
  c.speed_level = 1;
  c.pass_mode = 0;
  EXPECT_EQ(vp6e_check_config(&c, &why), VP6E_OK);
  // Fields whose meaning bounds them are clamped, not refused.
  c = base(48, 32);
  // Extremes from both ends of int32_t go in together, and coding four frames shows that the
  // limited values also work in the encoder. A negative frame_rate is different: the refusal table
  // has -5 turned down.
  c.quality = INT32_MIN;
  c.sensitivity_index = INT32_MAX;
  c.key_frame_max_kbit = INT32_MAX;
  c.frame_rate = INT32_MAX;
  EXPECT_EQ(vp6e_check_config(&c, &why), VP6E_OK);
  EXPECT_TRUE(codes_frames(c, 4));
  EXPECT_EQ(vp6e_check_config(nullptr, &why), VP6E_ERR_NULL);
}

TEST(ConfigMapping, LargestSizeIsAccepted) {
  // A width of 4080 starts, where the refusal table has 4096 turned down. A null configuration or
  // a null handle pointer gives 0, the same result as a refused field.
  VP6EncoderConfig c = base(4080, 16);
  Encoder enc(c);
  EXPECT_NE(enc.e, nullptr);
  VP6EncoderInstance* none = nullptr;
  EXPECT_EQ(vp6e_start_encoder(&none, nullptr), 0);
  EXPECT_EQ(vp6e_start_encoder(nullptr, &c), 0);
}

}  // namespace
