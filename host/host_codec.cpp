#include "host/host_codec.h"

#include <cstring>

#include "host/encoder_engines.h"
#include "platform/properties/properties.h"
#include "sdk/property_ids.h"

namespace host {

namespace {

VResult TextOut(std::u16string_view text, VWChar* buffer, uint32_t* length) {
  if (!length) return kVErrNullPointer;
  *length = uint32_t(text.size());
  if (buffer) {
    std::memcpy(buffer, text.data(), text.size() * sizeof(VWChar));
    buffer[text.size()] = 0;
  }
  return kVOk;
}

}  // namespace

// ---- HostInputProperties ----

VResult HostInputProperties::QueryInterface(const _VGUID& iid, void** out) {
  if (!out) return kVErrNullPointer;
  if (VGuidFieldsEqual(iid, IID_IVUnknown) || VGuidFieldsEqual(iid, IID_IVInputProperties) ||
      VGuidFieldsEqual(iid, IID_IVInputProperties2)) {
    *out = static_cast<IVInputProperties2*>(this);
    AddRef();
    return kVOk;
  }
  *out = nullptr;
  return kVWarnNoInterface;
}

uint32_t HostInputProperties::AddRef() { return ++refs_; }
uint32_t HostInputProperties::Release() {
  const uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

template <class T>
VResult HostInputProperties::Get(const T& field, T* out) const {
  if (!out) return kVErrNullPointer;
  std::lock_guard<std::mutex> lock(mutex_);
  *out = field;
  return kVOk;
}

template <class T>
VResult HostInputProperties::Set(T& field, T value) {
  std::lock_guard<std::mutex> lock(mutex_);
  field = value;
  return kVOk;
}

VResult HostInputProperties::GetInputFlag(int32_t* flag) { return Get(inputFlag_, flag); }
VResult HostInputProperties::SetFrameSize(uint32_t width, uint32_t height) {
  std::lock_guard<std::mutex> lock(mutex_);
  width_ = width;
  height_ = height;
  return kVOk;
}
VResult HostInputProperties::GetFrameSize(uint32_t* width, uint32_t* height) {
  if (!width || !height) return kVErrNullPointer;
  std::lock_guard<std::mutex> lock(mutex_);
  *width = width_;
  *height = height_;
  return kVOk;
}
VResult HostInputProperties::SetPixelFormat(uint32_t v) { return Set(pixelFormat_, v); }
VResult HostInputProperties::GetPixelFormat(uint32_t* v) { return Get(pixelFormat_, v); }
VResult HostInputProperties::SetFrameRate(float v) { return Set(frameRate_, v); }
VResult HostInputProperties::GetFrameRate(float* v) { return Get(frameRate_, v); }
VResult HostInputProperties::SetVideoOption(int32_t v) { return Set(videoOption_, v); }
VResult HostInputProperties::GetVideoOption(int32_t* v) { return Get(videoOption_, v); }
VResult HostInputProperties::SetVideoDuration(HostTime v) { return Set(videoDuration_, v); }
VResult HostInputProperties::GetVideoDuration(HostTime* v) { return Get(videoDuration_, v); }
VResult HostInputProperties::SetVideoSwitch(uint8_t v) { return Set(videoSwitch_, v); }
VResult HostInputProperties::GetVideoSwitch(uint8_t* v) { return Get(videoSwitch_, v); }
VResult HostInputProperties::SetChannelLayout(uint32_t v) { return Set(channelLayout_, v); }
VResult HostInputProperties::GetChannelLayout(uint32_t* v) { return Get(channelLayout_, v); }
VResult HostInputProperties::SetAudioCount(int32_t v) { return Set(audioCount_, v); }
VResult HostInputProperties::GetAudioCount(int32_t* v) { return Get(audioCount_, v); }
VResult HostInputProperties::SetBitsPerSample(uint32_t v) { return Set(bitsPerSample_, v); }
VResult HostInputProperties::GetBitsPerSample(uint32_t* v) { return Get(bitsPerSample_, v); }
VResult HostInputProperties::SetSampleRate(uint32_t v) { return Set(sampleRate_, v); }
VResult HostInputProperties::GetSampleRate(uint32_t* v) { return Get(sampleRate_, v); }
VResult HostInputProperties::SetAudioOptionA(int32_t v) { return Set(audioA_, v); }
VResult HostInputProperties::GetAudioOptionA(int32_t* v) { return Get(audioA_, v); }
VResult HostInputProperties::SetAudioOptionB(int32_t v) { return Set(audioB_, v); }
VResult HostInputProperties::GetAudioOptionB(int32_t* v) { return Get(audioB_, v); }
VResult HostInputProperties::SetAudioDuration(HostTime v) { return Set(audioDuration_, v); }
VResult HostInputProperties::GetAudioDuration(HostTime* v) { return Get(audioDuration_, v); }
VResult HostInputProperties::SetAudioOptionC(int32_t v) { return Set(audioC_, v); }
VResult HostInputProperties::GetAudioOptionC(int32_t* v) { return Get(audioC_, v); }
VResult HostInputProperties::GetInputOption(int32_t* v) {
  if (!v) return kVErrNullPointer;
  *v = 0;
  return kVOk;
}
VResult HostInputProperties::SetAspectRatio(uint32_t numerator, uint32_t denominator) {
  std::lock_guard<std::mutex> lock(mutex_);
  aspectNumerator_ = numerator;
  aspectDenominator_ = denominator;
  return kVOk;
}
VResult HostInputProperties::GetAspectRatio(uint32_t* numerator, uint32_t* denominator) {
  if (!numerator || !denominator) return kVErrNullPointer;
  std::lock_guard<std::mutex> lock(mutex_);
  *numerator = aspectNumerator_;
  *denominator = aspectDenominator_;
  return kVOk;
}
VResult HostInputProperties::SetAudioSampleSize(uint32_t v) { return Set(sampleSizeCode_, v); }
VResult HostInputProperties::GetAudioSampleSize(uint32_t* v) { return Get(sampleSizeCode_, v); }

// ---- HostCodec ----

HostCodec::HostCodec(Description description, IVPropertyVault* vault, std::unique_ptr<HostEncoderEngine> engine)
    : description_(std::move(description)),
      vault_(vault ? RefPtr<IVPropertyVault>(vault)
                   : RefPtr<IVPropertyVault>::Adopt(new Quarry::CVPropertyVault(nullptr))),
      input_(RefPtr<HostInputProperties>::Adopt(new HostInputProperties)),
      engine_(std::move(engine)) {
  videoOutput_.size = sizeof videoOutput_;
  audioOutput_.size = sizeof audioOutput_;
}

HostCodec::~HostCodec() = default;

VResult HostCodec::QueryInterface(const _VGUID& iid, void** out) {
  if (!out) return kVErrNullPointer;
  if (VGuidFieldsEqual(iid, IID_IVUnknown) || VGuidFieldsEqual(iid, IID_IVCodecInfo) ||
      VGuidFieldsEqual(iid, IID_IVCodecInfo2)) {
    *out = static_cast<IVCodecInfo2*>(this);
  } else if (VGuidFieldsEqual(iid, IID_IVCodecOutputProperties)) {
    *out = static_cast<IVCodecOutputProperties*>(this);
  } else if (IsVideo() && VGuidFieldsEqual(iid, IID_IVFLVAdvancedVideoCodec)) {
    *out = static_cast<IVFLVAdvancedVideoCodec*>(this);
  } else if (!IsVideo() && VGuidFieldsEqual(iid, IID_AdvancedAudioCodec)) {
    *out = static_cast<AdvancedAudioCodec*>(this);
  } else {
    *out = nullptr;
    return kVWarnNoInterface;
  }
  AddRef();
  return kVOk;
}

uint32_t HostCodec::AddRef() { return ++refs_; }
uint32_t HostCodec::Release() {
  const uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

VResult HostCodec::GetSupportedFormatCount(uint32_t* count) {
  if (!count) return kVErrNullPointer;
  *count = 0;
  return kVOk;
}
VResult HostCodec::GetSupportedFormatName(uint32_t, VWChar*, uint32_t*) { return kVErrOutOfRange; }
VResult HostCodec::SelectSupportedFormat(uint32_t) { return kVErrOutOfRange; }

VResult HostCodec::GetCodecName(VWChar* buffer, uint32_t* length) { return TextOut(description_.name, buffer, length); }

VResult HostCodec::GetCodecID(uint32_t* id) {
  if (!id) return kVErrNullPointer;
  *id = description_.id;
  return kVOk;
}

VResult HostCodec::GetCodecFlags(uint32_t, uint32_t, uint32_t* flags) {
  if (!flags) return kVErrNullPointer;
  *flags = IsVideo() ? kHostCodecVideo : kHostCodecAudio;
  return kVOk;
}

VResult HostCodec::GetInputProperties(uint32_t kind, uint32_t index, IVInputProperties** properties) {
  if (!properties) return kVErrNullPointer;
  if (kind != description_.kind || index != 0) return kVErrOutOfRange;
  return HandOut(input_, properties);
}

VResult HostCodec::GetPropertyVault(IVPropertyVault** vault) { return HandOut(vault_, vault); }

VResult HostCodec::BeginPass(uint32_t pass) {
  if (!engine_) return kVErrNotReady;
  return engine_->BeginPass(*this, pass);
}

VResult HostCodec::EndPass(uint32_t pass, uint32_t, uint32_t) {
  if (!engine_) return kVErrNotReady;
  return engine_->EndPass(*this, pass);
}

VResult HostCodec::EncodeSample(uint32_t kind, uint32_t, void** data, uint32_t* byteCount, uint32_t* formatWord,
                                uint32_t last, HostTime time) {
  if (!data || !byteCount) return kVErrNullPointer;
  if (kind != description_.kind) return kVErrBadStreamKind;
  if (!engine_) return kVErrNotReady;
  return engine_->Encode(*this, data, *byteCount, formatWord ? *formatWord : 0, last, time);
}

VResult HostCodec::GetTimeline(IVTimeline** timeline) {
  if (timeline) *timeline = nullptr;
  return kVWarnNotSupported;
}

VResult HostCodec::PassHostValue(void* value) {
  std::lock_guard<std::mutex> lock(mutex_);
  hostValue_ = value;
  return kVOk;
}

VResult HostCodec::SetOutputPath(const VWChar* path) {
  std::lock_guard<std::mutex> lock(mutex_);
  outputPath_ = path ? path : u"";
  return kVOk;
}

VResult HostCodec::GetOutputPath(VWChar* buffer, uint32_t* length) {
  std::lock_guard<std::mutex> lock(mutex_);
  return TextOut(outputPath_, buffer, length);
}

std::u16string HostCodec::OutputPath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return outputPath_;
}

VResult HostCodec::ApplySettings(HostPreset* preset) {
  if (!preset) return kVErrNullPointer;
  // The preset's values for this codec's properties, where it has them.
  RefPtr<IVPropertyVault> from;
  if (preset->GetCodecVault(description_.kind, from.Out()) != kVOk || !from) {
    from.Detach();
    return kVOk;
  }
  uint32_t n = 0;
  from->GetPropertyCount(&n);
  for (uint32_t i = 0; i < n; ++i) {
    RefPtr<IVProperty> p;
    if (from->GetPropertyAt(i, p.Out()) != kVOk || !p) {
      p.Detach();
      continue;
    }
    RefPtr<IVProperty> copy;
    if (p->Clone(copy.Out()) == kVOk && copy) vault_->AddProperty(copy.Get());
  }
  return kVOk;
}

VResult HostCodec::GetCapability(uint32_t type, void* argument, void*, uint32_t* size, void*, uint32_t*) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lastQuery_ = {type, argument};
  }
  if (!size) return kVErrNullPointer;
  return kVWarnNotSupported;
}

HostCodec::CapabilityQuery HostCodec::LastCapabilityQuery() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastQuery_;
}

VResult HostCodec::GetVideoOutputProperties(VideoOutputProperties* record) {
  if (!record) return kVErrNullPointer;
  if (!IsVideo()) return kVErrBadStreamKind;
  if (engine_) engine_->Describe(*this);
  std::lock_guard<std::mutex> lock(mutex_);
  *record = videoOutput_;
  return kVOk;
}

VResult HostCodec::GetAudioOutputProperties(AudioOutputProperties* record) {
  if (!record) return kVErrNullPointer;
  if (IsVideo()) return kVErrBadStreamKind;
  if (engine_) engine_->Describe(*this);
  std::lock_guard<std::mutex> lock(mutex_);
  *record = audioOutput_;
  return kVOk;
}

VResult HostCodec::SetContainerFormat(uint32_t formatFourCC) {
  containerFormat_ = formatFourCC;
  return kVOk;
}

VResult HostCodec::PreparePass(uint32_t) { return engine_ ? kVOk : kVErrNotReady; }

VResult HostCodec::SetPacketCallback(VPacketCallback callback, void* user) {
  std::lock_guard<std::mutex> lock(mutex_);
  callback_ = callback;
  callbackUser_ = user;
  return kVOk;
}

bool HostCodec::HasPacketCallback() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return callback_ != nullptr;
}

void HostCodec::DeliverPacket(const uint8_t* payload, uint32_t size, uint32_t flags, uint64_t time) {
  VPacketCallback callback;
  void* user;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    callback = callback_;
    user = callbackUser_;
  }
  if (callback) callback(payload, size, flags, time, user);
}

VResult HostCodec::BuildVideoProperties(uint32_t) { return kVOk; }

VResult HostCodec::SetHostCallback(StreamContext* host) {
  std::lock_guard<std::mutex> lock(mutex_);
  hostCallback_ = RefPtr<StreamContext>(host);
  return kVOk;
}

VResult HostCodec::GetHostCallback(StreamContext** host) {
  std::lock_guard<std::mutex> lock(mutex_);
  return HandOut(hostCallback_, host);
}

VResult HostCodec::RegisterCallbacks() {
  ++registered_;
  return kVOk;
}

VResult HostCodec::UnregisterCallbacks() {
  --registered_;
  return kVOk;
}

// ---- HostCodecIterator ----

std::atomic<uint32_t> HostCodecIterator::alive_{0};

HostCodecIterator::HostCodecIterator(Factory factory, uint32_t count, IVPropertyMediator* mediator,
                                     IVServicesManager* services)
    : factory_(std::move(factory)), count_(count), mediator_(mediator), services_(services) {
  ++alive_;
}

HostCodecIterator::~HostCodecIterator() { --alive_; }

VResult HostCodecIterator::QueryInterface(const _VGUID& iid, void** out) {
  if (!out) return kVErrNullPointer;
  if (VGuidFieldsEqual(iid, IID_IVUnknown) || VGuidFieldsEqual(iid, IID_IVCodecIterator)) {
    *out = static_cast<IVCodecIterator*>(this);
    AddRef();
    return kVOk;
  }
  *out = nullptr;
  return kVWarnNoInterface;
}

uint32_t HostCodecIterator::AddRef() { return ++refs_; }
uint32_t HostCodecIterator::Release() {
  const uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

VResult HostCodecIterator::GetCategoryCount(uint32_t* count) {
  if (!count) return kVErrNullPointer;
  *count = 0;
  return kVOk;
}
VResult HostCodecIterator::GetCategoryName(uint32_t, VWChar*, uint32_t*) { return kVErrOutOfRange; }
VResult HostCodecIterator::GetFormatCount(uint32_t, uint32_t* count) {
  if (!count) return kVErrNullPointer;
  *count = 0;
  return kVOk;
}
VResult HostCodecIterator::GetFormatName(uint32_t, uint32_t, VWChar*, uint32_t*) { return kVErrOutOfRange; }

VResult HostCodecIterator::GetCodecCount(uint32_t* count) {
  if (!count) return kVErrNullPointer;
  *count = count_;
  return kVOk;
}

VResult HostCodecIterator::CreateCodecInfo(uint32_t index, IVCodecInfo** codec) {
  if (!codec) return kVErrNullPointer;
  *codec = nullptr;
  if (index >= count_ || !factory_) return kVErrOutOfRange;
  HostCodec* made = factory_(mediator_, services_);
  if (!made) return kVErrOutOfMemory;
  *codec = static_cast<IVCodecInfo2*>(made);
  return kVOk;
}

// ---- the host's H.264 and AAC codecs ----

namespace {

template <class P>
void AddTo(IVPropertyVault* vault, P* property, uint32_t hostValue = 0) {
  if (hostValue) property->SetHostValue(hostValue);
  vault->AddProperty(property);
  property->Release();
}

constexpr uint32_t kBitRateUnitKbps = 1;

}  // namespace

HostCodec* MakeHostH264Codec(std::unique_ptr<HostEncoderEngine> engine) {
  using namespace Quarry;
  auto vault = RefPtr<IVPropertyVault>::Adopt(new CVPropertyVault(nullptr));
  AddTo(vault.Get(),
        new CVGroupProperty(u"Basic Video Settings", u"", 0, kPropIdBasicVideoGroup, 2, 0, nullptr, nullptr));
  AddTo(vault.Get(), new CVLongProperty(u"Width [pixels]", u"", kPropIdBasicVideoGroup, kPropIdFrameWidth,
                                        kPropKindInt32, 640, 640, 16, 4096, nullptr, nullptr));
  AddTo(vault.Get(), new CVLongProperty(u"Height [pixels]", u"", kPropIdBasicVideoGroup, kPropIdFrameHeight,
                                        kPropKindInt32, 480, 480, 16, 4096, nullptr, nullptr));
  auto* rate = new CVExEnumProperty(u"Frame Rate [fps]", u"", kPropIdBasicVideoGroup, kPropIdFrameRate, 0xffff, 1,
                                    nullptr, nullptr);
  rate->AddEnumString(u"Same as source", 0);
  rate->AddEnumString(u"25", 5);
  rate->AddEnumString(u"29.97", 8);
  rate->AddEnumString(u"30", 7);
  rate->SetDirectCurSelById(0);
  AddTo(vault.Get(), rate);
  auto* passes =
      new CVEnumProperty(u"Encoding Passes", u"", kPropIdBasicVideoGroup, kPropIdEncodingPass, nullptr, nullptr, 3);
  passes->AddEnumString(u"One", 1);
  passes->SetDirectCurSelById(1);
  AddTo(vault.Get(), passes);
  AddTo(vault.Get(),
        new CVFloatProperty(u"Bitrate [kbps]", u"", kPropIdBasicVideoGroup, kPropIdVideoBitrate, kPropKindFloat, 1500.0,
                            1500.0, 100.0, 20000.0, nullptr, nullptr),
        kBitRateUnitKbps);
  AddTo(vault.Get(),
        new CVBoolProperty(u"B-Frames", u"", kPropIdBasicVideoGroup, kHostPropIdBFrames, 0, 0, nullptr, nullptr));
  AddTo(vault.Get(), new CVBoolProperty(u"Set Key Frame Distance", u"", kPropIdBasicVideoGroup,
                                        kPropIdSetKeyFrameDistance, 0, 0, nullptr, nullptr));
  AddTo(vault.Get(), new CVLongProperty(u"Key Frame Distance", u"", kPropIdBasicVideoGroup, kPropIdKeyframeDistance,
                                        kPropKindInt32, 60, 60, 1, 9999, nullptr, nullptr));
  return new HostCodec({HostCodec::kVideo, kHostCodecIdH264, u"H.264"}, vault.Get(), std::move(engine));
}

HostCodec* MakeHostAACCodec(std::unique_ptr<HostEncoderEngine> engine) {
  using namespace Quarry;
  auto vault = RefPtr<IVPropertyVault>::Adopt(new CVPropertyVault(nullptr));
  AddTo(vault.Get(),
        new CVGroupProperty(u"Basic Audio Settings", u"", 0, kPropIdBasicAudioGroup, 2, 0, nullptr, nullptr));
  auto* rate =
      new CVEnumLongProperty(u"Bitrate [kbps]", u"", kPropIdBasicAudioGroup, kPropIdAudioBitrate, nullptr, nullptr);
  for (int32_t kbps : {64, 96, 128, 160, 192, 256, 320}) rate->AddEnumLongValue(kbps);
  rate->SetDirectCurSelLongValue(128);
  AddTo(vault.Get(), rate, kBitRateUnitKbps);
  auto* channels =
      new CVEnumProperty(u"Channels", u"", kPropIdBasicAudioGroup, kPropIdAudioChannels, nullptr, nullptr, 3);
  channels->AddEnumString(u"Mono", 3);
  channels->AddEnumString(u"Stereo", 0);
  channels->SetDirectCurSelById(0);
  AddTo(vault.Get(), channels);
  return new HostCodec({HostCodec::kAudio, kHostCodecIdAAC, u"AAC"}, vault.Get(), std::move(engine));
}

// ---- HostCodecInfoService ----

HostCodecInfoService::HostCodecInfoService() : videoEngine_(&MakeH264Engine), audioEngine_(&MakeAACEngine) {
  entries_.push_back(
      {kHostCodecIdH264, kHostCodecVideo, {u"H.264", u"H.264-FLV"}, [this](IVPropertyMediator*, IVServicesManager*) {
         EngineMaker make;
         {
           std::lock_guard<std::mutex> lock(mutex_);
           make = videoEngine_;
         }
         return MakeHostH264Codec(make ? make() : nullptr);
       }});
  entries_.push_back(
      {kHostCodecIdAAC, kHostCodecAudio, {u"AAC", u"AAC-FLV"}, [this](IVPropertyMediator*, IVServicesManager*) {
         EngineMaker make;
         {
           std::lock_guard<std::mutex> lock(mutex_);
           make = audioEngine_;
         }
         return MakeHostAACCodec(make ? make() : nullptr);
       }});
}

uint32_t HostCodecInfoService::GetCodecCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return uint32_t(entries_.size());
}

VResult HostCodecInfoService::GetCodecFourCC(uint32_t codec, uint32_t* fourcc) {
  if (!fourcc) return kVErrNullPointer;
  std::lock_guard<std::mutex> lock(mutex_);
  if (codec >= entries_.size()) return kVErrOutOfRange;
  *fourcc = entries_[codec].fourcc;
  return kVOk;
}

VResult HostCodecInfoService::GetCodecFlags(uint32_t codec, uint32_t* flags) {
  if (!flags) return kVErrNullPointer;
  std::lock_guard<std::mutex> lock(mutex_);
  if (codec >= entries_.size()) return kVErrOutOfRange;
  *flags = entries_[codec].flags;
  return kVOk;
}

VResult HostCodecInfoService::GetCodecNameCount(uint32_t codec, uint32_t* count) {
  if (!count) return kVErrNullPointer;
  std::lock_guard<std::mutex> lock(mutex_);
  if (codec >= entries_.size()) return kVErrOutOfRange;
  *count = uint32_t(entries_[codec].names.size());
  return kVOk;
}

VResult HostCodecInfoService::GetCodecName(uint32_t codec, uint32_t nameIndex, const VWChar** name) {
  if (!name) return kVErrNullPointer;
  std::lock_guard<std::mutex> lock(mutex_);
  if (codec >= entries_.size() || nameIndex >= entries_[codec].names.size()) return kVErrOutOfRange;
  *name = entries_[codec].names[nameIndex].c_str();
  return kVOk;
}

VResult HostCodecInfoService::CreateCodecIterator(uint32_t codec, IVPropertyMediator* mediator,
                                                  IVServicesManager* services, IVCodecIterator** iterator) {
  if (!iterator) return kVErrNullPointer;
  *iterator = nullptr;
  HostCodecIterator::Factory factory;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (codec >= entries_.size()) return kVErrOutOfRange;
    factory = entries_[codec].factory;
  }
  *iterator = new HostCodecIterator(std::move(factory), 1, mediator, services);
  return kVOk;
}

void HostCodecInfoService::SetEngines(EngineMaker video, EngineMaker audio) {
  std::lock_guard<std::mutex> lock(mutex_);
  videoEngine_ = std::move(video);
  audioEngine_ = std::move(audio);
}

void HostCodecInfoService::SetEntries(std::vector<Entry> entries) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_ = std::move(entries);
}

}  // namespace host
