// A push writer as the preset manager sees it, for the tests: its media
// hand out the plug-in's own codec descriptions, its multiplexer has the
// multiplexing-type property, and its timeline-free time conversion follows
// the host's time kinds.  A timeline and a host preset that record what they
// receive come with it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/properties/properties.h"
#include "sdk/writer.h"
#include "settings/codec_info.h"
#include "settings/profile_manager_writer.h"

namespace settings_test {

class FakeWriter final : public ProfileManagerWriter {
 public:
  // Video and audio codecs made as the iterator makes them.
  FakeWriter(IVServicesManager* services, LexonService* lexon, IVPropertyMediator* mediator);
  ~FakeWriter();

  uint32_t VCALL AddRef() override { return ++refs; }
  uint32_t VCALL Release() override { return --refs; }
  VResult VCALL GetFormatName(uint32_t index, VWChar* buffer, uint32_t* length) override;
  VResult VCALL CreateMedia(uint32_t kind, IVMedia** media) override;
  VResult VCALL GetMultiplexer(IVMultiplexer** multiplexer) override;
  VResult VCALL GetPropertyVault(IVPropertyVault** vault) override;
  double ConvertTime(const HostTime& time, double scale) override;

  IVPropertyVault* VideoVault() const;  // no reference added
  IVPropertyVault* AudioVault() const;
  IVPropertyVault* MuxVault() const { return muxVault_; }

  uint32_t refs = 1;
  double sourceFrameRate = 25.0;
  uint32_t selections = 0;  // codecs the media selected
  VResult createMediaResult = kVOk;

  CFLVCodecInfo* video = nullptr;
  CFLVCodecInfo* audio = nullptr;

 private:
  IVPropertyVault* writerVault_ = nullptr;
  IVPropertyVault* muxVault_ = nullptr;
  IVPropertyVault* videoVault_ = nullptr;
  IVPropertyVault* audioVault_ = nullptr;
  class Mux;
  Mux* mux_ = nullptr;
};

// A marker as the timeline received it.
struct ReceivedMarker {
  std::u16string text;
  uint32_t typeFlags = 0;
  uint32_t milliseconds = 0;
  std::vector<std::pair<std::u16string, std::u16string>> params;
};

class RecordingTimeline final : public IVTimeline {
 public:
  VResult VCALL QueryInterface(const _VGUID&, void** out) override {
    *out = nullptr;
    return kVWarnNoInterface;
  }
  uint32_t VCALL AddRef() override { return 2; }
  uint32_t VCALL Release() override { return 1; }
  VResult VCALL AddMarker(const HostMarker* marker, const HostTime* time) override;
  VResult VCALL GetMarkerCount(uint32_t* count) override {
    *count = uint32_t(markers.size());
    return kVOk;
  }
  VResult VCALL RemoveMarker(uint32_t) override { return kVWarnNotSupported; }
  VResult VCALL GetMarker(uint32_t, void*, uint32_t*, HostTime*) override { return kVWarnNotSupported; }
  VResult VCALL SupportsMarkerType(uint32_t, uint32_t, uint8_t*) override { return kVWarnNotSupported; }

  std::vector<ReceivedMarker> markers;
};

// A host preset holding codec property vaults (the preset the host saves,
// or the target a loaded preset is recorded in).
class TestPreset final : public HostPreset {
 public:
  VResult VCALL QueryInterface(const _VGUID&, void** out) override {
    *out = nullptr;
    return kVWarnNoInterface;
  }
  uint32_t VCALL AddRef() override { return 2; }
  uint32_t VCALL Release() override { return 1; }
  VResult VCALL GetCodecIdText(uint32_t kind, VWChar* buffer, uint32_t* length) override;
  VResult VCALL GetMultiplexerVault(IVPropertyVault** vault) override;
  uint32_t VCALL GetStreamCount() override { return uint32_t(kinds.size()); }
  VResult VCALL GetStreamKind(uint32_t index, uint32_t* kind) override;
  VResult VCALL GetCodecVault(uint32_t kind, IVPropertyVault** vault) override;

  std::vector<uint32_t> kinds;
  std::u16string videoCodecId = u"1", audioCodecId = u"0";
  IVPropertyVault* videoVault = nullptr;  // not owned
  IVPropertyVault* audioVault = nullptr;
};

}  // namespace settings_test
