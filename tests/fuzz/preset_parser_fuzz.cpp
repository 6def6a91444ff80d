// Input: one byte whose lowest bit chooses the document kind (0 preset,
// 1 cue points), then the document.  Whatever the document, the reader
// answers without crashing, leaking or hanging; a document it reads without
// error bits is written back by us and must read back to the same settings.
#include <cstddef>
#include <cstdint>
#include <string>

#include "settings/preset_parser.h"
#include "settings/preset_xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint32_t kind = data[0] & 1;
  const std::string document(reinterpret_cast<const char*>(data + 1), size - 1);
  PresetSettings settings;
  uint32_t errorBits = 0;
  if (ParsePresetText(document, kind, &settings, &errorBits) != kVOk || errorBits != 0) return 0;
  std::string written;
  const bool ok = kind == kPresetDocument ? WritePresetDocument(settings, &written)
                                          : WriteCuePointDocument(settings.cuePoints, &written);
  if (!ok) return 0;
  PresetSettings back;
  uint32_t backBits = 0;
  if (ParsePresetText(written, kind, &back, &backBits) != kVOk || backBits != 0) __builtin_trap();
  if (kind == kPresetDocument) {
    if (!(back == PresetFileView(settings))) __builtin_trap();
  } else if (!(back.cuePoints == PresetFileView(settings).cuePoints)) {
    __builtin_trap();
  }
  return 0;
}
