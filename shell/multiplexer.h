// CFLVMultiplexer: the writer's multiplexer front end.  The host sees it as
// IVMultiplexer: it holds the output streams (CFLVMedia, at most one of each
// kind) and the multiplexing-type property 250, which chooses FLV (2) or F4V
// (4) output.  The push writer uses it to open the output (an
// FLVCore::RookDestination for FLV, a host write stream for F4V), to describe
// the F4V tracks and to finish the file.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "f4v/f4v_container.h"
#include "flvcore/rook_destination.h"
#include "flvcore/writer.h"
#include "sdk/ref_ptr.h"
#include "sdk/services.h"
#include "sdk/writer.h"
#include "settings/encoder_settings.h"
#include "shell/locks.h"
#include "shell/media.h"
#include "shell/module.h"
#include "shell/packet_road.h"

// Lexon keys of the multiplexer's property tree and information.
inline constexpr char kLexonMuxGroupName[] =
    "$$$/Rook/Codec/Common/Gr_Basic_Muxer_Name=Basic Settings";
inline constexpr char kLexonMuxGroupDesc[] =
    "$$$/Rook/Codec/Common/Gr_Basic_Muxer_Desc=Basic Muxer Settings.";
inline constexpr char kLexonMuxTypeName[] = "$$$/Rook/Codec/Common/MCMux_Type_Name=Multiplexing";
inline constexpr char kLexonMuxTypeDesc[] =
    "$$$/Rook/Codec/Common/MCH264Mux_Type_Desc=Type of stream to which audio and video data are "
    "multiplexed.";
inline constexpr char kLexonMuxTypeFLV[] = "$$$/Rook/Codec/Common/FLV_MuxerProp_Type_FLV=FLV";
inline constexpr char kLexonMuxTypeF4V[] = "$$$/Rook/Codec/Common/FLV_MuxerProp_Type_F4V=F4V";
inline constexpr char kLexonMuxAlternates[] = "$$$/Rook/Writer/Brisk/Alternates=Format";

// Flags of UpdateMuxTypeProperty and ApplyMuxTypeFromVault.
inline constexpr uint32_t kMuxWriteFormat = 1;    // write the format's choice into the property
inline constexpr uint32_t kMuxNotifying = 2;      // select through the notifying setter
inline constexpr uint32_t kMuxReadSelection = 8;  // read the property's choice

// What the multiplexer keeps of the choice: the multiplexing type the output
// and the codec checks use, and the host's format.
struct MuxState {
  std::atomic<uint32_t> muxType{kMuxTypeFLV};
  std::atomic<uint32_t> format{0};
  LexonClient lexon;
  explicit MuxState(LexonService* l) : lexon(l) {}
};

// The choice of container as a preset may change it: the type in property
// 250 and the mux state, and the format the state holds.
struct MuxChoice {
  uint32_t type;
  uint32_t format;
};

class CFLVMultiplexer final : public IVMultiplexer {
 public:
  // The writer's mediator is not used: the multiplexer keeps its own.
  CFLVMultiplexer(LexonService* lexon, IVPropertyMediator* writerMediator,
                  IVServicesManager* services, StreamContext* context);
  CFLVMultiplexer(const CFLVMultiplexer&) = delete;
  CFLVMultiplexer& operator=(const CFLVMultiplexer&) = delete;

  VResult VCALL QueryInterface(const _VGUID& iid, void** out) override;
  uint32_t VCALL AddRef() override;
  uint32_t VCALL Release() override;
  VResult VCALL ReservedA() override { return kVWarnNotSupported; }
  VResult VCALL ReservedB() override { return kVWarnNotSupported; }
  VResult VCALL ReservedC() override { return kVWarnNotSupported; }
  VResult VCALL ReservedD() override { return kVWarnNotSupported; }
  VResult VCALL ReservedE() override { return kVWarnNotSupported; }
  VResult VCALL ReservedF() override { return kVWarnNotSupported; }
  VResult VCALL ReservedG() override { return kVWarnNotSupported; }
  VResult VCALL ReservedH() override { return kVWarnNotSupported; }
  // Streams must be the writer's own (CFLVMedia, from CreateMedia); any
  // other object is refused with kVErrBadData.
  VResult VCALL AddStream(IVMedia* stream) override;
  VResult VCALL GetStreamCount(uint32_t* count) override;
  VResult VCALL GetStreamByKind(uint32_t kind, IVMedia** stream) override;
  VResult VCALL GetStream(uint32_t index, IVMedia** stream) override;
  VResult VCALL RemoveStream(uint32_t kind) override;
  VResult VCALL GetPropertyVault(IVPropertyVault** vault) override;
  VResult VCALL GetInfo(uint32_t type, uint32_t unused, void* buffer, uint32_t* size) override;

  VResult SetPropertyNotifier(void* notifier, void* context);
  VResult SetStreamContext(StreamContext* context);
  VResult GetStreamContext(StreamContext** context);
  // The stream of that kind, or null.
  RefPtr<CFLVMedia> StreamOfKind(uint32_t kind);

  // The host's format ("FLVN", "F4VN", "F4VR") narrows property 250 to its
  // one type, which the mux state follows; streams whose codec no longer
  // fits are re-checked.
  VResult SetFormat(uint32_t formatFourCC);
  VResult ApplyPresetProperties(HostPreset* preset);
  // The selection of property 250 (0 without it).
  uint32_t GetMuxType();
  // The type the output and the packet road use.
  uint32_t MuxStateType() const { return state_.muxType; }
  // Selects a type in property 250 and the mux state together (directly,
  // without notification).
  VResult SelectMuxType(uint32_t type);
  MuxChoice SaveChoice() const { return {state_.muxType, state_.format}; }
  void RestoreChoice(const MuxChoice& choice);

  // The path with the container's extension becomes the output path; FLV:
  // an FLVCore::RookDestination on it; F4V: a host write stream that the
  // container writes through.
  VResult OpenOutput(const VWChar* path);
  VResult GetDestination(FLVCore::Destination** destination);
  VResult GetOutputPath(VWChar* buffer, uint32_t* length);
  VResult SetEncoderSettings(EncoderSettings settings);
  const EncoderSettings* Settings() const { return settings_.get(); }

  // The F4V container's description of the tracks, in both modes (in FLV
  // output the container has no write stream and writes nothing).
  // Durations and the audio delay are in units of the time scale.
  VResult InitContainer(uint8_t audio, uint8_t video, double duration, uint32_t timeScale,
                        int32_t audioDelay);
  VResult SetVideoTrack(VideoOutputProperties description, double duration, uint32_t timeScale);
  VResult SetAudioTrack(AudioOutputProperties description, double duration, uint32_t timeScale);
  VResult AddMetadataTrack(double duration, uint32_t timeScale, uint32_t cuePointCount);
  VResult WriteHeader();
  // One packet into the output: F4V: a sample of the container (the
  // container's result); FLV: an H.264 or AAC packet becomes a new FLV
  // packet in *packet (the caller's, for the engine's queue), the engine's
  // own VP6, MP3 and script packets are ignored.  Time in microseconds.
  // kVErrBadData for an H.264 picture without a NAL unit or a packet past
  // kMaxHostPacketBytes.
  VResult AddSample(uint32_t kind, const uint8_t* data, uint32_t length, int32_t flag,
                    uint64_t time, FLVPacket** packet);
  const VideoOutputProperties& VideoDescription() const { return videoDescription_; }
  const AudioOutputProperties& AudioDescription() const { return audioDescription_; }
  Quarry::CFLVF4VContainer& Container() { return container_; }
  bool HasWriteStream() const { return writeStream_ != nullptr; }
  // FLV: an onXMPData tag through the engine; F4V: a free box of size
  // bytes in the container.
  VResult AddXMPData(FLVCore::Writer* engine, const char* text, uint32_t length, int32_t size);
  // Closes the output: the F4V container finalised and its write stream
  // flushed and closed, or the FLV destination finished and closed.  The
  // first failure is returned, so a file that did not reach the disc whole
  // is never reported complete.
  VResult Finish();
  VResult ReservedI() { return kVOk; }

  VResult CreateProperties(IVPropertyVault* presetVault);
  static VResult UpdateMuxTypeProperty(IVProperty* property, uint32_t flags, MuxState* state);
  static VResult ApplyMuxTypeFromVault(IVPropertyVault* vault, MuxState* state, uint32_t flags);
  static VResult VCALL OnMuxTypeChanged(IVProperty* previous, IVProperty* current,
                                        PropertyChangeSink* sink, void* context, uint32_t phase);
  static VResult VCALL SyncMuxType(IVProperty* previous, IVProperty* current,
                                   PropertyChangeSink* sink, void* context, uint32_t phase);
  static VResult RecheckStream(CFLVMedia* stream, IVProperty* property, uint32_t phase,
                               uint32_t muxType);

  IVPropertyMediator* Mediator() const { return mediator_.Get(); }

 private:
  template <class T>
  friend uint32_t LockedRelease(CriticalSection&, uint32_t&, T*);
  ~CFLVMultiplexer();
  void NotifyStreamsChanged();
  void DetachCodecProperties(CFLVMedia* stream, VResult* last);
  // Closes whatever output is open and returns the first failure of its
  // last writes.
  VResult CloseOutput();

  // Members go in reverse order: the services manager last.
  RefPtr<IVServicesManager> services_;
  LexonClient lexon_;
  MuxState state_;
  std::vector<uint32_t> callbackIds_;
  Quarry::CFLVF4VContainer container_;
  RefPtr<IVPropertyMediator> mediator_;
  uint32_t capabilityFlags_ = 0;
  RefPtr<IVPropertyVault> vault_;
  std::vector<RefPtr<CFLVMedia>> streams_;
  RefPtr<StreamContext> context_;
  std::u16string outputPath_;
  bool hasOutputPath_ = false;
  Quarry::CWriteStream* writeStream_ = nullptr;
  AudioOutputProperties audioDescription_{};
  VideoOutputProperties videoDescription_{};
  std::unique_ptr<FLVCore::RookDestination> destination_;
  std::unique_ptr<EncoderSettings> settings_;
  std::atomic<uint32_t> formatCopy_{0};
  uint32_t refs_ = 1;
  CriticalSection lock_;
};
