// "Quar Hint Service" (version 1) and "Quar Advance Hint Service" (version
// 0) of the stand-in host: what the host knows of the source it is about to
// encode.  Each answer can be withdrawn (the member is then missing from the
// record), as on hosts that do not know it.
#pragma once

#include <cstdint>
#include <mutex>

#include "host/services.h"
#include "sdk/services.h"

namespace host {

class HostHintServices {
 public:
  HostHintServices();
  HostHintServices(const HostHintServices&) = delete;
  HostHintServices& operator=(const HostHintServices&) = delete;

  // Offers both services from services (and withdraws them).
  void RegisterWith(HostServicesManager& services);
  void WithdrawFrom(HostServicesManager& services);

  // The source's frame size and rate; a zero rate reads as "no hint".
  void SetFrameSize(uint32_t width, uint32_t height);
  void SetFrameRate(float framesPerSecond);
  void SetPixelAspectRatio(uint32_t numerator, uint32_t denominator);
  // Removes (or restores) the members of the records.
  void OfferFrameSize(bool offered);
  void OfferFrameRate(bool offered);
  void OfferPixelAspectRatio(bool offered);

  HintService* hint() { return &hint_.service; }
  AdvanceHintService* advance() { return &advance_; }

 private:
  static VResult VCALL GetContext(const HintService* service, void** context);
  static VResult VCALL GetFrameSize(uint32_t* width, uint32_t* height, void* context);
  static VResult VCALL GetFrameRate(float* framesPerSecond, void* context);
  static VResult VCALL GetPixelAspectRatio(uint32_t* numerator, uint32_t* denominator, void* context);
  // The advance service's members receive the hint service's context, or
  // null when the caller had none; they then read the last registered set.
  static HostHintServices* From(void* context);

  // The service record with its owner behind it, so that GetContext finds
  // the owner from the record it is called with.
  struct HintRecord {
    HintService service;
    HostHintServices* owner;
  };

  HintServiceTable table_{};
  HintRecord hint_{};
  AdvanceHintService advance_{};
  mutable std::mutex mutex_;
  uint32_t width_ = 0, height_ = 0;
  float fps_ = 0.0f;
  uint32_t aspectNum_ = 1, aspectDen_ = 1;
};

}  // namespace host
