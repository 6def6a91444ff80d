// A preset's property set applied through ApplySettings: the audio rules
// (what the codec then answers for its sample rate and channels), and the
// video rules of the resize switch, the bit-rate type and encoding, the
// aspect switch, the shares, the simple profile and the undershoot with the
// resize switch off.  The codecs have no mediator, so only the set rules act.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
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

class AudioSetRules : public HostFixture, public ::testing::WithParamInterface<AudioRow> {};

TEST_P(AudioSetRules, ChannelsAndBitRateGiveTheCodecsAnswers) {
  const AudioRow& r = GetParam();
  CFLVCodecInfo* source = NewCodec(kCodecTypeAudio, kCodecIndexMP3, nullptr);
  CFLVCodecInfo* codec = NewCodec(kCodecTypeAudio, kCodecIndexMP3, nullptr);
  {
    // A group and a property the audio rules pass over come with the set.
    PresetSet set(source, {kPropIdBasicAudioGroup, kPropIdAudioChannels, kPropIdAudioBitrate});
    ASSERT_EQ(Select(set.Get(), kPropIdAudioChannels, r.mono ? 3 : 0), kVOk);
    ASSERT_EQ(Select(set.Get(), kPropIdAudioBitrate, uint32_t(r.kbps)), kVOk);
    TestPreset preset;
    preset.kinds = {kStreamAudio};
    preset.audioVault = set.Get();
    EXPECT_EQ(codec->ApplySettings(&preset), kVOk);
  }
  IVPropertyVault* vault = nullptr;
  codec->GetPropertyVault(&vault);
  EXPECT_EQ(ValueText(vault, kPropIdAudioChannels), r.mono ? "#3" : "#0");
  EXPECT_EQ(ValueText(vault, kPropIdAudioBitrate), std::to_string(r.kbps));
  uint32_t data[2] = {0, 0}, size = 0;
  EXPECT_EQ(codec->GetCapability(16, 0, data, &size, nullptr, nullptr), kVOk);
  EXPECT_EQ(data[1], r.rate);
  EXPECT_EQ(codec->GetCapability(8, 0, data, &size, nullptr, nullptr), kVOk);
  EXPECT_EQ(data[1], r.layout);
  EXPECT_EQ(codec->GetCapability(32, 0, data, &size, nullptr, nullptr), kVOk);
  EXPECT_EQ(data[0], r.channels);
  vault->Release();
  codec->Release();
  source->Release();
}

INSTANTIATE_TEST_SUITE_P(Rows, AudioSetRules, ::testing::ValuesIn(kAudioRows));

// Ids the audio rules do not know are passed over.
class AudioSetOthers : public HostFixture {};

TEST_F(AudioSetOthers, VideoPropertiesInAnAudioSetChangeNothing) {
  CFLVCodecInfo* video = NewCodec(kCodecTypeVideo, kCodecIndexVP6, nullptr);
  CFLVCodecInfo* codec = NewCodec(kCodecTypeAudio, kCodecIndexMP3, nullptr);
  {
    PresetSet set(video, {kPropIdVideoBitrate, kPropIdResizeVideo});
    TestPreset preset;
    preset.kinds = {kStreamAudio};
    preset.audioVault = set.Get();
    EXPECT_EQ(codec->ApplySettings(&preset), kVOk);
  }
  IVPropertyVault* vault = nullptr;
  codec->GetPropertyVault(&vault);
  EXPECT_EQ(ValueText(vault, kPropIdAudioBitrate), "256");
  EXPECT_EQ(ValueText(vault, kPropIdAudioChannels), "#0");
  EXPECT_EQ(ValueText(vault, kPropIdVideoBitrate), "missing");
  vault->Release();
  codec->Release();
  video->Release();
}

// ---------------------------------------------------------------------------
// Video, with the resize switch off

constexpr uint32_t kShown = kPropFlagVisible | kPropFlagStandard;                       // 9
constexpr uint32_t kLocked = kPropFlagVisible | kPropFlagReadOnly | kPropFlagStandard;  // 13

struct Shown {
  uint32_t id;
  const char* value;
  uint32_t flags = 0;  // 0: any
};

struct VideoRow {
  const char* name;
  uint32_t sourceWidth, sourceHeight;            // the host's hint
  std::vector<uint32_t> ids;                     // the set after property 91 (off)
  std::function<void(IVPropertyVault*)> edit;    // the row's values in the set
  std::function<void(VideoCodecState&)> before;  // the state before
  std::vector<Shown> shown;                      // the codec's properties afterwards
  std::function<void(const VideoCodecState&)> state;
};

void PrintTo(const VideoRow& r, std::ostream* os) { *os << r.name; }

const auto kNoEdit = [](IVPropertyVault*) {};
const auto kNoState = [](VideoCodecState&) {};

std::vector<VideoRow> VideoRows() {
  return {
      {"resize_off_takes_the_source_size",
       640,
       360,
       {},
       kNoEdit,
       kNoState,
       {{kPropIdResizeVideo, "0"}, {kPropIdFrameWidth, "640", kLocked}, {kPropIdFrameHeight, "360", kLocked}},
       [](const VideoCodecState& s) {
         EXPECT_EQ(s.resize, 0);
         EXPECT_EQ(s.width, 640u);
         EXPECT_EQ(s.height, 360u);
       }},
      // Without a source size the size the state holds stays, locked.
      {"resize_off_without_a_source_keeps_the_size",
       0,
       0,
       {},
       kNoEdit,
       [](VideoCodecState& s) {
         s.width = 1280;
         s.height = 720;
       },
       {{kPropIdFrameWidth, "1280", kLocked}, {kPropIdFrameHeight, "720", kLocked}},
       [](const VideoCodecState& s) {
         EXPECT_EQ(s.width, 1280u);
         EXPECT_EQ(s.height, 720u);
       }},
      {"bitrate_type",
       640,
       360,
       {kPropIdBitrateType},
       [](IVPropertyVault* v) { Select(v, kPropIdBitrateType, 0); },
       [](VideoCodecState& s) { s.bitrateType = 1; },
       {{kPropIdBitrateType, "#0"}},
       [](const VideoCodecState& s) { EXPECT_EQ(s.bitrateType, 0u); }},
      // The encoding's selection goes to the property and nowhere else.
      {"bitrate_encoding_leaves_the_state",
       640,
       360,
       {kPropIdBitrateEncoding},
       [](IVPropertyVault* v) { Select(v, kPropIdBitrateEncoding, 0); },
       [](VideoCodecState& s) { s.bitrateType = 1; },
       {{kPropIdBitrateEncoding, "#0"}, {kPropIdBitrateType, "#1"}},
       [](const VideoCodecState& s) { EXPECT_EQ(s.bitrateType, 1u); }},
      {"aspect_ratio",
       640,
       360,
       {kPropIdRespectAspectRatio},
       [](IVPropertyVault* v) { SetBool(v, kPropIdRespectAspectRatio, false); },
       kNoState,
       {{kPropIdRespectAspectRatio, "0"}},
       [](const VideoCodecState& s) { EXPECT_EQ(s.maintainAspectRatio, 0); }},
      {"maximum_share",
       640,
       360,
       {kPropIdMaxBitratePercent},
       [](IVPropertyVault* v) { SetDouble(v, kPropIdMaxBitratePercent, 150); },
       kNoState,
       {{kPropIdMaxBitratePercent, "150.00"}},
       [](const VideoCodecState& s) { EXPECT_EQ(s.maxBitratePercent, 150.0); }},
      {"minimum_share",
       640,
       360,
       {kPropIdMinBitratePercent},
       [](IVPropertyVault* v) { SetDouble(v, kPropIdMinBitratePercent, 60); },
       kNoState,
       {{kPropIdMinBitratePercent, "60.00"}},
       [](const VideoCodecState& s) { EXPECT_EQ(s.minBitratePercent, 60.0); }},
      {"variability",
       640,
       360,
       {kPropIdBitrateVariability},
       [](IVPropertyVault* v) { SetDouble(v, kPropIdBitrateVariability, 40); },
       kNoState,
       {{kPropIdBitrateVariability, "40.00"}},
       [](const VideoCodecState& s) { EXPECT_EQ(s.bitrateVariability, 40.0); }},
      {"simple_profile",
       640,
       360,
       {kPropIdSimpleProfile},
       [](IVPropertyVault* v) { SetBool(v, kPropIdSimpleProfile, true); },
       kNoState,
       {{kPropIdSimpleProfile, "1"}},
       [](const VideoCodecState& s) { EXPECT_EQ(s.simpleProfile, 1); }},
      {"undershoot",
       640,
       360,
       {kPropIdUndershootPercent},
       [](IVPropertyVault* v) { SetDouble(v, kPropIdUndershootPercent, 75); },
       kNoState,
       {{kPropIdUndershootPercent, "75.00"}},
       [](const VideoCodecState& s) { EXPECT_EQ(s.undershootPercent, 75.0); }},
      // Every share at once keeps each value in its own field.
      {"every_share_in_its_field",
       640,
       360,
       {kPropIdMaxBitratePercent, kPropIdMinBitratePercent, kPropIdBitrateVariability, kPropIdUndershootPercent},
       [](IVPropertyVault* v) {
         SetDouble(v, kPropIdMaxBitratePercent, 170);
         SetDouble(v, kPropIdMinBitratePercent, 30);
         SetDouble(v, kPropIdBitrateVariability, 20);
         SetDouble(v, kPropIdUndershootPercent, 95);
       },
       kNoState,
       {{kPropIdMaxBitratePercent, "170.00"},
        {kPropIdMinBitratePercent, "30.00"},
        {kPropIdBitrateVariability, "20.00"},
        {kPropIdUndershootPercent, "95.00"}},
       [](const VideoCodecState& s) {
         EXPECT_EQ(s.maxBitratePercent, 170.0);
         EXPECT_EQ(s.minBitratePercent, 30.0);
         EXPECT_EQ(s.bitrateVariability, 20.0);
         EXPECT_EQ(s.undershootPercent, 95.0);
       }},
  };
}

class VideoSetRules : public HostFixture, public ::testing::WithParamInterface<VideoRow> {};

TEST_P(VideoSetRules, ApplyTheirValueWithTheResizeSwitchOff) {
  const VideoRow& r = GetParam();
  hints.SetFrameSize(r.sourceWidth, r.sourceHeight);
  CFLVCodecInfo* source = NewCodec(kCodecTypeVideo, kCodecIndexVP6, nullptr);
  {
    VideoCodecStateLock lock;
    r.before(lock.State());
  }
  CFLVCodecInfo* codec = NewCodec(kCodecTypeVideo, kCodecIndexVP6, nullptr);
  IVPropertyVault* vault = nullptr;
  codec->GetPropertyVault(&vault);
  EXPECT_EQ(Flags(vault, kPropIdFrameWidth), kShown);
  {
    std::vector<uint32_t> ids = {kPropIdResizeVideo};
    ids.insert(ids.end(), r.ids.begin(), r.ids.end());
    PresetSet set(source, ids);
    ASSERT_EQ(SetBool(set.Get(), kPropIdResizeVideo, false), kVOk);
    r.edit(set.Get());
    TestPreset preset;
    preset.kinds = {kStreamVideo};
    preset.videoVault = set.Get();
    EXPECT_EQ(codec->ApplySettings(&preset), kVOk);
  }
  // The resize switch off locks the size in every row.
  EXPECT_EQ(Flags(vault, kPropIdFrameWidth), kLocked);
  EXPECT_EQ(Flags(vault, kPropIdFrameHeight), kLocked);
  for (const Shown& s : r.shown) {
    EXPECT_EQ(ValueText(vault, s.id), s.value) << "property " << s.id;
    if (s.flags) {
      EXPECT_EQ(Flags(vault, s.id), s.flags) << "property " << s.id;
    }
  }
  r.state(State());
  vault->Release();
  codec->Release();
  source->Release();
}

INSTANTIATE_TEST_SUITE_P(Rows, VideoSetRules, ::testing::ValuesIn(VideoRows()),
                         [](const ::testing::TestParamInfo<VideoRow>& i) { return std::string(i.param.name); });

}  // namespace
