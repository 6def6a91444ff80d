// Test support for the VP6 suites: raw pictures, a minimal FLV writer for
// VP6 and VP6-with-alpha tags, moving test content, a first pass, and ffmpeg
// (run through RunBounded, no shell) as the independent reader of what we
// write, with the comparison of its framemd5 and ours.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/tools/run_tool.h"
#include "vp6/encoder/vp6e.h"

namespace vp6test {

// A planar YUV 4:2:0 picture owning its planes (tight strides).
struct Picture {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> y, u, v;

  Picture() = default;
  Picture(int32_t w, int32_t h);
  int32_t cw() const { return (width + 1) / 2; }
  int32_t ch() const { return (height + 1) / 2; }
  VP6InputImage image();
  // The visible planes of a frame buffer (cut to w x h).
  static Picture from_frame(const VP6FrameBuffer& f, int32_t w, int32_t h);
  void append_to(std::vector<uint8_t>& raw) const;  // yuv420p bytes
  Picture crop(int32_t w, int32_t h) const;         // the top-left w x h
};

// Writes an FLV file with one video tag per frame: VP6 (codec 4) or VP6 with
// alpha (codec 5).  Timestamps are frame index x 1000 / fps, whole ms.
class FlvWriter {
 public:
  FlvWriter(int32_t width, int32_t height, bool alpha, int32_t fps = 25);
  void add(const uint8_t* frame, size_t size, bool key);
  void add_with_alpha(const uint8_t* picture, size_t picture_size, const uint8_t* alpha, size_t alpha_size, bool key);
  bool save(const std::string& path) const;
  size_t frames() const { return frames_; }

 private:
  void tag(const std::vector<uint8_t>& body);
  int32_t width_, height_, fps_;
  bool alpha_;
  size_t frames_ = 0;
  std::vector<uint8_t> bytes_;
};

// A file in the folder dir (created, with its parents, when missing).
std::string output_path_in(const char* dir, const std::string& name);
#ifdef BRISK_TEST_OUTPUT_DIR
// A file in the suite's own folder under test-output/.  Each suite's build
// names its folder, so this is compiled into the suite, not the library.
static inline std::string output_path(const std::string& name) { return output_path_in(BRISK_TEST_OUTPUT_DIR, name); }
#endif
bool write_file(const std::string& path, const std::vector<uint8_t>& data);
std::vector<uint8_t> read_file(const std::string& path);

using brisk_test::ToolResult;

// The per-frame MD5 column of ffmpeg's framemd5 output.
std::vector<std::string> framemd5_of(const std::string& ffmpeg_output);

struct Decoded {
  ToolResult result;
  std::vector<std::string> md5;
};
// `ffmpeg -v error -i flv -f framemd5 -` (pix_fmt given: yuv420p or yuva420p).
Decoded decode_framemd5(const std::string& flv, const std::string& pix_fmt = "yuv420p");
// The framemd5 of raw pictures (w x h, pix_fmt) that we dumped ourselves.
std::vector<std::string> raw_framemd5(const std::string& raw_path, int32_t w, int32_t h,
                                      const std::string& pix_fmt = "yuv420p");
// "" when ffmpeg decoded the file without a word and gave `frames` frames,
// each with the MD5 of our own frame of that index; otherwise what differs
// first: the decode's failure, a frame count, or the first frame whose
// picture is not ours.
std::string framemd5_difference(const Decoded& decoded, const std::vector<std::string>& ours, size_t frames);

// Decodes an FLV to raw frames of a pixel format.
ToolResult decode_raw(const std::string& flv, const std::string& raw_path, const std::string& pix_fmt);

// Loads a picture file (any format ffmpeg reads) scaled to w x h as yuv420p;
// empty on failure.
Picture load_picture(const std::string& path, int32_t w, int32_t h);
// The same as packed BGRA bytes.
std::vector<uint8_t> load_bgra(const std::string& path, int32_t w, int32_t h);
// A photograph on this machine, or "" when none is installed.
std::string find_photograph();

double psnr(const uint8_t* a, const uint8_t* b, size_t n);

// A first pass (mode 3) of `frames` frames of a moving pattern at w x h,
// writing the statistics files `stats` and `stats`.sst.
bool run_first_pass(const std::string& stats, int32_t w, int32_t h, int32_t frames);

// Moving test content: a photograph (or, without one, a textured pattern)
// panned by odd amounts, with an optional cut to another view.
Picture moving_picture(int32_t w, int32_t h, int32_t frame);

}  // namespace vp6test
