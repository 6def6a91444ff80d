/*
 * Reads and sets vault properties by id for the tests. Each call looks the property up afresh with
 * Find, works on it through the host's text helpers or a typed interface, and releases the
 * references it took before returning, so no state is kept between calls.
 */
#include "tests/settings/settings_test_support.h"

#include "host/property_text.h"

namespace settings_test {

namespace {
// The result holds a reference of its own, apart from p's, which the caller must release; a null p
// gives null.
template <class I>
I* As(IVProperty* p, const _VGUID& iid) {
  I* typed = nullptr;
  if (p) p->QueryInterface(iid, reinterpret_cast<void**>(&typed));
  return typed;
}

// A property lacking the interface answers kVErrOutOfRange just like a missing one, so f never
// gets a null pointer.
template <class I, class F>
VResult WithTyped(IVPropertyVault* vault, uint32_t id, const _VGUID& iid, F f) {
  IVProperty* p = Find(vault, id);
  I* typed = As<I>(p, iid);
  const VResult r = typed ? f(typed) : kVErrOutOfRange;
  if (typed) typed->Release();
  if (p) p->Release();
  return r;
}
}  // namespace

std::string ValueText(IVPropertyVault* vault, uint32_t id) {
  IVProperty* p = Find(vault, id);
  const std::string text = host::PropertyValueText(p);
  if (p) p->Release();
  return text;
}

uint32_t Flags(IVPropertyVault* vault, uint32_t id) {
  IVProperty* p = Find(vault, id);
  // Stays the answer for a missing property, which therefore can't pass for one with flags 0.
  uint32_t f = 0xdead;
  if (p) {
    p->GetFlags(&f);
    p->Release();
  }
  return f;
}

std::string Entries(IVPropertyVault* vault, uint32_t id) {
  IVProperty* p = Find(vault, id);
  const std::string text = host::PropertyEntriesText(p);
  if (p) p->Release();
  return text;
}

VResult SetBool(IVPropertyVault* vault, uint32_t id, bool value) {
  return WithTyped<IVBoolProperty>(vault, id, IID_BoolProperty,
                                   [&](IVBoolProperty* b) { return b->SetBool(value ? 1 : 0); });
}

VResult SetLong(IVPropertyVault* vault, uint32_t id, int32_t value) {
  return WithTyped<IVLongProperty>(vault, id, IID_LongProperty, [&](IVLongProperty* l) { return l->SetLong(value); });
}

VResult SetDouble(IVPropertyVault* vault, uint32_t id, double value) {
  return WithTyped<IVFloatProperty>(vault, id, IID_FloatProperty,
                                    [&](IVFloatProperty* f) { return f->SetDouble(value); });
}

VResult Select(IVPropertyVault* vault, uint32_t id, uint32_t entry) {
  IVProperty* p = Find(vault, id);
  VResult r = kVErrOutOfRange;
  if (auto* e = As<IVEnumProperty>(p, IID_EnumProperty)) {
    r = e->SetSelectedId(entry);
    e->Release();
  } else if (auto* el = As<IVEnumLongProperty>(p, IID_EnumLongProperty)) {
    // Here entry is the value itself, reinterpreted as signed: 0xFFFFFFFF selects -1.
    r = el->SetCurSelLongValue(int32_t(entry));
    el->Release();
  }
  if (p) p->Release();
  return r;
}

}  // namespace settings_test
