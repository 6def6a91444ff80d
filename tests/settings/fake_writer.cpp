/*
 * Builds the objects the settings tests run against: a writer with its codecs, vaults and
 * multiplexer, a timeline and a host preset. The FakeWriter constructor creates the codecs and
 * vaults once, and later calls hand out counted references to those same objects, so a property
 * changed through one reference is seen through the next. Media are new on each CreateMedia call,
 * but they count codec selections in the writer's own field, so the writer must outlive them. The
 * timeline copies what it is given, while the preset only lends out vaults that a test has set on
 * it.
 */
#include "tests/settings/fake_writer.h"

#include "platform/foundation/strings.h"
#include "sdk/property_ids.h"
#include "settings/marker_params.h"

namespace settings_test {

namespace {

// One codec in a media object.
class FakeMedia final : public IVMedia {
 public:
  // Holds its own reference on the codec. The counter is a plain pointer into the creator, which
  // has to live longer than this object.
  FakeMedia(IVCodecInfo* codec, uint32_t* selections) : codec_(codec), selections_(selections) {
    if (codec_) codec_->AddRef();
  }
  VResult VCALL QueryInterface(const _VGUID&, void** out) override {
    *out = nullptr;
    return kVWarnNoInterface;
  }
  uint32_t VCALL AddRef() override { return ++refs_; }
  // The last release deletes the object, so it must come from new; the private destructor enforces
  // that. The count is kept in a local because refs_ no longer exists after the delete.
  uint32_t VCALL Release() override {
    const uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  VResult VCALL GetCodecCount(uint32_t* count) override {
    *count = 1;
    return kVOk;
  }
  VResult VCALL GetSelectedCodecName(void*, void*) override { return kVWarnNotSupported; }
  // Index 0 is the single valid one. On success the caller receives a reference of its own and has
  // to release it; on the error paths *codec is not written.
  VResult VCALL GetCodec(uint32_t index, IVCodecInfo** codec) override {
    if (index != 0) return kVErrOutOfRange;
    if (!codec_) return kVWarnNoCodecObject;
    codec_->AddRef();
    *codec = codec_;
    return kVOk;
  }
  // Compares pointers, not contents: the object handed out by GetCodec is accepted, an equal
  // description at another address is not. Refused calls leave the counter alone.
  VResult VCALL SelectCodec(IVCodecInfo* codec) override {
    if (codec != codec_) return kVErrBadData;
    ++*selections_;
    return kVOk;
  }
  VResult VCALL GetSelectedCodec(IVCodecInfo**) override { return kVWarnNotSupported; }
  VResult VCALL GetStreamKind(uint32_t*) override { return kVWarnNotSupported; }
  VResult VCALL ReservedA() override { return kVWarnNotSupported; }
  VResult VCALL GetPropertyVault(IVPropertyVault**) override { return kVWarnNotSupported; }

 private:
  ~FakeMedia() {
    if (codec_) codec_->Release();
  }
  IVCodecInfo* codec_;
  uint32_t* selections_;
  uint32_t refs_ = 1;
};

}  // namespace

// Counts references but doesn't delete itself at zero, because FakeWriter owns it and deletes it.
// The vault is borrowed without a reference.
class FakeWriter::Mux final : public IVMultiplexer {
 public:
  explicit Mux(IVPropertyVault* vault) : vault_(vault) {}
  VResult VCALL QueryInterface(const _VGUID&, void** out) override {
    *out = nullptr;
    return kVWarnNoInterface;
  }
  uint32_t VCALL AddRef() override { return ++refs; }
  uint32_t VCALL Release() override { return --refs; }
// Shared body for the interface methods with no behaviour here: they return a warning code and
// write none of their outputs.
#define NOT_USED \
  { return kVWarnNotSupported; }
  VResult VCALL ReservedA() override NOT_USED VResult VCALL ReservedB() override NOT_USED VResult VCALL
      ReservedC() override NOT_USED VResult VCALL ReservedD() override NOT_USED VResult VCALL
      ReservedE() override NOT_USED VResult VCALL ReservedF() override NOT_USED VResult VCALL
      ReservedG() override NOT_USED VResult VCALL ReservedH() override NOT_USED VResult VCALL
      AddStream(IVMedia*) override NOT_USED VResult VCALL GetStreamCount(uint32_t*) override NOT_USED VResult VCALL
      GetStreamByKind(uint32_t, IVMedia**) override NOT_USED VResult VCALL
      GetStream(uint32_t, IVMedia**) override NOT_USED VResult VCALL
      RemoveStream(uint32_t) override NOT_USED VResult VCALL
      GetInfo(uint32_t, uint32_t, void*, uint32_t*) override NOT_USED
#undef NOT_USED
      VResult VCALL GetPropertyVault(IVPropertyVault** vault) override {
    vault_->AddRef();
    *vault = vault_;
    return kVOk;
  }
  uint32_t refs = 1;

 private:
  IVPropertyVault* vault_;
};

FakeWriter::FakeWriter(IVServicesManager* services, LexonService* lexon, IVPropertyMediator* mediator) {
  video = new CFLVCodecInfo(kCodecTypeVideo, lexon, services, kCodecIndexVP6, mediator);
  audio = new CFLVCodecInfo(kCodecTypeAudio, lexon, services, kCodecIndexMP3, mediator);
  video->RegisterCallbacks();
  // These references are separate from the codecs' own, so the destructor releases both the vaults
  // and the codecs.
  video->GetPropertyVault(&videoVault_);
  audio->GetPropertyVault(&audioVault_);
  writerVault_ = new Quarry::CVPropertyVault(services);
  muxVault_ = new Quarry::CVPropertyVault(services);
  auto* type = new Quarry::CVEnumProperty(u"Multiplexing", u"", kPropIdBasicMuxerGroup, kPropIdMultiplexingType,
                                          services, nullptr, 3);
  type->AddEnumString(u"FLV", 2);
  type->AddEnumString(u"F4V", 4);
  // Entry 4 is F4V, so a new writer starts as F4V; a test that wants FLV has to select 2.
  type->SetDirectCurSelById(4);
  muxVault_->AddProperty(type);
  // Gives up the reference that came with new, once the vault has been handed the property.
  type->Release();
  // Mux stores the bare pointer, so muxVault_ has to exist before it and be released after it.
  mux_ = new Mux(muxVault_);
}

FakeWriter::~FakeWriter() {
  videoVault_->Release();
  audioVault_->Release();
  video->Release();
  audio->Release();
  writerVault_->Release();
  // Deletes whatever the count says, so a pointer from GetMultiplexer must not be used after the
  // writer is gone.
  delete mux_;
  muxVault_->Release();
}

IVPropertyVault* FakeWriter::VideoVault() const { return videoVault_; }
IVPropertyVault* FakeWriter::AudioVault() const { return audioVault_; }

// The index is checked first: index 3 with a null length gives kVErrOutOfRange, not
// kVErrNullPointer.
VResult FakeWriter::GetFormatName(uint32_t index, VWChar* buffer, uint32_t* length) {
  static const char16_t* kNames[] = {u"FLV", u"F4V - Kelda Review", u"F4V"};
  if (index > 2) return kVErrOutOfRange;
  if (!length) return kVErrNullPointer;
  return Quarry::StringUtils::VCopyOut(kNames[index], buffer, length);
}

VResult FakeWriter::CreateMedia(uint32_t kind, IVMedia** media) {
  // Lets a test force a failure; it wins over the kind check and leaves *media unwritten.
  if (createMediaResult != kVOk) return createMediaResult;
  if (kind > 1) return kVErrOutOfRange;
  *media = new FakeMedia(kind == kStreamVideo ? static_cast<IVCodecInfo*>(video) : static_cast<IVCodecInfo*>(audio),
                         &selections);
  return kVOk;
}

VResult FakeWriter::GetMultiplexer(IVMultiplexer** multiplexer) {
  mux_->AddRef();
  *multiplexer = mux_;
  return kVOk;
}

VResult FakeWriter::GetPropertyVault(IVPropertyVault** vault) {
  writerVault_->AddRef();
  *vault = writerVault_;
  return kVOk;
}

// Gives seconds multiplied by scale. With scale 1, 1500 milliseconds give 1.5, 25,000,000 ticks
// give 2.5, the clock time 1:02:03.500 gives 3600 + 120 + 3 + 0.5 = 3723.5, and 50 frames at 25
// per second give 2.0. Unknown kinds give 0.0. Scale is a double, so integer values are not cut by
// integer division.
double FakeWriter::ConvertTime(const HostTime& t, double scale) {
  switch (t.kind) {
    case kHostTimeMilliseconds:
      return t.value.milliseconds * scale / 1000.0;
    case kHostTimeTicks:
      return double(t.value.ticks) * scale / 10000000.0;
    case kHostTimeClock:
      return (t.value.clock.hours * 3600.0 + t.value.clock.minutes * 60.0 + t.value.clock.seconds +
              t.value.clock.milliseconds / 1000.0) *
             scale;
    case kHostTimeFrames:
      return t.value.frames * scale / sourceFrameRate;
    default:
      return 0.0;
  }
}

// Copies all text, so the record stays valid after the caller frees the marker. The time is read
// as milliseconds without a look at its kind, so callers must pass a millisecond time.
VResult RecordingTimeline::AddMarker(const HostMarker* marker, const HostTime* time) {
  if (!marker || !time) return kVErrNullPointer;
  ReceivedMarker m;
  if (marker->text) m.text = marker->text;
  m.typeFlags = marker->typeFlags;
  m.milliseconds = time->value.milliseconds;
  for (uint32_t i = 0; i < marker->paramCount; ++i) {
    const CuePointParam* p = marker->params[i];
    // An empty slot, a null name or a null value is recorded as an empty string, which keeps the
    // recorded count equal to paramCount.
    m.params.emplace_back(p && p->name ? p->name : u"", p && p->value ? p->value : u"");
  }
  markers.push_back(std::move(m));
  return kVOk;
}

VResult TestPreset::GetCodecIdText(uint32_t kind, VWChar* buffer, uint32_t* length) {
  if (!length) return kVErrNullPointer;
  return Quarry::StringUtils::VCopyOut(kind == kStreamVideo ? videoCodecId : audioCodecId, buffer, length);
}

VResult TestPreset::GetMultiplexerVault(IVPropertyVault**) { return kVWarnNotSupported; }

VResult TestPreset::GetStreamKind(uint32_t index, uint32_t* kind) {
  if (index >= kinds.size()) return kVErrOutOfRange;
  *kind = kinds[index];
  return kVOk;
}

// A vault the test left null means the preset has no such stream, reported as kVErrBadStreamKind.
// The preset's own pointers are borrowed; the reference added here belongs to the caller.
VResult TestPreset::GetCodecVault(uint32_t kind, IVPropertyVault** vault) {
  IVPropertyVault* v = kind == kStreamVideo ? videoVault : audioVault;
  if (!v) return kVErrBadStreamKind;
  v->AddRef();
  *vault = v;
  return kVOk;
}

}  // namespace settings_test
