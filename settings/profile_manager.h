// The host's handle on the plug-in's presets, bound to the push writer that
// created it: lists and reads the system presets of this writer, loads a
// preset file into the writer's codec and multiplexer properties (and, when
// the host's preset reader library is there, records it as a host preset),
// imports a cue-point file into a timeline, and saves the writer's settings
// as a preset file.
#pragma once

#include <string>
#include <vector>

#include "sdk/codec.h"
#include "sdk/services.h"
#include "settings/encoder_settings.h"
#include "settings/preset_parser.h"
#include "settings/profile_manager_writer.h"
#include "shell/locks.h"

// One system preset: its file and the name the host's preset service gives.
struct PresetEntry {
  std::u16string path;
  std::u16string displayName;
};

// Takes the presets of one format name into a list (which it empties).
class FLVPresetEnumerator final : public Rook::PresetEnumerator {
 public:
  FLVPresetEnumerator(std::vector<PresetEntry>& target, std::u16string formatName);
  bool VCALL ProcessPreset(const VWChar* path, const VWChar* formatName, PresetObject* preset) override;

 private:
  std::vector<PresetEntry>& target_;
  std::u16string formatName_;
};

// The format names whose presets a writer lists, in order.
// clang-format off
inline constexpr const char16_t* kPresetFormatNames[] = {u"FLV", u"Tarvex Glint Video",
                                                         u"FLV | F4V (H.264)"};
// The host's preset reader library in the host's library folder, and its
// entry point.
inline constexpr char16_t kPresetReaderLibrary[] = u"libScribel.so";
inline constexpr char kPresetReaderEntry[] = "VGetPresetReader";
// The name and version a loaded preset is recorded under.
inline constexpr char16_t kImportedPresetName[] = u"Custom Import";
inline constexpr double kImportedPresetVersion = 1.05;
// Cue points imported into a timeline keep at most this many parameters
// (the capacity of the host's marker record).
inline constexpr uint32_t kImportedCueParameters = 3;

class CFLVProfileManager final : public IVProfileManager1 {
 public:
  // Holds a reference on writer, hostObject and services and a client
  // reference on lexon (any may be null but the writer).
  CFLVProfileManager(ProfileManagerWriter* writer, IVUnknown* hostObject,
                     IVServicesManager* services, LexonService* lexon);
  CFLVProfileManager(const CFLVProfileManager&) = delete;
  CFLVProfileManager& operator=(const CFLVProfileManager&) = delete;

  VResult VCALL QueryInterface(const _VGUID& iid, void** out) override;
  uint32_t VCALL AddRef() override;
  uint32_t VCALL Release() override;
  VResult VCALL GetSystemPresetCount(uint32_t* count) override;
  // The length counts the terminator.
  VResult VCALL GetSystemPresetName(uint32_t index, VWChar* buffer, uint32_t* length) override;
  VResult VCALL GetSystemPresetData(uint32_t index, Quarry::CWriteStream* stream) override;
  VResult VCALL GetPresetExtensionCount(uint32_t* count) override;
  VResult VCALL GetPresetExtension(uint32_t index, VWChar* buffer, uint32_t* length) override;
  VResult VCALL LoadPreset(const VWChar* path, HostPreset* target) override;
  VResult VCALL GetImportExtensionCount(uint32_t* count) override;
  VResult VCALL GetImportExtension(uint32_t index, VWChar* buffer, uint32_t* length) override;
  VResult VCALL ImportCuePoints(const VWChar* path, IVTimeline* sink, const HostTime* start,
                                const HostTime* end) override;
  VResult VCALL SavePreset(HostPreset* preset, Quarry::CWriteStream* stream) override;
  // Writes the settings of preset (its video and audio codec properties)
  // as a preset file at path.  The file is replaced only by one that reads
  // back to the same settings; on failure an earlier file stays.
  VResult VCALL WritePresetFile(const VWChar* path, HostPreset* preset) override;

  // Applies parsed settings to the writer's codecs and multiplexer and
  // records them through the preset reader when there is one.
  VResult ApplyPreset(PresetSettings settings, HostPreset* target);
  // The settings a preset file written from preset would carry.
  static VResult SettingsOfPreset(HostPreset* preset, PresetSettings* out);

 private:
  template <class T>
  friend uint32_t LockedRelease(CriticalSection&, uint32_t&, T*);
  ~CFLVProfileManager();

  // Builds the system preset list on the first call that needs it.
  void ListSystemPresets();
  // Tells the host's error service which file was not taken, where and why;
  // answers code.
  VResult ReportUnreadable(const VWChar* path, const PresetParseError& why, VResult code);

  IVServicesManager* services_;
  HostService* hostService_ = nullptr;
  IVUnknown* hostObject_;
  LexonService* lexon_;
  ProfileManagerWriter* writer_;
  uint32_t refs_ = 0;
  std::vector<PresetEntry> presets_;
  uint8_t hostMode_ = 0;
  bool presetsListed_ = false;
  CriticalSection lock_;
};
// clang-format on
