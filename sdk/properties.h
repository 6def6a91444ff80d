// Host properties: typed values with an id that a codec or writer shows to
// the user, kept in vaults and watched by a mediator that runs callbacks
// when a registered property changes.
#pragma once

#include "sdk/ivunknown.h"

inline constexpr _VGUID IID_IVProperty = VGuid("6A3F0C21-5B7E-4C0D-9E51-3D2B7A0C4E11");
inline constexpr _VGUID IID_BoolProperty = VGuid("BA504199-1DC4-457F-BBF2-FD07A8A57316");
inline constexpr _VGUID IID_LongProperty = VGuid("94CE1625-3240-4863-847A-22ED9058AEAB");
inline constexpr _VGUID IID_FloatProperty = VGuid("890A8A6C-FCC1-4313-92CC-0C5E50A02B3B");
inline constexpr _VGUID IID_EnumProperty = VGuid("0569B9CC-8547-4795-8699-1ABC5F13547B");
inline constexpr _VGUID IID_ExEnumProperty = VGuid("45DEDCEB-8C7E-4777-B3CC-658E580279FF");
inline constexpr _VGUID IID_EnumLongProperty = VGuid("E0EA88D5-4327-44B7-A960-9A05CF1E44A1");

// Kinds (IVProperty::GetKind, also called the data type).  Long properties
// report the integer width they were made with.
inline constexpr uint32_t kPropKindInt8 = 1;
inline constexpr uint32_t kPropKindInt16 = 2;
inline constexpr uint32_t kPropKindInt32 = 3;
inline constexpr uint32_t kPropKindBool = 5;
inline constexpr uint32_t kPropKindEnum = 7;
inline constexpr uint32_t kPropKindFloat = 8;
inline constexpr uint32_t kPropKindGroup = 11;
inline constexpr uint32_t kPropKindInt64 = 14;
inline constexpr uint32_t kPropKindEnumLong = 15;
inline constexpr uint32_t kPropKindExEnum = 27;

// Display flags.
inline constexpr uint32_t kPropFlagVisible = 1;
inline constexpr uint32_t kPropFlagReadOnly = 4;
inline constexpr uint32_t kPropFlagStandard = 8;

class IVPropertyMediator;

class IVProperty : public IVUnknown {
 public:
  virtual VResult VCALL GetID(uint32_t* id) = 0;
  virtual VResult VCALL GetParentID(uint32_t* id) = 0;
  virtual VResult VCALL GetKind(uint32_t* kind) = 0;
  // Texts: null buffer gives *length only (units without the terminator).
  virtual VResult VCALL GetName(VWChar* buffer, uint32_t* length) = 0;
  virtual VResult VCALL GetDescription(VWChar* buffer, uint32_t* length) = 0;
  virtual VResult VCALL GetUnits(VWChar* buffer, uint32_t* length) = 0;
  virtual VResult VCALL SetUnits(const VWChar* units) = 0;
  virtual VResult VCALL GetFlags(uint32_t* flags) = 0;
  virtual VResult VCALL SetFlags(uint32_t flags) = 0;
  // The raw value bytes: null buffer gives *size only; with a buffer *size is
  // its room, and a room below the value's size gives kVErrOutOfRange.
  virtual VResult VCALL GetValue(void* buffer, uint32_t* size) = 0;
  // Links the property to a mediator (null unlinks); a linked property
  // reports its changes through the notifying setters.  The link is not a
  // reference: a mediator unlinks the properties registered with it when it
  // goes, so a property is registered before it is linked.
  virtual VResult VCALL SetMediator(IVPropertyMediator* mediator) = 0;
  // The linked mediator or null; no reference is added.
  virtual VResult VCALL GetMediator(IVPropertyMediator** mediator) = 0;
  // An independent copy with one reference.
  virtual VResult VCALL Clone(IVProperty** copy) = 0;
  virtual VResult VCALL SetOwnerId(const _VGUID& owner) = 0;
  virtual VResult VCALL GetOwnerId(_VGUID* owner) = 0;
  // A host value attached to the property (the bit-rate marker is 1).
  virtual VResult VCALL SetHostValue(uint32_t value) = 0;
  virtual VResult VCALL GetHostValue(uint32_t* value) = 0;

 protected:
  ~IVProperty() = default;
};

// Setters named Set... notify the mediator; SetDirect... do not.
class IVBoolProperty : public IVProperty {
 public:
  virtual VResult VCALL GetBool(uint8_t* value) = 0;
  virtual VResult VCALL SetBool(uint8_t value) = 0;
  virtual VResult VCALL SetDirectBool(uint8_t value) = 0;

 protected:
  ~IVBoolProperty() = default;
};

class IVLongProperty : public IVProperty {
 public:
  virtual VResult VCALL GetLong(int32_t* value) = 0;
  // Values outside the range give kVErrOutOfRange and change nothing.
  virtual VResult VCALL SetLong(int32_t value) = 0;
  virtual VResult VCALL SetDirectLong(int32_t value) = 0;
  virtual VResult VCALL SetRange(int32_t minimum, int32_t maximum) = 0;
  virtual VResult VCALL GetRange(int32_t* minimum, int32_t* maximum) = 0;

 protected:
  ~IVLongProperty() = default;
};

class IVFloatProperty : public IVProperty {
 public:
  virtual VResult VCALL GetDouble(double* value) = 0;
  virtual VResult VCALL SetDouble(double value) = 0;
  virtual VResult VCALL SetDirectCurValue(double value) = 0;
  virtual VResult VCALL SetRange(double minimum, double maximum) = 0;
  virtual VResult VCALL GetMin(double* minimum) = 0;
  virtual VResult VCALL GetMax(double* maximum) = 0;
  virtual VResult VCALL SetPrecision(uint32_t decimals) = 0;
  virtual VResult VCALL GetPrecision(uint32_t* decimals) = 0;

 protected:
  ~IVFloatProperty() = default;
};

// A list of (text, id) entries with one selected.  Selecting an id without
// an entry fails with kVErrOutOfRange and changes nothing.
class IVEnumProperty : public IVProperty {
 public:
  virtual VResult VCALL AddEnumString(const VWChar* text, uint32_t id) = 0;
  virtual VResult VCALL RemoveAllEnumStrings() = 0;
  virtual VResult VCALL GetEntryCount(uint32_t* count) = 0;
  virtual VResult VCALL GetEntry(uint32_t index, VWChar* buffer, uint32_t* length,
                                 uint32_t* id) = 0;
  virtual VResult VCALL GetSelectedId(uint32_t* id) = 0;
  // The selected id widened, for enums whose ids are tick counts.
  virtual VResult VCALL GetCurSelId64(uint64_t* id) = 0;
  virtual VResult VCALL SetSelectedId(uint32_t id) = 0;
  virtual VResult VCALL SetDirectCurSelById(uint32_t id) = 0;

 protected:
  ~IVEnumProperty() = default;
};

// An enum whose entries carry 8 bytes of data and an alternative id.
class IVExEnumProperty : public IVEnumProperty {
 public:
  virtual VResult VCALL AddEnumStringAndSubData(const VWChar* text, uint32_t id, uint64_t data) = 0;
  virtual VResult VCALL GetCurSelSubData(uint64_t* data) = 0;
  virtual VResult VCALL SetCurSelSubData(uint64_t data) = 0;
  virtual VResult VCALL SetDirectCurSelSubData(uint64_t data) = 0;
  // Non-zero: entries are chosen by id; 0: by alternative id.
  virtual VResult VCALL GetSelectionMode(uint32_t* mode) = 0;
  virtual VResult VCALL GetCurSelAltId(uint32_t* altId) = 0;
  virtual VResult VCALL SetCurSelByAltId(uint32_t altId) = 0;
  virtual VResult VCALL SetEntryAltId(uint32_t id, uint32_t altId) = 0;

 protected:
  ~IVExEnumProperty() = default;
};

// A list of 32-bit values with one selected.
class IVEnumLongProperty : public IVProperty {
 public:
  virtual VResult VCALL AddEnumLongValue(int32_t value) = 0;
  virtual VResult VCALL RemoveAllValues() = 0;
  virtual VResult VCALL GetValueCount(uint32_t* count) = 0;
  virtual VResult VCALL GetValueAt(uint32_t index, int32_t* value) = 0;
  virtual VResult VCALL GetSelectedValue(int32_t* value) = 0;
  virtual VResult VCALL SetCurSelLongValue(int32_t value) = 0;
  virtual VResult VCALL SetDirectCurSelLongValue(int32_t value) = 0;

 protected:
  ~IVEnumLongProperty() = default;
};

class IVPropertyVault : public IVUnknown {
 public:
  virtual VResult VCALL GetPropertyCount(uint32_t* count) = 0;
  // Every property handed out carries a reference for the caller.
  virtual VResult VCALL GetPropertyAt(uint32_t index, IVProperty** property) = 0;
  virtual VResult VCALL GetPropertyById(uint32_t id, IVProperty** property) = 0;
  // The property of that id and its position.
  virtual VResult VCALL FindProperty(uint32_t id, IVProperty** property, uint32_t* position) = 0;
  // The vault takes its own reference; a property with an id already in the
  // vault replaces the old one at its position.
  virtual VResult VCALL AddProperty(IVProperty* property) = 0;
  virtual VResult VCALL RemoveProperty(uint32_t id) = 0;
  virtual VResult VCALL RemoveAllProperties() = 0;

 protected:
  ~IVPropertyVault() = default;
};

// Receives the properties that a change made dependent properties change.
class PropertyChangeSink {
 public:
  virtual VResult VCALL Add(IVProperty* previous, IVProperty* current, uint32_t changeKind) = 0;

 protected:
  ~PropertyChangeSink() = default;
};

// Callback modes: what the mediator asks of a callback.
inline constexpr uint32_t kPropCallbackApply = 0;    // apply the change now
inline constexpr uint32_t kPropCallbackIgnore = 1;   // do nothing
inline constexpr uint32_t kPropCallbackCollect = 2;  // collect dependent changes into the sink

// (previous value as a clone, the property now, sink or null, the context
// given at registration, mode).
using VPropertyCallback = VResult(VCALL*)(IVProperty* previous, IVProperty* current,
                                          PropertyChangeSink* sink, void* context, uint32_t mode);

class IVPropertyMediator : public IVUnknown {
 public:
  virtual VResult VCALL RegisterProperty(IVProperty* property) = 0;
  virtual VResult VCALL UnregisterProperty(IVProperty* property) = 0;
  virtual VResult VCALL GetRegisteredProperty(uint32_t id, IVProperty** property) = 0;
  // The callback runs on every notified change of properties with that id.
  virtual VResult VCALL AddPropertyCallback(uint32_t propertyId, VPropertyCallback callback,
                                            void* context, uint32_t* registrationId) = 0;
  virtual VResult VCALL RemovePropertyCallback(uint32_t registrationId) = 0;
  // Called by a property's notifying setter: runs the callbacks of its id
  // (mode kPropCallbackApply, no sink) while notifications are enabled, then
  // tells the host's notifier.
  virtual VResult VCALL NotifyChanged(IVProperty* previous, IVProperty* current) = 0;
  // The host's notifier: a function and its context, told of every change.
  virtual VResult VCALL SetNotifier(void* notifier, void* context) = 0;
  virtual VResult VCALL SetEnableNotifierFlag(uint8_t enabled) = 0;
  virtual VResult VCALL GetEnableNotifierFlag(uint8_t* enabled) = 0;

 protected:
  ~IVPropertyMediator() = default;
};

// The host notifier's form (see IVPropertyMediator::SetNotifier).
using VPropertyNotifier = void(VCALL*)(void* context, IVProperty* changed);
