/*
 * Reads a YUV4MPEG2 stream: one header line, then frames that each have their own header line
 * followed by the Y, U and V planes. Open parses the header and, for a regular file, walks through
 * the frames once to count them before going back to the first. Next takes the frame at the
 * current file position, so counting and rewinding must both leave the stream at dataStart_. A
 * pipe is read once, with its frame count unknown.
 */
#include "host/media/y4m.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace brisk {

namespace {

// Limits both the stream header and the frame headers, so input without a newline cannot make the
// line grow without end.
constexpr size_t kMaxHeaderLine = 4096;
constexpr char kMagic[] = "YUV4MPEG2";
// Frames grow their planes by at most this much ahead of the data.
constexpr size_t kReadChunk = size_t(1) << 20;

// A decimal number of at most 18 digits (no sign); false otherwise.
bool ParseCount(const std::string& text, int64_t* value) {
  // With 18 digits the value stays below 10^18, well inside int64_t, so the sum below cannot
  // overflow.
  if (text.empty() || text.size() > 18) return false;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

bool LayoutOf(const std::string& chroma, Y4MLayout* layout) {
  // These names differ in where the chroma samples lie, not in the size of the planes, so they
  // share one layout. A header without a C tag arrives here as an empty string and counts as
  // 4:2:0.
  if (chroma.empty() || chroma == "420" || chroma == "420jpeg" || chroma == "420mpeg2" || chroma == "420paldv") {
    *layout = Y4MLayout::k420;
  } else if (chroma == "422") {
    *layout = Y4MLayout::k422;
  } else if (chroma == "444") {
    *layout = Y4MLayout::k444;
  } else if (chroma == "mono") {
    *layout = Y4MLayout::kMono;
  } else {
    return false;
  }
  return true;
}

// "FRAME", alone or followed by its parameters.
bool IsFrameHeader(const std::string& line) {
  // A line shorter than five characters compares unequal, so line[5] is read only when it exists.
  // "FRAMES" is refused because its sixth character is not a space.
  return line.compare(0, 5, "FRAME") == 0 && (line.size() == 5 || line[5] == ' ');
}

}  // namespace

Y4MReader::~Y4MReader() { Close(); }

void Y4MReader::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

bool Y4MReader::Fail(const std::string& message) {
  const std::string name = path_ == "-" ? std::string("standard input") : path_;
  error_ = name.empty() ? message : name + ": " + message;
  return false;
}

// The fields are gathered in a local copy that is stored only at the end, so a header that fails
// leaves *info as it was.
bool Y4MReader::ParseHeader(const std::string& line, Y4MInfo* info, std::string* error) {
  Y4MInfo in;
  auto fail = [&](const std::string& m) {
    *error = m;
    return false;
  };
  // sizeof counts the terminating zero, hence the -1. The word must be followed by a space or the
  // end of the line, so "YUV4MPEG25" does not match.
  if (line.compare(0, sizeof(kMagic) - 1, kMagic) != 0 ||
      (line.size() > sizeof(kMagic) - 1 && line[sizeof(kMagic) - 1] != ' '))
    return fail("not a YUV4MPEG2 file (the first line does not start with \"YUV4MPEG2 \")");
  bool haveW = false, haveH = false, haveF = false;
  size_t pos = sizeof(kMagic) - 1;
  while (pos < line.size()) {
    if (line[pos] == ' ') {
      ++pos;
      continue;
    }
    // The last token has no space after it, and min turns find's npos into the line length. The
    // token has at least one character, because line[pos] is not a space here, so token[0] exists.
    const size_t end = std::min(line.find(' ', pos), line.size());
    const std::string token = line.substr(pos, end - pos);
    pos = end;
    const char tag = token[0];
    const std::string value = token.substr(1);
    int64_t n = 0;
    switch (tag) {
      case 'W':
        if (!ParseCount(value, &n) || n < 1 || n > kY4MMaxDimension)
          return fail("bad width \"" + value + "\" (1 to " + std::to_string(kY4MMaxDimension) + ")");
        in.width = int32_t(n);
        haveW = true;
        break;
      case 'H':
        if (!ParseCount(value, &n) || n < 1 || n > kY4MMaxDimension)
          return fail("bad height \"" + value + "\" (1 to " + std::to_string(kY4MMaxDimension) + ")");
        in.height = int32_t(n);
        haveH = true;
        break;
      case 'F': {
        // Any positive ratio of 32-bit counts: whether a rate can be coded
        // is the encoder's question, not the reader's.
        const size_t colon = value.find(':');
        int64_t a = 0, b = 0;
        // "30000:1001" gives a = 30000 and b = 1001. Zero is refused on both sides, so the rate is
        // never 0 and its denominator can be divided by.
        if (colon == std::string::npos || !ParseCount(value.substr(0, colon), &a) ||
            !ParseCount(value.substr(colon + 1), &b) || a < 1 || b < 1 || a > INT32_MAX || b > INT32_MAX)
          return fail("bad frame rate \"" + value + "\" (F<num>:<den>, both from 1 to 2147483647)");
        in.rateNum = a;
        in.rateDen = b;
        haveF = true;
        break;
      }
      case 'C':
        // Only stored here and judged after the loop. As with W, H and F, a repeated tag replaces
        // the earlier value.
        in.chroma = value;
        break;
      case 'I':
      case 'A':
      case 'X':
        break;  // interlacing, aspect and extensions do not change the planes
      default:
        return fail(std::string("unknown header tag '") + tag + "'");
    }
  }
  // Size and rate have no default to fall back on, unlike the chroma tag.
  if (!haveW || !haveH) return fail("the header gives no width (W) or height (H)");
  if (!haveF) return fail("the header gives no frame rate (F)");
  if (!LayoutOf(in.chroma, &in.layout))
    return fail("chroma \"C" + in.chroma +
                "\" is not read: only 8-bit 4:2:0 (C420jpeg, C420mpeg2, C420paldv, C420 or no C tag), "
                "C422, C444 and Cmono");
  *info = in;
  return true;
}

// Returns 1 for a whole line, whose newline is consumed but not stored, 0 when the stream gives
// nothing more, and -1 for a line that is cut off or longer than max. A read error also looks like
// the end, so callers that get 0 ask ferror. After -1 the line keeps what was read.
int Y4MReader::ReadLine(std::string& line, size_t max) {
  line.clear();
  for (;;) {
    const int c = std::fgetc(file_);
    if (c == EOF) return line.empty() ? 0 : -1;
    if (c == '\n') return 1;
    if (line.size() >= max) return -1;
    line.push_back(char(c));
  }
}

bool Y4MReader::Open(const std::string& path, bool rewindable) {
  Close();
  path_ = path;
  error_.clear();
  framesRead_ = 0;
  identity_ = FileIdentity();
  std::string message;
  const int fd = OpenForReading(path, rewindable, true, &message);
  if (fd < 0) {
    error_ = message;
    return false;
  }
  struct stat st;
  regular_ = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  fileSize_ = regular_ ? int64_t(st.st_size) : 0;
  identity_ = FileIdentity::OfDescriptor(fd);
  file_ = fdopen(fd, "rb");
  if (!file_) {
    // Saved first because close may change errno.
    const int e = errno;
    close(fd);
    return Fail(std::string("cannot read: ") + std::strerror(e));
  }
  std::string line;
  const int r = ReadLine(line, kMaxHeaderLine);
  if (r == 0) return Fail(std::ferror(file_) ? std::string("read failed: ") + std::strerror(errno) : "empty file");
  if (r < 0) {
    // The part that was read is enough to tell a file of another kind from a Y4M file with a
    // damaged header line.
    if (line.compare(0, sizeof(kMagic) - 1, kMagic) != 0)
      return Fail("not a YUV4MPEG2 file (the first line does not start with \"YUV4MPEG2 \")");
    return Fail("the header line is cut or longer than 4096 bytes");
  }
  if (!ParseHeader(line, &info_, &message)) return Fail(message);
  // The position just after the header line. It must be set before CountFrames runs, which seeks
  // back to it.
  dataStart_ = regular_ ? int64_t(ftello(file_)) : 0;
  frames_ = regular_ ? CountFrames() : -1;
  return true;
}

int64_t Y4MReader::CountFrames() {
  // Frame headers may carry parameters ("FRAME Ixyz"), so the file's size
  // does not tell the count: each header is read and its planes skipped.
  // The count stops before anything that is not a whole frame (which the
  // reading then reports).
  const int64_t frameBytes = int64_t(info_.FrameBytes());
  int64_t count = 0;
  std::string line;
  while (ReadLine(line, kMaxHeaderLine) > 0 && IsFrameHeader(line)) {
    const int64_t at = int64_t(ftello(file_));
    // The remaining size is tested before the seek, since seeking past the end of a file succeeds.
    // If frameBytes is 12, a frame with a plain "FRAME" line takes 18 bytes, so 40 bytes after the
    // header count as 2 frames.
    if (at < 0 || fileSize_ - at < frameBytes || fseeko(file_, off_t(frameBytes), SEEK_CUR) != 0) break;
    ++count;
  }
  // The walk often ends by hitting the end of the file. The flags are cleared because Next uses
  // ferror to tell a failed read from a clean end.
  clearerr(file_);
  if (fseeko(file_, off_t(dataStart_), SEEK_SET) != 0) return -1;
  return count;
}

bool Y4MReader::Rewind() {
  if (!file_) return Fail("not open");
  if (!regular_) return Fail("a pipe cannot be read a second time");
  if (fseeko(file_, off_t(dataStart_), SEEK_SET) != 0) return Fail("cannot seek back to the first frame");
  framesRead_ = 0;
  return true;
}

int64_t Y4MReader::FrameCountHint() const { return frames_; }

bool Y4MReader::ReadExact(std::vector<uint8_t>& v, size_t n) {
  // A buffer that already has the right size, as on later frames, is filled in place.
  if (v.size() == n) return std::fread(v.data(), 1, n, file_) == n;
  v.clear();
  while (v.size() < n) {
    const size_t have = v.size();
    // Memory grows only as data arrives, so a header that claims a huge picture costs little on a
    // short pipe. The first step is at most 1 MiB and later ones at most double the buffer: 3 MiB
    // is read as three steps of 1 MiB.
    const size_t grow = std::min(n - have, std::max(kReadChunk, have));
    v.resize(have + grow);
    if (std::fread(v.data() + have, 1, grow, file_) != grow) return false;
  }
  return true;
}

int Y4MReader::Next(std::vector<uint8_t>& y, std::vector<uint8_t>& u, std::vector<uint8_t>& v) {
  if (!file_) {
    Fail("not open");
    return -1;
  }
  std::string line;
  const int r = ReadLine(line, kMaxHeaderLine);
  // framesRead_ counts finished frames, so adding 1 names the current one, counted from 1.
  const std::string where = "frame " + std::to_string(framesRead_ + 1) + ": ";
  if (r == 0) {
    if (std::ferror(file_)) {
      Fail(where + "read failed: " + std::strerror(errno));
      return -1;
    }
    return 0;
  }
  if (r < 0 || !IsFrameHeader(line)) {
    Fail(where + "no FRAME header where one should start (a wrong size in the header or a damaged file)");
    return -1;
  }
  const size_t luma = size_t(info_.width) * size_t(info_.height);
  const size_t chroma = size_t(info_.ChromaWidth()) * size_t(info_.ChromaHeight());
  // Checked before the planes are read, so a file that is cut short is refused without its frame
  // being read. The size is fetched again only when the known one is too small.
  if (regular_) {
    const int64_t at = int64_t(ftello(file_));
    struct stat st;
    // A file still being written may have grown since it was opened.
    if (at >= 0 && fileSize_ - at < int64_t(luma + 2 * chroma) && fstat(fileno(file_), &st) == 0)
      fileSize_ = int64_t(st.st_size);
    if (at < 0 || fileSize_ - at < int64_t(luma + 2 * chroma)) {
      Fail(where + "truncated (the file ends inside the frame)");
      return -1;
    }
  }
  // The planes lie in the stream in this order, and the first one that fails stops the rest. The
  // caller's buffers may then be partly overwritten.
  if (!ReadExact(y, luma) || !ReadExact(u, chroma) || !ReadExact(v, chroma)) {
    Fail(where + (std::ferror(file_) ? std::string("read failed: ") + std::strerror(errno)
                                     : std::string("truncated (the stream ends inside the frame)")));
    return -1;
  }
  ++framesRead_;
  return 1;
}

}  // namespace brisk
