// The scan-order part of the block quantiser that every form shares: the DC
// with its own constants, then the AC zero bins, whose thresholds grow with
// the run of zeros before each coefficient.  The forms differ only in how an
// AC magnitude is formed.
#pragma once

#include <cstdint>

#include "vp6/dsp/dsp_orders.h"
#include "vp6/dsp/vp6_dsp.h"

namespace vp6dsp {

// magnitude(x, p): the quantised magnitude of value x >= e at natural
// position p, e the coefficient's zero bin (x is negative only for tables
// whose bin is not positive, which the encoder never builds).
template <typename Magnitude>
int32_t quantize_scan(const VP6QuantizerTables* t, const int16_t* coeffs, int16_t* out,
                      int32_t block, Magnitude magnitude) {
  const int pl = block >= 4 ? 1 : 0;
  const int32_t* zbin = t->zbin[pl];
  const int32_t* boost = t->zrun_boost[pl];
  vp6_zero_block16(out);

  // Products are formed in 64 bits: the encoder's tables keep them below
  // 2^31, but the record is the caller's.
  auto dc_magnitude = [t, pl](int32_t x) {
    return int16_t(((int64_t(x) + t->rounding[pl][0]) * t->recip[pl][0]) >> 16);
  };
  // The run counter n counts zeros since the last coefficient outside its
  // zero bin; a zero DC starts it at 1.
  int n;
  const int32_t dc = coeffs[0];
  if (dc >= zbin[0]) {
    out[0] = dc_magnitude(dc);
    n = 0;
  } else if (dc <= -int64_t(zbin[0])) {
    out[0] = int16_t(-dc_magnitude(-dc));
    n = 0;
  } else {
    n = 1;
  }
  for (int i = 1; i < 64; ++i) {
    const int p = vp6_coeff_zigzag[i];
    const int32_t x = coeffs[p];
    const int64_t e = int64_t(zbin[p]) + boost[n];
    if (x >= e) {
      out[i] = magnitude(x, p);
      n = 0;
    } else if (x <= -e) {
      out[i] = int16_t(-magnitude(-x, p));
      n = 0;
    } else {
      ++n;
    }
  }
  return 64;
}

// The scan of quantize_scan for a block whose AC coefficients at natural
// positions outside `candidates` (bit p for position p) lie below every zero
// bin that any run gives them: those are zero and only lengthen the run, so
// only the candidates are visited, in scan order.  magnitude(p) is the
// quantised magnitude of |coeffs[p]|; every bin is positive here, so the sign
// alone decides.
template <typename Magnitude>
int32_t quantize_scan_sparse(const VP6QuantizerTables* t, const int16_t* coeffs, int16_t* out,
                             int32_t block, uint64_t candidates, Magnitude magnitude,
                             uint64_t* nonzero = nullptr) {
  const int pl = block >= 4 ? 1 : 0;
  const int32_t* zbin = t->zbin[pl];
  const int32_t* boost = t->zrun_boost[pl];
  vp6_zero_block16(out);
  const int32_t dc = coeffs[0];
  auto dc_magnitude = [t, pl](int32_t x) {
    return int16_t(((int64_t(x) + t->rounding[pl][0]) * t->recip[pl][0]) >> 16);
  };
  // The run before scan position i is base + (i - start).
  int32_t base = 1, start = 1;
  if (dc >= zbin[0]) {
    out[0] = dc_magnitude(dc);
    base = 0;
  } else if (dc <= -int64_t(zbin[0])) {
    out[0] = int16_t(-dc_magnitude(-dc));
    base = 0;
  }
  uint64_t in_scan = 0;
  for (uint64_t m = candidates & ~uint64_t(1); m; m &= m - 1)
    in_scan |= uint64_t(1) << kZigzagInverse[__builtin_ctzll(m)];
  uint64_t levels = out[0] != 0 ? 1 : 0;
  for (; in_scan; in_scan &= in_scan - 1) {
    const int i = __builtin_ctzll(in_scan);
    const int p = kZigzag[i];
    const int32_t x = coeffs[p];
    const int64_t e = int64_t(zbin[p]) + boost[base + (i - start)];
    if (x >= e) {
      out[i] = int16_t(magnitude(p));
    } else if (x <= -e) {
      out[i] = int16_t(-int32_t(magnitude(p)));
    } else {
      continue;
    }
    levels |= uint64_t(out[i] != 0) << i;
    base = 0;
    start = i + 1;
  }
  if (nonzero) *nonzero = levels;
  return 64;
}

}  // namespace vp6dsp
