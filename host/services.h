// The stand-in host's services: a services manager and the named services
// that the plug-in looks up.  Every acquisition is counted per name and
// version, so tests can tell that each one was released with the version it
// was acquired with.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host/host_codec.h"
#include "sdk/services.h"

namespace host {

class HostMemoryService final : public MemoryService {
 public:
  void* VCALL Allocate(size_t bytes) override;
  void VCALL Free(void* block) override;
  size_t Allocations() const { return allocations_; }

 private:
  std::atomic<size_t> allocations_{0};
};

// One report as the error service received it.
struct ErrorReport {
  VResult code;
  uint32_t severity;
  std::u16string source;
  std::u16string message;
};

// Records every report; prints each one as a line to a stream when asked.
class HostErrorManager final : public ErrorManagerService {
 public:
  VResult VCALL ReportError(VResult code, uint32_t severity, const VWChar* source, const VWChar* message) override;
  std::vector<ErrorReport> Reports() const;
  void Clear();
  // Each report is also written to this stream (UTF-8) when set.
  void EchoTo(std::FILE* stream) { echo_ = stream; }

 private:
  mutable std::mutex mutex_;
  std::vector<ErrorReport> reports_;
  std::FILE* echo_ = nullptr;
};

// Resolves a Lexon key "$$$/Area/Key=default text" to its default text
// (this host has no translations).  A key without "=" resolves to itself.
class HostLexonService final : public LexonService {
 public:
  uint32_t VCALL AddClientRef() override;
  uint32_t VCALL RemoveClientRef() override;
  VResult VCALL GetString(const VWChar** out, const char* key) override;
  VResult VCALL GetText(const char* key, VWChar* buffer, uint32_t* length) override;

  // The text of key with ^1 to ^9 filled from args, for the host's own use.
  std::u16string Format(const char* key, std::initializer_list<std::u16string_view> args);
  uint32_t Clients() const { return clients_; }

  // The default text of a key, as the service resolves it.
  static std::u16string DefaultText(std::string_view key);

 private:
  const std::u16string& Resolve(const char* key);

  std::mutex mutex_;
  std::map<std::string, std::u16string> texts_;  // node-based: pointers stay valid
  std::atomic<uint32_t> clients_{0};
};

class HostServicesManager final : public IVServicesManager {
 public:
  HostServicesManager();
  HostServicesManager(const HostServicesManager&) = delete;
  HostServicesManager& operator=(const HostServicesManager&) = delete;

  VResult VCALL QueryInterface(const _VGUID& iid, void** out) override;
  uint32_t VCALL AddRef() override;
  uint32_t VCALL Release() override;
  VResult VCALL AcquireService(const char* name, uint32_t version, void** out) override;
  VResult VCALL ReleaseService(const char* name, uint32_t version) override;

  // Offers a service under a name for every version (the object stays the
  // caller's).  Registering null withdraws it.
  void Register(const std::string& name, void* service);

  // Acquisitions not yet released, per "name@version".
  std::map<std::string, int> Outstanding() const;
  // Releases of a name and version that had no acquisition left (a service
  // released with another version than it was acquired with shows here).
  std::vector<std::string> UnmatchedReleases() const;
  uint32_t References() const { return refs_; }

  HostMemoryService memory;
  HostErrorManager errors;
  HostLexonService lexon;
  HostCodecInfoService codecInfo;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, void*> services_;
  std::map<std::string, int> outstanding_;
  std::vector<std::string> unmatched_;
  std::atomic<uint32_t> refs_{1};
};

}  // namespace host
