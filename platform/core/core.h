// The host's core library: its configuration (the client name) and UTF-16
// text streams for numbers.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform_api.h"

namespace traskcore {

namespace Configuration {
// The name of the host application.  The stand-in host sets it.
BRISK_PLATFORM_API std::u16string GetClientName();
BRISK_PLATFORM_API void SetClientName(const std::u16string& name);
}  // namespace Configuration

// Reads numbers from a UTF-16 text: white space is skipped before each
// number and reading stops at the first character that is not part of it.
// A read that finds no digits fails (fail()); a number that does not fit
// the target fails too.  Reaching the end of the text is no failure.
class BRISK_PLATFORM_API iUTF16StringStream {
 public:
  explicit iUTF16StringStream(std::u16string text) : text_(std::move(text)) {}
  iUTF16StringStream& operator>>(uint32_t& value);
  iUTF16StringStream& operator>>(int32_t& value);
  bool fail() const { return fail_; }
  bool bad() const { return bad_; }
  bool eof() const { return pos_ >= text_.size(); }

 private:
  void SkipSpace();
  std::u16string text_;
  size_t pos_ = 0;
  bool fail_ = false;
  bool bad_ = false;
};

// Writes numbers as plain decimal text (no grouping, no sign for unsigned).
class BRISK_PLATFORM_API oUTF16StringStream {
 public:
  oUTF16StringStream& operator<<(uint32_t value);
  oUTF16StringStream& operator<<(int64_t value);
  oUTF16StringStream& operator<<(const std::u16string& text);
  const std::u16string& str() const { return text_; }

 private:
  std::u16string text_;
};

}  // namespace traskcore
