// Block matching, plain forms: SAD, averaged SAD, sub-pixel SAD and SATD.
//
// The plain 8x8 SADs take |d| from vp6_abs_table and stop after the first row
// whose running total passes the limit: the motion search passes its best
// cost so far, and a candidate already worse needs no more rows.
#include <cstdlib>

#include "vp6/dsp/dsp_internal.h"
#include "vp6/dsp/vp6_dsp.h"

namespace {

constexpr uint32_t kNoLimit = 0x10000000;  // above any 8x8 SAD

// Pixel differences run from -255 to 255, so vp6_abs_table must be indexable that far on both
// sides of its zero entry.
inline uint32_t row_sad(const uint8_t* s, const uint8_t* r) {
  const int32_t* abs_of = vp6_abs_table;
  return uint32_t(abs_of[s[0] - r[0]] + abs_of[s[1] - r[1]] + abs_of[s[2] - r[2]] +
                  abs_of[s[3] - r[3]] + abs_of[s[4] - r[4]] + abs_of[s[5] - r[5]] +
                  abs_of[s[6] - r[6]] + abs_of[s[7] - r[7]]);
}

// The two references are averaged rounding down, 10 and 13 giving 11, before the difference is
// taken. This is the same rounding as vp6_avg2_8x8_c, so the cost describes the prediction that
// would really be used.
inline uint32_t row_sad_avg2(const uint8_t* s, const uint8_t* a, const uint8_t* b) {
  const int32_t* abs_of = vp6_abs_table;
  uint32_t sum = 0;
  for (int c = 0; c < 8; ++c) sum += uint32_t(abs_of[s[c] - ((a[c] + b[c]) >> 1)]);
  return sum;
}

}  // namespace

// Adds to running_sum, which also counts towards the limit. After an early stop the result is a
// partial total that says only that the limit was passed: with limit 100 and rows costing 60, 50
// and more, it returns 110 after two rows. A total equal to the limit does not stop the loop.
uint32_t vp6_sad8x8_c(const uint8_t* src, int32_t src_stride, const uint8_t* ref,
                      int32_t ref_stride, uint32_t running_sum, uint32_t limit) {
  uint32_t sum = running_sum;
  for (int r = 0; r < 8; ++r) {
    sum += row_sad(src, ref);
    if (sum > limit) break;
    src += src_stride;
    ref += ref_stride;
  }
  return sum;
}

// Chains four 8x8 SADs, each taking the previous total as its running sum. The last two arguments
// are ignored, so the result is always the full SAD. Its maximum, 256 * 255 = 65280, stays far
// below kNoLimit, so no quarter stops early.
uint32_t vp6_sad16x16_c(const uint8_t* src, int32_t src_stride, const uint8_t* ref,
                        int32_t ref_stride, uint32_t, uint32_t) {
  const uint8_t* src8 = src + 8 * src_stride;
  const uint8_t* ref8 = ref + 8 * ref_stride;
  uint32_t sum = vp6_sad8x8(src, src_stride, ref, ref_stride, 0, kNoLimit);
  sum = vp6_sad8x8(src + 8, src_stride, ref + 8, ref_stride, sum, kNoLimit);
  sum = vp6_sad8x8(src8, src_stride, ref8, ref_stride, sum, kNoLimit);
  return vp6_sad8x8(src8 + 8, src_stride, ref8 + 8, ref_stride, sum, kNoLimit);
}

// Each offset is a byte distance from ref, so a caller builds it as dy * ref_stride + dx. A count
// of zero leaves out untouched.
void vp6_sad16x16_sites_c(const uint8_t* src, int32_t src_stride, const uint8_t* ref,
                          int32_t ref_stride, const int32_t* offsets, int32_t count,
                          uint32_t* out) {
  for (int32_t k = 0; k < count; ++k)
    out[k] = vp6_sad16x16_c(src, src_stride, ref + offsets[k], ref_stride, 0, kNoLimit);
}

// Both references advance by the one ref_stride, and the early stop returns a partial total just
// as in vp6_sad8x8_c.
uint32_t vp6_sad8x8_avg2_c(const uint8_t* src, int32_t src_stride, const uint8_t* ref1,
                           const uint8_t* ref2, int32_t ref_stride, uint32_t running_sum,
                           uint32_t limit) {
  uint32_t sum = running_sum;
  for (int r = 0; r < 8; ++r) {
    sum += row_sad_avg2(src, ref1, ref2);
    if (sum > limit) break;
    src += src_stride;
    ref1 += ref_stride;
    ref2 += ref_stride;
  }
  return sum;
}

// Takes no limit: the quarters carry their total along and every row is counted.
uint32_t vp6_sad16x16_avg2_c(const uint8_t* src, int32_t src_stride, const uint8_t* ref1,
                             const uint8_t* ref2, int32_t ref_stride) {
  const int32_t s8 = 8 * src_stride, r8 = 8 * ref_stride;
  uint32_t sum = vp6_sad8x8_avg2(src, src_stride, ref1, ref2, ref_stride, 0, kNoLimit);
  sum = vp6_sad8x8_avg2(src + 8, src_stride, ref1 + 8, ref2 + 8, ref_stride, sum, kNoLimit);
  sum = vp6_sad8x8_avg2(src + s8, src_stride, ref1 + r8, ref2 + r8, ref_stride, sum, kNoLimit);
  return vp6_sad8x8_avg2(src + s8 + 8, src_stride, ref1 + r8 + 8, ref2 + r8 + 8, ref_stride, sum,
                         kNoLimit);
}

uint32_t vp6_subpel_sad8x8_c(const uint8_t* src, int32_t src_stride, const uint8_t* ref1,
                             const uint8_t* ref2, int32_t ref_stride, int32_t x_fraction,
                             int32_t y_fraction, uint32_t limit) {
  // Zeroed so that a reference pair the predictor does not know (it then
  // writes nothing) still yields a defined result.
  alignas(16) uint8_t pred[64] = {};
  vp6_predict_bilinear(ref1, ref2, pred, ref_stride, x_fraction, y_fraction);
  // The predictor's output is packed, hence the stride of 8. The caller's limit still applies, so
  // this result can be partial.
  return vp6_sad8x8(src, src_stride, pred, 8, 0, limit);
}

// The unnamed limit is ignored. Each quarter is predicted and measured separately, with the same
// fractions and the same distance between ref1 and ref2.
uint32_t vp6_subpel_sad16x16_c(const uint8_t* src, int32_t src_stride, const uint8_t* ref1,
                               const uint8_t* ref2, int32_t ref_stride, int32_t x_fraction,
                               int32_t y_fraction, uint32_t) {
  uint32_t sum = 0;
  for (int q = 0; q < 4; ++q) {
    // Bit 1 of q selects the lower half and bit 0 the right half, so q = 3 starts 8 rows down and
    // 8 pixels across. Widening comes before the multiplication by the stride, which may be
    // negative.
    const ptrdiff_t so = ptrdiff_t(q >> 1) * 8 * src_stride + (q & 1) * 8;
    const ptrdiff_t ro = ptrdiff_t(q >> 1) * 8 * ref_stride + (q & 1) * 8;
    sum += vp6_subpel_sad8x8(src + so, src_stride, ref1 + ro, ref2 + ro, ref_stride, x_fraction,
                             y_fraction, kNoLimit);
  }
  return sum;
}

// Positions are in quarter pixels, and exactly eight sites are read and eight costs written.
void vp6_subpel_sad16x16_sites_c(const uint8_t* src, int32_t src_stride, const uint8_t* ref,
                                 int32_t ref_stride, int32_t x, int32_t y, int32_t step,
                                 const int8_t (*sites)[2], uint32_t out[8]) {
  for (int k = 0; k < 8; ++k) {
    const int32_t vx = x + step * sites[k][0], vy = y + step * sites[k][1];
    // Division truncates toward zero, so p1 is the whole-pixel position nearer the origin and p2
    // lies one step further out on each axis that has a fraction. For vx = -3, p1 is at column 0
    // and p2 at column -1.
    const uint8_t* p1 = ref + ptrdiff_t(vy / 4) * ref_stride + vx / 4;
    const uint8_t* p2 = p1;
    if (vx & 3) p2 += vx > 0 ? 1 : -1;
    if (vy & 3) p2 += vy > 0 ? ref_stride : -ref_stride;
    // vx & 3 counts up from the next lower multiple of four, so for vx = -3 it is 1, measured from
    // column -1 rather than from p1. Doubling turns quarters into the eighths passed on.
    out[k] = vp6_subpel_sad16x16_c(src, src_stride, p1, p2, ref_stride, 2 * (vx & 3), 2 * (vy & 3),
                                   kNoLimit);
  }
}

namespace {

// Unnormalised 8-point Walsh-Hadamard butterfly, in place over x[0], x[step], ...
inline void hadamard8(int32_t* x, int step) {
  // All eight inputs are loaded first because the outputs overwrite the same slots.
  const int32_t x0 = x[0], x1 = x[step], x2 = x[2 * step], x3 = x[3 * step];
  const int32_t x4 = x[4 * step], x5 = x[5 * step], x6 = x[6 * step], x7 = x[7 * step];
  const int32_t s0 = x0 + x4, s1 = x2 + x6, s2 = x1 + x5, s3 = x3 + x7;
  const int32_t t0 = x0 - x4, t1 = x2 - x6, t2 = x1 - x5, t3 = x3 - x7;
  x[0] = (s0 + s1) + (s2 + s3);
  x[step] = (s0 + s1) - (s2 + s3);
  x[2 * step] = (s0 - s1) + (s2 - s3);
  x[3 * step] = (s0 - s1) - (s2 - s3);
  x[4 * step] = (t0 + t1) + (t2 + t3);
  x[5 * step] = (t0 + t1) - (t2 + t3);
  x[6 * step] = (t0 - t1) + (t2 - t3);
  x[7 * step] = (t0 - t1) - (t2 - t3);
}

}  // namespace

// The transform is not scaled down, so totals are larger than a SAD and should be compared only
// with other SATDs. A single pixel differing by 3 reaches all 64 coefficients as 3 or -3 and costs
// 192, against a SAD of 3.
uint32_t vp6_satd8x8(const uint8_t* a, int32_t a_stride, const uint8_t* b, int32_t b_stride) {
  int32_t d[64];
  for (int r = 0; r < 8; ++r, a += a_stride, b += b_stride)
    for (int c = 0; c < 8; ++c) d[8 * r + c] = int32_t(a[c]) - int32_t(b[c]);
  for (int r = 0; r < 8; ++r) hadamard8(d + 8 * r, 1);
  // The columns transform the row results in place. A coefficient is at most 64 * 255 = 16320 in
  // magnitude, so neither int32 nor the sum can overflow.
  for (int c = 0; c < 8; ++c) hadamard8(d + c, 8);
  uint32_t sum = 0;
  for (int i = 0; i < 64; ++i) sum += uint32_t(std::abs(d[i]));
  return sum;
}
