// A preset's property set applied through ApplySettings: the audio rules
// (what the codec then answers for its sample rate and channels), and the
// video rules of the resize switch, the bit-rate type and encoding, the
// aspect switch, the shares, the simple profile and the undershoot with the
// resize switch off.  The codecs have no mediator, so only the set rules act.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/properties/properties.h"
#include "settings/codec_info.h"
#include "tests/settings/fake_writer.h"
#include "tests/settings/settings_test_support.h"

namespace {

using namespace settings_test;

// A preset's set for one stream: copies of the named properties of a fresh
// codec tree of that kind, edited by the row.
class PresetSet {
 public:
  PresetSet(CFLVCodecInfo* source, const std::vector<uint32_t>& ids) : set_(new Quarry::CVPropertyVault(nullptr)) {
    IVPropertyVault* tree = nullptr;
    source->GetPropertyVault(&tree);
    for (uint32_t id : ids) {
      IVProperty* p = Find(tree, id);
      EXPECT_NE(p, nullptr) << "property " << id;
      if (!p) continue;
      IVProperty* copy = nullptr;
      p->Clone(&copy);
      set_->AddProperty(copy);
      copy->Release();
      p->Release();
    }
    tree->Release();
  }
  ~PresetSet() { set_->Release(); }
  // Applies the set to a codec as a preset's set for the stream of that kind.
  VResult ApplyTo(CFLVCodecInfo* codec, uint32_t kind) const {
    TestPreset preset;
    preset.kinds = {kind};
    (kind == kStreamVideo ? preset.videoVault : preset.audioVault) = set_;
    return codec->ApplySettings(&preset);
  }
  PresetSet(const PresetSet&) = delete;
  PresetSet& operator=(const PresetSet&) = delete;
  IVPropertyVault* Get() const { return set_; }

 private:
  IVPropertyVault* set_;
};

// ---------------------------------------------------------------------------
// Audio

struct AudioRow {
  int32_t kbps;
  bool mono;
  uint32_t rate, layout, channels;
};

void PrintTo(const AudioRow& r, std::ostream* os) { *os << r.kbps << (r.mono ? " mono" : " stereo"); }

// Mono: below 24 kbit/s 11025 Hz, below 56 22050, else 44100; stereo: below
// 40 11025, below 80 22050, else 44100.  Layout 4 mono, 3 stereo.
// clang-format off
const AudioRow kAudioRows[] = {
    {48, true, 22050, 4, 1},   {48, false, 22050, 3, 2},  {32, false, 11025, 3, 2},
    {16, true, 11025, 4, 1},   {32, true, 22050, 4, 1},   {64, true, 44100, 4, 1},
    {64, false, 22050, 3, 2},  {80, false, 44100, 3, 2},  {256, false, 44100, 3, 2},
    {256, true, 44100, 4, 1},  {16, false, 11025, 3, 2},
};
// clang-format on

// An audio codec and the codec whose tree a set is taken from.
class AudioSet : public HostFixture {
 protected:
  void SetUp() override {
    codec = NewCodec(kCodecTypeAudio, kCodecIndexMP3, nullptr);
    codec->GetPropertyVault(&vault);
  }
  void TearDown() override {
    vault->Release();
    codec->Release();
  }
  // The set of these ids from a fresh tree of that type, edited, applied.
  VResult Apply(uint32_t type, const std::vector<uint32_t>& ids, const std::function<void(IVPropertyVault*)>& edit) {
    CFLVCodecInfo* source = NewCodec(type, type == kCodecTypeAudio ? kCodecIndexMP3 : kCodecIndexVP6, nullptr);
    VResult r = kVErrGeneric;
    {
      PresetSet set(source, ids);
      edit(set.Get());
      r = set.ApplyTo(codec, kStreamAudio);
    }
    source->Release();
    return r;
  }
  CFLVCodecInfo* codec = nullptr;
  IVPropertyVault* vault = nullptr;
};

class AudioSetRules : public AudioSet, public ::testing::WithParamInterface<AudioRow> {};

TEST_P(AudioSetRules, ChannelsAndBitRateGiveTheCodecsAnswers) {
  const AudioRow& r = GetParam();
  // A group the audio rules pass over comes with the set.
  EXPECT_EQ(Apply(kCodecTypeAudio, {kPropIdBasicAudioGroup, kPropIdAudioChannels, kPropIdAudioBitrate},
                  [&](IVPropertyVault* set) {
                    EXPECT_EQ(Select(set, kPropIdAudioChannels, r.mono ? 3 : 0), kVOk);
                    EXPECT_EQ(Select(set, kPropIdAudioBitrate, uint32_t(r.kbps)), kVOk);
                  }),
            kVOk);
  EXPECT_EQ(ValueText(vault, kPropIdAudioChannels), r.mono ? "#3" : "#0");
  EXPECT_EQ(ValueText(vault, kPropIdAudioBitrate), std::to_string(r.kbps));
  uint32_t data[2] = {0, 0}, size = 0;
  EXPECT_EQ(codec->GetCapability(16, 0, data, &size, nullptr, nullptr), kVOk);
  EXPECT_EQ(data[1], r.rate);
  EXPECT_EQ(codec->GetCapability(8, 0, data, &size, nullptr, nullptr), kVOk);
  EXPECT_EQ(data[1], r.layout);
  EXPECT_EQ(codec->GetCapability(32, 0, data, &size, nullptr, nullptr), kVOk);
  EXPECT_EQ(data[0], r.channels);
}

INSTANTIATE_TEST_SUITE_P(Rows, AudioSetRules, ::testing::ValuesIn(kAudioRows));

// Ids the audio rules do not know are passed over.
TEST_F(AudioSet, VideoPropertiesInAnAudioSetChangeNothing) {
  EXPECT_EQ(Apply(kCodecTypeVideo, {kPropIdVideoBitrate, kPropIdResizeVideo}, [](IVPropertyVault*) {}), kVOk);
  EXPECT_EQ(ValueText(vault, kPropIdAudioBitrate), "256");
  EXPECT_EQ(ValueText(vault, kPropIdAudioChannels), "#0");
  EXPECT_EQ(ValueText(vault, kPropIdVideoBitrate), "missing");
}

// ---------------------------------------------------------------------------
// Video, with the resize switch off

constexpr uint32_t kShown = kPropFlagVisible | kPropFlagStandard;                       // 9
constexpr uint32_t kLocked = kPropFlagVisible | kPropFlagReadOnly | kPropFlagStandard;  // 13

// A video codec with a host that hints a source size, given sets whose
// first property turns the resize switch off.
class VideoSetRules : public HostFixture {
 protected:
  void Build(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t width = 720, uint32_t height = 480) {
    hints.SetFrameSize(sourceWidth, sourceHeight);
    source_ = NewCodec(kCodecTypeVideo, kCodecIndexVP6, nullptr);
    {
      VideoCodecStateLock lock;
      lock.State().width = width;
      lock.State().height = height;
    }
    codec_ = NewCodec(kCodecTypeVideo, kCodecIndexVP6, nullptr);
    codec_->GetPropertyVault(&vault);
    EXPECT_EQ(Flags(vault, kPropIdFrameWidth), kShown);
  }
  void TearDown() override {
    if (vault) vault->Release();
    if (codec_) codec_->Release();
    if (source_) source_->Release();
    vault = nullptr;
    codec_ = source_ = nullptr;
  }
  VResult Apply(std::vector<uint32_t> ids, const std::function<void(IVPropertyVault*)>& edit) {
    ids.insert(ids.begin(), kPropIdResizeVideo);
    PresetSet set(source_, ids);
    EXPECT_EQ(SetBool(set.Get(), kPropIdResizeVideo, false), kVOk);
    edit(set.Get());
    const VResult r = set.ApplyTo(codec_, kStreamVideo);
    EXPECT_EQ(ValueText(vault, kPropIdResizeVideo), "0");
    EXPECT_EQ(State().resize, 0);
    EXPECT_EQ(Flags(vault, kPropIdFrameWidth), kLocked);
    EXPECT_EQ(Flags(vault, kPropIdFrameHeight), kLocked);
    return r;
  }
  IVPropertyVault* vault = nullptr;

 private:
  CFLVCodecInfo* source_ = nullptr;
  CFLVCodecInfo* codec_ = nullptr;
};

// The size becomes the source's and is locked; without a source size the
// state's stays, locked.
TEST_F(VideoSetRules, ResizeOffTakesTheSourceSize) {
  const struct {
    uint32_t sourceWidth, sourceHeight, width, height;
    const char *shownWidth, *shownHeight;
  } rows[] = {{640, 360, 720, 480, "640", "360"}, {0, 0, 1280, 720, "1280", "720"}, {1024, 0, 720, 576, "1024", "576"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.sourceWidth) + "x" + std::to_string(r.sourceHeight));
    TearDown();
    ResetState();
    Build(r.sourceWidth, r.sourceHeight, r.width, r.height);
    EXPECT_EQ(Apply({}, [](IVPropertyVault*) {}), kVOk);
    EXPECT_EQ(ValueText(vault, kPropIdFrameWidth), r.shownWidth);
    EXPECT_EQ(ValueText(vault, kPropIdFrameHeight), r.shownHeight);
    EXPECT_EQ(std::to_string(State().width), r.shownWidth);
    EXPECT_EQ(std::to_string(State().height), r.shownHeight);
  }
}

// Values that go to the property and to a field of the state of their own;
// every value differs from the field's default and from the others.
struct ValueRow {
  uint32_t id;
  double value;
  const char* shown;
  double VideoCodecState::*share;  // or null
  uint8_t VideoCodecState::*flag;  // or null
};

// clang-format off
const ValueRow kValueRows[] = {
    {kPropIdRespectAspectRatio, 0, "0", nullptr, &VideoCodecState::maintainAspectRatio},
    {kPropIdSimpleProfile, 1, "1", nullptr, &VideoCodecState::simpleProfile},
    {kPropIdMaxBitratePercent, 150, "150.00", &VideoCodecState::maxBitratePercent, nullptr},
    {kPropIdMinBitratePercent, 60, "60.00", &VideoCodecState::minBitratePercent, nullptr},
    {kPropIdBitrateVariability, 40, "40.00", &VideoCodecState::bitrateVariability, nullptr},
    {kPropIdUndershootPercent, 75, "75.00", &VideoCodecState::undershootPercent, nullptr},
};
// clang-format on

TEST_F(VideoSetRules, EachValueGoesToItsPropertyAndField) {
  Build(640, 360);
  std::vector<uint32_t> ids;
  for (const ValueRow& r : kValueRows) ids.push_back(r.id);
  EXPECT_EQ(Apply(ids,
                  [](IVPropertyVault* set) {
                    for (const ValueRow& r : kValueRows)
                      EXPECT_EQ(r.flag ? SetBool(set, r.id, r.value != 0) : SetDouble(set, r.id, r.value), kVOk);
                  }),
            kVOk);
  const VideoCodecState s = State();
  for (const ValueRow& r : kValueRows) {
    EXPECT_EQ(ValueText(vault, r.id), r.shown) << "property " << r.id;
    EXPECT_EQ(r.flag ? double(s.*r.flag) : s.*r.share, r.value) << "property " << r.id;
  }
}

// The bit-rate type goes to the state; the bit-rate encoding (one entry) only
// to its property.
TEST_F(VideoSetRules, TheBitRateTypeAndEncoding) {
  Build(640, 360);
  {
    VideoCodecStateLock lock;
    lock.State().bitrateType = 1;
  }
  EXPECT_EQ(Apply({kPropIdBitrateEncoding}, [](IVPropertyVault* set) { Select(set, kPropIdBitrateEncoding, 0); }),
            kVOk);
  EXPECT_EQ(ValueText(vault, kPropIdBitrateEncoding), "#0");
  EXPECT_EQ(State().bitrateType, 1u);
  EXPECT_EQ(Apply({kPropIdBitrateType}, [](IVPropertyVault* set) { Select(set, kPropIdBitrateType, 0); }), kVOk);
  EXPECT_EQ(ValueText(vault, kPropIdBitrateType), "#0");
  EXPECT_EQ(State().bitrateType, 0u);
}

}  // namespace
