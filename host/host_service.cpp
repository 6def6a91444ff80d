/*
 * Fills a record of function pointers and registers it with the host's services or withdraws it.
 * The functions in the record take no object argument, so they answer from one set of process-wide
 * values that the static setters change. One mutex guards those values, so a setter and a call
 * through the record may run on different threads.
 */
#include "host/host_service.h"

#include <mutex>

#include "platform/foundation/strings.h"

#ifndef BRISK_HOST_LIBRARY_DIR
#define BRISK_HOST_LIBRARY_DIR ""
#endif

namespace host {

namespace {
std::mutex gMutex;
uint8_t gScope = 0;
uint8_t gMode = 1;
std::u16string& Folder() {
  // Built on the first call, not at program start. Both callers hold gMutex, which also covers
  // their use of the returned reference.
  static std::u16string folder = HostServiceRecord::DefaultLibraryFolder();
  return folder;
}
}  // namespace

HostServiceRecord::HostServiceRecord() {
  record_.GetPresetScope = &GetPresetScope;
  record_.GetHostMode = &GetHostMode;
  record_.GetLibraryFolder = &GetLibraryFolder;
}

void HostServiceRecord::RegisterWith(HostServicesManager& services) { services.Register(kServiceHost, &record_); }

void HostServiceRecord::WithdrawFrom(HostServicesManager& services) { services.Register(kServiceHost, nullptr); }

std::u16string HostServiceRecord::DefaultLibraryFolder() {
  return Quarry::StringUtils::VPathToUTF16(BRISK_HOST_LIBRARY_DIR);
}

void HostServiceRecord::SetPresetScope(uint8_t scope) {
  std::lock_guard<std::mutex> lock(gMutex);
  gScope = scope;
}

void HostServiceRecord::SetHostMode(uint8_t mode) {
  std::lock_guard<std::mutex> lock(gMutex);
  gMode = mode;
}

void HostServiceRecord::SetLibraryFolder(const std::u16string& folder) {
  std::lock_guard<std::mutex> lock(gMutex);
  Folder() = folder;
}

VResult HostServiceRecord::GetPresetScope(uint8_t* scope) {
  if (!scope) return kVErrNullPointer;
  std::lock_guard<std::mutex> lock(gMutex);
  *scope = gScope;
  return kVOk;
}

VResult HostServiceRecord::GetHostMode(uint8_t* mode) {
  if (!mode) return kVErrNullPointer;
  std::lock_guard<std::mutex> lock(gMutex);
  *mode = gMode;
  return kVOk;
}

VResult HostServiceRecord::GetLibraryFolder(uint32_t which, VWChar* buffer, uint32_t* length) {
  if (!length) return kVErrNullPointer;
  if (which != 0) return kVErrOutOfRange;
  std::lock_guard<std::mutex> lock(gMutex);
  // The copy is made under the lock because Folder() returns a reference to a string that
  // SetLibraryFolder may replace.
  return Quarry::StringUtils::VCopyOut(Folder(), buffer, length);
}

}  // namespace host
