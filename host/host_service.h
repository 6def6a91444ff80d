// "Quar Host Service" (version 2) of the stand-in host: a record whose
// members the plug-in calls at fixed byte positions.  The members carry no
// context, so the values they answer are the process's (one host per
// process).
#pragma once

#include <cstdint>
#include <string>

#include "host/services.h"
#include "sdk/services.h"

namespace host {

class HostServiceRecord {
 public:
  HostServiceRecord();
  HostServiceRecord(const HostServiceRecord&) = delete;
  HostServiceRecord& operator=(const HostServiceRecord&) = delete;

  void RegisterWith(HostServicesManager& services);
  void WithdrawFrom(HostServicesManager& services);

  // The byte passed on to the preset service, unchanged.
  static void SetPresetScope(uint8_t scope);
  // 1: presets are listed by their display names; anything else by file
  // titles.
  static void SetHostMode(uint8_t mode);
  // The folder that holds the host's preset reader library; empty answers
  // a length of 0 (no library).  By default the folder this build put the
  // stand-in library in.
  static void SetLibraryFolder(const std::u16string& folder);
  static std::u16string DefaultLibraryFolder();

  HostService* record() { return &record_; }

 private:
  static VResult VCALL GetPresetScope(uint8_t* scope);
  static VResult VCALL GetHostMode(uint8_t* mode);
  static VResult VCALL GetLibraryFolder(uint32_t which, VWChar* buffer, uint32_t* length);

  HostService record_{};
};

}  // namespace host
