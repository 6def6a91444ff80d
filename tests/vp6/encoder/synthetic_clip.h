// Clips made from our own arithmetic alone (integer only, no library, no
// photograph), so that the bytes coded from them depend on nothing but the
// encoder: the coded-stream digests are taken on them.
#pragma once

#include <cstdint>
#include <string>

#include "tests/tools/vp6_support.h"

namespace vp6test {

// A picture with detail at several scales (value noise of four octaves) and a
// few hard-edged shapes, in luma and, smoother, in chroma.
Picture synthetic_texture(int32_t w, int32_t h, uint32_t seed);

// The camera of a synthetic clip over a texture.
enum class CameraKind {
  kPan,       // a slow pan with a slight zoom
  kHandheld,  // a pan with a slow turn, a little shake and light temporal
              // grain, cut hard to another view half way
};

// Frame f (at 30 fps) of a clip of w x h seen through the camera.
class SyntheticClip {
 public:
  SyntheticClip(CameraKind kind, int32_t w, int32_t h, int32_t frames);
  Picture frame(int32_t f) const;
  // An alpha plane (in the luma of the picture; chroma 128): a soft-edged
  // disc moving across a partly transparent ground.
  Picture alpha(int32_t f) const;
  // Writes all frames (or their alpha planes) as a 4:2:0 Y4M file.
  bool write_y4m(const std::string& path, bool alpha_planes = false) const;

 private:
  CameraKind kind_;
  int32_t w_, h_, frames_;
  Picture tex_[2];
};

}  // namespace vp6test
