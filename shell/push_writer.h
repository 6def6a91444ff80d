// CFLVPushWriter: the object the host drives to produce one output file.
// Created by VCreatePushWriter, configured through its interfaces (format,
// output path, streams and codecs, presets, markers), then run once per pass:
// BeginWrite, PushData per frame or audio buffer, EndWrite or FinishPass.
//
// It has seven interface parts, in this order (the first is the object's own
// address): IVPushWriter (with IVWriter), IVPushWriter2, IVPushWriter4 (both
// with IVWriter2), IVWriter3 (which QueryInterface never hands out),
// IVWriter4, IVOutputProperties, and the FLVCore::Source part through which
// the FLV core reads the source of an encode.  After them comes the face the
// preset managers it makes work through (ProfileManagerWriter), whose
// operations are the IVWriter ones of the same names and ConvertTime.
//
// It owns one timeline (CFLVTimeline), one metadata object (CFLVMetadata),
// one multiplexer (CFLVMultiplexer), a property mediator and vault, and the
// FLV encode controller (FLVCore::Writer).
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "flvcore/script_data.h"
#include "flvcore/source.h"
#include "flvcore/writer.h"
#include "sdk/ref_ptr.h"
#include "sdk/services.h"
#include "sdk/writer.h"
#include "settings/encoder_settings.h"
#include "settings/profile_manager_writer.h"
#include "shell/locks.h"
#include "shell/media.h"
#include "shell/module.h"
#include "shell/multiplexer.h"
#include "shell/timeline.h"

// The longest output path the writer keeps, in UTF-16 units.
inline constexpr uint32_t kMaxOutputPathUnits = 32767;

// The XMP packet a writer hands over for WriteXMPMetadata: an empty RDF
// element (66 bytes).
inline constexpr char kEmptyXMPPacket[] =
    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/>";
static_assert(sizeof kEmptyXMPPacket - 1 == 66);

// Lexon keys of the settings summaries (GetSummary).
inline constexpr char kLexonUnitsFps[] = "$$$/RookSettingsUI/BS_Units_FPS=^1 [fps]";
inline constexpr char kLexonUnitsKbps[] = "$$$/RookSettingsUI/BS_Units_Kbps=^1 [kbps]";
inline constexpr char kLexonCBR[] = "$$$/RookSettingsUI/BS_Text_CBR=CBR";
inline constexpr char kLexonMono[] = "$$$/Rook/Codec/Common/Audio_Channels_Mono=Mono";
inline constexpr char kLexonStereo[] = "$$$/Rook/Codec/Common/Audio_Channels_Stereo=Stereo";
// The Lexon key of the video summary's frame-rate text for a selection id of
// the frame-rate property; ids without a text of their own read as 30.
const char* SummaryFrameRateKey(uint32_t id);

// Capability codes the writer answers itself or passes to a codec.
inline constexpr uint32_t kCapLastPass = 0x400000;
inline constexpr uint32_t kCapFrameRate = 0x80000;
inline constexpr uint32_t kCapFrameSize = 0x100000;
inline constexpr uint32_t kCapReviewFormat = 0x2000000;
inline constexpr uint32_t kCapFixedValue = 0x1000000;  // answered with the number 1024

class CFLVPushWriter final : public IVPushWriter,
                             public IVPushWriter2,
                             public IVPushWriter4,
                             public IVWriter3,
                             public IVWriter4,
                             public IVOutputProperties,
                             public FLVCore::Source,
                             public ProfileManagerWriter {
 public:
  // The object starts with one reference; *result is 0, or kVErrException
  // when one of its objects could not be made (those made stay until the
  // last release).
  CFLVPushWriter(IVServicesManager* services, VResult* result);
  CFLVPushWriter(const CFLVPushWriter&) = delete;
  CFLVPushWriter& operator=(const CFLVPushWriter&) = delete;

  // IVUnknown, shared by every part.
  VResult VCALL QueryInterface(const _VGUID& iid, void** out) override;
  uint32_t VCALL AddRef() override;
  uint32_t VCALL Release() override;

  // IVWriter.
  VResult VCALL GetFormatCount(uint32_t* count) override;
  VResult VCALL GetFormatName(uint32_t index, VWChar* buffer, uint32_t* length) override;
  VResult VCALL GetFormatFourCC(uint32_t index, uint32_t* fourcc) override;
  VResult VCALL GetFileExtension(uint32_t index, VWChar* buffer, uint32_t* length) override;
  VResult VCALL SetFormat(uint32_t index) override;
  VResult VCALL GetFormat(uint32_t* index) override;
  VResult VCALL SetPropertyNotifier(void* notifier, void* context) override;
  VResult VCALL GetStreamCount(uint32_t* count) override;
  VResult VCALL GetStreamName(uint32_t kind, VWChar* buffer, uint32_t* length) override;
  VResult VCALL CreateMedia(uint32_t kind, IVMedia** media) override;
  VResult VCALL GetMetaData(IVMetaData** metadata) override;
  VResult VCALL GetMultiplexer(IVMultiplexer** multiplexer) override;
  VResult VCALL AttachHostObject(IVUnknown* object) override;
  // The path is kept with the current container's extension; a null path
  // gives kVErrNullPointer, one longer than kMaxOutputPathUnits
  // kVErrOutOfRange, and nothing changes.
  VResult VCALL SetOutputPath(const VWChar* path) override;
  VResult VCALL CreateProfileManager(IVProfileManager** manager) override;
  VResult VCALL GetTimeline(IVTimeline** timeline) override;
  VResult VCALL PassToVideoCodec(void* value) override;
  VResult VCALL ApplyPreset(HostPreset* preset) override;
  VResult VCALL GetPassCount(uint32_t kind, uint32_t* count) override;
  VResult VCALL QueryCapability(uint32_t code, void* argument, void* buffer, uint32_t* size,
                                void* secondValue, uint32_t* secondSize) override;
  VResult VCALL GetPropertyVault(IVPropertyVault** vault) override;

  // IVPushWriter.  One pass: BeginWrite, PushData per frame or audio
  // buffer, EndWrite (or FinishPass).  PushData refuses (kVErrNotReady)
  // outside a started pass.  EndWrite answers the first failure of the pass
  // (its start, a frame, a packet, the flush, the finish or the close), so
  // a 0 means the file is complete.
  VResult VCALL BeginWrite(uint32_t pass) override;
  VResult VCALL PushData(uint32_t kind, uint32_t index, void** data, uint32_t* byteCount,
                         uint32_t* formatWord, HostTime* time, uint32_t last) override;
  VResult VCALL EndWrite(uint32_t pass, uint32_t flags, uint32_t value) override;
  VResult VCALL GetInputProperties(uint32_t kind, uint32_t index,
                                   IVInputProperties** properties) override;

  // IVWriter2 (the IVPushWriter2 and IVPushWriter4 parts).
  VResult VCALL SetStreamContext(StreamContext* context) override;
  VResult VCALL GetStreamContext(StreamContext** context) override;
  VResult VCALL Writer2ReservedA() override { return kVWarnNotImplemented; }
  VResult VCALL Writer2ReservedB() override { return kVWarnNotImplemented; }
  VResult VCALL GetOutputFileCount(uint32_t* count) override;
  VResult VCALL GetOutputFileName(uint32_t index, VWChar* buffer, uint32_t* length) override;
  VResult VCALL GetActualOutputPath(VWChar* buffer, uint32_t* length) override;

  // IVPushWriter2.
  VResult VCALL GetEstimatedDataSize(int64_t* bytes) override;
  VResult VCALL GetEstimatedFileSize(int64_t* bytes) override;
  VResult VCALL PushWriter2Reserved() override { return kVWarnNotImplemented; }

  // IVPushWriter4.
  VResult VCALL FinishPass(uint32_t pass, uint32_t flags, uint32_t value) override;

  // IVWriter3.
  VResult VCALL Writer3Reserved() override { return kVWarnNoInterface; }
  VResult VCALL GetSummary(const char* category, VWChar* buffer, uint32_t* length) override;

  // IVWriter4.
  VResult VCALL WriteXMPMetadata(int32_t size) override;

  // IVOutputProperties.
  VResult VCALL GetOutputCount(uint32_t* count) override;
  VResult VCALL HasStream(uint32_t unused, uint32_t kind, uint8_t* has) override;
  VResult VCALL GetVideoOutputProperties(uint32_t index, VideoOutputProperties* record) override;
  VResult VCALL GetAudioOutputProperties(uint32_t index, AudioOutputProperties* record) override;
  VResult VCALL OutputPropertiesReservedA() override { return kVWarnNotImplemented; }
  VResult VCALL OutputPropertiesReservedB() override { return kVWarnNotImplemented; }

  // FLVCore::Source.
  FLVCore::Status SetRange(uint64_t, uint64_t) override { return FLVCore::kOk; }
  FLVCore::Status GetTrackData(uint32_t, FLVCore::SampleParams*, void*) override {
    return FLVCore::kOk;
  }
  FLVCore::Status GetTrackProperty(uint32_t trackId, uint32_t selector, void* value) override;

  // The packet callbacks the engine and the host encoders deliver through
  // (user data: the writer).  Times: the engine's in milliseconds, the host
  // encoders' in microseconds.
  static void VideoPacketThunk(const void* payload, int32_t size, int32_t flags, int64_t time,
                               void* user);
  static void AudioPacketThunk(const void* payload, int32_t size, int32_t flags, int64_t time,
                               void* user);
  static void VCALL HostVideoPacketThunk(const uint8_t* payload, uint32_t size, uint32_t flags,
                                         uint64_t time, void* user);
  static void VCALL HostAudioPacketThunk(const uint8_t* payload, uint32_t size, uint32_t flags,
                                         uint64_t time, void* user);
  void OnVideoPacket(const uint8_t* payload, uint32_t size, uint32_t flags, uint64_t time);
  void OnAudioPacket(const uint8_t* payload, uint32_t size, uint32_t flags, uint64_t time);

  // The sample records of one push; -39 (no data) for a byte count of 0.
  int16_t FillVideoSampleParams(FLVCore::SampleParams* params, const void* data, uint32_t byteCount,
                                const HostTime& time);
  int16_t FillAudioSampleParams(FLVCore::SampleParams* params, const void* data, uint32_t byteCount,
                                const HostTime& time);

  // The time in seconds x scale; frame counts at the source's frame rate.
  // 0 for a time that cannot be converted (a null time, an unknown kind, a
  // frame count while no frame rate is known).
  double ConvertTime(const HostTime* time, double scale) const;
  double VCALL ConvertTime(const HostTime& time, double scale) override {
    return ConvertTime(&time, scale);
  }
  // Sends the key's text, its placeholders filled from the arguments, to the
  // host's error service and returns code (or the report's own failure).
  VResult ReportError(VResult code, const char* key, const char* format, ...);

  // The settings readers: the codecs' properties into an encode's settings.
  VResult ReadVideoSettings(IVPropertyVault* vault, EncoderSettings* settings);
  VResult ReadAudioSettings(IVPropertyVault* vault, EncoderSettings* settings);
  // The video codec's proposed frame rate (0 when it has none) and size.
  void GetMuxerFrameRate(CFLVMultiplexer* multiplexer, float* framesPerSecond);
  void GetMuxerFrameSize(CFLVMultiplexer* multiplexer, uint32_t* width, uint32_t* height);
  static void GetCodecFrameSize(IVCodecInfo* codec, uint32_t* width, uint32_t* height);

  // The free bytes of the drive that holds a folder; tests put their own in.
  using FreeSpaceProbe = uint64_t (*)(const std::u16string& folder);
  void SetFreeSpaceProbe(FreeSpaceProbe probe) { freeSpace_ = probe; }
  // The statistics files of a two-pass encode that are still to go.
  std::vector<std::u16string> TemporaryFiles();
  // The accumulation buffer's limit: a split packet of more bytes is refused.
  static constexpr uint32_t kMaxJoinedPacket = kMaxHostPacketBytes;

  CFLVTimeline* Timeline() const { return timeline_.Get(); }
  CFLVMultiplexer* Multiplexer() const { return multiplexer_.Get(); }
  FLVCore::Writer* Engine() const { return engine_.get(); }
  uint32_t FormatFourCC() const { return format_; }
  float SourceFrameRate() const { return sourceFrameRate_; }
  // The selected codec of the stream of that kind, or null.
  RefPtr<IVCodecInfo> StreamCodec(uint32_t kind) const;

 private:
  template <class T>
  friend uint32_t LockedRelease(CriticalSection&, uint32_t&, T*);
  ~CFLVPushWriter() override;
  // The capability answers the writer gives itself.
  VResult AnswerLastPass(const void* argument, void* buffer, uint32_t* size);
  VResult AnswerFrameRate(void* buffer, uint32_t* size, void* secondValue, uint32_t* secondSize);
  VResult AnswerFrameSize(void* buffer, uint32_t* size);
  // The steps of the start of an encode.
  VResult StartPass(uint32_t pass);
  VResult DescribeSource(IVInputProperties* video, IVInputProperties* audio, bool alpha);
  VResult StartHostEncoders(uint32_t pass);
  VResult StartEngineAndContainer(uint32_t pass);
  // A packet that arrived while the start was still under way.
  struct EarlyPacket {
    bool video;
    uint32_t flags;
    uint64_t time;
    std::vector<uint8_t> bytes;
  };
  void ReplayEarlyPackets(bool configurations);
  // Writes the earliest pending cue tag when it is due at time (always
  // with force); false when none was written.
  bool WriteDueCue(uint64_t time, bool force);
  // No cue point changes the file's length: those at or past the end of
  // the encode (endMs) are left out, each named in a warning.
  void LeaveOutCuePointsPastTheEnd(std::vector<CuePoint>& cuePoints, uint64_t endMs);
  void WarnCuePointLeftOut(const std::string& name, uint64_t timeMs, uint64_t endMs);
  // Hands FLV packets of the host's encoders to the engine's queue.
  // A cue shift of more than 0 ms moves the engine's onMetaData and cue tags
  // that much later first (the pictures' reorder delay, once known).
  void QueuePackets(std::vector<FLVPacket*>& packets, int32_t cueShiftMs = 0);
  // The cue shift once the pictures' reorder delay is known, taken once
  // (0 before and after); under packetLock_.
  int32_t TakeCueShift();
  void NoteRoadFailure(VResult r);
  // early: a packet kept during the start, now handed on.
  void OnPacket(bool video, const uint8_t* payload, uint32_t size, uint32_t flags, uint64_t time,
                bool early = false);
  void DeleteTemporaryFiles();

  // Members go in reverse order: the services manager last.
  RefPtr<IVServicesManager> services_;
  std::unique_ptr<ServiceLease> lexonLease_;
  LexonService* lexon_ = nullptr;
  uint32_t refs_ = 1;
  float sourceFrameRate_ = 0.0f;
  AudioOutputProperties audioOutput_{};
  VideoOutputProperties videoOutput_{};
  RefPtr<CFLVMetadata> metadata_;
  RefPtr<IVPropertyMediator> mediator_;
  RefPtr<IVPropertyVault> vault_;
  RefPtr<CFLVTimeline> timeline_;
  RefPtr<CFLVMultiplexer> multiplexer_;
  RefPtr<IVUnknown> hostObject_;
  RefPtr<StreamContext> streamContext_;
  RefPtr<IVCodecInfo> videoCodec_;
  RefPtr<IVCodecInfo> audioCodec_;
  std::u16string outputPath_;
  bool hasOutputPath_ = false;
  std::atomic<uint32_t> format_{0};
  std::unique_ptr<FLVCore::Writer> engine_;
  CuePointTagSet pendingCues_;

  // The current encode (Begin to End).
  uint32_t width_ = 0, height_ = 0, rowBytes_ = 0;
  uint32_t aspectNumerator_ = 1, aspectDenominator_ = 1;
  FLVCore::VideoSampleDescription videoDescription_{};
  FLVCore::AudioSampleDescription audioDescription_{};
  uint32_t bitsPerSample_ = 0, channels_ = 2, sampleRate_ = 48000;
  uint32_t pixelFormat_ = 32, videoFlags_ = 0x80;
  uint32_t videoTimeScale_ = 600;
  HostTime videoDuration_{}, audioDuration_{};
  std::atomic<uint32_t> pushCounter_{0};
  bool lastPass_ = false;
  bool hasVideo_ = false, hasAudio_ = false;
  std::vector<std::u16string> temporaryFiles_;
  std::vector<uint8_t> frameBuffer_;
  uint32_t frameRowBytes_ = 0;
  bool videoPassThrough_ = false, audioPassThrough_ = false;
  std::unique_ptr<EncoderSettings> engineSettings_;
  std::atomic<bool> begun_{false};     // a BeginWrite since the last EndWrite
  std::atomic<bool> pushable_{false};  // and it succeeded
  bool hostVideoBegun_ = false, hostAudioBegun_ = false;
  std::u16string outputFolder_;
  bool engineBegun_ = false;  // FLVCore::Writer::Begin ran in this start
  bool converting_ = false;   // LF_Initialize ran in this start
  VResult startResult_ = kVOk;
  FreeSpaceProbe freeSpace_ = nullptr;

  // What the packet callbacks share, under packetLock_ (taken after the
  // writer lock, never before it): the state of the road, the codec kinds
  // of this encode, the pieces of a split packet, the packets that came
  // during the start, and the decode order of FLV H.264 pictures.
  CriticalSection packetLock_;
  bool accepting_ = false;  // packets of this encode are taken
  bool starting_ = false;   // they are kept until the start is done
  uint32_t videoKind_ = 0;
  int32_t audioKind_ = 0;
  bool f4v_ = false;
  bool soundFollowsPictures_ = false;  // FLV with H.264 pictures: AAC moves by their reorder delay
  bool cuesFollowPictures_ = false;    // the cue points still wait to move with it
  int32_t audioDelayMs_ = 0;
  std::vector<uint8_t> accumulated_;
  bool joinFailed_ = false;
  std::vector<EarlyPacket> early_;
  AVCDecodeOrder avcOrder_;
  VResult roadResult_ = kVOk;  // the first packet the road could not take
  // Where the media of this encode ends, in source microseconds: the last
  // picture's time and the last sound packet's (an input of unknown length
  // learns its end only here).
  bool sawMedia_ = false;
  uint64_t lastVideoTime_ = 0, lastAudioTime_ = 0;

  CriticalSection lock_;
};
