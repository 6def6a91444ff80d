/*
 * Reads raw 4:2:0 video frame by frame from a file that holds one text header line and then, for
 * each frame, a short text line and three planes. Open keeps the parsed header and the offset of
 * the first frame; Next takes its plane sizes from that header and Rewind seeks to that offset, so
 * Open has to succeed before either is of use. ReadLine serves both kinds of text line, and Fail
 * stores the message that Error returns.
 */
#include "bench/vp6/y4m.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/types.h>

namespace briskbench {

namespace {

// Bounds the stream header and the frame header lines alike, so a binary file without a newline is
// not read whole into memory. Open's error text repeats the number: change both together.
constexpr size_t kMaxHeaderLine = 4096;
constexpr char kMagic[] = "YUV4MPEG2";

// A decimal number of at most 18 digits (no sign); false otherwise.
bool ParseCount(const std::string& text, int64_t* value) {
  // Eighteen nines are below the int64_t maximum of about 9.2e18, so v * 10 cannot overflow below.
  // A failing call leaves *value alone.
  if (text.empty() || text.size() > 18) return false;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

bool Is420(const std::string& chroma) {
  return chroma.empty() || chroma == "420" || chroma == "420jpeg" || chroma == "420mpeg2" ||
         chroma == "420paldv";
}

}  // namespace

Y4MReader::~Y4MReader() {
  if (file_) std::fclose(file_);
}

bool Y4MReader::Fail(const std::string& message) {
  error_ = path_.empty() ? message : path_ + ": " + message;
  return false;
}

// Fills a local copy, so *info changes only on success. A repeated tag replaces the earlier one.
bool Y4MReader::ParseHeader(const std::string& line, Y4MInfo* info, std::string* error) {
  Y4MInfo in;
  auto fail = [&](const std::string& m) {
    *error = m;
    return false;
  };
  // The byte after the magic has to be a space or the end of the line: "YUV4MPEG2X" fails here,
  // while a bare "YUV4MPEG2" passes and fails later for its missing width.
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
    // find gives npos for the last token; min turns that into the end of the line.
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
        const size_t colon = value.find(':');
        int64_t a = 0, b = 0;
        // The order of the tests matters: the colon is checked before substr uses it, and b < 1
        // before the division. F30000:1001 gives a = 30000 and b = 1001, about 29.97 fps.
        if (colon == std::string::npos || !ParseCount(value.substr(0, colon), &a) ||
            !ParseCount(value.substr(colon + 1), &b) || a < 1 || b < 1 || a > INT32_MAX ||
            b > INT32_MAX || double(a) / double(b) > 1000.0)
          return fail("bad frame rate \"" + value + "\" (F<num>:<den>, both positive, at most 1000 fps)");
        in.rateNum = a;
        in.rateDen = b;
        haveF = true;
        break;
      }
      case 'C':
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
  if (!haveW || !haveH) return fail("the header gives no width (W) or height (H)");
  if (!haveF) return fail("the header gives no frame rate (F)");
  if (!Is420(in.chroma))
    return fail("chroma \"C" + in.chroma +
                "\" is not read: only 4:2:0 (C420jpeg, C420mpeg2, C420paldv, C420 or no C tag)");
  *info = in;
  return true;
}

int Y4MReader::ReadLine(std::string& line, size_t max) {
  line.clear();
  for (;;) {
    const int c = std::fgetc(file_);
    // A last line without a newline counts as cut, even if its text is complete. The bytes read so
    // far stay in line, and Open uses them to pick its message.
    if (c == EOF) return line.empty() ? 0 : -1;
    if (c == '\n') return 1;
    if (line.size() >= max) return -1;
    line.push_back(char(c));
  }
}

bool Y4MReader::Open(const std::string& path) {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  path_ = path;
  framesRead_ = 0;
  file_ = std::fopen(path.c_str(), "rb");
  if (!file_) return Fail(std::string("cannot open: ") + std::strerror(errno));
  std::string line;
  const int r = ReadLine(line, kMaxHeaderLine);
  if (r == 0) return Fail("empty file");
  if (r < 0) {
    if (line.compare(0, sizeof(kMagic) - 1, kMagic) != 0)
      return Fail("not a YUV4MPEG2 file (the first line does not start with \"YUV4MPEG2 \")");
    return Fail("the header line is cut or longer than 4096 bytes");
  }
  std::string message;
  if (!ParseHeader(line, &info_, &message)) return Fail(message);
  dataStart_ = int64_t(ftello(file_));
  return true;
}

bool Y4MReader::Rewind() {
  if (!file_) return Fail("not open");
  // A successful seek also clears the end-of-file state, so this works after Next has returned 0.
  if (fseeko(file_, off_t(dataStart_), SEEK_SET) != 0) return Fail("cannot seek back to the first frame");
  framesRead_ = 0;
  return true;
}

int Y4MReader::Next(std::vector<uint8_t>& y, std::vector<uint8_t>& u, std::vector<uint8_t>& v) {
  if (!file_) {
    Fail("not open");
    return -1;
  }
  std::string line;
  const int r = ReadLine(line, kMaxHeaderLine);
  if (r == 0) return 0;
  const std::string where = "frame " + std::to_string(framesRead_ + 1) + ": ";
  if (r < 0 || line.compare(0, 5, "FRAME") != 0 || (line.size() > 5 && line[5] != ' ')) {
    Fail(where + "no FRAME header where one should start (a wrong size in the header or a damaged file)");
    return -1;
  }
  // A 5 x 3 picture has 15 luma bytes and 3 x 2 = 6 bytes in each chroma plane.
  const size_t luma = size_t(info_.width) * size_t(info_.height);
  const size_t chroma = size_t(info_.ChromaWidth()) * size_t(info_.ChromaHeight());
  y.resize(luma);
  u.resize(chroma);
  v.resize(chroma);
  if (std::fread(y.data(), 1, luma, file_) != luma || std::fread(u.data(), 1, chroma, file_) != chroma ||
      std::fread(v.data(), 1, chroma, file_) != chroma) {
    Fail(where + "truncated (the file ends inside the frame)");
    return -1;
  }
  ++framesRead_;
  return 1;
}

}  // namespace briskbench
