// Frame headers of real frames from our encoder read back to the values the
// encoder wrote, with the mode and vector model updates of inter frames; the
// size, scaling and filter rules of the header reader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/tools/vp6_support.h"
#include "tests/vp6/decoder/decoder_support.h"

namespace vp6dtest {
namespace {

void expect_models(VP6EncoderInstance* d, const WrittenFrame& w, const std::string& what) {
  EXPECT_EQ(0, std::memcmp(d->mode_model.stats, w.modes.stats, sizeof w.modes.stats)) << what;
  EXPECT_EQ(0, std::memcmp(d->mode_model.same_probs, w.modes.same_probs, sizeof w.modes.same_probs)) << what;
  EXPECT_EQ(0, std::memcmp(d->mode_model.tree_probs, w.modes.tree_probs, sizeof w.modes.tree_probs)) << what;
  EXPECT_EQ(0, std::memcmp(&d->mv_model, &w.mvs, sizeof w.mvs)) << what;
}

// Reads a stream's headers, and the model updates of its inter frames, in
// one decoder instance as a decoder would.
void read_stream(const std::vector<WrittenFrame>& frames, const std::string& name) {
  ASSERT_FALSE(frames.empty()) << name;
  Decoder dec;
  ASSERT_NE(dec.get(), nullptr);
  for (size_t f = 0; f < frames.size(); ++f) {
    const WrittenFrame& w = frames[f];
    const std::string what = name + " frame " + std::to_string(f);
    ASSERT_EQ(dec.header(w.bytes), 1) << what;
    expect_header_read(dec.whole(), w, what);
    if (w.key) {
      vp6_decoder_key_frame_models(dec.get());
    } else {
      vp6_decode_mode_probs(dec.get());
      vp6_decode_mv_probs(dec.get());
      expect_models(dec.whole(), w, what);
      EXPECT_EQ(dec->bool_decoder.overrun, 0) << what;
    }
  }
}

struct HeaderCase {
  const char* name;
  StreamOptions o;
};

StreamOptions opts(int32_t w, int32_t h, int32_t profile, int32_t huffman, int32_t fixed = 0, bool vary = false,
                   int32_t frames = 9) {
  StreamOptions o;
  o.width = w;
  o.height = h;
  o.profile = profile;
  o.huffman = huffman;
  o.fixed_scan_order = fixed;
  o.vary_filters = vary;
  o.frames = frames;
  return o;
}

class RealHeaders : public testing::TestWithParam<HeaderCase> {};

TEST_P(RealHeaders, ReadBackToWhatTheEncoderWrote) { read_stream(coded_stream(GetParam().o), GetParam().name); }

INSTANTIATE_TEST_SUITE_P(Streams, RealHeaders,
                         testing::Values(HeaderCase{"simple_boolean", opts(64, 48, 0, 0)},
                                         HeaderCase{"simple_huffman", opts(64, 48, 0, 1)},
                                         HeaderCase{"loopfilter_v6", opts(80, 64, 3, -1)},
                                         HeaderCase{"loopfilter_v8", opts(80, 64, 4, -1)},
                                         HeaderCase{"loopfilter_v8_new_filters", opts(80, 64, 4, -1, 0, true, 12)},
                                         HeaderCase{"loopfilter_v6_switched", opts(80, 64, 3, -1, 0, true, 12)},
                                         HeaderCase{"fixed_effort_models", opts(64, 48, 0, 0, 1)},
                                         HeaderCase{"fixed_effort_loopfilter", opts(64, 48, 4, -1, 1)},
                                         HeaderCase{"odd_size_350x198", opts(350, 198, 4, -1, 0, false, 5)},
                                         HeaderCase{"wide_480x64", opts(480, 64, 4, -1, 0, false, 4)}),
                         [](const testing::TestParamInfo<HeaderCase>& i) { return std::string(i.param.name); });

// The whole encoder through its interface: automatic key frames, golden
// frames and rate control choose what the headers carry, and control code
// 261 scales the coded picture below the display size.
TEST(RealHeaders, EncoderInterfaceWithScaling) {
  vp6e_global_init();
  struct Run {
    const char* name;
    int32_t w, h, profile;
    const char* scaling;  // null: none
    int32_t scaling_mode;
  };
  const Run runs[] = {{"plain_176x144", 176, 144, 0, nullptr, 0},
                      {"v8_176x144", 176, 144, 4, nullptr, 3},
                      {"scaled_4_5", 320, 240, 4, "4 5 4 5", 1},
                      {"scaled_3_5_and_1_2", 320, 240, 3, "3 5 1 2", 2}};
  for (const Run& run : runs) {
    VP6EncoderConfig c;
    vp6e_default_config(&c);
    c.frame_size = (run.w << 16) | run.h;
    c.profile = run.profile;
    c.target_kbps = 150;
    c.scaling_mode = run.scaling_mode;
    VP6EncoderInstance* e = nullptr;
    ASSERT_EQ(vp6e_start_encoder(&e, &c), 1);
    if (run.scaling) {
      ASSERT_EQ(vp6e_control(e, VP6E_CTRL_SCALING, reinterpret_cast<intptr_t>(run.scaling)), 0);
    }
    std::vector<uint8_t> out(vp6e_frame_capacity(run.w, run.h) + 4096);
    std::vector<WrittenFrame> frames;
    for (int32_t f = 0; f < 12; ++f) {
      vp6test::Picture p = vp6test::moving_picture(run.w, run.h, f);
      VP6InputImage img = p.image();
      int32_t key = 0;
      if (f == 7) vp6e_control(e, VP6E_CTRL_FORCE_KEY, 0);
      const int32_t n = vp6e_compress_frame(e, &img, out.data(), uint32_t(out.size()), &key);
      ASSERT_GE(n, 0) << run.name;
      if (n > 0) frames.push_back(written(e, out.data(), size_t(n)));
    }
    if (run.scaling) {
      EXPECT_LT(frames[0].mb_rows, frames[0].display_rows) << run.name;
    }
    EXPECT_EQ(frames[0].scaling_mode, uint32_t(run.scaling_mode)) << run.name;
    vp6e_stop_encoder(&e);
    read_stream(frames, run.name);
  }
}

TEST(HeaderReader, ScalingRatiosFromCodedAgainstDisplaySize) {
  struct Case {
    int32_t rows, display_rows;
    uint32_t den, num;
  };
  const Case cases[] = {{30, 30, 1, 1}, {31, 30, 1, 1}, {24, 30, 5, 4}, {23, 30, 5, 3},
                        {18, 30, 5, 3}, {17, 30, 2, 1}, {15, 30, 2, 1}};
  for (const Case& c : cases) {
    Decoder dec;
    ASSERT_EQ(dec.header(key_header(c.rows, 2, c.display_rows, 4, 0, 6, 0, 0)), 1) << c.rows;
    EXPECT_EQ(dec->scale_v_den, c.den) << c.rows;
    EXPECT_EQ(dec->scale_v_num, c.num) << c.rows;
    EXPECT_EQ(dec->scale_h_den, 2u) << "2 columns against 4";
    EXPECT_EQ(dec->scale_h_num, 1u);
    EXPECT_EQ(dec->scaling_mode, 2u);
    EXPECT_EQ(dec->coded_height, 16 * c.rows);
    EXPECT_EQ(dec->coded_width, 32);
    EXPECT_EQ(dec->block_rows, 2 * c.rows);
    EXPECT_EQ(dec->block_cols, 4);
    EXPECT_EQ(dec->input_height, 16 * c.display_rows);
    // The input-size frame is kept at the display size, cleared (0 and 128).
    ASSERT_NE(dec->input_frame, nullptr);
    EXPECT_EQ(dec->input_frame->y_width, 64);
    EXPECT_EQ(dec->input_frame->y[0], 0);
    EXPECT_EQ(dec->input_frame->u[0], 128);
  }
}

TEST(HeaderReader, FilterSettingsOfKeyFrames) {
  Decoder dec;
  // Version 6 sends the threshold divided by 32: a sent 2 is 64.
  ASSERT_EQ(dec.header(key_header(2, 2, 2, 2, 3, 6, 2, 64)), 1);
  EXPECT_EQ(dec->filter_mode, 2);
  EXPECT_EQ(dec->filter_threshold, 64);
  EXPECT_EQ(dec->filter_mv_shift, 5);
  EXPECT_EQ(dec->filter_selection, 16);  // not sent before version 8
  ASSERT_EQ(dec.header(key_header(2, 2, 2, 2, 3, 8, 2, 31)), 1);
  EXPECT_EQ(dec->filter_threshold, 31);
  EXPECT_EQ(dec->filter_selection, 9);
  ASSERT_EQ(dec.header(key_header(2, 2, 2, 2, 3, 8, 1, 0)), 1);
  EXPECT_EQ(dec->filter_mode, 1);
  // The simple profile carries no filter settings: the last ones stay.
  ASSERT_EQ(dec.header(key_header(2, 2, 2, 2, 0, 8, 2, 7)), 1);
  EXPECT_EQ(dec->filter_mode, 1);
}

TEST(HeaderReader, SecondKeyFrameOfTheSameSizeKeepsTheBuffers) {
  Decoder dec;
  ASSERT_EQ(dec.header(key_header(3, 4, 3, 4, 0, 6, 0, 0)), 1);
  const uint8_t* planes = dec->last->allocation;
  const VP6PostProcessor* pp = dec->postproc;
  ASSERT_NE(planes, nullptr);
  ASSERT_NE(pp, nullptr);
  dec->last->y[0] = 77;
  ASSERT_EQ(dec.header(key_header(3, 4, 3, 4, 0, 6, 0, 0)), 1);
  EXPECT_EQ(dec->last->allocation, planes);
  EXPECT_EQ(dec->postproc, pp);
  EXPECT_EQ(dec->last->y[0], 77);
  // A new size rebuilds them, sized for it.
  ASSERT_EQ(dec.header(key_header(5, 6, 5, 6, 0, 6, 0, 0)), 1);
  EXPECT_EQ(dec->last->y_width, 96);
  EXPECT_EQ(dec->last->y_height, 80);
  EXPECT_EQ(dec->postproc->block_count, 12 * 10 * 3 / 2);
}

TEST(HeaderReader, SameQuantiserLeavesTheTablesAlone) {
  Decoder dec;
  ASSERT_EQ(dec.header(key_header(2, 2, 2, 2, 0, 6, 0, 0)), 1);
  EXPECT_EQ(dec->quant->built_index, 17);
  const int16_t dc = dec->quant->dequant_y[0];
  EXPECT_EQ(dc, int16_t(4 * vp6_dc_quant[17]));
  dec->quant->dequant_y[0] = 1;  // a mark: only a rebuild would restore it
  ASSERT_EQ(dec.header(key_header(2, 2, 2, 2, 0, 6, 0, 0)), 1);
  EXPECT_EQ(dec->quant->dequant_y[0], 1);
}

TEST(HeaderReader, RefusedKeyFrames) {
  Decoder dec;
  // Version above 8, and the reserved bit: refused after the raw fields.
  std::vector<uint8_t> v9 = key_header(2, 2, 2, 2, 0, 6, 0, 0);
  v9[1] = uint8_t((9 << 3) | (v9[1] & 7));
  EXPECT_EQ(dec.header(v9), 0);
  EXPECT_EQ(dec->version, 9);
  EXPECT_EQ(dec->quant->built_index, -1);
  EXPECT_EQ(dec->last, nullptr);
  std::vector<uint8_t> reserved = key_header(2, 2, 2, 2, 0, 6, 0, 0);
  reserved[1] |= 1;
  EXPECT_EQ(dec.header(reserved), 0);
  EXPECT_EQ(dec->last, nullptr);
  // No macroblock rows, or more macroblocks than the caller allows.
  EXPECT_EQ(dec.header(key_header(0, 2, 2, 2, 0, 6, 0, 0)), 0);
  dec.get()->max_macroblocks = 20;
  EXPECT_EQ(dec.header(key_header(5, 5, 5, 5, 0, 6, 0, 0)), 0);
  EXPECT_EQ(dec->last, nullptr);
  EXPECT_EQ(dec.header(key_header(4, 5, 4, 5, 0, 6, 0, 0)), 1);
  // An inter frame before any key frame has nothing to read into.
  Decoder fresh;
  const uint8_t inter[8] = {0x80 | (10 << 1), 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(fresh.header(inter, sizeof inter), 0);
}

}  // namespace
}  // namespace vp6dtest
