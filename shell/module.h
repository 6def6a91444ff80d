// Module-wide state of the plug-in and the service helpers its objects use.
#pragma once

#include <atomic>

#include "sdk/services.h"

// The host's memory service, kept from the first entry-point call that
// brings a services manager until the library is unloaded.  The plug-in
// calls nothing on it.
extern std::atomic<MemoryService*> gMemoryService;

// Acquires "Quar Memory Service" (version 0) into gMemoryService when it is
// still empty.  Two first calls racing keep one acquisition; the other is
// handed back with the same name and version.
void AcquireModuleMemoryService(IVServicesManager* services);

// One client reference to the Lexon service, dropped when the holder goes.
class LexonClient {
 public:
  explicit LexonClient(LexonService* lexon) : lexon_(lexon) {
    if (lexon_) lexon_->AddClientRef();
  }
  ~LexonClient() {
    if (lexon_) lexon_->RemoveClientRef();
  }
  LexonClient(const LexonClient&) = delete;
  LexonClient& operator=(const LexonClient&) = delete;
  LexonService* Get() const { return lexon_; }

 private:
  LexonService* lexon_;
};

// One acquisition of a named service, released with exactly the name and
// version it was acquired with when the lease ends.
class ServiceLease {
 public:
  ServiceLease(IVServicesManager* services, const char* name, uint32_t version);
  ~ServiceLease();
  ServiceLease(const ServiceLease&) = delete;
  ServiceLease& operator=(const ServiceLease&) = delete;

  void* Get() const { return service_; }
  template <class T>
  T* As() const {
    return static_cast<T*>(service_);
  }
  explicit operator bool() const { return service_ != nullptr; }

 private:
  IVServicesManager* services_;
  const char* name_;
  uint32_t version_;
  void* service_ = nullptr;
};
