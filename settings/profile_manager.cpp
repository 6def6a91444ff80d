/*
 * Carries presets between preset files, the host and the codecs of a writer. Loading parses a
 * file, puts its values on codecs obtained from the writer and has the host's preset reader
 * library write the target preset. Saving reads the codec vaults of a host preset into settings,
 * writes a document and compares what the parser reads back. Cue points take their own path, from
 * file to timeline markers. The system preset list is built on first request and guarded by lock_.
 */
#include "settings/profile_manager.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/foundation/paths.h"
#include "platform/foundation/strings.h"
#include "platform/foundation/system.h"
#include "platform/foundation/write_stream.h"
#include "platform/mediatypes/frame_rate.h"
#include "platform/properties/properties.h"
#include "platform/win/win.h"
#include "sdk/property_ids.h"
#include "settings/frame_rates.h"
#include "settings/marker_params.h"
#include "settings/preset_parser.h"
#include "settings/preset_xml.h"
#include "settings/property_access.h"
#include "settings/source_hints.h"
#include "shell/error_report.h"
#include "shell/module.h"

using Quarry::StringUtils::VNumberToUTF16;
using Quarry::StringUtils::VUTF8ToUTF16;

namespace {

constexpr char16_t kExtension[] = u"xml";

// Index 0 is the one entry. The length answered is 3, without the terminating zero, but four units
// are copied, so a buffer needs room for four. A null buffer asks for the length alone.
VResult CopyExtension(uint32_t index, VWChar* buffer, uint32_t* length) {
  if (!length) return kVErrNullPointer;
  if (index >= 1) return kVErrOutOfRange;
  *length = 3;
  if (buffer) std::memcpy(buffer, kExtension, sizeof kExtension);
  return kVOk;
}

// Setters of the properties a preset touches; a missing property or one of
// another kind is skipped.
void SetBool(IVPropertyVault* vault, uint32_t id, bool value) {
  VaultProperty p(vault, id);
  TypedProperty<IVBoolProperty> b(p.get(), IID_BoolProperty);
  if (b) b->SetBool(value ? 1 : 0);
}

// The property is a signed 32-bit number, so larger values stop at 2147483647 instead of turning
// negative. Flags of 0 leave those of the property as they are.
void SetLong(IVPropertyVault* vault, uint32_t id, uint64_t value, uint32_t flags = 0) {
  VaultProperty p(vault, id);
  TypedProperty<IVLongProperty> l(p.get(), IID_LongProperty);
  if (!l) return;
  l->SetLong(value > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(value));
  if (flags) p.get()->SetFlags(flags);
}

void SelectId(IVPropertyVault* vault, uint32_t id, uint32_t entry) {
  VaultProperty p(vault, id);
  TypedProperty<IVEnumProperty> e(p.get(), IID_EnumProperty);
  if (e) e->SetSelectedId(entry);
}

// Selects the entry of the frame-rate property that names the preset's rate;
// a rate without an entry of its own becomes the custom entry with its
// ticks.
void SelectFrameRate(IVPropertyVault* vault, uint32_t fixed) {
  VaultProperty p(vault, kPropIdFrameRate);
  TypedProperty<IVExEnumProperty> ex(p.get(), IID_ExEnumProperty);
  TypedProperty<IVEnumProperty> e(p.get(), IID_EnumProperty);
  // fixed is frames per second times 65536, so 983040 means 15. For the custom id the ticks are
  // worked out from the rate itself, otherwise they are those of the entry.
  const uint32_t id = EnumIdFromFixedFrameRate(fixed);
  const int64_t ticks = id == kFrameRateIdCustom
                            ? FrameRate::FromFramesPerSecond(double(fixed) / 65536.0).GetTicksPerFrame()
                            : TicksPerFrameOfEnumId(id);
  // The ticks of a custom rate go in as sub-data only after its entry was accepted. The plain enum
  // is set only if the ticks fit in 32 bits; the unsigned cast turns a negative count into a huge
  // one, which is skipped too.
  if (ex) {
    if (ex->SetSelectedId(id) == kVOk && id == kFrameRateIdCustom) ex->SetCurSelSubData(uint64_t(ticks));
  } else if (e && uint64_t(ticks) <= 0xffffffffu) {
    // A plain enum's ids are the ticks themselves.
    e->SetSelectedId(uint32_t(ticks));
  }
}

// A percentage of a source side: 50 of 1920 gives 960, with any fraction cut off. The product is
// taken in 64 bits so that it cannot wrap. A source of 0, meaning unknown, gives 0.
uint32_t ScaledSize(uint32_t value, uint32_t source) {
  const uint64_t v = uint64_t(value) * source / 100;
  return v > 0xffffffffu ? 0xffffffffu : uint32_t(v);
}

// Turns a cut measured from the far side into a coordinate: 8 off 1920 gives 1912. A cut as large
// as the side gives 0, and with an unknown size the cut itself is passed on.
uint32_t EdgeFrom(uint32_t size, uint32_t cut) {
  if (size == 0) return cut;
  return cut >= size ? 0 : size - cut;
}

// The host's preset reader library, loaded from the host's library folder;
// unloaded when it goes (after the reader it made).
class PresetReaderLibrary {
 public:
  // The early returns leave reader_ null, which ApplyPreset tests for. The folder is asked for
  // twice, first for its length and then for its text with some headroom, and is then cut at the
  // terminating zero.
  PresetReaderLibrary(const HostService* host, IVServicesManager* services) {
    if (!host || !host->GetLibraryFolder) return;
    uint32_t length = 0;
    if (host->GetLibraryFolder(0, nullptr, &length) != kVOk || length == 0) return;
    std::u16string folder(size_t(length) + 256, u'\0');
    uint32_t room = length + 255;
    if (host->GetLibraryFolder(0, folder.data(), &room) != kVOk) return;
    folder.resize(Quarry::StringUtils::VWLen(folder.c_str()));
    const std::u16string path = Quarry::PathUtilities::AddTrailingslash(folder) + kPresetReaderLibrary;
    library_ = Quarry::RookLoadLibraryW(path, nullptr, 0);
    if (!library_) return;
    auto entry = reinterpret_cast<VGetPresetReaderFn>(Quarry::RookGetProcAddress(library_, kPresetReaderEntry));
    if (!entry) {
      Quarry::RookUnloadLibrary(library_);
      library_ = nullptr;
      return;
    }
    entry(&reader_, services);
  }
  ~PresetReaderLibrary() {
    // The reader's code lives in the library, so releasing it after the unload would call into
    // memory that is gone.
    if (reader_) reader_->Release();
    if (library_) Quarry::RookUnloadLibrary(library_);
  }
  PresetReaderLibrary(const PresetReaderLibrary&) = delete;
  PresetReaderLibrary& operator=(const PresetReaderLibrary&) = delete;
  PresetReader* reader() const { return reader_; }

 private:
  void* library_ = nullptr;
  PresetReader* reader_ = nullptr;
};

double ReadDouble(IVPropertyVault* vault, uint32_t id, double fallback) {
  VaultProperty p(vault, id);
  TypedProperty<IVFloatProperty> f(p.get(), IID_FloatProperty);
  double v = fallback;
  if (f) f->GetDouble(&v);
  return v;
}

bool ReadBool(IVPropertyVault* vault, uint32_t id) {
  VaultProperty p(vault, id);
  TypedProperty<IVBoolProperty> b(p.get(), IID_BoolProperty);
  uint8_t v = 0;
  if (b) b->GetBool(&v);
  return v != 0;
}

// A missing property and a negative value both read as 0. The result therefore fits int32_t, to
// which SettingsOfPreset casts the key-frame distance.
uint32_t ReadLong(IVPropertyVault* vault, uint32_t id) {
  VaultProperty p(vault, id);
  TypedProperty<IVLongProperty> l(p.get(), IID_LongProperty);
  int32_t v = 0;
  if (l) l->GetLong(&v);
  return v < 0 ? 0 : uint32_t(v);
}

// Asks for the length first, then for the text. A failed call gives an empty string, which
// SettingsOfPreset then treats like any other id it does not accept.
std::u16string CodecIdText(HostPreset* preset, uint32_t kind) {
  uint32_t length = 0;
  if (preset->GetCodecIdText(kind, nullptr, &length) != kVOk) return std::u16string();
  std::u16string text(size_t(length) + 1, u'\0');
  if (preset->GetCodecIdText(kind, text.data(), &length) != kVOk) return std::u16string();
  text.resize(Quarry::StringUtils::VWLen(text.c_str()));
  return text;
}

}  // namespace

// ---- enumerator ----

FLVPresetEnumerator::FLVPresetEnumerator(std::vector<PresetEntry>& target, std::u16string formatName)
    : target_(target), formatName_(std::move(formatName)) {
  // A target that already has entries loses them here, which is why ListSystemPresets gathers the
  // later formats in a separate list.
  target_.clear();
}

// Adds the preset if its format name equals the wanted one exactly. Text 1 is kept as the display
// name, and false means nothing was added.
bool FLVPresetEnumerator::ProcessPreset(const VWChar* path, const VWChar* formatName, PresetObject* preset) {
  if (!path || !formatName || !preset || formatName_ != formatName) return false;
  uint32_t length = 0;
  if (preset->GetText(1, nullptr, &length) != kVOk) return false;
  std::u16string name(size_t(length) + 1, u'\0');
  uint32_t room = length;
  if (preset->GetText(1, name.data(), &room) != kVOk) return false;
  name.resize(Quarry::StringUtils::VWLen(name.c_str()));
  target_.push_back({path, std::move(name)});
  return true;
}

// ---- the manager ----

CFLVProfileManager::CFLVProfileManager(ProfileManagerWriter* writer, IVUnknown* hostObject, IVServicesManager* services,
                                       LexonService* lexon)
    : services_(services), hostObject_(hostObject), lexon_(lexon), writer_(writer) {
  ScopedLock guard(lock_);
  win::CoInitialize(nullptr);
  if (services_) {
    services_->AddRef();
    void* host = nullptr;
    services_->AcquireService(kServiceHost, 2, &host);
    hostService_ = static_cast<HostService*>(host);
    // hostMode_ keeps its initial value when the service or this entry of it is absent.
    // GetSystemPresetName later chooses the kind of name by it.
    if (hostService_ && hostService_->GetHostMode) hostService_->GetHostMode(&hostMode_);
  }
  if (writer_) writer_->AddRef();
  if (hostObject_) hostObject_->AddRef();
  if (lexon_) lexon_->AddClientRef();
  refs_ = 1;
}

CFLVProfileManager::~CFLVProfileManager() {
  ScopedLock guard(lock_);
  win::CoUninitialize();
  if (services_) {
    // The service is handed back through services_, so this has to come before services_ itself is
    // released.
    if (hostService_) services_->ReleaseService(kServiceHost, 2);
    services_->Release();
  }
  if (lexon_) lexon_->RemoveClientRef();
  if (writer_) writer_->Release();
  if (hostObject_) hostObject_->Release();
}

VResult CFLVProfileManager::QueryInterface(const _VGUID& iid, void** out) {
  if (!out) return kVErrNullPointer;
  if (IsEqualVGUID(iid, IID_IVProfileManager) || IsEqualVGUID(iid, IID_IVProfileManager1) ||
      IsEqualVGUID(iid, IID_IVUnknown)) {
    *out = static_cast<IVProfileManager1*>(this);
    AddRef();
    return kVOk;
  }
  *out = nullptr;
  return kVWarnNoInterface;
}

uint32_t CFLVProfileManager::AddRef() { return LockedAddRef(lock_, refs_); }
uint32_t CFLVProfileManager::Release() { return LockedRelease(lock_, refs_, this); }

// Takes lock_ itself, so the getters call it before they lock on their own. The flag is set ahead
// of the work, which means that a listing that failed or found nothing is not tried again.
void CFLVProfileManager::ListSystemPresets() {
  ScopedLock guard(lock_);
  if (presetsListed_) return;
  presetsListed_ = true;
  if (!services_) return;
  try {
    uint8_t scope = 0;
    if (hostService_ && hostService_->GetPresetScope) hostService_->GetPresetScope(&scope);
    ServiceLease lease(services_, kServicePreset, 0);
    auto* service = lease.As<PresetService>();
    if (!service) return;
    const std::u16string folder = Rook::Paths::SystemPresetsFolder();
    // Entries of the first format go straight into presets_. Those of later formats land in found
    // and are appended, so the list is ordered by format. In the first round found is empty and
    // the insert adds nothing.
    for (size_t i = 0; i < std::size(kPresetFormatNames); ++i) {
      std::vector<PresetEntry> found;
      FLVPresetEnumerator enumerator(i == 0 ? presets_ : found, kPresetFormatNames[i]);
      service->EnumeratePresets(folder.c_str(), scope, &enumerator);
      presets_.insert(presets_.end(), found.begin(), found.end());
    }
  } catch (...) {
    // A list that could not be built stays as far as it got.
  }
}

VResult CFLVProfileManager::GetSystemPresetCount(uint32_t* count) {
  if (!count) return kVErrNullPointer;
  ListSystemPresets();
  ScopedLock guard(lock_);
  *count = uint32_t(presets_.size());
  return kVOk;
}

// The length answered counts the terminating zero, so a name of five units gives 6, and a buffer
// must have room for that many. A null buffer asks for the length alone. Host mode 1 gets the
// display name, other modes the title taken from the path.
VResult CFLVProfileManager::GetSystemPresetName(uint32_t index, VWChar* buffer, uint32_t* length) {
  if (!length) return kVErrNullPointer;
  ListSystemPresets();
  try {
    ScopedLock guard(lock_);
    if (index >= presets_.size()) return kVErrOutOfRange;
    const PresetEntry& e = presets_[index];
    const std::u16string name = hostMode_ == 1 ? e.displayName : Quarry::PathUtilities::RookGetFileTitle(e.path);
    *length = uint32_t(name.size()) + 1;
    if (buffer) std::memcpy(buffer, name.c_str(), (name.size() + 1) * sizeof(VWChar));
    return kVOk;
  } catch (...) {
    return kVErrException;
  }
}

VResult CFLVProfileManager::GetSystemPresetData(uint32_t index, Quarry::CWriteStream* stream) {
  if (!stream) return kVErrNullPointer;
  ListSystemPresets();
  std::u16string path;
  {
    // The path is copied under the lock, so that the lock is not held during the file and stream
    // work.
    ScopedLock guard(lock_);
    if (index >= presets_.size()) return kVErrOutOfRange;
    path = presets_[index].path;
  }
  std::FILE* f = Quarry::FileUtils::OpenAsCFile(path, "rt");
  if (!f) return kVErrFileOpen;
  VResult r = kVOk;
  char block[1024];
  for (;;) {
    // A short block means the end or an error. It is written before ferror is asked, so after a
    // read error the stream already has those bytes. A file of 2048 bytes gives two full blocks
    // and then a write of 0 bytes before the flush.
    const size_t n = std::fread(block, 1, sizeof block, f);
    r = stream->Write(uint32_t(n), block);
    if (r != kVOk) break;
    if (n < sizeof block) {
      if (std::ferror(f))
        r = kVErrFileRead;
      else
        r = stream->Flush(1);
      break;
    }
  }
  Quarry::FileUtils::CloseCFile(f);
  return r;
}

VResult CFLVProfileManager::GetPresetExtensionCount(uint32_t* count) {
  if (!count) return kVErrNullPointer;
  *count = 1;
  return kVOk;
}

VResult CFLVProfileManager::GetPresetExtension(uint32_t index, VWChar* buffer, uint32_t* length) {
  return CopyExtension(index, buffer, length);
}

VResult CFLVProfileManager::GetImportExtensionCount(uint32_t* count) {
  if (!count) return kVErrNullPointer;
  *count = 1;
  return kVOk;
}

VResult CFLVProfileManager::GetImportExtension(uint32_t index, VWChar* buffer, uint32_t* length) {
  return CopyExtension(index, buffer, length);
}

VResult CFLVProfileManager::ReportUnreadable(const VWChar* path, const PresetParseError& why, VResult code) {
  // The user is told where and why; the caller's answer stays the code.
  if (why.line != 0)
    LogError(nullptr, services_, lexon_, code, kLexonPresetUnreadableAt, "wuus", path, unsigned(why.line),
             unsigned(why.column), why.reason.c_str());
  else
    LogError(nullptr, services_, lexon_, code, kLexonPresetUnreadable, "ws", path, why.reason.c_str());
  return code;
}

// The checks come before ApplyPreset, so a rejected file leaves the writer and target untouched. A
// parse that succeeds but sets error bits is rejected too. A Spark preset is reported to the user
// and not applied.
VResult CFLVProfileManager::LoadPreset(const VWChar* path, HostPreset* target) {
  if (!path || !target) return kVErrNullPointer;
  try {
    PresetSettings settings;
    uint32_t errorBits = 0;
    PresetParseError why;
    if (ParsePresetFile(path, kPresetDocument, &settings, &errorBits, &why) != kVOk || errorBits != 0)
      return ReportUnreadable(path, why, kVErrPresetLoad);
    if (!settings.encodeVideo && !settings.encodeAudio)
      return ReportUnreadable(path, {0, 0, "the preset has neither EncodeVideo nor EncodeAudio"}, kVErrPresetLoad);
    if (settings.videoCodec == kVideoCodecSpark)
      return LogError(nullptr, services_, lexon_, kVWarnSparkPreset, kLexonSparkPreset, nullptr);
    return ApplyPreset(std::move(settings), target);
  } catch (const std::bad_alloc&) {
    return kVErrOutOfMemory;
  } catch (...) {
    return kVErrException;
  }
}

// Works in two steps: the settings are put on the codecs obtained from the writer, then the reader
// is handed the vaults and writes target. The order matters, because the reader is given the
// vaults that the first step fills. An error in the first step returns at once and does not put
// back properties already set.
VResult CFLVProfileManager::ApplyPreset(PresetSettings settings, HostPreset* target) {
  const SourceHints hints = QuerySourceHints(services_, false);
  const uint32_t srcWidth = hints.hasFrameSize ? hints.width : 0;
  const uint32_t srcHeight = hints.hasFrameSize ? hints.height : 0;

  Held<IVMultiplexer> mux;
  Held<IVPropertyVault> muxVault;
  writer_->GetMultiplexer(mux.out());
  if (mux) mux->GetPropertyVault(muxVault.out());
  SelectId(muxVault.get(), kPropIdMultiplexingType, 2);

  Held<IVCodecInfo> video, audio;
  if (settings.encodeVideo) {
    Held<IVMedia> media;
    VResult r = writer_->CreateMedia(kStreamVideo, media.out());
    if (r != kVOk) return r;
    if (media) media->GetCodec(0, video.out());
    if (video) {
      r = media->SelectCodec(video.get());
      if (r != kVOk) return r;
      Held<IVPropertyVault> v;
      r = video->GetPropertyVault(v.out());
      if (r != kVOk) return r;
      IVPropertyVault* vault = v.get();
      // The size properties get pixels, so percentages are worked out against the source here.
      // With the aspect ratio kept, the width's percentage also sets the height: width 50 and
      // height 30 on 1920 by 1080 give 960 by 540.
      if (settings.resize) {
        SetBool(vault, kPropIdResizeVideo, true);
        SetLong(vault, kPropIdFrameWidth,
                settings.resizeInPercent ? ScaledSize(settings.resizeWidth, srcWidth) : settings.resizeWidth);
        uint32_t h = settings.resizeHeight;
        if (settings.resizeInPercent)
          h = ScaledSize(settings.respectAspectRatio ? settings.resizeWidth : settings.resizeHeight, srcHeight);
        SetLong(vault, kPropIdFrameHeight, h);
      } else {
        // The source's size as the codec's rules take it when resizing is
        // off: a source beyond the properties' range is fitted into it, so
        // neither side is refused while the other is taken.
        uint32_t w = srcWidth, h = srcHeight;
        FitFrameSize(&w, &h);
        SetBool(vault, kPropIdResizeVideo, false);
        SetLong(vault, kPropIdFrameWidth, w);
        SetLong(vault, kPropIdFrameHeight, h);
      }
      if (settings.videoDataRate != 0) {
        VaultProperty p(vault, kPropIdVideoBitrate);
        TypedProperty<IVFloatProperty> f(p.get(), IID_FloatProperty);
        // Kilobits keep their fraction: the property shows hundredths, and a
        // saved preset must load back to the rate it was saved with.
        if (f) f->SetDirectCurValue(double(settings.videoDataRate) / 1000.0);
      }
      SetBool(vault, kPropIdEncodeAlphaChannel, settings.encodeAlpha);
      // A distance of 0 turns the switch off and leaves the number alone. SettingsOfPreset does
      // the reverse and answers 0 when the switch is off.
      if (settings.keyFrameDistance != 0) {
        SetBool(vault, kPropIdSetKeyFrameDistance, true);
        SetLong(vault, kPropIdKeyframeDistance, uint32_t(settings.keyFrameDistance),
                kPropFlagVisible | kPropFlagStandard);
      } else {
        SetBool(vault, kPropIdSetKeyFrameDistance, false);
      }
      SelectFrameRate(vault, settings.frameRate);
    }
  }
  if (settings.encodeAudio) {
    Held<IVMedia> media;
    VResult r = writer_->CreateMedia(kStreamAudio, media.out());
    if (r != kVOk) return r;
    if (media) media->GetCodec(0, audio.out());
    if (audio) {
      Held<IVPropertyVault> v;
      r = audio->GetPropertyVault(v.out());
      if (r != kVOk) return r;
      const uint32_t kbps = settings.audioDataRate / 1000;
      static constexpr uint32_t kRates[] = {16, 32, 48, 64, 80, 96, 128, 160, 192, 256};
      // Only a rate in the table is selected. 96000 gives 96 and is set, while 100000 gives 100,
      // matches nothing and leaves the property as it was.
      for (uint32_t rate : kRates) {
        if (rate != kbps) continue;
        VaultProperty p(v.get(), kPropIdAudioBitrate);
        TypedProperty<IVEnumLongProperty> e(p.get(), IID_EnumLongProperty);
        if (e) e->SetDirectCurSelLongValue(int32_t(kbps));
      }
      // Entry 3 is mono; SettingsOfPreset tests for the same number, so the two must change
      // together.
      SelectId(v.get(), kPropIdAudioChannels, settings.mono ? 3 : 0);
    }
  }

  PresetReaderLibrary library(hostService_, services_);
  PresetReader* reader = library.reader();
  // Without a reader the answer is kVOk: the writer's codecs have the settings, and target is not
  // written.
  if (!reader) return kVOk;
  reader->Begin();
  reader->SetName(kImportedPresetName);
  reader->SetVersion(VNumberToUTF16(kImportedPresetVersion, 2).c_str());
  {
    uint32_t length = 0;
    if (writer_->GetFormatName(0, nullptr, &length) == kVOk) {
      std::u16string name(size_t(length) + 1, u'\0');
      if (writer_->GetFormatName(0, name.data(), &length) == kVOk) {
        name.resize(Quarry::StringUtils::VWLen(name.c_str()));
        reader->SetFormatName(name.c_str());
      }
    }
  }
  {
    Held<IVPropertyVault> writerVault;
    writer_->GetPropertyVault(writerVault.out());
    reader->SetWriterProperties(writerVault.get());
  }
  if (muxVault) reader->SetMultiplexerProperties(muxVault.get());
  {
    // One new vault is given for both streams when there are two. The local reference is dropped
    // once the reader has been handed the vault.
    auto* streams = new Quarry::CVPropertyVault(services_);
    if (video && audio) {
      reader->SetStreamCount(2);
      reader->SetStreamKind(0, kStreamVideo);
      reader->SetStreamProperties(kStreamVideo, streams);
      reader->SetStreamKind(1, kStreamAudio);
      reader->SetStreamProperties(kStreamAudio, streams);
    } else {
      const uint32_t kind = video ? kStreamVideo : kStreamAudio;
      reader->SetStreamCount(1);
      reader->SetStreamKind(0, kind);
      reader->SetStreamProperties(kind, streams);
    }
    streams->Release();
  }
  for (IVCodecInfo* codec : {video.get(), audio.get()}) {
    // A codec that was not asked for, or that the writer did not give, is null here.
    if (!codec) continue;
    const uint32_t kind = codec == video.get() ? kStreamVideo : kStreamAudio;
    uint32_t id = 0;
    codec->GetCodecID(&id);
    reader->SetCodecId(kind, VNumberToUTF16(double(id), 0).c_str());
    Held<IVPropertyVault> v;
    codec->GetPropertyVault(v.out());
    reader->SetCodecProperties(kind, v.get());
  }
  uint32_t rect[4] = {0, 0, 0, 0};  // left, top, right, bottom
  // The settings count cuts from each side, while the reader takes edges. On 1920 by 1080, cuts of
  // 10 left, 20 top, 30 right and 40 bottom give 10, 20, 1890 and 1040.
  if (settings.crop) {
    rect[0] = settings.cropLeft;
    rect[1] = settings.cropTop;
    rect[2] = EdgeFrom(srcWidth, settings.cropRight);
    rect[3] = EdgeFrom(srcHeight, settings.cropBottom);
    reader->SetCrop(1, rect, 1);
  } else {
    reader->SetCrop(0, rect, 0);
  }
  reader->SetDeinterlace(settings.deinterlace ? 1 : 0);
  return reader->WritePreset(target);
}

// A failed parse answers kVErrPresetLoad and a parse with error bits kVErrPresetParse. Both are
// settled before the loop, so no marker has been added in either case.
VResult CFLVProfileManager::ImportCuePoints(const VWChar* path, IVTimeline* sink, const HostTime* start,
                                            const HostTime* end) {
  if (!path || !sink) return kVErrNullPointer;
  try {
    PresetSettings settings;
    uint32_t errorBits = 0;
    PresetParseError why;
    if (ParsePresetFile(path, kCuePointDocument, &settings, &errorBits, &why) != kVOk)
      return ReportUnreadable(path, why, kVErrPresetLoad);
    if (errorBits != 0) return ReportUnreadable(path, why, kVErrPresetParse);
    // Both ends belong to the window: from 1000 to 5000, points at exactly 1000 and 5000 are
    // taken. A null start means 0 and a null end the largest 32-bit value, which leaves that side
    // open.
    const uint32_t startMs = start ? SaturatingU32(writer_->ConvertTime(*start, 1000.0)) : 0;
    const uint32_t endMs = end ? SaturatingU32(writer_->ConvertTime(*end, 1000.0)) : 0xffffffffu;
    VResult r = kVOk;
    for (const CuePoint& c : settings.cuePoints) {
      const uint32_t time = uint32_t(c.time);
      if (time < startMs || time > endMs) continue;
      HostMarker marker{};
      marker.size = sizeof(HostMarker);
      marker.typeFlags = c.type == kParsedCueNavigation ? kHostMarkerNavigationCuePoint : kHostMarkerEventCuePoint;
      marker.time.kind = kHostTimeMilliseconds;
      marker.time.value.milliseconds = 1;
      // Names and parameters are UTF-8 in the file and UTF-16 at the host.
      OwnedUTF16String(marker).Assign(VUTF8ToUTF16(c.name).c_str());
      CuePointParamList params(marker);
      params.Reserve(kImportedCueParameters);
      for (const CuePointPair& p : c.params) params.Add(VUTF8ToUTF16(p.name).c_str(), VUTF8ToUTF16(p.value).c_str());
      HostTime at{};
      at.kind = kHostTimeMilliseconds;
      at.value.milliseconds = time;
      r = sink->AddMarker(&marker, &at);
      // The name and parameters are filled anew for every marker, so they are freed once AddMarker
      // has returned.
      HostMarkerFreeOwned(marker);
    }
    return r;
  } catch (const std::bad_alloc&) {
    return kVErrOutOfMemory;
  } catch (...) {
    return kVErrException;
  }
}

// Reads back from the codec vaults what ApplyPreset puts there, and assigns *out only on success.
// Crop, deinterlace, trim and cue points are not read and keep their defaults. A resize comes back
// in the pixel sizes the properties hold.
VResult CFLVProfileManager::SettingsOfPreset(HostPreset* preset, PresetSettings* out) {
  if (!preset || !out) return kVErrNullPointer;
  PresetSettings s;
  bool hasVideo = false, hasAudio = false;
  const uint32_t count = preset->GetStreamCount();
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t kind = 0;
    if (preset->GetStreamKind(i, &kind) != kVOk) continue;
    hasVideo = hasVideo || kind == kStreamVideo;
    hasAudio = hasAudio || kind == kStreamAudio;
  }
  if (!hasVideo && !hasAudio) return kVErrBadData;
  if (hasVideo) {
    if (CodecIdText(preset, kStreamVideo) != u"1") return kVErrCodecIncompatible;
    Held<IVPropertyVault> v;
    preset->GetCodecVault(kStreamVideo, v.out());
    if (!v) return kVErrBadData;
    s.encodeVideo = true;
    s.videoCodec = kVideoCodecVP6;
    s.encodeAlpha = ReadBool(v.get(), kPropIdEncodeAlphaChannel);
    // The property holds kilobits and the settings hold bits, the reverse of the division in
    // ApplyPreset. A missing property counts as 400 kilobits.
    s.videoDataRate = SaturatingU32(ReadDouble(v.get(), kPropIdVideoBitrate, 400.0) * 1000.0 + 0.5);
    {
      VaultProperty p(v.get(), kPropIdFrameRate);
      TypedProperty<IVExEnumProperty> ex(p.get(), IID_ExEnumProperty);
      uint32_t id = kFrameRateIdSameAsSource;
      if (ex) ex->GetSelectedId(&id);
      // Back to the form with 16 fraction bits: 15 frames per second give 983040. Without the
      // property, the id is that of the same-as-source entry.
      s.frameRate = SaturatingU32(double(FrameRateFromEnumId(id, ex.get())) * 65536.0 + 0.5);
    }
    s.keyFrameDistance =
        ReadBool(v.get(), kPropIdSetKeyFrameDistance) ? int32_t(ReadLong(v.get(), kPropIdKeyframeDistance)) : 0;
    if (ReadBool(v.get(), kPropIdResizeVideo)) {
      s.resize = 1;
      s.resizeWidth = ReadLong(v.get(), kPropIdFrameWidth);
      s.resizeHeight = ReadLong(v.get(), kPropIdFrameHeight);
      s.respectAspectRatio = ReadBool(v.get(), kPropIdRespectAspectRatio);
    }
  }
  if (hasAudio) {
    if (CodecIdText(preset, kStreamAudio) != u"0") return kVErrCodecIncompatible;
    Held<IVPropertyVault> v;
    preset->GetCodecVault(kStreamAudio, v.out());
    if (!v) return kVErrBadData;
    s.encodeAudio = true;
    {
      VaultProperty p(v.get(), kPropIdAudioBitrate);
      TypedProperty<IVEnumLongProperty> e(p.get(), IID_EnumLongProperty);
      // A missing property counts as 96, which gives 96000. A value of 0 or less gives 0 instead
      // of a huge unsigned number.
      int32_t kbps = 96;
      if (e) e->GetSelectedValue(&kbps);
      s.audioDataRate = kbps > 0 ? uint32_t(kbps) * 1000 : 0;
    }
    {
      VaultProperty p(v.get(), kPropIdAudioChannels);
      TypedProperty<IVEnumProperty> e(p.get(), IID_EnumProperty);
      uint32_t id = 0;
      if (e) e->GetSelectedId(&id);
      s.mono = id == 3;
    }
  }
  *out = std::move(s);
  return kVOk;
}

VResult CFLVProfileManager::WritePresetFile(const VWChar* path, HostPreset* preset) {
  if (!path || !preset) return kVErrNullPointer;
  try {
    PresetSettings settings;
    VResult r = SettingsOfPreset(preset, &settings);
    if (r != kVOk) return r;
    std::string document;
    if (!WritePresetDocument(settings, &document)) return kVErrBadData;
    // The comparison is with the view, not with the settings themselves, because values of
    // disabled blocks are not in the file and would read back as defaults. A mismatch or any error
    // bit refuses the new file, and path keeps its earlier contents.
    const PresetSettings expected = PresetFileView(settings);
    return ReplaceFileVerified(path, document, [&](const std::u16string& written) {
      PresetSettings back;
      uint32_t errorBits = 0;
      return ParsePresetFile(written, kPresetDocument, &back, &errorBits) == kVOk && errorBits == 0 && back == expected;
    });
  } catch (const std::bad_alloc&) {
    return kVErrOutOfMemory;
  } catch (...) {
    return kVErrException;
  }
}

// Goes through a temporary file, so the stream receives only a document that WritePresetFile has
// read back. If the copy fails midway, the bytes already written stay in the stream.
VResult CFLVProfileManager::SavePreset(HostPreset* preset, Quarry::CWriteStream* stream) {
  if (!preset || !stream) return kVErrNullPointer;
  const std::u16string path = Quarry::PathUtilities::RookGetTempFileName();
  if (path.empty()) return kVErrFileOpen;
  // The file goes once it has been copied (or could not be).
  struct Remove {
    const std::u16string& path;
    ~Remove() { Quarry::CFileSpec(path).DeleteTheFile(); }
  } remove{path};
  VResult r = WritePresetFile(path.c_str(), preset);
  if (r != kVOk) return r;
  // Declared after remove and so destroyed before it: the read stream is gone by the time the file
  // is deleted.
  std::unique_ptr<Quarry::CReadStream> in(Quarry::CFileSpec(path).OpenReadStream(1));
  if (!in) return kVErrFileOpen;
  const uint32_t size = in->GetSize();
  if (size == 0) return kVErrFileRead;
  // At most 1 MiB is held at a time: 1500000 bytes go as 1048576 and then 451424.
  std::vector<uint8_t> block(std::min<uint32_t>(size, 1u << 20));
  for (uint32_t done = 0; done < size;) {
    const uint32_t n = std::min<uint32_t>(size - done, uint32_t(block.size()));
    if (in->Read(n, block.data()) != kVOk) return kVErrFileRead;
    r = stream->Write(n, block.data());
    if (r != kVOk) return r;
    done += n;
  }
  return kVOk;
}
