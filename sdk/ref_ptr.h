// One counted reference to an object of the host's object model, released
// when the holder goes.  Out() hands a cell to an operation that returns an
// object with a reference for the caller.
#pragma once

#include <utility>

#include "sdk/ivunknown.h"

template <class T>
class RefPtr {
 public:
  RefPtr() = default;
  // Adds a reference to p (when not null).
  explicit RefPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  RefPtr(const RefPtr& o) : RefPtr(o.p_) {}
  RefPtr(RefPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  RefPtr& operator=(RefPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~RefPtr() { Reset(); }

  // Takes over a reference the caller already holds.
  static RefPtr Adopt(T* p) {
    RefPtr r;
    r.p_ = p;
    return r;
  }

  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  // Gives the reference to the caller.
  T* Detach() { return std::exchange(p_, nullptr); }
  // The cell for an out argument; what was held is released first.
  T** Out() {
    Reset();
    return &p_;
  }
  void** OutVoid() { return reinterpret_cast<void**>(Out()); }

  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// The interface iid of object, or an empty holder when it does not answer.
template <class I, class U>
RefPtr<I> QueryAs(U* object, const _VGUID& iid) {
  RefPtr<I> out;
  // A refusal hands out no reference, whatever it left in the cell.
  if (object && object->QueryInterface(iid, out.OutVoid()) != kVOk) out.Detach();
  return out;
}

// Hands the held object to an out argument with a reference for the caller
// (null stays null): kVErrNullPointer for a null out, else 0.
template <class T, class U>
VResult HandOut(const RefPtr<T>& held, U** out) {
  if (!out) return kVErrNullPointer;
  RefPtr<T> copy = held;
  *out = copy.Detach();
  return kVOk;
}
