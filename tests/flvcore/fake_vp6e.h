// A test double of the VP6 encoder interface: it records what the FLV core
// asks of it and writes small deterministic frames, so the wrapper's packet
// building can be checked without the real encoder.
#pragma once

#include <cstdint>
#include <vector>

#include "vp6/encoder/vp6e.h"

namespace fake_vp6 {

struct Control {
  const VP6EncoderInstance* instance;
  int32_t code;
};

struct State {
  int32_t startResult = 1;        // 0 refuses every start
  int32_t refuseStartNumber = 0;  // refuse only the n-th start (1-based), 0 none
  int32_t compressResult = 0;     // non-zero: every compress returns it
  int32_t dropEvery = 0;          // every n-th frame of the picture instance is dropped
  bool fillCapacity = false;      // every frame takes the whole capacity it is given
  int32_t starts = 0;
  int32_t globalInits = 0;
  int32_t colorconvSelects = 0;
  std::vector<VP6EncoderConfig> configs;  // in start order
  std::vector<const VP6EncoderInstance*> instances;
  std::vector<Control> controls;
  std::vector<uint32_t> capacities;
  int32_t live = 0;  // started and not stopped
};

State& Get();
void Reset();
// Frame bytes the double writes: [key, frame number, sum of the Y plane (4
// bytes, big-endian), 0xAB...] with a length of 16 + frame number % 5.
int32_t FrameLength(int32_t frameNumber);

}  // namespace fake_vp6
