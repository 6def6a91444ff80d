// Basic types shared by the host and the plug-in: result codes, interface
// ids, UTF-16 text and four-character codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Calling-convention and export decoration.  The host SDK decorates its
// entry points for the Windows calling convention; on x86-64 Linux there is
// one convention, so the macro stays empty.
#define VCALL

#if defined(__GNUC__)
#define VEXPORT __attribute__((visibility("default")))
#else
#define VEXPORT
#endif

// Every interface method answers with a 32-bit result code (see vresult.h).
using VResult = uint32_t;

// One 16-bit unit of host text.  Never wchar_t: that is 32 bits here.
using VWChar = char16_t;

// Interface id, in the Windows GUID layout: compared field by field.
struct _VGUID {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};
using VGUID = _VGUID;
static_assert(sizeof(_VGUID) == 16);
static_assert(offsetof(_VGUID, data2) == 4 && offsetof(_VGUID, data3) == 6 &&
              offsetof(_VGUID, data4) == 8);

// Field-by-field comparison of two interface ids: the 32-bit value, the two
// 16-bit values, then the eight bytes in order.
constexpr bool VGuidFieldsEqual(const _VGUID& a, const _VGUID& b) {
  if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.data4[i] != b.data4[i]) return false;
  return true;
}

// A four-character code as the host packs it: the first character in the
// most significant byte, so "FLVN" reads 'F','L','V','N' when written
// big-endian.
constexpr uint32_t VFourCC(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
         (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}
