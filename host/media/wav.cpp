/*
 * Walks the chunks of a WAV stream up to the samples, then hands the samples out as floats. A
 * successful Open leaves the stream at the first sample, the checked format in info_ and the bytes
 * still to come in dataLeft_, and Read relies on all three. Open counts its position itself, so
 * files and pipes take the same path, but only a regular file has its chunk sizes checked against
 * a known length.
 */
#include "host/media/wav.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace brisk {

namespace {

// Put together byte by byte, lowest first, so the result depends on neither the machine's byte
// order nor the alignment of p.
uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// The tail the extensible form's sub-format shares with every plain format.
constexpr uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};

}  // namespace

WavReader::~WavReader() {
  if (file_) std::fclose(file_);
}

bool WavReader::Fail(const std::string& message) {
  error_ = (path_ == "-" ? std::string("standard input") : path_) + ": " + message;
  return false;
}

bool WavReader::ReadExact(void* data, size_t n) { return std::fread(data, 1, n, file_) == n; }

bool WavReader::Open(const std::string& path) {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  path_ = path;
  error_.clear();
  info_ = WavInfo();
  const int fd = OpenForReading(path, false, true, &error_);
  if (fd < 0) return false;
  struct stat st;
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const int64_t fileSize = regular ? int64_t(st.st_size) : -1;
  identity_ = FileIdentity::OfDescriptor(fd);
  file_ = fdopen(fd, "rb");
  if (!file_) {
    close(fd);
    return Fail(std::string("cannot read: ") + std::strerror(errno));
  }
  uint8_t head[12];
  if (!ReadExact(head, 12)) return Fail("not a WAV file (shorter than a RIFF header)");
  if (std::memcmp(head, "RF64", 4) == 0) return Fail("RF64 files are not read (only RIFF/WAVE)");
  if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
    return Fail("not a WAV file (no RIFF/WAVE header)");
  // Bytes consumed so far, starting after the 12-byte RIFF header. It must follow each read and
  // skip, since fileSize - at is what the size checks take as the rest of the file.
  int64_t at = 12;
  bool haveFormat = false;
  for (;;) {
    uint8_t chunk[8];
    // The loop is left with success only at a data chunk, so running out of chunk headers is an
    // error.
    if (!ReadExact(chunk, 8)) return Fail(haveFormat ? "no data chunk" : "no format chunk");
    at += 8;
    const uint32_t size = U32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (haveFormat) return Fail("two format chunks");
      // The fields read below need 16 bytes, and 1024 is the size of the buffer f, so the upper
      // limit keeps the read inside it.
      if (size < 16 || size > 1024) return Fail("a format chunk of " + std::to_string(size) + " bytes");
      uint8_t f[1024];
      if (!ReadExact(f, size)) return Fail("the format chunk is cut");
      // RIFF pads a chunk of odd length with one byte that its size does not count. Without this
      // step the next chunk header would be read one byte early.
      if (size & 1) std::fgetc(file_);
      at += size + (size & 1);
      uint16_t tag = U16(f);
      const int32_t channels = U16(f + 2);
      const uint32_t rate = U32(f + 4);
      const uint16_t block = U16(f + 12);
      const int32_t bits = U16(f + 14);
      if (tag == kFormatExtensible) {
        if (size < 40) return Fail("an extensible format chunk without its sub-format");
        // The real format tag is in the first two bytes of the sub-format, at offset 24, and the
        // other 14 must match the common tail.
        if (std::memcmp(f + 26, kSubFormatTail, sizeof kSubFormatTail) != 0 || U16(f + 24) == kFormatExtensible)
          return Fail("an extensible format whose sub-format is not PCM or float");
        tag = U16(f + 24);
      }
      if (tag != kFormatPcm && tag != kFormatFloat)
        return Fail("format " + std::to_string(tag) + " is not read (only PCM and IEEE float)");
      const bool isFloat = tag == kFormatFloat;
      if (isFloat ? (bits != 32 && bits != 64) : (bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return Fail(std::to_string(bits) + "-bit " + (isFloat ? "float" : "PCM") +
                    " is not read (PCM 8, 16, 24 or 32 bits; float 32 or 64)");
      if (channels < 1 || channels > 2)
        return Fail(std::to_string(channels) + " channels: only mono and stereo are taken");
      if (rate < 1 || rate > uint32_t(kWavMaxRate))
        return Fail("sample rate " + std::to_string(rate) + " Hz (1 to " + std::to_string(kWavMaxRate) + ")");
      // For 16-bit stereo this is 2 * 16 / 8 = 4 bytes. Read works out its step from the channels
      // and bits, so a header that disagrees is refused here.
      if (block != channels * bits / 8)
        return Fail("block size " + std::to_string(block) + " does not match " + std::to_string(channels) + " x " +
                    std::to_string(bits) + " bits");
      info_.sampleRate = int32_t(rate);
      info_.channels = channels;
      info_.bitsPerSample = bits;
      info_.isFloat = isFloat;
      haveFormat = true;
      continue;
    }
    if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat) return Fail("the data chunk comes before the format chunk");
      const int64_t block = int64_t(info_.channels) * info_.bitsPerSample / 8;
      // A writer that could not seek back leaves the size at 0 or all ones:
      // the samples then run to the end of the stream.
      if (size == 0 || size == 0xFFFFFFFFu) {
        dataLeft_ = -1;
        // The division drops a partial frame at the end: 1003 bytes with a block of 4 count as 250
        // frames. Read reports the 3 bytes left over as a truncation when it gets to them.
        info_.frames = regular ? (fileSize - at) / block : -1;
      } else {
        if (fileSize >= 0 && int64_t(size) > fileSize - at)
          return Fail("truncated: the data chunk claims " + std::to_string(size) + " bytes, the file holds " +
                      std::to_string(fileSize - at));
        if (size % block != 0)
          return Fail("the data chunk (" + std::to_string(size) + " bytes) is not whole sample frames of " +
                      std::to_string(block) + " bytes");
        // This limit keeps Read from taking chunks that follow the samples as sound.
        dataLeft_ = size;
        info_.frames = int64_t(size) / block;
      }
      return true;
    }
    // Any other chunk (LIST, fact, cue ...) is skipped, with its pad byte.
    const int64_t skip = int64_t(size) + (size & 1);
    if (fileSize >= 0 && skip > fileSize - at)
      return Fail("truncated: a '" + std::string(reinterpret_cast<const char*>(chunk), 4) + "' chunk claims " +
                  std::to_string(size) + " bytes");
    if (regular) {
      // A seek past the end of a file succeeds, so the check against fileSize has to come first.
      if (fseeko(file_, off_t(skip), SEEK_CUR) != 0) return Fail("cannot skip a chunk");
    } else {
      // A pipe cannot seek, so the bytes are read and dropped.
      for (int64_t i = 0; i < skip; ++i)
        if (std::fgetc(file_) == EOF) return Fail("the stream ends inside a chunk");
    }
    at += skip;
  }
}

int64_t WavReader::Read(std::vector<float>& out, int64_t maxFrames) {
  out.clear();
  if (!file_) {
    Fail("not open");
    return -1;
  }
  const size_t sampleBytes = size_t(info_.bitsPerSample / 8);
  const size_t block = sampleBytes * size_t(info_.channels);
  int64_t want = maxFrames;
  // With a known size the request shrinks to the frames that are left, so at the end want is 0 and
  // the call returns 0. A maxFrames of 0 or less does the same.
  if (dataLeft_ >= 0) want = std::min<int64_t>(want, dataLeft_ / int64_t(block));
  if (want <= 0) return 0;
  raw_.resize(size_t(want) * block);
  const size_t got = std::fread(raw_.data(), 1, raw_.size(), file_);
  if (std::ferror(file_)) {
    Fail(std::string("read failed: ") + std::strerror(errno));
    return -1;
  }
  // With a known size any short read is an error. Without one a short read is simply the end,
  // provided that it stops between sample frames.
  if (got % block != 0 || (dataLeft_ >= 0 && got < raw_.size())) {
    Fail("truncated: the stream ends inside the samples");
    return -1;
  }
  const int64_t frames = int64_t(got / block);
  if (dataLeft_ >= 0) dataLeft_ -= int64_t(got);
  out.resize(size_t(frames) * size_t(info_.channels));
  const uint8_t* p = raw_.data();
  for (float& s : out) {
    // The sign tells float from PCM of the same width: 32 is integer and -32 is float. Open admits
    // no other widths, so the default case is reached only by -64.
    switch (info_.isFloat ? -info_.bitsPerSample : info_.bitsPerSample) {
      case 8:
        // 8-bit PCM is unsigned with silence at 128, so 0 becomes -1.0 and 255 becomes about
        // 0.992.
        s = (float(p[0]) - 128.0f) / 128.0f;
        break;
      case 16:
        s = float(int16_t(U16(p))) / 32768.0f;
        break;
      case 24:
        // The three bytes fill the top of a 32-bit word, and the shift back down carries the sign
        // with it. FF FF FF becomes -1 and not 16777215.
        s = float(int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8) / 8388608.0f;
        break;
      case 32:
        // A double holds every 32-bit integer exactly, so rounding happens once, in the cast to
        // float.
        s = float(double(int32_t(U32(p))) / 2147483648.0);
        break;
      case -32: {
        const uint32_t u = U32(p);
        std::memcpy(&s, &u, 4);
        break;
      }
      default: {  // 64-bit float
        const uint64_t u = uint64_t(U32(p)) | uint64_t(U32(p + 4)) << 32;
        double d;
        std::memcpy(&d, &u, 8);
        s = float(d);
      }
    }
    // A float stream may carry anything; an encoder is given numbers.
    if (!std::isfinite(s)) s = 0.0f;
    p += sampleBytes;
  }
  return frames;
}

}  // namespace brisk
