/*
 * Builds and tears down the writer and answers the host's questions about formats, streams, codecs
 * and paths. Most answers come from the multiplexer: a method finds a stream there, takes the
 * stream's selected codec and asks that codec or its property vault. The constructor can finish
 * with some of its objects not made, so methods test multiplexer_ or mediator_ before use and
 * answer with an error or a default. format_, outputPath_, hostObject_ and streamContext_ are the
 * settings kept here, changed under lock_. Set the format before the output path, because the path
 * takes its extension from the container in force at that moment.
 */
#include "shell/push_writer.h"

#include <cstring>
#include <string_view>

#include "flvcore/notify.h"
#include "platform/foundation/paths.h"
#include "platform/lumiframe/lumiframe.h"
#include "platform/properties/properties.h"
#include "settings/profile_manager.h"
#include "shell/error_report.h"
#include "shell/host_time.h"
#include "shell/property_lookup.h"
#include "shell/text_out.h"

namespace {

// The position in this table is the format index the host uses. FourCCOfFormat and GetFormat
// hard-code the same order (0 FLV, 1 the review variant, 2 F4V), so a new or moved entry means
// changing both of them and kFormatCount.
constexpr std::u16string_view kFormatNames[] = {u"FLV", u"F4V - Kelda Review", u"F4V"};
constexpr uint32_t kFormatCount = 3;

// An index other than 1 or 2 yields the FLV code. SetFormat checks the range before it calls this;
// GetFormatFourCC passes its index straight on.
uint32_t FourCCOfFormat(uint32_t index) {
  return index == 1 ? kFormatF4VReview : index == 2 ? kFormatF4V : kFormatFLV;
}

// The length of a NUL-terminated host text, looking no further than one unit
// past the limit.
uint32_t BoundedLength(const VWChar* text, uint32_t limit) {
  // The result is at most limit + 1, which is how a caller recognises a text that is too long.
  // With a limit of 32767, a text of 40000 units gives 32768 and the rest is never read.
  uint32_t n = 0;
  while (n <= limit && text[n]) ++n;
  return n;
}

}  // namespace

// Failures come in two grades. Without the module reference or the engine the constructor throws
// and there is no object; a failure in the later block is only noted in *result, and the members
// not yet made stay null.
CFLVPushWriter::CFLVPushWriter(IVServicesManager* services, VResult* result)
    : FLVCore::Source(FLVCore::SourceLocation()), services_(services) {
  ScopedLock guard(lock_);
  const FLVCore::Status s = FLVCore::AddModuleRef(nullptr);
  if (s != FLVCore::kOk) throw VResult(s);
  audioOutput_.size = sizeof audioOutput_;
  try {
    engine_ = std::make_unique<FLVCore::Writer>(nullptr);
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the module reference
    // taken above has to be given back here.
    FLVCore::ReleaseModuleRef();
    throw;
  }
  if (result) *result = kVOk;
  try {
    // The order matters: the metadata and the multiplexer are given lexon_, which comes from the
    // lease, and the multiplexer also needs the mediator. The stream context is still null here;
    // SetStreamContext passes a later one on.
    timeline_ = RefPtr<CFLVTimeline>::Adopt(new CFLVTimeline(services));
    lexonLease_ = std::make_unique<ServiceLease>(services, kServiceLexon, 0);
    lexon_ = lexonLease_->As<LexonService>();
    metadata_ = RefPtr<CFLVMetadata>::Adopt(new CFLVMetadata(lexon_, services));
    mediator_ = RefPtr<IVPropertyMediator>::Adopt(new Quarry::CVPropertyMediator(services));
    vault_ = RefPtr<IVPropertyVault>::Adopt(new Quarry::CVPropertyVault(services));
    multiplexer_ = RefPtr<CFLVMultiplexer>::Adopt(
        new CFLVMultiplexer(lexon_, mediator_.Get(), services, streamContext_.Get()));
  } catch (...) {
    if (result) *result = kVErrException;
  }
}

// The guard ends with the body, before the members are destroyed, so lock_ still exists when it is
// released.
CFLVPushWriter::~CFLVPushWriter() {
  ScopedLock guard(lock_);
  // A host encoder that outlives a pass nobody ended must not call back
  // into a writer that is gone.
  if (begun_) {
    if (auto v = QueryAs<IVFLVAdvancedVideoCodec>(videoCodec_.Get(), IID_IVFLVAdvancedVideoCodec))
      v->SetPacketCallback(nullptr, nullptr);
    if (auto a = QueryAs<AdvancedAudioCodec>(audioCodec_.Get(), IID_AdvancedAudioCodec))
      a->SetPacketCallback(nullptr, nullptr);
  }
  // The engine goes first: it may still point at the multiplexer's
  // destination and at this object's Source part.
  engine_.reset();
  // Balances the LF_Initialize of a start whose pass was not closed; converting_ records that it
  // ran.
  if (converting_) LF_Terminate();
  FreeCuePointTags(pendingCues_);
  multiplexer_.Reset();
  timeline_.Reset();
  metadata_.Reset();
  vault_.Reset();
  mediator_.Reset();
  streamContext_.Reset();
  audioCodec_.Reset();
  videoCodec_.Reset();
  hostObject_.Reset();
  FLVCore::ReleaseModuleRef();
  // The Lexon service and then the services manager go with the members.
}

// Several bases share IVWriter, IVWriter2 and IVUnknown, so each cast names the part to go
// through. IVUnknown is answered with the IVPushWriter part every time, as COM-style identity
// needs: two pointers belong to the same object if their IVUnknown pointers are equal.
VResult CFLVPushWriter::QueryInterface(const _VGUID& iid, void** out) {
  if (!out) return kVErrNullPointer;
  IVUnknown* part = nullptr;
  if (IsEqualVGUID(iid, IID_IVPushWriter))
    part = static_cast<IVPushWriter*>(this);
  else if (IsEqualVGUID(iid, IID_IVPushWriter2))
    part = static_cast<IVPushWriter2*>(this);
  else if (IsEqualVGUID(iid, IID_IVPushWriter4))
    part = static_cast<IVPushWriter4*>(this);
  else if (IsEqualVGUID(iid, IID_IVWriter))
    part = static_cast<IVPushWriter*>(this);
  else if (IsEqualVGUID(iid, IID_IVWriter2))
    part = static_cast<IVPushWriter2*>(this);
  else if (IsEqualVGUID(iid, IID_IVWriter4))
    part = static_cast<IVWriter4*>(this);
  else if (IsEqualVGUID(iid, IID_IVOutputProperties))
    part = static_cast<IVOutputProperties*>(this);
  else if (IsEqualVGUID(iid, IID_IVUnknown))
    part = static_cast<IVPushWriter*>(this);
  if (!part) {
    *out = nullptr;
    return kVWarnNoInterface;
  }
  // The caller owns this reference and must Release it. All parts share one count, so it does not
  // matter through which part that happens.
  part->AddRef();
  *out = part;
  return kVOk;
}

uint32_t CFLVPushWriter::AddRef() { return LockedAddRef(lock_, refs_); }
// The destructor is private and LockedRelease is a friend, so a writer has to be made with new and
// ended through Release, never with delete.
uint32_t CFLVPushWriter::Release() { return LockedRelease(lock_, refs_, this); }

// ---- formats ----

VResult CFLVPushWriter::GetFormatCount(uint32_t* count) {
  if (!count) return kVErrNullPointer;
  *count = kFormatCount;
  return kVOk;
}

VResult CFLVPushWriter::GetFormatName(uint32_t index, VWChar* buffer, uint32_t* length) {
  if (index >= kFormatCount) return kVErrOutOfRange;
  if (!length) return kVErrNullPointer;
  return TextOut(kFormatNames[index], buffer, length);
}

VResult CFLVPushWriter::GetFormatFourCC(uint32_t index, uint32_t* fourcc) {
  if (!fourcc) return kVErrNullPointer;
  *fourcc = FourCCOfFormat(index);
  return kVOk;
}

// The index is ignored: the extension follows the multiplexer's current mux type, and is flv while
// there is no multiplexer.
VResult CFLVPushWriter::GetFileExtension(uint32_t, VWChar* buffer, uint32_t* length) {
  if (!length) return kVErrNullPointer;
  const bool f4v = multiplexer_ && multiplexer_->GetMuxType() == kMuxTypeF4V;
  return TextOut(f4v ? u"f4v" : u"flv", buffer, length);
}

VResult CFLVPushWriter::SetFormat(uint32_t index) {
  ScopedLock guard(lock_);
  if (index >= kFormatCount) return kVErrOutOfRange;
  format_ = FourCCOfFormat(index);
  if (multiplexer_) multiplexer_->SetFormat(format_);
  return kVOk;
}

VResult CFLVPushWriter::GetFormat(uint32_t* index) {
  if (!index) return kVErrNullPointer;
  ScopedLock guard(lock_);
  const uint32_t format = format_;
  *index = (format == 0 || format == kFormatFLV) ? 0 : format == kFormatF4V ? 2 : 1;
  return kVOk;
}

VResult CFLVPushWriter::SetPropertyNotifier(void* notifier, void* context) {
  ScopedLock guard(lock_);
  if (!mediator_) return kVErrNotReady;
  VResult r = mediator_->SetNotifier(notifier, context);
  if (!multiplexer_) return kVErrNotReady;
  r = multiplexer_->SetPropertyNotifier(notifier, context);
  uint32_t n = 0;
  r = multiplexer_->GetStreamCount(&n);
  if (r != kVOk) return r;
  for (uint32_t i = 0; i < n; ++i) {
    RefPtr<IVMedia> stream;
    r = multiplexer_->GetStream(i, stream.Out());
    if (r != kVOk) return r;
    RefPtr<IVCodecInfo> codec;
    r = stream->GetSelectedCodec(codec.Out());
    // A stream with no codec selected has no properties to link, so it is passed over and the loop
    // goes on.
    if (!codec) continue;
    RefPtr<IVPropertyVault> vault = VaultOf(codec.Get());
    // The link is made in both directions: the mediator learns of the property, and the property
    // is given the mediator. Codecs selected after this call are not covered by it.
    ForEachProperty(vault.Get(), [&](IVProperty* p) {
      mediator_->RegisterProperty(p);
      r = p->SetMediator(mediator_.Get());
    });
  }
  return r;
}

// ---- streams ----

VResult CFLVPushWriter::GetStreamCount(uint32_t* count) {
  if (!count) return kVErrNullPointer;
  *count = 2;
  return kVOk;
}

VResult CFLVPushWriter::GetStreamName(uint32_t kind, VWChar* buffer, uint32_t* length) {
  if (!length) return kVErrNullPointer;
  if (kind == kStreamAudio) return TextOut(u"Audio", buffer, length);
  if (kind == kStreamVideo) return TextOut(u"Video", buffer, length);
  return kVErrBadStreamKind;
}

VResult CFLVPushWriter::CreateMedia(uint32_t kind, IVMedia** media) {
  if (!media) return kVErrNullPointer;
  if (kind != kStreamAudio && kind != kStreamVideo) return kVErrOutOfRange;
  try {
    StreamContext* context;
    uint32_t format;
    {
      ScopedLock guard(lock_);
      context = streamContext_.Get();
      format = format_.load();
    }
    *media = new CFLVMedia(kind, lexon_, mediator_.Get(), services_.Get(), context, format);
  } catch (...) {
    *media = nullptr;
    return kVErrOutOfMemory;
  }
  return kVOk;
}

VResult CFLVPushWriter::GetMetaData(IVMetaData** metadata) { return HandOut(metadata_, metadata); }

VResult CFLVPushWriter::GetMultiplexer(IVMultiplexer** multiplexer) {
  return HandOut(multiplexer_, multiplexer);
}

VResult CFLVPushWriter::AttachHostObject(IVUnknown* object) {
  ScopedLock guard(lock_);
  // A null object is accepted but ignored, so an object attached earlier cannot be cleared this
  // way.
  if (object) hostObject_ = RefPtr<IVUnknown>(object);
  return kVOk;
}

VResult CFLVPushWriter::SetOutputPath(const VWChar* path) {
  if (!path) return kVErrNullPointer;
  const uint32_t n = BoundedLength(path, kMaxOutputPathUnits);
  // A path of exactly 32767 units is accepted; BoundedLength reports any longer one as 32768,
  // which is refused before anything is changed.
  if (n > kMaxOutputPathUnits) return kVErrOutOfRange;
  ScopedLock guard(lock_);
  uint32_t format = 0, length = 0;
  // GetFormat takes lock_ again on the same thread, so the lock must stay re-entrant.
  GetFormat(&format);
  // The first call, without a buffer, only asks for the length; the second fills the string.
  GetFileExtension(format, nullptr, &length);
  std::u16string wanted(length, u'\0');
  GetFileExtension(format, wanted.data(), &length);
  std::u16string stored(path, n);
  // With an FLV container, clip.mov is stored as clip.flv, while clip.flv stays as it is.
  // SetFormat does not touch the stored path.
  if (Quarry::PathUtilities::RookGetFileExtension(stored) != wanted)
    stored = Quarry::PathUtilities::RemoveExtension(stored) + u"." + wanted;
  outputPath_ = std::move(stored);
  hasOutputPath_ = true;
  return kVOk;
}

VResult CFLVPushWriter::CreateProfileManager(IVProfileManager** manager) {
  if (!manager) return kVErrNullPointer;
  RefPtr<IVUnknown> host;
  {
    ScopedLock guard(lock_);
    // The copy holds its own reference, so the host object stays alive while the manager is built,
    // even if AttachHostObject replaces it meanwhile.
    host = hostObject_;
  }
  try {
    *manager = new CFLVProfileManager(static_cast<ProfileManagerWriter*>(this), host.Get(),
                                      services_.Get(), lexon_);
  } catch (...) {
    *manager = nullptr;
    return kVErrOutOfMemory;
  }
  return kVOk;
}

VResult CFLVPushWriter::GetTimeline(IVTimeline** timeline) {
  if (!timeline) return kVErrNullPointer;
  try {
    return HandOut(timeline_, timeline);
  } catch (...) {
    return kVErrException;
  }
}

// Null stands for three cases alike: no multiplexer, no stream of that kind, or no codec selected.
// The returned pointer holds its own reference.
RefPtr<IVCodecInfo> CFLVPushWriter::StreamCodec(uint32_t kind) const {
  RefPtr<IVCodecInfo> codec;
  if (!multiplexer_) return codec;
  if (RefPtr<CFLVMedia> stream = multiplexer_->StreamOfKind(kind))
    stream->GetSelectedCodec(codec.Out());
  return codec;
}

VResult CFLVPushWriter::PassToVideoCodec(void* value) {
  if (!value) return kVErrNullPointer;
  if (!multiplexer_) return kVErrNotReady;
  RefPtr<IVMedia> stream;
  VResult r = multiplexer_->GetStreamByKind(kStreamVideo, stream.Out());
  if (r != kVOk) return r;
  RefPtr<IVCodecInfo> codec;
  r = stream->GetSelectedCodec(codec.Out());
  if (r != kVOk) return r;
  // The lookup can succeed and still find no codec selected; that case gets an error code of its
  // own.
  if (!codec) return kVErrBadData;
  return codec->PassHostValue(value);
}

// The count starts at 1 and is replaced only if the video codec has an encoding-pass property that
// can be read. The video stream is consulted for audio too, so both kinds get the same number. For
// any other kind *count is left untouched.
VResult CFLVPushWriter::GetPassCount(uint32_t kind, uint32_t* count) {
  if (!count) return kVErrNullPointer;
  if (kind != kStreamAudio && kind != kStreamVideo) return kVOk;
  *count = 1;
  // Only a video lookup's failure is the caller's business; for audio the
  // count simply stays 1.
  auto failed = [&](VResult r) { return kind == kStreamVideo ? r : kVOk; };
  if (!multiplexer_) return kVOk;
  RefPtr<IVMedia> stream;
  VResult r = multiplexer_->GetStreamByKind(kStreamVideo, stream.Out());
  if (r != kVOk) return failed(r);
  RefPtr<IVCodecInfo> codec;
  r = stream->GetSelectedCodec(codec.Out());
  if (r != kVOk) return failed(r);
  if (!codec) return kVOk;
  RefPtr<IVPropertyVault> vault;
  r = codec->GetPropertyVault(vault.Out());
  if (r != kVOk) {
    // Detach gives the pointer up without a Release, so whatever the failed call left there is not
    // released.
    vault.Detach();
    return failed(r);
  }
  RefPtr<IVProperty> p = PropertyById(vault.Get(), kPropIdEncodingPass);
  if (!p) return kVOk;
  // The property may be stored as a number, a plain enumeration or an enumeration of numbers. For
  // the plain enumeration the selected id itself is the count, so id 2 means two passes; the other
  // two forms keep 1 if the read fails.
  switch (KindOf(p.Get())) {
    case kPropKindInt8:
    case kPropKindInt16:
    case kPropKindInt32:
    case kPropKindInt64:
      if (auto l = QueryAs<IVLongProperty>(p.Get(), IID_LongProperty)) {
        int32_t v = 1;
        if (l->GetLong(&v) == kVOk) *count = uint32_t(v);
      }
      break;
    case kPropKindEnum:
      if (auto e = QueryAs<IVEnumProperty>(p.Get(), IID_EnumProperty)) e->GetSelectedId(count);
      break;
    case kPropKindEnumLong:
      if (auto e = QueryAs<IVEnumLongProperty>(p.Get(), IID_EnumLongProperty)) {
        int32_t v = 1;
        if (e->GetSelectedValue(&v) == kVOk) *count = uint32_t(v);
      }
      break;
    default:
      break;
  }
  return kVOk;
}

VResult CFLVPushWriter::GetPropertyVault(IVPropertyVault** vault) { return HandOut(vault_, vault); }

VResult CFLVPushWriter::GetInputProperties(uint32_t kind, uint32_t index,
                                           IVInputProperties** properties) {
  if (!properties || index != 0) return kVErrNullPointer;
  if (kind != kStreamAudio && kind != kStreamVideo) return kVErrBadStreamKind;
  // With no codec selected the result is still kVOk and *properties is not written, so a caller
  // should set it to null beforehand. The codec's own result is not passed on.
  if (RefPtr<IVCodecInfo> codec = StreamCodec(kind)) codec->GetInputProperties(kind, 0, properties);
  return kVOk;
}

// ---- IVWriter2 ----

VResult CFLVPushWriter::SetStreamContext(StreamContext* context) {
  ScopedLock guard(lock_);
  streamContext_ = RefPtr<StreamContext>(context);
  // The multiplexer got its context when it was made, so it has to be told of a new one.
  // CreateMedia reads streamContext_ and uses the new one from the next call on.
  if (multiplexer_) multiplexer_->SetStreamContext(context);
  return kVOk;
}

VResult CFLVPushWriter::GetStreamContext(StreamContext** context) {
  ScopedLock guard(lock_);
  return HandOut(streamContext_, context);
}

VResult CFLVPushWriter::GetOutputFileCount(uint32_t* count) {
  if (!count) return kVErrNullPointer;
  *count = 1;
  return kVOk;
}

VResult CFLVPushWriter::GetOutputFileName(uint32_t, VWChar* buffer, uint32_t* length) {
  if (!length) return kVErrNullPointer;
  ScopedLock guard(lock_);
  if (!hasOutputPath_) return kVErrGeneric;
  try {
    return TextOut(outputPath_, buffer, length);
  } catch (...) {
    return kVErrException;
  }
}

VResult CFLVPushWriter::GetActualOutputPath(VWChar* buffer, uint32_t* length) {
  if (!length) return kVErrNullPointer;
  *length = 0;
  if (!multiplexer_) return kVOk;
  try {
    VResult r = multiplexer_->GetOutputPath(buffer, length);
    ScopedLock guard(lock_);
    // The multiplexer's path comes first; the path asked for through SetOutputPath stands in when
    // the multiplexer has none to give. If neither exists, the multiplexer's error is returned.
    if (r != kVOk && hasOutputPath_) r = TextOut(outputPath_, buffer, length);
    return r;
  } catch (...) {
    return kVErrException;
  }
}

// ---- IVWriter4 ----

VResult CFLVPushWriter::WriteXMPMetadata(int32_t size) {
  ScopedLock guard(lock_);
  if (!multiplexer_) return kVOk;
  // The length passed is 66: sizeof counts the closing NUL, which is not part of the packet.
  // Without a multiplexer the call succeeds and writes nothing.
  return multiplexer_->AddXMPData(engine_.get(), kEmptyXMPPacket,
                                  uint32_t(sizeof kEmptyXMPPacket - 1), size);
}

// ---- IVOutputProperties ----

VResult CFLVPushWriter::GetOutputCount(uint32_t* count) {
  if (!count) return kVErrNullPointer;
  *count = 1;
  return kVOk;
}

VResult CFLVPushWriter::HasStream(uint32_t, uint32_t kind, uint8_t* has) {
  if (!has) return kVErrNullPointer;
  *has = 0;
  // This reports that the stream exists, not that a codec is selected for it.
  if (multiplexer_ && multiplexer_->StreamOfKind(kind)) *has = 1;
  return kVOk;
}

VResult CFLVPushWriter::GetVideoOutputProperties(uint32_t index, VideoOutputProperties* record) {
  if (index != 0) return kVErrOutOfRange;
  if (!record) return kVErrNullPointer;
  RefPtr<IVCodecInfo> codec = StreamCodec(kStreamVideo);
  auto out = QueryAs<IVCodecOutputProperties>(codec.Get(), IID_IVCodecOutputProperties);
  // The figures come from the codec itself, so a codec that does not offer IVCodecOutputProperties
  // ends here.
  if (!out) return kVErrBadData;
  return out->GetVideoOutputProperties(record);
}

VResult CFLVPushWriter::GetAudioOutputProperties(uint32_t index, AudioOutputProperties* record) {
  if (index != 0) return kVErrOutOfRange;
  if (!record) return kVErrNullPointer;
  RefPtr<IVCodecInfo> codec = StreamCodec(kStreamAudio);
  auto out = QueryAs<IVCodecOutputProperties>(codec.Get(), IID_IVCodecOutputProperties);
  if (!out) return kVErrBadData;
  return out->GetAudioOutputProperties(record);
}

// ---- helpers other objects use ----

double CFLVPushWriter::ConvertTime(const HostTime* time, double scale) const {
  if (!time) return 0.0;
  // A failed conversion and a true time of zero both give 0.0, so a caller cannot tell them apart.
  // With a scale of 1000 the result is in milliseconds.
  return ScaleHostTime(*time, scale, sourceFrameRate_).value_or(0.0);
}

VResult CFLVPushWriter::ReportError(VResult code, const char* key, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The result is held in r because va_end must run before the function returns.
  const VResult r = ReportLexonErrorV(services_.Get(), lexon_, code, key, format, args);
  va_end(args);
  return r;
}
