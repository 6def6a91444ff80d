/*
 * Checks reference-counted properties and the objects that hold them: a vault that finds them by
 * id, a mediator that reports changes to callbacks, and a list of before-and-after pairs. A
 * property starts with one reference owned by the test, and queries, lookups and list reads hand
 * out further ones that must be released. Direct setters change the value silently, while the
 * notifying setter goes through the linked mediator. Several tests end on a Release that must
 * return 0, which catches a leaked reference.
 */
#include "platform/properties/properties.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Quarry;

namespace {

// On success the caller owns a new reference and must release it; on failure there is nothing to
// release. The cast from void* is unchecked, so iid has to be the id of T.
template <class T>
T* Query(IVProperty* p, const _VGUID& iid) {
  void* out = nullptr;
  return p->QueryInterface(iid, &out) == kVOk ? static_cast<T*>(out) : nullptr;
}

// What the callback recorded, in call order. The mediator keeps just the address, so this must
// live as long as the registration can fire.
struct Seen {
  std::vector<uint32_t> ids;
  std::vector<double> previous;
};

// context is the Seen pointer given at registration. The previous value is stored just when it
// reads back as a full 8-byte double, so a missing or differently sized value leaves previous
// shorter than ids.
VResult VCALL OnChange(IVProperty* previous, IVProperty* current, PropertyChangeSink*, void* context, uint32_t mode) {
  auto* seen = static_cast<Seen*>(context);
  uint32_t id = 0;
  current->GetID(&id);
  seen->ids.push_back(id);
  double v = -1;
  uint32_t size = sizeof v;
  if (previous && previous->GetValue(&v, &size) == kVOk && size == sizeof v) seen->previous.push_back(v);
  EXPECT_EQ(mode, kPropCallbackApply);
  return kVOk;
}

TEST(Properties, TypedInterfacesAndRawValues) {
  auto* rate = new CVFloatProperty(u"Bitrate", u"Video bit rate", 53, 30, kPropKindFloat, 400.0, 400.0, 10.0, 20000.0,
                                   nullptr, nullptr);
  auto* f = Query<IVFloatProperty>(rate, IID_FloatProperty);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Query<IVLongProperty>(rate, IID_LongProperty), nullptr);
  // 5.0 lies below the lower bound of 10.0 and is refused; 700.0 is inside the range.
  EXPECT_EQ(f->SetDirectCurValue(5.0), kVErrOutOfRange);
  EXPECT_EQ(f->SetDirectCurValue(700.0), kVOk);
  double v = 0;
  uint32_t size = 0;
  // A null buffer asks for the size needed, here the 8 bytes of a double.
  EXPECT_EQ(rate->GetValue(nullptr, &size), kVOk);
  EXPECT_EQ(size, 8u);
  size = 4;
  EXPECT_EQ(rate->GetValue(&v, &size), kVErrOutOfRange);  // room too small
  size = 8;
  rate->GetValue(&v, &size);
  EXPECT_EQ(v, 700.0);
  uint32_t kind = 0;
  rate->GetKind(&kind);
  EXPECT_EQ(kind, kPropKindFloat);
  uint32_t n = 0;
  rate->GetName(nullptr, &n);
  // The length counts characters, not bytes, and leaves out the terminator: Bitrate is 7.
  EXPECT_EQ(n, 7u);
  // f points to the same object as rate, so its reference goes first and the last Release can
  // reach 0.
  f->Release();
  EXPECT_EQ(rate->Release(), 0u);
}

TEST(Properties, EnumSelectionAndClone) {
  auto* passes = new CVEnumProperty(u"Passes", u"", 38, 27, nullptr, nullptr, kPropKindInt32);
  passes->AddEnumString(u"One", 1);
  passes->AddEnumString(u"Two", 2);
  EXPECT_EQ(passes->SetDirectCurSelById(3), kVErrOutOfRange);
  uint32_t id = 0;
  // The refused id 3 must not have selected anything.
  EXPECT_EQ(passes->GetSelectedId(&id), kVErrOutOfRange);  // nothing selected yet
  ASSERT_EQ(passes->SetDirectCurSelById(2), kVOk);
  IVProperty* copy = nullptr;
  ASSERT_EQ(passes->Clone(&copy), kVOk);
  // Changes the original after the copy was made, so a shared selection would show up as 1 in the
  // clone.
  passes->SetDirectCurSelById(1);
  auto* e = Query<IVEnumProperty>(copy, IID_EnumProperty);
  ASSERT_NE(e, nullptr);
  e->GetSelectedId(&id);
  EXPECT_EQ(id, 2u);  // the clone keeps its own selection
  e->Release();
  copy->Release();

  auto* rates = new CVExEnumProperty(u"Frame rate", u"", 37, 3, 0xffff, 0, nullptr, nullptr);
  rates->AddEnumStringAndSubData(u"Custom", 0xffff, 0);
  rates->SetDirectCurSelById(0xffff);
  // Replaces the sub data 0 that the selected entry was added with.
  rates->SetDirectCurSelSubData(12345);
  uint64_t data = 0;
  rates->GetCurSelSubData(&data);
  EXPECT_EQ(data, 12345u);
  // The returned pointer is dropped, but its reference still counts, hence the two releases that
  // follow.
  EXPECT_NE(Query<IVEnumProperty>(rates, IID_EnumProperty), nullptr);
  rates->Release();  // the query's reference
  rates->Release();

  auto* audio = new CVEnumLongProperty(u"Audio bitrate", u"", 0, 25, nullptr, nullptr);
  for (int32_t k : {32, 64, 96, 128}) audio->AddEnumLongValue(k);
  // 100 lies between 96 and 128 but is not in the list; values are matched exactly, not rounded to
  // a neighbour.
  EXPECT_EQ(audio->SetDirectCurSelLongValue(100), kVErrOutOfRange);
  audio->SetDirectCurSelLongValue(128);
  int32_t kbps = 0;
  audio->GetSelectedValue(&kbps);
  EXPECT_EQ(kbps, 128);
  audio->Release();
  passes->Release();
}

TEST(Properties, VaultHandsOutReferencesAndReplacesById) {
  auto* vault = new CVPropertyVault(nullptr);
  auto* width = new CVLongProperty(u"Width", u"", 37, 1, kPropKindInt32, 640, 640, 32, 1920, nullptr, nullptr);
  EXPECT_EQ(vault->AddProperty(width), kVOk);
  auto* alpha = new CVBoolProperty(u"Alpha", u"", 37, 6500, 0, 0, nullptr, nullptr);
  vault->AddProperty(alpha);
  auto* width2 = new CVLongProperty(u"Width", u"", 37, 1, kPropKindInt32, 320, 320, 32, 1920, nullptr, nullptr);
  vault->AddProperty(width2);  // replaces id 1 in place
  // position starts at 9 so that the 0 expected below must have been written by the lookup.
  uint32_t count = 0, position = 9;
  vault->GetPropertyCount(&count);
  EXPECT_EQ(count, 2u);
  IVProperty* p = nullptr;
  ASSERT_EQ(vault->FindProperty(1, &p, &position), kVOk);
  EXPECT_EQ(p, static_cast<IVProperty*>(width2));
  EXPECT_EQ(position, 0u);
  p->Release();
  // p still holds the old pointer here, so the null afterwards shows that a failed lookup clears
  // its output.
  EXPECT_EQ(vault->GetPropertyById(77, &p), kVErrOutOfRange);
  EXPECT_EQ(p, nullptr);
  // These drop the test's own references. The vault holds separate ones, so the properties it
  // contains outlive these calls.
  width->Release();
  width2->Release();
  alpha->Release();
  vault->Release();  // frees what it holds (ASan tells otherwise)
}

TEST(Properties, MediatorRunsCallbacksOnNotifyingSetters) {
  auto* mediator = new CVPropertyMediator(nullptr);
  auto* rate =
      new CVFloatProperty(u"Bitrate", u"", 53, 30, kPropKindFloat, 400.0, 400.0, 10.0, 20000.0, nullptr, nullptr);
  // The link has two sides: the mediator learns of the property here, and the property learns of
  // its mediator on the next line.
  mediator->RegisterProperty(rate);
  rate->SetMediator(mediator);
  Seen seen;
  uint32_t reg = 0;
  ASSERT_EQ(mediator->AddPropertyCallback(30, &OnChange, &seen, &reg), kVOk);
  uint32_t other = 0;
  // Same callback under id 31, which no property here has. Were callbacks not filtered by id,
  // seen.ids would get a second entry.
  mediator->AddPropertyCallback(31, &OnChange, &seen, &other);

  // The value still changes without a callback, which is why the next notification reports 500.0
  // as the previous one.
  rate->SetDirectCurValue(500.0);  // direct: no callback
  EXPECT_TRUE(seen.ids.empty());
  rate->SetDouble(800.0);
  ASSERT_EQ(seen.ids, std::vector<uint32_t>{30});
  EXPECT_EQ(seen.previous, std::vector<double>{500.0});
  rate->SetDouble(1.0);  // refused: out of range, no callback
  EXPECT_EQ(seen.ids.size(), 1u);

  // With the notifier off, the setter runs but the count stays at 1.
  mediator->SetEnableNotifierFlag(0);
  rate->SetDouble(900.0);
  EXPECT_EQ(seen.ids.size(), 1u);
  mediator->SetEnableNotifierFlag(1);
  EXPECT_EQ(mediator->RemovePropertyCallback(reg), kVOk);
  // A registration can be removed once; its id is unknown afterwards.
  EXPECT_EQ(mediator->RemovePropertyCallback(reg), kVErrOutOfRange);
  rate->SetDouble(1000.0);
  EXPECT_EQ(seen.ids.size(), 1u);

  // The mediator goes first: the property is unlinked, not left dangling.
  mediator->Release();
  // A non-null marker, never dereferenced, so the null expected below has to come from
  // GetMediator.
  IVPropertyMediator* linked = reinterpret_cast<IVPropertyMediator*>(1);
  rate->GetMediator(&linked);
  EXPECT_EQ(linked, nullptr);
  // Without a mediator the notifying setter still succeeds.
  EXPECT_EQ(rate->SetDouble(1100.0), kVOk);
  rate->Release();
}

TEST(Properties, ModifiedListHoldsItsEntries) {
  auto* a = new CVBoolProperty(u"A", u"", 0, 1, 0, 0, nullptr, nullptr);
  IVProperty* before = nullptr;
  // The clone is taken before the change, so it keeps the old value 0 while a moves to 1.
  a->Clone(&before);
  a->SetDirectBool(1);
  {
    CVModifiedPropIterator list;
    list.Add(3, before, a, 2);
    // The list holds its own reference, so the test can let go of the old value before reading it
    // back.
    before->Release();
    list.Reset();
    IVProperty *p = nullptr, *c = nullptr;
    uint32_t kind = 0;
    ASSERT_EQ(list.Next(&p, &c, &kind), kVOk);
    EXPECT_EQ(kind, 2u);
    EXPECT_EQ(c, static_cast<IVProperty*>(a));
    // Starts at 9, so the 0 must come from the property. A bool value takes one byte, hence the
    // size of 1.
    uint8_t old = 9;
    uint32_t size = 1;
    p->GetValue(&old, &size);
    EXPECT_EQ(old, 0);
    p->Release();
    c->Release();
    EXPECT_EQ(list.Next(&p, &c, &kind), kVErrOutOfRange);
    // Index 0 in the list maps to 3, the position given to Add.
    EXPECT_EQ(list.PositionAt(0), 3u);
  }
  // The list was destroyed at the end of its scope and gave up its reference to a, so this one is
  // the last.
  EXPECT_EQ(a->Release(), 0u);
}

}  // namespace
