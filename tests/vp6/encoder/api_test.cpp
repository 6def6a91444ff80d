/*
 * Drives the encoder through its public calls and checks return codes, refusals and the state they
 * leave, reading the instance's own fields where the calls do not show it. Most tests open a small
 * fixed-quantiser instance through Session, which owns the handle, one synthetic picture and an
 * output buffer, and stops the encoder when it goes out of scope. The trial coding tests go below
 * that interface: they code one frame first, then reset the contexts, point at a macroblock and
 * set its modes before they measure a block's rate. The set-up test makes chosen allocations fail
 * and compares the count of live blocks before and after.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "tests/tools/vp6_support.h"
#include "vp6/common/vp6e_mem.h"
#include "vp6/encoder/vp6e_internal.h"

namespace {

using vp6test::Picture;

VP6EncoderConfig config(int32_t w, int32_t h) {
  VP6EncoderConfig c;
  vp6e_default_config(&c);
  // Width goes in the high 16 bits and height in the low 16, so 64x48 is 4194352; Session unpacks
  // it the same way.
  c.frame_size = (w << 16) | h;
  c.fixed_quantiser = 1;
  // The encoder turns quality into the quantiser index 63 - quality, so 30 becomes the 33 that
  // ControlCodes expects.
  c.quality = 30;
  return c;
}

// An open encoder with the picture and buffer its calls need. If the start fails, e stays null,
// which the destructor may still pass to vp6e_stop_encoder.
struct Session {
  VP6EncoderInstance* e = nullptr;
  Picture picture;
  std::vector<uint8_t> out;
  explicit Session(VP6EncoderConfig c) : picture((c.frame_size >> 16) & 0xFFFF, c.frame_size & 0xFFFF) {
    vp6e_start_encoder(&e, &c);
    // The capacity is asked for the size rounded up to whole 16x16 macroblocks, as the encoder
    // codes it: 35x21 needs room for 48x32.
    out.assign(vp6e_frame_capacity((picture.width + 15) & ~15, (picture.height + 15) & ~15), 0);
    // The luma ramp wraps at 256 and gives the blocks some texture, while both chroma planes are
    // flat.
    for (size_t i = 0; i < picture.y.size(); ++i) picture.y[i] = uint8_t(i * 7);
    std::memset(picture.u.data(), 110, picture.u.size());
    std::memset(picture.v.data(), 140, picture.v.size());
  }
  ~Session() { vp6e_stop_encoder(&e); }
  // Returns the coded size in bytes, 0 for a skipped call or a negative error code. key is written
  // when a frame is coded and keeps its old value on a skipped call.
  int32_t frame(int32_t* key) {
    VP6InputImage img = picture.image();
    return vp6e_compress_frame(e, &img, out.data(), uint32_t(out.size()), key);
  }
};

TEST(Interface, FirstFrameIsAKeyFrame) {
  Session s(config(64, 48));
  ASSERT_NE(s.e, nullptr);
  int32_t key = -1;
  EXPECT_GT(s.frame(&key), 0);
  EXPECT_EQ(key, 1);
  EXPECT_STREQ(vp6e_get_version(), "6.0.12.0");
  EXPECT_EQ(vp6e_identity(-17), -17);
  vp6e_close_hook();
  // The instance is still open here: s stops it on leaving the scope, after the shutdown, so
  // stopping must keep working at that point.
  vp6e_global_shutdown();
}

TEST(Interface, FrameRateReductionSkipsCalls) {
  Session s(config(64, 48));
  // One call in drop_factor + 1 is coded: with 1 every second call, starting with the first.
  s.e->rc.drop_factor = 1;
  std::vector<int32_t> sizes;
  for (int i = 0; i < 6; ++i) {
    int32_t key = -5;
    sizes.push_back(s.frame(&key));
    if (sizes.back() == 0) {
      EXPECT_EQ(key, -5);  // untouched on a skipped call
    }
  }
  EXPECT_GT(sizes[0], 0);
  EXPECT_EQ(sizes[1], 0);
  EXPECT_GT(sizes[2], 0);
  EXPECT_EQ(sizes[3], 0);
  s.e->rc.drop_factor = 2;
  // Clears the count left over from the old factor so that a new period starts here. With factor
  // 2, 9 calls then code 9 / 3 = 3 frames.
  s.e->rc.drop_countdown = 0;
  int coded = 0;
  for (int i = 0; i < 9; ++i) {
    int32_t key;
    coded += s.frame(&key) > 0;
  }
  EXPECT_EQ(coded, 3);
}

TEST(Interface, ControlCodes) {
  Session s(config(64, 48));
  VP6EncoderInstance* e = s.e;
  EXPECT_EQ(vp6e_control(e, VP6E_CTRL_FIXED_Q, 64), VP6E_ERR_PARAM);
  EXPECT_EQ(vp6e_control(e, VP6E_CTRL_FIXED_Q, -1), VP6E_ERR_PARAM);
  // Still 63 - 30 from the configuration, so the two refused values changed nothing.
  EXPECT_EQ(e->rc.fixed_q, 33);
  EXPECT_EQ(vp6e_control(e, VP6E_CTRL_FIXED_Q, 63), 0);
  // The control value runs against the quantiser index: 63, the highest accepted, gives index 0.
  EXPECT_EQ(e->rc.fixed_q, 0);
  EXPECT_EQ(vp6e_control(e, 2, 0), 0);
  EXPECT_EQ(vp6e_control(e, 100, 0), 0);
  EXPECT_EQ(vp6e_control(e, 257, 0), 0);
  EXPECT_EQ(vp6e_control(e, 9999, 0), VP6E_ERR_PARAM);
  EXPECT_EQ(vp6e_control(e, -3, 0), VP6E_ERR_PARAM);
  EXPECT_EQ(vp6e_control(e, VP6E_CTRL_MAX_BUFFER_PCT, 50), 0);
  // 50 percent of 300 x 1024 is 153600, counted on top of the optimal level and not as the whole
  // limit.
  EXPECT_EQ(e->rc.buffer_maximum, int64_t(50) * 300 * 1024 / 100 + e->rc.buffer_optimal);
  EXPECT_EQ(vp6e_control(e, VP6E_CTRL_SKIP_LAST_FRAME_MODES, 0), 0);
  // An argument of 0 leaves this flag at 1, so it must not be read as switching the flag off.
  EXPECT_EQ(e->skip_last_frame_modes, 1);
  EXPECT_EQ(vp6e_control(e, VP6E_CTRL_GOLDEN_REFRESH, 0), 0);
  EXPECT_EQ(vp6e_control(e, VP6E_CTRL_PASS_MODE, 3), VP6E_ERR_PARAM);
  EXPECT_EQ(vp6e_control(nullptr, VP6E_CTRL_FORCE_KEY, 0), VP6E_ERR_HANDLE);
}

// The control values that reach arithmetic have their fields' ranges: the
// ends are taken, anything past them (a value past 32 bits included, whose
// low half alone would look valid) is refused and changes nothing.
TEST(Interface, ControlValuesAreRangeChecked) {
  Session s(config(64, 48));
  VP6EncoderInstance* e = s.e;
  // field points at the configuration value a control sets. It is null for the buffer percentage,
  // which is watched through rc.buffer_maximum instead.
  struct Ranged {
    int32_t code;
    VP6Range range;
    const int32_t* field;
  } ranged[] = {
      {VP6E_CTRL_MAX_Q_OFFSET, VP6E_RANGE_MAX_Q_OFFSET, &e->cfg.max_q_offset},
      {VP6E_CTRL_PEAK_RATE_PCT, VP6E_RANGE_RATE_PERCENT, &e->cfg.peak_rate_pct},
      {VP6E_CTRL_VARIABILITY_PCT, VP6E_RANGE_PERCENT, &e->cfg.variability_pct},
      {VP6E_CTRL_MAX_RATE_PCT, VP6E_RANGE_RATE_PERCENT, &e->cfg.max_rate_pct},
      {VP6E_CTRL_MIN_RATE_PCT, VP6E_RANGE_RATE_PERCENT, &e->cfg.min_rate_pct},
      {VP6E_CTRL_MAX_BUFFER_PCT, VP6E_RANGE_MAX_BUFFER_PCT, nullptr},
  };
  for (const Ranged& r : ranged) {
    // The bounds are widened to 64 bits before 1 is taken off or added, so the step cannot
    // overflow. The last value is 4294967301, whose low 32 bits are 5; it needs a 64-bit intptr_t
    // to reach the encoder whole.
    for (int64_t past : {int64_t(INT32_MIN), int64_t(r.range.lo) - 1, int64_t(r.range.hi) + 1, int64_t(INT32_MAX),
                         (int64_t(1) << 32) | 5}) {
      const int32_t before = r.field ? *r.field : 0;
      const int64_t maximum = e->rc.buffer_maximum;
      EXPECT_EQ(vp6e_control(e, r.code, intptr_t(past)), VP6E_ERR_PARAM) << r.code << " " << past;
      if (r.field) {
        EXPECT_EQ(*r.field, before) << r.code;
      }
      EXPECT_EQ(e->rc.buffer_maximum, maximum);
    }
    // The upper end comes last, so it is the value every control still holds when the frames below
    // are coded.
    for (int32_t v : {r.range.lo, r.range.hi}) {
      EXPECT_EQ(vp6e_control(e, r.code, v), 0) << r.code << " " << v;
      if (r.field) {
        EXPECT_EQ(*r.field, v);
      }
    }
  }
  // Coding goes on cleanly at the ends just set.
  std::vector<uint8_t> out(vp6e_frame_capacity(64, 48));
  // A result of 0 is accepted as well, since rate control may drop a frame; only an error code
  // fails.
  for (int32_t f = 0; f < 4; ++f) {
    vp6test::Picture p = vp6test::moving_picture(64, 48, f);
    VP6InputImage img = p.image();
    int32_t key = 0;
    EXPECT_GE(vp6e_compress_frame(e, &img, out.data(), uint32_t(out.size()), &key), 0) << f;
  }
}

TEST(Interface, ScalingTextIsChecked) {
  Session s(config(64, 48));
  VP6EncoderInstance* e = s.e;
  // The text must hold exactly two fractions, each a positive numerator and denominator, and none
  // above 1. The list breaks this with too few or too many numbers, zeros, letters, 3/2 and a
  // negative value.
  const char* bad[] = {"1 2 1", "1 0 1 1", "0 2 1 1", "1 2 1 2 9", "a b c d", "3 2 1 1", "", "1 2 1 -2"};
  for (const char* t : bad) {
    EXPECT_EQ(vp6e_control(e, VP6E_CTRL_SCALING, reinterpret_cast<intptr_t>(t)), VP6E_ERR_PARAM) << t;
    EXPECT_EQ(e->control_scaling, 0) << t;
  }
  // The text travels as a pointer in the integer argument, so 0 is a null pointer and has its own
  // error code, apart from that for malformed text.
  EXPECT_EQ(vp6e_control(e, VP6E_CTRL_SCALING, 0), VP6E_ERR_NULL);
  EXPECT_EQ(vp6e_control(e, VP6E_CTRL_SCALING, reinterpret_cast<intptr_t>("1 2 1 2")), 0);
  int32_t key = 0;
  EXPECT_GT(s.frame(&key), 0);
  EXPECT_EQ(e->coded_width, 32);
  EXPECT_EQ(e->coded_height, 32);  // 24 rounded up to 16
  EXPECT_GT(s.frame(&key), 0);
  // The scale is applied once to the configured size. Applied again to the coded size, it would
  // give 16.
  EXPECT_EQ(e->coded_width, 32);  // for good
}

TEST(Interface, ReferenceCopyAndParams) {
  Session s(config(32, 32));
  VP6InputImage img = s.picture.image();
  EXPECT_EQ(vp6e_control(s.e, VP6E_CTRL_SET_REFERENCE, reinterpret_cast<intptr_t>(&img)), 0);
  // Compares the last luma pixel, so the copy must have reached the bottom right corner. The
  // golden frame is indexed by its own stride, the picture by its width of 32.
  EXPECT_EQ(s.e->golden->y[31 * s.e->golden->y_stride + 31], s.picture.y[31 * 32 + 31]);
  VP6InputImage broken = img;
  broken.y = nullptr;
  EXPECT_EQ(vp6e_control(s.e, VP6E_CTRL_SET_REFERENCE, reinterpret_cast<intptr_t>(&broken)), VP6E_ERR_PARAM);
  // A null block only asks for the size in bytes, the same 104 that a real copy returns.
  EXPECT_EQ(vp6e_get_params(s.e, nullptr), 104);
  VP6RateState st{};
  EXPECT_EQ(vp6e_get_params(s.e, &st), 104);
  // The counter starts at 1: no frame has been coded in this session.
  EXPECT_EQ(st.frame_counter, 1);
  st.active_floor = 12;
  EXPECT_EQ(vp6e_set_params(s.e, &st), 0);
  EXPECT_EQ(s.e->rc.active_floor, 12);
  EXPECT_EQ(vp6e_set_params(s.e, nullptr), VP6E_ERR_NULL);
  // Counts the rate control adds to are refused near their ends, and a
  // refused block changes nothing.
  for (auto damage :
       {+[](VP6RateState& b) { b.frame_counter = INT64_MAX; }, +[](VP6RateState& b) { b.total_bytes = -1; },
        +[](VP6RateState& b) { b.since_key = INT32_MAX; }, +[](VP6RateState& b) { b.key_distances[2] = -5; },
        +[](VP6RateState& b) { b.inter_correction = 0.0 / 0.0; }, +[](VP6RateState& b) { b.inter_correction = -1; }}) {
    VP6RateState bad = st;
    // A marker: if the block were copied before all its counts were checked, active_floor would
    // read 40 and not the 12 set above.
    bad.active_floor = 40;
    damage(bad);
    EXPECT_EQ(vp6e_set_params(s.e, &bad), VP6E_ERR_PARAM);
    EXPECT_EQ(s.e->rc.active_floor, 12);
  }
  VP6EncoderInstance* none = nullptr;
  EXPECT_EQ(vp6e_stop_encoder(&none), 1);
  EXPECT_EQ(vp6e_stop_encoder(nullptr), 1);
}

TEST(Interface, BadInputIsRefusedWithoutWriting) {
  Session s(config(48, 32));
  int32_t key = 7;
  // The output area sits between two guard strips of 32 bytes, all filled with 0xA5, so a write
  // outside it shows.
  std::vector<uint8_t> guarded(s.out.size() + 64, 0xA5);
  VP6InputImage img = s.picture.image();
  uint8_t* out = guarded.data() + 32;
  const uint32_t cap = uint32_t(s.out.size());
  EXPECT_EQ(vp6e_compress_frame(nullptr, &img, out, cap, &key), VP6E_ERR_HANDLE);
  EXPECT_EQ(vp6e_compress_frame(s.e, nullptr, out, cap, &key), VP6E_ERR_NULL);
  EXPECT_EQ(vp6e_compress_frame(s.e, &img, nullptr, cap, &key), VP6E_ERR_NULL);
  EXPECT_EQ(vp6e_compress_frame(s.e, &img, out, cap, nullptr), VP6E_ERR_NULL);
  VP6InputImage bad = img;
  bad.y_width = 0;
  EXPECT_EQ(vp6e_compress_frame(s.e, &bad, out, cap, &key), VP6E_ERR_SIZE);
  bad = img;
  bad.y_width = 64;  // larger than configured
  // Stride and chroma are enlarged along with the width, so the picture is consistent in itself
  // and is refused for exceeding the configured 48.
  bad.y_stride = 64;
  bad.uv_width = bad.uv_stride = 32;
  EXPECT_EQ(vp6e_compress_frame(s.e, &bad, out, cap, &key), VP6E_ERR_SIZE);
  bad = img;
  bad.uv_width = 10;  // chroma that does not fit the luma size
  EXPECT_EQ(vp6e_compress_frame(s.e, &bad, out, cap, &key), VP6E_ERR_SIZE);
  bad = img;
  bad.y_stride = -48;
  EXPECT_EQ(vp6e_compress_frame(s.e, &bad, out, cap, &key), VP6E_ERR_SIZE);
  // None of the refused calls touched the key flag.
  EXPECT_EQ(key, 7);
  // An output too small for the frame: a clean failure, nothing past it.
  EXPECT_EQ(vp6e_compress_frame(s.e, &img, out, 40, &key), VP6E_ERR_OUTPUT);
  for (size_t i = 0; i < 32; ++i) EXPECT_EQ(guarded[i], 0xA5);
  // Starts right after the 40 bytes the call was given, so it covers the unused rest of the output
  // area as well as the rear guard.
  for (size_t i = 32 + 40; i < guarded.size(); ++i) ASSERT_EQ(guarded[i], 0xA5) << i;
  EXPECT_EQ(vp6e_compress_frame(s.e, &img, out, 4, &key), VP6E_ERR_OUTPUT);
  // The instance goes on, with a key frame since the decoder saw nothing.
  key = 0;
  // Uses the full capacity again; key was cleared first, so the 1 checked next comes from this
  // call.
  EXPECT_GT(vp6e_compress_frame(s.e, &img, out, cap, &key), 0);
  EXPECT_EQ(key, 1);
}

TEST(Interface, OddAndSmallerPicturesAreCoded) {
  Session s(config(35, 21));
  ASSERT_NE(s.e, nullptr);
  int32_t key = 0;
  EXPECT_GT(s.frame(&key), 0);
  // An instance set up for 35x21 also takes a smaller picture without being resized.
  Picture small(17, 9);
  std::memset(small.y.data(), 80, small.y.size());
  std::memset(small.u.data(), 128, small.u.size());
  std::memset(small.v.data(), 128, small.v.size());
  VP6InputImage img = small.image();
  EXPECT_GT(vp6e_compress_frame(s.e, &img, s.out.data(), uint32_t(s.out.size()), &key), 0);
}

TEST(Interface, FailedSetUpIsReportedAndRefusesLaterCalls) {
  vp6e_global_init();
  // Counted after the global set-up, so nothing that call allocates is mistaken for a leak of the
  // start.
  const int64_t live = vp6e_mem_live_blocks();
  // Every allocation of the start in turn: each failure gives 0, no handle
  // and no block left behind.
  for (int n = 1; n < 40; ++n) {
    VP6EncoderConfig c = config(64, 48);
    VP6EncoderInstance* e = nullptr;
    // Makes the n-th allocation from here fail, and 0 switches this off again. Once n exceeds the
    // number of allocations in a start, the start succeeds and the loop ends.
    vp6e_mem_fail_after(n);
    const int32_t r = vp6e_start_encoder(&e, &c);
    vp6e_mem_fail_after(0);
    if (r == 1) {
      ASSERT_NE(e, nullptr);
      vp6e_stop_encoder(&e);
      EXPECT_EQ(vp6e_mem_live_blocks(), live);
      break;
    }
    EXPECT_EQ(e, nullptr) << n;
    EXPECT_EQ(vp6e_mem_live_blocks(), live) << n;
  }
  // A pre-filter that cannot be allocated fails the frame and the instance.
  {
    VP6EncoderConfig c = config(64, 48);
    c.prefilter_level = 3;
    Session s(c);
    int32_t key = 0;
    // Armed only after the session has started, so it hits the first allocation made during the
    // frame, the pre-filter's.
    vp6e_mem_fail_after(1);
    EXPECT_EQ(s.frame(&key), VP6E_ERR_MEMORY);
    vp6e_mem_fail_after(0);
    // The failure sticks: the first call reports the memory error, and later calls are refused
    // with VP6E_ERR_FAILED even though allocation works again.
    EXPECT_EQ(s.frame(&key), VP6E_ERR_FAILED);
    EXPECT_EQ(vp6e_control(s.e, VP6E_CTRL_FORCE_KEY, 0), VP6E_ERR_FAILED);
    EXPECT_EQ(vp6e_change_frame_size(s.e, 32, 32), VP6E_ERR_FAILED);
  }
  EXPECT_EQ(vp6e_mem_live_blocks(), live);  // a failed instance still frees all it holds
}

TEST(Interface, ResizeForcesAKeyFrame) {
  Session s(config(64, 48));
  int32_t key = 0;
  ASSERT_GT(s.frame(&key), 0);
  EXPECT_EQ(vp6e_change_frame_size(s.e, 33, 17), VP6E_OK);
  // 33x17 is rounded up to whole macroblocks, 48x32.
  EXPECT_EQ(s.e->coded_width, 48);
  EXPECT_EQ(s.e->coded_height, 32);
  EXPECT_EQ(s.e->forced_key, 1);
  EXPECT_EQ(vp6e_change_frame_size(s.e, 0, 17), VP6E_ERR_SIZE);
  EXPECT_EQ(vp6e_change_frame_size(s.e, 4096, 17), VP6E_ERR_SIZE);
  VP6EncoderConfig c = config(96, 64);
  EXPECT_EQ(vp6e_change_config(s.e, &c), VP6E_OK);
  // A new configuration may also grow the instance beyond the 64x48 it was started with.
  EXPECT_EQ(s.e->coded_width, 96);
  EXPECT_EQ(s.e->forced_key, 1);
  c.key_frame_frequency = 0;
  EXPECT_EQ(vp6e_change_config(s.e, &c), VP6E_ERR_PARAM);
  EXPECT_EQ(vp6e_change_config(s.e, nullptr), VP6E_ERR_NULL);
}

TEST(TrialCoding, RateDistortionAndContexts) {
  Session s(config(32, 32));
  int32_t key = 0;
  ASSERT_GT(s.frame(&key), 0);  // a coding pass fills the token cost tables
  VP6EncoderInstance* e = s.e;
  // The costs are derived from what the coded frame left, so this has to follow s.frame. The
  // contexts, block pointers and modes must then be set before the first trial.
  vp6e_estimate_token_costs(e);
  vp6e_reset_frame_contexts(e);
  vp6e_reset_row_contexts(e);
  vp6e_point_blocks(e, 0, 0);
  VP6MbInfo info{};
  vp6_set_mb(info, VP6_MODE_INTRA, {0, 0});
  vp6e_set_block_modes(e, info, false);
  uint32_t rate = 0, distortion = 0;
  for (int b = 0; b < 6; ++b) vp6e_encode_mb_blocks(e, b, &rate, &distortion, 1);
  EXPECT_GT(rate, 0u);
  EXPECT_EQ(e->blocks[0].above->ref_frame, 0);
  // Trial results are kept by mode and block, and the context saved for block 3 is the DC level it
  // was just coded with.
  EXPECT_EQ(e->trial_slots[VP6_MODE_INTRA][3].above.dc, e->blocks[3].coeffs[0]);
  // A flat block at mid grey costs a zero DC and an end of block only.
  std::memset(e->source.y, 128, 64 * 64);
  // Without the resets, block 0 would be coded against contexts left by the six trials above, and
  // the costs at context 0 expected below would not apply.
  vp6e_reset_frame_contexts(e);
  vp6e_reset_row_contexts(e);
  uint32_t flat_rate = 0, flat_distortion = 0;
  vp6e_encode_mb_blocks(e, 0, &flat_rate, &flat_distortion, 0);
  EXPECT_EQ(flat_rate, uint32_t(e->dc_token_cost[0][VP6_TOKEN_ZERO] + e->ac_token_cost[0][0][0][VP6_TOKEN_EOB]));
  EXPECT_EQ(flat_distortion, 0u);
}

// A trial's rate counts a token's extra bits beside its table cost, and no
// sign bit: with every table cost 0, a flat block (its DC alone) costs
// nothing for a DC of magnitude 1 to 4 and 64 x the category's extra bits
// above, for either sign.
TEST(TrialCoding, RateCountsExtraBitsAndNoSign) {
  Session s(config(32, 32));
  int32_t key = 0;
  ASSERT_GT(s.frame(&key), 0);
  VP6EncoderInstance* e = s.e;
  // Cleared after the coded frame, which fills these tables. With every token and run free, any
  // rate left comes from extra bits.
  std::memset(e->dc_token_cost, 0, sizeof e->dc_token_cost);
  std::memset(e->ac_token_cost, 0, sizeof e->ac_token_cost);
  std::memset(e->run_cost, 0, sizeof e->run_cost);
  VP6MbInfo info{};
  vp6_set_mb(info, VP6_MODE_INTRA, {0, 0});
  // Extra bits by magnitude: a level of 12 or -12 falls in 11 to 18 and has 3, so the expected
  // rate is 3 x 64 = 192.
  const auto extra_bits = [](int32_t level) {
    const int32_t m = std::abs(level);
    return m <= 4 ? 0 : m <= 6 ? 1 : m <= 10 ? 2 : m <= 18 ? 3 : m <= 34 ? 4 : m <= 66 ? 5 : 11;
  };
  std::set<int32_t> kinds;
  // Greys below and above the middle give DC levels of opposite sign, and the steps of 3 pass
  // through small and large magnitudes.
  for (int32_t grey = 0; grey < 256; grey += 3) {
    std::memset(e->source.y, grey, size_t(e->coded_width) * e->coded_height);
    // Every grey starts from the same contexts, so its DC level does not depend on the grey tried
    // before it.
    vp6e_reset_frame_contexts(e);
    vp6e_reset_row_contexts(e);
    vp6e_point_blocks(e, 0, 0);
    vp6e_set_block_modes(e, info, false);
    uint32_t rate = 0, distortion = 0;
    vp6e_encode_mb_blocks(e, 0, &rate, &distortion, 0);
    const int32_t level = e->blocks[0].coeffs[0];
    EXPECT_EQ(rate, uint32_t(64 * extra_bits(level))) << "grey " << grey << ", DC level " << level;
    // Sorts the level by sign and by whether it has extra bits: -7 has 2 extra bits and is
    // recorded as -2, while 3 has none and is recorded as 1.
    kinds.insert(level == 0 ? 0 : (level < 0 ? -1 : 1) * (extra_bits(level) > 0 ? 2 : 1));
  }
  // Both signs, with and without extra bits.
  for (int32_t k : {-1, 1, -2, 2}) EXPECT_TRUE(kinds.count(k)) << k;
}

TEST(Interface, GlobalInitRunsConcurrently) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([] { vp6e_global_init(); });
  for (auto& t : threads) t.join();
  // Read after all threads have joined, so no initialisation is still running. The table is
  // indexed by signed level, and -1 has the same token as magnitude 1.
  EXPECT_EQ(vp6_token_table[-1].token, VP6_TOKEN_ONE);
}

}  // namespace
