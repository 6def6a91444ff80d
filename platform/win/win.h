// The Windows services the plug-in uses, on Linux: the performance counter,
// the multimedia timer and COM initialisation (a per-thread counter: there
// is no COM here, but the balance of initialise and uninitialise calls is
// kept and can be checked).
#pragma once

#include <cstdint>

#include "platform/platform_api.h"

namespace win {

// Counts of a monotonic clock and their rate (nanoseconds: 1e9 per second).
BRISK_PLATFORM_API bool QueryPerformanceCounter(int64_t* count);
BRISK_PLATFORM_API bool QueryPerformanceFrequency(int64_t* frequency);
// Milliseconds of a monotonic clock, wrapping at 2^32.
BRISK_PLATFORM_API uint32_t timeGetTime();

// 0 (S_OK) on the first initialisation of a thread, 1 (S_FALSE) on every
// further one; each must be matched by CoUninitialize.
inline constexpr int32_t kS_OK = 0;
inline constexpr int32_t kS_FALSE = 1;
BRISK_PLATFORM_API int32_t CoInitialize(void* reserved);
BRISK_PLATFORM_API void CoUninitialize();
// Initialisations of the calling thread not yet matched.
BRISK_PLATFORM_API int32_t ComInitCount();

}  // namespace win
