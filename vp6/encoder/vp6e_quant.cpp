// Quantiser tables, dequantisation factors and the zig-zag order.
#include "vp6/encoder/vp6e_quant.h"

#include <algorithm>
#include <cstring>

#include "vp6/common/vp6e_mem.h"
#include "vp6/dsp/vp6_dsp.h"

// clang-format off
const uint8_t vp6_dc_quant[64] = {
    47, 47, 47, 47, 45, 43, 43, 43, 43, 43, 42, 41, 41, 40, 40, 40, 40, 35, 35, 35, 35, 33,
    33, 33, 33, 32, 32, 32, 27, 27, 26, 26, 25, 25, 24, 24, 23, 23, 19, 19, 19, 19, 18, 18,
    17, 16, 16, 16, 16, 16, 15, 11, 11, 11, 10, 10, 9,  8,  7,  5,  3,  3,  2,  2};
// clang-format on

// clang-format off
const uint8_t vp6_ac_quant[64] = {
    94, 92, 90, 88, 86, 82, 78, 74, 70, 66, 62, 58, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45,
    44, 43, 42, 40, 39, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21,
    20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1};
// clang-format on

namespace {

// clang-format off
const uint8_t kDcRoundingY[64] = {
    20, 28, 38, 40, 44, 46, 50, 50, 51, 57, 59, 61, 62, 64, 66, 67, 67, 62, 63, 64, 64, 62,
    62, 62, 62, 62, 62, 62, 54, 54, 52, 52, 50, 50, 48, 48, 46, 46, 38, 38, 38, 38, 36, 36,
    34, 32, 32, 32, 32, 32, 30, 22, 22, 22, 20, 20, 18, 16, 14, 10, 6,  6,  4,  4};
// clang-format on

const uint8_t kDcZbin[64] = {170, 162, 152, 150, 140, 130, 125, 121, 121, 118, 113, 111, 110, 108, 108, 106,
                             105, 96,  93,  87,  86,  83,  83,  83,  83,  78,  78,  78,  66,  66,  63,  63,
                             61,  61,  58,  58,  56,  56,  46,  46,  46,  46,  43,  43,  41,  38,  38,  38,
                             38,  38,  35,  24,  24,  24,  23,  23,  20,  19,  16,  13,  6,   6,   4,   4};

const int16_t kAcZbin[64] = {330, 314, 298, 284, 264, 246, 228, 213, 201, 190, 178, 167, 156, 153, 149, 146,
                             144, 141, 138, 135, 132, 130, 127, 124, 121, 115, 110, 104, 99,  96,  94,  90,
                             85,  82,  79,  76,  74,  71,  69,  66,  63,  61,  58,  55,  53,  50,  47,  45,
                             43,  40,  38,  36,  33,  31,  28,  24,  21,  18,  16,  13,  10,  7,   4,   2};

// Expects q in 0..63. From 32 up the formula is half the AC step of 4 * vp6_ac_quant[q]: 64 of 128
// at q = 32, 2 of 4 at q = 63. Below 32 the table stays under half a step.
int32_t ac_rounding(int q) {
  static const uint8_t low[32] = {48, 56, 64, 70, 78, 82, 86, 88, 91, 92, 94, 94, 99, 103, 102, 100,
                                  99, 97, 95, 93, 91, 89, 87, 85, 83, 79, 77, 73, 71, 69,  67,  65};
  return q < 32 ? low[q] : 64 - 2 * (q - 32);
}

// The result is a percentage of the AC step. It is negative only for n = 0, which lowers the
// threshold there, and it never falls as n grows.
int32_t zrun_boost_pct(int n) {
  if (n == 0) return -8;
  if (n == 1) return 0;
  if (n == 2) return 5;
  if (n <= 7) return 10;
  if (n <= 11) return 15;
  if (n <= 39) return 20;
  if (n <= 55) return 25;
  return 30;
}

// A 16-bit fixed-point 1/step, rounded to nearest: step 376 gives 174. The smallest step in the
// tables is 4, giving 16384, so the values also fit the int16_t SIMD copies.
int32_t reciprocal(int32_t step) { return int32_t(65536.0 / double(step) + 0.5); }

}  // namespace

VP6QuantizerTables* vp6e_quantizer_alloc() {
  auto* t = static_cast<VP6QuantizerTables*>(vp6e_mem_alloc_aligned(32, sizeof(VP6QuantizerTables)));
  if (!t) return nullptr;
  std::memset(t, 0, sizeof *t);
  // The zeroed record has index 0, so a built_index of 0 would make the first
  // vp6e_update_quantizer skip the build.
  t->built_index = -1;
  t->dequant_y = static_cast<int16_t*>(vp6e_mem_alloc_aligned(32, 128));
  t->dequant_uv = static_cast<int16_t*>(vp6e_mem_alloc_aligned(32, 128));
  // The memset above left both pointers null, so after a partial failure the free function finds
  // either a real array or null in each.
  if (!t->dequant_y || !t->dequant_uv) {
    vp6e_quantizer_free(&t);
    return nullptr;
  }
  std::memset(t->dequant_y, 0, 128);
  std::memset(t->dequant_uv, 0, 128);
  return t;
}

void vp6e_quantizer_free(VP6QuantizerTables** tables) {
  if (!tables || !*tables) return;
  vp6e_mem_free((*tables)->dequant_y);
  vp6e_mem_free((*tables)->dequant_uv);
  vp6e_mem_free(*tables);
  *tables = nullptr;
}

void vp6e_init_quant_tables(VP6QuantizerTables* t) {
  const int q = t->index < 0 ? 0 : (t->index > 63 ? 63 : t->index);
  for (int plane = 0; plane < 2; ++plane) {
    const int32_t dc_step = 4 * vp6_dc_quant[q];
    const int32_t ac_step = 4 * vp6_ac_quant[q];
    t->recip[plane][0] = reciprocal(dc_step);
    // The planes share their constants except here: at index 1 plane 1 takes 30 where the table
    // has 28.
    t->rounding[plane][0] = (plane == 1 && q == 1) ? 30 : kDcRoundingY[q];
    t->zbin[plane][0] = kDcZbin[q];
    for (int p = 1; p < 64; ++p) {
      t->recip[plane][p] = reciprocal(ac_step);
      t->rounding[plane][p] = ac_rounding(q);
      t->zbin[plane][p] = kAcZbin[q];
    }
    // Integer division cuts toward zero: at index 0 the AC step is 376, so n = 0 gives -30 and n =
    // 2 gives 18.
    for (int n = 0; n < 64; ++n) t->zrun_boost[plane][n] = zrun_boost_pct(n) * ac_step / 100;
  }
  for (int i = 0; i < 8; ++i) {
    t->simd_rounding[i] = int16_t(t->rounding[0][1]);
    t->simd_recip[i] = int16_t(t->recip[0][1]);
    // One less than the threshold, since for integers x > zbin - 1 is the same test as x >= zbin.
    t->simd_zbin[i] = int16_t(t->zbin[0][1] - 1);
  }
  vp6e_build_lowest_bins(t);
}

void vp6e_build_lowest_bins(VP6QuantizerTables* t) {
  for (int plane = 0; plane < 2; ++plane) {
    int64_t bin = t->zbin[plane][1], boost = t->zrun_boost[plane][0];
    for (int p = 2; p < 64; ++p) bin = std::min<int64_t>(bin, t->zbin[plane][p]);
    for (int n = 1; n < 64; ++n) boost = std::min<int64_t>(boost, t->zrun_boost[plane][n]);
    // The sum of the two minima is a lower bound for every AC threshold with its boost, 330 - 30 =
    // 300 at index 0. A sum outside 1..32768 is stored as 0.
    const int64_t lowest = bin + boost;
    t->lowest_ac_bin[plane] = lowest >= 1 && lowest <= 32768 ? int32_t(lowest) : 0;
  }
  // A coefficient's magnitude is at most 32768, its rounding added in 16 or
  // more bits (the SIMD forms' AC constants are the luma ones).
  int64_t largest = 0;
  for (int plane = 0; plane < 2; ++plane)
    for (int p = 0; p < 64; ++p)
      largest = std::max(largest, ((32768 + int64_t(t->rounding[plane][p])) * t->recip[plane][p]) >> 16);
  largest = std::max(largest, ((32768 + int64_t(uint16_t(t->simd_rounding[0]))) * uint16_t(t->simd_recip[0])) >> 16);
  // Index 0 passes with a largest level of 174, from the DC. Index 63 fails, because its AC
  // reciprocal of 16384 lets a level reach 8192.
  t->levels_fit = largest <= 2046 ? 1 : 0;
}

// Reads dequant_map, so the scan order must be set up before this runs.
void vp6e_build_dequant(VP6QuantizerTables* t) {
  const int q = t->index < 0 ? 0 : (t->index > 63 ? 63 : t->index);
  // Entries 1..63 are all equal, so the array serves every order whose
  // element 0 is the DC.
  for (int i = 1; i < 64; ++i) {
    t->dequant_y[t->dequant_map[i]] = int16_t(4 * vp6_ac_quant[q]);
    t->dequant_uv[t->dequant_map[i]] = int16_t(4 * vp6_ac_quant[q]);
  }
  t->dequant_y[0] = int16_t(4 * vp6_dc_quant[q]);
  t->dequant_uv[0] = int16_t(4 * vp6_dc_quant[q]);
}

// Only a changed index triggers a rebuild; editing the tables or the map under the same index does
// not. The raw index is remembered while the builders clamp their own copy, so 70 builds the
// tables of 63 once.
void vp6e_update_quantizer(VP6QuantizerTables* t) {
  if (!t || t->index == t->built_index) return;
  t->built_index = t->index;
  // The encoder always works with the plain coefficient order and the inverse
  // zig-zag map, whatever inverse-transform family the processor set uses.
  vp6_init_scan_order_c(t);
  vp6e_init_quant_tables(t);
  vp6e_build_dequant(t);
}
