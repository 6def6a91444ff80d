/*
 * Sets, reads and frees the UTF-16 texts and the parameter array of a HostMarker. The string and
 * list classes hold references to the marker's own fields, so a change lands in the record at once
 * and the wrappers can be temporaries. Parameters go in through Reserve and then Add; Clear
 * deletes the entries and the array. Freed fields are set to null, so freeing twice does no harm.
 */
#include "settings/marker_params.h"

#include <cstring>

#include "platform/foundation/strings.h"

using Quarry::StringUtils::VWCopy;
using Quarry::StringUtils::VWDuplicate;
using Quarry::StringUtils::VWLen;

namespace {

// An owning parameter copies before it frees, so setting a string that
// points into its present one copies it intact.
void SetParamString(bool owns, VWChar*& field, uint32_t& length, const VWChar* text) {
  // Null text leaves both at these empty values, which is how ReleaseStrings drops a string.
  VWChar* next = nullptr;
  uint32_t nextLength = 0;
  if (text) {
    // A borrowing parameter keeps the caller's pointer, so that text must outlive it; the
    // const_cast only fits the field's type.
    next = owns ? VWDuplicate(text) : const_cast<VWChar*>(text);
    nextLength = VWLen(text);
  }
  if (owns) delete[] field;
  field = next;
  length = nextLength;
}

void GetParamString(const VWChar* field, VWChar* buffer, uint32_t* length) {
  if (buffer && field) VWCopy(buffer, field, 0);
  if (length) *length = field ? VWLen(field) : 0;
}

}  // namespace

void CuePointParam::SetName(const VWChar* text) { SetParamString(owns, name, nameLength, text); }
void CuePointParam::SetValue(const VWChar* text) { SetParamString(owns, value, valueLength, text); }
void CuePointParam::GetName(VWChar* buffer, uint32_t* length) const { GetParamString(name, buffer, length); }
void CuePointParam::GetValue(VWChar* buffer, uint32_t* length) const { GetParamString(value, buffer, length); }

void CuePointParam::ReleaseStrings() {
  SetParamString(owns, name, nameLength, nullptr);
  SetParamString(owns, value, valueLength, nullptr);
}

VResult OwnedUTF16String::Assign(const VWChar* text) {
  if (!text) return kVErrNullPointer;
  // Copying before the delete lets text point into the string held now, such as its own tail.
  VWChar* copy = VWDuplicate(text);
  delete[] text_;
  text_ = copy;
  length_ = VWLen(copy);
  return kVOk;
}

VResult OwnedUTF16String::Get(VWChar* buffer, uint32_t* length) const {
  if (buffer) VWCopy(buffer, text_, 0);
  if (length) *length = length_;
  return kVOk;
}

void OwnedUTF16String::Free() {
  delete[] text_;
  text_ = nullptr;
  length_ = 0;
}

VResult CuePointParamList::Reserve(uint32_t n) {
  // A second Reserve on a filled list would otherwise lose the old array
  // and every parameter in it.
  Clear();
  // The trailing parentheses set each slot to null, which Clear and GetParam rely on for unused
  // slots.
  array_ = new CuePointParam*[n]();
  capacity_ = n;
  count_ = 0;
  return kVOk;
}

VResult CuePointParamList::Add(const VWChar* name, const VWChar* value) {
  if (!array_ || count_ >= capacity_) return kVErrOutOfRange;
  auto* param = new CuePointParam(true);
  param->SetName(name);
  param->SetValue(value);
  array_[count_++] = param;
  return kVOk;
}

VResult CuePointParamList::Clear() {
  if (array_) {
    // Slots past the count are null, and deleting null does nothing.
    for (uint32_t i = 0; i < capacity_; ++i) {
      delete array_[i];
      array_[i] = nullptr;
    }
    delete[] array_;
  }
  array_ = nullptr;
  count_ = 0;
  capacity_ = 0;
  return kVOk;
}

VResult CuePointParamList::GetCount(uint32_t* count) const {
  if (!count) return kVErrNullPointer;
  *count = count_;
  return kVOk;
}

VResult CuePointParamList::GetParam(VWChar* nameBuffer, uint32_t* nameLength, VWChar* valueBuffer,
                                    uint32_t* valueLength, const uint32_t* index) const {
  if (!index) return kVErrNullPointer;
  // Slots between the count and the capacity are empty; reading one would
  // follow a null pointer.
  if (*index >= capacity_ || !array_ || !array_[*index]) return kVErrOutOfRange;
  // With capacity 4 and two entries, index 2 is below the capacity but its slot is null, so it was
  // refused above.
  const CuePointParam* param = array_[*index];
  param->GetName(nameBuffer, nameLength);
  param->GetValue(valueBuffer, valueLength);
  return kVOk;
}

void HostMarkerFreeOwned(HostMarker& marker) {
  OwnedUTF16String(marker).Free();
  delete[] marker.secondText;
  marker.secondText = nullptr;
  CuePointParamList(marker).Clear();
}

void* ZeroBlock16(void* block) {
  // Writes exactly 16 bytes, so the block must have at least that much room.
  if (block) std::memset(block, 0, 16);
  return block;
}
