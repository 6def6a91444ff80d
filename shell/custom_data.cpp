#include "sdk/custom_data.h"

#include "platform/foundation/strings.h"

namespace Quarry {

namespace {

// The copy is made before the old text goes, so a text that points into the
// present one (the field itself, or a tail of it) is copied intact.
void Assign(VWChar*& field, const VWChar* text) {
  VWChar* copy = nullptr;
  if (text) {
    const uint32_t n = StringUtils::VWLen(text);
    copy = new VWChar[n + 1];
    StringUtils::VWCopy(copy, text, 0);
  }
  delete[] field;
  field = copy;
}

void Get(const VWChar* field, VWChar* buffer, uint32_t* length) {
  if (length) *length = StringUtils::VWLen(field);
  if (buffer) StringUtils::VWCopy(buffer, field, 0);
}

}  // namespace

VCustomData::VCustomData() : name(nullptr), data(nullptr) {}

VCustomData::~VCustomData() {
  delete[] name;
  name = nullptr;
  delete[] data;
  data = nullptr;
}

VCustomData& VCustomData::operator=(const VCustomData& other) {
  if (this == &other) return *this;
  delete[] data;
  data = nullptr;
  delete[] name;
  name = nullptr;
  SetName(other.name);
  SetData(other.data);
  return *this;
}

void VCustomData::SetName(const VWChar* text) { Assign(name, text); }
void VCustomData::SetData(const VWChar* text) { Assign(data, text); }

void VCustomData::GetName(VWChar* buffer, uint32_t* length) const { Get(name, buffer, length); }
void VCustomData::GetData(VWChar* buffer, uint32_t* length) const { Get(data, buffer, length); }

}  // namespace Quarry
