// Reaching host properties the way the writer's objects do: a vault's
// properties by position or id, a property's typed interface, and a codec's
// vault.  Every object fetched is held for its use and released after it.
#pragma once

#include "sdk/codec.h"
#include "sdk/properties.h"
#include "sdk/property_ids.h"
#include "sdk/ref_ptr.h"

// f(IVProperty*) for every property of the vault, in order.
template <class F>
void ForEachProperty(IVPropertyVault* vault, F f) {
  if (!vault) return;
  uint32_t n = 0;
  vault->GetPropertyCount(&n);
  for (uint32_t i = 0; i < n; ++i) {
    RefPtr<IVProperty> p;
    if (vault->GetPropertyAt(i, p.Out()) == kVOk && p)
      f(p.Get());
    else
      p.Detach();
  }
}

inline RefPtr<IVProperty> PropertyById(IVPropertyVault* vault, uint32_t id) {
  RefPtr<IVProperty> p;
  if (vault && vault->GetPropertyById(id, p.Out()) != kVOk) p.Detach();
  return p;
}

// The property of that id through its typed interface, or nothing when it is
// missing or does not answer the interface.
template <class I>
RefPtr<I> PropertyAs(IVPropertyVault* vault, uint32_t id, const _VGUID& iid) {
  RefPtr<IVProperty> p = PropertyById(vault, id);
  return QueryAs<I>(p.Get(), iid);
}

inline RefPtr<IVPropertyVault> VaultOf(IVCodecInfo* codec) {
  RefPtr<IVPropertyVault> vault;
  if (codec && codec->GetPropertyVault(vault.Out()) != kVOk) vault.Detach();
  return vault;
}

// Bit 0 of a property's display flags: the host shows it.
inline bool IsShown(IVProperty* p) {
  uint32_t flags = 0;
  return p && p->GetFlags(&flags) == kVOk && (flags & kPropFlagVisible);
}

inline uint32_t KindOf(IVProperty* p, uint32_t fallback = 29) {
  uint32_t kind = fallback;
  if (p && p->GetKind(&kind) != kVOk) kind = fallback;
  return kind;
}

// The notifier flag of a mediator switched off for a scope and restored, so
// that no property callback runs inside a change of several properties.
class NotificationsOff {
 public:
  explicit NotificationsOff(IVPropertyMediator* mediator) : mediator_(mediator) {
    if (mediator_) {
      mediator_->GetEnableNotifierFlag(&saved_);
      mediator_->SetEnableNotifierFlag(0);
    }
  }
  ~NotificationsOff() {
    if (mediator_) mediator_->SetEnableNotifierFlag(saved_);
  }
  NotificationsOff(const NotificationsOff&) = delete;
  NotificationsOff& operator=(const NotificationsOff&) = delete;

 private:
  IVPropertyMediator* mediator_;
  uint8_t saved_ = 1;
};
