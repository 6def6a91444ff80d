#include "tests/vp6/dsp/harness.h"

namespace dsptest {

const char* pattern_name(Pattern p) {
  switch (p) {
    case Pattern::kRandom: return "random";
    case Pattern::kZero: return "zero";
    case Pattern::kMax: return "max";
    case Pattern::kAlternate: return "alternate";
    case Pattern::kExtremes: return "extremes";
    case Pattern::kSmooth: return "smooth";
  }
  return "?";
}

uint8_t pattern_pixel(Pattern p, Rng& rng, int row, int col) {
  switch (p) {
    case Pattern::kRandom: return rng.byte();
    case Pattern::kZero: return 0;
    case Pattern::kMax: return 255;
    case Pattern::kAlternate: return ((row + col) & 1) ? 255 : 0;
    case Pattern::kExtremes: return rng.uniform(0, 1) ? 255 : 0;
    case Pattern::kSmooth: return uint8_t(128 + ((row * 7 + col * 3) % 64) + rng.uniform(-8, 8));
  }
  return 0;
}

void random_block(Rng& rng, int16_t* block, int32_t lo, int32_t hi) {
  for (int i = 0; i < 64; ++i) block[i] = int16_t(rng.uniform(lo, hi));
}

namespace {

// The kernels need their tables and slots: set up once, as the encoder's
// global initialisation does.
class DspEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { vp6_dsp_setup_all(); }
};

[[maybe_unused]] ::testing::Environment* const kEnv =
    ::testing::AddGlobalTestEnvironment(new DspEnvironment);

}  // namespace

}  // namespace dsptest
