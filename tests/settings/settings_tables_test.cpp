// The settings' tables and constants against the values the host and the
// preset files are built to: the shared codec state as it starts, the codec
// table, the Lexon keys each codec asks for while it builds its tree, the
// bit-rate level factors, the exchange modes and change kinds, the document
// kinds and error masks of the preset parser, and the interface ids the
// settings objects answer.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/codec.h"
#include "sdk/properties.h"
#include "settings/codec_info.h"
#include "settings/codec_table.h"
#include "settings/preset_parser.h"
#include "settings/video_codec_state.h"
#include "shell/error_report.h"
#include "tests/settings/settings_test_support.h"

namespace {

// A named value against the one the tables give it; every value here is
// exact as a double.
struct Value {
  template <class T>
  Value(const char* n, T v, double e) : name(n), value(double(v)), expected(e) {}
  const char* name;
  double value, expected;
};

void ExpectValues(std::initializer_list<Value> values) {
  for (const Value& v : values) EXPECT_EQ(v.value, v.expected) << v.name;
}

TEST(SettingsTables, SharedCodecStateStartsAtItsInitialValues) {
  const VideoCodecState s;
  ExpectValues({
      {"width", s.width, 720},
      {"height", s.height, 480},
      {"maxWidth", s.maxWidth, 1920},
      {"maxHeight", s.maxHeight, 1080},
      {"setKeyFrameDistance", s.setKeyFrameDistance, 0},
      {"keyFrameDistance", s.keyFrameDistance, 30},
      {"bitrateKbps", s.bitrateKbps, 1600},
      {"maintainAspectRatio", s.maintainAspectRatio, 1},
      {"encodeAlpha", s.encodeAlpha, 0},
      {"frameRateId", s.frameRateId, 0},
      {"frameRate", s.frameRate, 0},
      {"resize", s.resize, 1},
      {"resizeUnlocked", s.resizeUnlocked, 1},
      {"sourceWidth", s.sourceWidth, 0},
      {"sourceHeight", s.sourceHeight, 0},
      {"pixelAspectNum", s.pixelAspectNum, 1},
      {"pixelAspectDen", s.pixelAspectDen, 1},
      {"sourceFrameRate", s.sourceFrameRate, 0},
      {"simpleProfile", s.simpleProfile, 0},
      {"undershootPercent", s.undershootPercent, 90},
      {"quality", s.quality, 1},
      {"minBitratePercent", s.minBitratePercent, 80},
      {"maxBitratePercent", s.maxBitratePercent, 120},
      {"bitrateVariability", s.bitrateVariability, 80},
      {"minBitrateKbps", s.minBitrateKbps, 0},
      {"maxBitrateKbps", s.maxBitrateKbps, 0},
      {"bitrateType", s.bitrateType, 0},
      {"passCount", s.passCount, 1},
      {"bitrateLevel", s.bitrateLevel, 0},
      {"twoPassOffered", s.twoPassOffered, 0},
  });
}

TEST(SettingsTables, CodecTableRowsAndTheirLookup) {
  const struct {
    uint32_t fourcc;
    const char* key;
  } rows[] = {
      {0x53565153, "$$$/Rook/Writer/Brisk/VideoCodec_Spark=Spark"},
      {0x56503630, "$$$/Rook/Writer/Brisk/VideoCodec_VP6=VP6"},
      {0x48323634, "$$$/Rook/Writer/Brisk/VideoCodec_H264=H264"},
      {0x554E4320, "$$$/Rook/Writer/Brisk/VideoCodec_LossLess=Lossless Video Encoding"},
      {0x4D503320, "$$$/Rook/Writer/Brisk/AudioCodec_MP3=MPEG Layer III (MP3)"},
  };
  ASSERT_EQ(kCodecTableRows, std::size(rows));
  for (uint32_t i = 0; i < kCodecTableRows; ++i) {
    EXPECT_EQ(kCodecTable[i].fourcc, rows[i].fourcc) << i;
    EXPECT_STREQ(kCodecTable[i].lexonKey, rows[i].key) << i;
  }
  // Video descriptions use row i, audio ones row i + 4.
  EXPECT_EQ(CodecTableRow(kCodecTypeVideo, kCodecIndexVP6), 1u);
  EXPECT_EQ(CodecTableRow(kCodecTypeAudio, kCodecIndexMP3), 4u);
  EXPECT_EQ(CodecTableRow(kCodecTypeVideo, 3), 3u);
  EXPECT_EQ(CodecTableRow(kCodecTypeAudio, 1), kCodecTableRows);
  EXPECT_EQ(CodecTableRow(kCodecTypeVideo, 5), kCodecTableRows);
}

TEST(SettingsTables, KindsModesFactorsAndMasks) {
  EXPECT_EQ(std::u16string(kSinglePassClient), u"Cinder Studio");
  ExpectValues({
      {"audio codec type", kCodecTypeAudio, 0},
      {"video codec type", kCodecTypeVideo, 1},
      {"MP3 codec index", kCodecIndexMP3, 0},
      {"VP6 codec index", kCodecIndexVP6, 1},
      // Exchange modes: bit 1 writes, bit 2 notifies; the callback reads with 8.
      {"write", kExchangeWrite, 1},
      {"notify", kExchangeNotify, 2},
      {"read", kExchangeRead, 8},
      // Change kinds from the visible bit before and after.
      {"modified", kChangeKindModified, 1},
      {"shown", kChangeKindShown, 2},
      {"hidden", kChangeKindHidden, 4},
      // Kilobits per second per pixel, as the decimal literals give them.
      {"low", kLevelFactorLow, 0.0033333333},
      {"medium", kLevelFactorMedium, 0.0041666667},
      {"high", kLevelFactorHigh, 0.0048828125},
      // Display flags.
      {"visible", kPropFlagVisible, 1},
      {"read-only", kPropFlagReadOnly, 4},
      {"standard", kPropFlagStandard, 8},
      // Preset documents: kinds, the reversed cue-point types, and the bits
      // each kind keeps of the eight the blocks and the root set.
      {"preset document", kPresetDocument, 0},
      {"cue-point document", kCuePointDocument, 1},
      {"parsed navigation", kParsedCueNavigation, 0},
      {"parsed event", kParsedCueEvent, 1},
      {"preset mask", kPresetErrorMaskPreset & 0xFFu, 0xF8},
      {"cue-point mask", kPresetErrorMaskCuePoints & 0xFFu, 0x83},
  });
}

TEST(SettingsTables, InterfaceIdsTheSettingsObjectsAnswer) {
  const struct {
    const char* name;
    _VGUID id;
    _VGUID expected;
  } ids[] = {
      {"codec info", IID_IVCodecInfo, {0xD689F0B4, 0x5AB3, 0x48A8, {0xAC, 0x75, 0x3A, 0x27, 0xF8, 0x18, 0x5F, 0x0C}}},
      {"codec info 2",
       IID_IVCodecInfo2,
       {0x1F65A504, 0xCAAF, 0x4CF6, {0xBC, 0x18, 0x52, 0x43, 0x3D, 0xB5, 0x15, 0xFB}}},
      {"advanced video codec",
       IID_IVFLVAdvancedVideoCodec,
       {0x1D6C63EC, 0xF235, 0x462D, {0xA5, 0x4B, 0xA1, 0x68, 0x4E, 0x33, 0xE3, 0xF5}}},
      {"codec output properties",
       IID_IVCodecOutputProperties,
       {0x9BAF9363, 0x6F7E, 0x4E2E, {0xB4, 0x62, 0xDC, 0xD3, 0xA9, 0xA7, 0xCA, 0x2D}}},
      {"unknown", IID_IVUnknown, {0x32849172, 0x11D6, 0x4014, {0x9F, 0x64, 0xDA, 0xD7, 0x74, 0x9C, 0x18, 0x1D}}},
      {"codec iterator",
       IID_IVCodecIterator,
       {0xD26ECE35, 0x11C5, 0x42F6, {0x97, 0xD9, 0x93, 0x04, 0x58, 0xFF, 0x21, 0xEC}}},
      {"input properties",
       IID_IVInputProperties,
       {0x5981E09E, 0x0B23, 0x40FD, {0xB7, 0x57, 0xF1, 0x92, 0xBB, 0xC9, 0x31, 0x95}}},
      {"input properties 2",
       IID_IVInputProperties2,
       {0xECFEEFB0, 0xD473, 0x47C2, {0x8E, 0x90, 0xD9, 0x2D, 0x5E, 0x57, 0x1B, 0x65}}},
      {"profile manager",
       IID_IVProfileManager,
       {0x8BE6F5AD, 0x2B42, 0x4D4D, {0xAD, 0x0B, 0xED, 0xF2, 0x68, 0x50, 0x4F, 0xD5}}},
      {"profile manager 1",
       IID_IVProfileManager1,
       {0x5E54B373, 0x7C81, 0x41D2, {0x97, 0x06, 0x0F, 0x0D, 0x87, 0xD0, 0x59, 0x4F}}},
      {"enum property",
       IID_EnumProperty,
       {0x0569B9CC, 0x8547, 0x4795, {0x86, 0x99, 0x1A, 0xBC, 0x5F, 0x13, 0x54, 0x7B}}},
      {"extended enum property",
       IID_ExEnumProperty,
       {0x45DEDCEB, 0x8C7E, 0x4777, {0xB3, 0xCC, 0x65, 0x8E, 0x58, 0x02, 0x79, 0xFF}}},
      {"float property",
       IID_FloatProperty,
       {0x890A8A6C, 0xFCC1, 0x4313, {0x92, 0xCC, 0x0C, 0x5E, 0x50, 0xA0, 0x2B, 0x3B}}},
      {"long property",
       IID_LongProperty,
       {0x94CE1625, 0x3240, 0x4863, {0x84, 0x7A, 0x22, 0xED, 0x90, 0x58, 0xAE, 0xAB}}},
      {"bool property",
       IID_BoolProperty,
       {0xBA504199, 0x1DC4, 0x457F, {0xBB, 0xF2, 0xFD, 0x07, 0xA8, 0xA5, 0x73, 0x16}}},
      {"enum of longs property",
       IID_EnumLongProperty,
       {0xE0EA88D5, 0x4327, 0x44B7, {0xA9, 0x60, 0x9A, 0x05, 0xCF, 0x1E, 0x44, 0xA1}}},
  };
  for (const auto& c : ids) {
    EXPECT_EQ(c.id.data1, c.expected.data1) << c.name;
    EXPECT_EQ(c.id.data2, c.expected.data2) << c.name;
    EXPECT_EQ(c.id.data3, c.expected.data3) << c.name;
    EXPECT_EQ(std::memcmp(c.id.data4, c.expected.data4, 8), 0) << c.name;
  }
}

// clang-format off
const char* const kVideoKeys[] = {
    "$$$/Rook/Codec/Common/Gr_Basic_Video_Name=Basic Video Settings",
    "$$$/Rook/Codec/Common/Gr_Basic_Video_Desc=Basic Video Settings.",
    "$$$/Rook/Codec/Common/Gr_Video_Bitrate_Name=Bitrate Settings",
    "$$$/Rook/Codec/Common/Gr_Video_Bitrate_Desc=Bitrate Settings.",
    "$$$/Rook/Codec/Common/Gr_Advanced_Video_Name=Advanced Settings",
    "$$$/Rook/Codec/Common/Gr_Advanced_Video_Desc=Advanced Video Settings.",
    "$$$/Rook/Codec/Common/FLVVideo_EncodeAlphaChannel_Name=Encode Alpha Channel",
    "$$$/Rook/Codec/Common/FLVVideo_EncodeAlphaChannel_Desc=Select to retain alpha in the output.",
    "$$$/Rook/Codec/Common/Video_ResizeVideo_Name=Resize Video",
    "$$$/Rook/Codec/Common/Video_ResizeVideo_Desc=Select to change the output frame size. If unchecked, the output frame size is determined based on source properties.",
    "$$$/Rook/Codec/Common/Video_FrameWidth_Name=Frame Width [pixels]",
    "$$$/Rook/Codec/Common/Video_FrameWidth_Desc=The frame width in pixels.",
    "$$$/Rook/Codec/Common/Video_FrameHeight_Name=Frame Height [pixels]",
    "$$$/Rook/Codec/Common/Video_FrameHeight_Desc=The frame height in pixels.",
    "$$$/Rook/Codec/Common/Video_FrameRate_Name=Frame Rate [fps]",
    "$$$/Rook/Codec/Common/Video_FrameRate_Desc=The frames displayed per second.",
    "$$$/Rook/Codec/Common/Video_Auto_KeyFramePlacement_Name=Set Key Frame Distance",
    "$$$/Rook/Codec/Common/Video_Auto_KeyFramePlacement_Desc=Use this to set the number of frames between two keyframes.",
    "$$$/Rook/Codec/Common/Video_KeyframeDist_Name=Key Frame Distance [frames]",
    "$$$/Rook/Codec/Common/Video_KeyframeDist_Desc=Use this to set the number of frames between two keyframes.",
    "$$$/Rook/Codec/Common/FLVVideo_RespectAspectRatio_Name=Maintain Aspect Ratio",
    "$$$/Rook/Codec/Common/FLVVideo_RespectAspectRatio_Desc=Maintains the aspect ratio similar to input.",
    "$$$/Rook/Codec/Common/Video_BitrateEncoding_Name=Bitrate Encoding",
    "$$$/Rook/Codec/Common/FLVVideo_BitrateEncoding_Desc=Type of encoding to be used.",
    "$$$/Rook/Codec/Common/Video_BitrateEncoding_CBR=CBR",
    "$$$/Rook/Codec/Common/Video_BitRateType_Name=Bitrate Encoding",
    "$$$/Rook/Codec/Common/Video_BitRateType_Desc=The encoding mode to use. Choose Constant Bit Rate(CBR) or Variable Bit Rate(VBR).",
    "$$$/Rook/Codec/Common/Video_BitRateType_Constant=CBR",
    "$$$/Rook/Codec/Common/Video_BitRateType_Variable=VBR",
    "$$$/Rook/Codec/Common/Video_EncodingPass_Name=Encoding Passes",
    "$$$/Rook/Codec/Common/Video_EncodingPass_Desc=Number of times video is analyzed by encoder. Two Pass would produce better quality video but takes more time to encode.",
    "$$$/Rook/Codec/Common/Video_EncodingPass_One=One",
    "$$$/Rook/Codec/Common/Video_EncodingPass_Two=Two",
    "$$$/Rook/Codec/Common/BitrateLevel_Name=Bitrate Level",
    "$$$/Rook/Codec/Common/BitrateLevel_Desc=Choose Custom to specify bitrate. Choose Low, Medium or High to automatically set bitrate based on output settings.",
    "$$$/Rook/Codec/Common/BitrateLevel_Low=Low",
    "$$$/Rook/Codec/Common/BitrateLevel_Medium=Medium",
    "$$$/Rook/Codec/Common/BitrateLevel_High=High",
    "$$$/Rook/Codec/Common/BitrateLevel_Custom=Custom",
    "$$$/Rook/Codec/Common/Video_BitRate_kbps_Name=Bitrate [kbps]",
    "$$$/Rook/Codec/Common/Video_BitRate_kbps_Desc=The data rate for video in kilo bits per second.",
    "$$$/Rook/Codec/Common/Video_MaxBitrate_Kbps_Name=Maximum Bitrate [kbps]",
    "$$$/Rook/Codec/Common/Video_MaxBitrate_Desc=Higher value can improve maximum quality, but increase decoder requirements.",
    "$$$/Rook/Codec/Common/Video_MinBitrate_Kbps_Name=Minimum Bitrate [Kbps]",
    "$$$/Rook/Codec/Common/Video_MinBitrate_Desc=Higher values set a higher minimum quality, but reduce quality of more difficult scenes.",
    "$$$/Rook/Codec/Common/FLVVideo_MinBitrate_Name=Minimum Bitrate [% target]",
    "$$$/Rook/Codec/Common/FLVVideo_MinBitrate_Desc=Higher values set a higher minimum quality, but reduce quality of more difficult scenes.",
    "$$$/Rook/Codec/Common/FLVVideo_MaxBitrate_Name=Maximum Bitrate [% target]",
    "$$$/Rook/Codec/Common/FLVVideo_MaxBitrate_Desc=Higher value can improve maximum quality, but increase decoder requirements.",
    "$$$/Rook/Codec/Common/FLVVideo_BitrateVariablility_Name=Bitrate Variablility [% target]",
    "$$$/Rook/Codec/Common/FLVVideo_BitrateVariablility_Desc=Controls the amount of variability. 0 creates a CBR output and 100 creates a highly variable bitrate file.",
    "$$$/Rook/Codec/Common/FLVVideo_VP6SimpleProfile_Name=Simple Profile",
    "$$$/Rook/Codec/Common/FLVVideo_VP6SimpleProfile_Desc=Encoded output is optimized for faster decoding. Suitable for high-resolution output that would have faster playback in low-resource environments.",
    "$$$/Rook/Codec/Common/FLVVideo_PercentageUndershoot_Name=Undershoot [% target]",
    "$$$/Rook/Codec/Common/FLVVideo_PercentageUndershoot_Desc=Output targets a slightly lower datarate so that bits are available to improve difficult sections.",
    "$$$/Rook/Codec/Common/FLVVideo_Quality_Name=Quality",
    "$$$/Rook/Codec/Common/FLVVideo_Quality_Desc=Good Quality should be appropriate for most cases. Select Speed for faster encode.",
    "$$$/Rook/Codec/Common/FLVVideo_Quality_Speed=Speed",
    "$$$/Rook/Codec/Common/FLVVideo_Quality_Good=Good",
    "$$$/Rook/Codec/Common/FLVVideo_Quality_Best=Best",
    "$$$/Rook/Codec/Common/Video_FrameRate_SameAsSource=Same as source",
    "$$$/Rook/Codec/Common/Video_FrameRate_1_0=1",
    "$$$/Rook/Codec/Common/Video_FrameRate_5_0=5",
    "$$$/Rook/Codec/Common/Video_FrameRate_8_0=8",
    "$$$/Rook/Codec/Common/Video_FrameRate_10_0=10",
    "$$$/Rook/Codec/Common/Video_FrameRate_12_0=12",
    "$$$/Rook/Codec/Common/Video_FrameRate_12_5=12.5",
    "$$$/Rook/Codec/Common/Video_FrameRate_15_0=15",
    "$$$/Rook/Codec/Common/Video_FrameRate_24_0=24",
    "$$$/Rook/Codec/Common/Video_FrameRate_25_0=25",
    "$$$/Rook/Codec/Common/Video_FrameRate_29_97=29.97",
    "$$$/Rook/Codec/Common/Video_FrameRate_30_0=30",
    "$$$/Rook/Codec/Common/Video_FrameRate_Custom=Custom",
};
const char* const kAudioKeys[] = {
    "$$$/Rook/Codec/Common/Gr_Basic_Audio_Name=Basic Audio Settings",
    "$$$/Rook/Codec/Common/Gr_Basic_Audio_Desc=Basic Audio Settings.",
    "$$$/Rook/Codec/Common/Gr_Audio_Bitrate_Name=Bitrate Settings",
    "$$$/Rook/Codec/Common/Gr_Audio_Bitrate_Desc=Bitrate Settings.",
    "$$$/Rook/Codec/Common/Audio_BitRate_Name=Bitrate [kbps]",
    "$$$/Rook/Codec/Common/FLVAudio_Bitrate_Desc=The bitrate used for encoding audio. Higher bitrate implies better quality.",
    "$$$/Rook/Codec/Common/Audio_Channels_Name=Output Channels",
    "$$$/Rook/Codec/Common/Audio_Channels_Desc=The number of channels in the output audio.",
    "$$$/Rook/Codec/Common/Audio_Channels_Mono=Mono",
    "$$$/Rook/Codec/Common/Audio_Channels_Stereo=Stereo",
};
// clang-format on

// A Lexon service that notes every key it is asked for and answers as the
// stand-in host's does.
class RecordingLexon final : public LexonService {
 public:
  explicit RecordingLexon(LexonService& inner) : inner_(inner) {}
  uint32_t VCALL AddClientRef() override { return inner_.AddClientRef(); }
  uint32_t VCALL RemoveClientRef() override { return inner_.RemoveClientRef(); }
  VResult VCALL GetString(const VWChar** out, const char* key) override {
    Note(key);
    return inner_.GetString(out, key);
  }
  VResult VCALL GetText(const char* key, VWChar* buffer, uint32_t* length) override {
    Note(key);
    return inner_.GetText(key, buffer, length);
  }
  // Each distinct key with how often it was asked for.
  std::map<std::string, int> Keys() {
    std::lock_guard<std::mutex> hold(mutex_);
    return keys_;
  }

 private:
  void Note(const char* key) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (key) ++keys_[key];
  }
  LexonService& inner_;
  std::mutex mutex_;
  std::map<std::string, int> keys_;
};

class CodecLexonKeys : public settings_test::HostFixture {};

// Every key a codec asks for while it is made, against the keys of its
// display name and of every name, description and entry of its tree.
TEST_F(CodecLexonKeys, EachCodecAsksForTheKeysOfItsTree) {
  const struct {
    const char* name;
    uint32_t type, index;
    const char* codecKey;
    std::vector<const char*> keys;
  } codecs[] = {
      {"VP6",
       kCodecTypeVideo,
       kCodecIndexVP6,
       "$$$/Rook/Writer/Brisk/VideoCodec_VP6=VP6",
       {std::begin(kVideoKeys), std::end(kVideoKeys)}},
      {"MP3",
       kCodecTypeAudio,
       kCodecIndexMP3,
       "$$$/Rook/Writer/Brisk/AudioCodec_MP3=MPEG Layer III (MP3)",
       {std::begin(kAudioKeys), std::end(kAudioKeys)}},
  };
  for (const auto& c : codecs) {
    RecordingLexon lexon(services.lexon);
    CFLVCodecInfo* codec = new CFLVCodecInfo(c.type, &lexon, &services, c.index, nullptr);
    std::map<std::string, int> expected;
    expected[c.codecKey] = 1;
    for (const char* k : c.keys) expected[k] = 1;
    std::map<std::string, int> asked = lexon.Keys();
    for (auto& [key, n] : asked) n = 1;  // a text may be asked for more than once
    EXPECT_EQ(asked, expected) << c.name;
    EXPECT_EQ(codec->Release(), 0u);
  }
}

// The Spark preset refusal's message.
TEST(SettingsTables, SparkPresetMessageKey) {
  EXPECT_STREQ(kLexonSparkPreset,
               "$$$/Rook/Writer/Brisk/Error_TryingToLoadSparkPreset=Spark Codec is not supported in this version of "
               "Rook. Preset load failed.");
}

}  // namespace
