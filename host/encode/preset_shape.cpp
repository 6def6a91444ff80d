/*
 * Parses a preset's XML with an event handler and returns the picture and trim values it
 * collected. ReadPresetShape checks the file, runs the parser over it and copies the handler's
 * shape out only when the document's end was reached. Text gathered after a start tag is turned
 * into a value at the end tag.
 */
#include "host/encode/preset_shape.h"

#include <sys/stat.h>

#include <memory>

#include "platform/core/xml.h"
#include "platform/foundation/strings.h"
#include "settings/preset_parser.h"

namespace brisk_encode {

namespace {

class ShapeHandler final : public traskcore::xml::AbstractParseHandler {
 public:
  // Each start tag empties the buffer, so an end tag sees only text that followed the latest start
  // tag.
  void StartElement(const std::u16string&) override { text_.clear(); }
  void Characters(const std::u16string& text) override {
    if (text_.size() < 64) text_ += text;
  }
  void EndElement(const std::u16string& name) override {
    // As the writer's reader: every element acts on its end tag, a number
    // is whole and decimal, a size may end with "%".
    PresetShape& s = shape;
    if (name == u"Resize") s.resize = true;
    if (name == u"Crop") s.crop = true;
    if (name == u"Trim") s.trim = true;
    if (name == u"RespectAspectRatio") s.respectAspectRatio = text_ == u"true";
    if (name == u"Width" || name == u"Height") {
      std::u16string t = text_;
      // "50%" gives 50 and marks the shape as percent; the flag is shared, so one such size marks
      // both.
      if (!t.empty() && t.back() == u'%') {
        s.resizeInPercent = true;
        t.pop_back();
      }
      (name == u"Width" ? s.resizeWidth : s.resizeHeight) = uint32_t(Number(t));
    }
    if (name == u"Top") s.cropTop = uint32_t(Number(text_));
    if (name == u"Left") s.cropLeft = uint32_t(Number(text_));
    if (name == u"Bottom") s.cropBottom = uint32_t(Number(text_));
    if (name == u"Right") s.cropRight = uint32_t(Number(text_));
    if (name == u"In") s.trimInMs = Number(text_);
    if (name == u"Out") s.trimOutMs = Number(text_);
  }
  void EndDocument() override { whole = true; }

  PresetShape shape;
  bool whole = false;

 private:
  // Returns 0 for anything but digits, so "12px" and "-5" count as 0. Ten digits fit the 64-bit
  // sum, and the range test then turns 4294967296 into 0.
  static uint64_t Number(const std::u16string& t) {
    uint64_t v = 0;
    if (t.empty() || t.size() > 10) return 0;
    for (char16_t c : t) {
      if (c < u'0' || c > u'9') return 0;
      v = v * 10 + uint64_t(c - u'0');
    }
    return v <= UINT32_MAX ? v : 0;
  }
  std::u16string text_;
};

}  // namespace

PresetShape ReadPresetShape(const std::string& path) {
  // As the writer, no file above its limit is read.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > kPresetMaxFileBytes) return {};
  std::unique_ptr<traskcore::xml::AbstractParseHandler> handler = std::make_unique<ShapeHandler>();
  std::unique_ptr<traskcore::xml::AbstractDocParser> parser = traskcore::xml::GetParser(handler);
  if (!parser || parser->Parse(Quarry::StringUtils::VPathToUTF16(path)) != kVOk) return {};
  parser.reset();
  const auto* h = static_cast<const ShapeHandler*>(handler.get());
  return h->whole ? h->shape : PresetShape{};
}

}  // namespace brisk_encode
