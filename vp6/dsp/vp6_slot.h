// A process-wide dispatch slot: one function pointer that the selectors fill
// with the plain or a SIMD form of a kernel.
//
// The selectors run at every engine construction, on whatever thread builds
// the engine, while encoders on other threads may be calling through the very
// same slots.  Every run stores the value already there, but a plain pointer
// written and read concurrently would still be a data race, so the pointer is
// a relaxed atomic: on x86-64 the load is an ordinary move and calling through
// a slot costs the same as calling through a raw function pointer.
#pragma once

#include <atomic>

template <typename Sig>
class VP6Slot;

template <typename R, typename... A>
class VP6Slot<R(A...)> {
 public:
  using Fn = R (*)(A...);

  constexpr VP6Slot() noexcept = default;
  VP6Slot(const VP6Slot&) = delete;
  VP6Slot& operator=(const VP6Slot&) = delete;

  // Calls the installed form.  The slot must have been filled.
  R operator()(A... args) const { return ptr_.load(std::memory_order_relaxed)(args...); }

  Fn get() const noexcept { return ptr_.load(std::memory_order_relaxed); }
  void set(Fn f) noexcept { ptr_.store(f, std::memory_order_relaxed); }
  explicit operator bool() const noexcept { return get() != nullptr; }

 private:
  std::atomic<Fn> ptr_{nullptr};
};
