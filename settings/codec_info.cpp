/*
 * Describes one video or audio codec to the host and holds its properties. The constructor takes
 * the references, makes the vault, puts the host's hints about the source into the VideoCodecState
 * and builds the property tree. ApplySettings later reads a preset into that vault, and
 * RegisterCallbacks lets the mediator report property changes to context_. The video output record
 * is answered from the VideoCodecState, which outlives a single object, and the audio figures from
 * the vault. The pass and sample methods do no encoding and just answer success.
 */
#include "settings/codec_info.h"

#include <cstring>
#include <new>

#include "platform/core/core.h"
#include "platform/foundation/strings.h"
#include "platform/foundation/system.h"
#include "platform/properties/properties.h"
#include "sdk/property_ids.h"
#include "settings/codec_table.h"
#include "settings/frame_rates.h"
#include "settings/input_properties.h"
#include "settings/property_access.h"
#include "settings/source_hints.h"

using Quarry::StringUtils::VCopyOut;

namespace {

constexpr char16_t kSupportedFormat[] = u"FLV";

// Fields of the host's output records, written only where the record the
// caller declared has room for them.
template <class T>
void Put(void* record, uint32_t declared, size_t offset, T value) {
  // The end of the value counts, not its start: an 8-byte bitrate at offset 64 needs a declared
  // size of 72, and a record of 64 bytes goes without it. The memcpy also makes no demand on
  // alignment.
  if (offset + sizeof(T) <= declared) std::memcpy(static_cast<uint8_t*>(record) + offset, &value, sizeof(T));
}

void PutU32(void* data, size_t index, uint32_t value) {
  std::memcpy(static_cast<uint8_t*>(data) + 4 * index, &value, 4);
}

// The limits belong to the higher rate: stereo at 40 kbit/s gives 22050 and at 80 gives 44100. The
// limits for mono are lower, so 64 kbit/s gives 44100 in mono and 22050 in stereo. An unread
// bitrate counts as 0 and gives 11025.
uint32_t SampleRateFor(bool mono, int32_t kbps) {
  if (mono) return kbps < 24 ? 11025 : kbps < 56 ? 22050 : 44100;
  return kbps < 40 ? 11025 : kbps < 80 ? 22050 : 44100;
}

}  // namespace

// The state lock is held to the closing brace, since the code down to there writes values that an
// earlier object may have left and a later one will find. A failed allocation does not escape: the
// object then has less in it but still answers.
CFLVCodecInfo::CFLVCodecInfo(uint32_t type, LexonService* lexon, IVServicesManager* services, uint32_t codecIndex,
                             IVPropertyMediator* mediator)
    : services_(services), mediator_(mediator), lexon_(lexon), type_(type), codecIndex_(codecIndex) {
  const uint32_t row = CodecTableRow(type, codecIndex);
  if (row < kCodecTableRows) displayName_ = Text(kCodecTable[row].lexonKey);

  VideoCodecStateLock stateLock;
  VideoCodecState& state = stateLock.State();
  twoPassOffered_ = 1;
  state.twoPassOffered = 1;

  if (services_) services_->AddRef();
  if (mediator_) mediator_->AddRef();
  if (lexon_) lexon_->AddClientRef();
  ownerId_ = Quarry::VGenerateGUID();

  // A part that cannot be made leaves its member null; the object still
  // answers, without it.
  try {
    vault_ = new Quarry::CVPropertyVault(services_);
    videoInput_ = new CFLVInputProperties(services_);
    audioInput_ = new CFLVInputProperties(services_);
  } catch (const std::bad_alloc&) {
  }
  context_.Attach(services_, vault_, lexon_, &state);

  const SourceHints hints = QuerySourceHints(services_, true);
  if (hints.hasFrameSize) {
    state.sourceWidth = hints.width;
    state.sourceHeight = hints.height;
  }
  if (hints.hasFrameRate) state.sourceFrameRate = hints.framesPerSecond;
  if (hints.hasPixelAspect) {
    state.pixelAspectNum = hints.pixelAspectNum;
    state.pixelAspectDen = hints.pixelAspectDen;
    // Only a width the hint service gave now is widened: a width kept from an
    // earlier construction has had the aspect ratio applied already.
    if (hints.hasFrameSize && state.pixelAspectDen != 0) {
      // Scales the width by the pixel aspect ratio, rounds it and brings it up to an even number:
      // 720 at 10/11 is 654.5, which becomes 655 and then 656, while 720 at 16/15 is 768 and
      // stays. The largest value is odd too, but adding 1 would wrap it to 0.
      uint32_t w =
          SaturatingU32(double(state.pixelAspectNum) * double(state.sourceWidth) / double(state.pixelAspectDen) + 0.5);
      if ((w & 1) != 0 && w != 0xffffffffu) ++w;
      state.sourceWidth = w;
    }
  }

  // Matches the name anywhere in the client's name, and runs before the tree is built so that the
  // builder meets the final value.
  if (traskcore::Configuration::GetClientName().find(kSinglePassClient) != std::u16string::npos) {
    twoPassOffered_ = 0;
    state.twoPassOffered = 0;
  }

  try {
    if (type_ == kCodecTypeVideo) {
      state.bitrateLevel = 4;
      BuildVideoTree();
    } else {
      BuildAudioTree();
    }
  } catch (const std::bad_alloc&) {
    // The properties added so far stay; nothing is registered.
  }
}

CFLVCodecInfo::~CFLVCodecInfo() {
  if (services_) services_->Release();
  if (hostCallback_) hostCallback_->Release();
  // These two steps still call the mediator, so they come before its Release. A registration left
  // behind would let the mediator call PropertyChangedCallback with the address of a context_ that
  // is gone.
  UnregisterCallbacks();
  EmptyVault();
  if (mediator_) mediator_->Release();
  if (lexon_) lexon_->RemoveClientRef();
  if (vault_) vault_->Release();
  if (videoInput_) videoInput_->Release();
  if (audioInput_) audioInput_->Release();
}

std::u16string CFLVCodecInfo::Text(const char* key) const {
  const VWChar* text = nullptr;
  if (!lexon_ || lexon_->GetString(&text, key) != kVOk || !text) return std::u16string();
  return text;
}

// The faces are separate bases with their own addresses, so the static_cast must happen before the
// pointer becomes void*. IID_IVUnknown gets the IVCodecInfo2 face on every call, which lets
// holders compare IVUnknown pointers for identity. A refusal sets the out cell to null and takes
// no reference.
VResult CFLVCodecInfo::QueryInterface(const _VGUID& iid, void** out) {
  if (!out) return kVErrNullPointer;
  void* found = nullptr;
  if (IsEqualVGUID(iid, IID_IVCodecInfo) || IsEqualVGUID(iid, IID_IVCodecInfo2))
    found = static_cast<IVCodecInfo2*>(this);
  else if (IsEqualVGUID(iid, IID_IVFLVAdvancedVideoCodec))
    found = static_cast<IVFLVAdvancedVideoCodec*>(this);
  else if (IsEqualVGUID(iid, IID_IVCodecOutputProperties))
    found = static_cast<IVCodecOutputProperties*>(this);
  else if (IsEqualVGUID(iid, IID_IVUnknown))
    found = static_cast<IVCodecInfo2*>(this);
  *out = found;
  if (!found) return kVWarnNoInterface;
  AddRef();
  return kVOk;
}

uint32_t CFLVCodecInfo::AddRef() { return LockedAddRef(lock_, refs_); }
uint32_t CFLVCodecInfo::Release() { return LockedRelease(lock_, refs_, this); }

VResult CFLVCodecInfo::GetSupportedFormatCount(uint32_t* count) {
  if (!count) return kVErrNullPointer;
  *count = 1;
  return kVOk;
}

VResult CFLVCodecInfo::GetSupportedFormatName(uint32_t index, VWChar* buffer, uint32_t* length) {
  if (index != 0) return kVErrOutOfRange;
  if (!length) return kVErrNullPointer;
  // This length counts the terminator.
  *length = 4;
  if (buffer) std::memcpy(buffer, kSupportedFormat, sizeof kSupportedFormat);
  return kVOk;
}

VResult CFLVCodecInfo::SelectSupportedFormat(uint32_t index) {
  ScopedLock guard(lock_);
  return index == 0 ? kVOk : kVErrOutOfRange;
}

namespace {
// Length without the terminator; the text with its terminator into a buffer.
VResult CopyName(const std::u16string& text, VWChar* buffer, uint32_t* length) {
  if (!length) return kVErrNullPointer;
  *length = uint32_t(text.size());
  // Copies the terminator too: a three-character name answers 3 and fills four units, 8 bytes. The
  // incoming length is not read, so the caller asks with a null buffer first and then brings room
  // for one unit more than the answer.
  if (buffer) std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(VWChar));
  return kVOk;
}
}  // namespace

VResult CFLVCodecInfo::GetCodecName(VWChar* buffer, uint32_t* length) { return CopyName(displayName_, buffer, length); }

VResult CFLVCodecInfo::Reserved7() { return kVOk; }

VResult CFLVCodecInfo::GetCodecID(uint32_t* id) {
  if (!id) return kVErrNullPointer;
  *id = codecIndex_;
  return kVOk;
}

VResult CFLVCodecInfo::Reserved9() {
  ScopedLock guard(lock_);
  return kVOk;
}

VResult CFLVCodecInfo::GetCodecFlags(uint32_t, uint32_t, uint32_t* flags) {
  if (!flags) return kVErrNullPointer;
  *flags = 1;
  return kVOk;
}

VResult CFLVCodecInfo::GetInputProperties(uint32_t kind, uint32_t index, IVInputProperties** out) {
  if (!out) return kVErrNullPointer;
  CFLVInputProperties* chosen = nullptr;
  if (kind == kStreamVideo && index == 0)
    chosen = videoInput_;
  else if (kind == kStreamAudio && index == 0)
    chosen = audioInput_;
  else
    return kVErrOutOfRange;
  // If the constructor could not make the object, the answer is null with kVOk, so a caller tests
  // the pointer as well as the code. GetPropertyVault answers in the same way.
  if (chosen) chosen->AddRef();
  *out = chosen;
  return kVOk;
}

VResult CFLVCodecInfo::GetPropertyVault(IVPropertyVault** vault) {
  if (!vault) return kVErrNullPointer;
  if (vault_) vault_->AddRef();
  *vault = vault_;
  return kVOk;
}

VResult CFLVCodecInfo::BeginPass(uint32_t) {
  ScopedLock guard(lock_);
  return kVOk;
}

VResult CFLVCodecInfo::EndPass(uint32_t, uint32_t, uint32_t) {
  ScopedLock guard(lock_);
  return kVOk;
}

VResult CFLVCodecInfo::EncodeSample(uint32_t, uint32_t, void**, uint32_t*, uint32_t*, uint32_t, HostTime) {
  ScopedLock guard(lock_);
  return kVOk;
}

VResult CFLVCodecInfo::Reserved16() {
  ScopedLock guard(lock_);
  return kVOk;
}
VResult CFLVCodecInfo::Reserved17() { return kVOk; }
VResult CFLVCodecInfo::Reserved18() { return kVOk; }
// kVWarnNotSupported is of the 0x4 class, so VSucceeded is true for it, yet the out argument has
// not been written; a caller has to compare with kVOk.
VResult CFLVCodecInfo::GetTimeline(IVTimeline**) { return kVWarnNotSupported; }
VResult CFLVCodecInfo::PassHostValue(void*) { return kVWarnNotSupported; }

VResult CFLVCodecInfo::SetOutputPath(const VWChar* path) {
  ScopedLock guard(lock_);
  if (!path) return kVErrNullPointer;
  outputPath_ = path;
  hasOutputPath_ = true;
  return kVOk;
}

VResult CFLVCodecInfo::GetOutputPath(VWChar* buffer, uint32_t* length) {
  if (!length) return kVErrNullPointer;
  ScopedLock guard(lock_);
  return CopyName(hasOutputPath_ ? outputPath_ : std::u16string(), buffer, length);
}

VResult CFLVCodecInfo::Reserved23() { return kVWarnNotSupported; }
VResult CFLVCodecInfo::Reserved24() { return kVWarnNotSupported; }
VResult CFLVCodecInfo::Reserved27() { return kVWarnNotSupported; }
VResult CFLVCodecInfo::Reserved28() { return kVWarnNotSupported; }
VResult CFLVCodecInfo::Reserved29() { return kVWarnNotSupported; }

VResult CFLVCodecInfo::ApplySettings(HostPreset* preset) {
  if (!preset) return kVErrNullPointer;
  // The state's lock comes before the object's (see video_codec_state.h).
  VideoCodecStateLock stateLock;
  ScopedLock guard(lock_);
  if (!vault_) return kVErrGeneric;
  IVPropertyVault* set = nullptr;
  const uint32_t kind = type_ == kCodecTypeVideo ? kStreamVideo : kStreamAudio;
  const VResult got = preset->GetCodecVault(kind, &set);
  // A preset without an audio vault leaves the audio properties as they are and is no error. For
  // video the preset's own code goes back to the caller.
  if (!set) return type_ == kCodecTypeVideo ? got : kVOk;
  const VResult r =
      type_ == kCodecTypeVideo ? ReadVideoProperties(set, vault_, &context_) : ReadAudioProperties(set, vault_);
  set->Release();
  return r;
}

// The hasBitrate flag tells whether kbps was read; the returned code does not, because a channel
// property that is found overwrites it. Where the properties are missing, the answer is 0 kbit/s
// and stereo.
VResult CFLVCodecInfo::ReadAudioChoice(int32_t* kbps, bool* mono, bool* hasBitrate) {
  VResult r = kVOk;
  *kbps = 0;
  *mono = false;
  *hasBitrate = false;
  {
    VaultProperty p(vault_, kPropIdAudioBitrate);
    TypedProperty<IVEnumLongProperty> e(p.get(), IID_EnumLongProperty);
    if (e) {
      r = e->GetSelectedValue(kbps);
      *hasBitrate = r == kVOk;
    }
  }
  {
    VaultProperty p(vault_, kPropIdAudioChannels);
    TypedProperty<IVEnumProperty> e(p.get(), IID_EnumProperty);
    if (e) {
      uint32_t id = 0;
      r = e->GetSelectedId(&id);
      *mono = r == kVOk && id == 3;
    }
  }
  return r;
}

// In the cases that set the size before they test data, a null data asks for the size alone. An
// unknown type leaves every argument untouched.
VResult CFLVCodecInfo::GetCapability(uint32_t type, void*, void* data, uint32_t* size, void* valueA, uint32_t* valueB) {
  if (!size) return kVErrNullPointer;
  int32_t kbps = 0;
  bool mono = false, hasBitrate = false;
  VResult r = kVOk;
  switch (type) {
    case 1:
    case 4:
    case 64:
    case 1024: {
      const uint32_t v = type == 1 ? 1 : type == 4 ? 64 : type == 64 ? 0x40000000u : 0;
      *size = 4;
      if (data) PutU32(data, 0, v);
      return kVOk;
    }
    // Type 32 answers the channel count in 4 bytes; 8 and 16 answer a 1 followed by the value.
    // Stereo at 64 kbit/s thus gives 1 and 22050 for type 16. The data is filled from the defaults
    // even when r reports a failure.
    case 8:
    case 16:
    case 32:
      r = ReadAudioChoice(&kbps, &mono, &hasBitrate);
      if (type == 32) {
        *size = 4;
        if (data) PutU32(data, 0, mono ? 1 : 2);
      } else {
        *size = 8;
        if (data) {
          PutU32(data, 0, 1);
          PutU32(data, 1, type == 8 ? (mono ? kHostChannelsMono : kHostChannelsStereo) : SampleRateFor(mono, kbps));
        }
      }
      return r;
    case 2048: {
      uint8_t alpha = 0;
      {
        VaultProperty p(vault_, kPropIdEncodeAlphaChannel);
        TypedProperty<IVBoolProperty> b(p.get(), IID_BoolProperty);
        if (b) r = b->GetBool(&alpha);
      }
      *size = 4;
      if (data) PutU32(data, 0, 0x780080);
      if (valueB) *valueB = 4;
      if (valueA) PutU32(valueA, 0, alpha ? 0x80000u : 0x200000u);
      return r;
    }
    case 8193:
      if (data) {
        *size = 8;
        PutU32(data, 0, 1);
        PutU32(data, 1, 1);
      }
      return kVOk;
    case 0x8000:
      *size = 1;
      if (data) *static_cast<uint8_t*>(data) = 0;
      return kVOk;
    default:
      return kVWarnNotSupported;
  }
}

VResult CFLVCodecInfo::GetVideoOutputProperties(VideoOutputProperties* record) {
  if (!record) return kVErrNullPointer;
  const uint32_t declared = record->size;
  // A smaller record gets nothing, and the code is still kVOk. From 64 bytes on, Put decides field
  // by field: exactly 64 brings width and height but no bitrate.
  if (declared < 64) return kVOk;
  uint32_t num, den = 1000, width, height, vbr;
  double bitrate;
  {
    VideoCodecStateLock stateLock;
    const VideoCodecState& s = stateLock.State();
    // The frame rate is answered as a fraction: NTSC is 30000/1001, about 29.97, and other rates
    // are in thousandths, so 25 frames per second becomes 25000/1000.
    if (s.frameRateId == kFrameRateIdNTSC) {
      num = 30000;
      den = 1001;
    } else if (s.frameRateId == kFrameRateIdSameAsSource) {
      num = SaturatingU32(double(s.sourceFrameRate * 1000.0f));
    } else {
      num = SaturatingU32(double(s.frameRate * 1000.0f));
    }
    // A rate of 0 is replaced: 30000 over the 1000 still in den means 30 frames per second.
    if (num == 0) num = 30000;
    width = s.width;
    height = s.height;
    bitrate = s.bitrateKbps * 1000.0;
    vbr = s.bitrateType == 0 ? 1 : 0;
  }
  Put<uint32_t>(record, declared, 4, 0);
  Put<uint32_t>(record, declared, 8, 1);
  Put<uint32_t>(record, declared, 12, 1);
  Put<uint32_t>(record, declared, 16, num);
  Put<uint32_t>(record, declared, 20, den);
  Put<uint32_t>(record, declared, 24, width);
  Put<uint32_t>(record, declared, 28, height);
  Put<uint32_t>(record, declared, 48, uint32_t(uint64_t(width) * 4));
  Put<uint32_t>(record, declared, 52, 128);
  Put<double>(record, declared, 64, bitrate);
  Put<uint32_t>(record, declared, 84, vbr);
  Put<uint8_t>(record, declared, 88, 0);
  Put<uint8_t>(record, declared, 89, 1);
  return kVOk;
}

VResult CFLVCodecInfo::GetAudioOutputProperties(AudioOutputProperties* record) {
  if (!record) return kVErrNullPointer;
  const uint32_t declared = record->size;
  if (declared < 64) return kVOk;
  int32_t kbps = 0;
  bool mono = false, hasBitrate = false;
  ReadAudioChoice(&kbps, &mono, &hasBitrate);
  Put<uint32_t>(record, declared, 12, mono ? kHostChannelsMono : kHostChannelsStereo);
  Put<uint32_t>(record, declared, 16, 1);
  Put<uint32_t>(record, declared, 20, 64);
  // Asks GetCapability so that the record and the capability give the same sample rate. The first
  // word is the leading 1, so the rate is in answer[1].
  uint32_t answer[2] = {0, 0};
  uint32_t size = 0;
  GetCapability(16, nullptr, answer, &size, nullptr, nullptr);
  if (size >= 8) Put<uint32_t>(record, declared, 24, answer[1]);
  Put<uint8_t>(record, declared, 56, 1);
  if (hasBitrate) {
    Put<double>(record, declared, 64, double(kbps) * 1000.0);
    Put<uint8_t>(record, declared, 112, 1);
  }
  return kVOk;
}

VResult CFLVCodecInfo::SetContainerFormat(uint32_t) { return kVOk; }
VResult CFLVCodecInfo::PreparePass(uint32_t) { return kVOk; }
VResult CFLVCodecInfo::Reserved5() { return kVOk; }
VResult CFLVCodecInfo::SetPacketCallback(VPacketCallback, void*) { return kVOk; }

VResult CFLVCodecInfo::SetHostCallback(StreamContext* host) {
  ScopedLock guard(lock_);
  // The new reference is taken before the old one is dropped, since both may be the same object
  // and this its last reference. A null host clears the callback.
  if (host) host->AddRef();
  if (hostCallback_) hostCallback_->Release();
  hostCallback_ = host;
  context_.SetHostCallback(host);
  return kVOk;
}

VResult CFLVCodecInfo::GetHostCallback(StreamContext** host) {
  if (!host) return kVErrNullPointer;
  ScopedLock guard(lock_);
  if (hostCallback_) hostCallback_->AddRef();
  *host = hostCallback_;
  return kVOk;
}

VResult CFLVCodecInfo::RegisterCallbacks() {
  if (!mediator_ || type_ != kCodecTypeVideo) return kVOk;
  // clang-format off
  static constexpr uint32_t kCommon[] = {
      kPropIdEncodeAlphaChannel, kPropIdAudioBitrate,      kPropIdResizeVideo,
      kPropIdFrameWidth,         kPropIdFrameHeight,       kPropIdFrameRate,
      kPropIdSetKeyFrameDistance, kPropIdKeyframeDistance, kPropIdBitrateEncoding,
      kPropIdBitrateType,        kPropIdEncodingPass,      kPropIdBitrateLevel,
      kPropIdVideoBitrate,       kPropIdMaxBitrateKbps,    kPropIdMinBitrateKbps};
  // clang-format on
  // clang-format off
  static constexpr uint32_t kVP6[] = {kPropIdMinBitratePercent, kPropIdMaxBitratePercent,
                                      kPropIdBitrateVariability, kPropIdSimpleProfile,
                                      kPropIdUndershootPercent, kPropIdQuality};
  ScopedLock guard(lock_);
  auto add = [&](uint32_t id) {
    uint32_t registration = 0;
    // The mediator is given the address of context_, so the object must not go before
    // UnregisterCallbacks has run. An id that is refused is passed over, and RegisterCallbacks
    // still answers kVOk.
    if (mediator_->AddPropertyCallback(id, &PropertyChangedCallback, &context_, &registration) ==
        kVOk)
      registrations_.push_back(registration);
  };
  // clang-format on
  for (uint32_t id : kCommon) add(id);
  if (codecIndex_ == kCodecIndexVP6)
    for (uint32_t id : kVP6) add(id);
  return kVOk;
}

VResult CFLVCodecInfo::UnregisterCallbacks() {
  ScopedLock guard(lock_);
  if (mediator_)
    for (uint32_t registration : registrations_) mediator_->RemovePropertyCallback(registration);
  registrations_.clear();
  return kVOk;
}

void CFLVCodecInfo::EmptyVault() {
  if (!vault_) return;
  uint32_t count = 0;
  vault_->GetPropertyCount(&count);
  for (uint32_t i = 0; i < count; ++i) {
    IVProperty* p = nullptr;
    if (vault_->GetPropertyAt(i, &p) != kVOk || !p) continue;
    if (mediator_) mediator_->UnregisterProperty(p);
    // The link is not a counted reference, so a property that someone else still holds must not
    // keep it after this object lets the mediator go.
    p->SetMediator(nullptr);
    p->Release();
  }
  // Removal waits until the loop is over, so the indexes stay fixed while it runs.
  vault_->RemoveAllProperties();
}

// Covers the properties that are in the vault at the time of the call, so the tree has to be built
// first.
void CFLVCodecInfo::RegisterVaultWithMediator() {
  if (!vault_ || !mediator_) return;
  uint32_t count = 0;
  vault_->GetPropertyCount(&count);
  for (uint32_t i = 0; i < count; ++i) {
    IVProperty* p = nullptr;
    if (vault_->GetPropertyAt(i, &p) != kVOk || !p) continue;
    // Registered before it is linked: the mediator's hold keeps the link
    // valid (the link itself is no reference).
    mediator_->RegisterProperty(p);
    p->SetMediator(mediator_);
    p->Release();
  }
}
