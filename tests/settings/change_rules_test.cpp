// Change handling: a property the user changes -> the dependent properties
// and the shared state that follow, through the host's mediator exactly as
// the host reports changes.
#include <gtest/gtest.h>

#include <functional>
#include <type_traits>
#include <vector>

#include "platform/properties/properties.h"
#include "settings/codec_info.h"
#include "settings/frame_rates.h"
#include "settings/source_hints.h"
#include "tests/settings/settings_test_support.h"

namespace {

using namespace settings_test;

// A host preset with one video property set.
struct PropertySetPreset final : HostPreset {
  // Borrowed: the constructor adds no reference, so whoever builds the preset must keep the vault
  // alive while it is in use.
  IVPropertyVault* set;
  explicit PropertySetPreset(IVPropertyVault* v) : set(v) {}
  VResult VCALL QueryInterface(const _VGUID&, void** out) override {
    *out = nullptr;
    return kVWarnNoInterface;
  }
  // The counts are fixed because the preset lives on the stack of ApplyPreset and must not be
  // destroyed by a Release.
  uint32_t VCALL AddRef() override { return 1; }
  uint32_t VCALL Release() override { return 1; }
  // The preset has neither a codec id nor multiplexer settings to offer. The tests expect kVOk
  // from ApplySettings all the same, so these two answers must not stop the apply.
  VResult VCALL GetCodecIdText(uint32_t, VWChar*, uint32_t*) override { return kVWarnNotSupported; }
  VResult VCALL GetMultiplexerVault(IVPropertyVault**) override { return kVWarnNotSupported; }
  uint32_t VCALL GetStreamCount() override { return 1; }
  VResult VCALL GetStreamKind(uint32_t, uint32_t* kind) override {
    *kind = kStreamVideo;
    return kVOk;
  }
  VResult VCALL GetCodecVault(uint32_t kind, IVPropertyVault** out) override {
    if (kind != kStreamVideo) return kVErrBadStreamKind;
    // The caller gets a reference of its own to release; without it, that release would use up the
    // one ApplyPreset holds.
    set->AddRef();
    *out = set;
    return kVOk;
  }
};

// Holds one codec wired to a mediator and a counting host. There is no SetUp here, because the
// table test must change the shared state before Build creates the property tree; the derived
// fixture builds up front.
class ChangeRules : public HostFixture {
 public:
  // Applies a preset's property set through ApplySettings: another codec's
  // tree, edited by fill.
  VResult ApplyPreset(const std::function<void(IVPropertyVault*)>& fill) {
    // Null stands where Build passes the mediator, so the edits made by fill do not run through
    // the mediator of the codec under test. They reach that codec only when ApplySettings reads
    // the set.
    CFLVCodecInfo* source = NewCodec(kCodecTypeVideo, kCodecIndexVP6, nullptr);
    IVPropertyVault* set = nullptr;
    source->GetPropertyVault(&set);
    fill(set);
    PropertySetPreset preset(set);
    // The set and its codec must stay alive until this returns, so the result is kept and the
    // releases follow.
    const VResult r = codec->ApplySettings(&preset);
    set->Release();
    source->Release();
    return r;
  }
  VideoOutputProperties Record() {
    VideoOutputProperties record{};
    // The size is filled in before the call, while the other fields start at zero.
    record.size = sizeof record;
    EXPECT_EQ(codec->GetVideoOutputProperties(&record), kVOk);
    return record;
  }

 protected:
  // The order matters: the codec is created with the mediator, and the host must be in place
  // before callbacks are registered, so that the first change is already counted. The vault comes
  // last, with a reference that TearDown gives back.
  void Build() {
    mediator = new Quarry::CVPropertyMediator(&services);
    codec = NewCodec(kCodecTypeVideo, kCodecIndexVP6, mediator);
    codec->SetHostCallback(&host);
    codec->RegisterCallbacks();
    codec->GetPropertyVault(&vault);
  }
  // Releases in the reverse order of Build. The pointers are not cleared here, so a test that
  // calls this itself must either null them or call Build again; otherwise the framework's own
  // call at the end would release them twice.
  void TearDown() override {
    if (vault) vault->Release();
    if (codec) codec->Release();
    if (mediator) mediator->Release();
  }

 public:
  Quarry::CVPropertyMediator* mediator = nullptr;
  CFLVCodecInfo* codec = nullptr;
  IVPropertyVault* vault = nullptr;
  CountingHost host;
};

// The three flag sets differ in two bits: visible (1) and read-only (4), on top of standard (8). A
// locked property is shown but cannot be edited; a hidden one keeps its value and merely loses the
// visible bit.
constexpr uint32_t kShown = kPropFlagVisible | kPropFlagStandard;                       // 9
constexpr uint32_t kLocked = kPropFlagVisible | kPropFlagReadOnly | kPropFlagStandard;  // 13
constexpr uint32_t kHidden = kPropFlagStandard;                                         // 8
// With every bit set this matches none of the sets above, so it can mean that a row does not check
// the flags.
constexpr uint32_t kAnyFlags = 0xffffffff;

// The value is in the form ValueText gives: "#2" for the selected id of an enum, "1600.00" for a
// floating-point number, and plain digits for an integer.
struct Expect {
  uint32_t id;
  const char* value;
  uint32_t flags = kAnyFlags;
};

// What the user does to the codec's vault, or what the fixture does for a
// preset's property set.
struct Change {
  // Accepts two shapes of lambda, so that rows can be written without wrapping. One that takes a
  // vault is wrapped to receive the fixture's vault; one that takes the fixture is stored as it
  // is.
  template <class F>
  Change(F f) {  // NOLINT: rows write their lambdas bare
    // The wrapper reads t.vault when it runs, not when the table is made; at that time no vault
    // has been built yet.
    if constexpr (std::is_invocable_v<F, IVPropertyVault*>)
      run = [f](ChangeRules& t) { f(t.vault); };
    else
      run = f;
  }
  std::function<void(ChangeRules&)> run;
};

// A numerator of 0 works as the mark because a real rate has a non-zero one.
struct Rate {
  uint32_t numerator = 0, denominator = 0;  // 0: not looked at
};

// A row reads in the order it is carried out: prepare the state and source hints, build, make the
// change, then compare the properties, the shared state and the number of notices to the host.
struct Case {
  const char* name;
  // Runs with the state locked, and can set either the state itself or the size the source
  // reports.
  std::function<void(VideoCodecState&, host::HostHintServices&)> before;  // before the tree is built
  Change change;
  std::vector<Expect> properties;
  std::function<void(const VideoCodecState&)> state;
  // Counted over the whole change, so a row with two notifying edits expects 2. Bit rate, shares,
  // passes, frame rate and bit-rate type each notify in these rows; size, level, quality and alpha
  // do not.
  uint32_t hostNotices;
  Rate record = {};  // the output record's frame rate
};

// A preset's property set applied with the rules alone, no change callback
// registered to repair what they leave: what a host gets that applies
// presets to a codec it has not registered.
VResult PresetWithoutCallbacks(ChangeRules& t, const std::function<void(IVPropertyVault*)>& fill) {
  // Must come before the apply: with the callback still registered, it could fill in what the
  // rules left undone and hide the gap.
  t.codec->UnregisterCallbacks();
  return t.ApplyPreset(fill);
}

// A row: a preset's frame rate applied by the rules alone, which the
// property, the state and the output record then show.
Case PresetRateRow(const char* name, uint32_t id, const char* shown, float fps, Rate record) {
  // The lambdas outlive this function inside the returned row, so they capture the id and rate by
  // value.
  return {name,
          [](VideoCodecState&, host::HostHintServices&) {},
          [id](ChangeRules& t) {
            EXPECT_EQ(PresetWithoutCallbacks(t, [id](IVPropertyVault* set) { Select(set, kPropIdFrameRate, id); }),
                      kVOk);
          },
          {{kPropIdFrameRate, shown}},
          [id, fps](const VideoCodecState& s) {
            EXPECT_EQ(s.frameRateId, id);
            // An exact comparison, as the state should hold the very float constant of the chosen
            // rate and not a computed one.
            EXPECT_EQ(s.frameRate, fps);
          },
          0,
          record};
}

// A source taller than the height property allows.
void TallSource(VideoCodecState&, host::HostHintServices& h) { h.SetFrameSize(1440, 1081); }

// The level rows multiply width, height and a factor. High at 720x480 is 345600 pixels times
// 0.0048828125, or 1687.5. At 1920x1080 the same factor gives 10125, held at 10000, and low at
// 32x32 gives about 3.4, raised to 5. Each row starts from 720x480 at 1600 kbit/s with one pass,
// unless its first function says otherwise.
TEST_F(ChangeRules, PropertyChangedGivesDependentPropertiesAndState) {
  const auto none = [](VideoCodecState&, host::HostHintServices&) {};
  // clang-format off
  const Case cases[] = {
      {"odd width is made even", none, [](IVPropertyVault* v) { SetLong(v, kPropIdFrameWidth, 721); },
       {{kPropIdFrameWidth, "722", kShown}, {kPropIdVideoBitrate, "1600.00", kShown}},
       [](const VideoCodecState& s) { EXPECT_EQ(s.width, 722u); }, 0},
      {"odd height is made even", none, [](IVPropertyVault* v) { SetLong(v, kPropIdFrameHeight, 361); },
       {{kPropIdFrameHeight, "362", kShown}},
       [](const VideoCodecState& s) { EXPECT_EQ(s.height, 362u); }, 0},
      {"level medium at 720x480", none, [](IVPropertyVault* v) { Select(v, kPropIdBitrateLevel, 2); },
       {{kPropIdVideoBitrate, "1440.00", kLocked}},
       [](const VideoCodecState& s) { EXPECT_DOUBLE_EQ(s.bitrateKbps, 1440.00001152); }, 0},
      {"level low at 720x480", none, [](IVPropertyVault* v) { Select(v, kPropIdBitrateLevel, 1); },
       {{kPropIdVideoBitrate, "1152.00", kLocked}},
       [](const VideoCodecState& s) { EXPECT_DOUBLE_EQ(s.bitrateKbps, 1151.99998848); }, 0},
      {"level high at 720x480", none, [](IVPropertyVault* v) { Select(v, kPropIdBitrateLevel, 3); },
       {{kPropIdVideoBitrate, "1687.50", kLocked}},
       [](const VideoCodecState& s) { EXPECT_DOUBLE_EQ(s.bitrateKbps, 1687.5); }, 0},
      {"level high at 1920x1080 is held at the maximum",
       [](VideoCodecState& s, host::HostHintServices&) { s.width = 1920, s.height = 1080; },
       [](IVPropertyVault* v) { Select(v, kPropIdBitrateLevel, 3); },
       {{kPropIdVideoBitrate, "10000.00", kLocked}},
       [](const VideoCodecState& s) { EXPECT_EQ(s.bitrateKbps, 10000.0); }, 0},
      {"level low at 32x32 is held at the minimum", [](VideoCodecState& s, host::HostHintServices&) { s.width = 32, s.height = 32; },
       [](IVPropertyVault* v) { Select(v, kPropIdBitrateLevel, 1); },
       {{kPropIdVideoBitrate, "5.00", kLocked}},
       [](const VideoCodecState& s) { EXPECT_EQ(s.bitrateKbps, 5.0); }, 0},
      {"level custom unlocks the bit rate", none,
       [](IVPropertyVault* v) {
         Select(v, kPropIdBitrateLevel, 2);
         // Custom keeps the 1440 that the medium level computed and only removes the lock, so the
         // user continues from that number.
         Select(v, kPropIdBitrateLevel, 4);
       },
       {{kPropIdVideoBitrate, "1440.00", kShown}},
       [](const VideoCodecState& s) { EXPECT_EQ(s.bitrateLevel, 4u); }, 0},
      {"a new size at a level recomputes the rate", none,
       [](IVPropertyVault* v) {
         Select(v, kPropIdBitrateLevel, 3);
         // The level is already chosen, so the new width must trigger the formula again: 640 x 480
         // times the high factor is 1500.
         SetLong(v, kPropIdFrameWidth, 640);
       },
       {{kPropIdVideoBitrate, "1500.00", kLocked}},
       [](const VideoCodecState& s) { EXPECT_DOUBLE_EQ(s.bitrateKbps, 640 * kLevelFactorHigh * 480); },
       0},
      {"two passes show the shares and drop Speed", none,
       [](IVPropertyVault* v) {
         Select(v, kPropIdQuality, 1);
         // Speed is chosen first so that the switch has something to replace: two passes do not
         // offer it, and the quality moves to 2. The kbit/s limits follow from the shares of 1600,
         // as 120 per cent is 1920 and 80 per cent is 1280.
         Select(v, kPropIdEncodingPass, 2);
       },
       {{kPropIdMaxBitratePercent, "120.00", kShown},
        {kPropIdMinBitratePercent, "80.00", kShown},
        {kPropIdBitrateVariability, "80.00", kShown},
        {kPropIdQuality, "#2"},
        {kPropIdMaxBitrateKbps, "1920.00"},
        {kPropIdMinBitrateKbps, "1280.00"}},
       [](const VideoCodecState& s) {
         EXPECT_EQ(s.passCount, 2u);
         EXPECT_EQ(s.quality, 2u);
       },
       1},
      {"back to one pass hides them and offers Speed again", none,
       [](IVPropertyVault* v) {
         Select(v, kPropIdEncodingPass, 2);
         // The shares keep their values while hidden, so 120 is still there for the next switch to
         // two passes. Speed can be selected again only after this step. Both pass changes notify
         // the host, hence the 2.
         Select(v, kPropIdEncodingPass, 1);
         Select(v, kPropIdQuality, 1);
       },
       {{kPropIdMaxBitratePercent, "120.00", kHidden}, {kPropIdQuality, "#1"}},
       [](const VideoCodecState& s) { EXPECT_EQ(s.quality, 1u); }, 2},
      {"resize off takes the source size, made even",
       [](VideoCodecState&, host::HostHintServices& h) { h.SetFrameSize(640, 361); },
       [](IVPropertyVault* v) { SetBool(v, kPropIdResizeVideo, false); },
       {{kPropIdFrameWidth, "640", kLocked}, {kPropIdFrameHeight, "362", kLocked}},
       [](const VideoCodecState& s) {
         EXPECT_EQ(s.resize, 0);
         EXPECT_EQ(s.width, 640u);
         // The source's 361 lines are rounded up, since the encoder size is kept even.
         EXPECT_EQ(s.height, 362u);
       },
       0},
      {"resize on again unlocks the size",
       [](VideoCodecState&, host::HostHintServices& h) { h.SetFrameSize(640, 360); },
       [](IVPropertyVault* v) {
         SetBool(v, kPropIdResizeVideo, false);
         // Turning resizing on again does not restore the old 720x480; the size taken from the
         // source stays and becomes editable.
         SetBool(v, kPropIdResizeVideo, true);
       },
       {{kPropIdFrameWidth, "640", kShown}, {kPropIdFrameHeight, "360", kShown}},
       [](const VideoCodecState& s) { EXPECT_EQ(s.resize, 1); }, 0},
      {"set key-frame distance shows the distance", none,
       [](IVPropertyVault* v) { SetBool(v, kPropIdSetKeyFrameDistance, true); },
       {{kPropIdKeyframeDistance, "30", kShown}},
       [](const VideoCodecState& s) { EXPECT_EQ(s.setKeyFrameDistance, 1); }, 0},
      {"key-frame distance", none, [](IVPropertyVault* v) { SetLong(v, kPropIdKeyframeDistance, 60); },
       {{kPropIdKeyframeDistance, "60", kHidden}},
       [](const VideoCodecState& s) { EXPECT_EQ(s.keyFrameDistance, 60u); }, 0},
      {"minimum share gives the minimum kbit/s", none,
       [](IVPropertyVault* v) { SetDouble(v, kPropIdMinBitratePercent, 50); },
       {{kPropIdMinBitrateKbps, "800.00"}},
       [](const VideoCodecState& s) { EXPECT_EQ(s.minBitratePercent, 50.0); }, 1},
      {"maximum share gives the maximum kbit/s", none,
       [](IVPropertyVault* v) { SetDouble(v, kPropIdMaxBitratePercent, 200); },
       {{kPropIdMaxBitrateKbps, "3200.00"}},
       [](const VideoCodecState& s) { EXPECT_EQ(s.maxBitratePercent, 200.0); }, 1},
      {"bit rate", none, [](IVPropertyVault* v) { SetDouble(v, kPropIdVideoBitrate, 2000); },
       {{kPropIdVideoBitrate, "2000.00"}},
       [](const VideoCodecState& s) { EXPECT_EQ(s.bitrateKbps, 2000.0); }, 1},
      {"frame rate", none, [](IVPropertyVault* v) { Select(v, kPropIdFrameRate, kFrameRateIdNTSC); },
       {{kPropIdFrameRate, "#8"}},
       [](const VideoCodecState& s) {
         EXPECT_EQ(s.frameRateId, 8u);
         EXPECT_EQ(s.frameRate, kFramesPerSecondNTSC);
       },
       1},
      {"bit-rate type", none, [](IVPropertyVault* v) { Select(v, kPropIdBitrateType, 0); },
       {{kPropIdBitrateType, "#0"}}, [](const VideoCodecState& s) { EXPECT_EQ(s.bitrateType, 0u); },
       1},
      {"alpha", none, [](IVPropertyVault* v) { SetBool(v, kPropIdEncodeAlphaChannel, true); }, {},
       [](const VideoCodecState& s) { EXPECT_EQ(s.encodeAlpha, 1); }, 0},
      {"simple profile", none, [](IVPropertyVault* v) { SetBool(v, kPropIdSimpleProfile, true); },
       {{kPropIdFrameWidth, "720", kShown}},
       [](const VideoCodecState& s) { EXPECT_EQ(s.simpleProfile, 1); }, 0},
      {"undershoot", none, [](IVPropertyVault* v) { SetDouble(v, kPropIdUndershootPercent, 75); }, {},
       [](const VideoCodecState& s) { EXPECT_EQ(s.undershootPercent, 75.0); }, 0},
      {"quality", none, [](IVPropertyVault* v) { Select(v, kPropIdQuality, 3); }, {},
       [](const VideoCodecState& s) { EXPECT_EQ(s.quality, 3u); }, 0},
      {"variability", none, [](IVPropertyVault* v) { SetDouble(v, kPropIdBitrateVariability, 10); }, {},
       [](const VideoCodecState& s) { EXPECT_EQ(s.bitrateVariability, 10.0); }, 0},
      PresetRateRow("a preset's NTSC rate reaches the state and the record without a callback", kFrameRateIdNTSC,
                    "#8", kFramesPerSecondNTSC, {30000, 1001}),
      PresetRateRow("a preset's 25 frames reach the state and the record without a callback", kFrameRateId25, "#5",
                    25.0f, {25000, 1000}),
      {"resize off with a source too tall fits it, keeping the aspect", TallSource,
       [](IVPropertyVault* v) { SetBool(v, kPropIdResizeVideo, false); },
       {{kPropIdFrameWidth, "1438", kLocked}, {kPropIdFrameHeight, "1080", kLocked}},
       [](const VideoCodecState& s) {
         // The height is cut from 1081 to 1080 and the width follows: 1440 x 1080 / 1081 is about
         // 1438.7, and the nearest even number is 1438.
         EXPECT_EQ(s.width, 1438u);
         EXPECT_EQ(s.height, 1080u);
       },
       0},
      {"a preset with resize off and a source too tall, with the callback", TallSource,
       [](ChangeRules& t) {
         // Here the registered callback runs as well. The next row repeats the case without it,
         // and both must end in the same size, so the result cannot depend on registration.
         EXPECT_EQ(t.ApplyPreset([](IVPropertyVault* set) { SetBool(set, kPropIdResizeVideo, false); }), kVOk);
       },
       {{kPropIdFrameWidth, "1438", kLocked}, {kPropIdFrameHeight, "1080", kLocked}},
       [](const VideoCodecState& s) { EXPECT_EQ(s.height, 1080u); }, 0},
      {"a preset with resize off and a source too tall, by the rules alone", TallSource,
       [](ChangeRules& t) {
         EXPECT_EQ(PresetWithoutCallbacks(t, [](IVPropertyVault* set) { SetBool(set, kPropIdResizeVideo, false); }),
                   kVOk);
       },
       {{kPropIdFrameWidth, "1438", kLocked}, {kPropIdFrameHeight, "1080", kLocked}},
       [](const VideoCodecState& s) { EXPECT_EQ(s.height, 1080u); }, 0},
      {"resize off with a source too small raises it, keeping the aspect",
       [](VideoCodecState&, host::HostHintServices& h) { h.SetFrameSize(24, 16); },
       [](IVPropertyVault* v) { SetBool(v, kPropIdResizeVideo, false); },
       {{kPropIdFrameWidth, "48", kLocked}, {kPropIdFrameHeight, "32", kLocked}},
       [](const VideoCodecState& s) { EXPECT_EQ(s.width, 48u); }, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The codec state is shared and outlives the codec, so it must be reset before each row, or
    // one row's edits would become the next one's starting point. The source size of 0x0 stands
    // for a source that is not known.
    ResetState();
    hints.SetFrameSize(0, 0);
    {
      // The inner block releases the lock before the tree is built and the change runs.
      VideoCodecStateLock lock;
      c.before(lock.State(), hints);
    }
    Build();
    // Build has to come first: it creates the vault that the change edits, and it reads the state
    // prepared above.
    c.change.run(*this);
    for (const Expect& e : c.properties) {
      EXPECT_EQ(ValueText(vault, e.id), e.value) << "property " << e.id;
      if (e.flags != kAnyFlags) {
        EXPECT_EQ(Flags(vault, e.id), e.flags) << "property " << e.id;
      }
    }
    c.state(State());
    // Whatever the change, the tree, the state and the output record say
    // the same frame size.
    const VideoCodecState s = State();
    const VideoOutputProperties record = Record();
    // Comparing text with the state's number also catches a tree that kept an odd or out-of-range
    // size after the state was corrected.
    EXPECT_EQ(ValueText(vault, kPropIdFrameWidth), std::to_string(s.width));
    EXPECT_EQ(ValueText(vault, kPropIdFrameHeight), std::to_string(s.height));
    EXPECT_EQ(record.width, s.width);
    EXPECT_EQ(record.height, s.height);
    if (c.record.numerator != 0) {
      EXPECT_EQ(record.frameRateNumerator, c.record.numerator);
      EXPECT_EQ(record.frameRateDenominator, c.record.denominator);
    }
    EXPECT_EQ(host.changes, c.hostNotices);
    // Each row gets a new codec. The pointers are nulled afterwards because the framework calls
    // TearDown once more when the test ends, and the null checks then make that call do nothing.
    TearDown();
    vault = nullptr;
    codec = nullptr;
    mediator = nullptr;
    host.changes = 0;
  }
  // One is the count the host started with, so each reference taken by the rows' codecs has been
  // given back.
  EXPECT_EQ(host.refs, 1u);
}

// The frame size resizing off takes from a source: within the range of the
// width and height properties, with the source's aspect where the range
// lets it keep it.
TEST(FitFrameSize, KeepsTheAspectWithinTheRange) {
  // The first pair is the source size, the second the expected result.
  struct Case {
    uint32_t w, h, fitW, fitH;
  };
  const Case cases[] = {
      {640, 361, 640, 361},      // within the range: as it is, odd sides too
      {1920, 1080, 1920, 1080},  // the bounds themselves
      {1440, 1081, 1438, 1080},  // one line too tall
      {3840, 2160, 1920, 1080},  // twice the range
      {2048, 1080, 1920, 1012},  // too wide: 1012.5 to the nearest even
      {24, 16, 48, 32},          // too small: raised
      {4000, 20, 1920, 32},      // too wide to keep its aspect: the short side clamped
      {0, 2000, 0, 1080},        // a side not known stays unknown
      {5000, 0, 1920, 0},       {0xffffffffu, 0xffffffffu, 1080, 1080},
  };
  for (const Case& c : cases) {
    // FitFrameSize changes its arguments in place, so it works on copies and the row stays intact
    // for the messages.
    uint32_t w = c.w, h = c.h;
    // Sides are scaled together and then held within the limits. 24x16 doubles to 48x32 to reach
    // the least height. 4000x20 scales to 1920x9.6, whose height is then raised to 32. With both
    // sides at the 32-bit maximum, a product such as side times 1080 no longer fits 32 bits, so
    // the arithmetic needs a wider type.
    FitFrameSize(&w, &h);
    EXPECT_EQ(w, c.fitW) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.fitH) << c.w << "x" << c.h;
  }
}

// The callback itself: properties that do not match, unchanged values, the
// ignore mode and the collecting mode.
class ChangeCallback : public ChangeRules {
 protected:
  // These tests call the callback directly, so they need the tree ready from the start.
  void SetUp() override { Build(); }
  // Returns an edited clone and leaves the vault's own property as it was. Together the two form
  // the before and after pair that the callback expects. The caller releases the clone.
  IVProperty* Changed(uint32_t id, const std::function<void(IVProperty*)>& edit) {
    IVProperty* p = Find(vault, id);
    IVProperty* copy = nullptr;
    p->Clone(&copy);
    p->Release();
    edit(copy);
    return copy;
  }
};

// Notes what the callback reports for each dependent property. The ids and flags are copied out at
// once, because the sink takes no reference and so must not keep the pointers.
struct RecordingSink final : PropertyChangeSink {
  struct Entry {
    uint32_t id, kind;
    uint32_t flagsBefore, flagsAfter;
  };
  std::vector<Entry> entries;
  VResult VCALL Add(IVProperty* previous, IVProperty* current, uint32_t kind) override {
    Entry e{};
    current->GetID(&e.id);
    previous->GetFlags(&e.flagsBefore);
    current->GetFlags(&e.flagsAfter);
    e.kind = kind;
    entries.push_back(e);
    return kVOk;
  }
};

TEST_F(ChangeCallback, MismatchedUnchangedAndIgnored) {
  IVProperty* width = Find(vault, kPropIdFrameWidth);
  IVProperty* height = Find(vault, kPropIdFrameHeight);
  CodecPropertyContext* ctx = codec->Context();
  // The pair must describe one property before and after, so two different ids are rejected.
  EXPECT_EQ(CFLVCodecInfo::PropertyChangedCallback(width, height, nullptr, ctx, 0), kVErrBadData);
  // The same object twice means nothing changed, which is a success and not an error; so is a pair
  // of nulls.
  EXPECT_EQ(CFLVCodecInfo::PropertyChangedCallback(width, width, nullptr, ctx, 0), kVOk);
  EXPECT_EQ(CFLVCodecInfo::PropertyChangedCallback(nullptr, nullptr, nullptr, ctx, 0), kVOk);
  IVProperty* wider = Changed(kPropIdFrameWidth, [](IVProperty* p) {
    IVLongProperty* l = nullptr;
    p->QueryInterface(IID_LongProperty, reinterpret_cast<void**>(&l));
    l->SetLong(800);
    l->Release();
  });
  // The ignore mode comes first, on the same pair that is then applied for real. That second call
  // shows that the flag, and not the pair itself, kept the width at 720.
  EXPECT_EQ(CFLVCodecInfo::PropertyChangedCallback(width, wider, nullptr, ctx, kPropCallbackIgnore), kVOk);
  EXPECT_EQ(State().width, 720u) << "ignored";
  EXPECT_EQ(CFLVCodecInfo::PropertyChangedCallback(width, wider, nullptr, ctx, 0), kVOk);
  EXPECT_EQ(State().width, 800u);
  wider->Release();
  width->Release();
  height->Release();
}

TEST_F(ChangeCallback, CollectingModeReportsEveryReappliedPropertyInRuleOrder) {
  IVProperty* before = Find(vault, kPropIdEncodingPass);
  // Selecting two passes on a clone keeps the vault at one pass, which the checks at the end rely
  // on.
  IVProperty* two = Changed(kPropIdEncodingPass, [](IVProperty* p) {
    IVEnumProperty* e = nullptr;
    p->QueryInterface(IID_EnumProperty, reinterpret_cast<void**>(&e));
    e->SetSelectedId(2);
    e->Release();
  });
  RecordingSink sink;
  EXPECT_EQ(CFLVCodecInfo::PropertyChangedCallback(before, two, &sink, codec->Context(), kPropCallbackCollect), kVOk);
  // The order is part of what is tested. Quality counts as modified because it loses an entry, the
  // two kbit/s limits because they are recomputed, and the three two-pass properties as shown
  // because they gain the visible flag.
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {
      {kPropIdQuality, kChangeKindModified},         {kPropIdMaxBitratePercent, kChangeKindShown},
      {kPropIdMinBitrateKbps, kChangeKindModified},  {kPropIdMaxBitrateKbps, kChangeKindModified},
      {kPropIdBitrateVariability, kChangeKindShown}, {kPropIdMinBitratePercent, kChangeKindShown}};
  // Must stop the test on a mismatch, since the loop below indexes the entries by the expected
  // count.
  ASSERT_EQ(sink.entries.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(sink.entries[i].id, expected[i].first) << i;
    EXPECT_EQ(sink.entries[i].kind, expected[i].second) << i;
  }
  // The changes were made on copies for the host to apply: the vault still
  // shows one pass.
  EXPECT_EQ(Flags(vault, kPropIdMaxBitratePercent), kHidden);
  // Speed is still listed here, although the copy handed to the sink has lost it.
  EXPECT_EQ(Entries(vault, kPropIdQuality), "1:Speed,2:Good,3:Best");
  // The shared state moves at once even in this mode; only the tree waits for the host.
  EXPECT_EQ(State().passCount, 2u);
  EXPECT_EQ(host.changes, 0u) << "the host is told only when changes are applied";
  two->Release();
  before->Release();
}

TEST_F(ChangeCallback, SinglePassClientKeepsOnePass) {
  ResetState();
  // SetUp has already built a codec. It is released first, and the client name is set before the
  // second Build so that the new tree is made for that client.
  TearDown();
  traskcore::Configuration::SetClientName(u"Cinder Studio");
  Build();
  // A passes property from elsewhere that does select two passes.
  auto* other = new Quarry::CVEnumProperty(u"", u"", 0, kPropIdEncodingPass, nullptr, nullptr, 3);
  other->AddEnumString(u"One", 1);
  other->AddEnumString(u"Two", 2);
  other->SetDirectCurSelById(1);
  IVProperty* before = nullptr;
  // The clone freezes the selection at one pass before the original moves to two, which gives the
  // before and after pair.
  other->Clone(&before);
  other->SetDirectCurSelById(2);
  // The request for two passes is answered with success, yet the state keeps one: the client's
  // restriction is applied quietly and not reported as an error.
  EXPECT_EQ(CFLVCodecInfo::PropertyChangedCallback(before, other, nullptr, codec->Context(), 0), kVOk);
  EXPECT_EQ(State().passCount, 1u);
  before->Release();
  other->Release();
}

// A preset's property set applied through ApplySettings, with the
// notifying setters (so the mediator runs the rules as well).
TEST_F(ChangeCallback, PresetPropertySetIsAppliedByItsRules) {
  // The preset's set is another codec's tree with other values.
  EXPECT_EQ(ApplyPreset([](IVPropertyVault* set) {
              SetLong(set, kPropIdFrameWidth, 1280);
              SetLong(set, kPropIdFrameHeight, 720);
              Select(set, kPropIdFrameRate, kFrameRateId25);
              SetBool(set, kPropIdSetKeyFrameDistance, true);
              SetLong(set, kPropIdKeyframeDistance, 50);
              Select(set, kPropIdEncodingPass, 2);
              // Level 4 is custom, so the 2500 set next survives. At the high level, 1280x720
              // would be computed to 4500 instead.
              Select(set, kPropIdBitrateLevel, 4);
              SetDouble(set, kPropIdVideoBitrate, 2500);
              SetBool(set, kPropIdEncodeAlphaChannel, true);
              Select(set, kPropIdQuality, 3);
            }),
            kVOk);
  EXPECT_EQ(ValueText(vault, kPropIdFrameWidth), "1280");
  EXPECT_EQ(ValueText(vault, kPropIdFrameHeight), "720");
  EXPECT_EQ(ValueText(vault, kPropIdFrameRate), "#5");
  EXPECT_EQ(ValueText(vault, kPropIdKeyframeDistance), "50");
  // Applying the set must also run the rule that reveals the distance, not merely copy the number.
  EXPECT_EQ(Flags(vault, kPropIdKeyframeDistance) & kPropFlagVisible, kPropFlagVisible);
  EXPECT_EQ(ValueText(vault, kPropIdEncodingPass), "#2");
  // The preset did not touch the shares; they are visible as a consequence of its two passes.
  EXPECT_EQ(Flags(vault, kPropIdMaxBitratePercent), kShown);
  EXPECT_EQ(ValueText(vault, kPropIdVideoBitrate), "2500.00");
  EXPECT_EQ(ValueText(vault, kPropIdEncodeAlphaChannel), "1");
  EXPECT_EQ(ValueText(vault, kPropIdQuality), "#3");
  // The state is checked beside the tree, since values that reached only the properties would not
  // be seen by code that reads the state.
  const VideoCodecState s = State();
  EXPECT_EQ(s.width, 1280u);
  EXPECT_EQ(s.frameRateId, kFrameRateId25);
  EXPECT_EQ(s.frameRate, 25.0f);
  EXPECT_EQ(s.keyFrameDistance, 50u);
  EXPECT_EQ(s.passCount, 2u);
  EXPECT_EQ(s.bitrateKbps, 2500.0);
  EXPECT_EQ(s.encodeAlpha, 1);
  EXPECT_EQ(s.quality, 3u);
}

TEST_F(ChangeCallback, RefreshWritesTheStateIntoTheTree) {
  {
    // Written straight into the state, past the properties and their rules, so the tree is out of
    // date until the refresh.
    VideoCodecStateLock lock;
    VideoCodecState& s = lock.State();
    s.width = 1024;
    s.height = 576;
    s.frameRateId = kFrameRateIdCustom;
    s.frameRate = 48.0f;
    s.setKeyFrameDistance = 1;
    s.keyFrameDistance = 96;
    s.bitrateLevel = 2;
  }
  // A build selects 30 frames per second whatever the state says; the
  // refresh writes the state in.
  EXPECT_EQ(ValueText(vault, kPropIdFrameRate), "#7");
  // The refresh runs the dependent rules too: the distance becomes visible, and the medium level
  // gives 1024 x 576 / 240, or 2457.6.
  EXPECT_EQ(codec->BuildVideoProperties(1), kVOk);
  EXPECT_EQ(ValueText(vault, kPropIdFrameWidth), "1024");
  EXPECT_EQ(ValueText(vault, kPropIdFrameHeight), "576");
  EXPECT_EQ(ValueText(vault, kPropIdFrameRate), "#65535");
  EXPECT_EQ(ValueText(vault, kPropIdSetKeyFrameDistance), "1");
  EXPECT_EQ(ValueText(vault, kPropIdKeyframeDistance), "96");
  EXPECT_EQ(Flags(vault, kPropIdKeyframeDistance), kShown);
  EXPECT_EQ(ValueText(vault, kPropIdVideoBitrate), "2457.60");
  IVProperty* rate = Find(vault, kPropIdFrameRate);
  IVExEnumProperty* ex = nullptr;
  // The custom id alone does not say which rate is meant, so the rate must be read from the
  // property through its extended interface.
  rate->QueryInterface(IID_ExEnumProperty, reinterpret_cast<void**>(&ex));
  EXPECT_FLOAT_EQ(FrameRateFromEnumId(kFrameRateIdCustom, ex), 48.0f) << "custom rates carry ticks";
  ex->Release();
  rate->Release();
}

}  // namespace
