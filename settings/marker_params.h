// The owned-string records in which host timeline markers carry their text
// and their parameters.  They live inside HostMarker (sdk/host_records.h) and
// cross the host boundary, so their layout is fixed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sdk/host_records.h"
#include "sdk/vresult.h"

// One marker parameter: a name/value pair of UTF-16 texts.  An owning
// parameter keeps its own copies and frees them; a borrowing one stores the
// caller's pointers and never frees them.
struct CuePointParam {
  VWChar* name = nullptr;
  VWChar* value = nullptr;
  uint32_t nameLength = 0;  // units without the terminator
  uint32_t valueLength = 0;
  bool owns = true;

  CuePointParam() = default;
  explicit CuePointParam(bool owning) : owns(owning) {}
  CuePointParam(const CuePointParam&) = delete;
  CuePointParam& operator=(const CuePointParam&) = delete;
  ~CuePointParam() { ReleaseStrings(); }

  // Drops the present string (freeing it when owned), then keeps a copy (or
  // the pointer, when borrowing) and its length; null leaves it null.
  void SetName(const VWChar* text);
  void SetValue(const VWChar* text);

  // Length in units (0 without a string) into *length when given; the text
  // with its terminator into buffer when given and the string exists.  The
  // buffer's room is the caller's business (ask for the length first).
  void GetName(VWChar* buffer, uint32_t* length) const;
  void GetValue(VWChar* buffer, uint32_t* length) const;

  // Frees (when owned) or drops both strings.
  void ReleaseStrings();
};
static_assert(sizeof(CuePointParam) == 32);
static_assert(offsetof(CuePointParam, name) == 0);
static_assert(offsetof(CuePointParam, value) == 8);
static_assert(offsetof(CuePointParam, nameLength) == 16);
static_assert(offsetof(CuePointParam, valueLength) == 20);
static_assert(offsetof(CuePointParam, owns) == 24);

// The marker text of a HostMarker (its text pointer and length), always
// owned by the record.
class OwnedUTF16String {
 public:
  explicit OwnedUTF16String(HostMarker& marker) : text_(marker.text), length_(marker.textLength) {}

  // Null: kVErrNullPointer and nothing changes; otherwise the old text is
  // freed and a copy kept with its length.
  VResult Assign(const VWChar* text);
  // Copies the text with its terminator when a buffer is given (an empty
  // text when none is set); writes the stored length when asked; 0.
  VResult Get(VWChar* buffer, uint32_t* length) const;
  void Free();

 private:
  VWChar*& text_;
  uint32_t& length_;
};

// The parameter array of a HostMarker.  The capacity set by Reserve is a
// hard limit: Add never grows the array.
class CuePointParamList {
 public:
  explicit CuePointParamList(HostMarker& marker)
      : array_(marker.params), count_(marker.paramCount), capacity_(marker.paramCapacity) {}

  // A fresh array of n slots (an existing list is cleared first), count 0.
  VResult Reserve(uint32_t n);
  // An owning parameter with copies of name and value at index count;
  // kVErrOutOfRange when the list is full (or has no array).
  VResult Add(const VWChar* name, const VWChar* value);
  // Deletes every parameter and the array; the list needs Reserve again.
  VResult Clear();
  VResult GetCount(uint32_t* count) const;
  // kVErrNullPointer without an index; kVErrOutOfRange for an index that is
  // not below the capacity or names an empty slot; otherwise the name and
  // value of that entry as CuePointParam::GetName and GetValue give them.
  VResult GetParam(VWChar* nameBuffer, uint32_t* nameLength, VWChar* valueBuffer, uint32_t* valueLength,
                   const uint32_t* index) const;
  const CuePointParam* At(uint32_t index) const { return array_ && index < count_ ? array_[index] : nullptr; }

 private:
  CuePointParam**& array_;
  uint32_t& count_;
  uint32_t& capacity_;
};

// Zeroes a 16-byte block and returns it (null is left alone).
void* ZeroBlock16(void* block);

// Frees what a marker record owns (its text, its second text and its
// parameters) and leaves those fields empty.  The name belongs to whoever
// filled the record and is left alone.
void HostMarkerFreeOwned(HostMarker& marker);
