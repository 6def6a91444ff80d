// The frame set-up of the inter-frame mode decision: the cost factors from
// the quantiser and the previous frame's vector share, the thresholds of
// each speed level, the real-time speed adaptation under a clock the test
// drives, and the clamp of the error sums the frame loop reads.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <iterator>
#include <string>
#include <vector>

#include "tests/vp6/encoder/vp6e_fixture.h"
#include "vp6/common/vp6e_cpu.h"
#include "vp6/encoder/vp6e_frame_ops.h"

namespace vp6test {
namespace {

struct Encoder {
  VP6EncoderInstance* e = nullptr;
  std::vector<uint8_t> out;
  int32_t width, height;
  // Quantiser q fixed, the given speed level, 25 frames per second.
  Encoder(int32_t w, int32_t h, int32_t speed_level, int32_t q = 59) : width(w), height(h) {
    VP6EncoderConfig c;
    vp6e_default_config(&c);
    c.frame_size = (w << 16) | h;
    c.mode = 1;
    c.speed_level = speed_level;
    c.frame_rate = 25;
    c.fixed_quantiser = 1;
    c.quality = 63 - q;
    c.auto_key_frames = 0;
    c.prefilter_level = 0;
    vp6e_start_encoder(&e, &c);
    out.resize(vp6e_frame_capacity((w + 15) & ~15, (h + 15) & ~15));
  }
  ~Encoder() { vp6e_stop_encoder(&e); }
  int32_t frame(Picture& p, int32_t* key = nullptr) {
    VP6InputImage img = p.image();
    int32_t k = -1;
    const int32_t n = vp6e_compress_frame(e, &img, out.data(), uint32_t(out.size()), &k);
    if (key) *key = k;
    return n;
  }
};

// ---------------------------------------------------------------------------
// Cost factors

// Quantiser q and the previous decision's macroblock and vector-macroblock
// counts give k = 10 x vectors / macroblocks (0 when none was counted) and
// the weights of the frame.
TEST(ModeDecisionSetUp, CostFactorsFollowTheQuantiserAndTheVectorShare) {
  struct Row {
    int32_t q;
    uint32_t mb_count, mv_mb_count;
    uint32_t k, sad_lambda, mv_lambda, intra_bias, split_bias;
  };
  const Row rows[] = {
      {0, 0, 0, 0, 300, 76800 / 650, 47u << 12, 250u << 12},    // nothing counted: the divisor 650
      {0, 99, 99, 10, 300, 76800 / 50, 47u << 12, 250u << 12},  // every macroblock with a vector
      {7, 10, 5, 5, 145, 37120 / 200, 36u << 12, 150u << 12},   // the last quantiser of the own split bias
      {8, 99, 0, 0, 140, 35840 / 650, 35u << 12, 140u << 12},   // no vector: k = 0; split bias = SAD weight
      {31, 7, 1, 1, 50, 12800 / 500, 18u << 12, 50u << 12},     // 10 / 7 truncates to 1
      {59, 99, 98, 9, 9, 2304 / 50, 2u << 12, 9u << 12},        // 980 / 99 truncates to 9
      {63, 10, 3, 3, 1, 256 / 300, 0u, 1u << 12},               // the finest quantiser: a weight of 0
  };
  for (const Row& r : rows) {
    Encoder enc(16, 16, VP6E_SPEED_GOOD, r.q);
    ASSERT_NE(enc.e, nullptr);
    Picture p = moving_picture(16, 16, 0);
    ASSERT_GT(enc.frame(p), 0);
    ASSERT_GT(enc.frame(p), 0);
    VP6EncoderInstance* e = enc.e;
    ASSERT_EQ(e->quant->index, r.q);
    e->decision.mb_count = r.mb_count;
    e->decision.mv_mb_count = r.mv_mb_count;
    uint32_t inter = 0, intra = 0;
    vp6e_pick_frame_modes(e, &inter, &intra);
    const std::string what =
        "q " + std::to_string(r.q) + ", " + std::to_string(r.mv_mb_count) + " of " + std::to_string(r.mb_count);
    EXPECT_EQ(e->md.mv_fraction_index, r.k) << what;
    EXPECT_EQ(e->md.sad_lambda, r.sad_lambda) << what;
    EXPECT_EQ(e->md.mv_lambda, r.mv_lambda) << what;
    EXPECT_EQ(e->md.intra_bias, r.intra_bias) << what;
    EXPECT_EQ(e->md.split_bias, r.split_bias) << what;
  }
  // The first inter frame after the instance was made counts nothing before it.
  Encoder enc(16, 16, VP6E_SPEED_GOOD, 0);
  Picture p = moving_picture(16, 16, 0);
  ASSERT_GT(enc.frame(p), 0);
  ASSERT_GT(enc.frame(p), 0);
  EXPECT_EQ(enc.e->md.mv_fraction_index, 0u);
  EXPECT_EQ(enc.e->md.mv_lambda, 76800u / 650);
}

// ---------------------------------------------------------------------------
// Speed levels

// Each speed level's decision and search thresholds; level 3 is the
// rate-distortion decision with the thresholds of level 1, and its stream
// decodes with ffmpeg to our reconstruction.
TEST(ModeDecisionSetUp, SpeedLevelsSetTheDecisionAndItsThresholds) {
  struct Row {
    int32_t level;
    VP6DecisionKind kind;
    uint32_t mb_full, block_full, new_mv, golden_new_mv, block_search;
  };
  const Row rows[] = {
      {VP6E_SPEED_BEST, VP6_DECISION_RD, 1228800, 163840, 102400, 102400, 81920},
      {VP6E_SPEED_GOOD, VP6_DECISION_FAST, 4096000, 1u << 28, 102400, 102400, 204800},
      {VP6E_SPEED_GOOD_RD, VP6_DECISION_RD, 4096000, 1u << 28, 102400, 102400, 204800},
  };
  const int32_t w = 176, h = 144;
  for (const Row& r : rows) {
    Encoder enc(w, h, r.level, 40);
    ASSERT_NE(enc.e, nullptr);
    VP6EncoderInstance* e = enc.e;
    const std::string name = "speed-level-" + std::to_string(r.level);
    StreamRecorder rec(name, w, h, w, h);
    for (int32_t f = 0; f < 6; ++f) {
      Picture p = moving_picture(w, h, f);
      int32_t key = -1;
      const int32_t n = enc.frame(p, &key);
      ASSERT_GT(n, 0) << name << " frame " << f;
      rec.add(std::vector<uint8_t>(enc.out.begin(), enc.out.begin() + n), key == 1,
              Picture::from_frame(*e->last, w, h));
      if (f == 0) continue;
      EXPECT_EQ(e->md.kind, r.kind) << name;
      EXPECT_EQ(e->md.mb_full_search_threshold, r.mb_full) << name;
      EXPECT_EQ(e->md.block_full_search_threshold, r.block_full) << name;
      EXPECT_EQ(e->md.new_mv_threshold, r.new_mv) << name;
      EXPECT_EQ(e->md.golden_new_mv_threshold, r.golden_new_mv) << name;
      EXPECT_EQ(e->md.block_search_threshold, r.block_search) << name;
    }
    // The searches the level keeps: the eight-site step search, both refinements.
    EXPECT_EQ(e->search.step_search, &vp6e_step_search8) << name;
    EXPECT_EQ(e->search.half_pel_refine, &vp6e_subpel_refine) << name;
    EXPECT_EQ(e->search.quarter_pel_refine, &vp6e_subpel_refine) << name;
    const StreamCheck check = rec.check();
    EXPECT_EQ(check.difference(6), "") << check.flv;
  }
}

// ---------------------------------------------------------------------------
// Real-time speed adaptation under a driven clock

// The clock the encoder reads: the values each frame's timed stages will
// read, queued by the test, in cycles of a 1000 MHz processor.  Each stage
// reads it at its start and at its end: the decision (inter frames only),
// the macroblock coding pass and the packer, in that order.
std::deque<uint32_t> g_reads;
bool g_read_past_script = false;

uint32_t scripted_clock() {
  if (g_reads.empty()) {
    g_read_past_script = true;
    return 0;
  }
  const uint32_t v = g_reads.front();
  g_reads.pop_front();
  return v;
}

class DrivenClock {
 public:
  static constexpr uint32_t kMhz = 1000;
  DrivenClock() {
    vp6e_global_init();  // it measures the processor's clock once, with the real counter
    g_reads.clear();
    g_read_past_script = false;
    vp6e_set_clock_source(scripted_clock);
  }
  ~DrivenClock() { vp6e_set_clock_source(nullptr); }
  // The durations, in microseconds, of the next frame's stages.
  void key(uint32_t coding_us, uint32_t packing_us) {
    stage(coding_us);
    stage(packing_us);
  }
  void inter(uint32_t decision_us, uint32_t coding_us, uint32_t packing_us) {
    stage(decision_us);
    key(coding_us, packing_us);
  }
  // Every value queued was read, and no more.
  static std::string consumed() {
    if (g_read_past_script) return "the encoder read the clock more often than its stages";
    if (!g_reads.empty()) return std::to_string(g_reads.size()) + " scripted reads left";
    return "";
  }

 private:
  void stage(uint32_t us) {
    g_reads.push_back(now_);
    now_ += 3;  // some cycles between two stages
    g_reads.push_back(now_ - 3 + us * kMhz);
    now_ += us * kMhz;
  }
  uint32_t now_ = 0xFFFFFFFFu - 2000000u;  // the low 32 bits wrap within the first frames
};

// At 25 frames per second, with 4 sixteenths held back, the decision's share
// of the frame period is (40000 x 12) >> 4 = 30000 microseconds.
constexpr uint32_t kBudgetUs = 30000;

// The search settings of the real-time adaptation at step s: four sites, no
// quarter-pixel refinement, the half-pixel one below step 14, no golden or
// block search; at step 4 the fixed thresholds.
void expect_search_at_step(const VP6EncoderInstance* e, int32_t s, const std::string& what) {
  EXPECT_EQ(e->search.step_search, &vp6e_step_search4) << what;
  EXPECT_EQ(e->search.quarter_pel_refine, &vp6e_no_refine) << what;
  EXPECT_EQ(e->search.half_pel_refine, s < 14 ? &vp6e_subpel_refine : &vp6e_no_refine) << what;
  EXPECT_EQ(e->md.golden_new_mv_threshold, 1u << 28) << what;
  EXPECT_EQ(e->md.block_search_threshold, 1u << 28) << what;
  EXPECT_EQ(e->md.block_full_search_threshold, 1u << 28) << what;
  if (s == 4) {
    EXPECT_EQ(e->md.new_mv_threshold, 102400u) << what;
    EXPECT_EQ(e->md.mb_full_search_threshold, 4096000u) << what;
  }
}

// One frame's step from the step and decision time before it and the time
// the coding pass and the packer took (the clock drove both averages to it);
// the decision time after the frame is the frame's own measure when the
// adaptation restarted the average, else (measure + 7 x before) >> 3.
TEST(SpeedAdaptation, TheSpareTimeOfTheFrameMovesTheStep) {
  struct Row {
    const char* name;
    int32_t step;
    uint32_t decision_us;  // the running average before the frame
    uint32_t other_us;     // coding pass plus packer
    int32_t step_after;
    uint32_t decision_after_us;  // with this frame's decision taking 1000
  };
  const Row rows[] = {
      {"over_budget", 8, 1000, kBudgetUs, 16, 1000},
      {"over_budget_at_16_keeps_the_average", 16, 9000, kBudgetUs, 16, (1000 + 7 * 9000) >> 3},
      {"one_microsecond_spare", 8, 1000, kBudgetUs - 1, 11, 1000},
      {"no_decision_time_yet", 9, 0, 5000, 4, 1000},
      {"spare_below_the_decision_time", 10, 25001, 5000, 13, 1000},
      {"spare_equal_to_the_decision_time", 11, 25000, 5000, 11, (1000 + 7 * 25000) >> 3},
      {"spare_130_percent_of_the_decision_time", 11, 19231, 5000, 11, (1000 + 7 * 19231) >> 3},
      {"spare_above_130_percent", 15, 19230, 5000, 14, 1000},
      {"raised_past_16", 15, 25001, 5000, 16, 1000},
      {"lowered_past_4", 4, 1000, 5000, 4, 1000},
  };
  for (const Row& r : rows) {
    DrivenClock clock;
    Encoder enc(64, 48, VP6E_SPEED_REALTIME);
    ASSERT_NE(enc.e, nullptr);
    VP6EncoderInstance* e = enc.e;
    e->cpu_mhz = DrivenClock::kMhz;
    ASSERT_EQ(e->rc.frame_rate, 25);
    ASSERT_EQ(e->cfg.mode_decision_level, 4);
    Picture p = moving_picture(64, 48, 0);
    // Two frames drive the coding and packing averages to their durations.
    const uint32_t coding = r.other_us - 1000, packing = 1000;
    clock.key(coding, packing);
    ASSERT_GT(enc.frame(p), 0) << r.name;
    clock.inter(2000, coding, packing);
    ASSERT_GT(enc.frame(p), 0) << r.name;
    ASSERT_EQ(DrivenClock::consumed(), "") << r.name;
    ASSERT_EQ(e->mb_coding_time + e->packing_time, r.other_us) << r.name;
    e->md.speed_step = r.step;
    e->md.mode_decision_time = r.decision_us;
    clock.inter(1000, coding, packing);
    int32_t key = -1;
    ASSERT_GT(enc.frame(p, &key), 0) << r.name;
    ASSERT_EQ(key, 0) << r.name;
    ASSERT_EQ(DrivenClock::consumed(), "") << r.name;
    EXPECT_EQ(e->md.speed_step, r.step_after) << r.name;
    EXPECT_EQ(e->md.mode_decision_time, r.decision_after_us) << r.name;
    expect_search_at_step(e, r.step_after, r.name);
  }
}

// The clock alone moves the step: the first decision starts at 4; a
// decision slower than the time the frame leaves it raises the step by 3 a
// frame up to 16; a quick one lowers it by 1 a frame down to 4.  The
// decision time is measured in cycles / MHz and averaged over 8 frames.
TEST(SpeedAdaptation, AMeasuredDecisionTimeRaisesTheStepByThreeAndLowersItByOne) {
  DrivenClock clock;
  Encoder enc(64, 48, VP6E_SPEED_REALTIME);
  ASSERT_NE(enc.e, nullptr);
  VP6EncoderInstance* e = enc.e;
  e->cpu_mhz = DrivenClock::kMhz;
  Picture p = moving_picture(64, 48, 0);
  const uint32_t coding = 4000, packing = 1000;  // 25000 of the 30000 left to the decision
  clock.key(coding, packing);
  ASSERT_GT(enc.frame(p), 0);
  struct Frame {
    uint32_t decision_us;
    int32_t step;                // the step the frame's decision ran at
    uint32_t decision_after_us;  // the average after it
  };
  const Frame frames[] = {
      {26000, 4, 26000},  // no time measured yet: 4
      {26000, 7, 26000},  // 25000 spare < 26000: + 3, the average restarts
      {26000, 10, 26000},
      {26000, 13, 26000},
      {26000, 16, 26000},
      {26000, 16, 26000},  // 19 is held at 16
      {1000, 16, 1000},    // this frame's adaptation still saw 26000
      {1000, 15, 1000},    // 25000 > 1.3 x 1000: - 1
      {1000, 14, 1000},
      {1000, 13, 1000},
      {1000, 12, 1000},
      {1000, 11, 1000},
      {1000, 10, 1000},
      {1000, 9, 1000},
      {1000, 8, 1000},
      {1000, 7, 1000},
      {1000, 6, 1000},
      {1000, 5, 1000},
      {1000, 4, 1000},
      {1000, 4, 1000},    // 3 is held at 4, and the average restarts
      {20000, 4, 20000},  // one more - 1, held at 4
      // 25000 spare lies within 1 and 1.3 times the average: the step holds
      // while the average climbs to a slower decision, until it passes 25000.
      {28000, 4, (28000 + 7 * 20000) >> 3},
      {28000, 4, (28000 + 7 * 21000) >> 3},
      {28000, 4, (28000 + 7 * 21875) >> 3},
      {28000, 4, (28000 + 7 * 22640) >> 3},
      {28000, 4, (28000 + 7 * 23310) >> 3},
      {28000, 4, (28000 + 7 * 23896) >> 3},
      {28000, 4, (28000 + 7 * 24409) >> 3},
      {28000, 4, (28000 + 7 * 24857) >> 3},
      {28000, 7, 28000},  // the average 25249 > 25000: + 3
  };
  for (size_t i = 0; i < std::size(frames); ++i) {
    const Frame& f = frames[i];
    clock.inter(f.decision_us, coding, packing);
    int32_t key = -1;
    ASSERT_GT(enc.frame(p, &key), 0) << "frame " << i + 1;
    ASSERT_EQ(key, 0) << "frame " << i + 1;
    ASSERT_EQ(DrivenClock::consumed(), "") << "frame " << i + 1;
    EXPECT_EQ(e->md.speed_step, f.step) << "frame " << i + 1;
    EXPECT_EQ(e->md.mode_decision_time, f.decision_after_us) << "frame " << i + 1;
  }
}

// ---------------------------------------------------------------------------
// Error sums

// A 16 x 16 picture is one macroblock, so the frame's error sums are that
// macroblock's clamped errors.  Each of its 8 x 8 luma blocks holds a in its
// left half and b in its right half: a variance of 1024 (a - b)^2 per block,
// so an intra error of 4096 (a - b)^2, counted as 16 (a - b)^2 clamped to
// 100..20000.  Every prediction from a flat picture leaves the same error.
TEST(ModeDecisionSetUp, ErrorSumsCountEachMacroblockClampedTo100And20000) {
  struct Row {
    int32_t key_level, a, b;
    uint32_t counted;
  };
  const Row rows[] = {
      {128, 128, 128, 100},    // no error at all
      {100, 100, 102, 100},    // 64 counts 100
      {100, 100, 103, 144},    // the smallest difference above the floor
      {100, 100, 125, 10000},  //
      {100, 100, 135, 19600},  // the largest below the ceiling
      {100, 100, 136, 20000},  // 20736 counts 20000
      {0, 0, 255, 20000},      // the largest error there is
  };
  for (const Row& r : rows) {
    for (int32_t level : {VP6E_SPEED_GOOD, VP6E_SPEED_BEST}) {
      Encoder enc(16, 16, level);
      ASSERT_NE(enc.e, nullptr);
      Picture flat(16, 16), bars(16, 16);
      std::memset(flat.y.data(), r.key_level, flat.y.size());
      for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) bars.y[size_t(y) * 16 + x] = uint8_t(x % 8 < 4 ? r.a : r.b);
      for (Picture* p : {&flat, &bars}) {
        std::memset(p->u.data(), 128, p->u.size());
        std::memset(p->v.data(), 128, p->v.size());
      }
      int32_t key = -1;
      ASSERT_GT(enc.frame(flat, &key), 0);
      ASSERT_EQ(key, 1);
      ASSERT_GT(enc.frame(bars, &key), 0);
      ASSERT_EQ(key, 0);
      const std::string what = std::to_string(r.a) + "|" + std::to_string(r.b) + " level " + std::to_string(level);
      EXPECT_EQ(enc.e->intra_error, r.counted) << what;
      EXPECT_EQ(enc.e->inter_error, r.counted) << what;
    }
  }
}

}  // namespace
}  // namespace vp6test
