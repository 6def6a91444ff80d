// The host's XML parser: a document parser drives a handler's callbacks in
// document order.  Attributes, comments and processing instructions are not
// passed on; external entities are never loaded; a document whose elements
// nest deeper than kMaxXmlDepth is refused as not well-formed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform_api.h"
#include "sdk/vresult.h"

namespace traskcore::xml {

inline constexpr uint32_t kMaxXmlDepth = 256;

class BRISK_PLATFORM_API AbstractParseHandler {
 public:
  virtual ~AbstractParseHandler();
  virtual void StartDocument();
  virtual void StartElement(const std::u16string& name) = 0;
  virtual void EndElement(const std::u16string& name) = 0;
  // Character data; one run of text may arrive in several calls.
  virtual void Characters(const std::u16string& text) = 0;
  virtual void EndDocument() = 0;
};

class BRISK_PLATFORM_API AbstractDocParser {
 public:
  virtual ~AbstractDocParser();
  // 0 when the whole document was read; kVErrFileOpen or kVErrFileRead when
  // the file cannot be read, kVErrPresetParse for a document that is not
  // well-formed (the handler has seen the callbacks up to the error, but not
  // EndDocument).
  virtual VResult Parse(const std::u16string& path) = 0;
  virtual VResult ParseText(const std::string& utf8Document) = 0;
  // Line and column of the last syntax error (0 when none) and its message.
  virtual uint32_t ErrorLine() const = 0;
  virtual uint32_t ErrorColumn() const = 0;
  virtual std::string ErrorMessage() const = 0;
};

// A document parser that drives *handler.  The handler stays the caller's:
// the pointer keeps it, and it must outlive the parser.  Null for a null
// handler.
BRISK_PLATFORM_API std::unique_ptr<AbstractDocParser> GetParser(
    std::unique_ptr<AbstractParseHandler>& handler);

}  // namespace traskcore::xml
