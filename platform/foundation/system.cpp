/*
 * Wraps the wall clock, random ids and the dlopen family, and maps audio sample-size codes to bit
 * depths and back. The functions are independent of each other, except that RookLibraryError reads
 * the message a failed load or symbol lookup left in the loader.
 */
#include "platform/foundation/system.h"

#include <dlfcn.h>

#include <ctime>
#include <random>
#include <stdexcept>

#include "platform/foundation/strings.h"

namespace Quarry {

void TimeUtils::GetSystemTime(VDateTime& out) {
  struct timespec ts {};
  struct tm utc {};
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0 || !gmtime_r(&ts.tv_sec, &utc))
    throw std::runtime_error("system time unavailable");
  // struct tm counts years from 1900 and months from 0: tm_year 124 with tm_mon 0 becomes year
  // 2024, month 1.
  out.year = uint16_t(utc.tm_year + 1900);
  out.month = uint8_t(utc.tm_mon + 1);
  out.day = uint8_t(utc.tm_mday);
  out.hour = uint8_t(utc.tm_hour);
  out.minute = uint8_t(utc.tm_min);
  out.second = uint8_t(utc.tm_sec);
}

_VGUID VGenerateGUID() {
  // One engine per thread, seeded at that thread's first call, so no lock is needed.
  static thread_local std::mt19937_64 engine{std::random_device{}()};
  const uint64_t hi = engine(), lo = engine();
  _VGUID g{};
  g.data1 = uint32_t(hi >> 32);
  g.data2 = uint16_t(hi >> 16);
  g.data3 = uint16_t((hi & 0x0fff) | 0x4000);  // version 4
  for (int i = 0; i < 8; ++i) g.data4[i] = uint8_t(lo >> (8 * (7 - i)));
  g.data4[0] = uint8_t((g.data4[0] & 0x3f) | 0x80);  // RFC 4122 variant
  return g;
}

void* RookLoadLibraryW(const std::u16string& path, void*, uint32_t) {
  if (path.empty()) return nullptr;
  // RTLD_NOW makes an unresolved function symbol fail the load here instead of at a later call.
  return dlopen(StringUtils::VUTF16ToPath(path).c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* RookGetProcAddress(void* library, const char* name) {
  return library && name ? dlsym(library, name) : nullptr;
}

void RookUnloadLibrary(void* library) {
  if (library) dlclose(library);
}

std::string RookLibraryError() {
  // dlerror clears the message it returns, so a second call in a row gives an empty text.
  const char* e = dlerror();
  return e ? e : "";
}

uint32_t RookAudioSampleSizeToBitsPerSample(uint32_t code) {
  switch (code) {
    case 1:
      return 8;
    case 2:
      return 16;
    case 4:
      return 24;
    case 8:
      return 32;
    case 16:
      return 32;
    case 32:
      return 64;
    default:
      return 16;
  }
}

// Not a full inverse: code 16 reads as 32 bits, and 32 bits comes back as code 8.
uint32_t BitsPerSampleToRookAudioSampleSize(uint32_t bits) {
  switch (bits) {
    case 8:
      return 1;
    case 24:
      return 4;
    case 32:
      return 8;
    case 64:
      return 32;
    default:
      return kRookSampleSize16;
  }
}

}  // namespace Quarry
