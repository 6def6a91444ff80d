/*
 * Keeps a writer's streams, one per kind, and carries the encode into an FLV or F4V file. The
 * multiplexing type lives twice, in state_ and in an enum property: SetFormat pushes the writer's
 * format into both, SyncMuxType brings a changed selection back into state_, and OnMuxTypeChanged
 * makes the streams drop codecs the new type cannot carry. OpenOutput reads state_.muxType and
 * sets up either a destination for the FLV engine or a write stream for the F4V container, so it
 * has to run before the header is written, and Finish ends the output. Methods that hold lock_
 * call others that take it again, so the lock must be re-entrant.
 */
#include "shell/multiplexer.h"

#include <cstring>

#include <memory>

#include "platform/foundation/file_port.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/strings.h"
#include "platform/foundation/write_stream.h"
#include "platform/properties/properties.h"
#include "shell/errors.h"
#include "shell/module_ops.h"
#include "shell/property_lookup.h"

using Quarry::StringUtils::VCopyOut;
using Quarry::StringUtils::VWLen;

namespace {

// Never returns null: a missing service, a failed lookup or a null text all give the empty string,
// so callers can measure the result or pass it on unchecked. The text is not copied here, and
// callers do not free it.
const VWChar* LexonText(LexonService* lexon, const char* key) {
  const VWChar* text = nullptr;
  if (!lexon || lexon->GetString(&text, key) != kVOk || !text) return u"";
  return text;
}

// The raw values of two properties compared byte for byte; *equal is set
// when both could be read.
VResult SameValue(IVProperty* a, IVProperty* b, bool* equal) {
  *equal = false;
  // GetValue is called twice for each property: with a null buffer it only reports the size, then
  // it fills a buffer of that size.
  uint32_t na = 0, nb = 0;
  VResult r = a->GetValue(nullptr, &na);
  if (r != kVOk) return r;
  r = b->GetValue(nullptr, &nb);
  if (r != kVOk) return r;
  std::vector<uint8_t> va(na), vb(nb);
  // An empty value skips the second read, because data() of an empty vector may be null and would
  // turn the read into another size query. Two empty values compare equal; values of 4 and 8 bytes
  // are unequal whatever they hold.
  if (na && (r = a->GetValue(va.data(), &na)) != kVOk) return r;
  if (nb && (r = b->GetValue(vb.data(), &nb)) != kVOk) return r;
  *equal = va == vb;
  return kVOk;
}

// Both callbacks first check that they compare one property with itself.
VResult SameProperty(IVProperty* a, IVProperty* b, uint32_t* id) {
  // The getters' results are not looked at; a getter that writes nothing leaves its zero here. *id
  // is set only when both the id and the kind match.
  uint32_t ia = 0, ib = 0, ka = 0, kb = 0;
  a->GetID(&ia);
  b->GetID(&ib);
  a->GetKind(&ka);
  b->GetKind(&kb);
  if (ia != ib || ka != kb) return kVErrBadData;
  *id = ia;
  return kVOk;
}

}  // namespace

// The mediator passed in is ignored; the multiplexer makes its own, together with its vault. Adopt
// takes over the reference each new object is born with, so none is added. CreateProperties runs
// last because it needs the services, the mediator and the vault in place. Its result is dropped:
// without Lexon or services the object exists but has no multiplexing-type property, and
// GetMuxType answers 0.
CFLVMultiplexer::CFLVMultiplexer(LexonService* lexon, IVPropertyMediator*,
                                 IVServicesManager* services, StreamContext* context)
    : services_(services),
      lexon_(lexon),
      state_(lexon),
      mediator_(RefPtr<IVPropertyMediator>::Adopt(new Quarry::CVPropertyMediator(services))),
      vault_(RefPtr<IVPropertyVault>::Adopt(new Quarry::CVPropertyVault(services))),
      context_(context) {
  audioDescription_.size = sizeof audioDescription_;
  videoDescription_.size = sizeof videoDescription_;
  CreateProperties(nullptr);
}

CFLVMultiplexer::~CFLVMultiplexer() {
  ScopedLock guard(lock_);
  // What reaches other objects goes first, while they are all alive: the
  // streams' codec properties, the own properties and the callbacks leave
  // the mediator, then the output closes.
  for (RefPtr<CFLVMedia>& s : streams_) {
    VResult ignored = kVOk;
    DetachCodecProperties(s.Get(), &ignored);
  }
  streams_.clear();
  ForEachProperty(vault_.Get(), [&](IVProperty* p) {
    mediator_->UnregisterProperty(p);
    p->SetMediator(nullptr);
  });
  vault_->RemoveAllProperties();
  // The callbacks were registered with plain pointers to this object and to state_. A mediator
  // that someone else still holds would otherwise call into freed memory.
  for (uint32_t id : callbackIds_) mediator_->RemovePropertyCallback(id);
  callbackIds_.clear();
  CloseOutput();
  settings_.reset();
  context_.Reset();
}

VResult CFLVMultiplexer::QueryInterface(const _VGUID& iid, void** out) {
  return QuerySingleInterface<IVMultiplexer>(this, IID_IVMultiplexer, iid, out);
}

uint32_t CFLVMultiplexer::AddRef() { return LockedAddRef(lock_, refs_); }
uint32_t CFLVMultiplexer::Release() { return LockedRelease(lock_, refs_, this); }

// Takes its own reference to the context under the lock and calls it with the lock released. The
// context can then call back into the multiplexer from another thread without a deadlock, and a
// SetStreamContext in the meantime cannot free it during the call. The second notification goes
// only to a context that offers the StreamsChangedSink interface.
void CFLVMultiplexer::NotifyStreamsChanged() {
  RefPtr<StreamContext> context;
  {
    ScopedLock guard(lock_);
    context = context_;
  }
  if (!context) return;
  context->OnStreamListChanged();
  if (auto sink = QueryAs<StreamsChangedSink>(context.Get(), IID_StreamsChanged)) sink->Notify(2);
}

// Keeps the rule that StreamOfKind relies on: one stream per kind. A second stream of a kind is
// answered with kVWarnStreamExists and left out of the list, but by then it has been given the
// context, and the change notification is still sent. A null or foreign stream returns before any
// of that.
VResult CFLVMultiplexer::AddStream(IVMedia* stream) {
  VResult r = kVOk;
  {
    ScopedLock guard(lock_);
    NotificationsOff off(mediator_.Get());
    if (!stream) return kVErrNullPointer;
    // The multiplexer works the stream's codec list and selection; only the
    // writer's own streams have them.
    auto* media = dynamic_cast<CFLVMedia*>(stream);
    if (!media) return kVErrBadData;
    media->SetStreamContext(context_.Get());
    uint32_t kind = 0;
    media->GetStreamKind(&kind);
    for (const RefPtr<CFLVMedia>& s : streams_)
      if (s->Kind() == kind) r = kVWarnStreamExists;
    if (r == kVOk) {
      streams_.emplace_back(media);
      // Fits the new stream's codecs to the current type at once. The result is not used: a stream
      // for which no codec is left stays in the list.
      media->CheckCodecCompatibility(state_.muxType, 1);
    }
  }
  NotifyStreamsChanged();
  return r;
}

VResult CFLVMultiplexer::GetStreamCount(uint32_t* count) {
  if (!count) return kVErrNullPointer;
  ScopedLock guard(lock_);
  *count = uint32_t(streams_.size());
  return kVOk;
}

// Returns a counted reference, so the stream stays alive after the lock is released even if
// another thread removes it from the list.
RefPtr<CFLVMedia> CFLVMultiplexer::StreamOfKind(uint32_t kind) {
  ScopedLock guard(lock_);
  for (const RefPtr<CFLVMedia>& s : streams_)
    if (s->Kind() == kind) return s;
  return {};
}

VResult CFLVMultiplexer::GetStreamByKind(uint32_t kind, IVMedia** stream) {
  if (!stream) return kVErrNullPointer;
  RefPtr<CFLVMedia> s = StreamOfKind(kind);
  if (!s) return kVErrBadStreamKind;
  *stream = s.Detach();
  return kVOk;
}

VResult CFLVMultiplexer::GetStream(uint32_t index, IVMedia** stream) {
  if (!stream) return kVErrNullPointer;
  ScopedLock guard(lock_);
  if (index >= streams_.size()) return kVErrOutOfRange;
  // The copy adds a reference and Detach passes that one to the caller. Detaching the list's own
  // entry would leave a null stream in the list.
  RefPtr<CFLVMedia> s = streams_[index];
  *stream = s.Detach();
  return kVOk;
}

// Takes the properties of the stream's selected codec out of this mediator; the selection itself
// stays. *last receives the answer of the last property's SetMediator and keeps its old value when
// there is no codec, no vault or no property.
void CFLVMultiplexer::DetachCodecProperties(CFLVMedia* stream, VResult* last) {
  RefPtr<IVCodecInfo> codec;
  stream->GetSelectedCodec(codec.Out());
  RefPtr<IVPropertyVault> vault;
  // When the call failed, whatever it left in the pointer is not ours to release, so Detach
  // forgets it. The loop below then sees a null vault.
  if (codec && codec->GetPropertyVault(vault.Out()) != kVOk) vault.Detach();
  ForEachProperty(vault.Get(), [&](IVProperty* p) {
    mediator_->UnregisterProperty(p);
    *last = p->SetMediator(nullptr);
  });
}

VResult CFLVMultiplexer::RemoveStream(uint32_t kind) {
  VResult r = kVOk;
  {
    ScopedLock guard(lock_);
    NotificationsOff off(mediator_.Get());
    auto it = streams_.begin();
    while (it != streams_.end() && (*it)->Kind() != kind) ++it;
    if (it == streams_.end()) {
      r = kVErrBadStreamKind;
    } else {
      // Has to come before the erase, which may drop the last reference to the stream and with it
      // the way to its codec's properties.
      DetachCodecProperties(it->Get(), &r);
      streams_.erase(it);
    }
  }
  NotifyStreamsChanged();
  return r;
}

VResult CFLVMultiplexer::GetPropertyVault(IVPropertyVault** vault) {
  return HandOut(vault_, vault);
}

// Answers by type number, and a null buffer asks for the size alone. An unknown type gives
// kVWarnUnknownInfo and leaves *size untouched.
VResult CFLVMultiplexer::GetInfo(uint32_t type, uint32_t, void* buffer, uint32_t* size) {
  if (!size) return kVErrNullPointer;
  switch (type) {
    case 1:
    case 2:
    case 4:
    case 8: {
      *size = 1;
      // The type is a one-bit mask and this is the position of its bit: type 4 gives bit 2, so
      // capabilityFlags_ of 0b0100 answers 1 for type 4 and 0 for types 1, 2 and 8.
      const int bit = type == 1 ? 0 : type == 2 ? 1 : type == 4 ? 2 : 3;
      if (buffer) *static_cast<uint8_t*>(buffer) = uint8_t((capabilityFlags_ >> bit) & 1);
      return kVOk;
    }
    case 16: {
      if (!lexon_.Get()) return kVOk;
      const VWChar* text = LexonText(lexon_.Get(), kLexonMuxAlternates);
      const uint32_t n = VWLen(text);
      if (buffer) std::memcpy(buffer, text, (n + 1) * sizeof(VWChar));
      *size = 4 * n;
      return kVOk;
    }
    case 64:
    case 128: {
      *size = 4;
      const uint32_t value = type == 64 ? 0 : 50;
      if (buffer) std::memcpy(buffer, &value, sizeof value);
      return kVOk;
    }
    default:
      return kVWarnUnknownInfo;
  }
}

VResult CFLVMultiplexer::SetPropertyNotifier(void* notifier, void* context) {
  ScopedLock guard(lock_);
  mediator_->SetNotifier(notifier, context);
  return kVOk;
}

// Hands the context on to the streams already in the list; a stream added later gets it in
// AddStream.
VResult CFLVMultiplexer::SetStreamContext(StreamContext* context) {
  ScopedLock guard(lock_);
  context_ = RefPtr<StreamContext>(context);
  for (const RefPtr<CFLVMedia>& s : streams_) s->SetStreamContext(context);
  return kVOk;
}

VResult CFLVMultiplexer::GetStreamContext(StreamContext** context) {
  ScopedLock guard(lock_);
  return HandOut(context_, context);
}

// ---- output ----

VResult CFLVMultiplexer::OpenOutput(const VWChar* path) {
  if (!path) return kVErrNullPointer;
  ScopedLock guard(lock_);
  // An output left open by an encode that never finished goes first, so
  // no stream or file stays attached from before.
  CloseOutput();

  const bool f4v = state_.muxType == kMuxTypeF4V;
  const std::u16string wanted = f4v ? u"f4v" : u"flv";
  std::u16string full(path);
  const std::u16string ext = Quarry::PathUtilities::RookGetFileExtension(full);
  if (ext != wanted) {
    // The extension is compared without its dot. For F4V, "clip.mov" becomes "clip.f4v" and "clip"
    // becomes "clip.f4v", while "clip.f4v" stays as it is.
    if (!ext.empty()) full = Quarry::PathUtilities::RemoveExtension(full);
    full += u"." + wanted;
  }
  // The path is recorded before anything is opened and CloseOutput does not clear it, so
  // GetOutputPath still names the file after a failed open or a finished encode.
  outputPath_ = full;
  hasOutputPath_ = true;

  if (f4v) {
    try {
      auto port = std::make_unique<Quarry::CFilePortEx>(Quarry::CFilePortEx::kAccessWrite, 0);
      const VResult r = port->Open(outputPath_.c_str());
      if (r != kVOk) throw Rook::RookVRException(r);
      // The stream takes the port over and deletes it with itself.
      writeStream_ =
          new Quarry::CWriteStream(port.get(), Quarry::CWriteStream::kBigEndian, 4096, 0, 1);
      // Ownership changes hands only once the stream exists. If its constructor throws, the
      // unique_ptr still owns the port and deletes it.
      port.release();
    } catch (const Rook::RookVRException& e) {
      CloseOutput();
      return e.GetResult();
    } catch (...) {
      CloseOutput();
      return kVErrException;
    }
  } else {
    FLVCore::RookDestination* destination = nullptr;
    // When no destination is handed out, destination_ stays null and GetDestination reports
    // kVErrFileOpen.
    FLVCore::RookDestination::Create(&destination, outputPath_);
    destination_.reset(destination);
  }
  VResult r = container_.CreateBoxes();
  if (r == kVOk && writeStream_) r = container_.SetWriteStream(writeStream_);
  // A container that cannot take the stream leaves no half-open output.
  if (r != kVOk && writeStream_) CloseOutput();
  return r;
}

// Takes no lock itself; its callers hold lock_. Each step runs even when an earlier one failed, so
// the output is always let go, and the first failure is returned. With nothing open it does
// nothing and returns kVOk, which lets OpenOutput, Finish and the destructor call it freely.
VResult CFLVMultiplexer::CloseOutput() {
  VResult result = kVOk;
  if (destination_) {
    const FLVCore::Status s = destination_->Finish();
    if (s != FLVCore::kOk) result = VResult(s);
    destination_.reset();
  }
  if (writeStream_) {
    // The container lets go of the stream before it goes.
    container_.Finalize();
    const VResult flushed = writeStream_->Flush(1);
    const VResult closed = writeStream_->Port() ? writeStream_->Port()->Close() : kVOk;
    if (result == kVOk) result = flushed;
    if (result == kVOk) result = closed;
    delete writeStream_;
    writeStream_ = nullptr;
  }
  return result;
}

// The pointer is lent, not given: destination_ keeps ownership and CloseOutput deletes the object.
// F4V has no destination, so there a null pointer comes with kVOk; for FLV a null one is an error.
VResult CFLVMultiplexer::GetDestination(FLVCore::Destination** destination) {
  if (!destination) return kVErrNullPointer;
  ScopedLock guard(lock_);
  *destination = destination_.get();
  if (state_.muxType != kMuxTypeF4V && !destination_) return kVErrFileOpen;
  return kVOk;
}

VResult CFLVMultiplexer::GetOutputPath(VWChar* buffer, uint32_t* length) {
  if (!length) return kVErrNullPointer;
  ScopedLock guard(lock_);
  if (!hasOutputPath_) {
    *length = 0;
    return kVErrGeneric;
  }
  *length = uint32_t(outputPath_.size());
  // The reported length leaves out the terminating zero, but the copy includes it: for "clip.flv"
  // the length is 8 and the buffer needs room for 9 characters.
  if (buffer) std::memcpy(buffer, outputPath_.c_str(), (outputPath_.size() + 1) * sizeof(VWChar));
  return kVOk;
}

VResult CFLVMultiplexer::SetEncoderSettings(EncoderSettings settings) {
  // The copy is allocated before the lock is taken, so a failed allocation leaves the old settings
  // in place.
  auto copy = std::make_unique<EncoderSettings>(std::move(settings));
  ScopedLock guard(lock_);
  settings_ = std::move(copy);
  return kVOk;
}

// FLV hands the text to the engine and ignores the size; F4V uses only the size. Without an engine
// or a text the FLV case does nothing and still succeeds.
VResult CFLVMultiplexer::AddXMPData(FLVCore::Writer* engine, const char* text, uint32_t,
                                    int32_t size) {
  if (state_.muxType == kMuxTypeF4V) {
    // F4V keeps room for the packet in its "free" box instead.
    container_.ReserveFreeSpace(nullptr, size);
    return kVOk;
  }
  if (engine && text) engine->AddXMPData(text);
  return kVOk;
}

// The audio delay is stored even when the track parameters are refused; the result speaks for the
// parameters alone.
VResult CFLVMultiplexer::InitContainer(uint8_t audio, uint8_t video, double duration,
                                       uint32_t timeScale, int32_t audioDelay) {
  const VResult r = container_.SetTrackParameters(audio, video, 1, duration, timeScale);
  SetContainerAudioDelay(&container_, audioDelay);
  return r;
}

VResult CFLVMultiplexer::SetVideoTrack(VideoOutputProperties description, double duration,
                                       uint32_t timeScale) {
  // Before SetEncoderSettings has been called the track is taken to be H.264; SetAudioTrack falls
  // back to AAC in the same way.
  const int32_t codec = settings_ ? int32_t(settings_->videoCodec) : Quarry::kF4VCodecH264;
  const VResult r = container_.AddVideoTrack(codec, description, duration, timeScale);
  videoDescription_ = description;
  return r;
}

VResult CFLVMultiplexer::SetAudioTrack(AudioOutputProperties description, double duration,
                                       uint32_t timeScale) {
  const int32_t codec = settings_ ? settings_->audioCodec : Quarry::kF4VCodecAAC;
  const VResult r = container_.AddAudioTrack(codec, description, duration, timeScale);
  audioDescription_ = description;
  return r;
}

VResult CFLVMultiplexer::AddMetadataTrack(double duration, uint32_t timeScale,
                                          uint32_t cuePointCount) {
  return container_.AddMetadataTrack(duration, timeScale, cuePointCount);
}

VResult CFLVMultiplexer::WriteHeader() { return container_.WriteHeader(); }

VResult CFLVMultiplexer::Finish() {
  ScopedLock guard(lock_);
  // F4V: the tables are rewritten where they stand, then the stream is
  // flushed and closed; FLV: the destination is finished once more (a write
  // that failed after the engine's own finish shows there) and closed.  The
  // first failure counts.
  const VResult finalized = container_.Finalize();
  const VResult closed = CloseOutput();
  return finalized != kVOk ? finalized : closed;
}

// ---- the multiplexing-type property ----

VResult CFLVMultiplexer::CreateProperties(IVPropertyVault* presetVault) {
  ScopedLock guard(lock_);
  if (!lexon_.Get() || !services_) return kVErrNoServices;
  if (!vault_) return kVErrStartFailed;
  if (presetVault) {
    // Resetting first gives a preset without a multiplexing-type property a defined outcome: the
    // read then changes nothing, succeeds, and FLV remains.
    state_.muxType = kMuxTypeFLV;
    state_.format = 0;
    const VResult r = ApplyMuxTypeFromVault(presetVault, &state_, kMuxReadSelection);
    if (r == kVOk) ApplyMuxTypeFromVault(vault_.Get(), &state_, kMuxWriteFormat);
    return r;
  }
  try {
    vault_->RemoveAllProperties();
    for (uint32_t id : callbackIds_) mediator_->RemovePropertyCallback(id);
    callbackIds_.clear();

    LexonService* lexon = lexon_.Get();
    auto group = RefPtr<IVProperty>::Adopt(new Quarry::CVGroupProperty(
        LexonText(lexon, kLexonMuxGroupName), LexonText(lexon, kLexonMuxGroupDesc), 0,
        kPropIdBasicMuxerGroup, 6, 0, services_.Get(), nullptr));
    vault_->AddProperty(group.Get());

    auto type = RefPtr<Quarry::CVEnumProperty>::Adopt(new Quarry::CVEnumProperty(
        LexonText(lexon, kLexonMuxTypeName), LexonText(lexon, kLexonMuxTypeDesc),
        kPropIdBasicMuxerGroup, kPropIdMultiplexingType, services_.Get(), nullptr, 3));
    // A formatCopy_ of 0 offers FLV and F4V and starts at FLV (2); any other value offers F4V
    // alone and starts at F4V (4).
    const bool both = formatCopy_ == 0;
    if (both) type->AddEnumString(LexonText(lexon, kLexonMuxTypeFLV), kMuxTypeFLV);
    type->AddEnumString(LexonText(lexon, kLexonMuxTypeF4V), kMuxTypeF4V);
    // The property shows what the multiplexer will write: FLV while it is
    // offered (the writer's format 0 is FLV), so that a writer started
    // without touching the property writes the container it shows.
    const uint32_t initial = both ? kMuxTypeFLV : kMuxTypeF4V;
    type->SetDirectCurSelById(initial);
    state_.muxType = initial;
    vault_->AddProperty(type.Get());

    uint32_t id = 0;
    // Registered only after the initial selection was made, so that selection cannot set off a
    // codec check. Both ids are kept because a rebuild and the destructor have to remove exactly
    // these callbacks.
    mediator_->AddPropertyCallback(kPropIdMultiplexingType, &OnMuxTypeChanged, this, &id);
    callbackIds_.push_back(id);
    mediator_->AddPropertyCallback(kPropIdMultiplexingType, &SyncMuxType, &state_, &id);
    callbackIds_.push_back(id);

    VResult r = kVOk;
    ForEachProperty(vault_.Get(), [&](IVProperty* p) {
      mediator_->RegisterProperty(p);
      r = p->SetMediator(mediator_.Get());
    });
    return r;
  } catch (...) {
    return kVErrException;
  }
}

VResult CFLVMultiplexer::ApplyPresetProperties(HostPreset* preset) {
  if (!preset) return kVErrNullPointer;
  ScopedLock guard(lock_);
  RefPtr<IVPropertyVault> vault;
  const VResult r = preset->GetMultiplexerVault(vault.Out());
  // A preset without a multiplexer vault changes no property, and the preset's own answer is
  // returned.
  if (!vault) {
    vault.Detach();
    return r;
  }
  return CreateProperties(vault.Get());
}

// Writes the format through to the property, which may change the type, and rechecks the streams
// only if it did. The stream list is copied under the lock and the checks run without it; the
// copied references keep the streams alive meanwhile.
VResult CFLVMultiplexer::SetFormat(uint32_t formatFourCC) {
  const uint32_t before = state_.muxType;
  formatCopy_ = formatFourCC;
  state_.format = formatFourCC;
  const VResult r = ApplyMuxTypeFromVault(vault_.Get(), &state_, kMuxWriteFormat);
  const uint32_t after = state_.muxType;
  if (after != before) {
    // Streams chose their codecs for the old type; a codec the new one
    // cannot carry must not stay selected.
    std::vector<RefPtr<CFLVMedia>> streams;
    {
      ScopedLock guard(lock_);
      streams = streams_;
    }
    for (const RefPtr<CFLVMedia>& s : streams) s->CheckCodecCompatibility(after, 1);
  }
  return r;
}

// Reads the type from the property, not from state_, so it gives the new selection even before
// SyncMuxType has run. 0, which is neither type, means the property is missing or cannot be read.
uint32_t CFLVMultiplexer::GetMuxType() {
  if (!vault_) return 0;
  RefPtr<IVProperty> p;
  if (vault_->GetPropertyById(kPropIdMultiplexingType, p.Out()) != kVOk || !p) {
    p.Detach();
    return 0;
  }
  auto e = QueryAs<IVEnumProperty>(p.Get(), IID_EnumProperty);
  uint32_t id = 0;
  if (!e || e->GetSelectedId(&id) != kVOk) return 0;
  return id;
}

// state_ follows only a selection the property accepted, so the two stay in step. The streams'
// codecs are not rechecked here.
VResult CFLVMultiplexer::SelectMuxType(uint32_t type) {
  RefPtr<IVProperty> p;
  if (vault_->GetPropertyById(kPropIdMultiplexingType, p.Out()) != kVOk || !p) {
    p.Detach();
    return kVErrBadData;
  }
  auto e = QueryAs<IVEnumProperty>(p.Get(), IID_EnumProperty);
  if (!e) return kVErrPropertyType;
  const VResult r = e->SetDirectCurSelById(type);
  if (r == kVOk) state_.muxType = type;
  return r;
}

void CFLVMultiplexer::RestoreChoice(const MuxChoice& choice) {
  state_.format = choice.format;
  SelectMuxType(choice.type);
}

// Works in one of two directions. Without kMuxWriteFormat the property's selection is read into
// the state; with it, the state's format decides the offered list and the type, and the property
// is set to match. A format that is none of those named leaves the list alone and selects the type
// already in the state.
VResult CFLVMultiplexer::UpdateMuxTypeProperty(IVProperty* property, uint32_t flags,
                                               MuxState* state) {
  if (!property || !state) return kVErrNullPointer;
  auto e = QueryAs<IVEnumProperty>(property, IID_EnumProperty);
  if (!e) return kVErrPropertyType;
  if (!(flags & kMuxWriteFormat)) {
    uint32_t id = 0;
    const VResult r = e->GetSelectedId(&id);
    if (r == kVOk) state->muxType = id;
    return r;
  }
  const uint32_t format = state->format;
  LexonService* lexon = state->lexon.Get();
  if (format == kFormatF4V || format == kFormatF4VReview) {
    if (lexon) {
      // The list is rebuilt before the selection below, which has to find its id in it. Without
      // Lexon there are no texts to show, so the old list stays and only the type changes.
      e->RemoveAllEnumStrings();
      e->AddEnumString(LexonText(lexon, kLexonMuxTypeF4V), kMuxTypeF4V);
    }
    state->muxType = kMuxTypeF4V;
  } else if (format == kFormatFLV) {
    if (lexon) {
      e->RemoveAllEnumStrings();
      e->AddEnumString(LexonText(lexon, kLexonMuxTypeFLV), kMuxTypeFLV);
    }
    state->muxType = kMuxTypeFLV;
  }
  auto select = [&](uint32_t id) {
    return (flags & kMuxNotifying) ? e->SetSelectedId(id) : e->SetDirectCurSelById(id);
  };
  VResult r = select(state->muxType);
  // If the property refuses F4V (4), the state goes to FLV (2) and that is tried. The result
  // returned is that of the second attempt.
  if (r != kVOk) {
    state->muxType = kMuxTypeFLV;
    r = select(kMuxTypeFLV);
    // A property that takes neither keeps its selection; the state follows
    // it, so the output is the container the property shows.
    uint32_t shown = 0;
    if (r != kVOk && e->GetSelectedId(&shown) == kVOk) state->muxType = shown;
  }
  return r;
}

// Looks at each property in the vault but passes on only the multiplexing type; a group with the
// same id is skipped. A vault without that property gives kVOk and leaves the state unchanged.
VResult CFLVMultiplexer::ApplyMuxTypeFromVault(IVPropertyVault* vault, MuxState* state,
                                               uint32_t flags) {
  if (!vault || !state) return kVErrNullPointer;
  VResult r = kVOk;
  ForEachProperty(vault, [&](IVProperty* p) {
    uint32_t id = 0, kind = 0;
    p->GetID(&id);
    p->GetKind(&kind);
    if (id == kPropIdMultiplexingType && kind != kPropKindGroup)
      r = UpdateMuxTypeProperty(p, flags, state);
  });
  return r;
}

// Mediator callback whose context is the multiplexer. For the multiplexing type the comparison of
// values does not decide anything: the streams are checked even if the values are equal or could
// not be read.
VResult CFLVMultiplexer::OnMuxTypeChanged(IVProperty* previous, IVProperty* current,
                                          PropertyChangeSink*, void* context, uint32_t phase) {
  if (phase == kPropCallbackIgnore || !previous || !current || !context) return kVOk;
  uint32_t id = 0;
  VResult r = SameProperty(previous, current, &id);
  if (r != kVOk) return r;
  bool equal = false;
  r = SameValue(previous, current, &equal);
  if (id != kPropIdMultiplexingType) return equal ? kVOk : r;

  auto* self = static_cast<CFLVMultiplexer*>(context);
  // Asked of the property because SyncMuxType, the callback that updates state_, is registered
  // after this one.
  const uint32_t type = self->GetMuxType();
  // Both streams are checked even when the first fails: a codec the new
  // type cannot carry must leave the other stream too.
  r = kVOk;
  for (uint32_t kind : {kStreamAudio, kStreamVideo}) {
    RefPtr<CFLVMedia> stream = self->StreamOfKind(kind);
    if (!stream) continue;
    const VResult s = RecheckStream(stream.Get(), current, phase, type);
    if (r == kVOk) r = s;
  }
  return r;
}

// Mediator callback whose context is the MuxState alone. It copies the new selection into the
// state and leaves the streams to OnMuxTypeChanged. Equal values end it early; values that could
// not be read do not.
VResult CFLVMultiplexer::SyncMuxType(IVProperty* previous, IVProperty* current,
                                     PropertyChangeSink* sink, void* context, uint32_t phase) {
  if (phase == kPropCallbackIgnore || !current || !context) return kVOk;
  if (!previous) return kVOk;
  uint32_t id = 0;
  VResult r = SameProperty(previous, current, &id);
  if (r != kVOk) return r;
  bool equal = false;
  r = SameValue(previous, current, &equal);
  if (r == kVOk && equal) return kVOk;
  if (id == kPropIdMultiplexingType)
    r = UpdateMuxTypeProperty(current, kMuxReadSelection, static_cast<MuxState*>(context));
  if (phase == kPropCallbackCollect && sink) {
    Quarry::CVModifiedPropIterator modified;
    modified.Reset();
    for (uint32_t i = 0;; ++i) {
      RefPtr<IVProperty> before, after;
      uint32_t kind = 0;
      if (modified.GetAt(i, before.Out(), after.Out(), &kind) != kVOk) break;
      sink->Add(before.Get(), after.Get(), kind);
    }
  }
  return r;
}

VResult CFLVMultiplexer::RecheckStream(CFLVMedia* stream, IVProperty* property, uint32_t phase,
                                       uint32_t muxType) {
  // Only the apply phase may replace a codec; in other phases the change is not yet carried out,
  // and the answer is kVOk without a check.
  if (!stream || !property || phase != kPropCallbackApply) return kVOk;
  const VResult r = stream->CheckCodecCompatibility(muxType, 1);
  RefPtr<StreamContext> context;
  stream->GetStreamContext(context.Out());
  // The context hears of the check whether or not it succeeded; the check's own result goes back
  // to the caller.
  if (context) context->OnStreamKindChecked(stream->Kind());
  return r;
}
