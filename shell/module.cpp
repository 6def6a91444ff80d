#include "shell/module.h"

std::atomic<MemoryService*> gMemoryService{nullptr};

void AcquireModuleMemoryService(IVServicesManager* services) {
  if (!services || gMemoryService.load(std::memory_order_acquire)) return;
  void* service = nullptr;
  services->AcquireService(kServiceMemory, 0, &service);
  if (!service) return;
  MemoryService* expected = nullptr;
  if (!gMemoryService.compare_exchange_strong(expected, static_cast<MemoryService*>(service),
                                              std::memory_order_acq_rel)) {
    // Another thread got there first: give this acquisition back.
    services->ReleaseService(kServiceMemory, 0);
  }
}

ServiceLease::ServiceLease(IVServicesManager* services, const char* name, uint32_t version)
    : services_(services), name_(name), version_(version) {
  // The service counts as acquired when it was handed out, whatever the
  // result says, so that every hand-out is matched by one release.
  if (services_ && name_) services_->AcquireService(name_, version_, &service_);
}

ServiceLease::~ServiceLease() {
  if (service_) services_->ReleaseService(name_, version_);
}
