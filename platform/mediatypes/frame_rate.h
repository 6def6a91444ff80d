// Frame rates as the host's media-types library keeps them: a whole number
// of host ticks per frame.  The tick is 1/254016000000 s, which divides
// every standard rate (NTSC's 30000/1001 included) exactly.
#pragma once

#include <cstdint>

#include "platform/platform_api.h"

inline constexpr int64_t kHostTicksPerSecond = 254016000000LL;

class BRISK_PLATFORM_API FrameRate {
 public:
  FrameRate() = default;
  // From ticks per frame (0 is "no rate").
  static FrameRate Create(int64_t ticksPerFrame);
  // The nearest whole number of ticks per frame of a rate in frames per
  // second; 0 for a rate that is not positive.
  static FrameRate FromFramesPerSecond(double framesPerSecond);
  static FrameRate FromRatio(int64_t numerator, int64_t denominator);

  // Frames per second; 0 for no rate.
  double GetValue() const;
  int64_t GetTicksPerFrame() const { return ticks_; }
  bool operator==(const FrameRate&) const = default;

 private:
  int64_t ticks_ = 0;
};

inline constexpr int64_t kFrameRate_Video10 = kHostTicksPerSecond / 10;
inline constexpr int64_t kFrameRate_Video12 = kHostTicksPerSecond / 12;
inline constexpr int64_t kFrameRate_Video12_5 = kHostTicksPerSecond * 2 / 25;
inline constexpr int64_t kFrameRate_Video15 = kHostTicksPerSecond / 15;
inline constexpr int64_t kFrameRate_Film24 = kHostTicksPerSecond / 24;
inline constexpr int64_t kFrameRate_VideoPAL = kHostTicksPerSecond / 25;
inline constexpr int64_t kFrameRate_VideoNTSC = kHostTicksPerSecond * 1001 / 30000;
inline constexpr int64_t kFrameRate_Video30 = kHostTicksPerSecond / 30;
inline constexpr int64_t kFrameRate_Video60 = kHostTicksPerSecond / 60;
static_assert(kFrameRate_VideoNTSC * 30000 == kHostTicksPerSecond * 1001);
static_assert(kFrameRate_Video12_5 * 25 == kHostTicksPerSecond * 2);
