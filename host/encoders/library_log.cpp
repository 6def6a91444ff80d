/*
 * Installs an empty libavutil log callback once per process; both encoders' Create call it before
 * opening a codec.
 */
#include "host/encoders/library_log.h"

#include <cstdarg>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace host {

namespace {

void Drop(void*, int, const char*, va_list) {}

}  // namespace

void SilenceLibraryLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(&Drop); });
}

}  // namespace host
