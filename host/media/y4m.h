// A reader of YUV4MPEG2 streams (the form `ffmpeg -f yuv4mpegpipe` writes),
// from a file or a pipe.  8-bit 4:2:0 (every siting), 4:2:2, 4:4:4 and
// monochrome pictures are read; every malformed header, other chroma form or
// truncated frame is refused with a message that names the file and the
// frame; nothing is guessed.  Memory follows the data: a header that claims
// a huge picture costs nothing until frames of that size really arrive, and
// a regular file too short for the frame it announces is refused before the
// frame is read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/foundation/output_file.h"

namespace brisk {

enum class Y4MLayout { k420, k422, k444, kMono };

struct Y4MInfo {
  int32_t width = 0;
  int32_t height = 0;
  int64_t rateNum = 0;  // frames per second = rateNum / rateDen, both 1 to 2^31 - 1
  int64_t rateDen = 0;
  std::string chroma;  // the C tag as written ("420jpeg"), empty when absent
  Y4MLayout layout = Y4MLayout::k420;

  double Fps() const { return rateDen > 0 ? double(rateNum) / double(rateDen) : 0.0; }
  bool Is420() const { return layout == Y4MLayout::k420; }
  // Size of each chroma plane (0 x 0 for monochrome).
  int32_t ChromaWidth() const {
    return layout == Y4MLayout::kMono ? 0 : layout == Y4MLayout::k444 ? width : (width + 1) / 2;
  }
  int32_t ChromaHeight() const {
    return layout == Y4MLayout::kMono ? 0 : layout == Y4MLayout::k420 ? (height + 1) / 2 : height;
  }
  size_t FrameBytes() const {
    return size_t(width) * size_t(height) + 2 * size_t(ChromaWidth()) * size_t(ChromaHeight());
  }
};

// Sizes above this are refused by the header.
inline constexpr int32_t kY4MMaxDimension = 16384;

class Y4MReader {
 public:
  Y4MReader() = default;
  ~Y4MReader();
  Y4MReader(const Y4MReader&) = delete;
  Y4MReader& operator=(const Y4MReader&) = delete;

  // Opens the file ("-" is standard input) and reads its header.  With
  // rewindable, only a regular file is taken (a second pass reads it
  // again).  False with Error() set when the file cannot be opened or the
  // header is not one this reader reads.
  bool Open(const std::string& path, bool rewindable = false);
  // Back to the first frame (for a second pass).
  bool Rewind();
  // Reads the next frame's planes into y (width x height), u and v (chroma
  // size each; empty for monochrome), tightly packed.  Returns 1 for a
  // frame, 0 at the clean end of the stream, -1 (Error() set) for a
  // malformed frame header, a truncated frame or a read error.
  int Next(std::vector<uint8_t>& y, std::vector<uint8_t>& u, std::vector<uint8_t>& v);

  const Y4MInfo& Info() const { return info_; }
  const std::string& Error() const { return error_; }
  int64_t FramesRead() const { return framesRead_; }
  // Of the open file, for the same-file checks of a run's outputs.
  const FileIdentity& Identity() const { return identity_; }
  // The whole frames a regular file held when it was opened (every frame
  // header read, whatever parameters it carries), -1 for a pipe.
  int64_t FrameCountHint() const;

  // Parses a stream header line (without its newline); exposed for tests.
  static bool ParseHeader(const std::string& line, Y4MInfo* info, std::string* error);

 private:
  bool Fail(const std::string& message);
  void Close();
  // Reads one line up to '\n' (not stored), at most max bytes.  1 line,
  // 0 clean end of file before any byte, -1 too long or cut.
  int ReadLine(std::string& line, size_t max);
  // Reads exactly n bytes into v, growing it only as data arrives.
  bool ReadExact(std::vector<uint8_t>& v, size_t n);
  // The whole frames after the header of a regular file; leaves the file at
  // the first frame.
  int64_t CountFrames();

  std::FILE* file_ = nullptr;
  std::string path_;
  Y4MInfo info_;
  std::string error_;
  FileIdentity identity_;
  bool regular_ = false;
  int64_t fileSize_ = 0;
  int64_t dataStart_ = 0;
  int64_t framesRead_ = 0;
  int64_t frames_ = -1;
};

}  // namespace brisk
