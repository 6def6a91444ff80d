// UTF-16 text utilities of the foundation library.  Host text is UTF-16 in
// char16_t units; the FLV core uses UTF-8, the file system bytes.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform_api.h"
#include "sdk/vresult.h"

namespace Quarry::StringUtils {

// Length in 16-bit units of a NUL-terminated text; 0 for null.
BRISK_PLATFORM_API uint32_t VWLen(const char16_t* text);

// Copies src with its terminator into dst.  limit is the room of dst in
// units, terminator included; 0 means no limit.  A null src copies an empty
// text.  Returns dst.
BRISK_PLATFORM_API char16_t* VWCopy(char16_t* dst, const char16_t* src, uint32_t limit);

// A new[]-allocated copy (length + 1 units) or null for null; free with
// delete[].
BRISK_PLATFORM_API char16_t* VWDuplicate(const char16_t* text);

// Widens each byte of an 8-bit text to one UTF-16 unit (no decoding).
BRISK_PLATFORM_API std::u16string VAsciiToUTF16(std::string_view text);
// Buffer form: writes at most room - 1 units and the terminator; answers the
// full length of the widened text.
BRISK_PLATFORM_API uint32_t VAsciiToUTF16(const char* text, char16_t* dst, uint32_t room);

// Proper conversions, for texts (what goes into files must be valid UTF-8);
// malformed sequences and lone surrogates become U+FFFD.
BRISK_PLATFORM_API std::string VUTF16ToUTF8(std::u16string_view text);
BRISK_PLATFORM_API std::string VUTF16ToUTF8(const char16_t* text);
BRISK_PLATFORM_API std::u16string VUTF8ToUTF16(std::string_view text);

// Paths.  A Linux path is bytes, not always UTF-8, and must reach the file
// system unchanged through UTF-16: valid UTF-8 converts as above, and each
// byte that is not part of it becomes a lone low surrogate U+DC80..U+DCFF
// (0x80..0xFF) and back, so every path survives the round trip.  Other lone
// surrogates, which no path brings, still become U+FFFD.
BRISK_PLATFORM_API std::u16string VPathToUTF16(std::string_view path);
BRISK_PLATFORM_API std::string VUTF16ToPath(std::u16string_view path);
BRISK_PLATFORM_API std::string VUTF16ToPath(const char16_t* path);
// A path (or a message holding one) for people: valid UTF-8 as it is, each
// other byte as \xFF.
BRISK_PLATFORM_API std::string VPathForDisplay(std::string_view path);

// Replaces the placeholders ^1 to ^9 of text by the arguments (the first
// argument for ^1).  A placeholder without an argument, and any other use of
// ^, stay as written.
BRISK_PLATFORM_API std::u16string VReplacePlaceholders(std::u16string_view text,
                                                       std::span<const std::u16string_view> args);

// The host's varargs form.  format has one letter per argument: 'w' a
// UTF-16 text (const char16_t*), 's' an 8-bit text (const char*), 'd' an
// int, 'u' an unsigned int.  With a null buffer only *length is written (the
// replaced length in units, without the terminator); with a buffer, *length
// is its room without the terminator and the text is copied, cut to that
// room.  Null text or length: kVErrNullPointer; an unknown format letter:
// kVErrBadData.  The va_list is consumed: callers that ask for the length and
// then the text pass two va_copy'd lists.
BRISK_PLATFORM_API VResult VVarArgsReplace(const char16_t* text, char16_t* buffer, uint32_t* length,
                                           const char* format, va_list args);
BRISK_PLATFORM_API VResult VReplace(const char16_t* text, char16_t* buffer, uint32_t* length,
                                    const char* format, ...);

// Reads a decimal number (optional sign, digits, fraction, exponent) after
// leading white space; stops at the first character that does not belong to
// it.  Text without a number reads as 0.
BRISK_PLATFORM_API double VUTF16ToNumber(const char16_t* text);

// The number with exactly `decimals` digits after the point (0 to 15), no
// grouping, '.' as the point.
BRISK_PLATFORM_API std::u16string VNumberToUTF16(double value, int decimals);

// The host's text-out convention: with a null buffer only *length (units
// without the terminator); with a buffer, *length is its room without the
// terminator, the text is copied cut to it, terminated, and *length set to
// the units copied.  kVErrNullPointer for a null length.
BRISK_PLATFORM_API VResult VCopyOut(std::u16string_view text, char16_t* buffer, uint32_t* length);

// Case-sensitive comparison of NUL-terminated texts (null equals empty).
BRISK_PLATFORM_API int VWCompare(const char16_t* a, const char16_t* b);

}  // namespace Quarry::StringUtils
