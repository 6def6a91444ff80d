/*
 * Builds rates by rounding to whole ticks per frame; the factories send invalid input to 0 ticks,
 * which GetValue reads as 0.
 */
#include "platform/mediatypes/frame_rate.h"

#include <cmath>

FrameRate FrameRate::Create(int64_t ticksPerFrame) {
  FrameRate r;
  r.ticks_ = ticksPerFrame > 0 ? ticksPerFrame : 0;
  return r;
}

FrameRate FrameRate::FromFramesPerSecond(double framesPerSecond) {
  // The negated comparison also catches NaN.
  if (!(framesPerSecond > 0) || !std::isfinite(framesPerSecond)) return FrameRate();
  return Create(int64_t(std::llround(double(kHostTicksPerSecond) / framesPerSecond)));
}

FrameRate FrameRate::FromRatio(int64_t numerator, int64_t denominator) {
  if (numerator <= 0 || denominator <= 0) return FrameRate();
  // ticks = T * den / num, rounded; T * den stays far below 2^63 for any
  // 32-bit denominator.
  const __int128 t = __int128(kHostTicksPerSecond) * denominator;
  // Adding half the divisor rounds to nearest: 30000/1001 gives 8475667200 ticks.
  return Create(int64_t((t + numerator / 2) / numerator));
}

double FrameRate::GetValue() const {
  return ticks_ > 0 ? double(kHostTicksPerSecond) / double(ticks_) : 0.0;
}
