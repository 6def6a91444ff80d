// The stream suite's cases: frame sizes, profiles, token coders and
// quantisers, with every mode and vector class planned per macroblock (no
// search), and the moving source they code.  Shared by the stream suite
// (checked against ffmpeg's decoder) and the coded-stream digests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/vp6/encoder/vp6e_fixture.h"
#include "vp6/common/vp6e_cpu.h"
#include "vp6/dsp/vp6_dsp.h"

namespace vp6test {

// Processor types whose kernel sets the coded streams are checked under:
// plain, MMX (Intel and AMD codes), MMX with the SSE integer instructions,
// SSE2.
inline constexpr int32_t kForcedCpuTypes[] = {VP6_CPU_PLAIN, VP6_CPU_INTEL_MMX, VP6_CPU_AMD_MMX, VP6_CPU_SSE,
                                              VP6_CPU_SSE2};

// Installs one processor type's kernels for a scope (every selector runs
// again), then the detected ones.
class ForcedCpu {
 public:
  explicit ForcedCpu(int32_t cpu_type) {
    vp6_force_cpu(cpu_type);
    vp6e_global_init();
  }
  ~ForcedCpu() {
    vp6_unforce_cpu();
    vp6e_global_init();
  }
  ForcedCpu(const ForcedCpu&) = delete;
  ForcedCpu& operator=(const ForcedCpu&) = delete;
};

struct StreamCase {
  const char* name;
  int32_t width, height;
  int32_t profile;  // 0 simple, 3 loop filter (version 6), 4 loop filter (version 8)
  int32_t huffman;  // simple profile: 1 Huffman tokens, 0 boolean, -1 the frame core decides
  int32_t q;
  int32_t frames;       // 1: a key frame only; more: key and fixture-driven inter frames
  int32_t variant = 0;  // 1: filter settings change per frame; 2: the fixed-effort model writers
};

// Every setting of the prediction filters and the loop filter in turn, so
// that both the unchanged and the changed filter header are sent.
inline void vary_filters(VP6EncoderInstance* e, int32_t f) {
  if (f % 3 == 0) return;  // unchanged from the last frame that sent them
  e->loop_filter_mode = uint8_t(f % 4 == 1 ? 0 : 2);
  // Up to version 7 inter frames carry no filter settings: only the loop
  // filter switch may change between key frames.
  if (e->version <= 7) return;
  e->filter_mode = uint8_t(f % 3);
  e->filter_threshold = (f * 5) % 32;
  e->filter_mv_shift = uint8_t(f % 8);
  e->filter_selection = uint8_t(f % 16);
}

// Source frames: a photograph panned across (or, without one, a textured
// pattern that moves), so that vectors point at real detail.
class Source {
 public:
  // A given picture of at least (w + 64) x (h + 64) to pan across.
  Source(Picture big, int32_t w, int32_t h) : w_(w), h_(h), big_(std::move(big)) {}
  Source(int32_t w, int32_t h) : w_(w), h_(h) {
    const std::string photo = find_photograph();
    if (!photo.empty()) big_ = load_picture(photo, w + 64, h + 64);
    if (big_.width == 0) {
      big_ = Picture(w + 64, h + 64);
      for (int32_t y = 0; y < big_.height; ++y)
        for (int32_t x = 0; x < big_.width; ++x)
          big_.y[size_t(y) * big_.width + x] =
              uint8_t(128 + 90 * (((x / 9) + (y / 7)) % 2 ? 1 : -1) / 2 + (x * y) % 23);
      for (size_t i = 0; i < big_.u.size(); ++i) {
        big_.u[i] = uint8_t(90 + i % 40);
        big_.v[i] = uint8_t(170 - i % 50);
      }
    }
  }
  Picture frame(int32_t f) const {
    const int32_t ox = (f * 3) % 64, oy = (f * 2) % 64;  // pans by odd amounts
    Picture p(w_, h_);
    for (int32_t y = 0; y < h_; ++y)
      std::memcpy(&p.y[size_t(y) * w_], &big_.y[size_t(y + oy) * big_.width + ox], size_t(w_));
    for (int32_t y = 0; y < p.ch(); ++y) {
      std::memcpy(&p.u[size_t(y) * p.cw()], &big_.u[size_t(y + oy / 2) * big_.cw() + ox / 2], size_t(p.cw()));
      std::memcpy(&p.v[size_t(y) * p.cw()], &big_.v[size_t(y + oy / 2) * big_.cw() + ox / 2], size_t(p.cw()));
    }
    return p;
  }

 private:
  int32_t w_, h_;
  Picture big_;
};

// Vectors of every length class of the vector syntax, odd quarter pixels
// among them, up to the extremes of the 8-bit components.
// clang-format off
inline const VP6MotionVector kVectors[] = {{0, 0},   {1, -3},   {-5, 7},   {7, 0},     {8, -8},    {-9, 15},
                                    {16, 17}, {-31, 33}, {63, -65}, {100, -99}, {127, -128}, {-128, 127}};
constexpr int kVectorCount = sizeof kVectors / sizeof kVectors[0];

// Every mode in turn across macroblocks and frames; the four-vector mode
// mixes all four block modes.
inline MbChoice plan(int32_t row, int32_t col, int32_t frame, int32_t cols) {
  MbChoice c;
  const int32_t k = row * cols + col + frame;
  c.mode = uint32_t(k % 10);
  c.mv = kVectors[(k * 7 + row) % kVectorCount];
  for (int b = 0; b < 4; ++b) {
    static const uint32_t kBlockModes[4] = {0, 2, 3, 4};
    // clang-format on
    c.block_mode[b] = kBlockModes[(k + b) % 4];
    c.block_mv[b] = kVectors[(k + 3 * b + 5) % kVectorCount];
  }
  return c;
}

// The fixture a case codes with.
inline FixtureOptions fixture_options(const StreamCase& sc) {
  FixtureOptions o;
  o.width = sc.width;
  o.height = sc.height;
  o.profile = sc.profile;
  o.huffman = sc.huffman;
  if (sc.variant == 1) o.tweak = vary_filters;
  if (sc.variant == 2) o.fixed_scan_order = 1;
  return o;
}

// A key frame first and again in mid-stream; golden refreshes between.
inline bool is_key_frame(int32_t f) { return f == 0 || f == 30; }

// Codes frame f of a case; the byte count, negative on failure.
inline int32_t code_stream_frame(Fixture& fx, const StreamCase& sc, Picture& p, int32_t f) {
  if (is_key_frame(f)) return fx.key(p, sc.q);
  return fx.inter(
      p, sc.q, [&](int32_t r, int32_t c) { return plan(r, c, f, fx.instance()->mb_cols); }, f % 7 == 3);
}

inline const std::vector<StreamCase>& stream_cases() {
  static const std::vector<StreamCase> cases = {StreamCase{"key_16x16_q0", 16, 16, 0, 0, 0, 1},
                                                StreamCase{"key_16x16_q31", 16, 16, 0, 0, 31, 1},
                                                StreamCase{"key_16x16_q63", 16, 16, 0, 0, 63, 1},
                                                StreamCase{"key_16x16_huffman_q63", 16, 16, 0, 1, 63, 1},
                                                StreamCase{"qcif_boolean_q31", 176, 144, 0, 0, 31, 60},
                                                StreamCase{"qcif_huffman_q31", 176, 144, 0, 1, 31, 60},
                                                StreamCase{"qcif_loopfilter_q31", 176, 144, 4, -1, 31, 60},
                                                StreamCase{"qcif_loopfilter_v6_q31", 176, 144, 3, -1, 31, 60},
                                                StreamCase{"qcif_boolean_q0", 176, 144, 0, 0, 0, 20},
                                                StreamCase{"qcif_huffman_q63", 176, 144, 0, 1, 63, 20},
                                                StreamCase{"qcif_loopfilter_q63", 176, 144, 4, -1, 63, 20},
                                                StreamCase{"qcif_loopfilter_q0", 176, 144, 4, -1, 0, 20},
                                                StreamCase{"640x360_auto_q40", 640, 360, 0, -1, 40, 8},
                                                StreamCase{"640x360_loopfilter_q40", 640, 360, 4, -1, 40, 8},
                                                StreamCase{"1920x1080_huffman_q31", 1920, 1080, 0, 1, 31, 3},
                                                StreamCase{"1920x1080_loopfilter_q50", 1920, 1080, 4, -1, 50, 3},
                                                StreamCase{"350x198_boolean_q31", 350, 198, 0, 0, 31, 12},
                                                StreamCase{"350x198_loopfilter_q31", 350, 198, 4, -1, 31, 12},
                                                StreamCase{"qcif_filter_settings_v8", 176, 144, 4, -1, 40, 24, 1},
                                                StreamCase{"qcif_filter_settings_v6", 176, 144, 3, -1, 40, 24, 1},
                                                StreamCase{"qcif_fixed_effort_models", 176, 144, 0, 0, 40, 40, 2},
                                                StreamCase{"640x360_fixed_effort_models", 640, 360, 4, -1, 40, 8, 2}};
  return cases;
}

}  // namespace vp6test
