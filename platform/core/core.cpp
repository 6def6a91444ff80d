#include "platform/core/core.h"

#include <limits>
#include <mutex>
#include <string>

namespace traskcore {

namespace {
std::mutex gConfigMutex;
std::u16string gClientName = u"Brisk Stand-in Host";
}  // namespace

std::u16string Configuration::GetClientName() {
  std::lock_guard<std::mutex> lock(gConfigMutex);
  return gClientName;
}

void Configuration::SetClientName(const std::u16string& name) {
  std::lock_guard<std::mutex> lock(gConfigMutex);
  gClientName = name;
}

void iUTF16StringStream::SkipSpace() {
  while (pos_ < text_.size() &&
         (text_[pos_] == u' ' || text_[pos_] == u'\t' || text_[pos_] == u'\n' ||
          text_[pos_] == u'\r' || text_[pos_] == u'\f' || text_[pos_] == u'\v'))
    ++pos_;
}

iUTF16StringStream& iUTF16StringStream::operator>>(uint32_t& value) {
  if (fail_) return *this;
  SkipSpace();
  uint64_t v = 0;
  size_t digits = 0;
  while (pos_ < text_.size() && text_[pos_] >= u'0' && text_[pos_] <= u'9') {
    v = v * 10 + uint64_t(text_[pos_] - u'0');
    if (v > std::numeric_limits<uint32_t>::max()) fail_ = true;
    ++pos_;
    ++digits;
  }
  if (digits == 0) fail_ = true;
  if (!fail_) value = uint32_t(v);
  return *this;
}

iUTF16StringStream& iUTF16StringStream::operator>>(int32_t& value) {
  if (fail_) return *this;
  SkipSpace();
  bool negative = false;
  if (pos_ < text_.size() && (text_[pos_] == u'-' || text_[pos_] == u'+'))
    negative = text_[pos_++] == u'-';
  uint32_t magnitude = 0;
  *this >> magnitude;
  if (fail_) return *this;
  const uint64_t limit = negative ? uint64_t(1) << 31 : (uint64_t(1) << 31) - 1;
  if (magnitude > limit) {
    fail_ = true;
    return *this;
  }
  value = negative ? int32_t(-int64_t(magnitude)) : int32_t(magnitude);
  return *this;
}

namespace {
void AppendAscii(std::u16string& out, const std::string& s) {
  for (char c : s) out.push_back(char16_t(c));
}
}  // namespace

oUTF16StringStream& oUTF16StringStream::operator<<(uint32_t value) {
  AppendAscii(text_, std::to_string(value));
  return *this;
}

oUTF16StringStream& oUTF16StringStream::operator<<(int64_t value) {
  AppendAscii(text_, std::to_string(value));
  return *this;
}

oUTF16StringStream& oUTF16StringStream::operator<<(const std::u16string& text) {
  text_ += text;
  return *this;
}

}  // namespace traskcore
