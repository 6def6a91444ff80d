// One codec of the plug-in as the host sees it: the VP6 video codec (codec
// index 1) or the MP3 audio codec (codec index 0).  The object owns the
// codec's property tree, two input-properties objects, and the change
// handling that keeps the properties and the shared VideoCodecState in step.
//
// Three host interfaces in one object: IVCodecInfo2 (primary),
// IVCodecOutputProperties and IVFLVAdvancedVideoCodec; the secondary ones
// share the object's reference count.
#pragma once

#include <string>
#include <vector>

#include "sdk/codec.h"
#include "sdk/services.h"
#include "sdk/writer.h"
#include "settings/video_codec_state.h"
#include "shell/locks.h"

class CFLVInputProperties;
namespace Quarry {
class CVModifiedPropIterator;
}

// Codec types of CFLVCodecInfo (the stream kinds).
inline constexpr uint32_t kCodecTypeAudio = 0;
inline constexpr uint32_t kCodecTypeVideo = 1;
// Codec indices: rows of the codec table (audio rows follow the four video
// rows).
inline constexpr uint32_t kCodecIndexMP3 = 0;
inline constexpr uint32_t kCodecIndexVP6 = 1;

// The host client whose hosts offer a single encoding pass only.
inline constexpr char16_t kSinglePassClient[] = u"Cinder Studio";

// Exchange modes of the exchange functions.
inline constexpr uint32_t kExchangeWrite = 1;   // state into the property (clear: read it)
inline constexpr uint32_t kExchangeNotify = 2;  // with the notifying setter
inline constexpr uint32_t kExchangeRead = 8;    // the mode the change callback reads with

// Change kinds reported for re-applied properties.
inline constexpr uint32_t kChangeKindModified = 1;
inline constexpr uint32_t kChangeKindShown = 2;
inline constexpr uint32_t kChangeKindHidden = 4;

// Kilobits per second per pixel of the three bit-rate levels.
inline constexpr double kLevelFactorLow = 0.0033333333;
inline constexpr double kLevelFactorMedium = 0.0041666667;
inline constexpr double kLevelFactorHigh = 0.0048828125;

class CFLVCodecInfo final : public IVCodecInfo2, public IVCodecOutputProperties, public IVFLVAdvancedVideoCodec {
 public:
  // type: kCodecTypeVideo or kCodecTypeAudio.  Any of the host objects may
  // be null; the object then lacks what it would have had from them.
  CFLVCodecInfo(uint32_t type, LexonService* lexon, IVServicesManager* services, uint32_t codecIndex,
                IVPropertyMediator* mediator);
  CFLVCodecInfo(const CFLVCodecInfo&) = delete;
  CFLVCodecInfo& operator=(const CFLVCodecInfo&) = delete;

  // IVUnknown, for all three interfaces.
  VResult VCALL QueryInterface(const _VGUID& iid, void** out) override;
  uint32_t VCALL AddRef() override;
  uint32_t VCALL Release() override;

  // IVCodecInfo
  VResult VCALL GetSupportedFormatCount(uint32_t* count) override;
  VResult VCALL GetSupportedFormatName(uint32_t index, VWChar* buffer, uint32_t* length) override;
  VResult VCALL SelectSupportedFormat(uint32_t index) override;
  VResult VCALL GetCodecName(VWChar* buffer, uint32_t* length) override;
  VResult VCALL Reserved7() override;
  VResult VCALL GetCodecID(uint32_t* id) override;
  VResult VCALL Reserved9() override;
  VResult VCALL GetCodecFlags(uint32_t a, uint32_t b, uint32_t* flags) override;
  VResult VCALL GetInputProperties(uint32_t kind, uint32_t index, IVInputProperties** properties) override;
  VResult VCALL GetPropertyVault(IVPropertyVault** vault) override;
  VResult VCALL BeginPass(uint32_t pass) override;
  VResult VCALL EndPass(uint32_t pass, uint32_t flags, uint32_t value) override;
  VResult VCALL EncodeSample(uint32_t kind, uint32_t index, void** data, uint32_t* byteCount, uint32_t* formatWord,
                             uint32_t last, HostTime time) override;
  VResult VCALL Reserved16() override;
  VResult VCALL Reserved17() override;
  VResult VCALL Reserved18() override;
  VResult VCALL GetTimeline(IVTimeline** timeline) override;
  VResult VCALL PassHostValue(void* value) override;
  VResult VCALL SetOutputPath(const VWChar* path) override;
  VResult VCALL GetOutputPath(VWChar* buffer, uint32_t* length) override;
  VResult VCALL Reserved23() override;
  VResult VCALL Reserved24() override;
  VResult VCALL ApplySettings(HostPreset* preset) override;
  VResult VCALL GetCapability(uint32_t type, void* argument, void* data, uint32_t* size, void* valueA,
                              uint32_t* valueB) override;
  // IVCodecInfo2
  VResult VCALL Reserved27() override;
  VResult VCALL Reserved28() override;
  VResult VCALL Reserved29() override;

  // IVCodecOutputProperties (GetVideoOutputProperties serves
  // IVFLVAdvancedVideoCodec too).
  VResult VCALL GetVideoOutputProperties(VideoOutputProperties* record) override;
  VResult VCALL GetAudioOutputProperties(AudioOutputProperties* record) override;

  // IVFLVAdvancedVideoCodec
  VResult VCALL SetContainerFormat(uint32_t formatFourCC) override;
  VResult VCALL PreparePass(uint32_t pass) override;
  VResult VCALL Reserved5() override;
  VResult VCALL SetPacketCallback(VPacketCallback callback, void* user) override;
  // refresh 0 builds the video tree; any other value re-applies the shared
  // state to the existing properties.
  VResult VCALL BuildVideoProperties(uint32_t refresh) override;
  VResult VCALL SetHostCallback(StreamContext* host) override;
  VResult VCALL GetHostCallback(StreamContext** host) override;
  VResult VCALL RegisterCallbacks() override;
  VResult VCALL UnregisterCallbacks() override;

  // The mediator's callback for a changed property: (previous value, the
  // property now, sink for collected changes, the CodecPropertyContext,
  // callback mode).
  static VResult VCALL PropertyChangedCallback(IVProperty* previous, IVProperty* current, PropertyChangeSink* sink,
                                               void* context, uint32_t mode);
  // Re-applies the state to property id of vault; with a list the change is
  // made on a copy and recorded in the list, not in the vault.
  static VResult ApplyModifiedProperties(uint32_t id, IVPropertyVault* vault, Quarry::CVModifiedPropIterator* list,
                                         VideoCodecState* state, CodecPropertyContext* context);
  // A preset's property set applied to the codec's vault (context: the
  // codec's, for the rules that re-apply dependent properties).
  static VResult ReadVideoProperties(IVPropertyVault* set, IVPropertyVault* vault, CodecPropertyContext* context);
  static VResult ReadAudioProperties(IVPropertyVault* set, IVPropertyVault* vault);

  // The exchange functions: one property and the state, in the given mode.
  static VResult ApplyBitrateLevel(IVProperty* p, uint32_t mode, CodecPropertyContext* c);
  static VResult ExchangeFrameWidth(IVProperty* p, uint32_t mode, CodecPropertyContext* c);
  static VResult ExchangeFrameHeight(IVProperty* p, uint32_t mode, CodecPropertyContext* c);
  static VResult ExchangeResizeVideo(IVProperty* p, uint32_t mode, CodecPropertyContext* c);
  static VResult UpdateQualityProperty(IVProperty* p, uint32_t mode, CodecPropertyContext* c);
  static VResult ExchangeFrameRate(IVProperty* p, uint32_t mode, VideoCodecState* s);
  static VResult ExchangeKeyFrameDistance(IVProperty* p, uint32_t mode, VideoCodecState* s);
  static VResult ExchangeMinBitratePercent(IVProperty* p, uint32_t mode, VideoCodecState* s);
  static VResult ExchangeMaxBitratePercent(IVProperty* p, uint32_t mode, VideoCodecState* s);
  static VResult ExchangeBitrateVariability(IVProperty* p, uint32_t mode, VideoCodecState* s);
  static VResult ExchangeEncodeAlpha(IVProperty* p, uint32_t mode, VideoCodecState* s);
  static VResult ExchangeSetKeyFrameDistance(IVProperty* p, uint32_t mode, VideoCodecState* s);
  static VResult ExchangeMinBitrateKbps(IVProperty* p, uint32_t mode, VideoCodecState* s);
  static VResult ExchangeMaxBitrateKbps(IVProperty* p, uint32_t mode, VideoCodecState* s);
  static VResult ExchangeSimpleProfile(IVProperty* p, uint32_t mode, VideoCodecState* s);
  static VResult ExchangeUndershoot(IVProperty* p, uint32_t mode, VideoCodecState* s);
  static VResult ExchangeBitrateType(IVProperty* p, uint32_t mode, VideoCodecState* s);
  static VResult ExchangeEncodingPasses(IVProperty* p, uint32_t mode, VideoCodecState* s);
  static VResult ExchangeBitrateLevel(IVProperty* p, uint32_t mode, VideoCodecState* s);

  uint32_t Type() const { return type_; }
  uint32_t CodecIndex() const { return codecIndex_; }
  CodecPropertyContext* Context() { return &context_; }

 private:
  template <class T>
  friend uint32_t LockedRelease(CriticalSection&, uint32_t&, T*);
  ~CFLVCodecInfo();

  // Detaches every property from the mediator and empties the vault.
  void EmptyVault();
  // Registers every property of the vault with the mediator and links it.
  void RegisterVaultWithMediator();
  VResult BuildVideoTree();
  VResult RefreshVideoTree();
  void BuildAudioTree();
  // Text of a Lexon key; empty without a service or a text.
  std::u16string Text(const char* key) const;
  // The selected value of property 25 and whether property 12 selects mono.
  VResult ReadAudioChoice(int32_t* kbps, bool* mono, bool* hasBitrate);

  IVPropertyVault* vault_ = nullptr;
  IVServicesManager* services_;
  IVPropertyMediator* mediator_;
  LexonService* lexon_;
  _VGUID ownerId_{};
  std::u16string outputPath_;
  bool hasOutputPath_ = false;
  CFLVInputProperties* videoInput_ = nullptr;
  CFLVInputProperties* audioInput_ = nullptr;
  uint32_t type_;
  uint32_t codecIndex_;
  std::u16string displayName_;
  uint32_t refs_ = 1;
  uint8_t twoPassOffered_ = 1;
  std::vector<uint32_t> registrations_;
  CodecPropertyContext context_;
  StreamContext* hostCallback_ = nullptr;
  CriticalSection lock_;
};
