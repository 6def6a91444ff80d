/*
 * Checks the text and parameter containers behind a host marker: single parameters that own or
 * borrow their strings, a list with a fixed capacity, an owned text and a helper that zeroes
 * sixteen bytes. The list and the text keep their data in the HostMarker they are built on, so the
 * tests read results from its fields as well as through the getters. Memory reached through a
 * marker is given back with Clear or HostMarkerFreeOwned.
 */
#include "settings/marker_params.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Asks for the length first, then for the text. The length excludes the terminator: "chapter"
// gives 7, and the second call writes eight units, the last one a zero over the string's own
// terminator. The 99 would show if no length were written.
std::u16string Name(const CuePointParam& p) {
  uint32_t n = 99;
  p.GetName(nullptr, &n);
  std::u16string s(n, u'?');
  p.GetName(s.data(), nullptr);  // writes the terminator into s[n]
  return s;
}

TEST(CuePointParam, OwningCopiesBorrowingPointsAtTheCallersText) {
  char16_t text[] = u"chapter";
  CuePointParam owning;
  owning.SetName(text);
  CuePointParam borrowing(false);
  borrowing.SetName(text);
  // Changing the caller's buffer after both calls tells the modes apart: the copy keeps the small
  // c, the borrowed pointer sees the capital.
  text[0] = u'C';
  EXPECT_EQ(Name(owning), u"chapter");
  EXPECT_EQ(Name(borrowing), u"Chapter");
  EXPECT_EQ(borrowing.name, text);

  // Clearing a borrowed name never frees or touches the caller's text.
  borrowing.SetName(nullptr);
  EXPECT_EQ(borrowing.name, nullptr);
  EXPECT_EQ(borrowing.nameLength, 0u);
  EXPECT_EQ(std::u16string(text), u"Chapter");

  // Starts at 5 so that the 0 below must have been written for a value that was never set.
  uint32_t n = 5;
  borrowing.GetValue(nullptr, &n);
  EXPECT_EQ(n, 0u);
}

// An owning parameter given a tail of its own string keeps a whole copy
// (ASan reports a use after free when the old string goes first).
TEST(CuePointParam, OwningSetFromItsOwnStringCopiesFirst) {
  CuePointParam p;
  p.SetValue(u"key=value");
  // Points past "key=" into the buffer this very call replaces, so the new text has to be copied
  // before the old one is freed.
  p.SetValue(p.value + 4);
  EXPECT_EQ(std::u16string(p.value), u"value");
  EXPECT_EQ(p.valueLength, 5u);
}

TEST(CuePointParamList, CapacityIsAHardLimit) {
  HostMarker m{};
  CuePointParamList list(m);
  EXPECT_EQ(list.Add(u"a", u"b"), kVErrOutOfRange);  // no array yet
  ASSERT_EQ(list.Reserve(3), kVOk);
  EXPECT_EQ(list.Add(u"speaker", u"Anna"), kVOk);
  EXPECT_EQ(list.Add(u"scene", u"2"), kVOk);
  // A null value is accepted and still takes up a slot.
  EXPECT_EQ(list.Add(u"take", nullptr), kVOk);
  EXPECT_EQ(list.Add(u"four", u"4"), kVErrOutOfRange);
  uint32_t count = 0;
  EXPECT_EQ(list.GetCount(&count), kVOk);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(list.GetCount(nullptr), kVErrNullPointer);
  EXPECT_EQ(m.paramCount, 3u);
  EXPECT_EQ(m.paramCapacity, 3u);

  // The lengths go in as 0 and the text is still copied, so they are outputs and not buffer sizes;
  // the caller must bring buffers that are large enough.
  uint32_t index = 1, nameLength = 0, valueLength = 0;
  char16_t name[16], value[16];
  EXPECT_EQ(list.GetParam(name, &nameLength, value, &valueLength, &index), kVOk);
  EXPECT_EQ(std::u16string(name), u"scene");
  EXPECT_EQ(std::u16string(value), u"2");
  EXPECT_EQ(nameLength, 5u);
  EXPECT_EQ(valueLength, 1u);
  // Equal to the count, so it is the first index past the end.
  index = 3;
  EXPECT_EQ(list.GetParam(name, &nameLength, value, &valueLength, &index), kVErrOutOfRange);
  EXPECT_EQ(list.GetParam(name, &nameLength, value, &valueLength, nullptr), kVErrNullPointer);

  EXPECT_EQ(list.Clear(), kVOk);
  EXPECT_EQ(m.params, nullptr);
  // Clear removes the array as well as its contents, so nothing can be added until Reserve is
  // called again.
  EXPECT_EQ(list.Add(u"a", u"b"), kVErrOutOfRange);
}

// An empty slot below the capacity must not be followed.
TEST(CuePointParamList, EmptySlotIsOutOfRange) {
  HostMarker m{};
  CuePointParamList list(m);
  list.Reserve(4);
  list.Add(u"a", u"b");
  // Index 2 is below the capacity of 4 but past the one filled slot.
  uint32_t index = 2, len = 0;
  EXPECT_EQ(list.GetParam(nullptr, &len, nullptr, &len, &index), kVErrOutOfRange);
  // Reserving again releases the old parameters (ASan tells when it does not).
  list.Reserve(2);
  // Reserving again starts an empty list; it doesn't carry the earlier parameters over.
  EXPECT_EQ(m.paramCount, 0u);
  HostMarkerFreeOwned(m);
}

TEST(OwnedUTF16String, AssignCopiesAndRefusesNull) {
  HostMarker m{};
  OwnedUTF16String text(m);
  EXPECT_EQ(text.Assign(nullptr), kVErrNullPointer);
  EXPECT_EQ(m.text, nullptr);
  ASSERT_EQ(text.Assign(u"first"), kVOk);
  ASSERT_EQ(text.Assign(u"second text"), kVOk);
  // The length of "second text" without its terminator, 6 + 1 + 4.
  EXPECT_EQ(m.textLength, 11u);
  uint32_t n = 0;
  char16_t buf[32];
  EXPECT_EQ(text.Get(buf, &n), kVOk);
  EXPECT_EQ(std::u16string(buf), u"second text");
  EXPECT_EQ(n, 11u);
  // A refused null leaves the earlier text in place.
  EXPECT_EQ(text.Assign(nullptr), kVErrNullPointer);
  EXPECT_EQ(std::u16string(m.text), u"second text");
  HostMarkerFreeOwned(m);
  EXPECT_EQ(m.text, nullptr);
}

TEST(ZeroBlock16, ZeroesSixteenBytesOnly) {
  uint8_t bytes[18];
  std::memset(bytes, 0xCD, sizeof bytes);
  // Starting one byte in leaves a guard byte on each side, so a write outside bytes 1 to 16 would
  // show.
  EXPECT_EQ(ZeroBlock16(bytes + 1), bytes + 1);
  EXPECT_EQ(bytes[0], 0xCD);
  for (int i = 1; i < 17; ++i) EXPECT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(bytes[17], 0xCD);
  EXPECT_EQ(ZeroBlock16(nullptr), nullptr);
}

}  // namespace
