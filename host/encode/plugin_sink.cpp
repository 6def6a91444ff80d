/*
 * Drives the writer plug-in through its reference-counted interfaces to turn pushed frames and
 * samples into a file. Load must succeed before Open, and Open builds the session in a fixed
 * order: writer, container, output path, codecs, limits, settings, input description, markers.
 * Each pass then runs as BeginPass, PushVideo and PushAudio, and EndPass, or is given up with
 * Cancel. The interfaces and the stream description live in a shared State, which is released
 * before the library is unloaded. Failures come back as a SinkStatus whose kind tells bad options,
 * bad inputs, output trouble and encoder failures apart.
 */
#include "host/encode/plugin_sink.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "host/encoder_engines.h"
#include "host/encoders/aac_encoder.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/strings.h"
#include "platform/mediatypes/frame_rate.h"
#include "sdk/entry_points.h"
#include "sdk/property_ids.h"
#include "shell/result_codes.h"
#include "vp6/encoder/vp6e.h"

namespace brisk_encode {

namespace {

using Quarry::StringUtils::VPathToUTF16;
using Quarry::StringUtils::VUTF16ToPath;
using Quarry::StringUtils::VUTF8ToUTF16;

// Host pixel formats of the frames the tool pushes: BGRA with its alpha
// byte meaning nothing (128) or carrying the alpha (0x80000).
constexpr uint32_t kPixelFormatBgra = 128;
constexpr uint32_t kPixelFormatBgraAlpha = 0x80000;
// The host's sample-size code of 32-bit float samples.
constexpr uint32_t kSampleSizeFloat = 16;
// Times handed to the plug-in are in this unit: a second is 10000000 ticks, a frame at 25 per
// second 400000.
constexpr int64_t kTicksPerSecond = 10000000;  // HostTime kind 1: 100 ns

// One reference to a host object, released when it goes.
template <typename T>
class Ref {
 public:
  Ref() = default;
  // Takes over a reference the caller already owns; it does not add one.
  explicit Ref(T* p) : p_(p) {}
  ~Ref() { Reset(); }
  // Move-only: a plain copy would make two owners of one reference, and the object would be
  // released twice.
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref&& o) noexcept {
    // Without this test a self-move would release the object and end up null.
    if (this != &o) {
      Reset();
      p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
  }
  void Reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  // Gives the address for a call that returns an interface. The old reference is released first,
  // because the call overwrites the pointer and it would leak otherwise.
  T** Out() {
    Reset();
    return &p_;
  }
  void** OutVoid() { return reinterpret_cast<void**>(Out()); }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// Asks an object for another interface and owns the reference that comes back. The result code is
// dropped: an empty Ref is the sign of a missing interface. A null object gives an empty Ref too,
// so the result of PropertyOf can be passed on without a test.
template <typename T>
Ref<T> Query(IVUnknown* object, const _VGUID& iid) {
  Ref<T> r;
  if (object) object->QueryInterface(iid, r.OutVoid());
  return r;
}

// HostTime carries its kind beside the value; setting both in one place keeps them in agreement.
HostTime Ticks(int64_t ticks) {
  HostTime t{};
  t.kind = kHostTimeTicks;
  t.value.ticks = ticks;
  return t;
}

// Works from the absolute position instead of adding up frame lengths, so rounding does not build
// up. The result is cut to a whole tick: frame 1 at 30000/1001 is 1001 x 10000000 / 30000 =
// 333666, and frame 30 is exactly 10010000. The product needs 128 bits, because a denominator near
// 2^31 times 10^7 would pass the 64-bit limit after some 430 units. perSecondNum must not be zero.
// For sound the sample rate goes in with a denominator of 1.
int64_t TicksAt(int64_t units, int64_t perSecondNum, int64_t perSecondDen) {
  // units x den / num seconds, in 100 ns ticks.
  return int64_t(__int128(units) * perSecondDen * kTicksPerSecond / perSecondNum);
}

// Adds the meaning when the code is in the result table and has one; other codes get just the text
// of DescribeResult.
std::string Described(VResult r) {
  char text[96];
  DescribeResult(r, text, sizeof text);
  const ResultCodeInfo* info = FindResultCode(r);
  return info && info->meaning ? std::string(text) + ": " + info->meaning : std::string(text);
}

// The frame-rate selection ids of the video codec's frame-rate property.
uint32_t FrameRateSelection(int64_t num, int64_t den) {
  // Ratios are compared by cross-multiplying, so unreduced ones match: 60/2 finds 30/1. A near
  // miss does not: 2997/100 against 30000/1001 compares 2999997 with 3000000, and the rate is
  // treated as custom.
  struct Entry {
    int64_t num, den;
    uint32_t id;
  } const kEntries[] = {{1, 1, 11}, {5, 1, 12}, {8, 1, 13}, {10, 1, 1}, {12, 1, 2},      {25, 2, 10},
                        {15, 1, 3}, {24, 1, 4}, {25, 1, 5}, {30, 1, 7}, {30000, 1001, 8}};
  for (const Entry& e : kEntries)
    if (num * e.den == e.num * den) return e.id;
  // PropertyWriter::SelectRate tests for this same value to know that the ticks must follow, so
  // the two have to change together.
  return 0xffff;  // custom: the rate goes as its host ticks per frame
}

// The input rates of the plug-in's MP3 encoder.
constexpr int32_t kMp3MinRate = 8000, kMp3MaxRate = 192000;
// The host's H.264 engine counts frames per second in thousandths.
constexpr double kH264MinFps = 0.001;

// A codec's property by id; null when the codec or the property is missing.
Ref<IVProperty> PropertyOf(IVPropertyVault* vault, uint32_t id) {
  Ref<IVProperty> p;
  // Emptying the Ref on a failed call leaves callers one test for a missing vault, a missing
  // property and an error.
  if (vault && vault->GetPropertyById(id, p.Out()) != kVOk) p.Reset();
  return p;
}

// Reads the limits of a numeric property as doubles, whether it holds whole numbers or floats. On
// false *lo and *hi must not be used: with a float property one of them may already have been
// written. CheckLimits passes over a limit it cannot read.
bool RangeOf(IVPropertyVault* vault, uint32_t id, double* lo, double* hi) {
  Ref<IVProperty> p = PropertyOf(vault, id);
  if (!p) return false;
  if (auto l = Query<IVLongProperty>(p.get(), IID_LongProperty)) {
    int32_t a = 0, b = 0;
    if (l->GetRange(&a, &b) != kVOk) return false;
    *lo = a;
    *hi = b;
    return true;
  }
  if (auto f = Query<IVFloatProperty>(p.get(), IID_FloatProperty))
    return f->GetMin(lo) == kVOk && f->GetMax(hi) == kVOk;
  return false;
}

// Lists the numbers an enumerated property can be set to. An empty list also stands for a missing
// property or one of another kind, so it does not mean that nothing is allowed.
std::vector<int32_t> ValuesOf(IVPropertyVault* vault, uint32_t id) {
  std::vector<int32_t> values;
  Ref<IVProperty> p = PropertyOf(vault, id);
  if (!p) return values;
  if (auto e = Query<IVEnumLongProperty>(p.get(), IID_EnumLongProperty)) {
    uint32_t n = 0;
    e->GetValueCount(&n);
    for (uint32_t i = 0; i < n; ++i) {
      int32_t v = 0;
      // An entry that cannot be read is left out, so positions in the list need not match the
      // property's own indexes.
      if (e->GetValueAt(i, &v) == kVOk) values.push_back(v);
    }
  }
  return values;
}

// Joins numbers for a message: one gives "64", two give "64 or 96", three give "64, 96 or 128".
template <typename T>
std::string ListOf(const std::vector<T>& values) {
  std::string text;
  for (size_t i = 0; i < values.size(); ++i)
    text += (i == 0 ? "" : i + 1 == values.size() ? " or " : ", ") + std::to_string(values[i]);
  return text;
}

// %g drops trailing zeros, so limits held as doubles read as 400 or 12.5, where std::to_string
// would print 400.000000.
std::string Number(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", v);
  return b;
}

// The host's preset object the plug-in's profile manager loads a preset
// file into: backed by the writer's live vaults, so the file's settings go
// straight into the multiplexer and the selected codecs.
class ToolPreset final : public HostPreset {
 public:
  // The vault pointers are borrowed and no reference is taken, so the caller has to keep the
  // vaults alive while this object is in use. A null audio vault stands for a run without sound.
  ToolPreset(IVPropertyVault* mux, IVPropertyVault* video, IVPropertyVault* audio, uint32_t videoId, uint32_t audioId)
      : mux_(mux), video_(video), audio_(audio), videoId_(videoId), audioId_(audioId) {}
  VResult VCALL QueryInterface(const _VGUID& iid, void** out) override {
    if (!out) return kVErrNullPointer;
    *out = nullptr;
    // Only the base interface is answered. *out is already null by now, so a refused caller is not
    // left with an old pointer.
    if (!VGuidFieldsEqual(iid, IID_IVUnknown)) return kVWarnNoInterface;
    AddRef();
    *out = static_cast<IVUnknown*>(this);
    return kVOk;
  }
  uint32_t VCALL AddRef() override { return ++refs_; }
  uint32_t VCALL Release() override { return --refs_; }  // lives on the sink's stack
  // The id goes out as decimal text in UTF-16, so the VP6 id 1 becomes "1". A kind other than
  // video is answered with the audio id.
  VResult VCALL GetCodecIdText(uint32_t kind, VWChar* buffer, uint32_t* length) override {
    if (!length) return kVErrNullPointer;
    return Quarry::StringUtils::VCopyOut(VUTF8ToUTF16(std::to_string(kind == kStreamVideo ? videoId_ : audioId_)),
                                         buffer, length);
  }
  VResult VCALL GetMultiplexerVault(IVPropertyVault** vault) override { return Hand(mux_, vault); }
  // The audio vault decides, and GetStreamKind uses this count as its bound: without sound, index
  // 1 is out of range.
  uint32_t VCALL GetStreamCount() override { return audio_ ? 2 : 1; }
  VResult VCALL GetStreamKind(uint32_t index, uint32_t* kind) override {
    if (!kind) return kVErrNullPointer;
    if (index >= GetStreamCount()) return kVErrOutOfRange;
    *kind = index == 0 ? kStreamVideo : kStreamAudio;
    return kVOk;
  }
  VResult VCALL GetCodecVault(uint32_t kind, IVPropertyVault** vault) override {
    return Hand(kind == kStreamVideo ? video_ : audio_, vault);
  }

 private:
  // A returned interface carries a reference that the receiver releases, so one is added to a
  // vault this class only borrows. For a missing vault *out is set to null along with the error.
  static VResult Hand(IVPropertyVault* v, IVPropertyVault** out) {
    if (!out) return kVErrNullPointer;
    *out = v;
    if (!v) return kVErrNoStream;
    v->AddRef();
    return kVOk;
  }
  IVPropertyVault* mux_;
  IVPropertyVault* video_;
  IVPropertyVault* audio_;
  uint32_t videoId_, audioId_;
  // Starts at 1 for the variable itself. Reaching zero deletes nothing.
  std::atomic<uint32_t> refs_{1};
};

}  // namespace

// Members are destroyed in reverse order, so the codecs and the multiplexer are released before
// the writer they were obtained through; keep writer first. The rest is what the steps of Open
// leave for later calls.
struct PluginSink::State {
  Ref<IVPushWriter> writer;
  Ref<IVPushWriter4> finisher;
  Ref<IVMultiplexer> mux;
  Ref<IVCodecInfo> videoCodec, audioCodec;
  // Set by SelectCodecs to the ids actually found, and handed to ToolPreset when a preset is
  // loaded.
  uint32_t videoId = 0, audioId = 0;
  // A copy of what Open was given. PushVideo and PushAudio compute times and byte counts from it,
  // so pushed data has to match it.
  StreamDescription streams;
  std::vector<float> audioScratch;
  bool videoIsVp6 = true;
  int32_t passes = 1;
};

// The host service is registered here, ahead of Open, so it is in place when services_ is first
// passed to the plug-in.
PluginSink::PluginSink(std::string pluginPath) : pluginPath_(std::move(pluginPath)), s_(std::make_unique<State>()) {
  hostService_.RegisterWith(services_);
}

// Releasing an interface runs code that lies in the library, so unloading it first would leave
// those calls pointing at unmapped memory.
PluginSink::~PluginSink() {
  // Every host object goes before the library that made it.
  s_.reset();
  hostService_.WithdrawFrom(services_);
  plugin_.Unload();
}

// Open calls a function pointer of the loaded plug-in, so this must have returned true first.
bool PluginSink::Load(std::string* error) {
  if (plugin_.Load(pluginPath_)) return true;
  *error = "cannot load the writer plug-in: " + plugin_.Error();
  return false;
}

// Passing kVOk as r means that the failure has no result code of its own, such as a codec missing
// from a list; the message then ends after step.
SinkStatus PluginSink::Fail(SinkStatus::Kind kind, const std::string& step, VResult r) {
  SinkStatus s;
  s.kind = kind;
  s.message = step + (r == kVOk ? std::string() : ": " + Described(r));
  return s;
}

// Reports are read, not removed. BeginPass clears the list, so this returns what has gathered
// since the latest pass began, or during Open when no pass has.
std::vector<std::string> PluginSink::HostMessages() {
  std::vector<std::string> out;
  for (const host::ErrorReport& r : services_.errors.Reports())
    out.push_back(VFailed(r.code) ? "the writer reported: " + VUTF16ToPath(r.message) + " (" + Described(r.code) + ")"
                                  : "warning: " + VUTF16ToPath(r.message));
  return out;
}

// Stops at the first step that fails and returns that step's status unchanged; what was created by
// then stays in s_ until the sink is destroyed. SelectCodecs has to come before CheckLimits and
// the settings, since they read and write the property vaults of the selected codecs.
SinkStatus PluginSink::Open(const EncodeOptions& o, const StreamDescription& streams, const std::string& outputPath) {
  // Has to precede SelectCodecs, which reads from this copy whether the run has sound.
  s_->streams = streams;
  s_->videoIsVp6 = o.video == VideoCodec::kVP6;
  s_->passes = o.passes;
  VResult r = plugin_.createPushWriter(s_->writer.Out(), &services_);
  // A success code with a null pointer counts as a failure too.
  if (r != kVOk || !s_->writer) {
    s_->writer.Reset();
    return Fail(SinkStatus::kEncodeFailed, "the plug-in cannot make a push writer", r);
  }
  // EndPass and Cancel work through this interface, so its absence is found now instead of after a
  // whole pass.
  s_->finisher = Query<IVPushWriter4>(s_->writer.get(), IID_IVPushWriter4);
  if (!s_->finisher) return Fail(SinkStatus::kEncodeFailed, "the push writer offers no FinishPass", kVWarnNoInterface);

  // The container.
  const uint32_t want = o.container == Container::kF4V ? kFormatF4V : kFormatFLV;
  // UINT32_MAX marks "not found", since index 0 is a valid choice. Entries that give no code are
  // passed over, and if several match, the last one is used.
  uint32_t count = 0, chosen = UINT32_MAX;
  if ((r = s_->writer->GetFormatCount(&count)) != kVOk) return Fail(SinkStatus::kEncodeFailed, "GetFormatCount", r);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t fourcc = 0;
    if (s_->writer->GetFormatFourCC(i, &fourcc) == kVOk && fourcc == want) chosen = i;
  }
  if (chosen == UINT32_MAX)
    return Fail(SinkStatus::kEncodeFailed,
                o.container == Container::kF4V ? "the writer offers no F4V" : "the writer offers no FLV", kVOk);
  if ((r = s_->writer->SetFormat(chosen)) != kVOk) return Fail(SinkStatus::kEncodeFailed, "SetFormat", r);
  if ((r = s_->writer->SetOutputPath(VPathToUTF16(outputPath).c_str())) != kVOk)
    return Fail(SinkStatus::kOutputFailed, "the writer refuses the output path " + outputPath, r);
  // SelectCodecs adds its streams to this multiplexer, so it has to be there first.
  if ((r = s_->writer->GetMultiplexer(s_->mux.Out())) != kVOk || !s_->mux)
    return Fail(SinkStatus::kEncodeFailed, "GetMultiplexer", r);

  if (SinkStatus st = SelectCodecs(o); !st.ok()) return st;
  if (SinkStatus st = CheckLimits(o, streams); !st.ok()) return st;
  // What the pushed frames are (their rate, their alpha, their size) goes
  // in first: the codec's rules derive other values from it, which a preset
  // then overrides; the options given override the preset, and the frames'
  // form is put back without rules, whatever the preset said.
  if (SinkStatus st = ApplyInputShape(o, streams, false); !st.ok()) return st;
  if (SinkStatus st = LoadPreset(o); !st.ok()) return st;
  if (SinkStatus st = ApplySettings(o); !st.ok()) return st;
  if (!o.presetPath.empty())
    if (SinkStatus st = ApplyInputShape(o, streams, true); !st.ok()) return st;
  if (SinkStatus st = DescribeInput(streams); !st.ok()) return st;
  return AddMarkersAndCues(o);
}

SinkStatus PluginSink::CheckLimits(const EncodeOptions& o, const StreamDescription& streams) {
  // What the codecs cannot take is refused here, before the first frame,
  // with the limit; an option that asked for it is a usage error, an input
  // that brought it a malformed input.
  auto refuse = [](bool option, const std::string& text) {
    SinkStatus st;
    st.kind = option ? SinkStatus::kBadOption : SinkStatus::kBadInput;
    st.message = text;
    return st;
  };
  const bool vp6 = s_->videoIsVp6;
  const char* codec = vp6 ? "VP6" : "H.264";
  Ref<IVPropertyVault> video;
  s_->videoCodec->GetPropertyVault(video.Out());
  const bool sized = o.outWidth != 0;
  const std::string picture = std::to_string(streams.width) + "x" + std::to_string(streams.height);
  // Names whatever set the dimensions: --size, then the preset's Resize or Crop, else the input.
  // streams holds the size that is really pushed, which can differ from the requested W x H under
  // --keep-aspect, so the message then shows both.
  const std::string size = sized ? "--size " + std::to_string(o.outWidth) + "x" + std::to_string(o.outHeight) +
                                       (o.keepAspect ? " (" + picture + " with --keep-aspect)" : "")
                           : o.shape.resize || o.shape.crop
                               ? o.presetPath + ": its Resize or Crop gives frames of " + picture
                               : o.inputPath + ": frames of " + picture;
  if (vp6) {
    if (streams.width > VP6E_MAX_DIMENSION || streams.height > VP6E_MAX_DIMENSION)
      return refuse(sized, size + ": VP6 codes at most " + std::to_string(VP6E_MAX_DIMENSION) + " pixels a side");
  } else {
    double wlo = 0, whi = 0, hlo = 0, hhi = 0;
    // Tested only when both ranges can be read; the bounds themselves are allowed.
    if (RangeOf(video.get(), kPropIdFrameWidth, &wlo, &whi) && RangeOf(video.get(), kPropIdFrameHeight, &hlo, &hhi) &&
        (streams.width < wlo || streams.width > whi || streams.height < hlo || streams.height > hhi))
      return refuse(sized, size + ": H.264 codes " + Number(wlo) + " to " + Number(whi) + " by " + Number(hlo) +
                               " to " + Number(hhi) + " pixels");
    // The lowest bit of the OR is set when either side is odd: 640 and 361 give 1, 640 and 360
    // give 0.
    if ((streams.width | streams.height) & 1) return refuse(sized, size + ": H.264 needs an even width and height");
    // A rate of 1/2000 is 0.0005 and is refused; 1/1000 is still taken.
    if (double(streams.fpsNum) / double(streams.fpsDen) < kH264MinFps) {
      const std::string rate = std::to_string(streams.fpsNum) + "/" + std::to_string(streams.fpsDen);
      return refuse(o.outFpsNum != 0,
                    (o.outFpsNum != 0 ? "--frame-rate " + rate : o.inputPath + ": a frame rate of " + rate) +
                        ": H.264 takes at least 1/1000 frames per second");
    }
  }
  const bool preset = !o.presetPath.empty();
  // With a preset and no --kbps, o.kbps is just a default that ApplySettings will not write, and
  // testing it could refuse a run over a value that goes unused. The condition has to stay the
  // same as the one there.
  if (!preset || o.Given("--kbps")) {
    double lo = 0, hi = 0;
    if (RangeOf(video.get(), kPropIdVideoBitrate, &lo, &hi) && (o.kbps < lo || o.kbps > hi))
      return refuse(
          true, "--kbps " + Number(o.kbps) + ": " + codec + " takes " + Number(lo) + " to " + Number(hi) + " kbit/s");
  }
  // A run without sound selected no audio codec, and its sample rate means nothing.
  if (!s_->audioCodec) return {};
  const char* sound = vp6 ? "MP3" : "AAC";
  const std::string source = o.audioPath.empty() ? std::string("the pattern's tone") : o.audioPath;
  const std::string rate = source + ": a sample rate of " + std::to_string(streams.sampleRate) + " Hz: ";
  if (vp6) {
    if (streams.sampleRate < kMp3MinRate || streams.sampleRate > kMp3MaxRate)
      return refuse(false,
                    rate + "MP3 takes " + std::to_string(kMp3MinRate) + " to " + std::to_string(kMp3MaxRate) + " Hz");
  } else {
    // AAC takes a fixed set of rates instead of a range, so the input's rate has to equal an
    // entry; one between two entries is refused.
    const std::vector<uint32_t> rates = host::AacEncoder::SampleRates();
    if (std::find(rates.begin(), rates.end(), uint32_t(streams.sampleRate)) == rates.end())
      return refuse(false, rate + "AAC takes " + ListOf(rates) + " Hz");
  }
  if (!preset || o.Given("--audio-kbps")) {
    Ref<IVPropertyVault> audio;
    s_->audioCodec->GetPropertyVault(audio.Out());
    const std::vector<int32_t> offered = ValuesOf(audio.get(), kPropIdAudioBitrate);
    // An empty list means that the values could not be read, and the test is then left out.
    if (!offered.empty() && std::find(offered.begin(), offered.end(), o.audioKbps) == offered.end())
      return refuse(true, "--audio-kbps " + std::to_string(o.audioKbps) + ": " + sound + " offers " + ListOf(offered) +
                              " kbit/s");
  }
  return {};
}

// For each stream of the run, finds a codec in the writer's own list, stores it in s_ and adds the
// stream to the multiplexer.
SinkStatus PluginSink::SelectCodecs(const EncodeOptions& o) {
  const bool vp6 = o.video == VideoCodec::kVP6;
  // slot and id point into s_, so the loop below fills the State directly and serves video and
  // sound alike.
  struct Want {
    uint32_t kind;
    bool wanted;
    std::vector<uint32_t> ids;  // the codec ids that will do, best first
    Ref<IVCodecInfo>* slot;
    uint32_t* id;
    const char* name;
  } wants[] = {
      {kStreamVideo, true, {vp6 ? 1u : VFourCC("AVCF")}, &s_->videoCodec, &s_->videoId, vp6 ? "VP6" : "H.264"},
      {kStreamAudio, s_->streams.audio,
       vp6 ? std::vector<uint32_t>{0u} : std::vector<uint32_t>{VFourCC("AACA"), VFourCC("AAC1"), VFourCC("AAC2")},
       &s_->audioCodec, &s_->audioId, vp6 ? "MP3" : "AAC"},
  };
  for (Want& w : wants) {
    if (!w.wanted) continue;
    Ref<IVMedia> media;
    VResult r = s_->writer->CreateMedia(w.kind, media.Out());
    if (r != kVOk || !media) return Fail(SinkStatus::kEncodeFailed, std::string("CreateMedia (") + w.name + ")", r);
    // As a user picks from the list the stream offers.
    uint32_t n = 0;
    // n stays 0 unless the call sets it, and an empty list ends in the "offers no codec" message.
    media->GetCodecCount(&n);
    for (uint32_t want : w.ids)
      for (uint32_t i = 0; i < n && !*w.slot; ++i) {
        // Declared inside the loop, so a codec that does not match is released before the next one
        // is fetched.
        Ref<IVCodecInfo> c;
        uint32_t id = UINT32_MAX;
        if (media->GetCodec(i, c.Out()) == kVOk && c && c->GetCodecID(&id) == kVOk && id == want)
          *w.slot = std::move(c);
      }
    // The search stops as soon as the slot is filled. Accepted ids form the outer loop and offered
    // codecs the inner one, so the order of ids decides: AACA is taken even if the writer lists
    // AAC1 first.
    if (!*w.slot)
      return Fail(SinkStatus::kEncodeFailed, std::string("the writer offers no ") + w.name + " codec", kVOk);
    (*w.slot)->GetCodecID(w.id);
    // The codec is selected before AddStream, so the multiplexer receives a stream whose codec is
    // already chosen.
    if ((r = media->SelectCodec(w.slot->get())) != kVOk)
      return Fail(SinkStatus::kEncodeFailed, std::string("SelectCodec (") + w.name + ")", r);
    if ((r = s_->mux->AddStream(media.get())) != kVOk)
      return Fail(SinkStatus::kEncodeFailed, std::string("AddStream (") + w.name + ")", r);
  }
  return {};
}

namespace {

// Writes one host property of a vault through its typed interface (the
// notifying setters, so the codec's change rules run as for a user's
// change).  Missing properties are an error only where required.
struct PropertyWriter {
  // Borrowed: the Ref in the calling method has to outlive the PropertyWriter.
  IVPropertyVault* vault;
  const char* owner;
  // Holds the first failure only. Later writes still run but cannot replace it, so a caller makes
  // a row of writes and tests this once at the end.
  std::string failure;
  // Looked at by Bool and SelectRate only; the other setters notify either way.
  bool direct = false;  // the setters that run no change rule

  Ref<IVProperty> Find(uint32_t id, bool required) {
    Ref<IVProperty> p = PropertyOf(vault, id);
    if (!p && required && failure.empty())
      failure = std::string("the ") + owner + " codec has no property " + std::to_string(id);
    return p;
  }
  template <typename T>
  Ref<T> Typed(uint32_t id, const _VGUID& iid, bool required) {
    Ref<IVProperty> p = Find(id, required);
    Ref<T> t = Query<T>(p.get(), iid);
    // A property that exists but lacks the typed interface gets its own message; for a missing one
    // Find has already set the text.
    if (p && !t && required && failure.empty())
      failure = std::string("property ") + std::to_string(id) + " of the " + owner + " codec is of another kind";
    return t;
  }
  void Check(VResult r, uint32_t id, const std::string& value, bool required = true) {
    // With required false a refusal is dropped silently. That is how a setting a host encoder does
    // not take is passed over.
    if (r != kVOk && required && failure.empty())
      failure = std::string("the ") + owner + " codec refuses " + value + " for property " + std::to_string(id) + ": " +
                Described(r);
  }
  void Float(uint32_t id, double v, bool required = true) {
    if (auto p = Typed<IVFloatProperty>(id, IID_FloatProperty, required))
      Check(p->SetDouble(v), id, std::to_string(v), required);
  }
  void Bool(uint32_t id, bool v, bool required = true) {
    if (auto p = Typed<IVBoolProperty>(id, IID_BoolProperty, required))
      Check(direct ? p->SetDirectBool(v ? 1 : 0) : p->SetBool(v ? 1 : 0), id, v ? "on" : "off", required);
  }
  void Long(uint32_t id, int32_t v, bool required = true) {
    if (auto p = Typed<IVLongProperty>(id, IID_LongProperty, required))
      Check(p->SetLong(v), id, std::to_string(v), required);
  }
  void Select(uint32_t id, uint32_t selection, bool required = true) {
    if (auto p = Typed<IVEnumProperty>(id, IID_EnumProperty, required))
      Check(p->SetSelectedId(selection), id, "selection " + std::to_string(selection), required);
  }
  void SelectRate(uint32_t id, uint32_t selection, uint64_t ticks, bool required = true) {
    auto p = Typed<IVExEnumProperty>(id, IID_ExEnumProperty, required);
    if (!p) return;
    Check(direct ? p->SetDirectCurSelById(selection) : p->SetSelectedId(selection), id,
          "frame-rate selection " + std::to_string(selection), required);
    // The custom selection names no rate by itself, so the length of a frame in ticks follows as a
    // second write, once the property stands on custom.
    if (selection == 0xffff)
      Check(direct ? p->SetDirectCurSelSubData(ticks) : p->SetCurSelSubData(ticks), id, "a custom frame rate",
            required);
  }
  // Selects by the number itself, such as 96 for 96 kbit/s, where Select takes a selection id.
  void SelectValue(uint32_t id, int32_t value, bool required = true) {
    if (auto p = Typed<IVEnumLongProperty>(id, IID_EnumLongProperty, required))
      Check(p->SetCurSelLongValue(value), id, std::to_string(value), required);
  }
};

}  // namespace

// Writes what the pushed frames already are, not what the user asks of the codec. Open calls it
// with direct false before the preset, and with direct true after the settings when there is a
// preset; the second call then corrects the values without moving others that were derived from
// them or chosen since.
SinkStatus PluginSink::ApplyInputShape(const EncodeOptions& o, const StreamDescription& streams, bool direct) {
  Ref<IVPropertyVault> vault;
  s_->videoCodec->GetPropertyVault(vault.Out());
  const bool vp6 = s_->videoIsVp6;
  PropertyWriter v{vault.get(), "video", {}, direct};
  // The frames go at the rate they are pushed at, and at their size.
  const FrameRate rate = FrameRate::FromRatio(streams.fpsNum, streams.fpsDen);
  // The ticks matter only for a rate outside the table. The last argument makes the property
  // required for VP6, while another codec may lack it.
  v.SelectRate(kPropIdFrameRate, FrameRateSelection(streams.fpsNum, streams.fpsDen), uint64_t(rate.GetTicksPerFrame()),
               vp6);
  if (vp6) v.Bool(kPropIdEncodeAlphaChannel, o.alpha);
  // Frames arrive at their final size, so the codec's own resizing is switched off, also when a
  // preset had switched it on. A codec without the switch is accepted.
  v.Bool(kPropIdResizeVideo, false, false);
  if (!v.failure.empty()) return Fail(SinkStatus::kEncodeFailed, v.failure, kVOk);
  return {};
}

SinkStatus PluginSink::ApplySettings(const EncodeOptions& o) {
  // The multiplexing type follows the container (when the writer has it).
  Ref<IVPropertyVault> muxVault;
  if (s_->mux->GetPropertyVault(muxVault.Out()) == kVOk && muxVault) {
    PropertyWriter m{muxVault.get(), "multiplexer", {}};
    // The last argument makes this optional: a multiplexer that lacks the property or refuses the
    // value does not stop the run.
    m.Select(kPropIdMultiplexingType, o.container == Container::kF4V ? 4 : 2, false);
    if (!m.failure.empty()) return Fail(SinkStatus::kEncodeFailed, m.failure, kVOk);
  }
  Ref<IVPropertyVault> vault;
  s_->videoCodec->GetPropertyVault(vault.Out());
  // The own VP6 codec has every property; a host encoder has its own tree,
  // so only what it offers is set there.  Over a preset only the options
  // given on the command line change what the preset set.
  const bool vp6 = s_->videoIsVp6;
  const bool preset = !o.presetPath.empty();
  // Without a preset every setting that applies to the codec is written, defaults included. With
  // one, "--preset p.xml --kbps 800" writes the bit rate and leaves passes, quality and the rest
  // as the file set them.
  auto set = [&](const char* option) { return !preset || o.Given(option); };
  PropertyWriter v{vault.get(), "video", {}};
  if (set("--kbps")) v.Float(kPropIdVideoBitrate, o.kbps);
  // Two options share this setting, so either one being given is enough. Selection 0 is variable,
  // 1 constant.
  if (set("--vbr") || set("--cbr")) v.Select(kPropIdBitrateType, o.vbr ? 0 : 1, vp6);
  if (set("--passes")) v.Select(kPropIdEncodingPass, uint32_t(o.passes), vp6);
  if (set("--keyint")) {
    // A keyint of 0 switches the fixed distance off and leaves the stored number alone; 250
    // switches it on and then writes 250.
    v.Bool(kPropIdSetKeyFrameDistance, o.keyint != 0, vp6);
    if (o.keyint != 0) v.Long(kPropIdKeyframeDistance, o.keyint, vp6);
  }
  if (!vp6 && set("--bframes")) v.Bool(host::kHostPropIdBFrames, o.bFrames, false);
  // No last argument is passed in this block, so each property is required and a missing one fails
  // the run.
  if (vp6) {
    if (set("--simple-profile")) v.Bool(kPropIdSimpleProfile, o.simpleProfile);
    if (set("--undershoot")) v.Float(kPropIdUndershootPercent, o.undershoot);
    if (set("--quality")) v.Select(kPropIdQuality, uint32_t(o.quality));
    if (set("--min-rate-pct")) v.Float(kPropIdMinBitratePercent, o.minRatePct);
    if (set("--max-rate-pct")) v.Float(kPropIdMaxBitratePercent, o.maxRatePct);
    if (set("--variability")) v.Float(kPropIdBitrateVariability, o.variability);
  }
  if (!v.failure.empty()) return Fail(SinkStatus::kEncodeFailed, v.failure, kVOk);
  if (s_->audioCodec) {
    Ref<IVPropertyVault> a;
    s_->audioCodec->GetPropertyVault(a.Out());
    PropertyWriter w{a.get(), "audio", {}};
    if (set("--audio-kbps")) w.SelectValue(kPropIdAudioBitrate, o.audioKbps, vp6);
    // --stereo needs its own test: it leaves o.mono false, and only the given set shows that it
    // has to replace a preset's mono. Selection 3 is mono, 0 stereo.
    if (set("--mono") || set("--stereo")) w.Select(kPropIdAudioChannels, o.mono ? 3 : 0, vp6);
    if (!w.failure.empty()) return Fail(SinkStatus::kEncodeFailed, w.failure, kVOk);
  }
  return {};
}

// Tells the codecs what will be pushed. The values have to agree with what PushVideo and PushAudio
// later send: frame size, BGRA with or without alpha, and 32-bit float samples.
SinkStatus PluginSink::DescribeInput(const StreamDescription& streams) {
  Ref<IVInputProperties> in;
  VResult r = s_->videoCodec->GetInputProperties(kStreamVideo, 0, in.Out());
  if (r != kVOk || !in) return Fail(SinkStatus::kEncodeFailed, "the video codec gives no input properties", r);
  in->SetFrameSize(uint32_t(streams.width), uint32_t(streams.height));
  in->SetPixelFormat(streams.alpha ? kPixelFormatBgraAlpha : kPixelFormatBgra);
  in->SetFrameRate(float(double(streams.fpsNum) / double(streams.fpsDen)));
  // A pipe's length is unknown: the duration is then 0 (see the notes of
  // the seam: onMetaData carries what is declared here).
  in->SetVideoDuration(Ticks(streams.frames >= 0 ? TicksAt(streams.frames, streams.fpsNum, streams.fpsDen) : 0));
  // An optional interface: a codec without it is simply not given the ratio.
  if (auto in2 = Query<IVInputProperties2>(in.get(), IID_IVInputProperties2)) in2->SetAspectRatio(1, 1);
  if (s_->audioCodec) {
    Ref<IVInputProperties> a;
    r = s_->audioCodec->GetInputProperties(kStreamAudio, 0, a.Out());
    if (r != kVOk || !a) return Fail(SinkStatus::kEncodeFailed, "the audio codec gives no input properties", r);
    // A channel count other than 1 is described as stereo.
    a->SetChannelLayout(streams.channels == 1 ? kHostChannelsMono : kHostChannelsStereo);
    a->SetSampleRate(uint32_t(streams.sampleRate));
    a->SetBitsPerSample(32);
    // The sound's length comes from its own sample count when that is known. Otherwise the video's
    // length stands in: 300 frames at 30/1 give 100000000 ticks, ten seconds. With neither known
    // the result is 0.
    a->SetAudioDuration(Ticks(streams.sampleFrames >= 0
                                  ? TicksAt(streams.sampleFrames, streams.sampleRate, 1)
                                  : TicksAt(streams.frames >= 0 ? streams.frames : 0, streams.fpsNum, streams.fpsDen)));
    // A width of 32 bits does not tell float samples from integer ones; this code does, where the
    // interface exists.
    if (auto a2 = Query<IVInputProperties2>(a.get(), IID_IVInputProperties2)) a2->SetAudioSampleSize(kSampleSizeFloat);
  }
  return {};
}

SinkStatus PluginSink::LoadPreset(const EncodeOptions& o) {
  if (o.presetPath.empty()) return {};
  Ref<IVProfileManager> pm;
  VResult r = s_->writer->CreateProfileManager(pm.Out());
  if (r != kVOk || !pm) return Fail(SinkStatus::kEncodeFailed, "the writer offers no preset manager", r);
  // Declared before the ToolPreset and so destroyed after it, which that object relies on because
  // it takes no references. audio stays null in a run without sound.
  Ref<IVPropertyVault> mux, video, audio;
  s_->mux->GetPropertyVault(mux.Out());
  s_->videoCodec->GetPropertyVault(video.Out());
  if (s_->audioCodec) s_->audioCodec->GetPropertyVault(audio.Out());
  ToolPreset preset(mux.get(), video.get(), audio.get(), s_->videoId, s_->audioId);
  // The file's values go straight into the live vaults, so this has to run before ApplySettings;
  // afterwards it would replace what the command line asked for.
  r = pm->LoadPreset(VPathToUTF16(o.presetPath).c_str(), &preset);
  // A file the parser refused is a malformed input; the writer's report
  // says where and why.
  if (r == kVErrPresetLoad || r == kVErrPresetParse)
    return Fail(SinkStatus::kBadInput, o.presetPath + ": the preset was not taken", r);
  if (r != kVOk) return Fail(SinkStatus::kEncodeFailed, o.presetPath + ": the preset was not taken", r);
  return {};
}

SinkStatus PluginSink::AddMarkersAndCues(const EncodeOptions& o) {
  // With nothing to add, the writer is not asked for a timeline, so a writer without one still
  // serves such runs.
  if (o.markers.empty() && o.cuesPath.empty()) return {};
  Ref<IVTimeline> timeline;
  VResult r = s_->writer->GetTimeline(timeline.Out());
  if (r != kVOk || !timeline) return Fail(SinkStatus::kEncodeFailed, "the writer offers no timeline", r);
  for (const MarkerOption& m : o.markers) {
    // The marker points into this string, so name has to stay alive and unchanged until AddMarker
    // returns.
    std::u16string name = VUTF8ToUTF16(m.name);
    HostMarker marker{};
    marker.size = sizeof marker;
    marker.typeFlags = m.navigation ? kHostMarkerNavigationCuePoint : kHostMarkerEventCuePoint;
    // Rounded instead of cut, because many decimals have no exact double and could land one tick
    // early. 1.5 seconds give 15000000.
    marker.time = Ticks(std::llround(m.seconds * double(kTicksPerSecond)));
    marker.name = name.data();
    marker.text = name.data();  // the cue point's name is the marker's text
    // Counted in UTF-16 units, so a character outside the basic plane counts as two.
    marker.textLength = uint32_t(name.size());
    const HostTime time = marker.time;
    if ((r = timeline->AddMarker(&marker, &time)) != kVOk)
      return Fail(SinkStatus::kEncodeFailed, "the writer refuses the marker \"" + m.name + "\"", r);
  }
  if (!o.cuesPath.empty()) {
    Ref<IVProfileManager> pm;
    if ((r = s_->writer->CreateProfileManager(pm.Out())) != kVOk || !pm)
      return Fail(SinkStatus::kEncodeFailed, "the writer offers no preset manager", r);
    // The import belongs to a further interface of the profile manager, which has to be asked for
    // separately.
    auto importer = Query<IVProfileManager1>(pm.get(), IID_IVProfileManager1);
    if (!importer)
      return Fail(SinkStatus::kEncodeFailed, "the preset manager cannot import cue points", kVWarnNoInterface);
    // Every cue point of the file goes to the timeline, whatever the
    // input's length: the writer leaves out those past the end of the
    // encode (and names them), so a file and a pipe give the same.
    const HostTime start = Ticks(0);
    // A file that cannot be loaded or parsed is reported as bad input; other results count as an
    // encode failure.
    if ((r = importer->ImportCuePoints(VPathToUTF16(o.cuesPath).c_str(), timeline.get(), &start, nullptr)) != kVOk)
      return Fail(r == kVErrPresetLoad || r == kVErrPresetParse ? SinkStatus::kBadInput : SinkStatus::kEncodeFailed,
                  o.cuesPath + ": the cue points were not taken", r);
  }
  return {};
}

SinkStatus PluginSink::BeginPass(int32_t pass) {
  // Emptied so that EndPass judges a pass by its own reports. Warnings from Open or an earlier
  // pass are gone after this, so a caller that wants them has to fetch HostMessages first.
  services_.errors.Clear();
  const VResult r = s_->writer->BeginWrite(uint32_t(pass));
  if (r == kVOk) return {};
  // The first pass names its statistics files in the temporary folder.
  if (pass == 1 && s_->passes > 1) {
    const std::string folder = VUTF16ToPath(Quarry::PathUtilities::RookGetTempFolder());
    std::string probe = folder + ".brisk-encode-XXXXXX";
    // mkstemp replaces the six X in place, so it needs a writable buffer, and unlink later reads
    // the real name from probe.
    const int fd = mkstemp(probe.data());
    if (fd < 0)
      return Fail(SinkStatus::kOutputFailed,
                  "the writer cannot start pass 1: the temporary folder " + folder +
                      " (TMPDIR) takes no statistics files: " + std::strerror(errno),
                  kVOk);
    close(fd);
    unlink(probe.c_str());
  }
  // The writer answers kVErrDiskFull when it cannot open the output.
  return Fail(r == kVErrDiskFull ? SinkStatus::kOutputFailed : SinkStatus::kEncodeFailed,
              "the writer cannot start pass " + std::to_string(pass), r);
}

// frame counts from 0 and sets the time: at 25 per second frame 0 is at tick 0 and frame 25 at
// 10000000. The error message counts from 1. The buffer has to hold rowBytes times the height
// given to Open.
SinkStatus PluginSink::PushVideo(const uint8_t* bgra, int32_t rowBytes, int64_t frame) {
  void* data = const_cast<uint8_t*>(bgra);
  // Whole rows are counted, padding included: 7680 bytes a row and 1080 rows make 8294400.
  uint32_t bytes = uint32_t(rowBytes) * uint32_t(s_->streams.height);
  uint32_t row = uint32_t(rowBytes);
  HostTime time = Ticks(TicksAt(frame, s_->streams.fpsNum, s_->streams.fpsDen));
  const VResult r = s_->writer->PushData(kStreamVideo, 0, &data, &bytes, &row, &time, 0);
  if (r == kVOk) return {};
  // A full disk or a write error is told apart from an encoder that refuses the data, because the
  // two lead to different kinds of status.
  return Fail(r == kVErrDiskFull || r == kVErrFileWrite ? SinkStatus::kOutputFailed : SinkStatus::kEncodeFailed,
              "the writer refused frame " + std::to_string(frame + 1), r);
}

// frames and first count sample frames, each with one float per channel, not single floats.
SinkStatus PluginSink::PushAudio(const float* samples, int64_t frames, int64_t first) {
  void* data = const_cast<float*>(samples);
  // 1024 stereo frames are 1024 x 2 x 4 = 8192 bytes. The product is made in 64 bits before it is
  // narrowed.
  uint32_t bytes = uint32_t(frames * s_->streams.channels * int64_t(sizeof(float)));
  // This argument carries the row length for video and the sample-size code for sound.
  uint32_t format = kSampleSizeFloat;
  // The time is that of the first sample in the block: sample 22050 at 44100 Hz is at tick
  // 5000000.
  HostTime time = Ticks(TicksAt(first, s_->streams.sampleRate, 1));
  const VResult r = s_->writer->PushData(kStreamAudio, 0, &data, &bytes, &format, &time, 0);
  if (r == kVOk) return {};
  return Fail(r == kVErrDiskFull || r == kVErrFileWrite ? SinkStatus::kOutputFailed : SinkStatus::kEncodeFailed,
              "the writer refused the sound at sample " + std::to_string(first), r);
}

// last changes only the wording of the error; FinishPass is called the same way for each pass.
SinkStatus PluginSink::EndPass(int32_t pass, bool last) {
  // FinishPass ends the pass (EndWrite) and, after the last one, removes
  // the two-pass statistics files.
  const VResult r = s_->finisher->FinishPass(uint32_t(pass), 0, 0);
  if (r != kVOk)
    return Fail(r == kVErrDiskFull || r == kVErrFileWrite ? SinkStatus::kOutputFailed : SinkStatus::kEncodeFailed,
                std::string("the writer could not finish ") + (last ? "the encode" : "pass " + std::to_string(pass)),
                r);
  // A failure reported without a failing result still means the file is
  // not whole.
  for (const host::ErrorReport& e : services_.errors.Reports())
    if (VFailed(e.code))
      return Fail(SinkStatus::kEncodeFailed, "the writer reported a failure in pass " + std::to_string(pass), kVOk);
  return {};
}

// Does nothing when Open did not get as far as the finisher. The result of FinishPass is ignored,
// so a caller is not told whether giving up the pass succeeded.
void PluginSink::Cancel(int32_t pass) {
  // Flag 2: the pass is abandoned and the statistics files go now.
  if (s_->finisher) s_->finisher->FinishPass(uint32_t(pass), 2, 0);
}

}  // namespace brisk_encode
