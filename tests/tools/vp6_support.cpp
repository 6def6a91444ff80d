/*
 * Makes test pictures, wraps coded frames in an FLV held in memory until it is saved, and has
 * ffmpeg read files back. For a comparison, decode_framemd5 gives the digests of the FLV's decoded
 * frames, raw_framemd5 those of pictures dumped with append_to, and framemd5_difference sets the
 * two lists side by side. The ffmpeg runs go through one bounded helper. moving_picture cuts its
 * frames from a larger source kept in static variables between calls, and run_first_pass feeds
 * those frames to the encoder.
 */
#include "tests/tools/vp6_support.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vp6test {

// Chroma sizes round up, so a 5x3 picture has 15 luma bytes and 3x2 = 6 bytes in each chroma
// plane. v takes its size from u, which works because u is declared, and so initialised, before
// it.
Picture::Picture(int32_t w, int32_t h)
    : width(w), height(h), y(size_t(w) * h), u(size_t((w + 1) / 2) * ((h + 1) / 2)), v(u.size()) {}

// Hands out the addresses of the planes, so the picture must outlive the image and its vectors
// must not be resized meanwhile.
VP6InputImage Picture::image() {
  return VP6InputImage{width, height, width, cw(), ch(), cw(), y.data(), u.data(), v.data()};
}

// Copies row by row because the frame's strides may differ from the tight ones here. The frame
// must hold at least w x h visible pixels.
Picture Picture::from_frame(const VP6FrameBuffer& f, int32_t w, int32_t h) {
  Picture p(w, h);
  for (int32_t r = 0; r < h; ++r) std::memcpy(&p.y[size_t(r) * w], f.y + ptrdiff_t(r) * f.y_stride, size_t(w));
  for (int32_t r = 0; r < p.ch(); ++r) {
    std::memcpy(&p.u[size_t(r) * p.cw()], f.u + ptrdiff_t(r) * f.uv_stride, size_t(p.cw()));
    std::memcpy(&p.v[size_t(r) * p.cw()], f.v + ptrdiff_t(r) * f.uv_stride, size_t(p.cw()));
  }
  return p;
}

Picture Picture::crop(int32_t w, int32_t h) const {
  Picture p(w, h);
  for (int32_t r = 0; r < h; ++r) std::memcpy(&p.y[size_t(r) * w], &y[size_t(r) * width], size_t(w));
  for (int32_t r = 0; r < p.ch(); ++r) {
    std::memcpy(&p.u[size_t(r) * p.cw()], &u[size_t(r) * cw()], size_t(p.cw()));
    std::memcpy(&p.v[size_t(r) * p.cw()], &v[size_t(r) * cw()], size_t(p.cw()));
  }
  return p;
}

void Picture::append_to(std::vector<uint8_t>& raw) const {
  raw.insert(raw.end(), y.begin(), y.end());
  raw.insert(raw.end(), u.begin(), u.end());
  raw.insert(raw.end(), v.begin(), v.end());
}

namespace {

// The helpers write big-endian, as FLV wants, and put_u8 keeps just the low 8 bits: put_u24 of
// 0x123456 appends 12, 34, 56 in hexadecimal.
void put_u8(std::vector<uint8_t>& b, uint32_t v) { b.push_back(uint8_t(v)); }
void put_u24(std::vector<uint8_t>& b, uint32_t v) {
  put_u8(b, v >> 16);
  put_u8(b, v >> 8);
  put_u8(b, v);
}
void put_u32(std::vector<uint8_t>& b, uint32_t v) {
  put_u8(b, v >> 24);
  put_u24(b, v);
}

}  // namespace

FlvWriter::FlvWriter(int32_t width, int32_t height, bool alpha, int32_t fps)
    : width_(width), height_(height), fps_(fps), alpha_(alpha) {
  // Signature, version 1, the flag for video without audio, and the header's own length of 9. The
  // zero after it is the size of the tag before the first one.
  const uint8_t header[9] = {'F', 'L', 'V', 1, 0x01, 0, 0, 0, 9};
  bytes_.assign(header, header + 9);
  put_u32(bytes_, 0);
}

void FlvWriter::tag(const std::vector<uint8_t>& body) {
  // Multiplying before dividing keeps rounding from adding up: at 30 fps frame 1 stands at 33 ms
  // and frame 30 at exactly 1000.
  const uint32_t ts = uint32_t(frames_ * 1000 / size_t(fps_));
  const size_t start = bytes_.size();
  put_u8(bytes_, 9);
  put_u24(bytes_, uint32_t(body.size()));
  put_u24(bytes_, ts & 0xFFFFFF);
  // FLV stores the low 24 bits of the time first and the top 8 bits after them.
  put_u8(bytes_, ts >> 24);
  put_u24(bytes_, 0);
  bytes_.insert(bytes_.end(), body.begin(), body.end());
  // The size is taken before these four bytes are appended, so it covers the 11-byte tag header
  // and the body: 111 for a body of 100.
  put_u32(bytes_, uint32_t(bytes_.size() - start));
  ++frames_;
}

void FlvWriter::add(const uint8_t* frame, size_t size, bool key) {
  std::vector<uint8_t> body;
  put_u8(body, (key ? 0x10 : 0x20) | 4);
  // Pixels by which the coded size exceeds the picture: horizontal, vertical.
  put_u8(body, (((16 - width_ % 16) % 16) << 4) | ((16 - height_ % 16) % 16));
  body.insert(body.end(), frame, frame + size);
  tag(body);
}

void FlvWriter::add_with_alpha(const uint8_t* picture, size_t picture_size, const uint8_t* alpha, size_t alpha_size,
                               bool key) {
  std::vector<uint8_t> body;
  put_u8(body, (key ? 0x10 : 0x20) | 5);
  // The outer % 16 turns the 16 of an exact multiple into 0, which fits the four bits. For 100x50
  // the excess is 12 and 14, giving 0xCE.
  put_u8(body, (((16 - width_ % 16) % 16) << 4) | ((16 - height_ % 16) % 16));
  // The length of the picture part tells a reader where the alpha part starts; that one runs to
  // the end of the tag.
  put_u24(body, uint32_t(picture_size));
  body.insert(body.end(), picture, picture + picture_size);
  body.insert(body.end(), alpha, alpha + alpha_size);
  tag(body);
}

bool FlvWriter::save(const std::string& path) const { return write_file(path, bytes_); }

std::string output_path_in(const char* dir, const std::string& name) {
  std::error_code ec;
  // An error here is not reported; it shows when the file in that folder is written.
  std::filesystem::create_directories(dir, ec);
  return std::string(dir) + "/" + name;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  return bool(f);
}

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, just like an empty file.
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

namespace {

// ffmpeg as a child, with a bound far beyond any decode here, so a hung
// decoder fails the test in place of stopping the suite.
ToolResult ffmpeg(std::vector<std::string> args) {
  args.insert(args.begin(), {"ffmpeg", "-nostdin", "-v", "error"});
  brisk_test::RunLimits limits;
  limits.timeoutSeconds = 600;
  return brisk_test::RunBounded(args, limits);
}

std::string size_of(int32_t w, int32_t h) { return std::to_string(w) + "x" + std::to_string(h); }
std::string scale_to(int32_t w, int32_t h) { return "scale=" + std::to_string(w) + ":" + std::to_string(h); }

}  // namespace

std::vector<std::string> framemd5_of(const std::string& text) {
  std::vector<std::string> md5;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // The digest is the last column of a frame's line, so the text after the last comma is taken,
    // less its leading blanks.
    const size_t comma = line.rfind(',');
    if (comma == std::string::npos) continue;
    size_t s = comma + 1;
    while (s < line.size() && line[s] == ' ') ++s;
    md5.push_back(line.substr(s));
  }
  return md5;
}

Decoded decode_framemd5(const std::string& flv, const std::string& pix_fmt) {
  Decoded d;
  d.result = ffmpeg({"-f", "flv", "-i", flv, "-pix_fmt", pix_fmt, "-f", "framemd5", "-"});
  d.md5 = framemd5_of(d.result.out);
  return d;
}

// A failed run is not reported here; it leaves the list short or empty, which framemd5_difference
// then finds by the frame count.
std::vector<std::string> raw_framemd5(const std::string& raw_path, int32_t w, int32_t h, const std::string& pix_fmt) {
  return framemd5_of(
      ffmpeg({"-f", "rawvideo", "-pix_fmt", pix_fmt, "-s", size_of(w, h), "-i", raw_path, "-f", "framemd5", "-"}).out);
}

std::string framemd5_difference(const Decoded& decoded, const std::vector<std::string>& ours, size_t frames) {
  const ToolResult& r = decoded.result;
  // The decoder's failure comes first, as wrong counts would only follow from it. Both counts are
  // checked before the loop, which indexes both lists up to frames.
  if (r.exitCode != 0 || !r.err.empty())
    return "ffmpeg exited with " + std::to_string(r.exitCode) + " and printed: " + r.err;
  if (ours.size() != frames)
    return std::to_string(ours.size()) + " frames of our own, " + std::to_string(frames) + " expected";
  if (decoded.md5.size() != frames)
    return std::to_string(decoded.md5.size()) + " frames decoded, " + std::to_string(frames) + " expected";
  for (size_t i = 0; i < frames; ++i)
    if (decoded.md5[i] != ours[i])
      return "frame " + std::to_string(i) + " differs: " + decoded.md5[i] + " decoded, " + ours[i] + " ours";
  return "";
}

ToolResult decode_raw(const std::string& flv, const std::string& raw_path, const std::string& pix_fmt) {
  return ffmpeg({"-y", "-f", "flv", "-i", flv, "-f", "rawvideo", "-pix_fmt", pix_fmt, raw_path});
}

// The scaled photograph comes through a pipe, never through a file of a
// fixed name: the suites run in parallel processes, and one process reading
// the file while another rewrote it got a short picture, fell back to the
// synthetic pattern and coded other bytes than a run beside it.
Picture load_picture(const std::string& path, int32_t w, int32_t h) {
  const ToolResult r = ffmpeg({"-i", path, "-vf", scale_to(w, h) + ":flags=bicubic", "-frames:v", "1", "-f", "rawvideo",
                               "-pix_fmt", "yuv420p", "-"});
  Picture p(w, h);
  const std::string& data = r.out;
  // The size must match exactly, as the copies below rely on it: 4x4 needs 16 + 4 + 4 = 24 bytes.
  // The empty picture has width 0, which moving_picture tests for.
  if (r.exitCode != 0 || data.size() != p.y.size() + p.u.size() + p.v.size()) return Picture();
  std::memcpy(p.y.data(), data.data(), p.y.size());
  std::memcpy(p.u.data(), data.data() + p.y.size(), p.u.size());
  std::memcpy(p.v.data(), data.data() + p.y.size() + p.u.size(), p.v.size());
  return p;
}

std::vector<uint8_t> load_bgra(const std::string& path, int32_t w, int32_t h) {
  const ToolResult r =
      ffmpeg({"-i", path, "-vf", scale_to(w, h), "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgra", "-"});
  if (r.exitCode != 0 || r.out.size() != size_t(w) * h * 4) return {};
  return std::vector<uint8_t>(r.out.begin(), r.out.end());
}

std::string find_photograph() {
  static const char* const kCandidates[] = {"/usr/share/backgrounds/mate/nature/Garden.jpg",
                                            "/usr/share/backgrounds/mate/nature/Wood.jpg",
                                            "/usr/share/backgrounds/mate/nature/Dune.jpg"};
  for (const char* c : kCandidates)
    if (access(c, R_OK) == 0) return c;
  return "";
}

double psnr(const uint8_t* a, const uint8_t* b, size_t n) {
  double se = 0;
  for (size_t i = 0; i < n; ++i) {
    const double d = double(a[i]) - double(b[i]);
    se += d * d;
  }
  // Equal inputs would divide by zero, so they give 99. If each sample is off by 1, se equals n
  // and the result is about 48.1 dB.
  if (se == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * double(n) / se);
}

Picture moving_picture(int32_t w, int32_t h, int32_t f) {
  static Picture big;
  static int32_t bw = 0, bh = 0;
  // The source is 64 pixels larger each way, so window offsets of up to 63 stay inside it. It is
  // rebuilt only when the size changes; the statics have no lock, so calls must not overlap across
  // threads.
  if (bw != w + 64 || bh != h + 64) {
    bw = w + 64;
    bh = h + 64;
    const std::string photo = find_photograph();
    big = photo.empty() ? Picture() : load_picture(photo, bw, bh);
    // True both without a photograph and when loading one failed. The pattern's luma stays within
    // 83 to 195, so the cast loses nothing.
    if (big.width == 0) {
      big = Picture(bw, bh);
      for (int32_t y = 0; y < bh; ++y)
        for (int32_t x = 0; x < bw; ++x)
          big.y[size_t(y) * bw + x] = uint8_t(128 + (((x / 9) + (y / 7)) % 2 ? 45 : -45) + (x * y) % 23);
      for (size_t i = 0; i < big.u.size(); ++i) {
        big.u[i] = uint8_t(90 + i % 40);
        big.v[i] = uint8_t(170 - i % 50);
      }
    }
  }
  // The window moves 3 right and 2 down per frame and wraps: frame 22 has ox = 66 % 64 = 2 and oy
  // = 44. Chroma moves by half, rounded down, so ox = 3 shifts it by 1. f must not be negative.
  const int32_t ox = (f * 3) % 64, oy = (f * 2) % 64;
  Picture p(w, h);
  for (int32_t y = 0; y < h; ++y) std::memcpy(&p.y[size_t(y) * w], &big.y[size_t(y + oy) * bw + ox], size_t(w));
  for (int32_t y = 0; y < p.ch(); ++y) {
    std::memcpy(&p.u[size_t(y) * p.cw()], &big.u[size_t(y + oy / 2) * big.cw() + ox / 2], size_t(p.cw()));
    std::memcpy(&p.v[size_t(y) * p.cw()], &big.v[size_t(y + oy / 2) * big.cw() + ox / 2], size_t(p.cw()));
  }
  return p;
}

bool run_first_pass(const std::string& stats, int32_t w, int32_t h, int32_t frames) {
  VP6EncoderConfig c;
  vp6e_default_config(&c);
  // Width in the upper 16 bits, height in the lower: 640x480 becomes 0x028001E0.
  c.frame_size = (w << 16) | h;
  c.mode = 3;
  // A path that would be cut short is refused, counting the closing zero byte, before there is an
  // encoder to stop.
  if (stats.size() >= sizeof c.stats_file) return false;
  std::snprintf(c.stats_file, sizeof c.stats_file, "%s", stats.c_str());
  VP6EncoderInstance* e = nullptr;
  if (vp6e_start_encoder(&e, &c) != 1) return false;
  // The capacity is asked for the size rounded up to multiples of 16, so 100x50 counts as 112x64.
  std::vector<uint8_t> out(vp6e_frame_capacity((w + 15) & ~15, (h + 15) & ~15));
  bool ok = true;
  for (int32_t f = 0; f < frames && ok; ++f) {
    Picture p = moving_picture(w, h, f);
    VP6InputImage img = p.image();
    int32_t key = 0;
    ok = vp6e_compress_frame(e, &img, out.data(), uint32_t(out.size()), &key) > 0;
  }
  // The stop call stands left of ok so that it runs even after a failed frame; the other way
  // round, && would skip it.
  return vp6e_stop_encoder(&e) == 1 && ok;
}

}  // namespace vp6test
