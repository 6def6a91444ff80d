// A reader of WAV files (RIFF/WAVE) from a file or a pipe, giving 32-bit
// float samples, the form a host pushes to a writer.  PCM of 8, 16, 24 and
// 32 bits and IEEE float of 32 and 64 bits are read, plain or in the
// extensible form, at any rate from 1 Hz to 768 kHz, with one or two
// channels.  A header that is malformed or claims more than the file holds
// is refused with a message naming the file; a stream written without
// sizes (0 or 0xFFFFFFFF, as a tool writing to a pipe leaves them) is read
// to its end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/foundation/output_file.h"

namespace brisk {

struct WavInfo {
  int32_t sampleRate = 0;
  int32_t channels = 0;
  int32_t bitsPerSample = 0;  // of the stored samples
  bool isFloat = false;
  // Sample frames in the data chunk; -1 when the stream gives no size.
  int64_t frames = -1;
  double Seconds() const { return frames >= 0 && sampleRate > 0 ? double(frames) / sampleRate : -1.0; }
};

inline constexpr int32_t kWavMaxRate = 768000;

class WavReader {
 public:
  WavReader() = default;
  ~WavReader();
  WavReader(const WavReader&) = delete;
  WavReader& operator=(const WavReader&) = delete;

  // Opens the file ("-" is standard input) and reads the header up to the
  // first sample.  False with Error() set when it is not a WAV file this
  // reader reads.
  bool Open(const std::string& path);
  // Reads up to maxFrames sample frames as interleaved floats (full scale
  // +-1.0) into out (resized to what was read x channels).  Returns the
  // frames read (0 at the end), -1 with Error() set for a read error or a
  // stream cut inside a sample frame.
  int64_t Read(std::vector<float>& out, int64_t maxFrames);

  const WavInfo& Info() const { return info_; }
  const std::string& Error() const { return error_; }
  const FileIdentity& Identity() const { return identity_; }

 private:
  bool Fail(const std::string& message);
  bool ReadExact(void* data, size_t n);

  std::FILE* file_ = nullptr;
  std::string path_;
  WavInfo info_;
  std::string error_;
  FileIdentity identity_;
  int64_t dataLeft_ = -1;  // bytes of the data chunk still to read; -1 to the end
  std::vector<uint8_t> raw_;
};

}  // namespace brisk
