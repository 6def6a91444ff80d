/*
 * Copies 32-bit pixel rows between two buffers, reversing the row order or forcing alpha to 255 as
 * the two format codes require. A process-wide count of LF_Initialize calls gates LF_Convert,
 * which checks all its arguments before it writes a byte.
 */
#include "platform/lumiframe/lumiframe.h"

#include <atomic>
#include <cstring>

namespace {
std::atomic<int32_t> gInitialised{0};

// The BGRA bit is required and unknown bits are refused: 0x1004 passes, 0x8 alone does not.
bool Supported(uint32_t format) {
  return (format & kLFFormatBGRA) &&
         (format & ~(kLFFormatBGRA | kLFFormatOpaque | kLFFormatBottomUp)) == 0;
}
}  // namespace

extern "C" {

int32_t LF_Initialize() {
  ++gInitialised;
  return kLFOk;
}

int32_t LF_Terminate() {
  // A failed exchange reloads n, so the loop retries with the current count and stops at 0; the
  // count cannot go negative. Afterwards n is the count before this call's decrement.
  int32_t n = gInitialised.load();
  while (n > 0 && !gInitialised.compare_exchange_weak(n, n - 1)) {
  }
  return n > 0 ? kLFOk : kLFNotInitialized;
}

int32_t LF_Convert(const void* source, int32_t sourceRowBytes, uint32_t sourceFormat,
                   void* destination, int32_t destinationRowBytes, uint32_t destinationFormat,
                   int32_t width, int32_t height, int32_t bytesPerPixel) {
  if (gInitialised.load() <= 0) return kLFNotInitialized;
  if (!source || !destination || width <= 0 || height <= 0 || bytesPerPixel != 4)
    return kLFBadArgument;
  if (!Supported(sourceFormat) || !Supported(destinationFormat)) return kLFUnsupportedFormat;
  const int64_t rowBytes = int64_t(width) * 4;
  if (sourceRowBytes < rowBytes || destinationRowBytes < rowBytes) return kLFBadArgument;

  // Only a difference in row order flips: from 0x1004 to 4 with height 3, output row 0 reads
  // source row 2. Two bottom-up formats copy straight.
  const bool flip = ((sourceFormat ^ destinationFormat) & kLFFormatBottomUp) != 0;
  const bool opaque = ((sourceFormat | destinationFormat) & kLFFormatOpaque) != 0;
  const auto* src = static_cast<const uint8_t*>(source);
  auto* dst = static_cast<uint8_t*>(destination);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* s = src + int64_t(flip ? height - 1 - y : y) * sourceRowBytes;
    uint8_t* d = dst + int64_t(y) * destinationRowBytes;
    // Copies the pixels only, so padding in the destination keeps its content; memcpy needs the
    // rows not to overlap.
    std::memcpy(d, s, size_t(rowBytes));
    if (opaque)
      for (int32_t x = 0; x < width; ++x) d[4 * x + 3] = 255;
  }
  return kLFOk;
}

}  // extern "C"
