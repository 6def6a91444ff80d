// System services of the foundation library: wall-clock time, ids, library
// loading and the host's audio sample-size codes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform_api.h"
#include "sdk/vresult.h"

namespace Quarry {

struct VDateTime {
  uint16_t year;
  uint8_t month;  // 1-12
  uint8_t day;    // 1-31
  uint8_t hour;
  uint8_t minute;
  uint8_t second;
};

namespace TimeUtils {
// The current time in UTC.  Throws std::runtime_error when the clock
// cannot be read (callers keep a default then).
BRISK_PLATFORM_API void GetSystemTime(VDateTime& out);
}  // namespace TimeUtils

// A new random (version 4) id.
BRISK_PLATFORM_API _VGUID VGenerateGUID();

// Library loading.  Handles are those of dlopen; null on failure.
BRISK_PLATFORM_API void* RookLoadLibraryW(const std::u16string& path, void* reserved,
                                          uint32_t flags);
BRISK_PLATFORM_API void* RookGetProcAddress(void* library, const char* name);
BRISK_PLATFORM_API void RookUnloadLibrary(void* library);
// The loader's message for the last failure of this thread.
BRISK_PLATFORM_API std::string RookLibraryError();

// Host sample-size codes and bits per sample.  The default code 2 is 16-bit
// integer samples; 1 8-bit, 4 24-bit, 8 32-bit integer, 16 32-bit float,
// 32 64-bit float, 64 compressed audio (counted as 16 bits in sample
// entries).
inline constexpr uint32_t kRookSampleSize16 = 2;
BRISK_PLATFORM_API uint32_t RookAudioSampleSizeToBitsPerSample(uint32_t code);
// 8, 16, 24 and 32 give their integer codes; 64 the 64-bit float code;
// anything else the 16-bit code.
BRISK_PLATFORM_API uint32_t BitsPerSampleToRookAudioSampleSize(uint32_t bits);

}  // namespace Quarry
