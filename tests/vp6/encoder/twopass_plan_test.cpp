// The second pass's planner on statistics written by hand: where a section
// ends, its key boost, its rate (the share of the balance, the variability
// blend, the minimum and maximum shares, the rate the buffer allows) and its
// quantiser, the starting quantiser of both ways of opening the files, and
// the golden look-ahead.  Every expected number is worked out from the
// records of the row.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/tools/vp6_support.h"
#include "vp6/encoder/vp6e_frame_ops.h"

namespace vp6test {
namespace {

// One first-pass record: the columns the planner reads.
struct Line {
  int32_t key = 0;
  double inter = 1000, intra = 3000;
  double bits = 625;  // bits per macroblock
  double motion = 0, new_motion = 0, golden_share = 0;
  int32_t golden = 0;
};

std::vector<Line> lines(size_t n, Line l = {}) { return std::vector<Line>(n, l); }

// A 64 x 64 instance (16 macroblocks) whose statistics files are the
// given records, opened for a second pass.
class Planner {
 public:
  Planner(const std::string& name, const std::vector<Line>& frames, double summary_bits = 625,
          const std::function<void(VP6EncoderInstance*)>& before_open = {}, int32_t fixed_names = 0)
      : path_(output_path("plan-" + name + ".fpf")) {
    std::string body = "frame header\n";
    VP6FirstPassStats total{};
    for (size_t i = 0; i < frames.size(); ++i) {
      const Line& l = frames[i];
      VP6FirstPassStats s{};
      s.frame = int32_t(i + 1);
      s.key = l.key;
      s.golden = l.golden;
      s.bits_per_mb = l.bits;
      s.sq_bits_per_mb = l.bits * l.bits;
      s.inter = l.inter;
      s.intra = l.intra;
      s.motion = l.motion;
      s.pct_new_motion = l.new_motion;
      s.pct_golden = l.golden_share;
      body += format(s);
      total.key += l.key;
    }
    total.count = int32_t(frames.size());
    total.bits_per_mb = summary_bits;
    total.sq_bits_per_mb = summary_bits * summary_bits;
    total.inter = 1000;
    total.intra = 3000;
    write(path_, body);
    write(path_ + ".sst", "summary header\n" + format(total));

    VP6EncoderConfig c;
    vp6e_default_config(&c);
    c.frame_size = (64 << 16) | 64;
    c.mode = 1;  // one pass: the files are opened below
    EXPECT_EQ(vp6e_start_encoder(&e_, &c), VP6E_OK);
    if (!e_) return;
    e_->cfg.pass_mode = VP6E_PASS_SECOND;
    VP6RateControl& rc = e_->rc;
    rc.target_rate = 300000;
    rc.configured_rate = 300000;
    rc.frame_rate = 30;
    rc.quality_floor = rc.active_floor = 3;
    rc.q_ceiling = 60;
    if (before_open) before_open(e_);
    opened_ = vp6e_open_secondpass(e_, path_.c_str(), (path_ + ".sst").c_str(), fixed_names);
    // The rest of the state the plan reads, with numbers a row can work with.
    rc.key_target = 30000;
    rc.key_frequency = 30;
    e_->golden_countdown = 1;
  }
  ~Planner() {
    if (e_) vp6e_stop_encoder(&e_);
  }
  Planner(const Planner&) = delete;
  Planner& operator=(const Planner&) = delete;

  VP6EncoderInstance* e() { return e_; }
  int32_t opened() const { return opened_; }
  // Plans the frames before frame `k` (1-based) inside a section, so that
  // the next plan is that of frame k.
  void skip_to(int32_t k) {
    for (int32_t f = 1; f < k; ++f) {
      e_->tp.frames_left = 1000;
      e_->golden_countdown = 1;
      ASSERT_EQ(vp6e_secondpass_plan(e_), VP6E_OK) << "frame " << f;
    }
    e_->tp.frames_left = 0;
  }
  int32_t plan() { return vp6e_secondpass_plan(e_); }

 private:
  static std::string format(const VP6FirstPassStats& s) {
    char buf[1024];
    EXPECT_GT(vp6e_format_stats(&s, buf, sizeof buf), 0);
    return buf;
  }
  static void write(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
  std::string path_;
  VP6EncoderInstance* e_ = nullptr;
  int32_t opened_ = 0;
};

// ---------------------------------------------------------------------------
// Where a section ends

// A first-pass key frame with other statistics than the frame before it.
Line cut(double inter = 1000, double intra = 6000) { return Line{1, inter, intra}; }

struct SectionRow {
  const char* name;
  std::vector<Line> frames;  // frame 1 first; frame 1 is a key frame
  int32_t min_key_distance, max_key_distance;
  int32_t at;      // the frame that starts the section
  int32_t length;  // frames in the section
  bool by_length;  // cut at the maximum key distance
};

void PrintTo(const SectionRow& r, std::ostream* os) { *os << r.name; }

std::vector<Line> with(std::vector<Line> frames, size_t frame, Line l) {
  frames[frame - 1] = l;
  return frames;
}

// Ten frames, key frames at 1 and, with a real cut, at 8: a section of
// frames 1 to 7 unless something cuts it sooner.
std::vector<Line> ten(size_t frame = 0, Line l = {}) {
  std::vector<Line> f = with(with(lines(10), 1, Line{1}), 8, cut(1000, 6000));
  return frame ? with(f, frame, l) : f;
}

std::vector<SectionRow> section_rows() {
  return {
      {"intra_change_cuts", ten(5, cut(1000, 6000)), 0, 30, 1, 4, false},
      {"inter_change_cuts", ten(5, cut(2000, 3000)), 0, 30, 1, 4, false},
      // 6 x 2600 > 5 x 3000, with neighbours alike.
      {"inter_near_intra_cuts",
       with(with(lines(8, Line{0, 2600, 3000}), 1, Line{1, 2600, 3000}), 5, Line{1, 2600, 3000}), 0, 30, 1, 4, false},
      {"key_frame_like_its_neighbours_is_no_cut", ten(5, Line{1}), 0, 30, 1, 7, false},
      // |3000 - 5000| / 5000 is 0.4: not above it.
      {"a_change_of_forty_percent_is_no_cut", ten(5, cut(1000, 5000)), 0, 30, 1, 7, false},
      // The frame after the key frame: intra 3001 > inter 1000 + 2000.
      {"an_intra_frame_after_it_cuts", with(ten(5, Line{1}), 6, Line{0, 1000, 3001}), 0, 30, 1, 4, false},
      {"too_near_the_last_key_frame", ten(5, cut(1000, 6000)), 4, 30, 1, 7, false},
      {"just_far_enough_from_it", ten(5, cut(1000, 6000)), 3, 30, 1, 4, false},
      {"from_a_later_frame", ten(), 0, 30, 3, 5, false},
      {"over_twice_the_maximum_is_cut_at_it", with(lines(30), 1, Line{1}), 0, 5, 1, 5, true},
      {"over_the_maximum_is_halved", with(with(lines(20), 1, Line{1}), 14, cut()), 0, 8, 1, 6, true},
      {"at_the_maximum_stays_whole", with(with(lines(20), 1, Line{1}), 9, cut()), 0, 8, 1, 8, false},
  };
}

// Sections that reach the end of the file: they hold the frames left in it.
std::vector<SectionRow> sections_at_the_end() {
  return {
      {"runs_to_the_end_of_the_file", with(lines(6), 1, Line{1}), 0, 30, 1, 6, false},
      {"the_last_two_frames", with(lines(6), 1, Line{1}), 0, 30, 5, 2, false},
      {"over_the_maximum_to_the_end_is_halved", with(lines(13), 1, Line{1}), 0, 8, 1, 6, true},
      {"the_maximum_to_the_end_stays_whole", with(lines(8), 1, Line{1}), 0, 8, 1, 8, false},
  };
}

class SectionLength : public ::testing::TestWithParam<SectionRow> {
 protected:
  void Check() {
    const SectionRow& r = GetParam();
    Planner p(std::string("section-") + r.name, r.frames);
    ASSERT_EQ(p.opened(), VP6E_OK);
    VP6EncoderInstance* e = p.e();
    e->cfg.min_key_distance = r.min_key_distance;
    e->cfg.max_key_distance = r.max_key_distance;
    p.skip_to(r.at);
    e->tp.section_by_length = 0;
    ASSERT_EQ(p.plan(), VP6E_OK);
    EXPECT_EQ(e->forced_key, 1);
    EXPECT_EQ(e->tp.frames_left + 1, r.length);
    EXPECT_EQ(e->tp.section_by_length, r.by_length ? 1 : 0);
  }
};

TEST_P(SectionLength, EndsAtARealCutOrTheKeyDistance) { Check(); }

INSTANTIATE_TEST_SUITE_P(Rows, SectionLength, ::testing::ValuesIn(section_rows()),
                         [](const ::testing::TestParamInfo<SectionRow>& i) { return std::string(i.param.name); });

// A scan that reaches the end of the frame file holds exactly the frames
// left in it (it once counted one more, and its last record twice in the
// section's averages).
class SectionAtTheEnd : public SectionLength {};

TEST_P(SectionAtTheEnd, HoldsTheFramesLeftInTheFile) { Check(); }

INSTANTIATE_TEST_SUITE_P(Rows, SectionAtTheEnd, ::testing::ValuesIn(sections_at_the_end()),
                         [](const ::testing::TestParamInfo<SectionRow>& i) { return std::string(i.param.name); });

// A section cut by length makes the next key frame a distance key frame
// (half the key quantiser boost); a section ended by a real cut does not.
TEST(SecondPassPlan, TheKeyFrameAfterASectionCutByLengthIsADistanceKeyFrame) {
  Planner p("distance-key", with(lines(30), 1, Line{1}));
  ASSERT_EQ(p.opened(), VP6E_OK);
  VP6EncoderInstance* e = p.e();
  e->cfg.min_key_distance = 0;
  e->cfg.max_key_distance = 5;
  ASSERT_EQ(p.plan(), VP6E_OK);
  EXPECT_EQ(e->distance_key, 0);
  for (int32_t f = 2; f <= 5; ++f) {
    ASSERT_EQ(p.plan(), VP6E_OK);
    EXPECT_EQ(e->tp.frames_left, 5 - f) << "frame " << f;
  }
  e->forced_key = 0;
  ASSERT_EQ(p.plan(), VP6E_OK);  // frame 6 starts the next section
  EXPECT_EQ(e->forced_key, 1);
  EXPECT_EQ(e->distance_key, 1);
}

// ---------------------------------------------------------------------------
// The key boost

struct BoostRow {
  const char* name;
  std::vector<Line> after;  // the frames after the key frame
  int32_t boost;            // sixteenths
};

// Frame 1, the given frames, then frames alike to the end of ten.
std::vector<Line> section_of(const std::vector<Line>& after, size_t total = 10) {
  std::vector<Line> f{Line{1}};
  f.insert(f.end(), after.begin(), after.end());
  while (f.size() < total) f.push_back(Line{});
  return f;
}

// Intra advantage x = intra - inter decays as d = d x x / intra; the sum of
// x x d over at most four frames, / 180.
const BoostRow kBoostRows[] = {
    // d = 2/3, 4/9, 8/27, 16/81: 1333.33 + 888.89 + 592.59 + 395.06 = 3209.88.
    {"four_frames_decaying", {}, 17},
    // The second frame's d is 0.0606: the sum stops at 1339.39.
    {"stops_after_a_small_advantage", {Line{0, 1000, 3000}, Line{0, 1000, 1100}}, 7},
    // The second frame's intra of 190: the sum stops at 1361.75.
    {"stops_after_an_intra_below_200", {Line{0, 1000, 3000}, Line{0, 100, 190}}, 7},
    // 1244.83 + 815.64 + 534.37 + 350.04 = 2944.83.
    {"another_decay", lines(9, Line{0, 1000, 2900}), 16},
    // The first frame's d is 0.0909: 9.09.
    {"no_advantage", lines(9, Line{0, 1000, 1100}), 0},
    // A four-frame section: the fourth line read is the next key frame's
    // (x = 5000, d = 8/27 x 5000 / 6000): 2814.81 + 1234.57 = 4049.38.
    {"four_frames_are_enough", {Line{}, Line{}, Line{}, cut()}, 22},
    // A three-frame section: no boost whatever its frames say.
    {"three_frames", {Line{}, Line{}, cut()}, 0},
};

void PrintTo(const BoostRow& r, std::ostream* os) { *os << r.name; }

class KeyBoost : public ::testing::TestWithParam<BoostRow> {};

TEST_P(KeyBoost, FromTheDecayOfTheIntraAdvantage) {
  const BoostRow& r = GetParam();
  Planner p(std::string("boost-") + r.name, section_of(r.after));
  ASSERT_EQ(p.opened(), VP6E_OK);
  p.e()->cfg.min_key_distance = 0;
  p.e()->cfg.max_key_distance = 30;
  ASSERT_EQ(p.plan(), VP6E_OK);
  EXPECT_EQ(p.e()->tp.key_boost, r.boost);
}

INSTANTIATE_TEST_SUITE_P(Rows, KeyBoost, ::testing::ValuesIn(kBoostRows),
                         [](const ::testing::TestParamInfo<BoostRow>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// The section's rate

// A five-frame section (frames 1 to 5, cut at frame 6): c = 4 frames after
// the key frame.  Configured rate C0 300000, 30 frames a second, key target
// 30000 every 30 frames (a key share of 30000 bit/s).
struct RateRow {
  const char* name;
  std::vector<Line> after;  // frames 2 to 5 (or fewer, then the cut)
  double balance;           // remaining bits
  int32_t variability, min_pct, max_pct;
  int32_t two_pass_vbr;
  int64_t capped_level;  // the buffer's capped level
  int32_t peak_pct;
  int32_t start_q, kept_floor;
  // What the plan gives.
  int32_t rate, inter_target, frame_budget, floor;
};

// Remaining inter total E = 16000: a section whose frames average 1000
// takes 1000 x 4 / 16000 = 1/4 of the balance over its 4 frames, so
// X = balance x 30 / 16000.
std::vector<Line> frames_of(const RateRow& r) {
  std::vector<Line> f{Line{1}};
  f.insert(f.end(), r.after.begin(), r.after.end());
  f.push_back(cut(1000, 9000));
  while (f.size() < 10) f.push_back(Line{});
  return f;
}

const std::vector<Line> kAverage1000 = {Line{0, 500, 3000}, Line{0, 1500, 3000}, Line{0, 800, 3000},
                                        Line{0, 1200, 3000}};
// No key boost (the advantage stops at once), average 1000.
const std::vector<Line> kFlat = lines(4, Line{0, 1000, 1100});

// clang-format off
const RateRow kRateRows[] = {
    // X = 240000 x 30 / 16000 = 450000; inter target (450000 - 30000) / 30.
    {"share_of_the_balance", kAverage1000, 240000, 0, 0, 500, 1, 0, 0, 0, 0, 450000, 14000, 15000, -1},
    // 450000 x 50 / 100 + 50 x 300000 / 100.
    {"variability_half", kAverage1000, 240000, 50, 0, 500, 1, 0, 0, 0, 0, 375000, 11500, 12500, -1},
    // 450000 x 70 / 100 + 30 x 300000 / 100.
    {"variability_seventy", kAverage1000, 240000, 70, 0, 500, 1, 0, 0, 0, 0, 405000, 12500, 13500, -1},
    // X = 150000, at least 70 % of 300000.
    {"minimum_share", kAverage1000, 80000, 0, 70, 500, 1, 0, 0, 0, 0, 210000, 6000, 7000, -1},
    // X = 450000, at most 120 % of 300000.
    {"maximum_share", kAverage1000, 240000, 0, 0, 120, 1, 0, 0, 0, 0, 360000, 11000, 12000, -1},
    // A section of two frames (c = 1) takes the configured rate.
    {"two_frames_take_the_configured_rate", {Line{}}, 240000, 50, 0, 500, 1, 0, 0, 0, 0, 300000, 9000, 10000, -1},
    // With the buffer: X = 160000 x 30 / 16000 = 300000; the level at the
    // section's end C + 4 x 100 % x 10000; optimal 1200000, maximum 1500000.
    // At the optimal level the section takes X.  Quantiser: 16 x 625 x 30
    // / 300000 = 1: v = 31.5, below the start 40, so 31.
    {"buffer_at_its_optimal_level", kFlat, 160000, 0, 0, 500, 0, 1200000, 100, 40, 10, 300000, 9000, -1, 31},
    // (240000 - 300000) x 30 / 4 < 300000 / 3: the floor of a third.
    // v = 31.5 - ln 3 / ln 1.04 = 3.49: the kept floor 10.
    {"buffer_nearly_empty", kFlat, 160000, 0, 0, 500, 0, 200000, 100, 40, 10, 100000, 2333, -1, 10},
    // (320000 - 300000) x 30 / 4 = 150000; v = 31.5 - ln 2 / ln 1.04 = 13.83.
    {"buffer_low", kFlat, 160000, 0, 0, 500, 0, 280000, 100, 40, 10, 150000, 4000, -1, 13},
    // (1640000 - 1500000) x 30 / 4 = 1050000; v = 63.4, above the start 40.
    {"buffer_overfull", kFlat, 160000, 0, 0, 500, 0, 1600000, 100, 40, 10, 1050000, 34000, -1, 40},
    // Peak 50 %: the end level 300000 + 4 x 5000; (320000 - 300000) x 30 / 4.
    {"peak_share", kFlat, 160000, 0, 0, 500, 0, 300000, 50, 40, 10, 150000, 4000, -1, 13},
    // Key boost 16 (2944.83 / 180) adds a frame: 20000 x 30 / 5 = 120000;
    // v = 31.5 - ln 2.5 / ln 1.04 = 8.14, above the kept floor 5.
    {"key_boost_adds_frames", lines(4, Line{0, 1000, 2900}), 160000, 0, 0, 500, 0, 280000, 100, 40, 5, 120000, 3000, -1, 8},
    // The start 20 is below v = 31.5: it stays.
    {"start_below_the_planned_quantiser", kFlat, 160000, 0, 0, 500, 0, 1200000, 100, 20, 10, 300000, 9000, -1, 20},
};
// clang-format on

void PrintTo(const RateRow& r, std::ostream* os) { *os << r.name; }

class SectionRate : public ::testing::TestWithParam<RateRow> {};

TEST_P(SectionRate, FromItsShareOfTheBalanceWithinItsBounds) {
  const RateRow& r = GetParam();
  Planner p(std::string("rate-") + r.name, frames_of(r));
  ASSERT_EQ(p.opened(), VP6E_OK);
  VP6EncoderInstance* e = p.e();
  VP6RateControl& rc = e->rc;
  e->cfg.min_key_distance = 0;
  e->cfg.max_key_distance = 30;
  e->cfg.variability_pct = r.variability;
  e->cfg.min_rate_pct = r.min_pct;
  e->cfg.max_rate_pct = r.max_pct;
  e->cfg.two_pass_vbr = r.two_pass_vbr;
  e->cfg.peak_rate_pct = r.peak_pct;
  rc.target_rate = 123456;  // the bounds are shares of the configured rate
  rc.buffer_capped = r.capped_level;
  rc.buffer_optimal = 1200000;
  rc.buffer_maximum = 1500000;
  rc.avg_frame_budget = -1;
  rc.quality_floor = rc.active_floor = -1;
  e->tp.inter_total = 16000;
  e->tp.bit_balance = r.balance;
  e->tp.start_q = r.start_q;
  e->tp.kept_quality_floor = r.kept_floor;
  ASSERT_EQ(p.plan(), VP6E_OK);
  EXPECT_EQ(rc.target_rate, r.rate);
  EXPECT_EQ(rc.inter_target, r.inter_target);
  EXPECT_EQ(rc.avg_frame_budget, r.frame_budget);
  EXPECT_EQ(rc.quality_floor, r.floor);
  EXPECT_EQ(rc.active_floor, r.floor);
  // The frame's own inter error leaves the remaining total.
  EXPECT_EQ(e->tp.inter_total, 16000 - 1000);
}

INSTANTIATE_TEST_SUITE_P(Rows, SectionRate, ::testing::ValuesIn(kRateRows),
                         [](const ::testing::TestParamInfo<RateRow>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// The starting quantiser

// 16 macroblocks at 30 frames a second and 300000 bit/s: W / R = bits per
// macroblock / 625.
struct StartRow {
  const char* name;
  int32_t fixed_names;  // 0: the configuration's route; 1: control code 258
  double bits;          // the summary's bits per macroblock
  int32_t floor, ceiling;
  int32_t start_q;
};

// clang-format off
const StartRow kStartRows[] = {
    // Configuration: min(50, ceiling, max(floor, 30.5 - ln(W / R) / ln 1.04)).
    {"equal_rate", 0, 625, 3, 60, 30},
    {"ten_steps_above", 0, 925.1527, 3, 60, 20},       // 625 x 1.04^10
    {"never_above_50", 0, 234.448, 3, 60, 50},         // 625 / 1.04^25: 55.5
    {"never_above_the_ceiling", 0, 347.0403, 3, 40, 40},  // 625 / 1.04^15: 45.5
    {"never_below_the_floor", 0, 625, 35, 60, 35},
    {"far_above_the_rate", 0, 3000.6379, 3, 60, 3},    // 625 x 1.04^40: -9.5
    // Control code 258: min(ceiling, max(floor, 25.5 - ln(W / R) / ln 1.05)).
    {"control_equal_rate", 1, 625, 3, 60, 25},
    {"control_five_steps_above", 1, 797.676, 3, 60, 20},  // 625 x 1.05^5
    {"control_up_to_the_ceiling", 1, 88.7786, 3, 60, 60},  // 625 / 1.05^40: 65.5
    {"control_never_below_the_floor", 1, 625, 35, 60, 35},
};
// clang-format on

void PrintTo(const StartRow& r, std::ostream* os) { *os << r.name; }

class StartQuantiser : public ::testing::TestWithParam<StartRow> {};

TEST_P(StartQuantiser, FromTheFirstPassBitsAgainstTheRate) {
  const StartRow& r = GetParam();
  Planner p(
      std::string("start-") + r.name, with(lines(20), 1, Line{1}), r.bits,
      [&](VP6EncoderInstance* e) {
        e->rc.quality_floor = e->rc.active_floor = r.floor;
        e->rc.q_ceiling = r.ceiling;
        e->rc.configured_rate = 310000;
        e->tp.frames_remaining = e->tp.bit_balance = e->tp.inter_total = -5;
      },
      r.fixed_names);
  ASSERT_EQ(p.opened(), VP6E_OK);
  const VP6EncoderInstance* e = p.e();
  EXPECT_EQ(e->tp.start_q, r.start_q);
  EXPECT_EQ(e->rc.quality_floor, r.start_q);
  EXPECT_EQ(e->rc.active_floor, r.start_q);
  EXPECT_EQ(e->tp.kept_quality_floor, r.floor);
  if (r.fixed_names) {
    // Control code 258 leaves the remaining totals alone.
    EXPECT_EQ(e->tp.frames_remaining, -5);
    EXPECT_EQ(e->tp.bit_balance, -5);
    EXPECT_EQ(e->tp.inter_total, -5);
  } else {
    // 20 frames of the configured 310000 bit/s at 30 a second; 20 x 1000.
    EXPECT_EQ(e->tp.frames_remaining, 20);
    EXPECT_DOUBLE_EQ(e->tp.bit_balance, 310000.0 * 20 / 30);
    EXPECT_EQ(e->tp.inter_total, 20000);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, StartQuantiser, ::testing::ValuesIn(kStartRows),
                         [](const ::testing::TestParamInfo<StartRow>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// The golden look-ahead

// Inside a section with the golden countdown at 0: the line after the frame
// is passed over, the next four (each golden line passing over the one after
// it) are averaged.  Inter target 10000, golden interval 8.
struct GoldenRow {
  const char* name;
  std::vector<Line> ahead;  // from the line after the planned frame
  int32_t running_q, frames_left, mean_mv;
  int32_t boost;         // per cent
  int32_t frame_target;  // -1: not planned
  bool refresh;
  int32_t interval;
};

// Intra / inter 300 %, new motion 50 %, motion 10, no golden use.
const Line kMoving{0, 1000, 3000, 625, 10, 50, 0};
Line moving(double motion, double new_motion, double golden_share) {
  Line l = kMoving;
  l.motion = motion;
  l.new_motion = new_motion;
  l.golden_share = golden_share;
  return l;
}
// A line that would change every average.
const Line kOdd{0, 4000, 4000, 625, 90, 0, 100};

// clang-format off
const GoldenRow kGoldenRows[] = {
    // x = 300 x 50 / 100 = 150; usage weight 12; 12 x 150 / 16 = 112; x 1000 / 1000.
    // Target 10000 x 800 / 912 = 8771, + 112 % = 18594; interval 48 / 8 = 6.
    {"new_motion_refreshes", {kOdd, kMoving, kMoving, kMoving, kMoving, kOdd}, 30, 10, 8, 112, 18594, true, 6},
    // Golden use 100 % (g = 100): weight 80; 80 x 150 / 16 = 750.
    // 10000 x 800 / 1550 = 5161, + 750 % = 43868.
    {"heavy_golden_use", lines(6, moving(10, 50, 100)), 30, 10, 8, 750, 43868, true, 6},
    // Golden use 20 % (g = 20): weight 20; 3000 / 16 = 187.
    // 10000 x 800 / 987 = 8105, + 187 % = 23261.
    {"some_golden_use", lines(6, moving(10, 50, 20)), 30, 10, 8, 187, 23261, true, 6},
    // Running quantiser 50: weight 750 / 1000; 112 x 750 / 1000 = 84.
    // 10000 x 800 / 884 = 9049, + 84 % = 16650; interval 48 / 20 -> 4.
    {"coarse_running_quantiser", lines(6, kMoving), 50, 10, 20, 84, 16650, true, 4},
    // Three frames left: the target is planned, the refresh is not.
    {"too_few_frames_left", lines(6, kMoving), 30, 3, 8, 112, 18594, false, 6},
    // New motion 25 % is not above 25: the boost (75 x 12 / 16 = 56) only.
    {"little_new_motion", lines(6, moving(10, 25, 0)), 30, 10, 8, 56, -1, false, 8},
    // Motion 17 is above 16.
    {"fast_motion", lines(6, moving(17, 50, 0)), 30, 10, 8, 112, -1, false, 8},
    // A golden line passes over the line after it: the odd line is not
    // averaged.
    {"a_golden_line_passes_over_the_next",
     {kOdd, kMoving, [] { Line l = kMoving; l.golden = 1; return l; }(), kOdd, kMoving, kMoving, kOdd},
     30, 10, 8, 112, 18594, true, 6},
    // A mean vector size of 0 gives the longest interval.
    {"no_motion_measured", lines(6, kMoving), 30, 10, 0, 112, 18594, true, 8},
};
// clang-format on

void PrintTo(const GoldenRow& r, std::ostream* os) { *os << r.name; }

class GoldenLookahead : public ::testing::TestWithParam<GoldenRow> {};

TEST_P(GoldenLookahead, BoostAndRefreshFromTheNextFourFrames) {
  const GoldenRow& r = GetParam();
  std::vector<Line> frames{Line{1}, Line{}};
  frames.insert(frames.end(), r.ahead.begin(), r.ahead.end());
  frames.resize(12);
  Planner p(std::string("golden-") + r.name, frames);
  ASSERT_EQ(p.opened(), VP6E_OK);
  VP6EncoderInstance* e = p.e();
  p.skip_to(2);
  e->tp.frames_left = r.frames_left;
  e->golden_countdown = 0;
  e->golden_interval = 8;
  e->golden_mean_mv = r.mean_mv;
  e->golden_boost = -1;
  e->golden_refresh = 0;
  e->rc.running_q = r.running_q;
  e->rc.inter_target = 10000;
  e->rc.frame_target = -1;
  ASSERT_EQ(p.plan(), VP6E_OK);
  EXPECT_EQ(e->golden_boost, r.boost);
  EXPECT_EQ(e->rc.frame_target, r.frame_target);
  EXPECT_EQ(e->golden_refresh, r.refresh ? 1 : 0);
  EXPECT_EQ(e->golden_interval, r.interval);
  EXPECT_EQ(e->tp.frames_left, r.frames_left - 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, GoldenLookahead, ::testing::ValuesIn(kGoldenRows),
                         [](const ::testing::TestParamInfo<GoldenRow>& i) { return std::string(i.param.name); });

// While the golden countdown runs, the frame is only counted.
TEST(SecondPassPlan, ARunningGoldenCountdownPlansNothing) {
  Planner p("golden-countdown", with(lines(12, kMoving), 1, Line{1}));
  ASSERT_EQ(p.opened(), VP6E_OK);
  VP6EncoderInstance* e = p.e();
  p.skip_to(2);
  e->tp.frames_left = 10;
  e->golden_countdown = 3;
  e->golden_boost = -1;
  e->rc.frame_target = -1;
  ASSERT_EQ(p.plan(), VP6E_OK);
  EXPECT_EQ(e->golden_boost, -1);
  EXPECT_EQ(e->rc.frame_target, -1);
  EXPECT_EQ(e->golden_refresh, 0);
  EXPECT_EQ(e->tp.frames_left, 9);
}

}  // namespace
}  // namespace vp6test
