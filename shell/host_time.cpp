#include "shell/host_time.h"

#include <cmath>
#include <limits>
#include <string_view>

#include "platform/foundation/strings.h"
#include "settings/marker_params.h"
#include "shell/timeline.h"

using Quarry::StringUtils::VUTF16ToUTF8;

namespace {

template <class T>
T Truncate(double value) {
  if (!(value > 0.0)) {
    if constexpr (std::numeric_limits<T>::is_signed) {
      if (value <= double(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
      if (value < 0.0) return T(value);
    }
    return 0;
  }
  // The largest value below 2^bits is not representable as a double for 64
  // bits, so the bound is tested with >=.
  const double limit = std::ldexp(1.0, std::numeric_limits<T>::digits);
  if (value >= limit) return std::numeric_limits<T>::max();
  return T(value);
}

std::string Utf8(const VWChar* text, uint32_t units) {
  return text ? VUTF16ToUTF8(std::u16string_view(text, units)) : std::string();
}

}  // namespace

uint64_t TruncateToU64(double value) { return Truncate<uint64_t>(value); }
uint32_t TruncateToU32(double value) { return Truncate<uint32_t>(value); }
int32_t TruncateToI32(double value) { return Truncate<int32_t>(value); }

std::optional<double> ScaleHostTime(const HostTime& time, double scale, double frameRate) {
  switch (time.kind) {
    case kHostTimeMilliseconds:
      return double(time.value.milliseconds) * scale / 1000.0;
    case kHostTimeTicks:
      return double(time.value.ticks) * scale / 10000000.0;
    case kHostTimeClock: {
      const auto& c = time.value.clock;
      return double(c.minutes) * 60.0 * scale + double(c.hours) * 3600.0 * scale +
             double(c.seconds) * scale + double(c.milliseconds) * scale / 1000.0;
    }
    case kHostTimeFrames:
      // A frame count means nothing without the rate it was counted at.
      if (!(frameRate > 0.0) || !std::isfinite(frameRate)) return std::nullopt;
      return double(time.value.frames) * scale / frameRate;
    case kHostTimeTimecode: {
      const auto& t = time.value.timecode;
      return (double(t.hours) * 3600.0 + double(t.minutes) * 60.0 + double(t.seconds)) * scale +
             double(t.frames) * scale / kTimecodeFrameRate;
    }
    default:
      return std::nullopt;
  }
}

namespace {
// floor((2 x num + den) / (2 x den)) for den > 0: num / den rounded half up,
// also for negative num.
int64_t RoundHalfUp(__int128 num, int64_t den) {
  const __int128 twice = 2 * num + den, d = 2 * __int128(den);
  __int128 q = twice / d;
  if (twice % d != 0 && twice < 0) --q;
  return int64_t(q);
}
}  // namespace

std::optional<int64_t> HostTimeRoundedMs(const HostTime& time, double frameRate) {
  switch (time.kind) {
    case kHostTimeMilliseconds:
      return int64_t(time.value.milliseconds);
    case kHostTimeTicks:
      return RoundHalfUp(time.value.ticks, 10000);
    case kHostTimeClock: {
      const auto& c = time.value.clock;
      return ((int64_t(c.hours) * 60 + c.minutes) * 60 + c.seconds) * 1000 +
             int64_t(c.milliseconds);
    }
    case kHostTimeTimecode: {
      // Frames at 30000/1001: 1001 / 30 ms each.
      const auto& t = time.value.timecode;
      return ((int64_t(t.hours) * 60 + t.minutes) * 60 + t.seconds) * 1000 +
             RoundHalfUp(__int128(t.frames) * 1001, 30);
    }
    default: {
      const std::optional<double> ms = ScaleHostTime(time, 1000.0, frameRate);
      if (!ms) return std::nullopt;
      const double r = std::floor(*ms + 0.5);
      if (!(std::fabs(r) < std::ldexp(1.0, 63))) return std::nullopt;
      return int64_t(r);
    }
  }
}

uint32_t HostTimeWholeSeconds(const HostTime& time) {
  double seconds;
  switch (time.kind) {
    case kHostTimeMilliseconds:
      seconds = time.value.milliseconds / 1000.0;
      break;
    case kHostTimeTicks:
      seconds = double(time.value.ticks) / 10000000.0;
      break;
    case kHostTimeClock: {
      const auto& c = time.value.clock;
      seconds = double((c.hours * 60 + c.minutes) * 60 + c.seconds) + c.milliseconds / 1000.0;
      break;
    }
    case kHostTimeFrames:
      seconds = time.value.frames / kTimecodeFrameRate;
      break;
    case kHostTimeTimecode: {
      const auto& t = time.value.timecode;
      seconds = double((t.hours * 60 + t.minutes) * 60 + t.seconds) + t.frames / kTimecodeFrameRate;
      break;
    }
    default:
      return 0;
  }
  return TruncateToU32(seconds + 0.5);
}

std::optional<CuePoint> CuePointFromMarker(const HostMarker& marker, const HostTime& time,
                                           double frameRate) {
  const std::optional<double> ms = ScaleHostTime(time, 1000.0, frameRate);
  if (!ms) return std::nullopt;
  const double rounded = *ms + 0.5;
  if (!(rounded > 0.0) || !(rounded < std::ldexp(1.0, 64))) return std::nullopt;

  CuePoint cue;
  cue.time = uint64_t(rounded);
  cue.type = (marker.typeFlags & kMarkerNavigationBits) ? kCuePointNavigation : kCuePointEvent;
  if ((marker.typeFlags & kMarkerTextBits) && marker.textLength != 0)
    cue.name = Utf8(marker.text, marker.textLength);
  if (marker.typeFlags & kMarkerParamBits) {
    for (uint32_t i = 0; i < marker.paramCount && marker.params; ++i) {
      const CuePointParam* p = marker.params[i];
      if (!p) continue;
      cue.params.push_back({Utf8(p->name, p->nameLength), Utf8(p->value, p->valueLength)});
    }
  }
  return cue;
}

void AppendMarkerCuePoints(CFLVTimeline& timeline, IVTimeline* codecTimeline, double frameRate,
                           std::vector<CuePoint>& out) {
  ScopedLock hold(timeline.Lock());
  uint32_t count = 0;
  timeline.GetMarkerCount(&count);
  for (uint32_t i = 0; i < count; ++i) {
    HostMarker marker{};
    HostTime time{};
    const VResult r = timeline.CopyMarker(i, &marker, &time);
    if (codecTimeline) {
      const HostTime copy = time;
      codecTimeline->AddMarker(&marker, &copy);
    }
    // A marker that cannot be copied ends the walk; the cue points made so
    // far stay.
    if (r != kVOk) break;
    if (std::optional<CuePoint> cue = CuePointFromMarker(marker, time, frameRate))
      out.push_back(std::move(*cue));
  }
}

std::optional<FrameLayout> ComputeFrameLayout(uint32_t width, uint32_t height,
                                              uint32_t pixelFormat) {
  if (width == 0 || height == 0 || width > kMaxFrameSide || height > kMaxFrameSide)
    return std::nullopt;
  FrameLayout f;
  f.bitsPerPixel = pixelFormat == 32 ? 24 : 32;
  const uint64_t rowBytes = uint64_t(width) * f.bitsPerPixel / 8;
  const uint64_t dataSize = rowBytes * height;
  const uint64_t bufferRowBytes = uint64_t(width) * 4;
  f.bufferBytes = bufferRowBytes * height;
  // The limits on the sides keep every product far inside 32 bits; the
  // checks say so where the values are narrowed.
  if (dataSize > UINT32_MAX || f.bufferBytes > UINT32_MAX) return std::nullopt;
  f.rowBytes = uint32_t(rowBytes);
  f.dataSize = uint32_t(dataSize);
  f.bufferRowBytes = uint32_t(bufferRowBytes);
  return f;
}
