/*
 * Turns a property into text by finding out which typed interface it answers to. Both functions
 * try the interfaces in turn through As, use the first one that is there, and release it after
 * reading.
 */
#include "host/property_text.h"

#include <cstdio>

#include "platform/foundation/strings.h"

namespace host {

namespace {
// Returns null when p is null or lacks the interface. Otherwise the caller owns the reference
// QueryInterface added and must release it.
template <class I>
I* As(IVProperty* p, const _VGUID& iid) {
  I* typed = nullptr;
  if (p) p->QueryInterface(iid, reinterpret_cast<void**>(&typed));
  return typed;
}
}  // namespace

std::string PropertyValueText(IVProperty* p) {
  if (!p) return "missing";
  // The "?" remains for a property that is no group and has none of the interfaces below.
  char text[64] = "?";
  uint32_t kind = 0;
  p->GetKind(&kind);
  // Groups are told by their kind, before any interface is asked for, and read through the untyped
  // GetValue.
  if (kind == kPropKindGroup) {
    uint32_t v = 0, size = sizeof v;
    p->GetValue(&v, &size);
    std::snprintf(text, sizeof text, "%u", unsigned(v));
  } else if (auto* b = As<IVBoolProperty>(p, IID_BoolProperty)) {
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
    // Rounds, so 23.976 becomes "23.98"; close values can give the same text.
    std::snprintf(text, sizeof text, "%.2f", v);
    f->Release();
  } else if (auto* e = As<IVEnumProperty>(p, IID_EnumProperty)) {
    uint32_t v = 0;
    // A failed call gives "#none", which keeps "nothing selected" apart from an entry whose id is
    // 0.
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
  return text;
}

std::string PropertyEntriesText(IVProperty* p) {
  std::string out;
  if (auto* e = As<IVEnumProperty>(p, IID_EnumProperty)) {
    uint32_t n = 0;
    e->GetEntryCount(&n);
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t length = 0, entry = 0;
      // Without a buffer this call only asks for the length; the second one fetches the text.
      e->GetEntry(i, nullptr, &length, &entry);
      // One unit more than the text leaves room for a terminator, and the resize below drops it
      // again: length 3 allocates 4 and ends at 3.
      std::u16string text(length + 1, u'\0');
      uint32_t room = length;
      e->GetEntry(i, text.data(), &room, &entry);
      text.resize(length);
      // Entries 1 "Low" and 2 "High" give "1:Low,2:High".
      if (!out.empty()) out += ',';
      out += std::to_string(entry);
      out += ':';
      out += Quarry::StringUtils::VUTF16ToUTF8(text);
    }
    e->Release();
  } else if (auto* el = As<IVEnumLongProperty>(p, IID_EnumLongProperty)) {
    uint32_t n = 0;
    el->GetValueCount(&n);
    for (uint32_t i = 0; i < n; ++i) {
      int32_t v = 0;
      el->GetValueAt(i, &v);
      if (!out.empty()) out += ',';
      out += std::to_string(v);
    }
    el->Release();
  }
  return out;
}

}  // namespace host
