#include "sdk/custom_data.h"

#include <gtest/gtest.h>

#include <string>

using Quarry::VCustomData;

namespace {

std::u16string NameOf(const VCustomData& d) {
  uint32_t n = 0;
  d.GetName(nullptr, &n);
  std::u16string s(n, u'?');
  d.GetName(s.data(), nullptr);
  return s;
}

TEST(VCustomData, SetGetClearAndAssign) {
  VCustomData d;
  uint32_t n = 77;
  d.GetName(nullptr, &n);
  EXPECT_EQ(n, 0u);
  d.GetName(nullptr, nullptr);  // does nothing

  d.SetName(u"author");
  d.SetData(u"Ann \u00e9");
  EXPECT_EQ(NameOf(d), u"author");
  d.GetData(nullptr, &n);
  EXPECT_EQ(n, 5u);

  VCustomData copy;
  copy = d;
  d.SetName(nullptr);
  EXPECT_EQ(d.name, nullptr);
  EXPECT_EQ(NameOf(copy), u"author");
  EXPECT_EQ(std::u16string(copy.data), u"Ann \u00e9");

  // Self-assignment keeps both texts.
  VCustomData& alias = copy;
  copy = alias;
  EXPECT_EQ(NameOf(copy), u"author");
  EXPECT_EQ(std::u16string(copy.data), u"Ann \u00e9");
}

// Setting a record's own text, or a tail of it, must not free it before
// copying (ASan reports a use after free).
TEST(VCustomData, SettingItsOwnTextKeepsIt) {
  VCustomData d;
  d.SetName(u"self");
  d.SetName(d.name);
  EXPECT_EQ(NameOf(d), u"self");
  d.SetData(u"prefix:value");
  d.SetData(d.data + 7);
  EXPECT_EQ(std::u16string(d.data), u"value");
}

}  // namespace
