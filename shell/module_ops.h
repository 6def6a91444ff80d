// Small operations the module offers beside its interfaces.  They behave the
// same wherever they are used; of them only the container's delay setter has
// a caller in the plug-in (the multiplexer's set-up of the container).  A
// null record is left alone.
#pragma once

#include <cstdint>
#include <cstring>

#include "f4v/f4v_container.h"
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

// The F4V container's audio delay (in its time-scale units: the start of an
// encode gives the encoder delay in 90 kHz units), which the container's
// sound track starts after.  A null container: kVErrNullPointer.
inline VResult SetContainerAudioDelay(Quarry::CFLVF4VContainer* container, int32_t delay) {
  if (!container) return kVErrNullPointer;
  container->audioDelay = delay;
  return kVOk;
}
