#include "shell/media.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/core/core.h"
#include "platform/foundation/strings.h"
#include "platform/properties/properties.h"
#include "shell/entry_points.h"
#include "shell/error_report.h"
#include "shell/property_lookup.h"

namespace {

uint32_t CodecIdOf(IVCodecInfo* codec) {
  uint32_t id = 0;
  if (codec) codec->GetCodecID(&id);
  return id;
}

}  // namespace

std::vector<uint32_t> AllowedCodecIds(uint32_t streamKind, uint32_t formatFourCC,
                                      uint32_t muxType) {
  if (muxType == kMuxTypeF4V) {
    if (streamKind == kStreamVideo) return {kCodecIdH264};
    if (formatFourCC == kFormatF4VReview) return {kCodecIdAACA};
    return {kCodecIdAACA, kCodecIdAAC1, kCodecIdAAC2};
  }
  // FLV carries the host's H.264 and AAC as well, after the own codecs.
  if (streamKind == kStreamVideo) return {kCodecIdVP6, kCodecIdH264};
  return {kCodecIdMP3, kCodecIdAACA, kCodecIdAAC1, kCodecIdAAC2};
}

bool IsCodecAllowed(uint32_t streamKind, uint32_t formatFourCC, uint32_t muxType, uint32_t id) {
  const std::vector<uint32_t> ids = AllowedCodecIds(streamKind, formatFourCC, muxType);
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

bool ParseULongFromUTF16(const VWChar* text, void*, uint32_t* value) {
  if (!value) return false;
  traskcore::iUTF16StringStream in(text ? std::u16string(text) : std::u16string());
  in >> *value;
  return !in.fail() && !in.bad();
}

// ---- CFLVMedia ----

CFLVMedia::CFLVMedia(uint32_t streamKind, LexonService* lexon, IVPropertyMediator* mediator,
                     IVServicesManager* services, StreamContext* context, uint32_t formatFourCC)
    : services_(services),
      lexon_(lexon),
      kind_(streamKind),
      format_(formatFourCC),
      mediator_(mediator),
      context_(context) {
  ScopedLock guard(lock_);
  AddOwnCodecs();
  AddHostCodecs();
  // The first codec is selected so that its properties join the mediator.
  if (!offered_.empty()) SelectCodec(offered_.front().codec.Get());
  vault_ = RefPtr<IVPropertyVault>::Adopt(new Quarry::CVPropertyVault(services));
}

CFLVMedia::~CFLVMedia() {
  ScopedLock guard(lock_);
  // The selected codec's properties leave the mediator while both are
  // certainly alive; everything else goes with the members, the services
  // manager last.
  OnCodecSelected(kind_, selected_.Get(), nullptr, mediator_.Get());
  selected_.Reset();
}

void CFLVMedia::AddOwnCodecs() {
  RefPtr<IVCodecIterator> it;
  if (VGetCodecIterator(int32_t(kind_), it.Out(), services_.Get(), mediator_.Get(), lexon_.Get()) !=
      kVOk)
    it.Detach();
  if (!it) return;
  uint32_t n = 0;
  it->GetCodecCount(&n);
  for (uint32_t i = 0; i < n; ++i) {
    RefPtr<IVCodecInfo> codec;
    if (it->CreateCodecInfo(i, codec.Out()) != kVOk || !codec) {
      codec.Detach();
      continue;
    }
    CodecEntry e{codec, it, CodecIdOf(codec.Get())};
    all_.push_back(e);
    offered_.push_back(e);
  }
}

void CFLVMedia::AddHostCodecs() {
  // Acquired and released with the same version, so the host's count of
  // outstanding acquisitions stays balanced.
  ServiceLease lease(services_.Get(), kServiceCodecInfo, 0);
  auto* info = lease.As<CodecInfoService>();
  if (!info) return;
  const uint32_t want = kind_ == kStreamVideo ? kHostCodecVideo : kHostCodecAudio;
  const uint32_t count = info->GetCodecCount();
  for (uint32_t c = 0; c < count; ++c) {
    uint32_t fourcc = 0, flags = 0, names = 0;
    info->GetCodecFourCC(c, &fourcc);
    info->GetCodecFlags(c, &flags);
    info->GetCodecNameCount(c, &names);
    if (!(flags & want)) continue;
    bool taken = false;
    for (uint32_t n = 0; n < names && !taken; ++n) {
      const VWChar* name = nullptr;
      if (info->GetCodecName(c, n, &name) != kVOk || !name) continue;
      taken = Quarry::StringUtils::VWCompare(name, kHostCodecNameH264) == 0 ||
              Quarry::StringUtils::VWCompare(name, kHostCodecNameAAC) == 0;
    }
    if (!taken) continue;
    RefPtr<IVCodecIterator> it;
    if (info->CreateCodecIterator(c, mediator_.Get(), services_.Get(), it.Out()) != kVOk)
      it.Detach();
    if (!it) continue;
    uint32_t n = 0;
    it->GetCodecCount(&n);
    for (uint32_t i = 0; i < n; ++i) {
      RefPtr<IVCodecInfo> codec;
      if (it->CreateCodecInfo(i, codec.Out()) != kVOk || !codec) {
        codec.Detach();
        continue;
      }
      if (kind_ == kStreamVideo) {
        auto adv = QueryAs<IVFLVAdvancedVideoCodec>(codec.Get(), IID_IVFLVAdvancedVideoCodec);
        if (!adv) continue;
        adv->SetContainerFormat(format_);
      } else {
        auto adv = QueryAs<AdvancedAudioCodec>(codec.Get(), IID_AdvancedAudioCodec);
        if (!adv) continue;
        adv->SetContainerFormat(format_);
      }
      CodecEntry e{codec, it, CodecIdOf(codec.Get())};
      all_.push_back(e);
      offered_.push_back(e);
    }
  }
}

VResult CFLVMedia::QueryInterface(const _VGUID& iid, void** out) {
  return QuerySingleInterface<IVMedia>(this, IID_IVMedia, iid, out);
}

uint32_t CFLVMedia::AddRef() { return LockedAddRef(lock_, refs_); }
uint32_t CFLVMedia::Release() { return LockedRelease(lock_, refs_, this); }

VResult CFLVMedia::GetCodecCount(uint32_t* count) {
  if (!count) return kVErrNullPointer;
  ScopedLock guard(lock_);
  *count = uint32_t(offered_.size());
  return kVOk;
}

VResult CFLVMedia::GetSelectedCodecName(void* record, void* required) {
  if (!required) return kVErrNullPointer;
  RefPtr<IVCodecInfo> codec;
  {
    ScopedLock guard(lock_);
    codec = selected_;
  }
  if (!codec) return kVErrBadData;
  uint32_t length = 0;
  codec->GetCodecName(nullptr, &length);
  if (record) {
    auto* r = static_cast<uint8_t*>(record);
    uint8_t* names = r + 16;
    const uint32_t one = 1, zero = 0;
    std::memcpy(r, &names, sizeof names);
    std::memcpy(r + 8, &one, sizeof one);
    std::memcpy(r + 24, &zero, sizeof zero);
    codec->GetCodecName(reinterpret_cast<VWChar*>(r + 32), &length);
  }
  return kVOk;
}

VResult CFLVMedia::GetCodec(uint32_t index, IVCodecInfo** codec) {
  if (!codec) return kVErrNullPointer;
  ScopedLock guard(lock_);
  if (index >= offered_.size()) return kVErrOutOfRange;
  RefPtr<IVCodecInfo> c = offered_[index].codec;
  *codec = c.Detach();
  return *codec ? kVOk : kVWarnNoCodecObject;
}

VResult CFLVMedia::SelectCodec(IVCodecInfo* codec) {
  ScopedLock guard(lock_);
  OnCodecSelected(kind_, selected_.Get(), codec, mediator_.Get());
  selected_ = RefPtr<IVCodecInfo>(codec);
  return kVOk;
}

VResult CFLVMedia::GetSelectedCodec(IVCodecInfo** codec) {
  ScopedLock guard(lock_);
  return HandOut(selected_, codec);
}

bool CFLVMedia::SelectedCodecId(uint32_t* id) {
  RefPtr<IVCodecInfo> codec;
  GetSelectedCodec(codec.Out());
  if (!codec) return false;
  *id = CodecIdOf(codec.Get());
  return true;
}

VResult CFLVMedia::GetStreamKind(uint32_t* kind) {
  if (!kind) return kVErrNullPointer;
  *kind = kind_;
  return kVOk;
}

VResult CFLVMedia::GetPropertyVault(IVPropertyVault** vault) { return HandOut(vault_, vault); }

VResult CFLVMedia::SetStreamContext(StreamContext* context) {
  ScopedLock guard(lock_);
  context_ = RefPtr<StreamContext>(context);
  for (const CodecEntry& e : offered_) {
    if (auto adv = QueryAs<IVFLVAdvancedVideoCodec>(e.codec.Get(), IID_IVFLVAdvancedVideoCodec))
      adv->SetHostCallback(context);
  }
  return kVOk;
}

VResult CFLVMedia::GetStreamContext(StreamContext** context) {
  ScopedLock guard(lock_);
  return HandOut(context_, context);
}

VResult CFLVMedia::CheckCodecCompatibility(uint32_t muxType, uint8_t replaceSelection) {
  ScopedLock guard(lock_);
  uint32_t current = 0;
  const bool hasSelection = SelectedCodecId(&current);
  const std::vector<uint32_t> allowed = AllowedCodecIds(kind_, format_, muxType);
  const bool currentAllowed =
      hasSelection && std::find(allowed.begin(), allowed.end(), current) != allowed.end();
  auto report = [&] {
    return LogError(
        nullptr, services_.Get(), lexon_.Get(), kVErrCodecIncompatible,
        kind_ == kStreamAudio ? kLexonIncompatibleAudioCodec : kLexonIncompatibleVideoCodec,
        nullptr);
  };
  if (!replaceSelection) return (hasSelection && !currentAllowed) ? report() : kVOk;

  offered_.clear();
  for (uint32_t id : allowed)
    for (const CodecEntry& e : all_)
      if (e.id == id) offered_.push_back(e);

  if (offered_.empty()) {
    // An incompatible codec must not stay selected: the encode would write
    // it into a container that cannot carry it.
    if (hasSelection && !currentAllowed) SelectCodec(nullptr);
    return report();
  }
  const bool currentOffered =
      hasSelection && std::any_of(offered_.begin(), offered_.end(),
                                  [&](const CodecEntry& e) { return e.id == current; });
  if (!currentOffered) SelectCodec(offered_.front().codec.Get());
  return kVOk;
}

VResult CFLVMedia::ApplyPresetStream(HostPreset* preset) {
  if (!preset) return kVErrNullPointer;
  uint32_t length = 0;
  VResult r = preset->GetCodecIdText(kind_, nullptr, &length);
  if (r != kVOk) return r;
  std::unique_ptr<VWChar[]> text(new (std::nothrow) VWChar[size_t(length) + 1]());
  if (!text) return kVErrOutOfMemory;
  r = preset->GetCodecIdText(kind_, text.get(), &length);
  if (r != kVOk) return r;
  text[length] = 0;
  uint32_t id = 0;
  if (!ParseULongFromUTF16(text.get(), nullptr, &id)) id = 0;

  RefPtr<IVCodecInfo> found;
  {
    ScopedLock guard(lock_);
    for (uint32_t i = 0; i < offered_.size() && !found; ++i)
      if (CodecIdOf(offered_[i].codec.Get()) == id) GetCodec(i, found.Out());
    if (found) SelectCodec(found.Get());
  }
  if (!found) return id == 0 ? kVWarnSparkPreset : kVWarnNoCodecObject;
  found->ApplySettings(preset);
  return kVOk;
}

VResult CFLVMedia::GetRefusalCode(uint32_t, void* required) {
  if (!required) return kVErrNullPointer;
  switch (kind_) {
    case kStreamAudio:
      return kVErrAudioStream;
    case kStreamVideo:
      return kVErrVideoStream;
    default:
      return kVErrBadStreamKind;
  }
}

void CFLVMedia::OnCodecSelected(uint32_t, IVCodecInfo* oldCodec, IVCodecInfo* newCodec,
                                IVPropertyMediator* mediator) {
  if (oldCodec) {
    ForEachProperty(VaultOf(oldCodec).Get(), [&](IVProperty* p) {
      if (mediator) mediator->UnregisterProperty(p);
      p->SetMediator(nullptr);
    });
    if (auto adv = QueryAs<IVFLVAdvancedVideoCodec>(oldCodec, IID_IVFLVAdvancedVideoCodec))
      adv->UnregisterCallbacks();
  }
  if (newCodec) {
    RefPtr<IVPropertyVault> vault = VaultOf(newCodec);
    if (auto adv = QueryAs<IVFLVAdvancedVideoCodec>(newCodec, IID_IVFLVAdvancedVideoCodec))
      adv->RegisterCallbacks();
    ForEachProperty(vault.Get(), [&](IVProperty* p) {
      if (mediator) mediator->RegisterProperty(p);
      p->SetMediator(mediator);
    });
  }
}

// ---- CFLVMetadata ----

CFLVMetadata::CFLVMetadata(LexonService* lexon, IVServicesManager* services)
    : services_(services),
      lexon_(lexon),
      first_(RefPtr<IVPropertyVault>::Adopt(new Quarry::CVPropertyVault(services))),
      second_(RefPtr<IVPropertyVault>::Adopt(new Quarry::CVPropertyVault(services))) {}

CFLVMetadata::~CFLVMetadata() = default;

VResult CFLVMetadata::QueryInterface(const _VGUID& iid, void** out) {
  return QuerySingleInterface<IVMetaData>(this, IID_IVMetaData, iid, out);
}

uint32_t CFLVMetadata::AddRef() { return LockedAddRef(lock_, refs_); }
uint32_t CFLVMetadata::Release() { return LockedRelease(lock_, refs_, this); }

VResult CFLVMetadata::ReservedB(void* value) {
  if (!value) return kVErrNullPointer;
  return Supported();
}

VResult CFLVMetadata::ReservedC(uint32_t, uint32_t, void* c, uint32_t, uint32_t, void* f, uint32_t,
                                void* h) {
  if (!c && !f && !h) return kVErrNullPointer;
  return Supported();
}

VResult CFLVMetadata::ReservedD() {
  ScopedLock guard(lock_);
  return Supported();
}
VResult CFLVMetadata::ReservedE() {
  ScopedLock guard(lock_);
  return Supported();
}
VResult CFLVMetadata::ReservedF() {
  ScopedLock guard(lock_);
  return Supported();
}

VResult CFLVMetadata::GetInfo(uint32_t type, uint32_t, void* buffer, uint32_t* size) {
  if (!size) return kVErrNullPointer;
  switch (type) {
    case 1:
      *size = 1;
      if (buffer) *static_cast<uint8_t*>(buffer) = uint8_t(support_ & 1);
      return kVOk;
    case 2: {
      *size = 4;
      const uint32_t zero = 0;
      if (buffer) std::memcpy(buffer, &zero, sizeof zero);
      return kVOk;
    }
    default:
      return kVWarnUnknownInfo;
  }
}

VResult CFLVMetadata::SetValue(uint32_t value) {
  value_ = value;
  return kVOk;
}

VResult CFLVMetadata::GetValue(uint32_t* value) {
  if (!value) return kVErrNullPointer;
  *value = value_;
  return kVOk;
}

VResult CFLVMetadata::GetPropertyVault(IVPropertyVault** vault) { return HandOut(first_, vault); }

VResult CFLVMetadata::GetSecondPropertyVault(IVPropertyVault** vault) {
  return HandOut(second_, vault);
}
