// The property classes: what every property shares, then the group, bool,
// long, float and enum kinds.
#include "platform/properties/properties.h"

#include <algorithm>
#include <cstring>

#include "platform/foundation/strings.h"

namespace Quarry {

namespace {

std::u16string Text(const VWChar* s) { return s ? std::u16string(s) : std::u16string(); }

VResult CopyText(const std::u16string& text, VWChar* buffer, uint32_t* length) {
  return StringUtils::VCopyOut(text, buffer, length);
}

// A field read under the object's lock.
template <class T>
VResult ReadLocked(std::recursive_mutex& mutex, const T& field, T* out) {
  if (!out) return kVErrNullPointer;
  std::lock_guard<std::recursive_mutex> lock(mutex);
  *out = field;
  return kVOk;
}

// A value kept inside [min, max]; NaN is outside every range.
template <class T>
VResult WriteInRange(std::recursive_mutex& mutex, T& field, T value, T min, T max) {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  if (!(value >= min && value <= max)) return kVErrOutOfRange;
  field = value;
  return kVOk;
}

template <class T>
VResult SetOrderedRange(std::recursive_mutex& mutex, T& min, T& max, T a, T b) {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  min = std::min(a, b);
  max = std::max(a, b);
  return kVOk;
}

template <class T>
std::vector<uint8_t> Bytes(const T& value) {
  std::vector<uint8_t> out(sizeof(T));
  std::memcpy(out.data(), &value, sizeof(T));
  return out;
}

// Runs a notifying change: the previous value is cloned first, the change
// applied, then the mediator told.  apply answers the change's own result.
template <class Self, class Apply>
VResult NotifyingChange(Self* self, Apply apply) {
  IVProperty* previous = nullptr;
  self->Clone(&previous);
  const VResult r = apply();
  if (r == kVOk) self->NotifyFromSetter(previous);
  if (previous) previous->Release();
  return r;
}

}  // namespace

// ---- CVPropertyBase ----

template <class I>
CVPropertyBase<I>::CVPropertyBase(const VWChar* name, const VWChar* description, uint32_t parentId,
                                  uint32_t id, uint32_t kind, IVPropertyMediator* mediator)
    : id_(id),
      parentId_(parentId),
      kind_(kind),
      name_(Text(name)),
      description_(Text(description)),
      mediator_(mediator) {}

template <class I>
CVPropertyBase<I>::CVPropertyBase(const CVPropertyBase& o)
    : I(),
      id_(o.id_),
      parentId_(o.parentId_),
      kind_(o.kind_),
      name_(o.name_),
      description_(o.description_),
      units_(o.units_),
      flags_(o.flags_),
      mediator_(nullptr),
      owner_(o.owner_),
      hostValue_(o.hostValue_) {}

template <class I>
CVPropertyBase<I>::~CVPropertyBase() = default;

template <class I>
VResult CVPropertyBase<I>::QueryInterface(const _VGUID& iid, void** out) {
  if (!out) return kVErrNullPointer;
  if (VGuidFieldsEqual(iid, IID_IVUnknown) || VGuidFieldsEqual(iid, IID_IVProperty) ||
      AnswersTyped(iid)) {
    *out = static_cast<I*>(this);
    AddRef();
    return kVOk;
  }
  *out = nullptr;
  return kVWarnNoInterface;
}

template <class I>
uint32_t CVPropertyBase<I>::AddRef() {
  return refs_.Add();
}

template <class I>
uint32_t CVPropertyBase<I>::Release() {
  return refs_.Release(this);
}

template <class I>
VResult CVPropertyBase<I>::GetID(uint32_t* id) {
  if (!id) return kVErrNullPointer;
  *id = id_;
  return kVOk;
}

template <class I>
VResult CVPropertyBase<I>::GetParentID(uint32_t* id) {
  if (!id) return kVErrNullPointer;
  *id = parentId_;
  return kVOk;
}

template <class I>
VResult CVPropertyBase<I>::GetKind(uint32_t* kind) {
  if (!kind) return kVErrNullPointer;
  *kind = kind_;
  return kVOk;
}

template <class I>
VResult CVPropertyBase<I>::GetName(VWChar* buffer, uint32_t* length) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return CopyText(name_, buffer, length);
}

template <class I>
VResult CVPropertyBase<I>::GetDescription(VWChar* buffer, uint32_t* length) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return CopyText(description_, buffer, length);
}

template <class I>
VResult CVPropertyBase<I>::GetUnits(VWChar* buffer, uint32_t* length) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return CopyText(units_, buffer, length);
}

template <class I>
VResult CVPropertyBase<I>::SetUnits(const VWChar* units) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  units_ = Text(units);
  return kVOk;
}

template <class I>
VResult CVPropertyBase<I>::GetFlags(uint32_t* flags) {
  if (!flags) return kVErrNullPointer;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  *flags = flags_;
  return kVOk;
}

template <class I>
VResult CVPropertyBase<I>::SetFlags(uint32_t flags) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  flags_ = flags;
  return kVOk;
}

template <class I>
VResult CVPropertyBase<I>::GetValue(void* buffer, uint32_t* size) {
  if (!size) return kVErrNullPointer;
  std::vector<uint8_t> raw;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    raw = RawValue();
  }
  if (!buffer) {
    *size = uint32_t(raw.size());
    return kVOk;
  }
  if (*size < raw.size()) return kVErrOutOfRange;
  std::memcpy(buffer, raw.data(), raw.size());
  *size = uint32_t(raw.size());
  return kVOk;
}

template <class I>
VResult CVPropertyBase<I>::SetMediator(IVPropertyMediator* mediator) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  mediator_ = mediator;
  return kVOk;
}

template <class I>
VResult CVPropertyBase<I>::GetMediator(IVPropertyMediator** mediator) {
  if (!mediator) return kVErrNullPointer;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  *mediator = mediator_;
  return kVOk;
}

template <class I>
VResult CVPropertyBase<I>::SetOwnerId(const _VGUID& owner) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  owner_ = owner;
  return kVOk;
}

template <class I>
VResult CVPropertyBase<I>::GetOwnerId(_VGUID* owner) {
  if (!owner) return kVErrNullPointer;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  *owner = owner_;
  return kVOk;
}

template <class I>
VResult CVPropertyBase<I>::SetHostValue(uint32_t value) {
  hostValue_ = value;
  return kVOk;
}

template <class I>
VResult CVPropertyBase<I>::GetHostValue(uint32_t* value) {
  if (!value) return kVErrNullPointer;
  *value = hostValue_;
  return kVOk;
}

template <class I>
void CVPropertyBase<I>::NotifyFromSetter(IVProperty* previous) {
  IVPropertyMediator* mediator;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    mediator = mediator_;
  }
  // Callbacks run outside the property's lock: they may read or set it.
  if (mediator) mediator->NotifyChanged(previous, this);
}

// ---- typed properties ----

#define BRISK_CLONE(Class)                              \
  VResult Class::Clone(IVProperty** copy) {             \
    if (!copy) return kVErrNullPointer;                 \
    std::lock_guard<std::recursive_mutex> lock(mutex_); \
    *copy = new Class(*this);                           \
    return kVOk;                                        \
  }

CVGroupProperty::CVGroupProperty(const VWChar* name, const VWChar* description, uint32_t parentId,
                                 uint32_t id, uint32_t groupValue, uint32_t, IVServicesManager*,
                                 IVPropertyMediator* mediator)
    : CVPropertyBase(name, description, parentId, id, kPropKindGroup, mediator),
      groupValue_(groupValue) {}
BRISK_CLONE(CVGroupProperty)
std::vector<uint8_t> CVGroupProperty::RawValue() const { return Bytes(groupValue_); }

CVBoolProperty::CVBoolProperty(const VWChar* name, const VWChar* description, uint32_t parentId,
                               uint32_t id, uint8_t value, uint8_t defaultValue, IVServicesManager*,
                               IVPropertyMediator* mediator)
    : CVPropertyBase(name, description, parentId, id, kPropKindBool, mediator),
      value_(value ? 1 : 0),
      default_(defaultValue ? 1 : 0) {}
BRISK_CLONE(CVBoolProperty)
std::vector<uint8_t> CVBoolProperty::RawValue() const { return Bytes(value_); }
bool CVBoolProperty::AnswersTyped(const _VGUID& iid) const {
  return VGuidFieldsEqual(iid, IID_BoolProperty);
}
VResult CVBoolProperty::GetBool(uint8_t* value) { return ReadLocked(mutex_, value_, value); }
VResult CVBoolProperty::SetDirectBool(uint8_t value) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  value_ = value ? 1 : 0;
  return kVOk;
}
VResult CVBoolProperty::SetBool(uint8_t value) {
  return NotifyingChange(this, [&] { return SetDirectBool(value); });
}

CVLongProperty::CVLongProperty(const VWChar* name, const VWChar* description, uint32_t parentId,
                               uint32_t id, uint32_t dataType, int32_t value, int32_t defaultValue,
                               int32_t minimum, int32_t maximum, IVServicesManager*,
                               IVPropertyMediator* mediator)
    : CVPropertyBase(name, description, parentId, id, dataType, mediator),
      value_(value),
      default_(defaultValue),
      min_(std::min(minimum, maximum)),
      max_(std::max(minimum, maximum)) {}
BRISK_CLONE(CVLongProperty)
std::vector<uint8_t> CVLongProperty::RawValue() const { return Bytes(value_); }
bool CVLongProperty::AnswersTyped(const _VGUID& iid) const {
  return VGuidFieldsEqual(iid, IID_LongProperty);
}
VResult CVLongProperty::GetLong(int32_t* value) { return ReadLocked(mutex_, value_, value); }
VResult CVLongProperty::SetDirectLong(int32_t value) {
  return WriteInRange(mutex_, value_, value, min_, max_);
}
VResult CVLongProperty::SetLong(int32_t value) {
  return NotifyingChange(this, [&] { return SetDirectLong(value); });
}
VResult CVLongProperty::SetRange(int32_t minimum, int32_t maximum) {
  return SetOrderedRange(mutex_, min_, max_, minimum, maximum);
}
VResult CVLongProperty::GetRange(int32_t* minimum, int32_t* maximum) {
  if (!minimum || !maximum) return kVErrNullPointer;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  *minimum = min_;
  *maximum = max_;
  return kVOk;
}

CVFloatProperty::CVFloatProperty(const VWChar* name, const VWChar* description, uint32_t parentId,
                                 uint32_t id, uint32_t dataType, double value, double defaultValue,
                                 double minimum, double maximum, IVServicesManager*,
                                 IVPropertyMediator* mediator)
    : CVPropertyBase(name, description, parentId, id, dataType, mediator),
      value_(value),
      default_(defaultValue),
      min_(std::min(minimum, maximum)),
      max_(std::max(minimum, maximum)) {}
BRISK_CLONE(CVFloatProperty)
std::vector<uint8_t> CVFloatProperty::RawValue() const { return Bytes(value_); }
bool CVFloatProperty::AnswersTyped(const _VGUID& iid) const {
  return VGuidFieldsEqual(iid, IID_FloatProperty);
}
VResult CVFloatProperty::GetDouble(double* value) { return ReadLocked(mutex_, value_, value); }
VResult CVFloatProperty::SetDirectCurValue(double value) {
  return WriteInRange(mutex_, value_, value, min_, max_);
}
VResult CVFloatProperty::SetDouble(double value) {
  return NotifyingChange(this, [&] { return SetDirectCurValue(value); });
}
VResult CVFloatProperty::SetRange(double minimum, double maximum) {
  return SetOrderedRange(mutex_, min_, max_, minimum, maximum);
}
VResult CVFloatProperty::GetMin(double* minimum) { return ReadLocked(mutex_, min_, minimum); }
VResult CVFloatProperty::GetMax(double* maximum) { return ReadLocked(mutex_, max_, maximum); }
VResult CVFloatProperty::SetPrecision(uint32_t decimals) {
  precision_ = decimals;
  return kVOk;
}
VResult CVFloatProperty::GetPrecision(uint32_t* decimals) {
  if (!decimals) return kVErrNullPointer;
  *decimals = precision_;
  return kVOk;
}

// ---- enums ----

template <class I>
int CVEnumBase<I>::Find(uint32_t id) const {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].id == id) return int(i);
  return -1;
}

template <class I>
VResult CVEnumBase<I>::AddEnumString(const VWChar* text, uint32_t id) {
  std::lock_guard<std::recursive_mutex> lock(this->mutex_);
  const int at = Find(id);
  if (at >= 0) {
    entries_[size_t(at)].text = Text(text);
  } else {
    CVEnumEntry e;
    e.text = Text(text);
    e.id = id;
    e.altId = id;
    entries_.push_back(std::move(e));
  }
  return kVOk;
}

template <class I>
VResult CVEnumBase<I>::RemoveAllEnumStrings() {
  std::lock_guard<std::recursive_mutex> lock(this->mutex_);
  entries_.clear();
  selected_ = -1;
  return kVOk;
}

template <class I>
VResult CVEnumBase<I>::GetEntryCount(uint32_t* count) {
  if (!count) return kVErrNullPointer;
  std::lock_guard<std::recursive_mutex> lock(this->mutex_);
  *count = uint32_t(entries_.size());
  return kVOk;
}

template <class I>
VResult CVEnumBase<I>::GetEntry(uint32_t index, VWChar* buffer, uint32_t* length, uint32_t* id) {
  std::lock_guard<std::recursive_mutex> lock(this->mutex_);
  if (index >= entries_.size()) return kVErrOutOfRange;
  if (id) *id = entries_[index].id;
  return length ? CopyText(entries_[index].text, buffer, length) : kVOk;
}

template <class I>
VResult CVEnumBase<I>::GetSelectedId(uint32_t* id) {
  if (!id) return kVErrNullPointer;
  std::lock_guard<std::recursive_mutex> lock(this->mutex_);
  if (selected_ < 0) return kVErrOutOfRange;
  *id = entries_[size_t(selected_)].id;
  return kVOk;
}

template <class I>
VResult CVEnumBase<I>::GetCurSelId64(uint64_t* id) {
  if (!id) return kVErrNullPointer;
  uint32_t v = 0;
  const VResult r = GetSelectedId(&v);
  if (r == kVOk) *id = v;
  return r;
}

template <class I>
VResult CVEnumBase<I>::SetDirectCurSelById(uint32_t id) {
  std::lock_guard<std::recursive_mutex> lock(this->mutex_);
  const int at = Find(id);
  if (at < 0) return kVErrOutOfRange;
  selected_ = at;
  return kVOk;
}

template <class I>
VResult CVEnumBase<I>::SetSelectedId(uint32_t id) {
  return NotifyingChange(this, [&] { return SetDirectCurSelById(id); });
}

CVEnumProperty::CVEnumProperty(const VWChar* name, const VWChar* description, uint32_t parentId,
                               uint32_t id, IVServicesManager*, IVPropertyMediator* mediator,
                               uint32_t idDataType)
    : CVEnumBase(name, description, parentId, id, kPropKindEnum, mediator),
      idDataType_(idDataType) {}
BRISK_CLONE(CVEnumProperty)
std::vector<uint8_t> CVEnumProperty::RawValue() const {
  return Bytes(selected_ < 0 ? uint32_t(0xffffffff) : entries_[size_t(selected_)].id);
}
bool CVEnumProperty::AnswersTyped(const _VGUID& iid) const {
  return VGuidFieldsEqual(iid, IID_EnumProperty);
}

CVExEnumProperty::CVExEnumProperty(const VWChar* name, const VWChar* description, uint32_t parentId,
                                   uint32_t id, uint32_t customId, uint32_t selectionMode,
                                   IVServicesManager*, IVPropertyMediator* mediator)
    : CVEnumBase(name, description, parentId, id, kPropKindExEnum, mediator),
      customId_(customId),
      selectionMode_(selectionMode) {}
BRISK_CLONE(CVExEnumProperty)
std::vector<uint8_t> CVExEnumProperty::RawValue() const {
  struct {
    uint32_t id;
    uint64_t data;
  } __attribute__((packed)) v{0xffffffff, 0};
  if (selected_ >= 0) v = {entries_[size_t(selected_)].id, entries_[size_t(selected_)].data};
  return Bytes(v);
}
bool CVExEnumProperty::AnswersTyped(const _VGUID& iid) const {
  return VGuidFieldsEqual(iid, IID_ExEnumProperty) || VGuidFieldsEqual(iid, IID_EnumProperty);
}
VResult CVExEnumProperty::AddEnumStringAndSubData(const VWChar* text, uint32_t id, uint64_t data) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  AddEnumString(text, id);
  entries_[size_t(Find(id))].data = data;
  return kVOk;
}
VResult CVExEnumProperty::GetCurSelSubData(uint64_t* data) {
  if (!data) return kVErrNullPointer;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (selected_ < 0) return kVErrOutOfRange;
  *data = entries_[size_t(selected_)].data;
  return kVOk;
}
VResult CVExEnumProperty::SetSubData(uint64_t data, bool notify) {
  auto apply = [&]() -> VResult {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (selected_ < 0) return kVErrOutOfRange;
    entries_[size_t(selected_)].data = data;
    return kVOk;
  };
  return notify ? NotifyingChange(this, apply) : apply();
}
VResult CVExEnumProperty::SetCurSelSubData(uint64_t data) { return SetSubData(data, true); }
VResult CVExEnumProperty::SetDirectCurSelSubData(uint64_t data) { return SetSubData(data, false); }
VResult CVExEnumProperty::GetSelectionMode(uint32_t* mode) {
  if (!mode) return kVErrNullPointer;
  *mode = selectionMode_;
  return kVOk;
}
VResult CVExEnumProperty::GetCurSelAltId(uint32_t* altId) {
  if (!altId) return kVErrNullPointer;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (selected_ < 0) return kVErrOutOfRange;
  *altId = entries_[size_t(selected_)].altId;
  return kVOk;
}
VResult CVExEnumProperty::SetCurSelByAltId(uint32_t altId) {
  return NotifyingChange(this, [&]() -> VResult {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].altId == altId) {
        selected_ = int(i);
        return kVOk;
      }
    }
    return kVErrOutOfRange;
  });
}
VResult CVExEnumProperty::SetEntryAltId(uint32_t id, uint32_t altId) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const int at = Find(id);
  if (at < 0) return kVErrOutOfRange;
  entries_[size_t(at)].altId = altId;
  return kVOk;
}

CVEnumLongProperty::CVEnumLongProperty(const VWChar* name, const VWChar* description,
                                       uint32_t parentId, uint32_t id, IVServicesManager*,
                                       IVPropertyMediator* mediator)
    : CVPropertyBase(name, description, parentId, id, kPropKindEnumLong, mediator) {}
BRISK_CLONE(CVEnumLongProperty)
std::vector<uint8_t> CVEnumLongProperty::RawValue() const {
  return Bytes(selected_ < 0 ? int32_t(0) : values_[size_t(selected_)]);
}
bool CVEnumLongProperty::AnswersTyped(const _VGUID& iid) const {
  return VGuidFieldsEqual(iid, IID_EnumLongProperty);
}
VResult CVEnumLongProperty::AddEnumLongValue(int32_t value) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (std::find(values_.begin(), values_.end(), value) == values_.end()) values_.push_back(value);
  return kVOk;
}
VResult CVEnumLongProperty::RemoveAllValues() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  values_.clear();
  selected_ = -1;
  return kVOk;
}
VResult CVEnumLongProperty::GetValueCount(uint32_t* count) {
  if (!count) return kVErrNullPointer;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  *count = uint32_t(values_.size());
  return kVOk;
}
VResult CVEnumLongProperty::GetValueAt(uint32_t index, int32_t* value) {
  if (!value) return kVErrNullPointer;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (index >= values_.size()) return kVErrOutOfRange;
  *value = values_[index];
  return kVOk;
}
VResult CVEnumLongProperty::GetSelectedValue(int32_t* value) {
  if (!value) return kVErrNullPointer;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (selected_ < 0) return kVErrOutOfRange;
  *value = values_[size_t(selected_)];
  return kVOk;
}
VResult CVEnumLongProperty::Select(int32_t value, bool notify) {
  auto apply = [&]() -> VResult {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const auto it = std::find(values_.begin(), values_.end(), value);
    if (it == values_.end()) return kVErrOutOfRange;
    selected_ = int(it - values_.begin());
    return kVOk;
  };
  return notify ? NotifyingChange(this, apply) : apply();
}
VResult CVEnumLongProperty::SetCurSelLongValue(int32_t value) { return Select(value, true); }
VResult CVEnumLongProperty::SetDirectCurSelLongValue(int32_t value) { return Select(value, false); }

template class CVPropertyBase<IVProperty>;
template class CVPropertyBase<IVBoolProperty>;
template class CVPropertyBase<IVLongProperty>;
template class CVPropertyBase<IVFloatProperty>;
template class CVPropertyBase<IVEnumProperty>;
template class CVPropertyBase<IVExEnumProperty>;
template class CVPropertyBase<IVEnumLongProperty>;
template class CVEnumBase<IVEnumProperty>;
template class CVEnumBase<IVExEnumProperty>;

}  // namespace Quarry
