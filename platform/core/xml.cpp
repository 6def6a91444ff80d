#include "platform/core/xml.h"

#include <expat.h>

#include <algorithm>
#include <cstdio>

#include "platform/foundation/strings.h"

namespace traskcore::xml {

AbstractParseHandler::~AbstractParseHandler() = default;
void AbstractParseHandler::StartDocument() {}
AbstractDocParser::~AbstractDocParser() = default;

namespace {

using Quarry::StringUtils::VUTF8ToUTF16;

class ExpatDocParser final : public AbstractDocParser {
 public:
  explicit ExpatDocParser(AbstractParseHandler* handler) : handler_(handler) {}

  VResult Parse(const std::u16string& path) override {
    std::FILE* f = std::fopen(Quarry::StringUtils::VUTF16ToPath(path).c_str(), "rb");
    if (!f) return kVErrFileOpen;
    std::string text;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return kVErrFileRead;
    return ParseText(text);
  }

  VResult ParseText(const std::string& document) override {
    line_ = column_ = 0;
    message_.clear();
    XML_Parser p = XML_ParserCreate(nullptr);
    if (!p) return kVErrOutOfMemory;
    parser_ = p;
    depth_ = 0;
    tooDeep_ = false;
    XML_SetUserData(p, this);
    XML_SetElementHandler(p, &OnStart, &OnEnd);
    XML_SetCharacterDataHandler(p, &OnText);
    // Documents never reach outside themselves.
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
    handler_->StartDocument();
    bool ok = true;
    size_t offset = 0;
    do {
      // Fed in pieces: expat takes int lengths.
      const size_t piece = std::min<size_t>(document.size() - offset, 1 << 20);
      const bool last = offset + piece == document.size();
      if (XML_Parse(p, document.data() + offset, int(piece), last) == XML_STATUS_ERROR) {
        ok = false;
        break;
      }
      offset += piece;
    } while (offset < document.size());
    if (!ok) {
      line_ = uint32_t(XML_GetCurrentLineNumber(p));
      column_ = uint32_t(XML_GetCurrentColumnNumber(p));
      message_ = tooDeep_ ? "elements nested too deeply" : XML_ErrorString(XML_GetErrorCode(p));
    }
    XML_ParserFree(p);
    parser_ = nullptr;
    if (!ok) return kVErrPresetParse;
    handler_->EndDocument();
    return kVOk;
  }

  uint32_t ErrorLine() const override { return line_; }
  uint32_t ErrorColumn() const override { return column_; }
  std::string ErrorMessage() const override { return message_; }

 private:
  static void XMLCALL OnStart(void* self, const XML_Char* name, const XML_Char**) {
    auto* me = static_cast<ExpatDocParser*>(self);
    // The parser keeps every open element; a document nested deeper than any
    // real one is stopped before it can take the memory it asks for.
    if (++me->depth_ > kMaxXmlDepth) {
      me->tooDeep_ = true;
      XML_StopParser(me->parser_, XML_FALSE);
      return;
    }
    me->handler_->StartElement(VUTF8ToUTF16(name));
  }
  static void XMLCALL OnEnd(void* self, const XML_Char* name) {
    auto* me = static_cast<ExpatDocParser*>(self);
    --me->depth_;
    me->handler_->EndElement(VUTF8ToUTF16(name));
  }
  static void XMLCALL OnText(void* self, const XML_Char* text, int length) {
    static_cast<ExpatDocParser*>(self)->handler_->Characters(
        VUTF8ToUTF16(std::string_view(text, size_t(length))));
  }

  AbstractParseHandler* handler_;
  XML_Parser parser_ = nullptr;
  uint32_t depth_ = 0;
  bool tooDeep_ = false;
  uint32_t line_ = 0, column_ = 0;
  std::string message_;
};

}  // namespace

std::unique_ptr<AbstractDocParser> GetParser(std::unique_ptr<AbstractParseHandler>& handler) {
  if (!handler) return nullptr;
  return std::make_unique<ExpatDocParser>(handler.get());
}

}  // namespace traskcore::xml
