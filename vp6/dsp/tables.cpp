// Lookup tables and constant blocks of the VP6 DSP layer.
//
// The tables that the encoder's initialisation "fills" are filled once per
// process: every later fill would store the same values, and storing them
// while another thread's kernels read them would be a data race.
#include <mutex>

#include "vp6/dsp/dsp_internal.h"
#include "vp6/dsp/dsp_orders.h"
#include "vp6/dsp/vp6_dsp.h"

namespace {

// Both tables are indexed by a pixel difference d in -255..255, stored at position d + 255, hence
// 511 entries.
int32_t g_abs[511];
int32_t g_square[511];
alignas(16) uint8_t g_clamp[768];
// Twelve groups of four 16-bit lanes, each group the size of one MMX register: entries 0..15 hold
// lane masks, 16..43 the cosines, 44..47 the value 8. A group is found by its offset alone, so the
// order must not change.
alignas(16) uint16_t g_mmx_idct[48];
alignas(16) int16_t g_loop_bounds_mmx[64 * 4];

// One flag per table, so the fill functions do not depend on each other and may run in any order.
std::once_flag g_abs_square_once;
std::once_flag g_clamp_once;
std::once_flag g_mmx_idct_once;
std::once_flag g_loop_bounds_once;

}  // namespace

// Points at the entry for difference 0, so negative subscripts down to -255 are valid. The address
// is fixed from the start, but the entries read as zero until vp6_fill_abs_square_tables has run,
// and the plain variance kernels would then see every square as 0.
const int32_t* const vp6_abs_table = g_abs + 255;
const int32_t* const vp6_square_table = g_square + 255;
// Unlike the two tables above, this points at the first entry, so a reader must add 256 to the
// value being clamped. Values from -256 to 511 are covered.
const uint8_t* const vp6_clamp_table = g_clamp;
const uint16_t* const vp6_mmx_idct_constants = g_mmx_idct;
const int16_t* const vp6_loop_filter_bounds_mmx = g_loop_bounds_mmx;

void vp6_fill_abs_square_tables() {
  // A thread that arrives while another is filling waits inside call_once, so the table is
  // complete whenever this function returns.
  std::call_once(g_abs_square_once, [] {
    // For example, d = -3 lands at index 252 and stores 3 and 9.
    for (int d = -255; d <= 255; ++d) {
      g_abs[d + 255] = d < 0 ? -d : d;
      g_square[d + 255] = d * d;
    }
  });
}

void vp6_fill_clamp_table() {
  std::call_once(g_clamp_once, [] {
    // Index 200 stands for -56 and stores 0, index 356 stands for 100 and stores 100, index 600
    // stands for 344 and stores 255.
    for (int i = 0; i < 768; ++i) {
      const int v = i - 256;
      g_clamp[i] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  });
}

void vp6_init_mmx_constants() {
  std::call_once(g_mmx_idct_once, [] {
    // Mask g has all bits set in lane g and zeros elsewhere, so an AND with it isolates one lane:
    // mask 2 occupies entries 8..11 as 0, 0, 0xFFFF, 0.
    for (int g = 0; g < 4; ++g)
      for (int lane = 0; lane < 4; ++lane) g_mmx_idct[4 * g + lane] = lane == g ? 0xFFFF : 0;
    // The cosines follow the four masks, so constant k starts at entry 16 + 4 * k and is repeated
    // in four lanes. Only the low 16 bits are kept; an instruction with signed lanes reads a
    // constant of 32768 or more as that constant minus 65536.
    for (int k = 0; k < 7; ++k)
      for (int lane = 0; lane < 4; ++lane)
        g_mmx_idct[4 * (4 + k) + lane] = uint16_t(vp6dsp::cosines::kAll[k]);
    for (int lane = 0; lane < 4; ++lane) g_mmx_idct[44 + lane] = 8;
  });
}

// clang-format off
constexpr int32_t vp6_loop_filter_bounds[64] = {
    14, 14, 13, 13, 12, 12, 10, 10, 10, 10,                          // 0..9
    8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8, 8, 8, 8, 8, 8, 8,     // 10..26
    8,  8,  8,  8,  8,  8,  8,  8,  8,                               // 27..35
    7,  7,  7,  7,  7,  7,                                           // 36..41
    6,  6,  6,  6,  6,  6,                                           // 42..47
    5,  5,  5,  5,                                                   // 48..51
    4,  4,  4,  4,  4,  4,  4,                                       // 52..58
    3,  3,  3,  3,                                                   // 59..62
    2};                                                              // 63
// clang-format on

void vp6_init_loop_filter_mmx() {
  // Repeats each bound over four lanes, so a single 64-bit load at 4 * q yields a ready operand: q
  // = 10 fills entries 40..43 with 8. The source table is constexpr, so no other initialisation
  // has to come first.
  std::call_once(g_loop_bounds_once, [] {
    for (int q = 0; q < 64; ++q)
      for (int lane = 0; lane < 4; ++lane)
        g_loop_bounds_mmx[4 * q + lane] = int16_t(vp6_loop_filter_bounds[q]);
  });
}

// clang-format off
constexpr int32_t vp6_bilinear_taps[8][2] = {{128, 0}, {112, 16}, {96, 32}, {80, 48},
                                         {64, 64},  {48, 80},  {32, 96}, {16, 112}};

// Indexed by filter set, then by fraction in eighths, then by tap. Each row sums to 128, so a flat
// area keeps its value once the result is divided by 128; an edited row must keep that sum.
// Fraction 0 is a plain copy in all 17 sets. Rows f and 8 - f are not mirror images in every set
// (compare rows 3 and 5 of set 3), so half the table cannot be derived from the other half.
constexpr int32_t vp6_bicubic_taps[17][8][4] = {
    {{0, 128, 0, 0}, {-3, 122, 9, 0}, {-4, 109, 24, -1}, {-5, 91, 45, -3},
     {-4, 68, 68, -4}, {-3, 45, 91, -5}, {-1, 24, 109, -4}, {0, 9, 122, -3}},
    {{0, 128, 0, 0}, {-4, 124, 9, -1}, {-5, 110, 25, -2}, {-6, 91, 46, -3},
     {-5, 69, 69, -5}, {-3, 46, 91, -6}, {-2, 25, 110, -5}, {-1, 9, 124, -4}},
    {{0, 128, 0, 0}, {-4, 123, 10, -1}, {-6, 110, 26, -2}, {-7, 92, 47, -4},
     {-6, 70, 70, -6}, {-4, 47, 92, -7}, {-2, 26, 110, -6}, {-1, 10, 123, -4}},
    {{0, 128, 0, 0}, {-5, 124, 10, -1}, {-7, 110, 27, -2}, {-7, 91, 48, -4},
     {-6, 70, 70, -6}, {-4, 48, 92, -8}, {-2, 27, 110, -7}, {-1, 10, 124, -5}},
    {{0, 128, 0, 0}, {-6, 124, 11, -1}, {-8, 111, 28, -3}, {-8, 92, 49, -5},
     {-7, 71, 71, -7}, {-5, 49, 92, -8}, {-3, 28, 111, -8}, {-1, 11, 124, -6}},
    {{0, 128, 0, 0}, {-6, 123, 12, -1}, {-9, 111, 29, -3}, {-9, 93, 50, -6},
     {-8, 72, 72, -8}, {-6, 50, 93, -9}, {-3, 29, 111, -9}, {-1, 12, 123, -6}},
    {{0, 128, 0, 0}, {-7, 124, 12, -1}, {-10, 111, 30, -3}, {-10, 93, 51, -6},
     {-9, 73, 73, -9}, {-6, 51, 93, -10}, {-3, 30, 111, -10}, {-1, 12, 124, -7}},
    {{0, 128, 0, 0}, {-7, 123, 13, -1}, {-11, 112, 31, -4}, {-11, 94, 52, -7},
     {-10, 74, 74, -10}, {-7, 52, 94, -11}, {-4, 31, 112, -11}, {-1, 13, 123, -7}},
    {{0, 128, 0, 0}, {-8, 124, 13, -1}, {-12, 112, 32, -4}, {-12, 94, 53, -7},
     {-10, 74, 74, -10}, {-7, 53, 94, -12}, {-4, 32, 112, -12}, {-1, 13, 124, -8}},
    {{0, 128, 0, 0}, {-9, 124, 14, -1}, {-13, 112, 33, -4}, {-13, 95, 54, -8},
     {-11, 75, 75, -11}, {-8, 54, 95, -13}, {-4, 33, 112, -13}, {-1, 14, 124, -9}},
    {{0, 128, 0, 0}, {-9, 123, 15, -1}, {-14, 113, 34, -5}, {-14, 95, 55, -8},
     {-12, 76, 76, -12}, {-8, 55, 95, -14}, {-5, 34, 112, -13}, {-1, 15, 123, -9}},
    {{0, 128, 0, 0}, {-10, 124, 15, -1}, {-14, 113, 34, -5}, {-15, 96, 56, -9},
     {-13, 77, 77, -13}, {-9, 56, 96, -15}, {-5, 34, 113, -14}, {-1, 15, 124, -10}},
    {{0, 128, 0, 0}, {-10, 123, 16, -1}, {-15, 113, 35, -5}, {-16, 98, 56, -10},
     {-14, 78, 78, -14}, {-10, 56, 98, -16}, {-5, 35, 113, -15}, {-1, 16, 123, -10}},
    {{0, 128, 0, 0}, {-11, 124, 17, -2}, {-16, 113, 36, -5}, {-17, 98, 57, -10},
     {-14, 78, 78, -14}, {-10, 57, 98, -17}, {-5, 36, 113, -16}, {-2, 17, 124, -11}},
    {{0, 128, 0, 0}, {-12, 125, 17, -2}, {-17, 114, 37, -6}, {-18, 99, 58, -11},
     {-15, 79, 79, -15}, {-11, 58, 99, -18}, {-6, 37, 114, -17}, {-2, 17, 125, -12}},
    {{0, 128, 0, 0}, {-12, 124, 18, -2}, {-18, 114, 38, -6}, {-19, 99, 59, -11},
     {-16, 80, 80, -16}, {-11, 59, 99, -19}, {-6, 38, 114, -18}, {-2, 18, 124, -12}},
    {{0, 128, 0, 0}, {-4, 118, 16, -2}, {-7, 106, 34, -5}, {-8, 90, 53, -7},
     {-8, 72, 72, -8}, {-7, 53, 90, -8}, {-5, 34, 106, -7}, {-2, 16, 118, -4}},
};
// clang-format on

namespace {

// Widens every tap to 16 bits and repeats it over eight lanes, so a kernel can load a multiplier
// directly instead of broadcasting it. Sixteen bits are needed because the tap 128 does not fit a
// signed byte.
constexpr VP6SimdTaps make_simd_taps() {
  VP6SimdTaps t{};
  for (int f = 0; f < 8; ++f)
    for (int k = 0; k < 2; ++k)
      for (int l = 0; l < 8; ++l) t.bilinear[f][k][l] = int16_t(vp6_bilinear_taps[f][k]);
  // Set 2, fraction 4, tap 1 is 70, so bicubic[2][4][1] becomes eight lanes of 70.
  for (int s = 0; s < 17; ++s)
    for (int f = 0; f < 8; ++f)
      for (int k = 0; k < 4; ++k)
        for (int l = 0; l < 8; ++l) t.bicubic[s][f][k][l] = int16_t(vp6_bicubic_taps[s][f][k]);
  return t;
}

}  // namespace

// constinit forces the whole table to be computed at compile time. It therefore needs no fill
// function or once flag, and can be read even by code that runs during static initialisation.
alignas(16) constinit const VP6SimdTaps vp6_taps_simd = make_simd_taps();

// clang-format off
constexpr uint8_t vp6_coeff_zigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
// clang-format on
namespace {
using vp6dsp::kMmxOrder;
using vp6dsp::kSse2Order;
using vp6dsp::kZigzag;
using vp6dsp::kZigzagInverse;
// The inverse scan further down is copied from vp6dsp rather than computed from the literal above,
// so this comparison is what ties the literal to the vp6dsp order.
constexpr bool same_as_generated() {
  for (int i = 0; i < 64; ++i)
    if (vp6_coeff_zigzag[i] != kZigzag[i]) return false;
  return true;
}
static_assert(same_as_generated(), "zig-zag table");
}  // namespace

// Spells out 64 elements because a built-in array cannot be initialised from another array. The
// argument must have at least 64 elements that are constant expressions, since the results are
// constexpr.
#define BRISK_COPY64(a)                                                                            \
  {                                                                                                \
    a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14], \
        a[15], a[16], a[17], a[18], a[19], a[20], a[21], a[22], a[23], a[24], a[25], a[26], a[27], \
        a[28], a[29], a[30], a[31], a[32], a[33], a[34], a[35], a[36], a[37], a[38], a[39], a[40], \
        a[41], a[42], a[43], a[44], a[45], a[46], a[47], a[48], a[49], a[50], a[51], a[52], a[53], \
        a[54], a[55], a[56], a[57], a[58], a[59], a[60], a[61], a[62], a[63]                       \
  }
constexpr uint8_t vp6_coeff_zigzag_inverse[64] = BRISK_COPY64(kZigzagInverse);
constexpr uint8_t vp6_mmx_coeff_order[64] = BRISK_COPY64(kMmxOrder);
constexpr uint8_t vp6_sse2_coeff_order[64] = BRISK_COPY64(kSse2Order);
#undef BRISK_COPY64
