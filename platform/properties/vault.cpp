// The vault: the properties of one object in order, one reference each.
#include <algorithm>
#include <mutex>

#include "platform/properties/properties.h"

namespace Quarry {

CVPropertyVault::CVPropertyVault(IVServicesManager*) {}

CVPropertyVault::~CVPropertyVault() { RemoveAllProperties(); }

VResult CVPropertyVault::QueryInterface(const _VGUID& iid, void** out) {
  return AnswerUnknownOnly(static_cast<IVPropertyVault*>(this), iid, out);
}
uint32_t CVPropertyVault::AddRef() { return refs_.Add(); }
uint32_t CVPropertyVault::Release() { return refs_.Release(this); }
VResult CVPropertyVault::GetPropertyCount(uint32_t* count) {
  if (!count) return kVErrNullPointer;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  *count = uint32_t(properties_.size());
  return kVOk;
}
VResult CVPropertyVault::GetPropertyAt(uint32_t index, IVProperty** property) {
  if (!property) return kVErrNullPointer;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  *property = nullptr;
  if (index >= properties_.size()) return kVErrOutOfRange;
  *property = properties_[index].second;
  (*property)->AddRef();
  return kVOk;
}
VResult CVPropertyVault::FindProperty(uint32_t id, IVProperty** property, uint32_t* position) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (property) *property = nullptr;
  for (size_t i = 0; i < properties_.size(); ++i) {
    if (properties_[i].first != id) continue;
    if (property) {
      *property = properties_[i].second;
      (*property)->AddRef();
    }
    if (position) *position = uint32_t(i);
    return kVOk;
  }
  return kVErrOutOfRange;
}
VResult CVPropertyVault::GetPropertyById(uint32_t id, IVProperty** property) {
  if (!property) return kVErrNullPointer;
  return FindProperty(id, property, nullptr);
}
VResult CVPropertyVault::AddProperty(IVProperty* property) {
  if (!property) return kVErrNullPointer;
  uint32_t id = 0;
  const VResult r = property->GetID(&id);
  if (r != kVOk) return r;
  property->AddRef();
  IVProperty* replaced = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = std::find_if(properties_.begin(), properties_.end(),
                           [&](const auto& e) { return e.first == id; });
    if (it != properties_.end()) {
      replaced = it->second;
      it->second = property;
    } else {
      properties_.emplace_back(id, property);
    }
  }
  if (replaced) replaced->Release();
  return kVOk;
}
VResult CVPropertyVault::RemoveProperty(uint32_t id) {
  IVProperty* removed = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = std::find_if(properties_.begin(), properties_.end(),
                           [&](const auto& e) { return e.first == id; });
    if (it == properties_.end()) return kVErrOutOfRange;
    removed = it->second;
    properties_.erase(it);
  }
  removed->Release();
  return kVOk;
}
VResult CVPropertyVault::RemoveAllProperties() {
  std::vector<std::pair<uint32_t, IVProperty*>> gone;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    gone.swap(properties_);
  }
  for (auto& e : gone) e.second->Release();
  return kVOk;
}

}  // namespace Quarry
