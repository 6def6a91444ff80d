// The recursive lock that every interface object owns, its scope guard and
// the interface-id comparison of every QueryInterface.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "sdk/ivunknown.h"

class CriticalSection {
 public:
  CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Enter() {
    section_.lock();
    depth_.fetch_add(1, std::memory_order_relaxed);
  }
  void Leave() {
    depth_.fetch_sub(1, std::memory_order_relaxed);
    section_.unlock();
  }
  // Entries not yet left, over all threads; for diagnostics only.
  int32_t Depth() const { return depth_.load(std::memory_order_relaxed); }

 private:
  std::recursive_mutex section_;
  std::atomic<int32_t> depth_{0};
};

// Enters on construction and leaves on destruction, also when an exception
// leaves the scope.
class ScopedLock {
 public:
  explicit ScopedLock(CriticalSection& section) : section_(&section) { section_->Enter(); }
  ~ScopedLock() { section_->Leave(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  CriticalSection* section_;
};

inline bool IsEqualVGUID(const _VGUID& a, const _VGUID& b) { return VGuidFieldsEqual(a, b); }

// QueryInterface of an object with one interface besides IVUnknown: that
// interface's id or IVUnknown's give the object with a reference added;
// any other id null and kVWarnNoInterface.
template <class I>
VResult QuerySingleInterface(I* self, const _VGUID& own, const _VGUID& iid, void** out) {
  if (!out) return kVErrNullPointer;
  if (IsEqualVGUID(iid, own) || IsEqualVGUID(iid, IID_IVUnknown)) {
    *out = self;
    self->AddRef();
    return kVOk;
  }
  *out = nullptr;
  return kVWarnNoInterface;
}

// Reference counting under an object's own lock.  The count left is taken
// inside the lock and the decision to destroy is made on that value, so two
// releases racing on the last references destroy the object exactly once.
inline uint32_t LockedAddRef(CriticalSection& lock, uint32_t& count) {
  ScopedLock guard(lock);
  return ++count;
}

template <class T>
uint32_t LockedRelease(CriticalSection& lock, uint32_t& count, T* self) {
  uint32_t left;
  {
    ScopedLock guard(lock);
    left = --count;
  }
  if (left == 0) delete self;
  return left;
}
