// Host times, the cue points the writer makes of the host's markers, and the
// frame geometry of an encode, as plain functions the push writer and its
// tests share.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sdk/host_records.h"
#include "settings/encoder_settings.h"

class CFLVTimeline;
class IVTimeline;

// Frames per second of the host's timecode frame counts (kind 4).
inline constexpr double kTimecodeFrameRate = 30000.0 / 1001.0;

// The time in seconds multiplied by scale (1000 gives milliseconds, 90000
// ticks of 90 kHz).  Kind 3 counts frames at frameRate; kind 4 is hours,
// minutes, seconds and frames at 30000/1001.  No usable time (a frame count
// without a positive rate, a kind outside 0 to 4): nothing.
std::optional<double> ScaleHostTime(const HostTime& time, double scale, double frameRate);

// The time in whole milliseconds, rounded to the nearest (half up), in exact
// integer arithmetic wherever the kind allows: a tick count cut to 100 ns from
// n / fps rounds to exactly round(n x 1000 / fps).  Frame counts go through
// frameRate.  Nothing for a time that is not usable (as ScaleHostTime) or
// lies outside 64-bit milliseconds.
std::optional<int64_t> HostTimeRoundedMs(const HostTime& time, double frameRate);

// The duration of a host time in whole seconds, rounded half up, as the
// size estimate reads it (frame counts at 30000/1001); 0 for other kinds and
// for times before 0.
uint32_t HostTimeWholeSeconds(const HostTime& time);

// A double cut toward zero into the range of the target type; NaN gives 0.
uint64_t TruncateToU64(double value);
uint32_t TruncateToU32(double value);
int32_t TruncateToI32(double value);

// The cue point of one marker (time in milliseconds, rounded half up, at the
// encode's frame rate), or nothing when the marker's time is not usable or
// lies before -0.5 ms.  Type bits 1 and 64 make a navigation cue point;
// bits 1, 32 and 64 name it by the marker's text; bits 32 and 64 carry its
// parameters.
std::optional<CuePoint> CuePointFromMarker(const HostMarker& marker, const HostTime& time,
                                           double frameRate);

// Every marker of the timeline, in order, as cue points appended to out.
// When codecTimeline is given (a host encoder's own timeline), each marker is
// also added to it.  The timeline is held for the whole walk, so no marker
// can go while its copy is read.
void AppendMarkerCuePoints(CFLVTimeline& timeline, IVTimeline* codecTimeline, double frameRate,
                           std::vector<CuePoint>& out);

// The largest frame side the writer takes.
inline constexpr uint32_t kMaxFrameSide = 16384;

// What a frame size gives the start of an encode.  Every product is formed
// in 64 bits and checked before it is narrowed.
struct FrameLayout {
  uint32_t bitsPerPixel;    // of the source: 24 for pixel format 32, else 32
  uint32_t rowBytes;        // width x bits per pixel / 8
  uint32_t dataSize;        // rowBytes x height
  uint32_t bufferRowBytes;  // width x 4, the BGRA frame buffer's rows
  uint64_t bufferBytes;     // width x height x 4
};

// Nothing for a side of 0 or above kMaxFrameSide.
std::optional<FrameLayout> ComputeFrameLayout(uint32_t width, uint32_t height,
                                              uint32_t pixelFormat);
