// What a preset says of the picture and the length: its Resize, Crop and
// Trim.  The writer takes a preset's codec settings, but these shape the
// frames and sound the host pushes, so brisk-encode reads them from the
// preset file itself and applies them as a host does: the resize as --size
// does, the crop on each frame before it is scaled, the trim on the frames
// and the sound.
#pragma once

#include <cstdint>
#include <string>

namespace brisk_encode {

struct PresetShape {
  bool resize = false;
  bool resizeInPercent = false;
  uint32_t resizeWidth = 0, resizeHeight = 0;
  bool respectAspectRatio = false;
  bool crop = false;
  uint32_t cropTop = 0, cropLeft = 0, cropBottom = 0, cropRight = 0;  // pixels cut from each edge
  bool trim = false;
  uint64_t trimInMs = 0, trimOutMs = 0;
};

// Reads the preset file's Resize, Crop and Trim.  A document the XML
// parser does not read whole gives an empty shape: the writer refuses it
// and says where and why.
PresetShape ReadPresetShape(const std::string& path);

}  // namespace brisk_encode
