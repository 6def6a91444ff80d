// The inter-frame fixture: drives one encoder instance frame by frame with
// modes and vectors chosen by the test instead of a mode decision, so that
// the block coder, the mode and vector coding and the packer can be checked
// against a standard decoder before any search exists.  Not a product path.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tests/tools/vp6_support.h"
#include "vp6/encoder/vp6e_internal.h"

namespace vp6test {

// The choice for one macroblock.  For mode 7 the four luma blocks carry
// their own block mode (0, 2, 3 or 4) and, for block mode 2, a vector.
struct MbChoice {
  uint32_t mode = VP6_MODE_INTER_ZERO;
  VP6MotionVector mv{0, 0};  // modes 2 and 6
  uint32_t block_mode[4] = {0, 0, 0, 0};
  VP6MotionVector block_mv[4] = {};
};

using ModePlan = std::function<MbChoice(int32_t row, int32_t col)>;

struct FixtureOptions {
  int32_t width = 16, height = 16;
  int32_t profile = 0;   // 0 simple, 3 or 4 the loop-filter profile
  int32_t huffman = -1;  // simple profile: -1 as the frame core decides, 0 boolean, 1 Huffman
  int32_t prefilter = 0;
  int32_t fixed_scan_order = 0;  // the fixed-effort model writers
  // Called after each inter frame's per-frame defaults, to vary the
  // bitstream switches (filter settings and the like) from frame to frame.
  std::function<void(VP6EncoderInstance*, int32_t frame)> tweak;
};

class Fixture {
 public:
  explicit Fixture(const FixtureOptions& options);
  ~Fixture();
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;

  bool ok() const { return e_ != nullptr; }
  VP6EncoderInstance* instance() { return e_; }

  // Codes one frame at quantiser q; returns the byte count (negative on failure).
  int32_t key(Picture& source, int32_t q);
  int32_t inter(Picture& source, int32_t q, const ModePlan& plan, bool golden_refresh = false);

  const std::vector<uint8_t>& frame() const { return frame_; }
  // Our reconstruction of the last frame at the coded size.
  Picture reconstruction() const;

 private:
  int32_t finish();
  FixtureOptions o_;
  VP6EncoderInstance* e_ = nullptr;
  std::vector<uint8_t> out_;
  std::vector<uint8_t> frame_;
  int32_t inter_frames_ = 0;
};

// Runs frames through a fixture into an FLV and a raw dump of our
// reconstructions, then checks ffmpeg's decode against them frame by frame.
struct StreamCheck {
  std::string flv, raw;
  Decoded decoded;
  std::vector<std::string> ours;
  // "" when ffmpeg's decode gives `frames` frames, each our reconstruction;
  // else the first difference (framemd5_difference).
  std::string difference(size_t frames) const { return framemd5_difference(decoded, ours, frames); }
  // The same for as many frames as were recorded, of which there must be one.
  std::string difference() const { return ours.empty() ? "no frames recorded" : difference(ours.size()); }
};

class StreamRecorder {
 public:
  StreamRecorder(const std::string& name, int32_t width, int32_t height, int32_t coded_width, int32_t coded_height);
  void add(const std::vector<uint8_t>& frame, bool key, const Picture& reconstruction);
  StreamCheck check() const;

 private:
  std::string name_;
  int32_t width_, height_, coded_width_, coded_height_;
  FlvWriter flv_;
  std::vector<uint8_t> raw_;
};

}  // namespace vp6test
