// The host's image conversion library: turns host frames into the 32-bit
// BGRA buffer the plug-in encodes.
//
// Format codes: bit 0x4 is 8-bit B, G, R, A per pixel in memory order;
// bit 0x8 says the alpha byte carries nothing (written as 255); bit 0x1000
// says the rows are stored bottom-up.  So 4 is BGRA with alpha, 12 BGRA with
// an opaque alpha, 0x1004 and 0x100c their bottom-up forms.
#pragma once

#include <cstdint>

#include "platform/platform_api.h"

inline constexpr uint32_t kLFFormatBGRA = 0x4;
inline constexpr uint32_t kLFFormatOpaque = 0x8;
inline constexpr uint32_t kLFFormatBottomUp = 0x1000;

// Results.
inline constexpr int32_t kLFOk = 0;
inline constexpr int32_t kLFNotInitialized = 1;
inline constexpr int32_t kLFBadArgument = 2;
inline constexpr int32_t kLFUnsupportedFormat = 3;

extern "C" {
// Initialise and terminate nest: conversions work between a call of the
// first and its matching call of the second.
BRISK_PLATFORM_API int32_t LF_Initialize();
BRISK_PLATFORM_API int32_t LF_Terminate();

// Converts width x height pixels.  Row byte counts may exceed width x 4
// (padding); bytesPerPixel is the destination's and must be 4.
BRISK_PLATFORM_API int32_t LF_Convert(const void* source, int32_t sourceRowBytes,
                                      uint32_t sourceFormat, void* destination,
                                      int32_t destinationRowBytes, uint32_t destinationFormat,
                                      int32_t width, int32_t height, int32_t bytesPerPixel);
}
