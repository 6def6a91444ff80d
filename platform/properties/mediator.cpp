// The mediator, which runs the change callbacks registered on its properties,
// and the list of the properties one change made others change.
#include <algorithm>
#include <mutex>

#include "platform/properties/properties.h"

namespace Quarry {

CVPropertyMediator::CVPropertyMediator(IVServicesManager*) {}

CVPropertyMediator::~CVPropertyMediator() {
  for (IVProperty* p : registered_) {
    IVPropertyMediator* linked = nullptr;
    // A registered property may be linked to another mediator, and that link must stay. Clearing
    // this one keeps a property that outlives the mediator from holding a dangling pointer.
    if (p->GetMediator(&linked) == kVOk && linked == this) p->SetMediator(nullptr);
    p->Release();
  }
}

VResult CVPropertyMediator::QueryInterface(const _VGUID& iid, void** out) {
  return AnswerUnknownOnly(static_cast<IVPropertyMediator*>(this), iid, out);
}
uint32_t CVPropertyMediator::AddRef() { return refs_.Add(); }
uint32_t CVPropertyMediator::Release() { return refs_.Release(this); }

VResult CVPropertyMediator::RegisterProperty(IVProperty* property) {
  if (!property) return kVErrNullPointer;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Registering twice succeeds without a second reference, so one UnregisterProperty undoes any
  // number of registrations.
  if (std::find(registered_.begin(), registered_.end(), property) != registered_.end()) return kVOk;
  property->AddRef();
  registered_.push_back(property);
  return kVOk;
}

VResult CVPropertyMediator::UnregisterProperty(IVProperty* property) {
  if (!property) return kVErrNullPointer;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = std::find(registered_.begin(), registered_.end(), property);
    if (it == registered_.end()) return kVErrOutOfRange;
    registered_.erase(it);
  }
  // Released after the lock is dropped, since this may be the last reference and destroy the
  // property. Callbacks added for its id stay in place.
  property->Release();
  return kVOk;
}

VResult CVPropertyMediator::GetRegisteredProperty(uint32_t id, IVProperty** property) {
  if (!property) return kVErrNullPointer;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  *property = nullptr;
  // Searches in registration order, so the first of two properties with the same id wins. The
  // reference is added under the lock, before another thread can unregister the property; on
  // failure the caller gets null.
  for (IVProperty* p : registered_) {
    uint32_t pid = 0;
    if (p->GetID(&pid) == kVOk && pid == id) {
      p->AddRef();
      *property = p;
      return kVOk;
    }
  }
  return kVErrOutOfRange;
}

VResult CVPropertyMediator::AddPropertyCallback(uint32_t propertyId, VPropertyCallback callback,
                                                void* context, uint32_t* registrationId) {
  if (!callback) return kVErrNullPointer;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Numbers start at 1 and the counter is not lowered on removal. The same function added twice
  // gets two numbers and runs twice per change; the property id need not be registered.
  const uint32_t reg = nextRegistration_++;
  callbacks_.push_back({reg, propertyId, callback, context});
  if (registrationId) *registrationId = reg;
  return kVOk;
}

VResult CVPropertyMediator::RemovePropertyCallback(uint32_t registrationId) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = std::find_if(callbacks_.begin(), callbacks_.end(),
                         [&](const Callback& c) { return c.registration == registrationId; });
  if (it == callbacks_.end()) return kVErrOutOfRange;
  callbacks_.erase(it);
  return kVOk;
}

// Runs the callbacks for the id of the changed property in the order they were added, then the
// notifier once, even if no callback matched. The answer is that of the last callback, or kVOk
// when there was none.
VResult CVPropertyMediator::NotifyChanged(IVProperty* previous, IVProperty* current) {
  if (!current) return kVErrNullPointer;
  uint32_t id = 0;
  current->GetID(&id);
  std::vector<Callback> due;
  VPropertyNotifier notifier;
  void* notifierContext;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The flag silences both the callbacks and the notifier, and the change still counts as a
    // success.
    if (!enabled_) return kVOk;
    // The matching entries are copied because a callback may add or remove registrations, which
    // would invalidate iterators into callbacks_. Such edits take effect from the next
    // notification, including one nested inside this round.
    for (const Callback& c : callbacks_)
      if (c.propertyId == id) due.push_back(c);
    notifier = notifier_;
    notifierContext = notifierContext_;
  }
  // Callbacks run without the mediator's lock: they may change further
  // properties, which notify again.
  VResult last = kVOk;
  for (const Callback& c : due)
    last = c.fn(previous, current, nullptr, c.context, kPropCallbackApply);
  if (notifier) notifier(notifierContext, current);
  return last;
}

VResult CVPropertyMediator::SetNotifier(void* notifier, void* context) {
  // Pointer and context change under one lock, so NotifyChanged copies a matching pair. There is a
  // single slot: a new notifier replaces the old one, and null turns it off.
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  notifier_ = reinterpret_cast<VPropertyNotifier>(notifier);
  notifierContext_ = context;
  return kVOk;
}

VResult CVPropertyMediator::SetEnableNotifierFlag(uint8_t enabled) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  enabled_ = enabled != 0;
  return kVOk;
}

VResult CVPropertyMediator::GetEnableNotifierFlag(uint8_t* enabled) {
  if (!enabled) return kVErrNullPointer;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  *enabled = enabled_ ? 1 : 0;
  return kVOk;
}

// ---- modified-property list ----

CVModifiedPropIterator::~CVModifiedPropIterator() {
  for (Entry& e : entries_) {
    if (e.previous) e.previous->Release();
    if (e.current) e.current->Release();
  }
}

VResult CVModifiedPropIterator::Add(uint32_t position, IVProperty* previous, IVProperty* current,
                                    uint32_t changeKind) {
  // Either property may be null. The references taken here keep both alive until the list is
  // destroyed, whatever the caller releases.
  if (previous) previous->AddRef();
  if (current) current->AddRef();
  entries_.push_back({position, previous, current, changeKind});
  return kVOk;
}

VResult CVModifiedPropIterator::Add(IVProperty* previous, IVProperty* current,
                                    uint32_t changeKind) {
  // Position 0 stands for none here, so PositionAt cannot tell such an entry from one at vault
  // position 0.
  return Add(0, previous, current, changeKind);
}

VResult CVModifiedPropIterator::GetAt(uint32_t index, IVProperty** previous, IVProperty** current,
                                      uint32_t* changeKind) const {
  // Past the end, no output is written. Otherwise each output is optional, and a reference is
  // added only for a property the caller asked for, who must then release it.
  if (index >= entries_.size()) return kVErrOutOfRange;
  const Entry& e = entries_[index];
  if (previous) {
    *previous = e.previous;
    if (e.previous) e.previous->AddRef();
  }
  if (current) {
    *current = e.current;
    if (e.current) e.current->AddRef();
  }
  if (changeKind) *changeKind = e.kind;
  return kVOk;
}

VResult CVModifiedPropIterator::Next(IVProperty** previous, IVProperty** current,
                                     uint32_t* changeKind) {
  const VResult r = GetAt(cursor_, previous, current, changeKind);
  // The cursor moves only on success, so calls past the end keep answering kVErrOutOfRange; an
  // entry added later is picked up by the next call.
  if (r == kVOk) ++cursor_;
  return r;
}

}  // namespace Quarry
