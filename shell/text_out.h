// Texts handed to the host: *length receives the length in UTF-16 units
// without the terminator; with a buffer, the text and its terminator are
// copied into it.  The buffer's room is the caller's business: hosts ask for
// the length first.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "sdk/vresult.h"

inline VResult TextOut(std::u16string_view text, VWChar* buffer, uint32_t* length) {
  if (!length) return kVErrNullPointer;
  *length = uint32_t(text.size());
  if (buffer) {
    std::memcpy(buffer, text.data(), text.size() * sizeof(VWChar));
    buffer[text.size()] = 0;
  }
  return kVOk;
}
