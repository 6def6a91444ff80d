// Small operations the module offers beside its interfaces.  Nothing in the
// plug-in calls them; they behave the same wherever they are used.  A null
// record is left alone.
#pragma once

#include <cstdint>
#include <cstring>

#include "sdk/vresult.h"

// Returns its argument unchanged.
inline void* IdentityPointer(void* value) { return value; }

inline VResult ReturnZero() { return kVOk; }

inline void DoNothing() {}

// Two consecutive 32-bit values become 2 and 0.
inline void InitPair(uint32_t* pair) {
  if (!pair) return;
  pair[0] = 2;
  pair[1] = 0;
}

// A 32-byte record: 2 in its first 32-bit value, the other 28 bytes zero.
inline void* InitRecord32(void* record) {
  if (!record) return record;
  const uint32_t first = 2;
  std::memcpy(record, &first, sizeof first);
  std::memset(static_cast<uint8_t*>(record) + sizeof first, 0, 32 - sizeof first);
  return record;
}
