// What the host's hint services know of the source: its frame size and rate
// ("Quar Hint Service", version 1) and its pixel aspect ratio ("Quar Advance
// Hint Service", version 0).  Each service is a record of function members,
// any of which may be missing; each is acquired for one question and
// released with the version it was acquired with.
#pragma once

#include <cstdint>

#include "sdk/services.h"

struct SourceHints {
  bool hasFrameSize = false;  // the service answered the frame-size question
  uint32_t width = 0, height = 0;
  bool hasFrameRate = false;
  float framesPerSecond = 0.0f;
  bool hasPixelAspect = false;
  uint32_t pixelAspectNum = 1, pixelAspectDen = 1;
};

// Asks the hint service for the frame size and the frame rate; with
// withAspect also the advance hint service for the pixel aspect ratio (its
// context is the hint service's, or null without it).  Missing services and
// members leave the has... flags false.
SourceHints QuerySourceHints(IVServicesManager* services, bool withAspect);

// The range of the video codec's width and height properties.
inline constexpr uint32_t kFrameSideMin = 32;
inline constexpr uint32_t kFrameWidthMax = 1920;
inline constexpr uint32_t kFrameHeightMax = 1080;

// A source's frame size brought into [kFrameSideMin, maxWidth] x
// [kFrameSideMin, maxHeight] with its aspect kept, so that the size the
// properties show is the size the encoder is told: a size beyond a bound is
// scaled as a whole (down, or up when a side is too short) until it fits,
// to the nearest even sides; a side the scaling cannot bring in (a picture
// far wider than tall) is clamped.  A size within the range is left as it
// is, and a side of 0 (not known) stays 0 while the other is clamped.
void FitFrameSize(uint32_t* width, uint32_t* height, uint32_t maxWidth = kFrameWidthMax,
                  uint32_t maxHeight = kFrameHeightMax);

// A double converted to u32 without undefined behaviour: NaN and values
// below 0 give 0, values above the range give its maximum; the fraction is
// cut off.
uint32_t SaturatingU32(double value);
