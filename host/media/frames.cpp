/*
 * Produces BGRA pictures from raw files, from Y4M planes and from a generated pattern, and makes
 * the pattern's sound. The reader has to be opened before frames are taken or rewound, and its
 * failures go through Fail, which keeps the message. The conversion and pattern functions hold no
 * state between calls: they resize the caller's buffer and fill it from their arguments alone.
 */
#include "host/media/frames.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace brisk {

BgraReader::~BgraReader() {
  if (file_) std::fclose(file_);
}

// The result is false in every case, so a bool method can return the call itself, while Next calls
// it and then returns -1.
bool BgraReader::Fail(const std::string& message) {
  error_ = (path_ == "-" ? std::string("standard input") : path_) + ": " + message;
  return false;
}

bool BgraReader::Open(const std::string& path, int32_t width, int32_t height, bool rewindable) {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  path_ = path;
  error_.clear();
  read_ = 0;
  if (width < 1 || height < 1 || width > kY4MMaxDimension || height > kY4MMaxDimension)
    return Fail("BGRA frame size " + std::to_string(width) + "x" + std::to_string(height) + " (1 to " +
                std::to_string(kY4MMaxDimension) + " each)");
  width_ = width;
  height_ = height;
  const int fd = OpenForReading(path, rewindable, true, &error_);
  if (fd < 0) return false;
  struct stat st;
  regular_ = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  identity_ = FileIdentity::OfDescriptor(fd);
  // On success the stream owns the descriptor and fclose closes both. On failure the descriptor
  // still belongs to this method, which has to close it.
  file_ = fdopen(fd, "rb");
  if (!file_) {
    close(fd);
    return Fail(std::string("cannot read: ") + std::strerror(errno));
  }
  frames_ = -1;
  if (regular_) {
    // The width is widened first so that the product is formed in 64 bits. A 4x2 picture takes 32
    // bytes, so a 96-byte file holds 3 frames and a 100-byte file is refused. An empty file passes
    // with 0 frames.
    const int64_t frame = int64_t(width) * height * 4;
    if (st.st_size % frame != 0)
      return Fail(std::to_string(st.st_size) + " bytes is not a whole number of " + std::to_string(width) + "x" +
                  std::to_string(height) + " BGRA frames (" + std::to_string(frame) + " bytes each)");
    frames_ = int64_t(st.st_size) / frame;
  }
  return true;
}

bool BgraReader::Rewind() {
  if (!file_) return Fail("not open");
  if (!regular_) return Fail("a pipe cannot be read a second time");
  if (fseeko(file_, 0, SEEK_SET) != 0) return Fail("cannot seek back to the first frame");
  read_ = 0;
  return true;
}

int BgraReader::Next(std::vector<uint8_t>& bgra) {
  if (!file_) {
    Fail("not open");
    return -1;
  }
  const size_t frame = size_t(width_) * size_t(height_) * 4;
  // A regular file ends at the count taken in Open, even if it has grown since. For a pipe frames_
  // is -1, and the end is found by reading.
  if (frames_ >= 0 && read_ >= frames_) return 0;
  bgra.resize(frame);
  const size_t got = std::fread(bgra.data(), 1, frame, file_);
  // The end is clean only when it falls between two frames. A partly filled frame goes on to the
  // next test and is an error.
  if (got == 0 && std::feof(file_)) return 0;
  if (got != frame) {
    Fail("frame " + std::to_string(read_ + 1) +
         (std::ferror(file_) ? ": read failed: " + std::string(std::strerror(errno))
                             : ": truncated (the stream ends inside the frame)"));
    return -1;
  }
  ++read_;
  return 1;
}

namespace {

uint8_t Clamp255(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

void Y4MToBgra(const Y4MInfo& info, const std::vector<uint8_t>& y, const std::vector<uint8_t>& u,
               const std::vector<uint8_t>& v, std::vector<uint8_t>& bgra) {
  const int32_t w = info.width, h = info.height, cw = info.ChromaWidth();
  const bool mono = info.layout == Y4MLayout::kMono;
  const int32_t sx = info.layout == Y4MLayout::k444 ? 0 : 1;  // chroma shift across
  const int32_t sy = info.layout == Y4MLayout::k420 ? 1 : 0;  // and down
  bgra.resize(size_t(w) * size_t(h) * 4);
  for (int32_t r = 0; r < h; ++r) {
    const uint8_t* yr = y.data() + size_t(r) * w;
    // With 4:2:0, rows 0 and 1 share chroma row 0 and rows 2 and 3 share row 1. With 4:2:2 and
    // 4:4:4 the shift is 0 and each row has its own.
    const uint8_t* ur = mono ? nullptr : u.data() + size_t(r >> sy) * cw;
    const uint8_t* vr = mono ? nullptr : v.data() + size_t(r >> sy) * cw;
    uint8_t* out = bgra.data() + size_t(r) * w * 4;
    for (int32_t x = 0; x < w; ++x) {
      // BT.601 limited range in 16-bit fixed point: 1.164 (Y - 16), and the
      // chroma terms 1.596, 0.392, 0.813 and 2.017 (255/219, 255/224 and the BT.601 weights).
      const int32_t c = 76309 * (int32_t(yr[x]) - 16);
      const int32_t d = mono ? 0 : int32_t(ur[x >> sx]) - 128;
      const int32_t e = mono ? 0 : int32_t(vr[x >> sx]) - 128;
      // Adding 32768, half of 65536, makes the shift round to the nearest value. With neutral
      // chroma, Y = 235 gives (76309 * 219 + 32768) >> 16 = 255 and Y = 16 gives 0. Y outside 16
      // to 235 or strong chroma can leave the byte range, hence the clamp.
      out[4 * x + 0] = Clamp255((c + 132201 * d + 32768) >> 16);
      out[4 * x + 1] = Clamp255((c - 25675 * d - 53279 * e + 32768) >> 16);
      out[4 * x + 2] = Clamp255((c + 104597 * e + 32768) >> 16);
      out[4 * x + 3] = 255;
    }
  }
}

void PatternFrame(int32_t width, int32_t height, int64_t frame, bool alpha, std::vector<uint8_t>& bgra) {
  // The entries are in red, green, blue order, the reverse of the output, so index 2 goes to blue
  // below.
  static const uint8_t kBars[8][3] = {{235, 235, 235}, {16, 235, 235}, {235, 235, 16}, {16, 235, 16},
                                      {235, 16, 235},  {16, 16, 235},  {235, 16, 16},  {16, 16, 16}};
  bgra.resize(size_t(width) * size_t(height) * 4);
  const int64_t shift = frame * 2;  // the bars scroll two pixels a frame
  const int32_t box = std::max(8, std::min(width, height) / 5);
  // The lower bound of 1 keeps the remainders below from dividing by zero when the box is as large
  // as the picture, as with a width of 8.
  const int32_t span = std::max(1, width - box), rise = std::max(1, height - box);
  const int64_t bx = (frame * 5) % (2 * span), by = (frame * 3) % (2 * rise);
  // Folding the upper half of the cycle back makes the box bounce. With a span of 100, frame 15
  // puts it at 75 on the way out, and frame 25 gives 125, which folds to 75 on the way back.
  const int32_t boxX = int32_t(bx < span ? bx : 2 * span - bx), boxY = int32_t(by < rise ? by : 2 * rise - by);
  const int32_t barRow = height - std::max(2, height / 12);
  const double cx = width / 2.0, cy = height / 2.0, radius = std::min(width, height) * 0.4;
  for (int32_t r = 0; r < height; ++r) {
    uint8_t* out = bgra.data() + size_t(r) * width * 4;
    for (int32_t x = 0; x < width; ++x) {
      uint8_t b, g, red;
      if (x >= boxX && x < boxX + box && r >= boxY && r < boxY + box) {
        b = 40, g = 200, red = 250;  // the moving box
      } else if (r >= barRow) {
        // The frame counter: 16 cells, one bit of the frame number each.
        const int32_t cell = int32_t(int64_t(x) * 16 / width);
        // The leftmost cell is bit 15 and the rightmost bit 0, so frame 5 lights cells 13 and 15.
        // The row repeats after 65536 frames.
        const bool on = (frame >> (15 - cell)) & 1;
        b = g = red = on ? 235 : 16;
      } else {
        // At width 640 a bar is 80 pixels wide. At frame 40 the shift is 80, so x = 0 shows bar 1:
        // the bars move to the left.
        const int32_t bar = int32_t(((int64_t(x) + shift) * 8 / std::max(1, width)) % 8);
        const int32_t shade = (r * 64) / std::max(1, barRow);  // a gentle gradient down the bars
        b = Clamp255(kBars[bar][2] - shade);
        g = Clamp255(kBars[bar][1] - shade);
        red = Clamp255(kBars[bar][0] - shade);
      }
      uint8_t a = 255;
      if (alpha) {
        const double dist = std::hypot(x + 0.5 - cx, r + 0.5 - cy);
        // Alpha is full up to three quarters of the radius and falls evenly to 0 at the radius.
        // With a radius of 40 it is 255 up to 30 and about half at 35. The 0.5 offsets measure
        // from pixel centres.
        a = Clamp255(int32_t(std::lround(255.0 * std::clamp((radius - dist) / (radius * 0.25), 0.0, 1.0))));
      }
      out[4 * x + 0] = b;
      out[4 * x + 1] = g;
      out[4 * x + 2] = red;
      out[4 * x + 3] = a;
    }
  }
}

void PatternTone(int32_t sampleRate, int32_t channels, int64_t first, int64_t frames, std::vector<float>& out) {
  out.resize(size_t(std::max<int64_t>(frames, 0)) * size_t(channels));
  constexpr double kTwoPi = 6.283185307179586;
  for (int64_t i = 0; i < frames; ++i) {
    const int64_t n = first + i;
    // Both tones have a whole number of cycles in a second, so restarting the phase at each second
    // leaves no jump. At 48000 Hz the first 4800 samples of a second are the beep, which is 88
    // full cycles.
    const int64_t inSecond = n % sampleRate;
    const double f = inSecond < sampleRate / 10 ? 880.0 : 440.0;
    // The phase from the sample's place within its second keeps the tone
    // exact however long the stream runs.
    const float s = float(0.25 * std::sin(kTwoPi * f * double(inSecond) / sampleRate));
    for (int32_t c = 0; c < channels; ++c) out[size_t(i) * channels + c] = s;
  }
}

}  // namespace brisk
