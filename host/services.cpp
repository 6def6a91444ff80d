/*
 * Implements the host's side of the services a plug-in asks for by name, and keeps records of
 * their use. HostServicesManager maps names to untyped pointers it does not own, and counts what
 * is acquired and released. The memory, error and text services are its members, registered by its
 * constructor. The error manager, the text service and the manager each guard their own records
 * with a mutex, as calls may come from several threads.
 */
#include "host/services.h"

#include <cstdio>
#include <cstdlib>

#include "platform/foundation/strings.h"

namespace host {

using Quarry::StringUtils::VUTF8ToUTF16;

void* HostMemoryService::Allocate(size_t bytes) {
  ++allocations_;
  // malloc(0) may return null, which a caller would take for a failure, so an empty request gets
  // one byte.
  return std::malloc(bytes ? bytes : 1);
}

void HostMemoryService::Free(void* block) { std::free(block); }

VResult HostErrorManager::ReportError(VResult code, uint32_t severity, const VWChar* source, const VWChar* message) {
  ErrorReport report{code, severity, source ? source : u"", message ? message : u""};
  // Held while echoing too, so the echoed lines come in the same order as the stored reports.
  std::lock_guard<std::mutex> lock(mutex_);
  if (echo_) {
    // A message may name a path whose bytes are not UTF-8: shown as \xFF.
    auto shown = [](const std::u16string& text) {
      return Quarry::StringUtils::VPathForDisplay(Quarry::StringUtils::VUTF16ToPath(text));
    };
    std::fprintf(echo_, "%s error 0x%08x: %s\n", shown(report.source).c_str(), unsigned(code),
                 shown(report.message).c_str());
  }
  // The report is moved from here, so the echo has to come first.
  reports_.push_back(std::move(report));
  return kVOk;
}

std::vector<ErrorReport> HostErrorManager::Reports() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reports_;
}

void HostErrorManager::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  reports_.clear();
}

uint32_t HostLexonService::AddClientRef() { return ++clients_; }

uint32_t HostLexonService::RemoveClientRef() {
  uint32_t n = clients_.load();
  // Lowers the count but never below zero, where a plain decrement would wrap around. A failed
  // exchange reloads n and the test runs again: 2 becomes 1 and returns 1, while 0 stays 0 and
  // returns 0.
  while (n > 0 && !clients_.compare_exchange_weak(n, n - 1)) {
  }
  return n > 0 ? n - 1 : 0;
}

std::u16string HostLexonService::DefaultText(std::string_view key) {
  // Only the first '=' splits: "ok=Done" gives "Done", "a=b=c" gives "b=c", and a key without one
  // is its own text.
  const size_t eq = key.find('=');
  return VUTF8ToUTF16(eq == std::string_view::npos ? key : key.substr(eq + 1));
}

// The reference is used after the lock is gone, and GetString hands out a pointer into it. Entries
// must therefore stay in place and unchanged once added; here they are only ever added.
const std::u16string& HostLexonService::Resolve(const char* key) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = texts_.find(key);
  if (it == texts_.end()) it = texts_.emplace(key, DefaultText(key)).first;
  return it->second;
}

VResult HostLexonService::GetString(const VWChar** out, const char* key) {
  if (!out || !key) return kVErrNullPointer;
  *out = Resolve(key).c_str();
  return kVOk;
}

VResult HostLexonService::GetText(const char* key, VWChar* buffer, uint32_t* length) {
  if (!key || !length) return kVErrNullPointer;
  return Quarry::StringUtils::VCopyOut(Resolve(key), buffer, length);
}

std::u16string HostLexonService::Format(const char* key, std::initializer_list<std::u16string_view> args) {
  const std::u16string& text = Resolve(key);
  return Quarry::StringUtils::VReplacePlaceholders(text, {args.begin(), args.size()});
}

HostServicesManager::HostServicesManager() {
  // The map stores void*, so each cast fixes the interface type that whoever acquires the service
  // must cast back to.
  Register(kServiceMemory, static_cast<MemoryService*>(&memory));
  Register(kServiceErrorManager, static_cast<ErrorManagerService*>(&errors));
  Register(kServiceLexon, static_cast<LexonService*>(&lexon));
  Register(kServiceCodecInfo, static_cast<CodecInfoService*>(&codecInfo));
}

VResult HostServicesManager::QueryInterface(const _VGUID& iid, void** out) {
  if (!out) return kVErrNullPointer;
  if (VGuidFieldsEqual(iid, IID_IVUnknown)) {
    *out = static_cast<IVServicesManager*>(this);
    AddRef();
    return kVOk;
  }
  *out = nullptr;
  return kVWarnNoInterface;
}

// The manager lives as long as the host; the count only records the
// plug-in's holds on it.
uint32_t HostServicesManager::AddRef() { return ++refs_; }
uint32_t HostServicesManager::Release() { return --refs_; }

namespace {
// "Memory" with version 2 becomes "Memory@2", so holds are counted for each version apart.
std::string Key(const char* name, uint32_t version) { return std::string(name) + "@" + std::to_string(version); }
}  // namespace

VResult HostServicesManager::AcquireService(const char* name, uint32_t version, void** out) {
  if (!name || !out) return kVErrNullPointer;
  std::lock_guard<std::mutex> lock(mutex_);
  // The lookup goes by name alone; the version matters only for the count.
  auto it = services_.find(name);
  if (it == services_.end() || !it->second) {
    *out = nullptr;
    return kVErrNoServices;
  }
  *out = it->second;
  ++outstanding_[Key(name, version)];
  return kVOk;
}

VResult HostServicesManager::ReleaseService(const char* name, uint32_t version) {
  if (!name) return kVErrNullPointer;
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string key = Key(name, version);
  auto it = outstanding_.find(key);
  // A release under another version than the acquire finds no count, and is noted as unmatched.
  if (it == outstanding_.end() || it->second == 0) {
    unmatched_.push_back(key);
    return kVErrBadData;
  }
  // Dropping entries at zero leaves the map empty once every acquire has been matched.
  if (--it->second == 0) outstanding_.erase(it);
  return kVOk;
}

// A null service withdraws the name, and a second registration replaces the first. Counts of holds
// already taken are not touched.
void HostServicesManager::Register(const std::string& name, void* service) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (service)
    services_[name] = service;
  else
    services_.erase(name);
}

std::map<std::string, int> HostServicesManager::Outstanding() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return outstanding_;
}

std::vector<std::string> HostServicesManager::UnmatchedReleases() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return unmatched_;
}

}  // namespace host
