// The encoder's constant tables, each against its values written out here
// (not taken from the code): the post-processing limits, the quantiser
// constants, the bit costs, the colour weights, the pre-filter reciprocals,
// the rate control's size model and fixed-quantiser golden boost, and the
// codes and layouts of the interface.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <memory>

#include "vp6/encoder/vp6e_colorconv.h"
#include "vp6/encoder/vp6e_frame_ops.h"

namespace {

// clang-format off
// DC and AC quantiser by index (0 the coarsest); a step is four times the value.
const int kDcQuant[64] = {47, 47, 47, 47, 45, 43, 43, 43, 43, 43, 42, 41, 41, 40, 40, 40,
                          40, 35, 35, 35, 35, 33, 33, 33, 33, 32, 32, 32, 27, 27, 26, 26,
                          25, 25, 24, 24, 23, 23, 19, 19, 19, 19, 18, 18, 17, 16, 16, 16,
                          16, 16, 15, 11, 11, 11, 10, 10, 9,  8,  7,  5,  3,  3,  2,  2};
// AC values strictly fall, and from index 27 on each is 64 minus the index. Index 63 thus gives 1,
// a step of 4, the finest the tables hold.
const int kAcQuant[64] = {94, 92, 90, 88, 86, 82, 78, 74, 70, 66, 62, 58, 54, 53, 52, 51,
                          50, 49, 48, 47, 46, 45, 44, 43, 42, 40, 39, 37, 36, 35, 34, 33,
                          32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17,
                          16, 15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1};
// Luma DC rounding; chroma's is the same but 30 at index 1.
const int kDcRounding[64] = {20, 28, 38, 40, 44, 46, 50, 50, 51, 57, 59, 61, 62, 64, 66, 67,
                             67, 62, 63, 64, 64, 62, 62, 62, 62, 62, 62, 62, 54, 54, 52, 52,
                             50, 50, 48, 48, 46, 46, 38, 38, 38, 38, 36, 36, 34, 32, 32, 32,
                             32, 32, 30, 22, 22, 22, 20, 20, 18, 16, 14, 10, 6,  6,  4,  4};
// Zero bin of the DC coefficient. Luma and chroma share it at every index, while the rounding
// above differs at index 1.
const int kDcZbin[64] = {170, 162, 152, 150, 140, 130, 125, 121, 121, 118, 113, 111, 110, 108, 108, 106,
                         105, 96,  93,  87,  86,  83,  83,  83,  83,  78,  78,  78,  66,  66,  63,  63,
                         61,  61,  58,  58,  56,  56,  46,  46,  46,  46,  43,  43,  41,  38,  38,  38,
                         38,  38,  35,  24,  24,  24,  23,  23,  20,  19,  16,  13,  6,   6,   4,   4};
// AC rounding to index 31; from 32 on it falls by 2 from 64 to 2.
const int kAcRoundingLow[32] = {48, 56, 64, 70, 78, 82, 86, 88, 91, 92, 94, 94, 99, 103, 102, 100,
                                99, 97, 95, 93, 91, 89, 87, 85, 83, 79, 77, 73, 71, 69,  67,  65};
// Zero bin of the 63 AC coefficients, the same for all of them in both planes. The eight-lane copy
// holds one less, so index 0 has 330 here and 329 there.
const int kAcZbin[64] = {330, 314, 298, 284, 264, 246, 228, 213, 201, 190, 178, 167, 156, 153, 149, 146,
                         144, 141, 138, 135, 132, 130, 127, 124, 121, 115, 110, 104, 99,  96,  94,  90,
                         85,  82,  79,  76,  74,  71,  69,  66,  63,  61,  58,  55,  53,  50,  47,  45,
                         43,  40,  38,  36,  33,  31,  28,  24,  21,  18,  16,  13,  10,  7,   4,   2};
// clang-format on

int ac_rounding(int q) { return q < 32 ? kAcRoundingLow[q] : 64 - 2 * (q - 32); }

// Zero-run boost in per cent of the AC step, by the run length n.
int zrun_boost_pct(int n) {
  // A span runs from just after the previous entry's last up to and including its own, so the
  // entries must stay in rising order for the first match to be the right one.
  struct Span {
    int last, pct;
  };
  // A run of 5 passes 0, 1 and 2 and stops at {7, 10}, so it gets 10 per cent. The first entry is
  // negative: with no zeros before the coefficient the term lowers the threshold instead of
  // raising it.
  const Span spans[] = {{0, -8}, {1, 0}, {2, 5}, {7, 10}, {11, 15}, {39, 20}, {55, 25}, {63, 30}};
  for (const Span& s : spans)
    if (n <= s.last) return s.pct;
  // Not reached for runs of 0 to 63, as the last span ends at 63.
  return 0;
}

TEST(EncoderTables, PostProcessingLimitIsHalfTheDcStepPlusTwo) {
  // The halving is an integer division, so odd values round down: 47 / 2 + 2 = 25 at index 0, and
  // 2 / 2 + 2 = 3 at index 63.
  for (int q = 0; q < 64; ++q) EXPECT_EQ(vp6_pp_limit_table[q], kDcQuant[q] / 2 + 2) << q;
  EXPECT_EQ(vp6_pp_limit_table[0], 25);
  EXPECT_EQ(vp6_pp_limit_table[63], 3);
}

TEST(EncoderTables, QuantiserConstantsAtEveryIndex) {
  VP6QuantizerTables* t = vp6e_quantizer_alloc();
  ASSERT_NE(t, nullptr);
  for (int q = 0; q < 64; ++q) {
    EXPECT_EQ(vp6_dc_quant[q], kDcQuant[q]) << q;
    EXPECT_EQ(vp6_ac_quant[q], kAcQuant[q]) << q;
    // The index is only a request until the update call rebuilds the tables. built_index then
    // tells which index they belong to, so it is checked before any entry is read.
    t->index = q;
    vp6e_update_quantizer(t);
    ASSERT_EQ(t->built_index, q);
    const int dc_step = 4 * kDcQuant[q], ac_step = 4 * kAcQuant[q];
    // Reciprocals are in 1/65536 units, rounded to nearest. At index 0 the DC step 188 gives
    // 348.6, stored as 349, and the AC step 376 gives 174.3, stored as 174.
    const int dc_recip = int(65536.0 / dc_step + 0.5), ac_recip = int(65536.0 / ac_step + 0.5);
    for (int plane = 0; plane < 2; ++plane) {
      EXPECT_EQ(t->recip[plane][0], dc_recip) << q;
      // Plane 1 is chroma. At index 1 it expects 30 where luma has 28; this is the one entry in
      // which the two planes differ.
      EXPECT_EQ(t->rounding[plane][0], plane == 1 && q == 1 ? 30 : kDcRounding[q]) << q << " " << plane;
      EXPECT_EQ(t->zbin[plane][0], kDcZbin[q]) << q;
      // Position 0 is the DC coefficient. Positions 1 to 63 share one set of AC constants.
      for (int p = 1; p < 64; ++p) {
        ASSERT_EQ(t->recip[plane][p], ac_recip) << q << " " << p;
        ASSERT_EQ(t->rounding[plane][p], ac_rounding(q)) << q << " " << p;
        ASSERT_EQ(t->zbin[plane][p], kAcZbin[q]) << q << " " << p;
      }
      // The boost is scaled by the AC step in both planes, and the division truncates toward zero.
      // With the step of 376 at index 0, a run of 0 gives -30 (from -30.08), a run of 2 gives 18
      // (from 18.8) and a run of 40 gives 94.
      for (int n = 0; n < 64; ++n)
        ASSERT_EQ(t->zrun_boost[plane][n], zrun_boost_pct(n) * ac_step / 100) << q << " " << n;
    }
    // The eight-lane copies repeat the AC constants, except that the zero bin is one lower. For
    // integers, being greater than zbin - 1 is the same as being at least zbin.
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(t->simd_rounding[i], ac_rounding(q));
      EXPECT_EQ(t->simd_recip[i], ac_recip);
      EXPECT_EQ(t->simd_zbin[i], kAcZbin[q] - 1);
    }
    // The dequantiser holds the whole step, four times the table value, so index 0 has 188 for DC
    // and 376 for AC. Luma and chroma have separate arrays with equal contents.
    EXPECT_EQ(t->dequant_y[0], dc_step);
    EXPECT_EQ(t->dequant_uv[0], dc_step);
    for (int i = 1; i < 64; ++i) {
      ASSERT_EQ(t->dequant_y[i], ac_step) << q << " " << i;
      ASSERT_EQ(t->dequant_uv[i], ac_step) << q << " " << i;
    }
  }
  vp6e_quantizer_free(&t);
}

TEST(EncoderTables, BitCostIsTheRoundedLogOfTheOdds) {
  // The ends are fixed by hand because the formula fails there: at 0 the logarithm is infinite and
  // the table repeats the 2047 of entry 1, and at 255 the formula gives 0 where the table has 1.
  // In between, entry 128 is 256 x log2(255 / 128) = 254.55, rounded to 255.
  EXPECT_EQ(VP6BitCost[0], 2047);
  EXPECT_EQ(VP6BitCost[255], 1);
  for (int p = 1; p < 255; ++p) EXPECT_EQ(VP6BitCost[p], int32_t(std::lround(256.0 * std::log2(255.0 / p)))) << p;
}

// Each of the nine weight tables alone: a uniform block of one channel at
// value i (the other two 0) gives (offset + i x step) >> 15, the offset being
// carried by the one table that holds it.
TEST(EncoderTables, ColourWeightsOfEveryChannelValue) {
  using namespace vp6e_colorconv;
  // Weights are in 1/32768 units. The three luma weights add up to 28147, so white gives (540672 +
  // 28147 x 255) >> 15 = 235, and black gives 16.
  EXPECT_EQ(kYR, 8421);
  EXPECT_EQ(kYG, 16515);
  EXPECT_EQ(kYB, 3211);
  EXPECT_EQ(kYOffset, 540672);  // (16 + 0.5) x 32768
  // The three U weights add up to 1, and so do the three V weights. A grey pixel therefore stays
  // at 128 in both: even at 255 the sum moves by only 255 of 32768.
  EXPECT_EQ(kUR, -4849);
  EXPECT_EQ(kUG, -9535);
  EXPECT_EQ(kUB, 14385);
  EXPECT_EQ(kVR, 14385);
  EXPECT_EQ(kVG, -12058);
  EXPECT_EQ(kVB, -2326);
  EXPECT_EQ(kUVOffset, 4210688);  // (128 + 0.5) x 32768
  struct Channel {
    int byte;  // B, G, R in the pixel
    int y, u, v;
  };
  const Channel channels[] = {{2, 8421, -4849, 14385}, {1, 16515, -9535, -12058}, {0, 3211, 14385, -2326}};
  for (const Channel& c : channels)
    for (int i = 0; i < 256; ++i) {
      // Both buffers hold a 2 x 2 block, at four and at three bytes a pixel. They start at zero,
      // so only the channel under test adds to the sums.
      uint8_t rgb32[16] = {}, rgb24[12] = {};
      for (int p = 0; p < 4; ++p) {
        rgb32[4 * p + c.byte] = uint8_t(i);
        rgb24[3 * p + c.byte] = uint8_t(i);
      }
      uint8_t y[4], u, v;
      // The 8 is the length of a row of two four-byte pixels; the 24-bit call below passes 6 for
      // the same reason.
      vp6_rgb32_to_yv12_c(rgb32, 2, 2, y, &u, &v, 8, 2);
      // Full red gives (540672 + 8421 x 255) >> 15 = 82. The last of the four pixels is read here,
      // so the second row and column are covered too.
      ASSERT_EQ(y[3], (540672 + c.y * i) >> 15) << c.byte << " " << i;
      // The block is uniform, so its single chroma sample equals the value of one pixel. The
      // offset outweighs the negative weights: full green still gives U = 54, so the sum shifted
      // is positive.
      ASSERT_EQ(u, (4210688 + c.u * i) >> 15) << c.byte << " " << i;
      ASSERT_EQ(v, (4210688 + c.v * i) >> 15) << c.byte << " " << i;
      uint8_t y24[4], u24, v24;
      vp6_rgb24_to_yv12_c(rgb24, 2, 2, y24, &u24, &v24, 6, 2);
      // The 24-bit converter must agree with the 32-bit one, whose results were just checked
      // against the formula.
      ASSERT_EQ(y24[0], y[0]);
      ASSERT_EQ(u24, u);
      ASSERT_EQ(v24, v);
    }
}

TEST(EncoderTables, PrefilterReciprocals) {
  VP6PrefilterState s{};
  ASSERT_EQ(vp6e_prefilter_alloc(&s, 48), 1);
  // Both arrays must start on a 32-byte boundary, whatever the number of samples asked for.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(s.reciprocal) % 32, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(s.history) % 32, 0u);
  EXPECT_EQ(s.frames_seen, 0);
  // Reciprocals are truncated, unlike the quantiser's rounded ones: 65536 / 112 = 585.14 is stored
  // as 585. Entry 0 has no reciprocal and is left out.
  for (int i = 1; i < 255; ++i) ASSERT_EQ(s.reciprocal[i], 65536 / i) << i;
  EXPECT_EQ(s.reciprocal[16], 4096);
  EXPECT_EQ(s.reciprocal[112], 585);
  vp6e_prefilter_free(&s);
  EXPECT_EQ(s.reciprocal, nullptr);
}

// clang-format off
// Inter a, inter b, key a, key b by quantiser index.
const double kSizeModel[64][4] = {
    {0.00115, 445.9889, 0.00106, 2288.83435},     {0.00132, 406.83041, 0.00111, 2381.24321},
    {0.00148, 400.18762, 0.00116, 2484.21594},    {0.0016, 363.68569, 0.0012, 2536.01662},
    {0.00174, 378.3347, 0.00127, 2674.68182},     {0.00199, 377.42412, 0.00136, 2835.12286},
    {0.00237, 300.00652, 0.00146, 2946.60819},    {0.00262, 266.74763, 0.00154, 3034.48115},
    {0.0028, 252.69107, 0.00163, 3117.20084},     {0.00312, 205.72084, 0.00172, 3233.89966},
    {0.00351, 183.14721, 0.00184, 3407.24634},    {0.00386, 155.88815, 0.00195, 3543.0365},
    {0.00432, 95.74501, 0.0021, 3699.649},        {0.00447, 91.53841, 0.00215, 3793.02049},
    {0.00469, 69.65309, 0.0022, 3854.74475},      {0.00481, 80.08054, 0.00224, 3915.99566},
    {0.00496, 63.44023, 0.00227, 3959.82316},     {0.0052, 110.00485, 0.00233, 4204.84699},
    {0.00542, 108.04172, 0.00237, 4276.08365},    {0.00558, 165.23727, 0.00242, 4387.12774},
    {0.00585, 154.1053, 0.00246, 4452.87571},     {0.006, 176.84087, 0.00251, 4578.78112},
    {0.00621, 169.06892, 0.00256, 4642.65467},    {0.00641, 157.49036, 0.00261, 4710.56167},
    {0.00664, 148.93471, 0.00267, 4780.30368},    {0.00713, 199.24375, 0.00279, 5030.7157},
    {0.00752, 210.01239, 0.00288, 5170.75293},    {0.00816, 195.86514, 0.00303, 5374.83851},
    {0.00883, 352.16439, 0.00315, 5872.91562},    {0.0092, 354.5723, 0.00324, 6002.40178},
    {0.00958, 393.60319, 0.00331, 6163.13111},    {0.00999, 420.30206, 0.00341, 6330.88665},
    {0.01063, 529.24195, 0.00356, 6638.13056},    {0.01118, 538.52879, 0.00367, 6813.20389},
    {0.0117, 651.23813, 0.00378, 7073.27347},     {0.01218, 713.798, 0.00391, 7264.41977},
    {0.01263, 788.52303, 0.00401, 7464.35187},    {0.01321, 871.46329, 0.00414, 7686.68885},
    {0.01393, 1078.68114, 0.00427, 8222.38307},   {0.01459, 1180.46989, 0.00442, 8469.27069},
    {0.01529, 1309.93961, 0.00459, 8750.44432},   {0.01597, 1366.39052, 0.00472, 8961.97754},
    {0.01677, 1627.17452, 0.00492, 9406.63273},   {0.01762, 1826.38865, 0.00513, 9784.70928},
    {0.01859, 2010.00287, 0.00531, 10199.58953},  {0.01963, 2388.91757, 0.00556, 10786.82064},
    {0.0207, 2683.3653, 0.00582, 11271.5243},     {0.02178, 2875.4906, 0.00606, 11694.10222},
    {0.0226, 3178.16923, 0.00631, 12147.95242},   {0.02418, 3572.88801, 0.00664, 12808.92178},
    {0.02531, 4062.37227, 0.00695, 13528.07213},  {0.02709, 4921.59728, 0.00732, 14860.00245},
    {0.02918, 5592.29649, 0.00779, 15815.03822},  {0.03107, 6186.93245, 0.00822, 16685.69714},
    {0.03372, 7376.13311, 0.00884, 18214.89132},  {0.03768, 9534.78915, 0.00972, 20431.29266},
    {0.04197, 11906.09757, 0.01063, 22995.0997},  {0.04691, 15241.79652, 0.01169, 26309.5945},
    {0.05157, 18904.29545, 0.01275, 29857.49766}, {0.05953, 27091.47553, 0.01436, 37027.81351},
    {0.07025, 41522.27709, 0.01637, 49621.40625}, {0.08343, 67789.8618, 0.01873, 72068.47846},
    {0.11547, 124265.9764, 0.0215, 123873.67566}, {0.1338, 210301.81305, 0.02488, 208511.43171},
};
// Golden boost of fixed-quantiser coding, by the fixed quantiser.
const int kFixedGoldenBoost[64] = {20, 22, 23, 23, 23, 24, 25, 26, 27, 27, 28, 28, 29, 29, 28, 28,
                                   28, 27, 27, 27, 26, 26, 26, 26, 25, 25, 25, 25, 24, 24, 23, 23,
                                   22, 21, 21, 20, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9,
                                   8,  7,  6,  6,  5,  5,  4,  4,  4,  3,  3,  2,  1,  0,  0,  0};
// clang-format on

// An instance with only what the rate control reads here.
struct RateInstance {
  // make_unique value-initialises the instance, so a plain structure starts out zeroed and the
  // constructor sets only what must not be zero.
  std::unique_ptr<VP6EncoderInstance> e = std::make_unique<VP6EncoderInstance>();
  RateInstance() {
    e->quant = vp6e_quantizer_alloc();
    // Factors of 1 leave the prediction unscaled, so that it can be compared with the bare line of
    // the size model.
    e->rc.inter_correction = e->rc.key_correction = e->rc.golden_factor = 1.0;
    // The highest index, so the ceiling cuts off none of the boosted quantisers below; the largest
    // sum of fixed quantiser and boost is 63.
    e->rc.q_ceiling = 63;
    // With a single block the estimate for the frame is also the estimate for one block.
    e->all_blocks = 1;
  }
  // The body runs before the member e is destroyed, so the instance still exists while its
  // quantiser tables are released.
  ~RateInstance() { vp6e_quantizer_free(&e->quant); }
};

// The predicted bits of one block at error 0 is b, and at error 10^6 it is
// a x 10^6 + b, for inter frames and for key frames.
TEST(EncoderTables, SizeModelOfEveryIndex) {
  RateInstance r;
  VP6EncoderInstance* e = r.e.get();
  for (int key = 0; key < 2; ++key) {
    e->frame_type = key ? VP6_FRAME_KEY : VP6_FRAME_INTER;
    for (int q = 0; q < 64; ++q) {
      // Inter frames use columns 0 and 1, key frames 2 and 3. For a key frame at index 0 and error
      // 10^6 the expected value is 0.00106 x 10^6 + 2288.83435 = 3348.83435.
      const double a = kSizeModel[q][2 * key], b = kSizeModel[q][2 * key + 1];
      // Both frame types take their error from this one field. Zero isolates the constant b, and
      // the second value then brings in the slope a.
      e->inter_error = 0;
      EXPECT_DOUBLE_EQ(vp6e_estimate_bits(e, q), b) << key << " " << q;
      e->inter_error = 1000000;
      EXPECT_DOUBLE_EQ(vp6e_estimate_bits(e, q), a * 1000000 + b) << key << " " << q;
    }
  }
}

// A fixed-quantiser inter frame whose last decision saw nothing but still
// macroblocks refreshes the golden frame at the fixed quantiser plus its boost.
TEST(EncoderTables, FixedQuantiserGoldenBoost) {
  RateInstance r;
  VP6EncoderInstance* e = r.e.get();
  e->frame_type = VP6_FRAME_INTER;
  // Every macroblock counted is of the nearest mode, which is what the selection takes for a still
  // picture.
  e->decision.mode_count[VP6_MODE_INTER_NEAREST] = 100;
  for (int f = 0; f < 64; ++f) {
    e->rc.fixed_q = f;
    // Both fields are reset in each round: a leftover refresh flag would hide a call that did not
    // set it, and a running countdown would suppress the boost.
    e->golden_refresh = 0;
    e->golden_countdown = 0;
    vp6e_select_q(e, 0);
    EXPECT_EQ(e->golden_refresh, 1) << f;
    // The selected index is read back from the quantiser. A fixed quantiser of 10 has a boost of
    // 28 and must end at 38.
    EXPECT_EQ(e->quant->index - f, kFixedGoldenBoost[f]) << f;
  }
  // With a golden payback still running the fixed quantiser stands alone.
  e->golden_countdown = 3;
  // The loop leaves the flag at 1, so it is cleared to show that this call does not set it. The
  // index must stay at 10, not go to 38.
  e->golden_refresh = 0;
  e->rc.fixed_q = 10;
  vp6e_select_q(e, 0);
  EXPECT_EQ(e->quant->index, 10);
  EXPECT_EQ(e->golden_refresh, 0);
}

TEST(EncoderTables, InterfaceCodesAndLayouts) {
  struct Code {
    int32_t code, value;
  };
  // Callers pass these codes as plain numbers, so the values are written out as literals. The
  // numbering has gaps, such as 2 and 257, and position in the list means nothing.
  const Code codes[] = {
      {VP6E_CTRL_FORCE_KEY, 0},         {VP6E_CTRL_FIXED_Q, 1},          {VP6E_CTRL_DISABLE_GOLDEN_BOOST, 3},
      {VP6E_CTRL_VBR_FLAG, 4},          {VP6E_CTRL_MAX_Q_OFFSET, 5},     {VP6E_CTRL_UNDERSHOOT_PCT, 6},
      {VP6E_CTRL_PEAK_RATE_PCT, 7},     {VP6E_CTRL_MAX_BUFFER_PCT, 8},   {VP6E_CTRL_TWO_PASS_VBR, 253},
      {VP6E_CTRL_VARIABILITY_PCT, 254}, {VP6E_CTRL_MAX_RATE_PCT, 255},   {VP6E_CTRL_MIN_RATE_PCT, 256},
      {VP6E_CTRL_PASS_MODE, 258},       {VP6E_CTRL_SCALING, 261},        {VP6E_CTRL_SKIP_LAST_FRAME_MODES, 262},
      {VP6E_CTRL_SET_REFERENCE, 263},   {VP6E_CTRL_GOLDEN_REFRESH, 264},
  };
  for (const Code& c : codes) EXPECT_EQ(c.code, c.value);
  EXPECT_EQ(VP6_FRAME_KEY, 0);
  EXPECT_EQ(VP6_FRAME_INTER, 1);
  // The rate state in its field order.
  EXPECT_EQ(offsetof(VP6RateState, key_sizes), 0u);
  // Each offset is a literal, so a field that is moved, inserted or resized shows up at the first
  // line whose position changed.
  EXPECT_EQ(offsetof(VP6RateState, key_distances), 20u);
  EXPECT_EQ(offsetof(VP6RateState, frame_counter), 40u);
  EXPECT_EQ(offsetof(VP6RateState, previous_bits), 48u);
  EXPECT_EQ(offsetof(VP6RateState, drops_in_a_row), 52u);
  EXPECT_EQ(offsetof(VP6RateState, key_count), 56u);
  EXPECT_EQ(offsetof(VP6RateState, key_bytes), 64u);
  EXPECT_EQ(offsetof(VP6RateState, last_key_bits), 72u);
  EXPECT_EQ(offsetof(VP6RateState, since_key), 76u);
  EXPECT_EQ(offsetof(VP6RateState, total_bytes), 80u);
  EXPECT_EQ(offsetof(VP6RateState, active_floor), 88u);
  EXPECT_EQ(offsetof(VP6RateState, inter_correction), 96u);
  // The total size catches a field added after the last offset checked, which the lines above
  // cannot see.
  EXPECT_EQ(sizeof(VP6RateState), 104u);
}

}  // namespace
