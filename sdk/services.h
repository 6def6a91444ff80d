// The services manager and the named host services the plug-in looks up.
#pragma once

#include "sdk/host_records.h"
#include "sdk/ivunknown.h"

// Service names, exactly as the host registers them.
inline constexpr char kServiceMemory[] = "Quar Memory Service";
inline constexpr char kServiceHost[] = "Quar Host Service";
inline constexpr char kServiceErrorManager[] = "Quar Error Manager Service";
inline constexpr char kServiceLexon[] = "Rook Lexon Service";
inline constexpr char kServiceHint[] = "Quar Hint Service";
inline constexpr char kServiceAdvanceHint[] = "Quar Advance Hint Service";
inline constexpr char kServiceCodecInfo[] = "Quar Codec Info Service";
inline constexpr char kServicePreset[] = "Rook Preset Service";

class IVServicesManager : public IVUnknown {
 public:
  // out receives the service object of that name and version (its type is
  // the service's own, below), or null with a failure code.  Every
  // successful acquisition is matched by one ReleaseService with the same
  // name and version.
  virtual VResult VCALL AcquireService(const char* name, uint32_t version, void** out) = 0;
  virtual VResult VCALL ReleaseService(const char* name, uint32_t version) = 0;

 protected:
  ~IVServicesManager() = default;
};

// "Quar Memory Service", version 0: the host's heap.
class MemoryService {
 public:
  virtual void* VCALL Allocate(size_t bytes) = 0;
  virtual void VCALL Free(void* block) = 0;

 protected:
  ~MemoryService() = default;
};

// Severity of a report that the user must see.
inline constexpr uint32_t kErrorSeverityError = 2;

// "Quar Error Manager Service", version 0.
class ErrorManagerService {
 public:
  virtual VResult VCALL ReportError(VResult code, uint32_t severity, const VWChar* source,
                                    const VWChar* message) = 0;

 protected:
  ~ErrorManagerService() = default;
};

// "Rook Lexon Service", version 0: turns Lexon keys ("$$$/Rook/Area/Key=
// default text") into texts.  Objects that keep the service register as its
// clients.
class LexonService {
 public:
  virtual uint32_t VCALL AddClientRef() = 0;
  virtual uint32_t VCALL RemoveClientRef() = 0;
  // *out = the localised text of key, NUL-terminated; it stays valid as long
  // as the service.  kVErrNullPointer for a null key or out.
  virtual VResult VCALL GetString(const VWChar** out, const char* key) = 0;
  // The same text into a caller's buffer: with a null buffer only *length
  // (units without the terminator); with a buffer, *length is its room
  // without the terminator and the text is copied, cut to it.
  virtual VResult VCALL GetText(const char* key, VWChar* buffer, uint32_t* length) = 0;

 protected:
  ~LexonService() = default;
};

// "Quar Hint Service", version 1: what the host knows of the source.  A
// record of function members, any of which may be null.
struct HintServiceTable {
  void* reserved0;
  VResult(VCALL* GetContext)(const struct HintService* service, void** context);
};
struct HintService {
  const HintServiceTable* table;
  VResult(VCALL* GetFrameSize)(uint32_t* width, uint32_t* height, void* context);
  VResult(VCALL* GetFrameRate)(float* framesPerSecond, void* context);  // 0: no hint
};

// "Quar Advance Hint Service", version 0.
struct AdvanceHintService {
  VResult(VCALL* GetPixelAspectRatio)(uint32_t* numerator, uint32_t* denominator, void* context);
};

// "Quar Host Service", version 2: a record whose members the plug-in calls
// at fixed byte positions (160, 168, 184); the rest is the host's.
struct HostService {
  void* hostOwned[20];                             // bytes 0-159
  VResult(VCALL* GetPresetScope)(uint8_t* scope);  // byte 160
  VResult(VCALL* GetHostMode)(uint8_t* mode);      // byte 168: 1 selects display names
  void* hostOwned2;                                // byte 176
  // byte 184: (0, buffer or null, in/out length) the folder of the host's
  // preset reader library.
  VResult(VCALL* GetLibraryFolder)(uint32_t which, VWChar* buffer, uint32_t* length);
};
static_assert(offsetof(HostService, GetPresetScope) == 160);
static_assert(offsetof(HostService, GetHostMode) == 168);
static_assert(offsetof(HostService, GetLibraryFolder) == 184);

class IVCodecIterator;
class IVPropertyMediator;

// "Quar Codec Info Service", version 0 (released with version 2): the host's
// own codecs.  Flags: 0x40 audio, 0x80 video.
inline constexpr uint32_t kHostCodecAudio = 0x40;
inline constexpr uint32_t kHostCodecVideo = 0x80;
class CodecInfoService {
 public:
  virtual uint32_t VCALL GetCodecCount() = 0;
  virtual VResult VCALL GetCodecFourCC(uint32_t codec, uint32_t* fourcc) = 0;
  virtual VResult VCALL GetCodecFlags(uint32_t codec, uint32_t* flags) = 0;
  virtual VResult VCALL GetCodecNameCount(uint32_t codec, uint32_t* count) = 0;
  // *name stays valid as long as the service.
  virtual VResult VCALL GetCodecName(uint32_t codec, uint32_t nameIndex, const VWChar** name) = 0;
  virtual VResult VCALL CreateCodecIterator(uint32_t codec, IVPropertyMediator* mediator,
                                            IVServicesManager* services,
                                            IVCodecIterator** iterator) = 0;

 protected:
  ~CodecInfoService() = default;
};

namespace Rook {
class PresetEnumerator;
}

// "Rook Preset Service", version 0.
class PresetService {
 public:
  // Calls enumerator->ProcessPreset once per preset of folder.
  virtual VResult VCALL EnumeratePresets(const VWChar* folder, uint8_t scope,
                                         Rook::PresetEnumerator* enumerator) = 0;

 protected:
  ~PresetService() = default;
};

// A preset that the preset service hands to an enumerator.
class PresetObject {
 public:
  // which 1: the display name.  Null buffer: *length only.
  virtual VResult VCALL GetText(uint32_t which, VWChar* buffer, uint32_t* length) = 0;

 protected:
  ~PresetObject() = default;
};

namespace Rook {
class PresetEnumerator {
 public:
  // One preset the service found: its file, the name of the format it
  // belongs to and the preset itself.  True when the enumerator took it.
  virtual bool VCALL ProcessPreset(const VWChar* path, const VWChar* formatName,
                                   PresetObject* preset) = 0;

 protected:
  ~PresetEnumerator() = default;
};
}  // namespace Rook
