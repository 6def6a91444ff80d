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

// The scan of quantize_scan for a block whose AC coefficients outside
// `in_scan` (bit i for scan position i, the DC's bit ignored) lie below every
// zero bin that any run gives them: those are zero and only lengthen the run,
// so only the candidates are visited.  Every bin is positive here, so a
// coefficient leaves its bin when its magnitude reaches it, and
// magnitude(|x|) gives its quantised magnitude.  Returns the mask of the
// non-zero levels in scan order.
template <typename Magnitude>
uint64_t quantize_scan_sparse(const VP6QuantizerTables* t, const int16_t* coeffs, int16_t* out,
                              int32_t block, uint64_t in_scan, Magnitude magnitude) {
  const int pl = block >= 4 ? 1 : 0;
  const int32_t* zbin = t->zbin[pl];
  const int32_t* boost = t->zrun_boost[pl];
  vp6_zero_block16(out);
  const int32_t dc = coeffs[0];
  auto dc_magnitude = [t, pl](int32_t x) {
    return int16_t(((int64_t(x) + t->rounding[pl][0]) * t->recip[pl][0]) >> 16);
  };
  // The run before scan position i is i - origin: 1 at position 1 after a
  // zero DC, none after a coded one.
  intptr_t origin = 0;
  if (dc >= zbin[0]) {
    out[0] = dc_magnitude(dc);
    origin = 1;
  } else if (dc <= -int64_t(zbin[0])) {
    out[0] = int16_t(-dc_magnitude(-dc));
    origin = 1;
  }
  uint64_t levels = out[0] != 0 ? 1 : 0;
  for (in_scan &= ~uint64_t(1); in_scan; in_scan &= in_scan - 1) {
    const intptr_t i = __builtin_ctzll(in_scan);
    const int p = kZigzag[i];
    const int32_t x = coeffs[p];
    const uint32_t ax = uint32_t(x < 0 ? -x : x);
    if (int64_t(ax) < int64_t(zbin[p]) + boost[i - origin]) continue;
    const int32_t m = int32_t(magnitude(ax));
    const int16_t v = int16_t(x < 0 ? -m : m);
    out[i] = v;
    levels |= uint64_t(v != 0) << i;
    origin = i + 1;
  }
  return levels;
}

}  // namespace vp6dsp
