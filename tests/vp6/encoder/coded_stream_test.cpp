// Streams that the product path codes on its own (motion search, mode
// decision, rate control, golden frames, key-frame decisions, two passes),
// read by ffmpeg and compared with our reconstruction frame by frame; two
// encoders on two threads; an encoder that follows another's key frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include "tests/vp6/encoder/vp6e_fixture.h"
#include "vp6/encoder/vp6e_frame_ops.h"

namespace vp6test {
namespace {

struct Settings {
  int32_t width, height;
  int32_t profile;  // 0 simple, 3, 4 the loop-filter profile
  int32_t mode;     // encoding mode 0..5 (speed level and passes follow from it)
  int32_t kbps;     // 0: fixed quantiser `quality`
  int32_t quality = 40;
  int32_t speed_level = VP6E_DERIVE;
};

VP6EncoderConfig config_for(const Settings& s, const std::string& stats = "") {
  VP6EncoderConfig c;
  vp6e_default_config(&c);
  c.frame_size = (s.width << 16) | s.height;
  c.profile = s.profile;
  c.mode = s.mode;
  c.speed_level = s.speed_level;
  c.frame_rate = 30;
  c.key_frame_frequency = 60;
  c.max_key_distance = 60;
  c.key_frame_max_kbit = ((s.width + s.height) * 4) / 15;
  if (s.kbps > 0) {
    c.target_kbps = s.kbps;
    c.quality = 63;
  } else {
    c.fixed_quantiser = 1;
    c.quality = s.quality;
  }
  if (!stats.empty()) std::snprintf(c.stats_file, sizeof c.stats_file, "%s", stats.c_str());
  return c;
}

// One encoder over a list of source pictures: every frame's bytes, key
// flags and our reconstruction.
struct Coded {
  std::vector<std::vector<uint8_t>> frames;
  std::vector<bool> keys;
  uint32_t modes[VP6_MODE_COUNT] = {};
  int32_t dropped = 0;
  int64_t bytes = 0;
};

using Source = std::function<Picture(int32_t)>;

bool code(VP6EncoderConfig c, int32_t frames, const Source& source, Coded* out, StreamRecorder* rec,
          int32_t* failure = nullptr) {
  VP6EncoderInstance* e = nullptr;
  if (vp6e_start_encoder(&e, &c) != 1) return false;
  const int32_t cw = ((c.frame_size >> 16) + 15) & ~15, ch = ((c.frame_size & 0xFFFF) + 15) & ~15;
  std::vector<uint8_t> buf(vp6e_frame_capacity(cw, ch));
  bool ok = true;
  for (int32_t f = 0; f < frames && ok; ++f) {
    Picture p = source(f);
    VP6InputImage img = p.image();
    int32_t key = -1;
    const int32_t n = vp6e_compress_frame(e, &img, buf.data(), uint32_t(buf.size()), &key);
    if (n < 0) {
      if (failure) *failure = n;
      ok = false;
      break;
    }
    if (n == 0) {
      ++out->dropped;
      continue;
    }
    out->frames.emplace_back(buf.begin(), buf.begin() + n);
    out->keys.push_back(key == 1);
    out->bytes += n;
    if (key == 0)
      for (int m = 0; m < VP6_MODE_COUNT; ++m) out->modes[m] += e->decision.mode_count[m];
    if (rec) rec->add(out->frames.back(), key == 1, Picture::from_frame(*e->last, e->coded_width, e->coded_height));
  }
  vp6e_stop_encoder(&e);
  return ok;
}

struct StreamCase {
  const char* name;
  Settings s;
  int32_t frames;
};

class CodedStream : public testing::TestWithParam<StreamCase> {};

TEST_P(CodedStream, DecodesToOurReconstruction) {
  const StreamCase& sc = GetParam();
  const int32_t cw = (sc.s.width + 15) & ~15, ch = (sc.s.height + 15) & ~15;
  StreamRecorder rec(std::string("coded-") + sc.name, sc.s.width, sc.s.height, cw, ch);
  Coded out;
  const Source src = [&](int32_t f) { return moving_picture(sc.s.width, sc.s.height, f); };
  std::string stats;
  if (sc.s.mode >= 3) {
    stats = output_path(std::string("coded-") + sc.name + ".fpf");
    Settings first = sc.s;
    first.mode = 3;
    Coded ignored;
    ASSERT_TRUE(code(config_for(first, stats), sc.frames, src, &ignored, nullptr));
  }
  ASSERT_TRUE(code(config_for(sc.s, stats), sc.frames, src, &out, &rec));
  ASSERT_FALSE(out.frames.empty());
  EXPECT_TRUE(out.keys[0]);
  // Real decisions: more than one kind of macroblock.
  int kinds = 0;
  for (uint32_t m : out.modes) kinds += m > 0;
  EXPECT_GE(kinds, 2);
  const StreamCheck check = rec.check();
  EXPECT_EQ(check.difference(out.frames.size()), "") << check.flv;
}

INSTANTIATE_TEST_SUITE_P(Table, CodedStream,
                         testing::Values(StreamCase{"16x16_simple", {16, 16, 0, 1, 0, 40}, 12},
                                         StreamCase{"qcif_simple_rate", {176, 144, 0, 1, 200}, 40},
                                         StreamCase{"qcif_loopfilter_rate", {176, 144, 4, 1, 200}, 40},
                                         StreamCase{"qcif_loopfilter_v6_rate", {176, 144, 3, 1, 200}, 40},
                                         StreamCase{"qcif_rd_decision", {176, 144, 4, 2, 200}, 30},
                                         StreamCase{"qcif_realtime", {176, 144, 0, 0, 200}, 30},
                                         StreamCase{"qcif_fixed_q63", {176, 144, 4, 1, 0, 63}, 10},
                                         StreamCase{"qcif_fixed_q0", {176, 144, 0, 1, 0, 0}, 10},
                                         StreamCase{"qcif_two_pass", {176, 144, 4, 4, 200}, 40},
                                         StreamCase{"qcif_two_pass_rd", {176, 144, 0, 5, 200}, 30},
                                         StreamCase{"350x198_rate", {350, 198, 4, 1, 300}, 20},
                                         StreamCase{"640x360_rate", {640, 360, 4, 1, 400}, 12},
                                         StreamCase{"640x360_simple_rate", {640, 360, 0, 1, 400}, 12},
                                         StreamCase{"1920x1080_huffman", {1920, 1080, 0, 1, 0, 50}, 3}),
                         [](const testing::TestParamInfo<StreamCase>& i) { return std::string(i.param.name); });

// 600 frames at a small size: a pan, a cut to a still picture that stays
// for 150 frames, a cut back to motion.  Every frame decodes to our
// reconstruction, key frames come at the cuts, the still picture is refined
// to a finer quantiser than the motion gets, and the rate stays near its
// target.
TEST(LongRun, SceneCutsAndAStaticStretch) {
  const int32_t w = 176, h = 144, frames = 600;
  const Picture still = moving_picture(w, h, 31);
  const Source src = [&](int32_t f) {
    if (f < 200) return moving_picture(w, h, f);
    if (f < 350) return still;
    Picture p = moving_picture(w, h, 600 - f);    // moving the other way
    for (uint8_t& y : p.y) y = uint8_t(255 - y);  // a different picture
    return p;
  };
  StreamRecorder rec("long-run", w, h, w, h);
  Coded out;
  Settings s{w, h, 4, 1, 150};
  ASSERT_TRUE(code(config_for(s), frames, src, &out, &rec));
  ASSERT_EQ(out.frames.size(), size_t(frames));
  EXPECT_TRUE(out.keys[350]) << "no key frame at the cut from the still picture";
  // The quantiser index is bits 1-6 of a frame's first byte.
  auto mean_index = [&](int32_t from, int32_t to) {
    double sum = 0;
    for (int32_t f = from; f < to; ++f) sum += (out.frames[size_t(f)][0] >> 1) & 63;
    return sum / (to - from);
  };
  EXPECT_GT(mean_index(260, 350), mean_index(100, 200) + 5);
  const double kbps = double(out.bytes) * 8 / (frames / 30.0) / 1024.0;
  EXPECT_NEAR(kbps, 150.0, 150.0 * 0.25);
  const StreamCheck check = rec.check();
  EXPECT_EQ(check.difference(size_t(frames)), "") << check.flv;
}

// Scaling ratios at the edge of what the buffers of a 600 x 340 encoder
// (coded 608 x 352) hold, given through code 261 or configuration fields
// 15-18: a ratio is refused only when its scaled picture exceeds the coded
// size, a term is not a whole number from 1 to 2^31 - 1, or (fields only) the
// display size that key frames then carry does not fit its byte; every other
// ratio codes a stream that ffmpeg decodes to our reconstruction.
struct ScalingCase {
  const char* name;
  const char* text;  // code 261; nullptr: the configuration fields below
  int32_t h_num, h_den, v_num, v_den;
  int32_t auto_resize;
  const char* refused;  // the field refused (code 261: any), nullptr when taken
  int32_t lo, hi;       // the range the refusal names
  int32_t coded_w, coded_h;
};

class ScalingRatios : public testing::TestWithParam<ScalingCase> {};

TEST_P(ScalingRatios, TakenWhenTheBuffersHoldThem) {
  const ScalingCase& sc = GetParam();
  const int32_t w = 600, h = 340;
  VP6EncoderConfig c = config_for(Settings{w, h, 4, 1, 0, 40});
  if (!sc.text) {
    c.scale_h_num = sc.h_num;
    c.scale_h_den = sc.h_den;
    c.scale_v_num = sc.v_num;
    c.scale_v_den = sc.v_den;
  }
  c.resampling_auto = sc.auto_resize;
  VP6ConfigRefusal why{};
  const int32_t checked = vp6e_check_config(&c, &why);
  VP6EncoderInstance* e = nullptr;
  if (!sc.text && sc.refused) {
    EXPECT_EQ(checked, VP6E_ERR_PARAM);
    EXPECT_STREQ(why.field, sc.refused);
    EXPECT_EQ(why.lo, sc.lo);
    EXPECT_EQ(why.hi, sc.hi);
    EXPECT_EQ(vp6e_start_encoder(&e, &c), 0);
    return;
  }
  ASSERT_EQ(checked, VP6E_OK) << why.field;
  ASSERT_EQ(vp6e_start_encoder(&e, &c), 1);
  if (sc.text) {
    const int32_t r = vp6e_control(e, VP6E_CTRL_SCALING, reinterpret_cast<intptr_t>(sc.text));
    if (sc.refused) {
      EXPECT_EQ(r, VP6E_ERR_PARAM);
      EXPECT_EQ(e->control_scaling, 0);
      EXPECT_EQ(e->scale_h_num + e->scale_h_den + e->scale_v_num + e->scale_v_den, 4u);
      vp6e_stop_encoder(&e);
      return;
    }
    ASSERT_EQ(r, 0);
  }
  std::vector<uint8_t> buf(vp6e_frame_capacity(608, 352));
  // The decoder shows what the coded picture holds: all of it when code 261
  // or the resize level scales the picture, else the configured picture in it.
  const bool scaled = sc.text || sc.auto_resize;
  const int32_t shown_w = scaled ? sc.coded_w : w, shown_h = scaled ? sc.coded_h : h;
  StreamRecorder rec(std::string("scaling-") + sc.name, shown_w, shown_h, sc.coded_w, sc.coded_h);
  for (int32_t f = 0; f < 4; ++f) {
    Picture p = moving_picture(w, h, f);
    VP6InputImage img = p.image();
    int32_t key = -1;
    const int32_t n = vp6e_compress_frame(e, &img, buf.data(), uint32_t(buf.size()), &key);
    ASSERT_GT(n, 0) << "frame " << f;
    EXPECT_EQ(key, f == 0 ? 1 : 0);
    EXPECT_EQ(e->coded_width, sc.coded_w);
    EXPECT_EQ(e->coded_height, sc.coded_h);
    rec.add(std::vector<uint8_t>(buf.begin(), buf.begin() + n), key == 1,
            Picture::from_frame(*e->last, e->coded_width, e->coded_height));
  }
  vp6e_stop_encoder(&e);
  const StreamCheck check = rec.check();
  EXPECT_EQ(check.difference(4), "") << check.flv;
}

constexpr int32_t kMax = INT32_MAX;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, ScalingRatios, testing::Values(
    // Code 261 ("h_num h_den v_num v_den"): the coded size follows the ratio.
    ScalingCase{"code_fills_the_coded_size", "608 600 352 340", 0, 0, 0, 0, 0, nullptr, 0, 0, 608, 352},
    ScalingCase{"code_one_column_more", "609 600 1 1", 0, 0, 0, 0, 0, "", 0, 0, 0, 0},
    ScalingCase{"code_one_row_more", "1 1 353 340", 0, 0, 0, 0, 0, "", 0, 0, 0, 0},
    ScalingCase{"code_widest_terms", "2147483647 2147483646 2147483646 2147483647", 0, 0, 0, 0, 0, nullptr, 0, 0,
                608, 352},
    ScalingCase{"code_smallest_picture", "1 2147483647 1 2147483647", 0, 0, 0, 0, 0, nullptr, 0, 0, 16, 16},
    ScalingCase{"code_denominators_above_16", "1 17 1 17", 0, 0, 0, 0, 0, nullptr, 0, 0, 48, 32},
    ScalingCase{"code_three_sevenths_two_thirds", "3 7 2 3", 0, 0, 0, 0, 0, nullptr, 0, 0, 272, 240},
    ScalingCase{"code_upscaled_by_half", "3 2 1 1", 0, 0, 0, 0, 0, "", 0, 0, 0, 0},
    ScalingCase{"code_zero", "0 1 1 1", 0, 0, 0, 0, 0, "", 0, 0, 0, 0},
    ScalingCase{"code_term_past_32_bits", "1 1 1 2147483648", 0, 0, 0, 0, 0, "", 0, 0, 0, 0},
    ScalingCase{"code_negative", "1 1 -1 1", 0, 0, 0, 0, 0, "", 0, 0, 0, 0},
    // Fields 15-18: the coded size stays the configured one.
    ScalingCase{"fields_fill_the_coded_size", nullptr, 76, 75, 88, 85, 0, nullptr, 0, 0, 608, 352},
    ScalingCase{"fields_one_column_more", nullptr, 77, 75, 1, 1, 0, "scale_h_num", 1, 76, 0, 0},
    ScalingCase{"fields_one_row_more", nullptr, 1, 1, 89, 85, 0, "scale_v_num", 1, 88, 0, 0},
    ScalingCase{"fields_widest_terms", nullptr, kMax, kMax - 1, kMax - 1, kMax, 0, nullptr, 0, 0, 608, 352},
    ScalingCase{"fields_denominator_above_16", nullptr, 3, 17, 1, 1, 0, nullptr, 0, 0, 608, 352},
    // 7 x 600 / 1 is 4200 display pixels: more than a byte of macroblocks.
    ScalingCase{"fields_display_too_wide", nullptr, 1, 7, 1, 1, 0, "scale_h_den", 1, 6, 0, 0},
    // Under automatic resizing key frames carry the picture's size (the
    // data-rate analysis starts this one at resize level 2: 4/5 each way).
    ScalingCase{"fields_display_left_to_resizing", nullptr, 1, 7, 1, 1, 1, nullptr, 0, 0, 480, 272},
    ScalingCase{"fields_zero", nullptr, 1, 1, 0, 1, 0, "scale_v_num", 1, kMax, 0, 0}),
    [](const testing::TestParamInfo<ScalingCase>& i) { return std::string(i.param.name); });
// clang-format on

// Two writers at once: each encoder's bytes are those it gives alone.
// Given ratios set the coded size (whole macroblocks of the input scaled up
// or down), the ratios the header carries and the key target scaled with the
// size; a rebuilt size makes the next frame a key frame, which codes at it.
// Ratios the configured size cannot hold change nothing.
TEST(ScaledSize, GivenRatiosSetTheSizeAndTheKeyTarget) {
  struct Row {
    const char* name;
    uint32_t h_den, h_num, v_den, v_num;
    int32_t result;  // 0: the key target
    int32_t width, height;
  };
  const Row rows[] = {
      {"half", 2, 1, 2, 1, 0, 320, 240},
      {"four_fifths", 5, 4, 5, 4, 0, 512, 384},
      {"mixed", 5, 3, 5, 4, 0, 384, 384},
      {"a_third", 3, 1, 3, 1, 0, 224, 160},
      {"one", 1, 1, 1, 1, 0, 640, 480},
      {"larger_than_configured", 1, 2, 1, 1, VP6E_ERR_PARAM, 640, 480},
      {"zero_term", 0, 1, 1, 1, VP6E_ERR_PARAM, 640, 480},
      {"past_31_bits", 1u << 31, 1, 1, 1, VP6E_ERR_PARAM, 640, 480},
  };
  for (const Row& r : rows) {
    VP6EncoderConfig c;
    vp6e_default_config(&c);
    c.frame_size = (640 << 16) | 480;
    VP6EncoderInstance* e = nullptr;
    ASSERT_EQ(vp6e_start_encoder(&e, &c), 1);
    std::vector<uint8_t> buf(vp6e_frame_capacity(640, 480));
    Picture p = moving_picture(640, 480, 0);
    VP6InputImage img = p.image();
    int32_t key = 0;
    ASSERT_GT(vp6e_compress_frame(e, &img, buf.data(), uint32_t(buf.size()), &key), 0);
    const int32_t key_target = e->rc.key_target;
    const int32_t got = vp6e_set_scaled_size(e, r.h_den, r.h_num, r.v_den, r.v_num);
    EXPECT_EQ(e->coded_width, r.width) << r.name;
    EXPECT_EQ(e->coded_height, r.height) << r.name;
    if (r.result != 0) {
      EXPECT_EQ(got, r.result) << r.name;
      EXPECT_EQ(e->rc.key_target, key_target) << r.name;
      EXPECT_EQ(e->scale_h_den + e->scale_h_num + e->scale_v_den + e->scale_v_num, 4u) << r.name;
    } else {
      const int64_t scaled = int64_t(r.width + r.height) * e->rc.key_budget / (640 + 480);
      EXPECT_EQ(got, int32_t(std::min<int64_t>(e->rc.target_rate / 2, scaled))) << r.name;
      EXPECT_EQ(e->rc.key_target, got) << r.name;
      EXPECT_EQ(e->scale_h_den, r.h_den) << r.name;
      EXPECT_EQ(e->scale_v_num, r.v_num) << r.name;
      EXPECT_EQ(e->source.y_width, r.width) << r.name;
    }
    const bool rebuilt = r.width != 640 || r.height != 480;
    EXPECT_EQ(e->forced_key, rebuilt ? 1 : 0) << r.name;
    Picture q = moving_picture(640, 480, 1);
    img = q.image();
    ASSERT_GT(vp6e_compress_frame(e, &img, buf.data(), uint32_t(buf.size()), &key), 0) << r.name;
    EXPECT_EQ(key, rebuilt ? 1 : 0) << r.name;
    vp6e_stop_encoder(&e);
  }
}

TEST(Threads, TwoEncodersGiveTheBytesOfEachAlone) {
  const Settings a{176, 144, 4, 1, 200}, b{160, 96, 0, 2, 150};
  const Source sa = [](int32_t f) { return moving_picture(176, 144, f); };
  const Source sb = [](int32_t f) { return moving_picture(160, 96, 40 - f); };
  Coded alone_a, alone_b, together_a, together_b;
  ASSERT_TRUE(code(config_for(a), 30, sa, &alone_a, nullptr));
  ASSERT_TRUE(code(config_for(b), 30, sb, &alone_b, nullptr));
  // The sources are made before the threads start (the picture cache is the
  // test's, not the encoder's).
  std::vector<Picture> pa, pb;
  for (int32_t f = 0; f < 30; ++f) pa.push_back(sa(f));
  for (int32_t f = 0; f < 30; ++f) pb.push_back(sb(f));
  bool ok_a = false, ok_b = false;
  std::thread ta([&] {
    ok_a = code(
        config_for(a), 30, [&](int32_t f) { return pa[size_t(f)]; }, &together_a, nullptr);
  });
  std::thread tb([&] {
    ok_b = code(
        config_for(b), 30, [&](int32_t f) { return pb[size_t(f)]; }, &together_b, nullptr);
  });
  ta.join();
  tb.join();
  ASSERT_TRUE(ok_a && ok_b);
  EXPECT_EQ(together_a.frames, alone_a.frames);
  EXPECT_EQ(together_b.frames, alone_b.frames);
}

// An encoder that follows (the alpha stream of a writer) makes no key frame
// of its own: its key frames are those it is told.
TEST(Follower, KeyFramesOnlyWhenTold) {
  const int32_t w = 176, h = 144;
  VP6EncoderConfig c = config_for(Settings{w, h, 4, 1, 200});
  c.max_key_distance = 10;
  VP6EncoderInstance* e = nullptr;
  ASSERT_EQ(vp6e_start_encoder(&e, &c), 1);
  ASSERT_EQ(vp6e_control(e, VP6E_CTRL_FOLLOW, 1), 0);
  std::vector<uint8_t> buf(vp6e_frame_capacity(w, h));
  std::vector<int32_t> keys;
  for (int32_t f = 0; f < 40; ++f) {
    Picture p = moving_picture(w, h, f < 20 ? f : 63 - f);
    if (f >= 20)
      for (uint8_t& y : p.y) y = uint8_t(255 - y);  // a cut
    if (f == 25) vp6e_control(e, VP6E_CTRL_FORCE_KEY, 0);
    VP6InputImage img = p.image();
    int32_t key = 0;
    ASSERT_GT(vp6e_compress_frame(e, &img, buf.data(), uint32_t(buf.size()), &key), 0);
    if (key) keys.push_back(f);
  }
  vp6e_stop_encoder(&e);
  EXPECT_EQ(keys, (std::vector<int32_t>{0, 25}));
}

}  // namespace
}  // namespace vp6test
