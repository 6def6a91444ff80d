// How the codec properties follow one another and the shared state: the
// exchange functions (one property <-> the state), the re-application of
// the state to a property, the mediator's change callback, and the rules by
// which a preset's property set is applied.
#include <algorithm>
#include <memory>
#include <string>

#include "platform/mediatypes/frame_rate.h"
#include "platform/properties/properties.h"
#include "sdk/property_ids.h"
#include "settings/codec_info.h"
#include "settings/frame_rates.h"
#include "settings/lexon_keys.h"
#include "settings/property_access.h"
#include "settings/source_hints.h"

using Quarry::CVModifiedPropIterator;

namespace {

// Keeps a VideoCodecState and a property vault in step: a value is read from one property into the
// state, and the properties that depend on it are then rewritten from the state.
// PropertyChangedCallback does this for one edited property, ReadVideoProperties for a whole
// preset set, and both hold a VideoCodecStateLock while they do. The mode bits steer the exchange
// functions: without the write bit they read, with it they write, and the notify bit picks the
// notifying setter over the direct one. Since dependents are computed from the state, the state
// must be updated before ApplyModifiedProperties runs.
constexpr uint32_t kFlags9 = kPropFlagVisible | kPropFlagStandard;
// The same flags as kFlags9 plus read-only. The rules switch between the two sets, so a locked
// property stays visible and merely stops being editable.
constexpr uint32_t kFlags13 = kPropFlagVisible | kPropFlagReadOnly | kPropFlagStandard;

bool Writes(uint32_t mode) { return (mode & kExchangeWrite) != 0; }
bool Notifies(uint32_t mode) { return (mode & kExchangeNotify) != 0; }

// Answers 0 for a null property, so callers can test bits without a check of their own.
uint32_t FlagsOf(IVProperty* p) {
  uint32_t f = 0;
  if (p) p->GetFlags(&f);
  return f;
}

// Changes only the given bits and keeps the rest, unlike the rules that store kFlags9 or kFlags13
// whole. p must not be null here, although FlagsOf would accept it.
void SetFlagBits(IVProperty* p, uint32_t bits, bool on) {
  const uint32_t f = FlagsOf(p);
  p->SetFlags(on ? (f | bits) : (f & ~bits));
}

// The pattern the other exchange functions follow: null and wrong-type properties are refused
// before the state is touched, and a failed read leaves the field as it was. A value read is
// normalised to 0 or 1.
VResult ExchangeBool(IVProperty* p, uint32_t mode, uint8_t& field) {
  if (!p) return kVErrNullPointer;
  TypedProperty<IVBoolProperty> b(p, IID_BoolProperty);
  if (!b) return kVErrPropertyType;
  if (!Writes(mode)) {
    uint8_t v = 0;
    const VResult r = b->GetBool(&v);
    if (r == kVOk) field = v ? 1 : 0;
    return r;
  }
  return Notifies(mode) ? b->SetBool(field) : b->SetDirectBool(field);
}

// The state holds unsigned values and the property signed ones, so anything above INT32_MAX is
// written as INT32_MAX instead of turning negative.
VResult WriteLong(IVLongProperty* l, uint32_t mode, uint32_t value) {
  const int32_t v = value > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(value);
  return Notifies(mode) ? l->SetLong(v) : l->SetDirectLong(v);
}

// The counterpart of WriteLong: a negative property value is stored as 0, so -5 does not become a
// huge unsigned number in the state. On failure the field keeps its value.
VResult ReadLong(IVLongProperty* l, uint32_t& field) {
  int32_t v = 0;
  const VResult r = l->GetLong(&v);
  if (r == kVOk) field = v < 0 ? 0 : uint32_t(v);
  return r;
}

VResult ExchangeDouble(IVProperty* p, uint32_t mode, double& field) {
  if (!p) return kVErrNullPointer;
  TypedProperty<IVFloatProperty> f(p, IID_FloatProperty);
  if (!f) return kVErrPropertyType;
  if (!Writes(mode)) {
    double v = 0;
    const VResult r = f->GetDouble(&v);
    if (r == kVOk) field = v;
    return r;
  }
  return Notifies(mode) ? f->SetDouble(field) : f->SetDirectCurValue(field);
}

VResult SelectId(IVEnumProperty* e, uint32_t mode, uint32_t id) {
  return Notifies(mode) ? e->SetSelectedId(id) : e->SetDirectCurSelById(id);
}

// The field takes the id of the selected entry, not its position. A read hands the field itself to
// the property, so a caller that must adjust the id before storing it passes a local instead, as
// the encoding pass rules do.
VResult ExchangeSelection(IVProperty* p, uint32_t mode, uint32_t& field) {
  if (!p) return kVErrNullPointer;
  TypedProperty<IVEnumProperty> e(p, IID_EnumProperty);
  if (!e) return kVErrPropertyType;
  if (!Writes(mode)) return e->GetSelectedId(&field);
  return SelectId(e.get(), mode, field);
}

// The per-cent properties are shown for two passes only.
VResult ExchangePercent(IVProperty* p, uint32_t mode, double& field, const VideoCodecState* s) {
  // s is not tested here; the callers do that before they pass a reference to one of its fields.
  // Visibility changes only on a write, and the value is written even while the property is
  // hidden, so it is there when two passes are chosen again.
  if (!p) return kVErrNullPointer;
  if (Writes(mode)) {
    TypedProperty<IVFloatProperty> f(p, IID_FloatProperty);
    if (!f) return kVErrPropertyType;
    SetFlagBits(p, kPropFlagVisible, s->passCount == 2);
  }
  return ExchangeDouble(p, mode, field);
}

// The frame size resizing off gives: the source's (the state's own for a
// side the source does not tell), brought into the range of the width and
// height properties with its aspect kept.  Every rule that takes the source
// size takes it from here, so the properties, the state and the output
// record all say the same size (a source taller than the height property
// allows would otherwise leave the properties refusing it while the state
// keeps it).
void SourceFrameSize(const VideoCodecState* s, uint32_t* width, uint32_t* height) {
  *width = s->sourceWidth != 0 ? s->sourceWidth : s->width;
  *height = s->sourceHeight != 0 ? s->sourceHeight : s->height;
  // Fitting comes after both sides are chosen because it needs the pair to keep the aspect. The
  // outputs may be the state's own fields, as in SubstituteSource: each side is read before it is
  // overwritten.
  FitFrameSize(width, height, s->maxWidth, s->maxHeight);
}

// The state's frame size follows the source when resizing is off.
void SubstituteSource(VideoCodecState* s) { SourceFrameSize(s, &s->width, &s->height); }

// The bit rate of a level: width x factor x height, kept inside the
// property's bounds; custom keeps the state's own rate.
VResult LevelRule(IVFloatProperty* f, VideoCodecState* s) {
  // Level 4 is the custom level: the state's rate is written as it stands, without the bounds
  // below, and the property becomes editable.
  if (s->bitrateLevel == 4) {
    const VResult r = f->SetDirectCurValue(s->bitrateKbps);
    f->SetFlags(kFlags9);
    return r;
  }
  const double factor = s->bitrateLevel == 1   ? kLevelFactorLow
                        : s->bitrateLevel == 2 ? kLevelFactorMedium
                        : s->bitrateLevel == 3 ? kLevelFactorHigh
                                               : 0.0;
  // The rate depends on the frame size, so width and height must be settled in the state first. A
  // level outside 1 to 4 gives factor 0 and keeps the rate the state had, which is still brought
  // into bounds and shown read-only.
  if (factor != 0.0) s->bitrateKbps = double(s->width) * factor * double(s->height);
  double lo = 0, hi = 0;
  // The bounded rate goes back into the state as well as the property, so limits computed later as
  // a share of it use the same number. With a minimum of 100, a computed 60 becomes 100 in both. A
  // bound the property cannot tell is skipped.
  if (f->GetMin(&lo) == kVOk && s->bitrateKbps < lo) s->bitrateKbps = lo;
  if (f->GetMax(&hi) == kVOk && s->bitrateKbps > hi) s->bitrateKbps = hi;
  const VResult r = f->SetDirectCurValue(s->bitrateKbps);
  f->SetFlags(kFlags13);
  return r;
}

// Serves both sides of the frame. A read only stores the value; a write also refreshes the lock
// and the range, which is why the size properties are re-applied after a resize change even when
// their numbers stay the same.
VResult ExchangeSize(IVProperty* p, uint32_t mode, CodecPropertyContext* c, bool width) {
  if (!p || !c || !c->state) return kVErrNullPointer;
  TypedProperty<IVLongProperty> l(p, IID_LongProperty);
  if (!l) return kVErrPropertyType;
  VideoCodecState* s = c->state;
  uint32_t& field = width ? s->width : s->height;
  if (!Writes(mode)) return ReadLong(l.get(), field);
  // The size is locked when resizing is off, and also when the resize property itself is
  // read-only, since the user could not then turn resizing on or off. A vault without that
  // property leaves the decision to the state.
  bool locked = s->resize == 0;
  {
    VaultProperty resize(c->vault, kPropIdResizeVideo);
    if (resize && (FlagsOf(resize.get()) & kPropFlagReadOnly)) locked = true;
  }
  p->SetFlags(locked ? kFlags13 : kFlags9);
  const uint32_t max = width ? s->maxWidth : s->maxHeight;
  // The range is set before the value so that the property judges the new value by the current
  // maximum. The field is lowered too: with a maximum of 1080, a state height of 2000 becomes 1080
  // in state and property alike. A value below kFrameSideMin is not raised here.
  l->SetRange(int32_t(kFrameSideMin), int32_t(std::min<uint32_t>(max, INT32_MAX)));
  if (field > max) field = max;
  return WriteLong(l.get(), mode, field);
}

// The Lexon text of a key through the context's service.
std::u16string ContextText(CodecPropertyContext* c, const char* key) {
  const VWChar* text = nullptr;
  if (!c->lexon || c->lexon->GetString(&text, key) != kVOk || !text) return std::u16string();
  return text;
}

}  // namespace

// ---- exchange functions ----

VResult CFLVCodecInfo::ApplyBitrateLevel(IVProperty* p, uint32_t mode, CodecPropertyContext* c) {
  // Three paths: a read stores the rate in the state, a notifying write sends the state's rate
  // unchanged, and only a silent write runs LevelRule, which may recompute the rate and sets the
  // flags. ApplyModifiedProperties uses the silent one.
  if (!p || !c || !c->state) return kVErrNullPointer;
  TypedProperty<IVFloatProperty> f(p, IID_FloatProperty);
  if (!f) return kVErrPropertyType;
  VideoCodecState* s = c->state;
  if (!Writes(mode)) return ExchangeDouble(p, mode, s->bitrateKbps);
  if (Notifies(mode)) return f->SetDouble(s->bitrateKbps);
  return LevelRule(f.get(), s);
}

VResult CFLVCodecInfo::ExchangeFrameWidth(IVProperty* p, uint32_t mode, CodecPropertyContext* c) {
  return ExchangeSize(p, mode, c, true);
}

VResult CFLVCodecInfo::ExchangeFrameHeight(IVProperty* p, uint32_t mode, CodecPropertyContext* c) {
  return ExchangeSize(p, mode, c, false);
}

VResult CFLVCodecInfo::ExchangeResizeVideo(IVProperty* p, uint32_t mode, CodecPropertyContext* c) {
  if (!p || !c || !c->state) return kVErrNullPointer;
  TypedProperty<IVBoolProperty> b(p, IID_BoolProperty);
  if (!b) return kVErrPropertyType;
  VideoCodecState* s = c->state;
  // Reading also records whether the property is editable in resizeUnlocked, and the write path
  // below turns that back into the read-only flag. With resizing off, the state's frame size is
  // replaced by the source's at once, so a size re-applied afterwards already shows it.
  if (!Writes(mode)) {
    const VResult r = ExchangeBool(p, mode, s->resize);
    if (s->resize == 0) SubstituteSource(s);
    s->resizeUnlocked = (FlagsOf(p) & kPropFlagReadOnly) == 0 ? 1 : 0;
    return r;
  }
  ExchangeBool(p, mode, s->resize);
  const uint32_t f = FlagsOf(p);
  // Only the read-only bit is changed and the property's other flags are kept. The answer is that
  // of SetFlags.
  const VResult r = p->SetFlags(s->resizeUnlocked ? (f & ~kPropFlagReadOnly) : (f | kPropFlagReadOnly));
  if (s->resize == 0) SubstituteSource(s);
  return r;
}

// A read takes the selected id. A write rebuilds the entry list first, because which entries exist
// depends on the pass count, and selects afterwards, since clearing the list removes the entries a
// selection would refer to.
VResult CFLVCodecInfo::UpdateQualityProperty(IVProperty* p, uint32_t mode, CodecPropertyContext* c) {
  if (!p || !c || !c->state) return kVErrNullPointer;
  TypedProperty<IVEnumProperty> e(p, IID_EnumProperty);
  if (!e) return kVErrPropertyType;
  VideoCodecState* s = c->state;
  if (!Writes(mode)) return e->GetSelectedId(&s->quality);
  // Speed is offered for one pass only.
  e->RemoveAllEnumStrings();
  if (s->passCount == 1) e->AddEnumString(ContextText(c, lexon::kQualitySpeed).c_str(), 1);
  e->AddEnumString(ContextText(c, lexon::kQualityGood).c_str(), 2);
  e->AddEnumString(ContextText(c, lexon::kQualityBest).c_str(), 3);
  VResult r = SelectId(e.get(), mode, s->quality);
  // The state may name an entry that was not added again. With quality 1 and two passes, entry 1
  // is missing; when selecting it fails, 2 is selected and stored in the state, so the two agree.
  if (r != kVOk) {
    r = SelectId(e.get(), mode, 2);
    s->quality = 2;
  }
  return r;
}

VResult CFLVCodecInfo::ExchangeFrameRate(IVProperty* p, uint32_t mode, VideoCodecState* s) {
  if (!p || !s) return kVErrNullPointer;
  // The extended form is asked first: it also answers the plain enum id.
  TypedProperty<IVExEnumProperty> ex(p, IID_ExEnumProperty);
  TypedProperty<IVEnumProperty> e(p, IID_EnumProperty);
  if (!e) return kVErrPropertyType;
  // The id and the rate are stored together, and only after the selection was read, so the state
  // does not pair a new id with an old rate. ex may be null here when the property has only the
  // plain enum form.
  if (!Writes(mode)) {
    uint32_t id = 0;
    const VResult r = e->GetSelectedId(&id);
    if (r != kVOk) return r;
    s->frameRateId = id;
    s->frameRate = FrameRateFromEnumId(id, ex.get());
    return r;
  }
  // The entry is selected before its ticks are set, because the sub data belongs to the current
  // selection. Entries other than the custom one get no ticks here.
  const VResult r = SelectId(e.get(), mode, s->frameRateId);
  if (ex && s->frameRateId == kFrameRateIdCustom && r == kVOk) {
    // The custom entry carries its rate as ticks per frame, as every reader
    // of the selection data expects.
    const uint64_t ticks = uint64_t(FrameRate::FromFramesPerSecond(double(s->frameRate)).GetTicksPerFrame());
    return Notifies(mode) ? ex->SetCurSelSubData(ticks) : ex->SetDirectCurSelSubData(ticks);
  }
  return r;
}

VResult CFLVCodecInfo::ExchangeKeyFrameDistance(IVProperty* p, uint32_t mode, VideoCodecState* s) {
  if (!p || !s) return kVErrNullPointer;
  TypedProperty<IVLongProperty> l(p, IID_LongProperty);
  if (!l) return kVErrPropertyType;
  if (!Writes(mode)) return ReadLong(l.get(), s->keyFrameDistance);
  // Without the visible flag the property is hidden, not locked. Its value is still written below,
  // so the distance survives while the option is off.
  p->SetFlags(s->setKeyFrameDistance ? kFlags9 : kPropFlagStandard);
  return WriteLong(l.get(), mode, s->keyFrameDistance);
}

VResult CFLVCodecInfo::ExchangeMinBitratePercent(IVProperty* p, uint32_t mode, VideoCodecState* s) {
  if (!s) return kVErrNullPointer;
  return ExchangePercent(p, mode, s->minBitratePercent, s);
}

VResult CFLVCodecInfo::ExchangeMaxBitratePercent(IVProperty* p, uint32_t mode, VideoCodecState* s) {
  if (!s) return kVErrNullPointer;
  return ExchangePercent(p, mode, s->maxBitratePercent, s);
}

VResult CFLVCodecInfo::ExchangeBitrateVariability(IVProperty* p, uint32_t mode, VideoCodecState* s) {
  if (!s) return kVErrNullPointer;
  return ExchangePercent(p, mode, s->bitrateVariability, s);
}

VResult CFLVCodecInfo::ExchangeEncodeAlpha(IVProperty* p, uint32_t mode, VideoCodecState* s) {
  if (!s) return kVErrNullPointer;
  return ExchangeBool(p, mode, s->encodeAlpha);
}

VResult CFLVCodecInfo::ExchangeSetKeyFrameDistance(IVProperty* p, uint32_t mode, VideoCodecState* s) {
  if (!s) return kVErrNullPointer;
  return ExchangeBool(p, mode, s->setKeyFrameDistance);
}

namespace {
// A kilobit limit: read into its state field, written as its share of the
// bit rate.
VResult ExchangeLimitKbps(IVProperty* p, uint32_t mode, double& field, double percent, double kbps) {
  // Reading and writing are not symmetric: a read fills the kilobit field, while a write ignores
  // that field and derives the value from the percentage and the bit rate. At 150 percent of 800
  // the property shows 1200. The local keeps the derived number out of the state.
  if (!Writes(mode)) return ExchangeDouble(p, mode, field);
  double v = percent * kbps / 100.0;
  return ExchangeDouble(p, mode, v);
}
}  // namespace

VResult CFLVCodecInfo::ExchangeMinBitrateKbps(IVProperty* p, uint32_t mode, VideoCodecState* s) {
  if (!s) return kVErrNullPointer;
  return ExchangeLimitKbps(p, mode, s->minBitrateKbps, s->minBitratePercent, s->bitrateKbps);
}

VResult CFLVCodecInfo::ExchangeMaxBitrateKbps(IVProperty* p, uint32_t mode, VideoCodecState* s) {
  if (!s) return kVErrNullPointer;
  return ExchangeLimitKbps(p, mode, s->maxBitrateKbps, s->maxBitratePercent, s->bitrateKbps);
}

VResult CFLVCodecInfo::ExchangeSimpleProfile(IVProperty* p, uint32_t mode, VideoCodecState* s) {
  if (!s) return kVErrNullPointer;
  return ExchangeBool(p, mode, s->simpleProfile);
}

VResult CFLVCodecInfo::ExchangeUndershoot(IVProperty* p, uint32_t mode, VideoCodecState* s) {
  if (!s) return kVErrNullPointer;
  return ExchangeDouble(p, mode, s->undershootPercent);
}

VResult CFLVCodecInfo::ExchangeBitrateType(IVProperty* p, uint32_t mode, VideoCodecState* s) {
  if (!s) return kVErrNullPointer;
  return ExchangeSelection(p, mode, s->bitrateType);
}

VResult CFLVCodecInfo::ExchangeEncodingPasses(IVProperty* p, uint32_t mode, VideoCodecState* s) {
  if (!s) return kVErrNullPointer;
  if (Writes(mode)) return ExchangeSelection(p, mode, s->passCount);
  // The id is read into a local so that the state changes only on success, and then only to a pass
  // count on offer: choosing 2 while twoPassOffered is off stores 1.
  uint32_t passes = s->passCount;
  const VResult r = ExchangeSelection(p, mode, passes);
  if (r == kVOk) s->passCount = s->twoPassOffered ? passes : 1;
  return r;
}

VResult CFLVCodecInfo::ExchangeBitrateLevel(IVProperty* p, uint32_t mode, VideoCodecState* s) {
  if (!s) return kVErrNullPointer;
  return ExchangeSelection(p, mode, s->bitrateLevel);
}

// ---- re-application ----

VResult CFLVCodecInfo::ApplyModifiedProperties(uint32_t id, IVPropertyVault* vault, CVModifiedPropIterator* list,
                                               VideoCodecState* s, CodecPropertyContext* c) {
  if (!vault || !s) return kVErrNullPointer;
  IVProperty* found = nullptr;
  uint32_t position = 0;
  const VResult lookup = vault->FindProperty(id, &found, &position);
  // A vault that lacks the property is not an error: the rule has nothing to update, so callers
  // can pass the full set of dependents for any vault. Other lookup failures are passed on.
  if (!found) return lookup == kVErrOutOfRange ? kVOk : lookup;
  // The lookup's reference is taken over here, so each return below releases it, and the clone's
  // holder does the same for the copy.
  Held<IVProperty> old(found);
  Held<IVProperty> copy;
  IVProperty* work = found;
  if (list) {
    if (found->Clone(copy.out()) != kVOk || !copy) return kVErrOutOfMemory;
    work = copy.get();
  }
  // Taken before the rule runs, because the rules change the visible flag and the change kind
  // further down is the difference between the two readings.
  const uint32_t before = FlagsOf(work);
  switch (id) {
    case kPropIdFrameWidth:
      ExchangeFrameWidth(work, kExchangeWrite | kExchangeNotify, c);
      break;
    case kPropIdFrameHeight:
      ExchangeFrameHeight(work, kExchangeWrite | kExchangeNotify, c);
      break;
    case kPropIdKeyframeDistance:
      ExchangeKeyFrameDistance(work, kExchangeWrite, s);
      break;
    case kPropIdMaxBitrateKbps:
    case kPropIdMinBitrateKbps: {
      TypedProperty<IVFloatProperty> f(work, IID_FloatProperty);
      const double share = id == kPropIdMaxBitrateKbps ? s->maxBitratePercent : s->minBitratePercent;
      // The same share as ExchangeLimitKbps writes: a 50 percent minimum at 800 gives 400. It uses
      // the rate already in the state, so a bit rate change has to be stored before the limits are
      // re-applied.
      if (f) f->SetDirectCurValue(share * s->bitrateKbps / 100.0);
      break;
    }
    case kPropIdVideoBitrate:
      ApplyBitrateLevel(work, kExchangeWrite, c);
      break;
    case kPropIdResizeVideo:
      ExchangeResizeVideo(work, kExchangeWrite, c);
      break;
    case kPropIdMaxBitratePercent:
      ExchangeMaxBitratePercent(work, kExchangeWrite, s);
      break;
    case kPropIdMinBitratePercent:
      ExchangeMinBitratePercent(work, kExchangeWrite, s);
      break;
    case kPropIdBitrateVariability:
      ExchangeBitrateVariability(work, kExchangeWrite, s);
      break;
    case kPropIdQuality:
      UpdateQualityProperty(work, kExchangeWrite, c);
      break;
    default:
      break;
  }
  uint32_t after = 0;
  // The rule's own result is not kept; the answer tells whether the flags could be read or, with a
  // list, whether the change was recorded.
  const VResult r = work->GetFlags(&after);
  if (!list) return r;
  const bool wasVisible = (before & kPropFlagVisible) != 0;
  const bool isVisible = (after & kPropFlagVisible) != 0;
  // Visibility decides before value: a property that disappears is recorded as hidden and one that
  // appears as shown, even if its value changed as well. Anything else counts as modified,
  // including an unchanged value.
  const uint32_t kind = wasVisible && !isVisible   ? kChangeKindHidden
                        : !wasVisible && isVisible ? kChangeKindShown
                                                   : kChangeKindModified;
  return list->Add(position, old.get(), work, kind);
}

// ---- the change callback ----

namespace {

// Whether two properties hold the same value bytes.
bool SameValue(IVProperty* a, IVProperty* b) {
  uint32_t na = 0, nb = 0;
  a->GetValue(nullptr, &na);
  b->GetValue(nullptr, &nb);
  if (na != nb) return false;
  if (na == 0) return true;
  std::string va(na, '\0'), vb(nb, '\0');
  if (a->GetValue(va.data(), &na) != kVOk || b->GetValue(vb.data(), &nb) != kVOk) return false;
  return va == vb;
}

// Raises an odd size by one in the property that changed (the notifying
// setter, so the host sees the even value).
void EvenOut(IVProperty* current) {
  TypedProperty<IVLongProperty> l(current, IID_LongProperty);
  int32_t v = 0;
  // An odd 719 becomes 720. INT32_MAX is itself odd and is left alone, since adding one would
  // overflow.
  if (l && l->GetLong(&v) == kVOk && (v & 1) != 0 && v < INT32_MAX) l->SetLong(v + 1);
}

}  // namespace

VResult CFLVCodecInfo::PropertyChangedCallback(IVProperty* previous, IVProperty* current, PropertyChangeSink* sink,
                                               void* contextPtr, uint32_t mode) {
  // contextPtr must point to a CodecPropertyContext. The context is needed before anything else,
  // while its vault and state are tested only once the change is known to be real.
  auto* c = static_cast<CodecPropertyContext*>(contextPtr);
  if (mode == kPropCallbackIgnore || !current || !c) return kVOk;
  uint32_t id = 0, kind = 0;
  current->GetID(&id);
  current->GetKind(&kind);
  // previous and current must be the same property before and after the change. A differing id or
  // kind is refused, and an equal value ends the call without any re-application. With no previous
  // property the change is taken as real.
  if (previous) {
    uint32_t prevId = 0, prevKind = 0;
    previous->GetID(&prevId);
    previous->GetKind(&prevKind);
    if (prevId != id || prevKind != kind) return kVErrBadData;
    if (SameValue(previous, current)) return kVOk;
  }
  if (!c->vault || !c->state) return kVErrNullPointer;

  // Held until the function returns, so the read, the dependent rewrites and the calls to the host
  // callback and the sink all happen under it.
  VideoCodecStateLock stateLock;
  VideoCodecState* s = c->state;
  IVPropertyVault* vault = c->vault;
  CVModifiedPropIterator* list = nullptr;
  std::unique_ptr<CVModifiedPropIterator> owned;
  // In collect mode the re-applied properties are clones gathered in a list, which is passed to
  // the sink at the end. In the other modes the list stays null and the vault's properties are
  // changed directly.
  if (mode == kPropCallbackCollect) {
    owned = std::make_unique<CVModifiedPropIterator>();
    list = owned.get();
  }
  // Applies the ids in the order given and answers the result of the last one. The order matters
  // where one rule changes state that a later rule reads.
  auto reapply = [&](std::initializer_list<uint32_t> ids) {
    VResult r = kVOk;
    for (uint32_t n : ids) r = ApplyModifiedProperties(n, vault, list, s, c);
    return r;
  };
  bool notify = false;
  VResult r = kVOk;
  switch (id) {
    case kPropIdFrameWidth:
    case kPropIdFrameHeight: {
      // The value is evened before it is read, so the state receives the even number too. The size
      // is then re-applied ahead of the bit rate, because a level's rate is computed from width
      // and height.
      EvenOut(current);
      const bool width = id == kPropIdFrameWidth;
      r = width ? ExchangeFrameWidth(current, kExchangeRead, c) : ExchangeFrameHeight(current, kExchangeRead, c);
      if (r == kVOk) r = reapply({id, kPropIdVideoBitrate});
      break;
    }
    case kPropIdFrameRate:
      r = ExchangeFrameRate(current, kExchangeRead, s);
      notify = true;
      break;
    case kPropIdKeyframeDistance:
      r = ExchangeKeyFrameDistance(current, kExchangeRead, s);
      break;
    // These three have no dependents here and nothing is read into the state; the host is only
    // told that something changed.
    case kPropIdMaxBitrateKbps:
    case kPropIdAudioBitrate:
    case kPropIdBitrateEncoding:
      notify = true;
      break;
    case kPropIdEncodingPass: {
      uint32_t passes = 0;
      r = ExchangeSelection(current, kExchangeRead, passes);
      if (r == kVOk) {
        s->passCount = s->twoPassOffered ? passes : 1;
        // Going from one pass to two removes the Speed entry and shows the percentage properties;
        // going back does the reverse. Each of these rules reads passCount or the percentages, so
        // the clamped pass count is stored first.
        r = reapply({kPropIdQuality, kPropIdMaxBitratePercent, kPropIdMinBitrateKbps, kPropIdMaxBitrateKbps,
                     kPropIdBitrateVariability, kPropIdMinBitratePercent});
      }
      notify = true;
      break;
    }
    case kPropIdVideoBitrate:
      r = ApplyBitrateLevel(current, kExchangeRead, c);
      notify = true;
      break;
    case kPropIdBitrateType:
      r = ExchangeSelection(current, kExchangeRead, s->bitrateType);
      if (r == kVOk)
        r = reapply({kPropIdMinBitratePercent, kPropIdMaxBitratePercent, kPropIdMinBitrateKbps, kPropIdMaxBitrateKbps,
                     kPropIdBitrateVariability});
      notify = true;
      break;
    case kPropIdResizeVideo: {
      r = ExchangeResizeVideo(current, kExchangeRead, c);
      // Turning resizing off may have put an odd source height into the state: 481 becomes 482 in
      // the state and, through the notifying setter, in the vault's height property. The state is
      // raised only when the vault has that property. Width is not evened here.
      if ((s->height & 1) != 0) {
        VaultProperty height(vault, kPropIdFrameHeight);
        if (height) {
          ++s->height;
          TypedProperty<IVLongProperty> l(height.get(), IID_LongProperty);
          r = l ? l->SetLong(int32_t(std::min<uint32_t>(s->height, INT32_MAX))) : kVErrPropertyType;
        }
      }
      // Both sizes are written again even if unchanged, since this is what switches them between
      // locked and editable.
      if (r == kVOk) r = reapply({kPropIdFrameWidth, kPropIdFrameHeight});
      break;
    }
    case kPropIdBitrateLevel:
      r = ExchangeSelection(current, kExchangeRead, s->bitrateLevel);
      // The new level is in the state by now, so the silent write runs LevelRule: it computes the
      // rate for levels 1 to 3 or opens the property for custom.
      if (r == kVOk) r = reapply({kPropIdVideoBitrate});
      break;
    case kPropIdSetKeyFrameDistance:
      r = ExchangeBool(current, kExchangeRead, s->setKeyFrameDistance);
      if (r == kVOk) r = reapply({kPropIdKeyframeDistance});
      break;
    case kPropIdEncodeAlphaChannel:
      r = ExchangeEncodeAlpha(current, kExchangeRead, s);
      break;
    case kPropIdMaxBitratePercent:
      r = ExchangeMaxBitratePercent(current, kExchangeRead, s);
      // The kilobit limit is derived from the percentage, so it follows: raising the maximum from
      // 100 to 150 percent at 800 moves the limit from 800 to 1200.
      if (r == kVOk) r = reapply({kPropIdMaxBitrateKbps});
      notify = true;
      break;
    case kPropIdMinBitratePercent:
      r = ExchangeMinBitratePercent(current, kExchangeRead, s);
      if (r == kVOk) r = reapply({kPropIdMinBitrateKbps});
      notify = true;
      break;
    case kPropIdBitrateVariability:
      r = ExchangeBitrateVariability(current, kExchangeRead, s);
      break;
    case kPropIdSimpleProfile:
      r = ExchangeSimpleProfile(current, kExchangeRead, s);
      // Resize goes first because, with resizing off, its rule puts the source size into the
      // state, and the two size rules after it write that size.
      if (r == kVOk) r = reapply({kPropIdResizeVideo, kPropIdFrameWidth, kPropIdFrameHeight});
      break;
    case kPropIdUndershootPercent:
      r = ExchangeUndershoot(current, kExchangeRead, s);
      break;
    case kPropIdQuality:
      r = UpdateQualityProperty(current, kExchangeRead, c);
      break;
    default:
      break;
  }
  // The host is notified only in apply mode, after the dependents have been rewritten, so it finds
  // the finished values. In collect mode the sink receives the changes instead.
  if (notify && mode == kPropCallbackApply && c->hostCallback) c->hostCallback->OnPropertiesChanged();
  if (!list) return r;
  list->Reset();
  // The list is walked until GetAt refuses an index, which marks its end. The references GetAt
  // hands out are released here with or without a sink.
  for (uint32_t i = 0;; ++i) {
    IVProperty* old = nullptr;
    IVProperty* now = nullptr;
    uint32_t changeKind = 0;
    if (list->GetAt(i, &old, &now, &changeKind) != kVOk) break;
    if (sink) sink->Add(old, now, changeKind);
    if (old) old->Release();
    if (now) now->Release();
  }
  return r;
}

// ---- preset property sets ----

namespace {

// Runs apply(P, Q, id) for every property P of a preset's set but its
// groups whose id the vault has (Q); answers the last apply's result.
template <class Apply>
VResult ForEachMatchingProperty(IVPropertyVault* set, IVPropertyVault* vault, Apply apply) {
  // The set's own order decides the order of application, so a rule cannot count on another
  // property having been applied already. A property that cannot be fetched is skipped, and a
  // failed apply does not stop the ones after it.
  uint32_t count = 0;
  set->GetPropertyCount(&count);
  VResult r = kVOk;
  for (uint32_t i = 0; i < count; ++i) {
    Held<IVProperty> P;
    if (set->GetPropertyAt(i, P.out()) != kVOk || !P) continue;
    uint32_t kind = 0, id = 0;
    P->GetKind(&kind);
    if (kind == kPropKindGroup) continue;
    P->GetID(&id);
    VaultProperty Q(vault, id);
    if (Q) r = apply(P.get(), Q.get(), id);
  }
  return r;
}

}  // namespace

VResult CFLVCodecInfo::ReadVideoProperties(IVPropertyVault* set, IVPropertyVault* vault, CodecPropertyContext* c) {
  if (!set || !vault) return kVErrNullPointer;
  VideoCodecStateLock stateLock;
  // Rules called directly use the locked state, while those reached through
  // ApplyModifiedProperties partly use c->state, so the context must belong to this same state.
  VideoCodecState* s = &stateLock.State();
  return ForEachMatchingProperty(set, vault, [&](IVProperty* P, IVProperty* Q, uint32_t id) {
    VResult r = kVOk;
    // These three helpers carry a value from the preset property P through the state field to the
    // vault property Q. Mode 0 has no write bit and therefore reads. If P cannot be read, Q is not
    // written.
    auto boolOf = [&](uint8_t& field) {
      VResult g = ExchangeBool(P, 0, field);
      return g == kVOk ? ExchangeBool(Q, kExchangeWrite | kExchangeNotify, field) : g;
    };
    auto doubleOf = [&](double& field) {
      VResult g = ExchangeDouble(P, 0, field);
      return g == kVOk ? ExchangeDouble(Q, kExchangeWrite | kExchangeNotify, field) : g;
    };
    auto selectionOf = [&](uint32_t& field) {
      VResult g = ExchangeSelection(P, 0, field);
      return g == kVOk ? ExchangeSelection(Q, kExchangeWrite | kExchangeNotify, field) : g;
    };
    switch (id) {
      case kPropIdFrameWidth:
      case kPropIdFrameHeight: {
        const bool width = id == kPropIdFrameWidth;
        TypedProperty<IVLongProperty> pl(P, IID_LongProperty), ql(Q, IID_LongProperty);
        if (!pl || !ql) {
          r = kVErrPropertyType;
          break;
        }
        uint32_t& field = width ? s->width : s->height;
        uint32_t flags = FlagsOf(Q);
        // With resizing on, the preset's size is taken and the property opened. With it off, the
        // preset's number is ignored in favour of the source size.
        if (s->resize) {
          ReadLong(pl.get(), field);
          r = WriteLong(ql.get(), kExchangeNotify, field);
          flags &= ~kPropFlagReadOnly;
        } else {
          // Locals are used so that only the side being applied changes in the state; the other
          // waits for its own property. An odd height is raised only while below the maximum: 719
          // becomes 720, but an odd height equal to maxHeight stays, as raising it would leave the
          // range.
          uint32_t w = 0, h = 0;
          SourceFrameSize(s, &w, &h);
          uint32_t v = width ? w : h;
          if (!width && (v & 1) != 0 && v < s->maxHeight) ++v;
          flags |= kPropFlagReadOnly;
          r = WriteLong(ql.get(), kExchangeNotify, v);
          field = v;
        }
        // Set after the value and built from the flags read earlier, so just the read-only bit
        // differs.
        Q->SetFlags(flags);
        break;
      }
      case kPropIdFrameRate: {
        TypedProperty<IVExEnumProperty> pex(P, IID_ExEnumProperty);
        TypedProperty<IVEnumProperty> pe(P, IID_EnumProperty);
        TypedProperty<IVExEnumProperty> qex(Q, IID_ExEnumProperty);
        TypedProperty<IVEnumProperty> qe(Q, IID_EnumProperty);
        if (!qe) {
          r = kVErrPropertyType;
          break;
        }
        int64_t ticks = 0;
        // The preset may state its rate in two forms. An extended enum names an entry, by id when
        // its selection mode is not 0 and by alternate id when it is. A plain enum has the ticks
        // per frame themselves as its selected id, which must be mapped to an entry id first.
        if (pex) {
          uint32_t mode = 0;
          pex->GetSelectionMode(&mode);
          uint32_t rateId = 0;
          if (mode != 0) {
            pex->GetSelectedId(&rateId);
            r = qe->SetSelectedId(rateId);
          } else {
            pex->GetCurSelAltId(&rateId);
            r = qex ? qex->SetCurSelByAltId(rateId) : kVErrPropertyType;
          }
          // Standard entries carry their exact ticks; the custom entry the
          // ticks it holds.
          if (rateId == kFrameRateIdCustom) {
            uint64_t data = 0;
            pex->GetCurSelSubData(&data);
            ticks = int64_t(data);
          } else {
            ticks = TicksPerFrameOfEnumId(rateId);
          }
        } else if (pe) {
          uint64_t tpf = 0;
          pe->GetCurSelId64(&tpf);
          ticks = int64_t(tpf);
          r = qe->SetSelectedId(EnumIdFromTicksPerFrame(ticks));
        } else {
          r = kVErrPropertyType;
          break;
        }
        // A rate the tree has no entry for changes nothing: the ticks would
        // land on the entry still selected, and the state would name a rate
        // the property does not show.
        if (r != kVOk) break;
        if (qex) qex->SetCurSelSubData(uint64_t(ticks));
        // The state takes the rate the property now shows, as the change
        // callback would read it, whether or not one is registered: the
        // output record is computed from the state.
        ExchangeFrameRate(Q, kExchangeRead, s);
        break;
      }
      case kPropIdKeyframeDistance: {
        TypedProperty<IVLongProperty> pl(P, IID_LongProperty), ql(Q, IID_LongProperty);
        if (!pl || !ql) {
          r = kVErrPropertyType;
          break;
        }
        ReadLong(pl.get(), s->keyFrameDistance);
        r = WriteLong(ql.get(), kExchangeNotify, s->keyFrameDistance);
        break;
      }
      case kPropIdEncodingPass: {
        r = ExchangeSelection(P, 0, s->passCount);
        if (r != kVOk) break;
        // Done before the write, so a two-pass preset on a codec that offers one pass shows and
        // stores 1.
        if (!s->twoPassOffered) s->passCount = 1;
        r = ExchangeSelection(Q, kExchangeWrite | kExchangeNotify, s->passCount);
        if (r == kVOk)
          for (uint32_t n : {kPropIdMinBitratePercent, kPropIdMaxBitratePercent, kPropIdMinBitrateKbps,
                             kPropIdMaxBitrateKbps, kPropIdBitrateVariability})
            r = ApplyModifiedProperties(n, vault, nullptr, s, c);
        break;
      }
      case kPropIdVideoBitrate: {
        r = ExchangeDouble(P, 0, s->bitrateKbps);
        TypedProperty<IVFloatProperty> qf(Q, IID_FloatProperty);
        // The preset's rate is only a starting point: LevelRule keeps it for the custom level,
        // while levels 1 to 3 replace it with the rate computed from the frame size.
        if (r == kVOk) r = qf ? LevelRule(qf.get(), s) : kVErrPropertyType;
        break;
      }
      case kPropIdBitrateType:
        r = selectionOf(s->bitrateType);
        break;
      case kPropIdBitrateEncoding: {
        // The state has no field for this choice, so a local carries it from the preset to the
        // vault.
        uint32_t sel = 0;
        r = selectionOf(sel);
        break;
      }
      case kPropIdResizeVideo: {
        r = boolOf(s->resize);
        if (!s->resize) SubstituteSource(s);
        // The sizes are settled here as well because the set may list them before the resize
        // switch. With resizing off, a size already taken from the preset is replaced by the
        // source's and locked; with it on, only the read-only bit is cleared.
        for (uint32_t sizeId : {kPropIdFrameHeight, kPropIdFrameWidth}) {
          VaultProperty sp(vault, sizeId);
          if (!sp) continue;
          uint32_t flags = FlagsOf(sp.get());
          if (s->resize) {
            flags &= ~kPropFlagReadOnly;
          } else {
            flags |= kPropFlagReadOnly;
            TypedProperty<IVLongProperty> l(sp.get(), IID_LongProperty);
            if (l) WriteLong(l.get(), kExchangeNotify, sizeId == kPropIdFrameWidth ? s->width : s->height);
          }
          sp.get()->SetFlags(flags);
        }
        break;
      }
      case kPropIdBitrateLevel:
        r = selectionOf(s->bitrateLevel);
        // Reselecting the level does not change the rate by itself, so the bit rate property is
        // rewritten from the new level.
        if (r == kVOk) r = ApplyModifiedProperties(kPropIdVideoBitrate, vault, nullptr, s, c);
        break;
      case kPropIdSetKeyFrameDistance: {
        r = boolOf(s->setKeyFrameDistance);
        VaultProperty kf(vault, kPropIdKeyframeDistance);
        // The distance property is shown or hidden directly, keeping its other flags, so it
        // matches the switch whether the set lists it before or after.
        if (kf) SetFlagBits(kf.get(), kPropFlagVisible, s->setKeyFrameDistance != 0);
        break;
      }
      case kPropIdEncodeAlphaChannel:
        r = boolOf(s->encodeAlpha);
        break;
      case kPropIdRespectAspectRatio:
        // The change callback has no case for this property, so the preset path stores the field
        // itself.
        r = boolOf(s->maintainAspectRatio);
        break;
      case kPropIdSimpleProfile:
        r = boolOf(s->simpleProfile);
        break;
      case kPropIdMaxBitratePercent:
        r = doubleOf(s->maxBitratePercent);
        break;
      case kPropIdMinBitratePercent:
        r = doubleOf(s->minBitratePercent);
        break;
      case kPropIdBitrateVariability:
        r = doubleOf(s->bitrateVariability);
        break;
      case kPropIdUndershootPercent:
        r = doubleOf(s->undershootPercent);
        break;
      case kPropIdQuality:
        r = selectionOf(s->quality);
        break;
      default:
        break;
    }
    return r;
  });
}

// Works from property to property without the shared state, so no state lock is taken. Ids other
// than channels and bit rate are passed over and answer success.
VResult CFLVCodecInfo::ReadAudioProperties(IVPropertyVault* set, IVPropertyVault* vault) {
  if (!set || !vault) return kVErrNullPointer;
  return ForEachMatchingProperty(set, vault, [](IVProperty* P, IVProperty* Q, uint32_t id) {
    VResult r = kVOk;
    if (id == kPropIdAudioChannels) {
      TypedProperty<IVEnumProperty> pe(P, IID_EnumProperty), qe(Q, IID_EnumProperty);
      uint32_t sel = 0;
      r = !pe || !qe ? kVErrPropertyType : pe->GetSelectedId(&sel);
      if (r == kVOk) r = qe->SetSelectedId(sel);
    } else if (id == kPropIdAudioBitrate) {
      // The bit rate is matched by its value, not by entry id, so a preset's 128 selects the
      // vault's entry for 128 wherever it stands in the list. Channels are matched by id.
      TypedProperty<IVEnumLongProperty> pl(P, IID_EnumLongProperty), ql(Q, IID_EnumLongProperty);
      int32_t v = 0;
      r = !pl || !ql ? kVErrPropertyType : pl->GetSelectedValue(&v);
      if (r == kVOk) r = ql->SetCurSelLongValue(v);
    }
    return r;
  });
}
