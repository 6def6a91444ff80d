// A reader of YUV4MPEG2 files with 4:2:0 chroma, the form ffmpeg writes and
// the bench clips use.  Every malformed header, unsupported chroma form or
// truncated frame is refused with a message; nothing is guessed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace briskbench {

struct Y4MInfo {
  int32_t width = 0;
  int32_t height = 0;
  int64_t rateNum = 0;  // frames per second = rateNum / rateDen
  int64_t rateDen = 0;
  std::string chroma;   // the C tag as written ("420jpeg"), empty when absent
  double Fps() const { return rateDen > 0 ? double(rateNum) / double(rateDen) : 0.0; }
  int32_t ChromaWidth() const { return (width + 1) / 2; }
  int32_t ChromaHeight() const { return (height + 1) / 2; }
  size_t FrameBytes() const {
    return size_t(width) * size_t(height) + 2 * size_t(ChromaWidth()) * size_t(ChromaHeight());
  }
};

// Sizes above this are refused before any frame memory is allocated.
inline constexpr int32_t kY4MMaxDimension = 16384;

class Y4MReader {
 public:
  Y4MReader() = default;
  ~Y4MReader();
  Y4MReader(const Y4MReader&) = delete;
  Y4MReader& operator=(const Y4MReader&) = delete;

  // Opens the file and reads its header.  False with Error() set when the
  // file cannot be opened or the header is not a 4:2:0 YUV4MPEG2 header.
  bool Open(const std::string& path);
  // Back to the first frame (for a second pass).
  bool Rewind();
  // Reads the next frame's planes into y (width x height), u and v
  // ((width + 1) / 2 x (height + 1) / 2 each), tightly packed.  Returns 1
  // for a frame, 0 at the clean end of the file, -1 (Error() set) for a
  // malformed frame header or a truncated frame.
  int Next(std::vector<uint8_t>& y, std::vector<uint8_t>& u, std::vector<uint8_t>& v);

  const Y4MInfo& Info() const { return info_; }
  const std::string& Error() const { return error_; }
  int64_t FramesRead() const { return framesRead_; }

  // Parses a stream header line (without its newline); exposed for tests.
  static bool ParseHeader(const std::string& line, Y4MInfo* info, std::string* error);

 private:
  bool Fail(const std::string& message);
  // Reads one line up to '\n' (not stored), at most max bytes.  1 line,
  // 0 clean end of file before any byte, -1 too long or cut.
  int ReadLine(std::string& line, size_t max);

  std::FILE* file_ = nullptr;
  std::string path_;
  Y4MInfo info_;
  std::string error_;
  int64_t dataStart_ = 0;
  int64_t framesRead_ = 0;
};

}  // namespace briskbench
