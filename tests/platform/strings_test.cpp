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

// A path is bytes: every class of byte sequence crosses to UTF-16 and back
// unchanged, valid UTF-8 as the proper conversion gives it, each other byte
// as its own lone surrogate; the display form shows those bytes as \xNN.
TEST(Strings, PathsCrossUtf16Losslessly) {
  struct Row {
    const char* name;
    std::string bytes;
    std::u16string utf16;
    std::string shown;
  };
  const std::u16string e80(1, char16_t(0xDC80)), eFF(1, char16_t(0xDCFF));
  auto esc = [](std::initializer_list<int> bytes) {
    std::u16string out;
    for (int b : bytes) out.push_back(char16_t(0xDC00 + b));
    return out;
  };
  // clang-format off
  const Row rows[] = {
      {"ascii",             "/tmp/a b.flv",               u"/tmp/a b.flv",              "/tmp/a b.flv"},
      {"two_three_four",    "caf\xc3\xa9 \xe6\xbc\xa2 \xf0\x9f\x98\x80", u"caf\u00e9 \u6f22 \U0001F600",
                            "caf\xc3\xa9 \xe6\xbc\xa2 \xf0\x9f\x98\x80"},
      {"lone_ff",           "dir\xff/out.flv",            u"dir" + eFF + u"/out.flv",   "dir\\xFF/out.flv"},
      {"lone_continuation", "\x80",                       e80,                          "\\x80"},
      {"truncated",         "\xe6\xbc/",                  esc({0xe6, 0xbc}) + u"/",     "\\xE6\\xBC/"},
      {"overlong",          "\xc0\x80",                   esc({0xc0, 0x80}),            "\\xC0\\x80"},
      {"surrogate_coded",   "\xed\xa0\x80",               esc({0xed, 0xa0, 0x80}),      "\\xED\\xA0\\x80"},
      {"escape_lookalike",  "\xed\xb2\x80",               esc({0xed, 0xb2, 0x80}),      "\\xED\\xB2\\x80"},
      {"above_10ffff",      "\xf4\x90\x80\x80",           esc({0xf4, 0x90, 0x80, 0x80}), "\\xF4\\x90\\x80\\x80"},
      {"lead_f8",           "\xf8z",                      esc({0xf8}) + u"z",           "\\xF8z"},
      {"valid_after_bad",   "\xe6\xc3\xa9",               esc({0xe6}) + u"\u00e9",      "\\xE6\xc3\xa9"},
  };
  // clang-format on
  for (const Row& row : rows) {
    EXPECT_EQ(VPathToUTF16(row.bytes), row.utf16) << row.name;
    EXPECT_EQ(VUTF16ToPath(row.utf16), row.bytes) << row.name;
    EXPECT_EQ(VUTF16ToPath(row.utf16.c_str()), row.bytes) << row.name;
    EXPECT_EQ(VPathForDisplay(row.bytes), row.shown) << row.name;
    // As a text (what goes into a file) a path stays valid UTF-8.
    const std::string text = VUTF16ToUTF8(VPathToUTF16(row.bytes));
    EXPECT_EQ(VPathForDisplay(text), text) << row.name;
  }
  EXPECT_EQ(VUTF16ToUTF8(u"dir" + eFF), "dir\xef\xbf\xbd");
  // Lone surrogates that stand for no byte still become U+FFFD.
  EXPECT_EQ(VUTF16ToPath(std::u16string(1, char16_t(0xD800)) + u"/" + std::u16string(1, char16_t(0xDC41))),
            "\xef\xbf\xbd/\xef\xbf\xbd");
  EXPECT_EQ(VUTF16ToPath(static_cast<const char16_t*>(nullptr)), "");

  // Every sequence of one or two bytes, and many longer ones drawn from
  // every class of byte, come back as they were.
  for (int a = 1; a < 256; ++a)
    for (int b = 0; b < 256; ++b) {
      std::string bytes(1, char(a));
      if (b) bytes.push_back(char(b));
      ASSERT_EQ(VUTF16ToPath(VPathToUTF16(bytes)), bytes) << a << " " << b;
    }
  const unsigned char classes[] = {'a',  0x7f, 0x80, 0xbf, 0xc0, 0xc2, 0xdf, 0xe0,
                                   0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xf8, 0xff, 0xa0};
  uint32_t seed = 12345;
  for (int n = 0; n < 20000; ++n) {
    std::string bytes;
    for (int i = 0; i < 8; ++i) {
      seed = seed * 1664525u + 1013904223u;
      bytes.push_back(char(classes[(seed >> 16) % sizeof classes]));
    }
    const std::u16string wide = VPathToUTF16(bytes);
    ASSERT_EQ(VUTF16ToPath(wide), bytes);
    // Valid UTF-8 reads as the proper conversion reads it.
    if (VPathForDisplay(bytes) == bytes) {
      ASSERT_EQ(wide, VUTF8ToUTF16(bytes));
    }
  }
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
