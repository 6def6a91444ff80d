// The host's own codecs as a writer plug-in reaches them: codec objects
// (IVCodecInfo with the output-properties face and, for video, the advanced
// video face, for audio the advanced audio face), the iterators that make
// them, their input-properties records, and "Quar Codec Info Service", which
// lists the host's codecs (H.264 and AAC for FLV and F4V).
//
// A codec object holds a property vault the host shows, the input
// properties of its stream, and the packet callback the writer registers.
// The encoding itself is done by an encoder engine the codec is given; a
// codec without one refuses to start a pass.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/codec.h"
#include "sdk/ref_ptr.h"
#include "sdk/services.h"
#include "sdk/writer.h"

namespace host {

// The input a codec expects: every value as the host or the writer set it.
class HostInputProperties final : public IVInputProperties2 {
 public:
  HostInputProperties() = default;
  HostInputProperties(const HostInputProperties&) = delete;
  HostInputProperties& operator=(const HostInputProperties&) = delete;

  VResult VCALL QueryInterface(const _VGUID& iid, void** out) override;
  uint32_t VCALL AddRef() override;
  uint32_t VCALL Release() override;
  VResult VCALL GetInputFlag(int32_t* flag) override;
  VResult VCALL SetFrameSize(uint32_t width, uint32_t height) override;
  VResult VCALL GetFrameSize(uint32_t* width, uint32_t* height) override;
  VResult VCALL SetPixelFormat(uint32_t format) override;
  VResult VCALL GetPixelFormat(uint32_t* format) override;
  VResult VCALL SetFrameRate(float framesPerSecond) override;
  VResult VCALL GetFrameRate(float* framesPerSecond) override;
  VResult VCALL SetVideoOption(int32_t value) override;
  VResult VCALL GetVideoOption(int32_t* value) override;
  VResult VCALL SetVideoDuration(HostTime duration) override;
  VResult VCALL GetVideoDuration(HostTime* duration) override;
  VResult VCALL SetVideoSwitch(uint8_t value) override;
  VResult VCALL GetVideoSwitch(uint8_t* value) override;
  VResult VCALL SetChannelLayout(uint32_t layout) override;
  VResult VCALL GetChannelLayout(uint32_t* layout) override;
  VResult VCALL SetAudioCount(int32_t count) override;
  VResult VCALL GetAudioCount(int32_t* count) override;
  VResult VCALL SetBitsPerSample(uint32_t bits) override;
  VResult VCALL GetBitsPerSample(uint32_t* bits) override;
  VResult VCALL SetSampleRate(uint32_t rate) override;
  VResult VCALL GetSampleRate(uint32_t* rate) override;
  VResult VCALL SetAudioOptionA(int32_t value) override;
  VResult VCALL GetAudioOptionA(int32_t* value) override;
  VResult VCALL SetAudioOptionB(int32_t value) override;
  VResult VCALL GetAudioOptionB(int32_t* value) override;
  VResult VCALL SetAudioDuration(HostTime duration) override;
  VResult VCALL GetAudioDuration(HostTime* duration) override;
  VResult VCALL SetAudioOptionC(int32_t value) override;
  VResult VCALL GetAudioOptionC(int32_t* value) override;
  VResult VCALL GetInputOption(int32_t* value) override;
  VResult VCALL SetAspectRatio(uint32_t numerator, uint32_t denominator) override;
  VResult VCALL GetAspectRatio(uint32_t* numerator, uint32_t* denominator) override;
  VResult VCALL SetAudioSampleSize(uint32_t code) override;
  VResult VCALL GetAudioSampleSize(uint32_t* code) override;

 private:
  ~HostInputProperties() = default;
  template <class T>
  VResult Get(const T& field, T* out) const;
  template <class T>
  VResult Set(T& field, T value);

  std::atomic<uint32_t> refs_{1};
  mutable std::mutex mutex_;
  int32_t inputFlag_ = 0;
  uint32_t width_ = 640, height_ = 480;
  uint32_t pixelFormat_ = 128;
  float frameRate_ = 30.0f;
  int32_t videoOption_ = 0, audioCount_ = 1, audioA_ = 0, audioB_ = 0, audioC_ = 0;
  HostTime videoDuration_{}, audioDuration_{};
  uint8_t videoSwitch_ = 0;
  uint32_t channelLayout_ = 3;  // two channels
  uint32_t bitsPerSample_ = 16;
  uint32_t sampleRate_ = 48000;
  uint32_t aspectNumerator_ = 1, aspectDenominator_ = 1;
  uint32_t sampleSizeCode_ = 2;
};

class HostCodec;

// What a codec's encoding is done by.  It receives the codec's settings
// through the codec (its vault, input properties, output path) and
// delivers packets through HostCodec::DeliverPacket.
class HostEncoderEngine {
 public:
  virtual ~HostEncoderEngine() = default;
  // Fills the codec's output description before a pass.
  virtual VResult Describe(HostCodec& codec) = 0;
  virtual VResult BeginPass(HostCodec& codec, uint32_t pass) = 0;
  virtual VResult Encode(HostCodec& codec, void* const* data, uint32_t byteCount, uint32_t formatWord, uint32_t last,
                         const HostTime& time) = 0;
  virtual VResult EndPass(HostCodec& codec, uint32_t pass) = 0;
};

// One host codec.  Which advanced face it answers follows its stream kind.
class HostCodec final : public IVCodecInfo2,
                        public IVCodecOutputProperties,
                        public IVFLVAdvancedVideoCodec,
                        public AdvancedAudioCodec {
 public:
  static constexpr uint32_t kVideo = 1;
  static constexpr uint32_t kAudio = 0;
  struct Description {
    uint32_t kind = kVideo;  // stream kind: 1 video, 0 audio
    uint32_t id = 0;         // what GetCodecID answers
    std::u16string name;
  };

  // vault: the codec's properties (one reference is taken); null gives an
  // empty vault.  One reference for the creator.
  HostCodec(Description description, IVPropertyVault* vault, std::unique_ptr<HostEncoderEngine> engine);
  HostCodec(const HostCodec&) = delete;
  HostCodec& operator=(const HostCodec&) = delete;

  VResult VCALL QueryInterface(const _VGUID& iid, void** out) override;
  uint32_t VCALL AddRef() override;
  uint32_t VCALL Release() override;

  // IVCodecInfo.
  VResult VCALL GetSupportedFormatCount(uint32_t* count) override;
  VResult VCALL GetSupportedFormatName(uint32_t index, VWChar* buffer, uint32_t* length) override;
  VResult VCALL SelectSupportedFormat(uint32_t index) override;
  VResult VCALL GetCodecName(VWChar* buffer, uint32_t* length) override;
  VResult VCALL Reserved7() override { return kVWarnNotSupported; }
  VResult VCALL GetCodecID(uint32_t* id) override;
  VResult VCALL Reserved9() override { return kVWarnNotSupported; }
  VResult VCALL GetCodecFlags(uint32_t a, uint32_t b, uint32_t* flags) override;
  VResult VCALL GetInputProperties(uint32_t kind, uint32_t index, IVInputProperties** properties) override;
  VResult VCALL GetPropertyVault(IVPropertyVault** vault) override;
  VResult VCALL BeginPass(uint32_t pass) override;
  VResult VCALL EndPass(uint32_t pass, uint32_t flags, uint32_t value) override;
  VResult VCALL EncodeSample(uint32_t kind, uint32_t index, void** data, uint32_t* byteCount, uint32_t* formatWord,
                             uint32_t last, HostTime time) override;
  VResult VCALL Reserved16() override { return kVWarnNotSupported; }
  VResult VCALL Reserved17() override { return kVWarnNotSupported; }
  VResult VCALL Reserved18() override { return kVWarnNotSupported; }
  VResult VCALL GetTimeline(IVTimeline** timeline) override;
  VResult VCALL PassHostValue(void* value) override;
  VResult VCALL SetOutputPath(const VWChar* path) override;
  VResult VCALL GetOutputPath(VWChar* buffer, uint32_t* length) override;
  VResult VCALL Reserved23() override { return kVWarnNotSupported; }
  VResult VCALL Reserved24() override { return kVWarnNotSupported; }
  VResult VCALL ApplySettings(HostPreset* preset) override;
  VResult VCALL GetCapability(uint32_t type, void* argument, void* data, uint32_t* size, void* secondValue,
                              uint32_t* secondSize) override;
  VResult VCALL Reserved27() override { return kVWarnNotSupported; }
  VResult VCALL Reserved28() override { return kVWarnNotSupported; }
  VResult VCALL Reserved29() override { return kVWarnNotSupported; }

  // IVCodecOutputProperties, and the same operations of the advanced faces.
  VResult VCALL GetVideoOutputProperties(VideoOutputProperties* record) override;
  VResult VCALL GetAudioOutputProperties(AudioOutputProperties* record) override;

  // IVFLVAdvancedVideoCodec and AdvancedAudioCodec.
  VResult VCALL SetContainerFormat(uint32_t formatFourCC) override;
  VResult VCALL PreparePass(uint32_t pass) override;
  VResult VCALL Reserved5() override { return kVWarnNotSupported; }
  VResult VCALL SetPacketCallback(VPacketCallback callback, void* user) override;
  VResult VCALL BuildVideoProperties(uint32_t refresh) override;
  VResult VCALL SetHostCallback(StreamContext* host) override;
  VResult VCALL GetHostCallback(StreamContext** host) override;
  VResult VCALL RegisterCallbacks() override;
  VResult VCALL UnregisterCallbacks() override;

  // For the host and its encoder engine.
  const Description& Describe() const { return description_; }
  IVPropertyVault* Vault() const { return vault_.Get(); }
  HostInputProperties* Input() const { return input_.Get(); }
  uint32_t ContainerFormat() const { return containerFormat_; }
  std::u16string OutputPath() const;
  VideoOutputProperties& VideoOutput() { return videoOutput_; }
  AudioOutputProperties& AudioOutput() { return audioOutput_; }
  // Hands one packet to the writer's callback (no callback: dropped).
  void DeliverPacket(const uint8_t* payload, uint32_t size, uint32_t flags, uint64_t time);
  bool HasPacketCallback() const;
  int32_t RegisteredCallbacks() const { return registered_; }
  void* LastHostValue() const { return hostValue_; }
  // The last capability question the codec was asked: its code and the
  // query argument as it arrived.
  struct CapabilityQuery {
    uint32_t code = 0;
    void* argument = nullptr;
  };
  CapabilityQuery LastCapabilityQuery() const;

 private:
  ~HostCodec();
  bool IsVideo() const { return description_.kind == kVideo; }

  std::atomic<uint32_t> refs_{1};
  Description description_;
  RefPtr<IVPropertyVault> vault_;
  RefPtr<HostInputProperties> input_;
  std::unique_ptr<HostEncoderEngine> engine_;
  mutable std::mutex mutex_;
  std::atomic<uint32_t> containerFormat_{0};
  std::u16string outputPath_;
  VPacketCallback callback_ = nullptr;
  void* callbackUser_ = nullptr;
  RefPtr<StreamContext> hostCallback_;
  std::atomic<int32_t> registered_{0};
  void* hostValue_ = nullptr;
  CapabilityQuery lastQuery_;
  VideoOutputProperties videoOutput_{};
  AudioOutputProperties audioOutput_{};
};

// Makes the codec objects of one host codec.
class HostCodecIterator final : public IVCodecIterator {
 public:
  using Factory = std::function<HostCodec*(IVPropertyMediator*, IVServicesManager*)>;
  // count codecs, each made by factory.
  HostCodecIterator(Factory factory, uint32_t count, IVPropertyMediator* mediator, IVServicesManager* services);
  HostCodecIterator(const HostCodecIterator&) = delete;
  HostCodecIterator& operator=(const HostCodecIterator&) = delete;

  VResult VCALL QueryInterface(const _VGUID& iid, void** out) override;
  uint32_t VCALL AddRef() override;
  uint32_t VCALL Release() override;
  VResult VCALL GetCategoryCount(uint32_t* count) override;
  VResult VCALL GetCategoryName(uint32_t index, VWChar* buffer, uint32_t* length) override;
  VResult VCALL GetFormatCount(uint32_t category, uint32_t* count) override;
  VResult VCALL GetFormatName(uint32_t category, uint32_t index, VWChar* buffer, uint32_t* length) override;
  VResult VCALL GetCodecCount(uint32_t* count) override;
  VResult VCALL CreateCodecInfo(uint32_t index, IVCodecInfo** codec) override;

  static uint32_t Alive() { return alive_; }

 private:
  ~HostCodecIterator();
  std::atomic<uint32_t> refs_{1};
  Factory factory_;
  uint32_t count_;
  IVPropertyMediator* mediator_;
  IVServicesManager* services_;
  static std::atomic<uint32_t> alive_;
};

// The codec objects of the host's two FLV/F4V codecs, with the properties a
// host shows for them.  engine may be null (the codec cannot encode then).
HostCodec* MakeHostH264Codec(std::unique_ptr<HostEncoderEngine> engine);
HostCodec* MakeHostAACCodec(std::unique_ptr<HostEncoderEngine> engine);

// Codec ids of the host's codecs.
inline constexpr uint32_t kHostCodecIdH264 = VFourCC("AVCF");
inline constexpr uint32_t kHostCodecIdAAC = VFourCC("AACA");

// "Quar Codec Info Service": the host's codecs, each with its FourCC, its
// flags (0x40 audio, 0x80 video), its names and the factory of its codec
// objects.
class HostCodecInfoService final : public CodecInfoService {
 public:
  struct Entry {
    uint32_t fourcc = 0;
    uint32_t flags = 0;
    std::vector<std::u16string> names;
    HostCodecIterator::Factory factory;
  };
  // Lists the host's H.264 ("H.264-FLV") and AAC ("AAC-FLV") codecs; their
  // codec objects encode with the host's libavcodec encoders unless
  // SetEngines gives others (or none).
  HostCodecInfoService();

  uint32_t VCALL GetCodecCount() override;
  VResult VCALL GetCodecFourCC(uint32_t codec, uint32_t* fourcc) override;
  VResult VCALL GetCodecFlags(uint32_t codec, uint32_t* flags) override;
  VResult VCALL GetCodecNameCount(uint32_t codec, uint32_t* count) override;
  VResult VCALL GetCodecName(uint32_t codec, uint32_t nameIndex, const VWChar** name) override;
  VResult VCALL CreateCodecIterator(uint32_t codec, IVPropertyMediator* mediator, IVServicesManager* services,
                                    IVCodecIterator** iterator) override;

  using EngineMaker = std::function<std::unique_ptr<HostEncoderEngine>()>;
  // The engines the H.264 and AAC codec objects are made with.
  void SetEngines(EngineMaker video, EngineMaker audio);
  // Replaces the list (tests offer codecs of their own).
  void SetEntries(std::vector<Entry> entries);

 private:
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  EngineMaker videoEngine_, audioEngine_;
};

}  // namespace host
