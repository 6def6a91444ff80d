// The video track of one FLV engine: its registration, picture size and rate,
// the current frame and the buffers the VP6 wrapper works in.
#pragma once

#include <cstdint>
#include <vector>

#include "flvcore/sample_params.h"
#include "flvcore/source.h"
#include "settings/encoder_settings.h"

namespace FLVCore {

// The source rates the engine takes as a rate (frames per second x 65536,
// the 16.16 form it keeps): from 1 (one frame in 65536 s) to below 2^31
// (32768 frames per second).  Below, the 16.16 rate truncates to 0, which
// the engine reads as "no rate given"; above, it does not fit.
inline constexpr double kMaxSourceRate16 = 2147483648.0;  // exclusive
inline constexpr bool IsKnownSourceRate(double rate16) {
  return rate16 >= 1.0 && rate16 < kMaxSourceRate16;
}

struct VideoStream {
  int32_t trackId = 0;
  TrackPropertyCallback propertyCallback = nullptr;
  TrackDataCallback dataCallback = nullptr;
  SampleParams sample{};  // the current frame's record
  Source* reference = nullptr;
  int32_t timeScale = 0;  // units per second of the frame times
  int32_t width = 0;
  int32_t height = 0;
  double sourceRate = 0.0;   // frames per second x 65536
  EncoderSettings settings;  // the engine's, without cue points
  int32_t pass = 0;
  int32_t frameTime = 0;  // current frame, in time-scale units
  int32_t startTime = 0;  // ms added to every timestamp (the audio delay)
  int32_t framesSeen = 0;
  int32_t framesEncoded = 0;
  std::vector<uint8_t> alphaStaging;
  std::vector<uint8_t> output;
  const uint8_t* pixels = nullptr;  // current BGRA frame, rows top first
  int32_t rowBytes = 0;
  uint32_t videoFlags = 0;
  std::vector<uint8_t> y, u, v;

  // Timestamp of the time n units after the current frame time: t x 1000 /
  // time scale rounded to the nearest millisecond (half up, exactly), plus
  // the start time.
  int32_t FrameTimeMs(int32_t n) const;
  // Timestamp of the current frame: its own time when its record gives one
  // (sample.time in units of sample.timeScale, which the push writer fills in
  // milliseconds), else the frame time; rounded and offset as above.
  int32_t CurrentTimeMs() const;
  void FreeBuffers();
};

}  // namespace FLVCore
