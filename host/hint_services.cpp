/*
 * Serves frame size, frame rate and pixel aspect ratio to callers through records of plain
 * function pointers. The setters store values under mutex_, and the static getters find their
 * object from the context argument and copy the values out under the same lock. RegisterWith
 * publishes the records and WithdrawFrom takes them back.
 */
#include "host/hint_services.h"

#include <atomic>

namespace host {

namespace {
// Fallback for getter calls made with a null context; it does not own the object.
std::atomic<HostHintServices*> gRegistered{nullptr};
}

HostHintServices::HostHintServices() {
  table_.GetContext = &GetContext;
  hint_.service.table = &table_;
  hint_.service.GetFrameSize = &GetFrameSize;
  hint_.service.GetFrameRate = &GetFrameRate;
  hint_.owner = this;
  advance_.GetPixelAspectRatio = &GetPixelAspectRatio;
}

void HostHintServices::RegisterWith(HostServicesManager& services) {
  // Set before the records are published, so a getter called at once with a null context finds
  // this object.
  gRegistered = this;
  services.Register(kServiceHint, &hint_.service);
  services.Register(kServiceAdvanceHint, &advance_);
}

void HostHintServices::WithdrawFrom(HostServicesManager& services) {
  services.Register(kServiceHint, nullptr);
  services.Register(kServiceAdvanceHint, nullptr);
  HostHintServices* self = this;
  // Clears the pointer only if it still names this object, so one registered later stays. self is
  // a local copy because a failed exchange overwrites it.
  gRegistered.compare_exchange_strong(self, nullptr);
}

void HostHintServices::SetFrameSize(uint32_t width, uint32_t height) {
  std::lock_guard<std::mutex> lock(mutex_);
  width_ = width;
  height_ = height;
}

void HostHintServices::SetFrameRate(float fps) {
  std::lock_guard<std::mutex> lock(mutex_);
  fps_ = fps;
}

void HostHintServices::SetPixelAspectRatio(uint32_t numerator, uint32_t denominator) {
  std::lock_guard<std::mutex> lock(mutex_);
  aspectNum_ = numerator;
  aspectDen_ = denominator;
}

// Nulls or restores the entry in the record itself; the stored value is untouched.
void HostHintServices::OfferFrameSize(bool offered) { hint_.service.GetFrameSize = offered ? &GetFrameSize : nullptr; }
void HostHintServices::OfferFrameRate(bool offered) { hint_.service.GetFrameRate = offered ? &GetFrameRate : nullptr; }
void HostHintServices::OfferPixelAspectRatio(bool offered) {
  advance_.GetPixelAspectRatio = offered ? &GetPixelAspectRatio : nullptr;
}

HostHintServices* HostHintServices::From(void* context) {
  return context ? static_cast<HostHintServices*>(context) : gRegistered.load();
}

// The cast back to HintRecord needs service to be that record's first member. The owner returned
// is what the getters expect as context.
VResult HostHintServices::GetContext(const HintService* service, void** context) {
  if (!service || !context) return kVErrNullPointer;
  *context = reinterpret_cast<const HintRecord*>(service)->owner;
  return kVOk;
}

VResult HostHintServices::GetFrameSize(uint32_t* width, uint32_t* height, void* context) {
  HostHintServices* self = From(context);
  if (!self || !width || !height) return kVErrNullPointer;
  // One lock covers both values, so a new width never comes with an old height.
  std::lock_guard<std::mutex> lock(self->mutex_);
  *width = self->width_;
  *height = self->height_;
  return kVOk;
}

VResult HostHintServices::GetFrameRate(float* fps, void* context) {
  HostHintServices* self = From(context);
  if (!self || !fps) return kVErrNullPointer;
  std::lock_guard<std::mutex> lock(self->mutex_);
  *fps = self->fps_;
  return kVOk;
}

VResult HostHintServices::GetPixelAspectRatio(uint32_t* numerator, uint32_t* denominator, void* context) {
  HostHintServices* self = From(context);
  if (!self || !numerator || !denominator) return kVErrNullPointer;
  std::lock_guard<std::mutex> lock(self->mutex_);
  *numerator = self->aspectNum_;
  *denominator = self->aspectDen_;
  return kVOk;
}

}  // namespace host
