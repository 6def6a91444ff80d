// The display size a key frame's header carries, read back from the coded
// frame: the picture's size, or, when configured scaling ratios (not the
// control code, not automatic resizing) have a denominator above 1, the
// picture's size times each denominator over its numerator.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/tools/vp6_support.h"
#include "vp6/decoder/vp6d_bool.h"
#include "vp6/encoder/vp6e_internal.h"

namespace vp6test {
namespace {

// What the start of a key frame's first partition holds.
struct KeyHeader {
  uint32_t mb_rows, mb_cols, display_rows, display_cols, scaling_mode;
};

KeyHeader read_key_header(const std::vector<uint8_t>& frame) {
  EXPECT_GE(frame.size(), 8u);
  EXPECT_EQ(frame[0] >> 7, 0) << "not a key frame";
  const bool two_partitions = frame[0] & 1;
  const uint32_t first = two_partitions ? 4 : 2;
  VP6BoolDecoder d;
  vp6_bool_decode_start(&d, frame.data() + first, uint32_t(frame.size() - first));
  KeyHeader h;
  h.mb_rows = vp6_bool_decode_literal(&d, 8);
  h.mb_cols = vp6_bool_decode_literal(&d, 8);
  h.display_rows = vp6_bool_decode_literal(&d, 8);
  h.display_cols = vp6_bool_decode_literal(&d, 8);
  h.scaling_mode = vp6_bool_decode_literal(&d, 2);
  EXPECT_EQ(d.overrun, 0);
  return h;
}

constexpr int32_t kMax = INT32_MAX;

struct Case {
  const char* name;
  int32_t w, h;
  int32_t h_num, h_den, v_num, v_den;  // configuration fields 16, 15, 18, 17
  int32_t auto_resize;
  const char* control;  // control code 261's text, or nullptr
  uint32_t mb_rows, mb_cols, display_rows, display_cols;
};

TEST(FrameHeader, KeyFramesCarryTheDisplaySizeOfTheConfiguredRatios) {
  // clang-format off
  const Case cases[] = {
      // No ratio: the picture's size in whole macroblocks, rows first.
      {"no_scaling_360_rows", 640, 360, 1, 1, 1, 1, 0, nullptr, 23, 40, 22, 40},
      {"no_scaling", 600, 340, 1, 1, 1, 1, 0, nullptr, 22, 38, 21, 37},
      // A denominator above 1 in either direction takes the ratios:
      // (den x size / num) >> 4 each way.
      {"horizontal_half", 600, 340, 1, 2, 1, 1, 0, nullptr, 22, 38, 21, 75},
      {"vertical_third", 600, 340, 1, 1, 1, 3, 0, nullptr, 22, 38, 63, 37},
      {"three_quarters_by_five_sixths", 600, 340, 3, 4, 5, 6, 0, nullptr, 22, 38, 25, 50},
      {"denominator_above_16", 600, 340, 3, 17, 1, 1, 0, nullptr, 22, 38, 21, 212},
      // 75 x 600 / 76 = 592.1 and 85 x 340 / 88 = 328.4 truncate before the shift.
      {"numerators_above_denominators", 600, 340, 76, 75, 88, 85, 0, nullptr, 22, 38, 20, 37},
      // Products past 32 bits: (2^31 - 2) x 600 and (2^31 - 1) x 340.
      {"widest_terms", 600, 340, kMax, kMax - 1, kMax - 1, kMax, 0, nullptr, 22, 38, 21, 37},
      // Automatic resizing or the control code: the picture's own size.
      {"left_to_resizing", 600, 340, 1, 7, 1, 1, 1, nullptr, 17, 30, 21, 37},
      {"control_code", 600, 340, 1, 1, 1, 1, 0, "1 2 1 2", 11, 19, 21, 37},
  };
  // clang-format on
  for (const Case& c : cases) {
    VP6EncoderConfig cfg;
    vp6e_default_config(&cfg);
    cfg.frame_size = (c.w << 16) | c.h;
    cfg.scale_h_num = c.h_num;
    cfg.scale_h_den = c.h_den;
    cfg.scale_v_num = c.v_num;
    cfg.scale_v_den = c.v_den;
    cfg.scaling_mode = 2;
    cfg.resampling_auto = c.auto_resize;
    VP6ConfigRefusal why{};
    ASSERT_EQ(vp6e_check_config(&cfg, &why), VP6E_OK) << c.name << ": " << why.field;
    VP6EncoderInstance* e = nullptr;
    ASSERT_EQ(vp6e_start_encoder(&e, &cfg), 1) << c.name;
    if (c.control) {
      ASSERT_EQ(vp6e_control(e, VP6E_CTRL_SCALING, reinterpret_cast<intptr_t>(c.control)), 0) << c.name;
    }
    std::vector<uint8_t> out(vp6e_frame_capacity((c.w + 15) & ~15, (c.h + 15) & ~15));
    Picture p = moving_picture(c.w, c.h, 0);
    VP6InputImage img = p.image();
    int32_t key = -1;
    const int32_t n = vp6e_compress_frame(e, &img, out.data(), uint32_t(out.size()), &key);
    vp6e_stop_encoder(&e);
    ASSERT_GT(n, 0) << c.name;
    ASSERT_EQ(key, 1) << c.name;
    const KeyHeader h = read_key_header(std::vector<uint8_t>(out.begin(), out.begin() + n));
    EXPECT_EQ(h.mb_rows, c.mb_rows) << c.name;
    EXPECT_EQ(h.mb_cols, c.mb_cols) << c.name;
    EXPECT_EQ(h.display_rows, c.display_rows) << c.name;
    EXPECT_EQ(h.display_cols, c.display_cols) << c.name;
    EXPECT_EQ(h.scaling_mode, 2u) << c.name;
  }
}

}  // namespace
}  // namespace vp6test
