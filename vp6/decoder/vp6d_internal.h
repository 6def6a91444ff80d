// What the decoder-side files share: the whole instance behind a decoder
// instance.
#pragma once

#include "vp6/decoder/vp6d.h"
#include "vp6/encoder/vp6e_internal.h"

// Every decoder instance is created as a whole encoder instance, and every
// encoder instance is a decoder instance, so the shared state is reached
// through the whole record.
inline VP6EncoderInstance* vp6d_whole(VP6DecoderInstance* d) { return static_cast<VP6EncoderInstance*>(d); }
inline const VP6EncoderInstance* vp6d_whole(const VP6DecoderInstance* d) {
  return static_cast<const VP6EncoderInstance*>(d);
}
