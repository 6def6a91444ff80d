#include "sdk/custom_data.h"

#include "platform/foundation/strings.h"

namespace Quarry {

namespace {

void Assign(VWChar*& field, const VWChar* text) {
  delete[] field;
  field = nullptr;
  if (!text) return;
  const uint32_t n = StringUtils::VWLen(text);
  field = new VWChar[n + 1];
  StringUtils::VWCopy(field, text, 0);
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

void VCustomData::SetName(const VWChar* text) {
  // A text that aliases the present one would be freed before it is copied.
  if (text && text == name) return;
  Assign(name, text);
}

void VCustomData::SetData(const VWChar* text) {
  if (text && text == data) return;
  Assign(data, text);
}

void VCustomData::GetName(VWChar* buffer, uint32_t* length) const { Get(name, buffer, length); }
void VCustomData::GetData(VWChar* buffer, uint32_t* length) const { Get(data, buffer, length); }

}  // namespace Quarry
