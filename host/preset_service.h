// "Rook Preset Service" (version 0) of the stand-in host: the presets of a
// folder are its XML files whose root element is FLVCoreSettings.  The
// root's attributes tell what the host's preset store would know of a
// preset: format="..." the format it belongs to ("FLV" when absent) and
// name="..." its display name (the file title when absent).  Files are
// offered in name order, each once.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "host/services.h"
#include "sdk/services.h"

namespace host {

class HostPresetService final : public PresetService {
 public:
  void RegisterWith(HostServicesManager& services);
  void WithdrawFrom(HostServicesManager& services);

  // kVErrNullPointer without a folder or enumerator, kVErrFileOpen for a
  // folder that cannot be read, 0 otherwise.
  VResult VCALL EnumeratePresets(const VWChar* folder, uint8_t scope, Rook::PresetEnumerator* enumerator) override;

  uint32_t Enumerations() const { return enumerations_; }
  uint8_t LastScope() const { return lastScope_; }

 private:
  std::atomic<uint32_t> enumerations_{0};
  std::atomic<uint8_t> lastScope_{0};
};

}  // namespace host
