/*
 * Derives counter ticks and timer milliseconds from one CLOCK_MONOTONIC reading function, and
 * answers the COM calls from a per-thread count alone.
 */
#include "platform/win/win.h"

#include <ctime>

namespace win {

namespace {
thread_local int32_t tComInits = 0;

int64_t MonotonicNanoseconds() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
}  // namespace

bool QueryPerformanceCounter(int64_t* count) {
  if (!count) return false;
  *count = MonotonicNanoseconds();
  return true;
}

bool QueryPerformanceFrequency(int64_t* frequency) {
  if (!frequency) return false;
  *frequency = 1000000000;
  return true;
}

uint32_t timeGetTime() { return uint32_t(MonotonicNanoseconds() / 1000000); }

int32_t CoInitialize(void*) { return tComInits++ == 0 ? kS_OK : kS_FALSE; }

void CoUninitialize() {
  // An extra call stops at zero; at -1 the next CoInitialize would return kS_FALSE.
  if (tComInits > 0) --tComInits;
}

int32_t ComInitCount() { return tComInits; }

}  // namespace win
