/*
 * Supplies the input data of the kernel tests: patterned pixels, random residual blocks and
 * quantiser records built from constant tables with 64 entries each. Random values come from the
 * generator the caller passes in, so the order of calls decides the data, and an extra draw
 * changes whatever follows it. A global test environment runs the DSP set-up before the first
 * test, because the tests call through slots and read tables that it fills.
 */
#include "tests/vp6/dsp/harness.h"

namespace dsptest {

const char* pattern_name(Pattern p) {
  switch (p) {
    case Pattern::kRandom:
      return "random";
    case Pattern::kZero:
      return "zero";
    case Pattern::kMax:
      return "max";
    case Pattern::kAlternate:
      return "alternate";
    case Pattern::kExtremes:
      return "extremes";
    case Pattern::kSmooth:
      return "smooth";
  }
  return "?";
}

uint8_t pattern_pixel(Pattern p, Rng& rng, int row, int col) {
  switch (p) {
    case Pattern::kRandom:
      return rng.byte();
    case Pattern::kZero:
      return 0;
    case Pattern::kMax:
      return 255;
    case Pattern::kAlternate:
      // The margins have negative rows and columns, and the low bit keeps the checkerboard regular
      // there too.
      return ((row + col) & 1) ? 255 : 0;
    case Pattern::kExtremes:
      return rng.uniform(0, 1) ? 255 : 0;
    case Pattern::kSmooth:
      // The gradient wraps every 64 steps. In the margins the remainder can be negative, down to
      // -63, so values run from 57 to 199 at the widest and never wrap in a byte.
      return uint8_t(128 + ((row * 7 + col * 3) % 64) + rng.uniform(-8, 8));
  }
  return 0;
}

// clang-format off
const int kQuantDc[64] = {47, 47, 47, 47, 45, 43, 43, 43, 43, 43, 42, 41, 41, 40, 40, 40,
                          40, 35, 35, 35, 35, 33, 33, 33, 33, 32, 32, 32, 27, 27, 26, 26,
                          25, 25, 24, 24, 23, 23, 19, 19, 19, 19, 18, 18, 17, 16, 16, 16,
                          16, 16, 15, 11, 11, 11, 10, 10, 9,  8,  7,  5,  3,  3,  2,  2};
const int kQuantAc[64] = {94, 92, 90, 88, 86, 82, 78, 74, 70, 66, 62, 58, 54, 53, 52, 51,
                          50, 49, 48, 47, 46, 45, 44, 43, 42, 40, 39, 37, 36, 35, 34, 33,
                          32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17,
                          16, 15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1};

namespace {

constexpr int kDcRounding[64] = {20, 28, 38, 40, 44, 46, 50, 50, 51, 57, 59, 61, 62, 64, 66, 67,
                                 67, 62, 63, 64, 64, 62, 62, 62, 62, 62, 62, 62, 54, 54, 52, 52,
                                 50, 50, 48, 48, 46, 46, 38, 38, 38, 38, 36, 36, 34, 32, 32, 32,
                                 32, 32, 30, 22, 22, 22, 20, 20, 18, 16, 14, 10, 6,  6,  4,  4};
constexpr int kDcZbin[64] = {170, 162, 152, 150, 140, 130, 125, 121, 121, 118, 113, 111, 110,
                             108, 108, 106, 105, 96,  93,  87,  86,  83,  83,  83,  83,  78,
                             78,  78,  66,  66,  63,  63,  61,  61,  58,  58,  56,  56,  46,
                             46,  46,  46,  43,  43,  41,  38,  38,  38,  38,  38,  35,  24,
                             24,  24,  23,  23,  20,  19,  16,  13,  6,   6,   4,   4};
constexpr int kAcZbin[64] = {330, 314, 298, 284, 264, 246, 228, 213, 201, 190, 178, 167, 156,
                             153, 149, 146, 144, 141, 138, 135, 132, 130, 127, 124, 121, 115,
                             110, 104, 99,  96,  94,  90,  85,  82,  79,  76,  74,  71,  69,
                             66,  63,  61,  58,  55,  53,  50,  47,  45,  43,  40,  38,  36,
                             33,  31,  28,  24,  21,  18,  16,  13,  10,  7,   4,   2};
constexpr int kAcRoundingLow[32] = {48, 56, 64, 70, 78, 82, 86, 88, 91, 92, 94,
                                    94, 99, 103, 102, 100, 99, 97, 95, 93, 91, 89,
                                    87, 85, 83, 79, 77, 73, 71, 69, 67, 65};

// From index 32 on the rounding is linear: 64 at index 32, falling by 2 a step to 2 at index 63.
int ac_rounding(int q) { return q < 32 ? kAcRoundingLow[q] : 64 - 2 * (q - 32); }

// Percentage of the AC step by which the zero bin changes after a run of n zeros; it is negative
// when there is no run.
int zrun_pct(int n) {
  if (n == 0) return -8;
  if (n == 1) return 0;
  if (n == 2) return 5;
  if (n < 8) return 10;
  if (n < 12) return 15;
  if (n < 40) return 20;
  if (n < 56) return 25;
  return 30;
}

}  // namespace

QuantTables::QuantTables(int q) {
  t.index = t.built_index = q;
  // The record points into this object's own arrays, so a copy of a QuantTables would still refer
  // to the object it came from.
  t.dequant_y = dq_y;
  t.dequant_uv = dq_uv;
  // The scan order must be built before dequant_map is read below. The plain form is called
  // directly, so the record does not depend on the forced processor.
  vp6_init_scan_order_c(&t);
  for (int pl = 0; pl < 2; ++pl) {
    for (int p = 0; p < 64; ++p) {
      const int step = 4 * (p ? kQuantAc[q] : kQuantDc[q]);
      // The reciprocal is rounded to nearest: AC step 184 at index 20 gives 356. The smallest
      // step, 4, gives 16384, which still fits the 16-bit lanes below.
      t.recip[pl][p] = int32_t(65536.0 / step + 0.5);
      t.rounding[pl][p] = p ? ac_rounding(q) : (pl && q == 1 ? 30 : kDcRounding[q]);
      t.zbin[pl][p] = p ? kAcZbin[q] : kDcZbin[q];
    }
    // Multiplying before dividing keeps the precision: at index 20 a run of 2 gives 5 * 184 / 100
    // = 9, and a run of 0 gives -14, truncated towards zero.
    for (int n = 0; n < 64; ++n) t.zrun_boost[pl][n] = zrun_pct(n) * 4 * kQuantAc[q] / 100;
  }
  for (int i = 1; i < 64; ++i) dq_y[t.dequant_map[i]] = dq_uv[t.dequant_map[i]] = int16_t(4 * kQuantAc[q]);
  dq_y[0] = dq_uv[0] = int16_t(4 * kQuantDc[q]);
  for (int l = 0; l < 8; ++l) {
    t.simd_rounding[l] = int16_t(t.rounding[0][1]);
    t.simd_recip[l] = int16_t(t.recip[0][1]);
    // One less than the bin, so that a strict greater-than comparison accepts a value equal to it:
    // 132 at index 20 is stored as 131.
    t.simd_zbin[l] = int16_t(t.zbin[0][1] - 1);
  }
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
// clang-format on

[[maybe_unused]] ::testing::Environment* const kEnv = ::testing::AddGlobalTestEnvironment(new DspEnvironment);

}  // namespace

}  // namespace dsptest
