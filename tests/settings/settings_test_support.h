// What the codec-description and preset tests share: a stand-in host with
// every service these objects ask for, a fresh shared codec state, and
// readers of property values by id.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/hint_services.h"
#include "host/host_service.h"
#include "host/preset_service.h"
#include "host/services.h"
#include "platform/core/core.h"
#include "platform/properties/properties.h"
#include "sdk/property_ids.h"
#include "settings/codec_info.h"
#include "settings/video_codec_state.h"

namespace settings_test {

// The stand-in host's services, registered for one test.  The shared
// video codec state starts from its initial values.
class HostFixture : public ::testing::Test {
 protected:
  HostFixture() {
    hints.RegisterWith(services);
    hostService.RegisterWith(services);
    presetService.RegisterWith(services);
    ResetState();
  }
  ~HostFixture() override {
    traskcore::Configuration::SetClientName(u"");
    host::HostServiceRecord::SetHostMode(1);
    host::HostServiceRecord::SetLibraryFolder(host::HostServiceRecord::DefaultLibraryFolder());
    hints.WithdrawFrom(services);
    hostService.WithdrawFrom(services);
    presetService.WithdrawFrom(services);
  }

  static void ResetState() {
    VideoCodecStateLock lock;
    lock.State() = VideoCodecState();
  }
  static VideoCodecState State() {
    VideoCodecStateLock lock;
    return lock.State();
  }

  // A codec description the way the iterator makes it (one reference).
  CFLVCodecInfo* NewCodec(uint32_t type, uint32_t codecIndex, IVPropertyMediator* mediator) {
    return new CFLVCodecInfo(type, &services.lexon, &services, codecIndex, mediator);
  }

  host::HostServicesManager services;
  host::HostHintServices hints;
  host::HostServiceRecord hostService;
  host::HostPresetService presetService;
};

// A host callback that counts references and the changes it is told of.
struct CountingHost final : StreamContext {
  uint32_t refs = 1, changes = 0;
  VResult VCALL QueryInterface(const _VGUID&, void** out) override {
    *out = nullptr;
    return kVWarnNoInterface;
  }
  uint32_t VCALL AddRef() override { return ++refs; }
  uint32_t VCALL Release() override { return --refs; }
  VResult VCALL OnStreamListChanged() override { return kVOk; }
  VResult VCALL OnStreamKindChecked(uint32_t) override { return kVOk; }
  VResult VCALL OnPropertiesChanged() override {
    ++changes;
    return kVOk;
  }
};

// A property of a vault by id, with a reference for the caller; null when
// there is none.
inline IVProperty* Find(IVPropertyVault* vault, uint32_t id) {
  IVProperty* p = nullptr;
  vault->GetPropertyById(id, &p);
  return p;
}

// The value of a property as text, the way the tables of the tests write
// it: bool/long as integers, float with two decimals, enums as "#id",
// enums of longs as the value; "missing" without the property.
std::string ValueText(IVPropertyVault* vault, uint32_t id);
uint32_t Flags(IVPropertyVault* vault, uint32_t id);
// Entries of an enum as "id:text,id:text" (values for an enum of longs).
std::string Entries(IVPropertyVault* vault, uint32_t id);

// Typed setters through the notifying interface; they answer the setter's
// result (kVErrOutOfRange for a missing property).
VResult SetBool(IVPropertyVault* vault, uint32_t id, bool value);
VResult SetLong(IVPropertyVault* vault, uint32_t id, int32_t value);
VResult SetDouble(IVPropertyVault* vault, uint32_t id, double value);
VResult Select(IVPropertyVault* vault, uint32_t id, uint32_t entry);

}  // namespace settings_test
