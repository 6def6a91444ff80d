// The property trees of the codec descriptions: what the host shows for the
// VP6 video codec and the MP3 audio codec, with ids, ranges, defaults and
// entries.  Property classes are the host property library's.
#include "platform/mediatypes/frame_rate.h"
#include "platform/properties/properties.h"
#include "sdk/property_ids.h"
#include "settings/codec_info.h"
#include "settings/frame_rates.h"
#include "settings/lexon_keys.h"
#include "settings/source_hints.h"

using namespace Quarry;

namespace {

constexpr uint32_t kFlags9 = kPropFlagVisible | kPropFlagStandard;
constexpr uint32_t kFlags12 = kPropFlagReadOnly | kPropFlagStandard;
constexpr uint32_t kFlags13 = kPropFlagVisible | kPropFlagReadOnly | kPropFlagStandard;
constexpr uint32_t kBitrateMarker = 1;

// Group values the host gives the three video groups and two audio groups.
constexpr uint32_t kGroupBasic = 6;
constexpr uint32_t kGroupBitrate = 2;
constexpr uint32_t kGroupAdvanced = 10;

struct FrameRateEntry {
  const char* key;
  uint32_t id;
  // The length of one frame, not a rate, so a slower rate has the larger number; the
  // same-as-source entry carries 0 because it has no fixed length.
  int64_t ticks;
};

// The entries in the order the user sees them; the custom entry starts with
// the NTSC rate as its data.
const FrameRateEntry kFrameRateEntries[] = {
    {lexon::kRateSameAsSource, kFrameRateIdSameAsSource, 0},
    {lexon::kRate1, kFrameRateId1, FrameRate::FromFramesPerSecond(1.0).GetTicksPerFrame()},
    {lexon::kRate5, kFrameRateId5, FrameRate::FromFramesPerSecond(5.0).GetTicksPerFrame()},
    {lexon::kRate8, kFrameRateId8, FrameRate::FromFramesPerSecond(8.0).GetTicksPerFrame()},
    {lexon::kRate10, kFrameRateId10, kFrameRate_Video10},
    {lexon::kRate12, kFrameRateId12, kFrameRate_Video12},
    {lexon::kRate12_5, kFrameRateId12_5, kFrameRate_Video12_5},
    {lexon::kRate15, kFrameRateId15, kFrameRate_Video15},
    {lexon::kRate24, kFrameRateId24, kFrameRate_Film24},
    {lexon::kRate25, kFrameRateId25, kFrameRate_VideoPAL},
    {lexon::kRate29_97, kFrameRateIdNTSC, kFrameRate_VideoNTSC},
    {lexon::kRate30, kFrameRateId30, kFrameRate_Video30},
    {lexon::kRateCustom, kFrameRateIdCustom, kFrameRate_VideoNTSC},
};

// Hands a new property to the vault and drops the builder's reference.
template <class P>
void AddToVault(IVPropertyVault* vault, P* property) {
  // The property arrives with the one reference its creation gave it. AddProperty has to take a
  // reference of its own, because the Release here ends the builder's. Set flags, entries and
  // selection before this call, and do not touch the pointer after it.
  vault->AddProperty(property);
  property->Release();
}

}  // namespace

// With refresh 0 the vault is emptied and built anew; any other value only updates properties that
// are already there.
VResult CFLVCodecInfo::BuildVideoProperties(uint32_t refresh) {
  // RefreshVideoTree uses vault_ without testing it, so this test guards that path too.
  if (!vault_) return kVWarnNoVault;
  VideoCodecStateLock stateLock;
  if (refresh != 0) return RefreshVideoTree();
  try {
    return BuildVideoTree();
  } catch (const std::bad_alloc&) {
    // What was added stays in the vault, unregistered.
    return kVOk;
  }
}

// Fills the vault partly from the shared state and partly from fixed starting values. Each group
// is added before the properties that name its id as their parent.
VResult CFLVCodecInfo::BuildVideoTree() {
  if (!vault_) return kVWarnNoVault;
  VideoCodecStateLock stateLock;
  VideoCodecState& s = stateLock.State();
  // The ids below are the same on each build, so the earlier tree has to go first.
  EmptyVault();
  IVServicesManager* sv = services_;
  // T returns its text by value, so a c_str() pointer taken from it is valid only until the end of
  // the full expression that uses it.
  auto T = [&](const char* key) { return Text(key); };
  auto group = [&](uint32_t id, uint32_t value, const char* name, const char* desc) {
    AddToVault(vault_, new CVGroupProperty(T(name).c_str(), T(desc).c_str(), 0, id, value, 0, sv, nullptr));
  };
  auto boolean = [&](uint32_t parent, uint32_t id, uint8_t value, const char* name, const char* desc, uint32_t flags) {
    auto* p = new CVBoolProperty(T(name).c_str(), T(desc).c_str(), parent, id, value, value, sv, nullptr);
    p->SetOwnerId(ownerId_);
    // Flags of 0 mean no SetFlags call at all: the property keeps what its constructor gave it,
    // which is not the same as clearing the flags.
    if (flags) p->SetFlags(flags);
    AddToVault(vault_, p);
  };
  // Unlike the boolean and size helpers, this one sets no owner id. Callers pass precision 2 and
  // the bitrate mark for kilobit rates, and precision 0 without the mark for percentages.
  auto floating = [&](uint32_t parent, uint32_t id, double value, double lo, double hi, const char* name,
                      const char* desc, bool bitrate, uint32_t precision, uint32_t flags) {
    auto* p = new CVFloatProperty(T(name).c_str(), T(desc).c_str(), parent, id, kPropKindFloat, value, value, lo, hi,
                                  sv, nullptr);
    if (bitrate) p->SetHostValue(kBitrateMarker);
    p->SetPrecision(precision);
    if (flags) p->SetFlags(flags);
    AddToVault(vault_, p);
  };
  auto enumeration = [&](uint32_t parent, uint32_t id, const char* name, const char* desc) {
    return new CVEnumProperty(T(name).c_str(), T(desc).c_str(), parent, id, sv, nullptr, kPropKindInt32);
  };

  group(kPropIdBasicVideoGroup, kGroupBasic, lexon::kGroupBasicVideoName, lexon::kGroupBasicVideoDesc);
  group(kPropIdVideoBitrateGroup, kGroupBitrate, lexon::kGroupVideoBitrateName, lexon::kGroupVideoBitrateDesc);

  // Only the VP6 index gets alpha flags without read-only and the tuning values at the end; the
  // VBR and two-pass entries further down ask merely for an index other than 0.
  const bool vp6 = codecIndex_ == kCodecIndexVP6;
  boolean(kPropIdBasicVideoGroup, kPropIdEncodeAlphaChannel, s.encodeAlpha, lexon::kAlphaName, lexon::kAlphaDesc,
          vp6 ? kFlags9 : kFlags13);
  boolean(kPropIdBasicVideoGroup, kPropIdResizeVideo, s.resize, lexon::kResizeName, lexon::kResizeDesc, kFlags9);
  // This writes to the process-wide state, so a rebuild for one codec object sets the mark for the
  // others too.
  s.resizeUnlocked = 1;

  auto size = [&](uint32_t id, uint32_t value, int32_t max, const char* name, const char* desc) {
    auto* p = new CVLongProperty(T(name).c_str(), T(desc).c_str(), kPropIdBasicVideoGroup, id, kPropKindInt32,
                                 int32_t(value), int32_t(value), int32_t(kFrameSideMin), max, sv, nullptr);
    p->SetOwnerId(ownerId_);
    if (s.resize == 0) p->SetFlags(kFlags13);
    AddToVault(vault_, p);
  };
  // The ranges, 32 to 1920 and 32 to 1080, are the default bounds of FitFrameSize, so a size with
  // both sides known is within them once fitted with those defaults. The state's own maxWidth and
  // maxHeight are not consulted here.
  size(kPropIdFrameWidth, s.width, int32_t(kFrameWidthMax), lexon::kWidthName, lexon::kWidthDesc);
  size(kPropIdFrameHeight, s.height, int32_t(kFrameHeightMax), lexon::kHeightName, lexon::kHeightDesc);

  {
    auto* p = new CVExEnumProperty(T(lexon::kFrameRateName).c_str(), T(lexon::kFrameRateDesc).c_str(),
                                   kPropIdBasicVideoGroup, kPropIdFrameRate, kFrameRateIdCustom, 4, sv, nullptr);
    for (const FrameRateEntry& e : kFrameRateEntries)
      p->AddEnumStringAndSubData(T(e.key).c_str(), e.id, uint64_t(e.ticks));
    p->SetDirectCurSelById(kFrameRateId30);
    p->SetOwnerId(ownerId_);
    AddToVault(vault_, p);
  }

  group(kPropIdAdvancedVideoGroup, kGroupAdvanced, lexon::kGroupAdvancedVideoName, lexon::kGroupAdvancedVideoDesc);
  boolean(kPropIdAdvancedVideoGroup, kPropIdSetKeyFrameDistance, s.setKeyFrameDistance, lexon::kSetKeyFrameName,
          lexon::kSetKeyFrameDesc, kFlags9);
  {
    auto* p = new CVLongProperty(T(lexon::kKeyFrameName).c_str(), T(lexon::kKeyFrameDesc).c_str(),
                                 kPropIdAdvancedVideoGroup, kPropIdKeyframeDistance, kPropKindInt32,
                                 int32_t(s.keyFrameDistance), int32_t(s.keyFrameDistance), 1, 9999, sv, nullptr);
    p->SetOwnerId(ownerId_);
    // The distance gets the visible flag only while its switch is on. In a fresh state
    // setKeyFrameDistance is 0, so the property starts with a distance of 30 and without that
    // flag.
    p->SetFlags(s.setKeyFrameDistance ? kFlags9 : kPropFlagStandard);
    AddToVault(vault_, p);
  }
  boolean(kPropIdAdvancedVideoGroup, kPropIdRespectAspectRatio, s.maintainAspectRatio, lexon::kAspectName,
          lexon::kAspectDesc, kPropFlagStandard);

  {
    auto* p = enumeration(kPropIdVideoBitrateGroup, kPropIdBitrateEncoding, lexon::kBitrateEncodingName,
                          lexon::kBitrateEncodingDesc);
    p->AddEnumString(T(lexon::kBitrateEncodingCBR).c_str(), 0);
    p->SetDirectCurSelById(0);
    p->SetFlags(kFlags12);
    AddToVault(vault_, p);
  }
  {
    auto* p =
        enumeration(kPropIdVideoBitrateGroup, kPropIdBitrateType, lexon::kBitrateTypeName, lexon::kBitrateTypeDesc);
    // The ids follow bitrateType, CBR 1 and VBR 0, and do not match the place in the list:
    // selecting 1 below picks the first entry.
    p->AddEnumString(T(lexon::kBitrateTypeCBR).c_str(), 1);
    if (codecIndex_ != 0) p->AddEnumString(T(lexon::kBitrateTypeVBR).c_str(), 0);
    p->SetDirectCurSelById(1);
    AddToVault(vault_, p);
  }
  {
    auto* p = enumeration(kPropIdVideoBitrateGroup, kPropIdEncodingPass, lexon::kPassesName, lexon::kPassesDesc);
    p->AddEnumString(T(lexon::kPassesOne).c_str(), 1);
    // The id is the number of passes. One pass is always listed, so the selection of 1 below has
    // its entry even when this one is left out.
    if (codecIndex_ != 0 && twoPassOffered_) p->AddEnumString(T(lexon::kPassesTwo).c_str(), 2);
    p->SetDirectCurSelById(1);
    AddToVault(vault_, p);
  }
  {
    auto* p = enumeration(kPropIdVideoBitrateGroup, kPropIdBitrateLevel, lexon::kLevelName, lexon::kLevelDesc);
    p->AddEnumString(T(lexon::kLevelLow).c_str(), 1);
    p->AddEnumString(T(lexon::kLevelMedium).c_str(), 2);
    p->AddEnumString(T(lexon::kLevelHigh).c_str(), 3);
    p->AddEnumString(T(lexon::kLevelCustom).c_str(), 4);
    p->SetDirectCurSelById(s.bitrateLevel);
    AddToVault(vault_, p);
  }
  floating(kPropIdVideoBitrateGroup, kPropIdVideoBitrate, s.bitrateKbps, 5.0, 10000.0, lexon::kBitrateName,
           lexon::kBitrateDesc, true, 2, 0);
  // The kilobit limits start at the bit rate itself; the change rules
  // recompute them from their shares.
  floating(kPropIdVideoBitrateGroup, kPropIdMaxBitrateKbps, s.bitrateKbps, 5.0, 40000.0, lexon::kMaxKbpsName,
           lexon::kMaxKbpsDesc, true, 2, kFlags12);
  // A minimum is a share of the bit rate, so its floor lies below the 5.0 of the rate itself: 50
  // percent of 5 kilobits is 2.5.
  floating(kPropIdVideoBitrateGroup, kPropIdMinBitrateKbps, s.bitrateKbps, 2.0, 10000.0, lexon::kMinKbpsName,
           lexon::kMinKbpsDesc, true, 2, kFlags12);

  // The VP6 tuning values; another codec index stops here, unregistered.
  if (!vp6) return kVOk;

  floating(kPropIdVideoBitrateGroup, kPropIdMinBitratePercent, 80.0, 25.0, 100.0, lexon::kMinPercentName,
           lexon::kMinPercentDesc, false, 0, kPropFlagStandard);
  // The ceiling of 400 percent agrees with the range of the kilobit maximum above: four times the
  // highest bit rate, 10000, is 40000.
  floating(kPropIdVideoBitrateGroup, kPropIdMaxBitratePercent, 120.0, 100.0, 400.0, lexon::kMaxPercentName,
           lexon::kMaxPercentDesc, false, 0, kPropFlagStandard);
  floating(kPropIdVideoBitrateGroup, kPropIdBitrateVariability, 80.0, 0.0, 100.0, lexon::kVariabilityName,
           lexon::kVariabilityDesc, false, 0, kPropFlagStandard);
  boolean(kPropIdAdvancedVideoGroup, kPropIdSimpleProfile, 0, lexon::kSimpleProfileName, lexon::kSimpleProfileDesc,
          kFlags9);
  floating(kPropIdAdvancedVideoGroup, kPropIdUndershootPercent, 90.0, 0.0, 100.0, lexon::kUndershootName,
           lexon::kUndershootDesc, false, 0, 0);
  {
    auto* p = enumeration(kPropIdAdvancedVideoGroup, kPropIdQuality, lexon::kQualityName, lexon::kQualityDesc);
    p->AddEnumString(T(lexon::kQualitySpeed).c_str(), 1);
    p->AddEnumString(T(lexon::kQualityGood).c_str(), 2);
    p->AddEnumString(T(lexon::kQualityBest).c_str(), 3);
    p->SetDirectCurSelById(2);
    AddToVault(vault_, p);
  }
  // Registration comes after the last property is in the vault. Neither another codec index nor a
  // failed allocation reaches this line.
  RegisterVaultWithMediator();
  return kVOk;
}

// Looks each property up by id and adds none itself. A missing one does not stop the rest, because
// the results of the earlier steps are dropped and only the last is returned.
VResult CFLVCodecInfo::RefreshVideoTree() {
  VideoCodecStateLock stateLock;
  VideoCodecState* s = &stateLock.State();
  // Each step runs only for a property that exists; the answer is whether
  // the bit rate was found.
  auto with = [&](uint32_t id, auto apply) -> VResult {
    // The lookup hands out a counted reference, which is released right after apply; a callable
    // that wants to keep the pointer has to take its own.
    IVProperty* p = nullptr;
    const VResult found = vault_->GetPropertyById(id, &p);
    if (!p) return found != kVOk ? found : kVErrOutOfRange;
    apply(p);
    p->Release();
    return kVOk;
  };
  with(kPropIdSetKeyFrameDistance, [&](IVProperty* p) {
    IVBoolProperty* b = nullptr;
    p->QueryInterface(IID_BoolProperty, reinterpret_cast<void**>(&b));
    if (!b) return;
    b->SetDirectBool(s->setKeyFrameDistance);
    b->Release();
  });
  with(kPropIdKeyframeDistance, [&](IVProperty* p) { ExchangeKeyFrameDistance(p, kExchangeWrite, s); });
  with(kPropIdFrameRate, [&](IVProperty* p) { ExchangeFrameRate(p, kExchangeWrite, s); });
  with(kPropIdFrameHeight, [&](IVProperty* p) { ExchangeFrameHeight(p, kExchangeWrite, &context_); });
  with(kPropIdFrameWidth, [&](IVProperty* p) { ExchangeFrameWidth(p, kExchangeWrite, &context_); });
  return with(kPropIdVideoBitrate, [&](IVProperty* p) { ApplyBitrateLevel(p, kExchangeWrite, &context_); });
}

// Unlike BuildVideoTree, this does not empty the vault first, so it adds to whatever is there. It
// reads nothing from the shared video state and therefore takes no state lock.
void CFLVCodecInfo::BuildAudioTree() {
  if (!vault_) return;
  IVServicesManager* sv = services_;
  AddToVault(vault_,
             new CVGroupProperty(Text(lexon::kGroupBasicAudioName).c_str(), Text(lexon::kGroupBasicAudioDesc).c_str(),
                                 0, kPropIdBasicAudioGroup, kGroupBasic, 0, sv, nullptr));
  AddToVault(vault_, new CVGroupProperty(Text(lexon::kGroupAudioBitrateName).c_str(),
                                         Text(lexon::kGroupAudioBitrateDesc).c_str(), 0, kPropIdAudioBitrateGroup,
                                         kGroupBitrate, 0, sv, nullptr));
  {
    auto* p = new CVEnumLongProperty(Text(lexon::kAudioBitrateName).c_str(), Text(lexon::kAudioBitrateDesc).c_str(),
                                     kPropIdAudioBitrateGroup, kPropIdAudioBitrate, sv, nullptr);
    p->SetHostValue(kBitrateMarker);
    p->SetOwnerId(ownerId_);
    for (int32_t kbps : {16, 32, 48, 64, 80, 96, 128, 160, 192, 256}) p->AddEnumLongValue(kbps);
    p->SetDirectCurSelLongValue(256);
    AddToVault(vault_, p);
  }
  {
    auto* p = new CVEnumProperty(Text(lexon::kChannelsName).c_str(), Text(lexon::kChannelsDesc).c_str(),
                                 kPropIdBasicAudioGroup, kPropIdAudioChannels, sv, nullptr, kPropKindInt32);
    p->SetOwnerId(ownerId_);
    // Mono is listed first although stereo is the default.
    p->AddEnumString(Text(lexon::kChannelsMono).c_str(), 3);
    // The ids are not channel counts: mono is 3 and stereo 0, the same numbers as the channel mode
    // in an MPEG audio frame header. Selecting 0 below therefore picks the second entry.
    p->AddEnumString(Text(lexon::kChannelsStereo).c_str(), 0);
    p->SetDirectCurSelById(0);
    AddToVault(vault_, p);
  }
  if (mediator_) {
    uint32_t registration = 0;
    // The mediator is given the address of context_, so the context must outlive the registration.
    // The number is kept only on success, so a failed call leaves no entry in registrations_.
    if (mediator_->AddPropertyCallback(kPropIdAudioChannels, &PropertyChangedCallback, &context_, &registration) ==
        kVOk)
      registrations_.push_back(registration);
  }
}
