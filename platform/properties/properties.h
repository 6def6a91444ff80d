// The host's property library: the property classes, the vault that holds
// a tree of them, the mediator that runs change callbacks, and the list of
// modified properties that change handling collects.
//
// Objects are reference counted (created with one reference, deleted at
// zero).  Values are read raw through IVProperty::GetValue: a group 4 bytes
// (its group value), a bool 1 byte, a long 4 bytes, a float 8 bytes (a
// double), an enum 4 bytes (the selected id), an extended enum 12 bytes (id,
// then the 8 data bytes), an enum of longs 4 bytes (the selected value).
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform_api.h"
#include "platform/properties/ref_count.h"
#include "sdk/properties.h"
#include "sdk/services.h"

namespace Quarry {

// What every property class shares.
template <class Interface>
class BRISK_PLATFORM_API CVPropertyBase : public Interface {
 public:
  VResult VCALL QueryInterface(const _VGUID& iid, void** out) override;
  uint32_t VCALL AddRef() override;
  uint32_t VCALL Release() override;
  VResult VCALL GetID(uint32_t* id) override;
  VResult VCALL GetParentID(uint32_t* id) override;
  VResult VCALL GetKind(uint32_t* kind) override;
  VResult VCALL GetName(VWChar* buffer, uint32_t* length) override;
  VResult VCALL GetDescription(VWChar* buffer, uint32_t* length) override;
  VResult VCALL GetUnits(VWChar* buffer, uint32_t* length) override;
  VResult VCALL SetUnits(const VWChar* units) override;
  VResult VCALL GetFlags(uint32_t* flags) override;
  VResult VCALL SetFlags(uint32_t flags) override;
  VResult VCALL GetValue(void* buffer, uint32_t* size) override;
  VResult VCALL SetMediator(IVPropertyMediator* mediator) override;
  VResult VCALL GetMediator(IVPropertyMediator** mediator) override;
  VResult VCALL SetOwnerId(const _VGUID& owner) override;
  VResult VCALL GetOwnerId(_VGUID* owner) override;
  VResult VCALL SetHostValue(uint32_t value) override;
  VResult VCALL GetHostValue(uint32_t* value) override;

  // Tells the linked mediator of a change made by a notifying setter;
  // previous is a clone taken before the change.
  void NotifyFromSetter(IVProperty* previous);

 protected:
  CVPropertyBase(const VWChar* name, const VWChar* description, uint32_t parentId, uint32_t id,
                 uint32_t kind, IVPropertyMediator* mediator);
  CVPropertyBase(const CVPropertyBase& other);  // clones are unlinked
  virtual ~CVPropertyBase();
  friend class RefCount<CVPropertyBase>;

  // The raw value bytes of this class.
  virtual std::vector<uint8_t> RawValue() const = 0;
  // The typed interface id this class answers besides the common ones.
  virtual bool AnswersTyped(const _VGUID& iid) const = 0;

  mutable std::recursive_mutex mutex_;

 private:
  RefCount<CVPropertyBase> refs_;
  uint32_t id_, parentId_, kind_;
  std::u16string name_, description_, units_;
  uint32_t flags_ = kPropFlagVisible | kPropFlagStandard;
  // Not a reference: the mediator holds its registered properties, and when
  // it goes it unlinks those linked to it.
  IVPropertyMediator* mediator_ = nullptr;
  _VGUID owner_{};
  uint32_t hostValue_ = 0;
};

class BRISK_PLATFORM_API CVGroupProperty final : public CVPropertyBase<IVProperty> {
 public:
  // (name, description, parent id, id, group value, reserved, services,
  // mediator or null)
  CVGroupProperty(const VWChar* name, const VWChar* description, uint32_t parentId, uint32_t id,
                  uint32_t groupValue, uint32_t reserved, IVServicesManager* services,
                  IVPropertyMediator* mediator);
  VResult VCALL Clone(IVProperty** copy) override;
  uint32_t GroupValue() const { return groupValue_; }

 private:
  std::vector<uint8_t> RawValue() const override;
  bool AnswersTyped(const _VGUID&) const override { return false; }
  uint32_t groupValue_;
};

class BRISK_PLATFORM_API CVBoolProperty final : public CVPropertyBase<IVBoolProperty> {
 public:
  CVBoolProperty(const VWChar* name, const VWChar* description, uint32_t parentId, uint32_t id,
                 uint8_t value, uint8_t defaultValue, IVServicesManager* services,
                 IVPropertyMediator* mediator);
  VResult VCALL Clone(IVProperty** copy) override;
  VResult VCALL GetBool(uint8_t* value) override;
  VResult VCALL SetBool(uint8_t value) override;
  VResult VCALL SetDirectBool(uint8_t value) override;
  uint8_t DefaultValue() const { return default_; }

 private:
  std::vector<uint8_t> RawValue() const override;
  bool AnswersTyped(const _VGUID& iid) const override;
  uint8_t value_, default_;
};

class BRISK_PLATFORM_API CVLongProperty final : public CVPropertyBase<IVLongProperty> {
 public:
  // dataType: kPropKindInt8, kPropKindInt16, kPropKindInt32 or kPropKindInt64.
  CVLongProperty(const VWChar* name, const VWChar* description, uint32_t parentId, uint32_t id,
                 uint32_t dataType, int32_t value, int32_t defaultValue, int32_t minimum,
                 int32_t maximum, IVServicesManager* services, IVPropertyMediator* mediator);
  VResult VCALL Clone(IVProperty** copy) override;
  VResult VCALL GetLong(int32_t* value) override;
  VResult VCALL SetLong(int32_t value) override;
  VResult VCALL SetDirectLong(int32_t value) override;
  VResult VCALL SetRange(int32_t minimum, int32_t maximum) override;
  VResult VCALL GetRange(int32_t* minimum, int32_t* maximum) override;
  int32_t DefaultValue() const { return default_; }

 private:
  std::vector<uint8_t> RawValue() const override;
  bool AnswersTyped(const _VGUID& iid) const override;
  int32_t value_, default_, min_, max_;
};

class BRISK_PLATFORM_API CVFloatProperty final : public CVPropertyBase<IVFloatProperty> {
 public:
  CVFloatProperty(const VWChar* name, const VWChar* description, uint32_t parentId, uint32_t id,
                  uint32_t dataType, double value, double defaultValue, double minimum,
                  double maximum, IVServicesManager* services, IVPropertyMediator* mediator);
  VResult VCALL Clone(IVProperty** copy) override;
  VResult VCALL GetDouble(double* value) override;
  VResult VCALL SetDouble(double value) override;
  VResult VCALL SetDirectCurValue(double value) override;
  VResult VCALL SetRange(double minimum, double maximum) override;
  VResult VCALL GetMin(double* minimum) override;
  VResult VCALL GetMax(double* maximum) override;
  VResult VCALL SetPrecision(uint32_t decimals) override;
  VResult VCALL GetPrecision(uint32_t* decimals) override;
  double DefaultValue() const { return default_; }

 private:
  std::vector<uint8_t> RawValue() const override;
  bool AnswersTyped(const _VGUID& iid) const override;
  double value_, default_, min_, max_;
  uint32_t precision_ = 0;
};

// Entries of the enum classes.
struct CVEnumEntry {
  std::u16string text;
  uint32_t id = 0;
  uint64_t data = 0;
  uint32_t altId = 0;
};

template <class Interface>
class BRISK_PLATFORM_API CVEnumBase : public CVPropertyBase<Interface> {
 public:
  VResult VCALL AddEnumString(const VWChar* text, uint32_t id) override;
  VResult VCALL RemoveAllEnumStrings() override;
  VResult VCALL GetEntryCount(uint32_t* count) override;
  VResult VCALL GetEntry(uint32_t index, VWChar* buffer, uint32_t* length, uint32_t* id) override;
  VResult VCALL GetSelectedId(uint32_t* id) override;
  VResult VCALL GetCurSelId64(uint64_t* id) override;
  VResult VCALL SetSelectedId(uint32_t id) override;
  VResult VCALL SetDirectCurSelById(uint32_t id) override;

 protected:
  using CVPropertyBase<Interface>::CVPropertyBase;
  // Index of the entry with that id, or -1.
  int Find(uint32_t id) const;
  std::vector<CVEnumEntry> entries_;
  int selected_ = -1;
};

class BRISK_PLATFORM_API CVEnumProperty final : public CVEnumBase<IVEnumProperty> {
 public:
  // (name, description, parent id, id, services, mediator or null, data type
  // of the ids)
  CVEnumProperty(const VWChar* name, const VWChar* description, uint32_t parentId, uint32_t id,
                 IVServicesManager* services, IVPropertyMediator* mediator, uint32_t idDataType);
  VResult VCALL Clone(IVProperty** copy) override;
  uint32_t IdDataType() const { return idDataType_; }

 private:
  std::vector<uint8_t> RawValue() const override;
  bool AnswersTyped(const _VGUID& iid) const override;
  uint32_t idDataType_;
};

class BRISK_PLATFORM_API CVExEnumProperty final : public CVEnumBase<IVExEnumProperty> {
 public:
  // customId: the id of the entry whose data the user may set freely
  // (0xffff for a custom frame rate); selectionMode: kept and reported as
  // given (non-zero: users choose entries by id, 0: by alternative id).
  CVExEnumProperty(const VWChar* name, const VWChar* description, uint32_t parentId, uint32_t id,
                   uint32_t customId, uint32_t selectionMode, IVServicesManager* services,
                   IVPropertyMediator* mediator);
  VResult VCALL Clone(IVProperty** copy) override;
  VResult VCALL AddEnumStringAndSubData(const VWChar* text, uint32_t id, uint64_t data) override;
  VResult VCALL GetCurSelSubData(uint64_t* data) override;
  VResult VCALL SetCurSelSubData(uint64_t data) override;
  VResult VCALL SetDirectCurSelSubData(uint64_t data) override;
  VResult VCALL GetSelectionMode(uint32_t* mode) override;
  VResult VCALL GetCurSelAltId(uint32_t* altId) override;
  VResult VCALL SetCurSelByAltId(uint32_t altId) override;
  VResult VCALL SetEntryAltId(uint32_t id, uint32_t altId) override;
  uint32_t CustomId() const { return customId_; }

 private:
  std::vector<uint8_t> RawValue() const override;
  bool AnswersTyped(const _VGUID& iid) const override;
  VResult SetSubData(uint64_t data, bool notify);
  uint32_t customId_, selectionMode_;
};

class BRISK_PLATFORM_API CVEnumLongProperty final : public CVPropertyBase<IVEnumLongProperty> {
 public:
  CVEnumLongProperty(const VWChar* name, const VWChar* description, uint32_t parentId, uint32_t id,
                     IVServicesManager* services, IVPropertyMediator* mediator);
  VResult VCALL Clone(IVProperty** copy) override;
  VResult VCALL AddEnumLongValue(int32_t value) override;
  VResult VCALL RemoveAllValues() override;
  VResult VCALL GetValueCount(uint32_t* count) override;
  VResult VCALL GetValueAt(uint32_t index, int32_t* value) override;
  VResult VCALL GetSelectedValue(int32_t* value) override;
  VResult VCALL SetCurSelLongValue(int32_t value) override;
  VResult VCALL SetDirectCurSelLongValue(int32_t value) override;

 private:
  std::vector<uint8_t> RawValue() const override;
  bool AnswersTyped(const _VGUID& iid) const override;
  VResult Select(int32_t value, bool notify);
  std::vector<int32_t> values_;
  int selected_ = -1;
};

class BRISK_PLATFORM_API CVPropertyVault final : public IVPropertyVault {
 public:
  explicit CVPropertyVault(IVServicesManager* services);
  VResult VCALL QueryInterface(const _VGUID& iid, void** out) override;
  uint32_t VCALL AddRef() override;
  uint32_t VCALL Release() override;
  VResult VCALL GetPropertyCount(uint32_t* count) override;
  VResult VCALL GetPropertyAt(uint32_t index, IVProperty** property) override;
  VResult VCALL GetPropertyById(uint32_t id, IVProperty** property) override;
  VResult VCALL FindProperty(uint32_t id, IVProperty** property, uint32_t* position) override;
  VResult VCALL AddProperty(IVProperty* property) override;
  VResult VCALL RemoveProperty(uint32_t id) override;
  VResult VCALL RemoveAllProperties() override;

 private:
  ~CVPropertyVault();
  friend class RefCount<CVPropertyVault>;
  RefCount<CVPropertyVault> refs_;
  std::recursive_mutex mutex_;
  std::vector<std::pair<uint32_t, IVProperty*>> properties_;  // (id, one reference)
};

class BRISK_PLATFORM_API CVPropertyMediator final : public IVPropertyMediator {
 public:
  explicit CVPropertyMediator(IVServicesManager* services);
  VResult VCALL QueryInterface(const _VGUID& iid, void** out) override;
  uint32_t VCALL AddRef() override;
  uint32_t VCALL Release() override;
  VResult VCALL RegisterProperty(IVProperty* property) override;
  VResult VCALL UnregisterProperty(IVProperty* property) override;
  VResult VCALL GetRegisteredProperty(uint32_t id, IVProperty** property) override;
  VResult VCALL AddPropertyCallback(uint32_t propertyId, VPropertyCallback callback, void* context,
                                    uint32_t* registrationId) override;
  VResult VCALL RemovePropertyCallback(uint32_t registrationId) override;
  VResult VCALL NotifyChanged(IVProperty* previous, IVProperty* current) override;
  VResult VCALL SetNotifier(void* notifier, void* context) override;
  VResult VCALL SetEnableNotifierFlag(uint8_t enabled) override;
  VResult VCALL GetEnableNotifierFlag(uint8_t* enabled) override;

  // The names used by the codec descriptions for the callback registration.
  VResult RegisterCallback(uint32_t propertyId, VPropertyCallback callback, void* context,
                           uint32_t* registrationId) {
    return AddPropertyCallback(propertyId, callback, context, registrationId);
  }
  VResult UnregisterCallback(uint32_t registrationId) {
    return RemovePropertyCallback(registrationId);
  }

 private:
  ~CVPropertyMediator();
  struct Callback {
    uint32_t registration, propertyId;
    VPropertyCallback fn;
    void* context;
  };
  friend class RefCount<CVPropertyMediator>;
  RefCount<CVPropertyMediator> refs_;
  std::recursive_mutex mutex_;
  std::vector<IVProperty*> registered_;  // one reference each
  std::vector<Callback> callbacks_;
  uint32_t nextRegistration_ = 1;
  VPropertyNotifier notifier_ = nullptr;
  void* notifierContext_ = nullptr;
  bool enabled_ = true;
};

// The properties that one change made others change: (position in the
// vault, previous value, property now, change kind).  Entries hold a
// reference on both properties.
class BRISK_PLATFORM_API CVModifiedPropIterator final : public PropertyChangeSink {
 public:
  CVModifiedPropIterator() = default;
  ~CVModifiedPropIterator();
  CVModifiedPropIterator(const CVModifiedPropIterator&) = delete;
  CVModifiedPropIterator& operator=(const CVModifiedPropIterator&) = delete;

  VResult Add(uint32_t position, IVProperty* previous, IVProperty* current, uint32_t changeKind);
  // PropertyChangeSink: an entry without a position.
  VResult VCALL Add(IVProperty* previous, IVProperty* current, uint32_t changeKind) override;
  // Back to the first entry for Next.
  void Reset() { cursor_ = 0; }
  // Entry index with a reference added to each property for the caller;
  // kVErrOutOfRange past the end.
  VResult GetAt(uint32_t index, IVProperty** previous, IVProperty** current,
                uint32_t* changeKind) const;
  VResult Next(IVProperty** previous, IVProperty** current, uint32_t* changeKind);
  uint32_t Count() const { return uint32_t(entries_.size()); }
  uint32_t PositionAt(uint32_t index) const {
    return index < Count() ? entries_[index].position : 0;
  }

 private:
  struct Entry {
    uint32_t position;
    IVProperty* previous;
    IVProperty* current;
    uint32_t kind;
  };
  std::vector<Entry> entries_;
  uint32_t cursor_ = 0;
};

}  // namespace Quarry
