// The pictures a host pushes to a writer are 32-bit BGRA frames.  This file
// holds what makes them: raw BGRA files (the input for VP6 with alpha), the
// conversion of Y4M pictures (BT.601, limited range, the matrix the VP6
// encoder converts back with), and the built-in moving test pattern with
// its tone.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/media/y4m.h"
#include "platform/foundation/output_file.h"

namespace brisk {

// Raw BGRA frames of width x height x 4 bytes each, back to back, from a
// file or a pipe ("-" is standard input).
class BgraReader {
 public:
  BgraReader() = default;
  ~BgraReader();
  BgraReader(const BgraReader&) = delete;
  BgraReader& operator=(const BgraReader&) = delete;

  // Sizes from 1 to kY4MMaxDimension.  A regular file must hold whole
  // frames; with rewindable only a regular file is taken.
  bool Open(const std::string& path, int32_t width, int32_t height, bool rewindable = false);
  bool Rewind();
  // The next frame (tightly packed rows): 1, 0 at the clean end, -1 with
  // Error() set for a frame cut short or a read error.
  int Next(std::vector<uint8_t>& bgra);
  // Frames of a regular file, -1 for a pipe.
  int64_t FrameCount() const { return frames_; }
  const std::string& Error() const { return error_; }
  const FileIdentity& Identity() const { return identity_; }

 private:
  bool Fail(const std::string& message);

  std::FILE* file_ = nullptr;
  std::string path_, error_;
  FileIdentity identity_;
  int32_t width_ = 0, height_ = 0;
  int64_t frames_ = -1, read_ = 0;
  bool regular_ = false;
};

// One Y4M picture as BGRA with an opaque alpha (255): BT.601 limited range,
// chroma of 4:2:0 and 4:2:2 taken from the sample that covers each pixel.
// bgra is resized to width x height x 4.
void Y4MToBgra(const Y4MInfo& info, const std::vector<uint8_t>& y, const std::vector<uint8_t>& u,
               const std::vector<uint8_t>& v, std::vector<uint8_t>& bgra);

// The built-in test pattern: colour bars that scroll, a box that moves
// across them and a bar that tells the frames apart; with alpha, a soft
// circle is opaque and the rest fades.  Every frame depends only on its
// number, so passes and runs agree.
void PatternFrame(int32_t width, int32_t height, int64_t frame, bool alpha, std::vector<uint8_t>& bgra);

// The pattern's sound: a 440 Hz tone at a quarter of full scale that
// beeps at 880 Hz for the first tenth of every second, as interleaved
// floats from sample frame `first` on.
void PatternTone(int32_t sampleRate, int32_t channels, int64_t first, int64_t frames, std::vector<float>& out);

}  // namespace brisk
