// The base of the host's object model: reference counting and interface
// queries by 16-byte id.  Interfaces are abstract classes with no virtual
// destructor, so the host and the plug-in share one vtable layout; objects
// destroy themselves when their last reference goes.
#pragma once

#include "sdk/vresult.h"

namespace sdk_detail {
constexpr uint32_t HexDigit(char c) {
  return c >= '0' && c <= '9'   ? uint32_t(c - '0')
         : c >= 'a' && c <= 'f' ? uint32_t(c - 'a' + 10)
         : c >= 'A' && c <= 'F' ? uint32_t(c - 'A' + 10)
                                : throw "not a hex digit";
}
constexpr uint32_t Hex(const char* s, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v * 16 + HexDigit(s[i]);
  return v;
}
}  // namespace sdk_detail

// An interface id from its registry form without braces,
// "2119EE57-0EEA-470F-AE16-BF0590B403E2".
consteval _VGUID VGuid(const char (&s)[37]) {
  using sdk_detail::Hex;
  if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') throw "malformed id";
  _VGUID g{Hex(s, 8), uint16_t(Hex(s + 9, 4)), uint16_t(Hex(s + 14, 4)), {}};
  g.data4[0] = uint8_t(Hex(s + 19, 2));
  g.data4[1] = uint8_t(Hex(s + 21, 2));
  for (int i = 0; i < 6; ++i) g.data4[2 + i] = uint8_t(Hex(s + 24 + 2 * i, 2));
  return g;
}

inline constexpr _VGUID IID_IVUnknown = VGuid("32849172-11D6-4014-9F64-DAD7749C181D");

class IVUnknown {
 public:
  // out receives the interface with one reference added, or null with
  // kVWarnNoInterface.
  virtual VResult VCALL QueryInterface(const _VGUID& iid, void** out) = 0;
  virtual uint32_t VCALL AddRef() = 0;
  virtual uint32_t VCALL Release() = 0;

 protected:
  ~IVUnknown() = default;
};
