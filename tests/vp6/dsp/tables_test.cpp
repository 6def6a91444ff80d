// The constant tables of the VP6 kernels, value by value: the transforms'
// cosine constants and SIMD multipliers, the sub-pixel taps and their lane
// copies, the loop filter's bounds, the three coefficient orders and the
// processor type codes the selectors read.  The expected values are written
// out here, not derived from the code's tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "vp6/common/vp6e_cpu.h"
#include "vp6/dsp/dsp_internal.h"
#include "vp6/dsp/vp6_dsp.h"

namespace {

TEST(DspTables, CosineConstantsAndTheirSixteenBitMultipliers) {
  namespace c = vp6dsp::cosines;
  const int32_t want[7] = {64277, 60547, 54491, 46341, 36410, 25080, 12785};
  // The SIMD forms multiply by the 16-bit word of each constant: Ck - 65536
  // for the five at or above 32768, the constant itself for C6 and C7.
  const int16_t word[7] = {-1259, -4989, -11045, -19195, -29126, 25080, 12785};
  const int32_t named[7] = {c::kC1, c::kC2, c::kC3, c::kC4, c::kC5, c::kC6, c::kC7};
  for (int k = 1; k <= 7; ++k) {
    EXPECT_EQ(named[k - 1], want[k - 1]) << "C" << k;
    EXPECT_EQ(c::kAll[k - 1], want[k - 1]) << "C" << k;
    EXPECT_EQ(std::lround(65536.0 * std::cos(k * M_PI / 16.0)), want[k - 1]) << "C" << k;
    EXPECT_EQ(int16_t(uint16_t(c::kAll[k - 1])), word[k - 1]) << "C" << k;
  }
}

TEST(DspTables, BilinearTaps) {
  const int32_t want[8][2] = {{128, 0}, {112, 16}, {96, 32}, {80, 48}, {64, 64}, {48, 80}, {32, 96}, {16, 112}};
  for (int f = 0; f < 8; ++f)
    for (int t = 0; t < 2; ++t) {
      EXPECT_EQ(vp6_bilinear_taps[f][t], want[f][t]) << "f " << f << " tap " << t;
      for (int lane = 0; lane < 8; ++lane) ASSERT_EQ(vp6_taps_simd.bilinear[f][t][lane], want[f][t]);
    }
}

// clang-format off
const int32_t kBicubic[17][8][4] = {
    {{0, 128, 0, 0}, {-3, 122, 9, 0}, {-4, 109, 24, -1}, {-5, 91, 45, -3}, {-4, 68, 68, -4}, {-3, 45, 91, -5}, {-1, 24, 109, -4}, {0, 9, 122, -3}},  // 0
    {{0, 128, 0, 0}, {-4, 124, 9, -1}, {-5, 110, 25, -2}, {-6, 91, 46, -3}, {-5, 69, 69, -5}, {-3, 46, 91, -6}, {-2, 25, 110, -5}, {-1, 9, 124, -4}},  // 1
    {{0, 128, 0, 0}, {-4, 123, 10, -1}, {-6, 110, 26, -2}, {-7, 92, 47, -4}, {-6, 70, 70, -6}, {-4, 47, 92, -7}, {-2, 26, 110, -6}, {-1, 10, 123, -4}},  // 2
    {{0, 128, 0, 0}, {-5, 124, 10, -1}, {-7, 110, 27, -2}, {-7, 91, 48, -4}, {-6, 70, 70, -6}, {-4, 48, 92, -8}, {-2, 27, 110, -7}, {-1, 10, 124, -5}},  // 3
    {{0, 128, 0, 0}, {-6, 124, 11, -1}, {-8, 111, 28, -3}, {-8, 92, 49, -5}, {-7, 71, 71, -7}, {-5, 49, 92, -8}, {-3, 28, 111, -8}, {-1, 11, 124, -6}},  // 4
    {{0, 128, 0, 0}, {-6, 123, 12, -1}, {-9, 111, 29, -3}, {-9, 93, 50, -6}, {-8, 72, 72, -8}, {-6, 50, 93, -9}, {-3, 29, 111, -9}, {-1, 12, 123, -6}},  // 5
    {{0, 128, 0, 0}, {-7, 124, 12, -1}, {-10, 111, 30, -3}, {-10, 93, 51, -6}, {-9, 73, 73, -9}, {-6, 51, 93, -10}, {-3, 30, 111, -10}, {-1, 12, 124, -7}},  // 6
    {{0, 128, 0, 0}, {-7, 123, 13, -1}, {-11, 112, 31, -4}, {-11, 94, 52, -7}, {-10, 74, 74, -10}, {-7, 52, 94, -11}, {-4, 31, 112, -11}, {-1, 13, 123, -7}},  // 7
    {{0, 128, 0, 0}, {-8, 124, 13, -1}, {-12, 112, 32, -4}, {-12, 94, 53, -7}, {-10, 74, 74, -10}, {-7, 53, 94, -12}, {-4, 32, 112, -12}, {-1, 13, 124, -8}},  // 8
    {{0, 128, 0, 0}, {-9, 124, 14, -1}, {-13, 112, 33, -4}, {-13, 95, 54, -8}, {-11, 75, 75, -11}, {-8, 54, 95, -13}, {-4, 33, 112, -13}, {-1, 14, 124, -9}},  // 9
    {{0, 128, 0, 0}, {-9, 123, 15, -1}, {-14, 113, 34, -5}, {-14, 95, 55, -8}, {-12, 76, 76, -12}, {-8, 55, 95, -14}, {-5, 34, 112, -13}, {-1, 15, 123, -9}},  // 10
    {{0, 128, 0, 0}, {-10, 124, 15, -1}, {-14, 113, 34, -5}, {-15, 96, 56, -9}, {-13, 77, 77, -13}, {-9, 56, 96, -15}, {-5, 34, 113, -14}, {-1, 15, 124, -10}},  // 11
    {{0, 128, 0, 0}, {-10, 123, 16, -1}, {-15, 113, 35, -5}, {-16, 98, 56, -10}, {-14, 78, 78, -14}, {-10, 56, 98, -16}, {-5, 35, 113, -15}, {-1, 16, 123, -10}},  // 12
    {{0, 128, 0, 0}, {-11, 124, 17, -2}, {-16, 113, 36, -5}, {-17, 98, 57, -10}, {-14, 78, 78, -14}, {-10, 57, 98, -17}, {-5, 36, 113, -16}, {-2, 17, 124, -11}},  // 13
    {{0, 128, 0, 0}, {-12, 125, 17, -2}, {-17, 114, 37, -6}, {-18, 99, 58, -11}, {-15, 79, 79, -15}, {-11, 58, 99, -18}, {-6, 37, 114, -17}, {-2, 17, 125, -12}},  // 14
    {{0, 128, 0, 0}, {-12, 124, 18, -2}, {-18, 114, 38, -6}, {-19, 99, 59, -11}, {-16, 80, 80, -16}, {-11, 59, 99, -19}, {-6, 38, 114, -18}, {-2, 18, 124, -12}},  // 15
    {{0, 128, 0, 0}, {-4, 118, 16, -2}, {-7, 106, 34, -5}, {-8, 90, 53, -7}, {-8, 72, 72, -8}, {-7, 53, 90, -8}, {-5, 34, 106, -7}, {-2, 16, 118, -4}},  // 16
};
// clang-format on

TEST(DspTables, BicubicTapsEverySetAndFraction) {
  for (int s = 0; s < 17; ++s)
    for (int f = 0; f < 8; ++f) {
      int32_t sum = 0;
      for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(vp6_bicubic_taps[s][f][t], kBicubic[s][f][t]) << "set " << s << " f " << f << " tap " << t;
        for (int lane = 0; lane < 8; ++lane) ASSERT_EQ(vp6_taps_simd.bicubic[s][f][t][lane], kBicubic[s][f][t]);
        sum += vp6_bicubic_taps[s][f][t];
      }
      EXPECT_EQ(sum, 128) << "set " << s << " f " << f;
    }
  // Kept as it stands: not the mirror image of its fraction 2.
  EXPECT_EQ(vp6_bicubic_taps[10][6][2], 112);
  EXPECT_EQ(vp6_bicubic_taps[10][2][1], 113);
}

TEST(DspTables, LoopFilterBoundsByQuantiserIndex) {
  struct Range {
    int first, last, bound;
  };
  const Range ranges[] = {{0, 1, 14},  {2, 3, 13},  {4, 5, 12},  {6, 9, 10},  {10, 35, 8}, {36, 41, 7},
                          {42, 47, 6}, {48, 51, 5}, {52, 58, 4}, {59, 62, 3}, {63, 63, 2}};
  int covered = 0;
  for (const Range& r : ranges)
    for (int q = r.first; q <= r.last; ++q, ++covered) {
      EXPECT_EQ(vp6_loop_filter_bounds[q], r.bound) << "q " << q;
    }
  EXPECT_EQ(covered, 64);
  vp6_init_loop_filter_mmx();
  for (const Range& r : ranges)
    for (int q = r.first; q <= r.last; ++q)
      for (int lane = 0; lane < 4; ++lane) ASSERT_EQ(vp6_loop_filter_bounds_mmx[4 * q + lane], r.bound);
}

TEST(DspTables, CoefficientOrders) {
  // ITU-T T.81 zig-zag: the natural position of each scan position.
  const uint8_t zigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                              41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                              30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
  for (int k = 0; k < 64; ++k) {
    EXPECT_EQ(vp6_coeff_zigzag[k], zigzag[k]) << k;
    EXPECT_EQ(vp6_coeff_zigzag_inverse[zigzag[k]], k) << k;
  }
  // Scan positions 0 to 9 are exactly the natural positions with v + u <= 3.
  for (int k = 0; k < 64; ++k) EXPECT_EQ(zigzag[k] / 8 + zigzag[k] % 8 <= 3, k <= 9) << k;
  // The processor orders: natural (v, u) = (4V + i, 4U + j) at element
  // 8 (4V + j) + 4U + i (MMX), and at element 8u + v (SSE2).
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u) {
      const int natural = 8 * v + u;
      const int mmx = 8 * ((v / 4) * 4 + u % 4) + (u / 4) * 4 + v % 4;
      const int sse2 = 8 * u + v;
      EXPECT_EQ(vp6_mmx_coeff_order[mmx], natural) << v << "," << u;
      EXPECT_EQ(vp6_sse2_coeff_order[sse2], natural) << v << "," << u;
    }
  // Natural positions 1, 4 and 8 in zig-zag, MMX and SSE2 order.
  const int examples[3][4] = {{1, 1, 8, 8}, {4, 14, 32, 4}, {8, 2, 1, 1}};
  for (const auto& e : examples) {
    EXPECT_EQ(vp6_coeff_zigzag_inverse[e[0]], e[1]);
    EXPECT_EQ(vp6_mmx_coeff_order[e[0]], e[3]);
    EXPECT_EQ(vp6_sse2_coeff_order[e[0]], e[2]);
  }
}

TEST(DspTables, ProcessorTypeCodes) {
  EXPECT_EQ(VP6_CPU_PLAIN, 0);
  EXPECT_EQ(VP6_CPU_INTEL_P5_MMX, 1);
  EXPECT_EQ(VP6_CPU_INTEL_P6, 2);
  EXPECT_EQ(VP6_CPU_INTEL_MMX, 3);
  EXPECT_EQ(VP6_CPU_CYRIX, 5);
  EXPECT_EQ(VP6_CPU_AMD_MMX, 6);
  EXPECT_EQ(VP6_CPU_AMD_K6, 7);
  EXPECT_EQ(VP6_CPU_SSE, 11);
  EXPECT_EQ(VP6_CPU_SSE2, 12);
  EXPECT_EQ(kVP6IdctTableSize, 65);
}

}  // namespace
