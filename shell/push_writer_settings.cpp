// The push writer's readers of its streams' codec properties: the encoder
// settings of an encode, the proposed frame rate and size, the settings
// summary texts, the size estimates, and presets applied to the streams.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/core/core.h"
#include "platform/foundation/strings.h"
#include "settings/frame_rates.h"
#include "shell/error_report.h"
#include "shell/host_time.h"
#include "shell/property_lookup.h"
#include "shell/push_writer.h"
#include "shell/text_out.h"

namespace {

// The summaries' separators.
const std::u16string kListSeparator = u", ";
const std::u16string kSizeSeparator = u"x";

std::u16string NumberToUTF16(uint32_t value) {
  traskcore::oUTF16StringStream out;
  out << value;
  return out.str();
}

// Falls back to the key's own text when there is no service, the lookup fails or it yields no
// text, so callers never have to handle a missing string. The key itself must not be null, since
// the fallback builds a view from it.
std::u16string LexonString(LexonService* lexon, const char* key) {
  const VWChar* text = nullptr;
  if (!lexon || lexon->GetString(&text, key) != kVOk || !text)
    return Quarry::StringUtils::VUTF8ToUTF16(std::string_view(key));
  // The return type makes this a copy, so the caller's string does not depend on the service's
  // buffer.
  return text;
}

// text in place of the ^1 of the key's text.
std::u16string InUnits(LexonService* lexon, const char* key, const std::u16string& text) {
  const std::u16string pattern = LexonString(lexon, key);
  // The single element is what fills ^1. It is only a view, so text has to stay alive until the
  // replacement returns.
  const std::u16string_view args[] = {text};
  return Quarry::StringUtils::VReplacePlaceholders(pattern, args);
}

// Like the readers below, answers false when the property is absent, has another interface or
// refuses the read. Callers test that result and otherwise keep the default they set beforehand.
bool ReadFloat(IVPropertyVault* vault, uint32_t id, double* value) {
  auto p = PropertyAs<IVFloatProperty>(vault, id, IID_FloatProperty);
  return p && p->GetDouble(value) == kVOk;
}
bool ReadBool(IVPropertyVault* vault, uint32_t id, bool* value) {
  auto p = PropertyAs<IVBoolProperty>(vault, id, IID_BoolProperty);
  uint8_t b = 0;
  // value is written only after a successful read, so a failed one leaves the caller's flag as it
  // was.
  if (!p || p->GetBool(&b) != kVOk) return false;
  *value = b != 0;
  return true;
}
bool ReadLong(IVPropertyVault* vault, uint32_t id, int32_t* value) {
  auto p = PropertyAs<IVLongProperty>(vault, id, IID_LongProperty);
  return p && p->GetLong(value) == kVOk;
}
// Gives the id of the selected entry, which is an identifier to compare or store. ReadEnumLong
// gives the number the entry carries, such as a bit rate.
bool ReadEnumId(IVPropertyVault* vault, uint32_t id, uint32_t* value) {
  auto p = PropertyAs<IVEnumProperty>(vault, id, IID_EnumProperty);
  return p && p->GetSelectedId(value) == kVOk;
}
bool ReadEnumLong(IVPropertyVault* vault, uint32_t id, int32_t* value) {
  auto p = PropertyAs<IVEnumLongProperty>(vault, id, IID_EnumLongProperty);
  return p && p->GetSelectedValue(value) == kVOk;
}

// Frames per second of a frame-rate property.  An extended enum answers the
// plain enum interface too, but its selection is an entry id, not ticks per
// frame, so it is asked for the extended interface first.
bool FrameRateOfProperty(IVProperty* p, float* framesPerSecond) {
  if (auto ex = QueryAs<IVExEnumProperty>(p, IID_ExEnumProperty)) {
    uint32_t id = 0;
    if (ex->GetSelectedId(&id) != kVOk) return false;
    *framesPerSecond = FrameRateFromEnumId(id, ex.Get());
    return true;
  }
  if (auto e = QueryAs<IVEnumProperty>(p, IID_EnumProperty)) {
    // On the plain enum the 64-bit selection is itself the ticks per frame, so it goes straight to
    // the conversion without looking up an entry.
    uint64_t ticks = 0;
    if (e->GetCurSelId64(&ticks) != kVOk) return false;
    *framesPerSecond = FrameRateFromTicksPerFrame(int64_t(ticks), nullptr);
    return true;
  }
  return false;
}

// Bits per second of a bit-rate value in the unit a property carries as its
// host value: 1 kbit/s, 2 Mbit/s, 3 bit/s; other units give 0.
double BitsPerSecond(double value, uint32_t unit) {
  // For example, 1.5 in unit 2 gives 1500000, and 400 in unit 1 gives 400000. The 0 for an unknown
  // unit makes that stream add nothing to a size estimate.
  switch (unit) {
    case 1:
      return value * 1000.0;
    case 2:
      return value * 1000000.0;
    case 3:
      return value;
    default:
      return 0.0;
  }
}

// Unit 2 is the starting value, so a null property, or one whose host value is not written, is
// taken as Mbit/s.
uint32_t UnitOf(IVProperty* p) {
  uint32_t unit = 2;
  if (p) p->GetHostValue(&unit);
  return unit;
}

// The source duration a codec's input properties give, in whole seconds.
uint32_t DurationSeconds(IVCodecInfo* codec, uint32_t kind) {
  RefPtr<IVInputProperties> in;
  if (!codec || codec->GetInputProperties(kind, 0, in.Out()) != kVOk || !in) {
    in.Detach();
    return 0;
  }
  HostTime t{};
  // Every kind other than video asks for the audio duration. A failed read counts as 0 seconds,
  // which GetEstimatedDataSize later raises to 1 if the other stream has no duration either.
  const VResult r = kind == kStreamVideo ? in->GetVideoDuration(&t) : in->GetAudioDuration(&t);
  return r == kVOk ? HostTimeWholeSeconds(t) : 0;
}

}  // namespace

// Takes the entry id of the frame-rate property, not a rate: id 3 is 15 fps and id 10 is 12.5. Ids
// without a case, such as 6 and 7, get the text for 30.
const char* SummaryFrameRateKey(uint32_t id) {
  switch (id) {
    case 0:
      return "$$$/Rook/Codec/Common/Video_FrameRate_SameAsSource=Same as source";
    case 1:
      return "$$$/Rook/Codec/Common/Video_FrameRate_10_0=10";
    case 2:
      return "$$$/Rook/Codec/Common/Video_FrameRate_12_0=12";
    case 3:
      return "$$$/Rook/Codec/Common/Video_FrameRate_15_0=15";
    case 4:
      return "$$$/Rook/Codec/Common/Video_FrameRate_24_0=24";
    case 5:
      return "$$$/Rook/Codec/Common/Video_FrameRate_25_0=25";
    case 8:
      return "$$$/Rook/Codec/Common/Video_FrameRate_29_97=29.97";
    case 9:
      return "$$$/Rook/Codec/Common/Video_FrameRate_60_0=60";
    case 10:
      return "$$$/Rook/Codec/Common/Video_FrameRate_12_5=12.5";
    case 11:
      return "$$$/Rook/Codec/Common/Video_FrameRate_1_0=1";
    case 12:
      return "$$$/Rook/Codec/Common/Video_FrameRate_5_0=5";
    case 13:
      return "$$$/Rook/Codec/Common/Video_FrameRate_8_0=8";
    default:
      return "$$$/Rook/Codec/Common/Video_FrameRate_30_0=30";
  }
}

// Only the five fields set at the top are reset. The mode, pass, profile, quality and percentage
// fields keep what the caller had in them when their property cannot be read, so s should arrive
// with usable defaults.
VResult CFLVPushWriter::ReadVideoSettings(IVPropertyVault* vault, EncoderSettings* s) {
  if (!vault || !s) return kVErrNullPointer;
  s->encodeVideo = true;
  s->encodeAlpha = false;
  s->frameRate = 0;
  s->keyFrameDistance = 0;
  s->videoDataRate = 0;

  double d = 0;
  bool b = false;
  int32_t l = 0;
  uint32_t e = 0;
  if (ReadFloat(vault, kPropIdVideoBitrate, &d))
    s->videoDataRate = uint32_t(TruncateToU64(d * 1000.0));
  float fps = 0.0f;
  // The rate is stored as 16.16 fixed point: 25 fps becomes 25 * 65536 = 1638400, and 12.5 becomes
  // 819200. It stays 0 when the property gives no rate.
  if (RefPtr<IVProperty> p = PropertyById(vault, kPropIdFrameRate);
      FrameRateOfProperty(p.Get(), &fps))
    s->frameRate = TruncateToU32(double(fps * 65536.0f));
  if (ReadBool(vault, kPropIdEncodeAlphaChannel, &b)) s->encodeAlpha = b;
  // The distance counts only while its switch is on. With the switch off or unreadable,
  // keyFrameDistance stays 0 even if the distance property holds a number.
  if (ReadBool(vault, kPropIdSetKeyFrameDistance, &b) && b &&
      ReadLong(vault, kPropIdKeyframeDistance, &l))
    s->keyFrameDistance = l;
  // Enum selections are stored as raw entry ids with no mapping, so the consumers of
  // EncoderSettings depend on the numbering of the property's entries.
  if (ReadEnumId(vault, kPropIdBitrateType, &e)) s->bitrateMode = int32_t(e);
  if (ReadEnumId(vault, kPropIdEncodingPass, &e)) s->passCount = int32_t(e);
  if (ReadBool(vault, kPropIdSimpleProfile, &b)) s->simpleProfile = b;
  if (ReadFloat(vault, kPropIdUndershootPercent, &d)) s->undershootPercent = TruncateToI32(d);
  if (ReadEnumId(vault, kPropIdQuality, &e)) s->quality = int32_t(e);
  if (ReadFloat(vault, kPropIdMinBitratePercent, &d)) s->minBitratePercent = TruncateToI32(d);
  if (ReadFloat(vault, kPropIdMaxBitratePercent, &d)) s->maxBitratePercent = TruncateToI32(d);
  if (ReadFloat(vault, kPropIdBitrateVariability, &d)) s->bitrateVariability = TruncateToI32(d);
  return kVOk;
}

VResult CFLVPushWriter::ReadAudioSettings(IVPropertyVault* vault, EncoderSettings* s) {
  if (!vault || !s) return kVErrNullPointer;
  s->encodeAudio = true;
  s->audioDataRate = 0;
  s->mono = false;
  int32_t kbps = 0;
  uint32_t channels = 0;
  // Reads the value the entry carries, not its id, and scales it by 1000: a selected 96 is stored
  // as 96000.
  if (ReadEnumLong(vault, kPropIdAudioBitrate, &kbps)) s->audioDataRate = uint32_t(kbps) * 1000u;
  // Entry id 3 means mono, and any other id counts as not mono. GetSummary makes the same test, so
  // the two must change together.
  if (ReadEnumId(vault, kPropIdAudioChannels, &channels)) s->mono = channels == 3;
  return kVOk;
}

// The multiplexer argument serves only as a guard: with null the output is left untouched. The
// rate itself comes from the writer's own video stream.
void CFLVPushWriter::GetMuxerFrameRate(CFLVMultiplexer* multiplexer, float* framesPerSecond) {
  if (!multiplexer) return;
  float fps = 0.0f;
  RefPtr<IVPropertyVault> vault = VaultOf(StreamCodec(kStreamVideo).Get());
  RefPtr<IVProperty> p = PropertyById(vault.Get(), kPropIdFrameRate);
  const uint32_t kind = KindOf(p.Get());
  // The result can be ignored because fps is written only on success. Any failure on the way
  // leaves 0, which is then handed out as the rate.
  if (p && (kind == kPropKindEnum || kind == kPropKindExEnum)) FrameRateOfProperty(p.Get(), &fps);
  if (framesPerSecond) *framesPerSecond = fps;
}

// Each side is handled on its own and written only after a successful read, so one may be set
// while the other keeps its old content. Callers must initialise both, as GetMuxerFrameSize does
// with zeros.
void CFLVPushWriter::GetCodecFrameSize(IVCodecInfo* codec, uint32_t* width, uint32_t* height) {
  RefPtr<IVPropertyVault> vault = VaultOf(codec);
  auto side = [&](uint32_t id, uint32_t* out) {
    RefPtr<IVProperty> p = PropertyById(vault.Get(), id);
    if (KindOf(p.Get()) != kPropKindInt32) return;
    auto l = QueryAs<IVLongProperty>(p.Get(), IID_LongProperty);
    int32_t v = 0;
    if (l && l->GetLong(&v) == kVOk && out) *out = uint32_t(v);
  };
  side(kPropIdFrameWidth, width);
  side(kPropIdFrameHeight, height);
}

// A null multiplexer leaves both outputs alone. Otherwise both are written, with 0 for a side the
// codec does not give.
void CFLVPushWriter::GetMuxerFrameSize(CFLVMultiplexer* multiplexer, uint32_t* width,
                                       uint32_t* height) {
  if (!multiplexer) return;
  uint32_t w = 0, h = 0;
  GetCodecFrameSize(StreamCodec(kStreamVideo).Get(), &w, &h);
  if (width) *width = w;
  if (height) *height = h;
}

// The category selects which stream is asked and how the text is put together. An unknown category
// returns kVOk without touching buffer or length, so success alone does not prove that a text was
// delivered.
VResult CFLVPushWriter::GetSummary(const char* category, VWChar* buffer, uint32_t* length) {
  if (!category) return kVErrOutOfRange;
  if (!length) return kVErrNullPointer;
  const std::string_view which(category);
  std::u16string text;
  if (which == "Video") {
    RefPtr<IVPropertyVault> vault = VaultOf(StreamCodec(kStreamVideo).Get());
    // Differs from the reader in GetCodecFrameSize by also requiring the property to be shown, and
    // by reporting success so that a hidden side is left out of the text.
    auto side = [&](uint32_t id, uint32_t* out) {
      RefPtr<IVProperty> p = PropertyById(vault.Get(), id);
      if (KindOf(p.Get()) != kPropKindInt32 || !IsShown(p.Get())) return false;
      auto l = QueryAs<IVLongProperty>(p.Get(), IID_LongProperty);
      int32_t v = 0;
      if (!l || l->GetLong(&v) != kVOk) return false;
      *out = uint32_t(v);
      return true;
    };
    uint32_t v = 0;
    if (side(kPropIdFrameWidth, &v)) text += NumberToUTF16(v);
    if (side(kPropIdFrameHeight, &v)) text += kSizeSeparator + NumberToUTF16(v);
    RefPtr<IVProperty> rate = PropertyById(vault.Get(), kPropIdFrameRate);
    auto e = QueryAs<IVEnumProperty>(rate.Get(), IID_EnumProperty);
    uint32_t id = 0;
    // The entry id is read here instead of the ticks per frame, because SummaryFrameRateKey
    // chooses its text by id.
    if (e && IsShown(rate.Get()) && e->GetSelectedId(&id) == kVOk) {
      text += kListSeparator + LexonString(lexon_, SummaryFrameRateKey(id));
      // The whole text so far becomes the ^1 of the unit pattern, not just the rate. With 640, 480
      // and 25, the string inserted is "640x480, 25". Anything that should follow the unit has to
      // be appended after this step.
      text = InUnits(lexon_, kLexonUnitsFps, text);
    }
  } else if (which == "Audio") {
    RefPtr<IVCodecInfo> codec = StreamCodec(kStreamAudio);
    if (codec) {
      // The name is fetched in two calls: the first, without a buffer, asks for the length, and
      // the second fills a buffer of that size.
      uint32_t n = 0;
      if (codec->GetCodecName(nullptr, &n) == kVOk) {
        // The extra zero guarantees a terminator to search for. The name is then cut at that zero
        // or at n, whichever comes first, so it comes out right whether or not the reported length
        // counts the terminator.
        std::u16string name(size_t(n) + 1, u'\0');
        if (codec->GetCodecName(name.data(), &n) == kVOk)
          text += name.substr(0, std::min<size_t>(n, name.find(u'\0')));
      }
    }
    RefPtr<IVPropertyVault> vault = VaultOf(codec.Get());
    if (RefPtr<IVProperty> rate = PropertyById(vault.Get(), kPropIdAudioBitrate)) {
      text += kListSeparator;
      auto e = QueryAs<IVEnumLongProperty>(rate.Get(), IID_EnumLongProperty);
      int32_t kbps = 0;
      if (e && IsShown(rate.Get()) && e->GetSelectedValue(&kbps) == kVOk) {
        text += NumberToUTF16(uint32_t(kbps));
        // Wraps everything gathered so far, codec name included. The channel text is added
        // afterwards and so stays outside the unit pattern.
        text = InUnits(lexon_, kLexonUnitsKbps, text);
      }
    }
    RefPtr<IVProperty> channels = PropertyById(vault.Get(), kPropIdAudioChannels);
    auto e = QueryAs<IVEnumProperty>(channels.Get(), IID_EnumProperty);
    uint32_t id = 0;
    if (e && IsShown(channels.Get()) && e->GetSelectedId(&id) == kVOk)
      text += kListSeparator + LexonString(lexon_, id == 3 ? kLexonMono : kLexonStereo);
  } else if (which == "Bitrate") {
    RefPtr<IVPropertyVault> vault = VaultOf(StreamCodec(kStreamVideo).Get());
    RefPtr<IVProperty> rate = PropertyById(vault.Get(), kPropIdVideoBitrate);
    // Without a bit-rate property the summary is empty, with neither the unit nor the CBR label.
    if (!rate) return TextOut(text, buffer, length);
    auto f = QueryAs<IVFloatProperty>(rate.Get(), IID_FloatProperty);
    double kbps = 0;
    uint32_t precision = 0;
    if (KindOf(rate.Get()) == kPropKindFloat && IsShown(rate.Get()) && f &&
        f->GetDouble(&kbps) == kVOk) {
      // precision starts at 0, so a value without a known precision is written with none. Just the
      // low byte is used, capped at 15: 0x102 gives 2.
      f->GetPrecision(&precision);
      text +=
          Quarry::StringUtils::VNumberToUTF16(kbps, int(std::min<uint32_t>(precision & 0xff, 15)));
    }
    text = InUnits(lexon_, kLexonUnitsKbps, text);
    // The bit-rate type is not asked: the summary names the rate as CBR.
    text = LexonString(lexon_, kLexonCBR) + kListSeparator + text;
  } else {
    return kVOk;
  }
  return TextOut(text, buffer, length);
}

// Adds the bit rates of both streams, multiplies by the longer duration and divides by 8. Video at
// 400000 bit/s and audio at 96000 over 10 seconds give 496000 * 10 * 0.125 = 620000 bytes. Without
// a multiplexer it returns kVOk and leaves bytes unwritten, so callers should preset it.
VResult CFLVPushWriter::GetEstimatedDataSize(int64_t* bytes) {
  if (!bytes) return kVErrNullPointer;
  if (!multiplexer_) return kVOk;
  VResult result = kVOk;

  RefPtr<IVCodecInfo> video = StreamCodec(kStreamVideo);
  RefPtr<IVPropertyVault> videoVault = VaultOf(video.Get());
  uint32_t videoBps = 0;
  if (RefPtr<IVProperty> p = PropertyById(videoVault.Get(), kPropIdVideoBitrate)) {
    auto f = QueryAs<IVFloatProperty>(p.Get(), IID_FloatProperty);
    double v = 0;
    if (f && f->GetDouble(&v) == kVOk) {
      const double bps = BitsPerSecond(v, UnitOf(p.Get()));
      // Adding 0.5 before truncation rounds to the nearest bit per second. Zero and negative
      // rates, and those in an unknown unit, count as 0.
      videoBps = bps > 0 ? TruncateToU32(bps + 0.5) : 0;
    }
  }
  // The frame-rate selection is asked for its result only.
  if (RefPtr<IVProperty> p = PropertyById(videoVault.Get(), kPropIdFrameRate)) {
    // The extended interface is tried first, as in FrameRateOfProperty. A failure here becomes the
    // return value, yet the estimate is still worked out and stored.
    if (auto ex = QueryAs<IVExEnumProperty>(p.Get(), IID_ExEnumProperty)) {
      uint32_t id = 0;
      result = ex->GetSelectedId(&id);
    } else if (auto e = QueryAs<IVEnumProperty>(p.Get(), IID_EnumProperty)) {
      uint64_t ticks = 0;
      result = e->GetCurSelId64(&ticks);
    }
  }
  const uint32_t videoSeconds = DurationSeconds(video.Get(), kStreamVideo);

  RefPtr<IVCodecInfo> audio = StreamCodec(kStreamAudio);
  RefPtr<IVPropertyVault> audioVault = VaultOf(audio.Get());
  uint32_t audioBps = 0;
  if (RefPtr<IVProperty> p = PropertyById(audioVault.Get(), kPropIdAudioBitrate)) {
    auto e = QueryAs<IVEnumLongProperty>(p.Get(), IID_EnumLongProperty);
    int32_t n = 0;
    if (e && e->GetSelectedValue(&n) == kVOk) {
      const uint32_t unit = UnitOf(p.Get());
      audioBps = unit == 1   ? uint32_t(n) * 1000u
                 : unit == 2 ? uint32_t(n) * 1000000u
                 : unit == 3 ? uint32_t(n)
                             : 0;
    }
  }
  const uint32_t audioSeconds = DurationSeconds(audio.Get(), kStreamAudio);

  uint32_t seconds = std::max(videoSeconds, audioSeconds);
  // Treats an unknown or sub-second duration as one second, so the estimate does not collapse to 0
  // while a bit rate is known.
  if (seconds == 0) seconds = 1;
  // The sum and product are formed in double because they can exceed 32 bits: 496000 bit/s over
  // three hours is already more than 5 billion bits.
  const double estimate = (double(audioBps) + double(videoBps)) * double(seconds) * 0.125;
  *bytes = int64_t(TruncateToU64(estimate));
  return result;
}

// Adds a tenth to the data size, so 620000 bytes become 682000. The inner result is not passed on;
// data starts at 0, which is therefore the answer when there is no multiplexer.
VResult CFLVPushWriter::GetEstimatedFileSize(int64_t* bytes) {
  if (!bytes) return kVErrNullPointer;
  int64_t data = 0;
  GetEstimatedDataSize(&data);
  *bytes = int64_t(TruncateToU64(double(data) * 1.1));
  return kVOk;
}

// Runs under the writer's lock from start to end. The inner block limits the lifetime of the
// notification guard, which is gone before ReportError is called.
VResult CFLVPushWriter::ApplyPreset(HostPreset* preset) {
  if (!preset) return kVErrNullPointer;
  ScopedLock guard(lock_);
  VResult r = kVOk;
  {
    NotificationsOff off(mediator_.Get());
    if (multiplexer_) {
      // Must be saved before the preset's properties are applied, since that call works on the
      // live multiplexer. The restore in the failure branch relies on this copy.
      const MuxChoice before = multiplexer_->SaveChoice();
      r = multiplexer_->ApplyPresetProperties(preset);
      // The preset's streams are made and checked aside; the writer's
      // streams are replaced only when every one of them fits, so a refused
      // preset leaves the writer as it was.
      std::vector<RefPtr<CFLVMedia>> staged;
      // If the multiplexer refuses the properties, the count is 0, the loop does not run and
      // control goes straight to the restore.
      const uint32_t n = r == kVOk ? preset->GetStreamCount() : 0;
      for (uint32_t i = 0; i < n && r == kVOk; ++i) {
        uint32_t kind = kStreamVideo;
        preset->GetStreamKind(i, &kind);
        RefPtr<IVMedia> made;
        // A kind for which no media object can be made is passed over and leaves r unchanged, so
        // the remaining streams are still applied.
        if (CreateMedia(kind, made.Out()) != kVOk || !made) continue;
        auto stream = RefPtr<CFLVMedia>(static_cast<CFLVMedia*>(made.Get()));
        r = stream->ApplyPresetStream(preset);
        uint32_t id = 0;
        // The codec is checked against the multiplexing type as it stands after
        // ApplyPresetProperties, which is why that call comes before this loop.
        if (r == kVOk && (!stream->SelectedCodecId(&id) ||
                          !IsCodecAllowed(stream->Kind(), stream->FormatFourCC(),
                                          multiplexer_->MuxStateType(), id)))
          r = kVErrCodecIncompatible;
        // Allows at most one staged stream of each kind. A second video stream in the preset sets
        // kVWarnStreamExists, which ends the loop and refuses the whole preset.
        for (const RefPtr<CFLVMedia>& s : staged)
          if (r == kVOk && s->Kind() == stream->Kind()) r = kVWarnStreamExists;
        if (r == kVOk) staged.push_back(stream);
      }
      if (r == kVOk) {
        // Both kinds are removed first, even those the preset lacks, so an audio-only preset
        // leaves the writer without a video stream.
        multiplexer_->RemoveStream(kStreamVideo);
        multiplexer_->RemoveStream(kStreamAudio);
        for (const RefPtr<CFLVMedia>& s : staged) multiplexer_->AddStream(s.Get());
      } else {
        multiplexer_->RestoreChoice(before);
      }
    }
    // Metadata comes last, so a refused preset does not reach it. Without a multiplexer r is still
    // kVOk, and the metadata alone takes the preset.
    if (r == kVOk && metadata_) metadata_->ApplyPreset(preset);
  }
  if (r == kVOk) return kVOk;
  // Only the Spark refusal has its own message; every other failure, a duplicate stream included,
  // is reported with the codec text.
  return ReportError(r, r == kVWarnSparkPreset ? kLexonSparkPreset : kLexonCodecIncompatible,
                     nullptr);
}
