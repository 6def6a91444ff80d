#include "platform/foundation/strings.h"

#include <gtest/gtest.h>

#include <string>

using namespace Quarry::StringUtils;

namespace {

TEST(Strings, LengthCopyAndDuplicate) {
  EXPECT_EQ(VWLen(nullptr), 0u);
  EXPECT_EQ(VWLen(u"abc"), 3u);
  char16_t buf[8];
  VWCopy(buf, u"abcdef", 0);
  EXPECT_EQ(std::u16string(buf), u"abcdef");
  VWCopy(buf, u"abcdef", 4);  // room of 4 units: three and the terminator
  EXPECT_EQ(std::u16string(buf), u"abc");
  VWCopy(buf, nullptr, 0);
  EXPECT_EQ(buf[0], 0);
  char16_t* dup = VWDuplicate(u"copy");
  EXPECT_EQ(std::u16string(dup), u"copy");
  delete[] dup;
  EXPECT_EQ(VWDuplicate(nullptr), nullptr);
}

TEST(Strings, Utf8RoundTripAndMalformedInput) {
  const std::u16string text = u"caf\u00e9 \u6f22 \U0001F600";
  const std::string utf8 = VUTF16ToUTF8(text);
  EXPECT_EQ(utf8, "caf\xc3\xa9 \xe6\xbc\xa2 \xf0\x9f\x98\x80");
  EXPECT_EQ(VUTF8ToUTF16(utf8), text);
  // Lone surrogates and broken UTF-8 become U+FFFD, never garbage.
  EXPECT_EQ(VUTF16ToUTF8(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");
  EXPECT_EQ(VUTF8ToUTF16("a\xff"
                         "b"),
            u"a\uFFFDb");
  EXPECT_EQ(VUTF8ToUTF16("\xe6\xbc"), u"\uFFFD");
  EXPECT_EQ(VUTF8ToUTF16("\xc0\x80"), u"\uFFFD");  // overlong NUL
  EXPECT_EQ(VAsciiToUTF16(std::string_view("\xe9t\xe9")), u"\u00e9t\u00e9");
}

TEST(Strings, PlaceholderReplacement) {
  uint32_t n = 0;
  const char16_t* text = u"Cannot open \"^1\" file for writing.";
  ASSERT_EQ(VReplace(text, nullptr, &n, "w", u"/out/a.flv"), kVOk);
  std::u16string out(n, u'\0');
  ASSERT_EQ(VReplace(text, out.data(), &n, "w", u"/out/a.flv"), kVOk);
  EXPECT_EQ(out, u"Cannot open \"/out/a.flv\" file for writing.");

  n = 0;
  ASSERT_EQ(VReplace(u"^2 of ^1, ^3 stays, 5^", nullptr, &n, "wd", u"ten", 3), kVOk);
  std::u16string two(n, u'\0');
  VReplace(u"^2 of ^1, ^3 stays, 5^", two.data(), &n, "wd", u"ten", 3);
  EXPECT_EQ(two, u"3 of ten, ^3 stays, 5^");
  EXPECT_EQ(VReplace(u"x", nullptr, &n, "q", 1), kVErrBadData);
  EXPECT_EQ(VReplace(nullptr, nullptr, &n, nullptr), kVErrNullPointer);
}

TEST(Strings, Numbers) {
  EXPECT_DOUBLE_EQ(VUTF16ToNumber(u"  400000"), 400000.0);
  EXPECT_DOUBLE_EQ(VUTF16ToNumber(u"-1"), -1.0);
  EXPECT_DOUBLE_EQ(VUTF16ToNumber(u"12.5fps"), 12.5);
  EXPECT_DOUBLE_EQ(VUTF16ToNumber(u"VP6"), 0.0);
  EXPECT_DOUBLE_EQ(VUTF16ToNumber(nullptr), 0.0);
  EXPECT_EQ(VNumberToUTF16(1.05, 2), u"1.05");
  EXPECT_EQ(VNumberToUTF16(128, 0), u"128");
}

}  // namespace
