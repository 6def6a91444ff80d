// The stand-in host's preset reader library (libScribel.so), which the
// plug-in's preset manager loads from the host's library folder.  Its
// reader records every call of one preset as a line; WritePreset publishes
// the lines, which the host (and its tests) read with ScribelLastPreset, and
// writes the values of the preset's codec and multiplexer properties into
// the host's preset object (where its vaults have a property of that id).
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#include "host/property_text.h"
#include "platform/foundation/strings.h"
#include "sdk/codec.h"
#include "sdk/properties.h"

namespace {

std::mutex gMutex;
std::string gLastPreset;
std::atomic<int> gAlive{0};

std::string Utf8(const VWChar* text) { return text ? Quarry::StringUtils::VUTF16ToUTF8(text) : std::string("(null)"); }

// " id=value" for every property of a vault but the groups.
std::string Describe(IVPropertyVault* vault) {
  if (!vault) return " (none)";
  std::string out;
  uint32_t count = 0;
  vault->GetPropertyCount(&count);
  for (uint32_t i = 0; i < count; ++i) {
    IVProperty* p = nullptr;
    if (vault->GetPropertyAt(i, &p) != kVOk || !p) continue;
    uint32_t id = 0, kind = 0;
    p->GetID(&id);
    p->GetKind(&kind);
    const std::string value = host::PropertyValueText(p);
    p->Release();
    if (kind == kPropKindGroup) continue;
    out += ' ';
    out += std::to_string(id);
    out += '=';
    out += value;
  }
  return out;
}

// The value of one property into the property of the same id and kind,
// through the notifying setters: the codec's own rules see the change as a
// user's.
template <class T, class Get, class Set>
void CopyAs(IVProperty* from, IVProperty* to, const _VGUID& iid, Get get, Set set) {
  void *a = nullptr, *b = nullptr;
  from->QueryInterface(iid, &a);
  to->QueryInterface(iid, &b);
  if (a && b) set(static_cast<T*>(b), get(static_cast<T*>(a)));
  if (a) static_cast<IVUnknown*>(a)->Release();
  if (b) static_cast<IVUnknown*>(b)->Release();
}

void CopyValue(IVProperty* from, IVProperty* to) {
  uint32_t kind = 0, other = 0;
  from->GetKind(&kind);
  to->GetKind(&other);
  if (kind != other) return;
  switch (kind) {
    case kPropKindBool:
      CopyAs<IVBoolProperty>(
          from, to, IID_BoolProperty,
          [](IVBoolProperty* p) {
            uint8_t v = 0;
            p->GetBool(&v);
            return v;
          },
          [](IVBoolProperty* p, uint8_t v) { p->SetBool(v); });
      break;
    case kPropKindInt8:
    case kPropKindInt16:
    case kPropKindInt32:
    case kPropKindInt64:
      CopyAs<IVLongProperty>(
          from, to, IID_LongProperty,
          [](IVLongProperty* p) {
            int32_t v = 0;
            p->GetLong(&v);
            return v;
          },
          [](IVLongProperty* p, int32_t v) { p->SetLong(v); });
      break;
    case kPropKindFloat:
      CopyAs<IVFloatProperty>(
          from, to, IID_FloatProperty,
          [](IVFloatProperty* p) {
            double v = 0;
            p->GetDouble(&v);
            return v;
          },
          [](IVFloatProperty* p, double v) { p->SetDouble(v); });
      break;
    case kPropKindEnum:
      CopyAs<IVEnumProperty>(
          from, to, IID_EnumProperty,
          [](IVEnumProperty* p) {
            uint32_t v = 0;
            p->GetSelectedId(&v);
            return v;
          },
          [](IVEnumProperty* p, uint32_t v) { p->SetSelectedId(v); });
      break;
    case kPropKindExEnum:
      CopyAs<IVExEnumProperty>(
          from, to, IID_ExEnumProperty,
          [](IVExEnumProperty* p) {
            std::pair<uint32_t, uint64_t> v{0, 0};
            p->GetSelectedId(&v.first);
            p->GetCurSelSubData(&v.second);
            return v;
          },
          [](IVExEnumProperty* p, std::pair<uint32_t, uint64_t> v) {
            if (p->SetSelectedId(v.first) == kVOk) p->SetCurSelSubData(v.second);
          });
      break;
    case kPropKindEnumLong:
      CopyAs<IVEnumLongProperty>(
          from, to, IID_EnumLongProperty,
          [](IVEnumLongProperty* p) {
            int32_t v = 0;
            p->GetSelectedValue(&v);
            return v;
          },
          [](IVEnumLongProperty* p, int32_t v) { p->SetCurSelLongValue(v); });
      break;
    default:
      break;
  }
}

void CopyValuesOnce(IVPropertyVault* from, IVPropertyVault* to) {
  uint32_t count = 0;
  from->GetPropertyCount(&count);
  for (uint32_t i = 0; i < count; ++i) {
    IVProperty* p = nullptr;
    if (from->GetPropertyAt(i, &p) != kVOk || !p) continue;
    uint32_t id = 0;
    p->GetID(&id);
    IVProperty* q = nullptr;
    if (to->GetPropertyById(id, &q) == kVOk && q) {
      CopyValue(p, q);
      q->Release();
    }
    p->Release();
  }
}

// Every property of from into the property of the same id in to, twice:
// a value one rule derived from another set earlier is set again after it.
void CopyValues(IVPropertyVault* from, IVPropertyVault* to) {
  if (!from || !to) return;
  for (int round = 0; round < 2; ++round) CopyValuesOnce(from, to);
}

// One vault the reader was given, held until the preset is written.
struct HeldVault {
  IVPropertyVault* vault = nullptr;
  void Set(IVPropertyVault* v) {
    if (v) v->AddRef();
    if (vault) vault->Release();
    vault = v;
  }
  ~HeldVault() { Set(nullptr); }
};

class Reader final : public PresetReader {
 public:
  Reader() { ++gAlive; }
  VResult VCALL QueryInterface(const _VGUID& iid, void** out) override {
    if (!out) return kVErrNullPointer;
    *out = nullptr;
    if (!VGuidFieldsEqual(iid, IID_IVUnknown)) return kVWarnNoInterface;
    *out = static_cast<PresetReader*>(this);
    AddRef();
    return kVOk;
  }
  uint32_t VCALL AddRef() override { return ++refs_; }
  uint32_t VCALL Release() override {
    const uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  VResult VCALL Begin() override {
    lines_ = "Begin\n";
    begun_ = true;
    return kVOk;
  }
  VResult VCALL SetName(const VWChar* name) override { return Line("SetName " + Utf8(name)); }
  VResult VCALL SetFormatName(const VWChar* name) override { return Line("SetFormatName " + Utf8(name)); }
  VResult VCALL SetVersion(const VWChar* version) override { return Line("SetVersion " + Utf8(version)); }
  VResult VCALL SetWriterProperties(IVPropertyVault* vault) override {
    return Line("SetWriterProperties" + Describe(vault));
  }
  VResult VCALL SetStreamCount(uint32_t count) override { return Line("SetStreamCount " + std::to_string(count)); }
  VResult VCALL SetStreamKind(uint32_t index, uint32_t kind) override {
    return Line("SetStreamKind " + std::to_string(index) + " " + std::to_string(kind));
  }
  VResult VCALL SetStreamProperties(uint32_t index, IVPropertyVault* vault) override {
    return Line("SetStreamProperties " + std::to_string(index) + Describe(vault));
  }
  VResult VCALL SetCodecId(uint32_t kind, const VWChar* id) override {
    return Line("SetCodecId " + std::to_string(kind) + " " + Utf8(id));
  }
  VResult VCALL SetCodecProperties(uint32_t kind, IVPropertyVault* vault) override {
    if (kind < 2) codecs_[kind].Set(vault);
    return Line("SetCodecProperties " + std::to_string(kind) + Describe(vault));
  }
  VResult VCALL SetMultiplexerProperties(IVPropertyVault* vault) override {
    mux_.Set(vault);
    return Line("SetMultiplexerProperties" + Describe(vault));
  }
  VResult VCALL WritePreset(HostPreset* target) override {
    if (!target) return kVErrNullPointer;
    if (!begun_) return kVErrNotReady;
    Line("WritePreset");
    for (uint32_t kind = 0; kind < 2; ++kind) {
      IVPropertyVault* to = nullptr;
      if (codecs_[kind].vault && target->GetCodecVault(kind, &to) == kVOk && to) {
        CopyValues(codecs_[kind].vault, to);
        to->Release();
      }
    }
    IVPropertyVault* mux = nullptr;
    if (mux_.vault && target->GetMultiplexerVault(&mux) == kVOk && mux) {
      CopyValues(mux_.vault, mux);
      mux->Release();
    }
    std::lock_guard<std::mutex> lock(gMutex);
    gLastPreset = lines_;
    return kVOk;
  }
  VResult VCALL SetDeinterlace(uint8_t on) override { return Line("SetDeinterlace " + std::to_string(unsigned(on))); }
  VResult VCALL SetCrop(uint8_t enabled, const uint32_t* rect, uint8_t enabled2) override {
    if (!rect) return kVErrNullPointer;
    return Line("SetCrop " + std::to_string(unsigned(enabled)) + " " + std::to_string(rect[0]) + " " +
                std::to_string(rect[1]) + " " + std::to_string(rect[2]) + " " + std::to_string(rect[3]) + " " +
                std::to_string(unsigned(enabled2)));
  }

 private:
  ~Reader() { --gAlive; }
  VResult Line(const std::string& line) {
    lines_ += line + "\n";
    return kVOk;
  }
  std::atomic<uint32_t> refs_{1};
  std::string lines_;
  bool begun_ = false;
  HeldVault codecs_[2], mux_;
};

}  // namespace

extern "C" VEXPORT VResult VCALL VGetPresetReader(PresetReader** reader, void* /*services*/) {
  if (!reader) return kVErrNullPointer;
  *reader = new Reader;
  return kVOk;
}

// The calls of the last preset written, one per line (valid until the next
// call), and the readers not yet released.  No thread_local: the library is
// unloaded after each preset, and LeakSanitizer's scan of an unloaded
// library's thread storage crashes the sanitizer builds at exit.
extern "C" VEXPORT const char* ScribelLastPreset() {
  static std::string copy;
  std::lock_guard<std::mutex> lock(gMutex);
  copy = gLastPreset;
  return copy.c_str();
}

extern "C" VEXPORT int ScribelReadersAlive() { return gAlive.load(); }
