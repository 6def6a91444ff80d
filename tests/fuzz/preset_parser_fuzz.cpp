// Input: one byte whose lowest bit chooses the document kind (0 preset,
// 1 cue points), then the document.  Whatever the document, the reader
// answers without crashing, leaking or hanging; a document it reads without
// error bits is written back by us and must read back to the same settings.
// A cue-point document also goes through the strict reader: one it finds
// complete, and that the list reader reads without error bits, must give
// the list reader that very cue point.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/strings.h"
#include "settings/cue_point_reader.h"
#include "settings/preset_parser.h"
#include "settings/preset_xml.h"

namespace {

void CheckStrictReader(const std::string& document) {
  VResult r = kVErrNotReady;
  std::unique_ptr<StrictCuePointReader> strict = ReadStrictCuePointText(document, &r);
  if (!strict) __builtin_trap();
  if (r != kVOk || !strict->CheckComplete()) return;
  PresetSettings list;
  uint32_t bits = 0;
  if (ParsePresetText(document, kCuePointDocument, &list, &bits) != kVOk) __builtin_trap();
  if (bits != 0) return;  // a Time the list reader cannot read, or none
  using Quarry::StringUtils::VUTF16ToUTF8;
  if (list.cuePoints.size() != 1) __builtin_trap();
  const CuePoint& cue = list.cuePoints[0];
  if (cue.name != VUTF16ToUTF8(strict->Name())) __builtin_trap();
  const bool navigation = strict->Type() == StrictCuePointReader::kTypeNavigation;
  if ((cue.type == kParsedCueNavigation) != navigation) __builtin_trap();
  // The list reader drops a pair with an empty name or value.
  std::vector<CuePointPair> pairs;
  std::u16string name, value;
  while (strict->TakeLastPair(&name, &value))
    if (!name.empty() && !value.empty()) pairs.insert(pairs.begin(), {VUTF16ToUTF8(name), VUTF16ToUTF8(value)});
  if (!(cue.params == pairs)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint32_t kind = data[0] & 1;
  const std::string document(reinterpret_cast<const char*>(data + 1), size - 1);
  if (kind == kCuePointDocument) CheckStrictReader(document);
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
