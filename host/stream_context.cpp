#include "host/stream_context.h"

namespace host {

VResult HostStreamContext::QueryInterface(const _VGUID& iid, void** out) {
  if (!out) return kVErrNullPointer;
  if (VGuidFieldsEqual(iid, IID_IVUnknown)) {
    *out = static_cast<StreamContext*>(this);
  } else if (VGuidFieldsEqual(iid, IID_StreamsChanged)) {
    *out = static_cast<StreamsChangedSink*>(this);
  } else {
    *out = nullptr;
    return kVWarnNoInterface;
  }
  AddRef();
  return kVOk;
}

uint32_t HostStreamContext::AddRef() { return ++refs_; }

uint32_t HostStreamContext::Release() {
  const uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

VResult HostStreamContext::OnStreamListChanged() {
  ++listChanges_;
  return kVOk;
}

VResult HostStreamContext::OnStreamKindChecked(uint32_t kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  checkedKinds_.push_back(kind);
  return kVOk;
}

VResult HostStreamContext::OnPropertiesChanged() {
  ++propertyChanges_;
  return kVOk;
}

VResult HostStreamContext::Notify(uint32_t what) {
  std::lock_guard<std::mutex> lock(mutex_);
  notifications_.push_back(what);
  return kVOk;
}

std::vector<uint32_t> HostStreamContext::CheckedKinds() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return checkedKinds_;
}

std::vector<uint32_t> HostStreamContext::Notifications() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return notifications_;
}

}  // namespace host
