/*
 * Converts between UTF-8, UTF-16 and ASCII, fills message templates, and reads and prints numbers.
 * ReadUtf8 is the one decoder, so conversion and display agree on which bytes are malformed. The
 * path converters differ from the text converters in the withEscapes flag: a path keeps each bad
 * byte as a lone surrogate and gets it back, while text loses it to U+FFFD. A template call runs
 * from VReplace through VVarArgsReplace, which turns the arguments into strings, to
 * VReplacePlaceholders and VCopyOut.
 */
#include "platform/foundation/strings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sdk/vresult.h"

namespace Quarry::StringUtils {

uint32_t VWLen(const char16_t* text) {
  if (!text) return 0;
  uint32_t n = 0;
  while (text[n]) ++n;
  return n;
}

// limit is the size of dst in units, terminator included: with 4, "abcdef" becomes "abc" and a
// zero. A limit of 0 means no bound, so the caller must know that src fits. A null src gives an
// empty string.
char16_t* VWCopy(char16_t* dst, const char16_t* src, uint32_t limit) {
  if (!dst) return dst;
  if (limit == 1) {
    dst[0] = 0;
    return dst;
  }
  uint32_t i = 0;
  if (src) {
    while (src[i] && (limit == 0 || i + 1 < limit)) {
      dst[i] = src[i];
      ++i;
    }
  }
  dst[i] = 0;
  return dst;
}

// The caller owns the copy and frees it with delete[]. Null stays null and does not become an
// empty string.
char16_t* VWDuplicate(const char16_t* text) {
  if (!text) return nullptr;
  const uint32_t n = VWLen(text);
  auto* copy = new char16_t[n + 1];
  VWCopy(copy, text, 0);
  return copy;
}

std::u16string VAsciiToUTF16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  // Going through unsigned char keeps a byte such as 0xE9 at U+00E9; a signed char would be
  // sign-extended to 0xFFE9.
  for (unsigned char c : text) out.push_back(char16_t(c));
  return out;
}

// Returns the full length of text even when the copy is cut, so a result of room or more tells the
// caller that it did not fit: "abcdef" with room 4 stores "abc" and returns 6. A null dst just
// measures.
uint32_t VAsciiToUTF16(const char* text, char16_t* dst, uint32_t room) {
  if (!text) text = "";
  const uint32_t n = uint32_t(std::char_traits<char>::length(text));
  if (dst && room) {
    const uint32_t m = n < room - 1 ? n : room - 1;
    for (uint32_t i = 0; i < m; ++i) dst[i] = char16_t(static_cast<unsigned char>(text[i]));
    dst[m] = 0;
  }
  return n;
}

namespace {

// cp must not be a surrogate, which ToUtf8 has replaced by then. Example: U+20AC takes the
// three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | (cp >> 6)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xE0 | (cp >> 12)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (cp >> 18)));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(char16_t(cp));
  } else {
    // Example: U+1F600 leaves 0xF600, whose upper bits 0x3D give D83D and whose lower ten bits
    // 0x200 give DE00. ReadUtf8 lets nothing above U+10FFFF through, so the upper part fits its
    // ten bits.
    cp -= 0x10000;
    out.push_back(char16_t(0xD800 | (cp >> 10)));
    out.push_back(char16_t(0xDC00 | (cp & 0x3FF)));
  }
}

constexpr char32_t kReplacement = 0xFFFD;

// A path's byte that is not part of valid UTF-8 as one UTF-16 unit, and back.
constexpr char16_t kEscapeBase = 0xDC00;
// The range starts at 0x80 because a byte below that is valid by itself and never needs an escape.
constexpr char16_t kFirstEscape = 0xDC80, kLastEscape = 0xDCFF;

// One step of reading UTF-8 at s[i]: a valid sequence (shortest form, no
// surrogate, at most U+10FFFF) with its code point, or a malformed one with
// the bytes it takes as one U+FFFD: a lead byte that begins nothing, a
// sequence cut short by a byte that does not continue it (the bytes before
// that byte), or a complete sequence that codes no character.
struct Utf8Step {
  size_t length;
  char32_t cp;
  bool valid;
};

Utf8Step ReadUtf8(const unsigned char* s, size_t n, size_t i) {
  const unsigned char b = s[i];
  if (b < 0x80) return {1, b, true};
  int extra;
  char32_t cp, min;
  if ((b & 0xE0) == 0xC0) {
    extra = 1, cp = b & 0x1F, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    extra = 2, cp = b & 0x0F, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    extra = 3, cp = b & 0x07, min = 0x10000;
  } else {
    // A continuation byte without a lead, or a byte from 0xF8 up.
    return {1, kReplacement, false};
  }
  size_t j = 1;
  for (; j <= size_t(extra); ++j) {
    // j counts the bytes before the offending one, which is left for the next step: in E2 82 41
    // the length is 2, and 41 is then read as "A".
    if (i + j >= n || (s[i + j] & 0xC0) != 0x80) return {j, kReplacement, false};
    cp = (cp << 6) | (s[i + j] & 0x3F);
  }
  // min catches overlong forms: C0 AF decodes to 0x2F, below the 0x80 that a two-byte form must
  // reach. Refusing coded surrogates also keeps ToUtf16 from producing an escape unit out of bytes
  // that merely spell one.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {j, kReplacement, false};
  return {j, cp, true};
}

// withEscapes: the lone surrogates U+DC80..U+DCFF become the bytes they
// stand for.
std::string ToUtf8(std::u16string_view text, bool withEscapes) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        // Joins the pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The extra step of i
        // skips the low half.
        c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        ++i;
      } else {
        c = kReplacement;
      }
    } else if (withEscapes && c >= kFirstEscape && c <= kLastEscape) {
      out.push_back(char(c - kEscapeBase));
      continue;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

// withEscapes: each byte of a malformed sequence becomes its lone
// surrogate; without, the sequence becomes one U+FFFD.
std::u16string ToUtf16(std::string_view text, bool withEscapes) {
  std::u16string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    const Utf8Step step = ReadUtf8(s, text.size(), i);
    if (step.valid || !withEscapes) {
      AppendUtf16(out, step.cp);
      i += step.length;
    } else {
      // Takes one byte, not step.length, so that no byte is lost. The continuation bytes left over
      // are malformed on their own and are escaped in turn: E2 82 41 becomes DCE2 DC82 0041, and
      // ToUtf8 restores the same three bytes.
      out.push_back(char16_t(kEscapeBase + s[i]));
      ++i;
    }
  }
  return out;
}

}  // namespace

std::string VUTF16ToUTF8(std::u16string_view text) { return ToUtf8(text, false); }

std::string VUTF16ToUTF8(const char16_t* text) {
  return text ? VUTF16ToUTF8(std::u16string_view(text, VWLen(text))) : std::string();
}

std::u16string VUTF8ToUTF16(std::string_view text) { return ToUtf16(text, false); }

std::u16string VPathToUTF16(std::string_view path) { return ToUtf16(path, true); }

std::string VUTF16ToPath(std::u16string_view path) { return ToUtf8(path, true); }

std::string VUTF16ToPath(const char16_t* path) {
  return path ? VUTF16ToPath(std::u16string_view(path, VWLen(path))) : std::string();
}

std::string VPathForDisplay(std::string_view path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  const auto* s = reinterpret_cast<const unsigned char*>(path.data());
  for (size_t i = 0; i < path.size();) {
    const Utf8Step step = ReadUtf8(s, path.size(), i);
    if (step.valid) {
      out.append(path.substr(i, step.length));
      i += step.length;
    } else {
      // Works byte by byte like the escapes in ToUtf16, so a malformed sequence of two bytes shows
      // as two \x groups.
      out += "\\x";
      out.push_back(kHex[s[i] >> 4]);
      out.push_back(kHex[s[i] & 0xF]);
      ++i;
    }
  }
  return out;
}

std::u16string VReplacePlaceholders(std::u16string_view text,
                                    std::span<const std::u16string_view> args) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'^' && i + 1 < text.size() && text[i + 1] >= u'1' && text[i + 1] <= u'9') {
      const size_t index = size_t(text[i + 1] - u'1');
      // A placeholder without an argument stays in the text as written. Inserted text is not
      // scanned again, so a "^2" inside an argument stays literal, and "^10" reads as "^1"
      // followed by "0".
      if (index < args.size()) {
        out.append(args[index]);
        ++i;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// Each letter of format names the type of one argument, in the order of ^1, ^2 and so on: "wd"
// means a UTF-16 string for ^1 and an int for ^2. The letters must match what the caller passed,
// since va_arg cannot check it. A null string counts as empty.
VResult VVarArgsReplace(const char16_t* text, char16_t* buffer, uint32_t* length,
                        const char* format, va_list args) {
  if (!text || !length) return kVErrNullPointer;
  std::vector<std::u16string> owned;
  const size_t count = format ? std::char_traits<char>::length(format) : 0;
  owned.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    switch (format[i]) {
      case 'w': {
        const char16_t* s = va_arg(args, const char16_t*);
        owned.emplace_back(s ? s : u"");
        break;
      }
      case 's': {
        const char* s = va_arg(args, const char*);
        owned.push_back(VUTF8ToUTF16(s ? s : ""));
        break;
      }
      case 'd':
        owned.push_back(VAsciiToUTF16(std::to_string(va_arg(args, int))));
        break;
      case 'u':
        owned.push_back(VAsciiToUTF16(std::to_string(va_arg(args, unsigned))));
        break;
      default:
        // Leaves before buffer and length are touched; an unknown letter gives no type by which to
        // step over its argument.
        return kVErrBadData;
    }
  }
  // The views point into owned, which must stay alive and unchanged until the replacement is done.
  std::vector<std::u16string_view> views(owned.begin(), owned.end());
  return VCopyOut(VReplacePlaceholders(std::u16string_view(text, VWLen(text)), views), buffer,
                  length);
}

// *length counts units without the terminator, both ways, so buffer needs room for *length + 1.
// With *length 3, "abcdef" writes "abc" and a zero. A cut is not reported as an error; a call with
// a null buffer gives the full length beforehand.
VResult VCopyOut(std::u16string_view text, char16_t* buffer, uint32_t* length) {
  if (!length) return kVErrNullPointer;
  if (!buffer) {
    *length = uint32_t(text.size());
    return kVOk;
  }
  const uint32_t n = text.size() < *length ? uint32_t(text.size()) : *length;
  text.copy(buffer, n);
  buffer[n] = 0;
  *length = n;
  return kVOk;
}

VResult VReplace(const char16_t* text, char16_t* buffer, uint32_t* length, const char* format,
                 ...) {
  va_list args;
  va_start(args, format);
  const VResult r = VVarArgsReplace(text, buffer, length, format, args);
  va_end(args);
  return r;
}

double VUTF16ToNumber(const char16_t* text) {
  if (!text) return 0.0;
  // Only ASCII can belong to a number, so a narrowed copy of the leading
  // part reads the same through strtod (in the "C" locale's syntax).
  std::string narrow;
  size_t i = 0;
  while (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' || text[i] == u'\r' ||
         text[i] == u'\f' || text[i] == u'\v')
    ++i;
  for (; text[i]; ++i) {
    const char16_t c = text[i];
    // Other letters end the copy, so "12px" reads as 12, and "inf", "nan" or hexadecimal forms
    // never reach strtod as such.
    if ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.' || c == u'e' || c == u'E')
      narrow.push_back(char(c));
    else
      break;
  }
  if (narrow.empty()) return 0.0;
  // strtod would accept a locale's decimal separator; the host text always
  // uses '.', which the "C" rules of our narrowed copy keep.
  char* end = nullptr;
  const double v = std::strtod(narrow.c_str(), &end);
  // Characters that pass the filter may still form no number, such as "+-"; strtod then consumes
  // nothing.
  return end == narrow.c_str() ? 0.0 : v;
}

std::u16string VNumberToUTF16(double value, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > 15) decimals = 15;
  if (!std::isfinite(value)) return value != value ? u"nan" : (value < 0 ? u"-inf" : u"inf");
  // The longest result fits: a sign, 309 digits, the point, 15 decimals and the terminator make
  // 327.
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  return VAsciiToUTF16(buf);
}

// Orders by UTF-16 unit, not by code point or language: a surrogate pair sorts before U+FFFD
// although its code point is higher. Null equals the empty string.
int VWCompare(const char16_t* a, const char16_t* b) {
  if (!a) a = u"";
  if (!b) b = u"";
  while (*a && *a == *b) ++a, ++b;
  return int(*a) - int(*b);
}

}  // namespace Quarry::StringUtils
