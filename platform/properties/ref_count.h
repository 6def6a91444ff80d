// The reference count of the property library's objects: made with one
// reference, deleted by the release that takes the last one.
#pragma once

#include <atomic>
#include <cstdint>

#include "sdk/ivunknown.h"
#include "sdk/vresult.h"
#include "sdk/vtypes.h"

namespace Quarry {

// Object names the class whose destructor the last release runs; a class
// with a private or protected destructor makes RefCount<itself> a friend.
template <class Object>
class RefCount {
 public:
  uint32_t Add() { return ++refs_; }
  // The references left; at 0 the object is deleted.
  uint32_t Release(Object* object) {
    const uint32_t left = --refs_;
    if (left == 0) delete object;
    return left;
  }

 private:
  std::atomic<uint32_t> refs_{1};
};

// QueryInterface of an object that answers IVUnknown alone: self, with a
// reference added, or null and kVWarnNoInterface.
template <class Interface>
VResult AnswerUnknownOnly(Interface* self, const _VGUID& iid, void** out) {
  if (!out) return kVErrNullPointer;
  if (VGuidFieldsEqual(iid, IID_IVUnknown)) {
    *out = self;
    self->AddRef();
    return kVOk;
  }
  *out = nullptr;
  return kVWarnNoInterface;
}

}  // namespace Quarry
