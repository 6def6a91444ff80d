#include "tests/settings/settings_test_support.h"

#include <cstdio>

#include "platform/foundation/strings.h"

namespace settings_test {

namespace {
template <class I>
I* As(IVProperty* p, const _VGUID& iid) {
  I* typed = nullptr;
  if (p) p->QueryInterface(iid, reinterpret_cast<void**>(&typed));
  return typed;
}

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
  if (!p) return "missing";
  char text[64] = "?";
  if (auto* b = As<IVBoolProperty>(p, IID_BoolProperty)) {
    uint8_t v = 0;
    b->GetBool(&v);
    std::snprintf(text, sizeof text, "%u", unsigned(v));
    b->Release();
  } else if (auto* l = As<IVLongProperty>(p, IID_LongProperty)) {
    int32_t v = 0;
    l->GetLong(&v);
    std::snprintf(text, sizeof text, "%d", int(v));
    l->Release();
  } else if (auto* f = As<IVFloatProperty>(p, IID_FloatProperty)) {
    double v = 0;
    f->GetDouble(&v);
    std::snprintf(text, sizeof text, "%.2f", v);
    f->Release();
  } else if (auto* e = As<IVEnumProperty>(p, IID_EnumProperty)) {
    uint32_t v = 0;
    if (e->GetSelectedId(&v) == kVOk)
      std::snprintf(text, sizeof text, "#%u", unsigned(v));
    else
      std::snprintf(text, sizeof text, "#none");
    e->Release();
  } else if (auto* el = As<IVEnumLongProperty>(p, IID_EnumLongProperty)) {
    int32_t v = 0;
    el->GetSelectedValue(&v);
    std::snprintf(text, sizeof text, "%d", int(v));
    el->Release();
  }
  p->Release();
  return text;
}

uint32_t Flags(IVPropertyVault* vault, uint32_t id) {
  IVProperty* p = Find(vault, id);
  uint32_t f = 0xdead;
  if (p) {
    p->GetFlags(&f);
    p->Release();
  }
  return f;
}

std::string Entries(IVPropertyVault* vault, uint32_t id) {
  IVProperty* p = Find(vault, id);
  std::string out;
  if (auto* e = As<IVEnumProperty>(p, IID_EnumProperty)) {
    uint32_t n = 0;
    e->GetEntryCount(&n);
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t length = 0, entry = 0;
      e->GetEntry(i, nullptr, &length, &entry);
      std::u16string text(length + 1, u'\0');
      uint32_t room = length;
      e->GetEntry(i, text.data(), &room, &entry);
      text.resize(length);
      if (!out.empty()) out += ",";
      out += std::to_string(entry) + ":" + Quarry::StringUtils::VUTF16ToUTF8(text);
    }
    e->Release();
  } else if (auto* el = As<IVEnumLongProperty>(p, IID_EnumLongProperty)) {
    uint32_t n = 0;
    el->GetValueCount(&n);
    for (uint32_t i = 0; i < n; ++i) {
      int32_t v = 0;
      el->GetValueAt(i, &v);
      if (!out.empty()) out += ",";
      out += std::to_string(v);
    }
    el->Release();
  }
  if (p) p->Release();
  return out;
}

VResult SetBool(IVPropertyVault* vault, uint32_t id, bool value) {
  return WithTyped<IVBoolProperty>(vault, id, IID_BoolProperty,
                                   [&](IVBoolProperty* b) { return b->SetBool(value ? 1 : 0); });
}

VResult SetLong(IVPropertyVault* vault, uint32_t id, int32_t value) {
  return WithTyped<IVLongProperty>(vault, id, IID_LongProperty,
                                   [&](IVLongProperty* l) { return l->SetLong(value); });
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
    r = el->SetCurSelLongValue(int32_t(entry));
    el->Release();
  }
  if (p) p->Release();
  return r;
}

}  // namespace settings_test
