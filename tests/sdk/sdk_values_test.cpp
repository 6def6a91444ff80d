// The interface ids and property ids the host and the plug-in meet by.  Each
// id is checked against its registry form, read here by a reader of the
// test's own, so neither a mistyped id nor a fault of the header's parser
// can pass; the property ids are the numbers stored presets carry.
#include "sdk/sdk.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// "{2119EE57-0EEA-470F-AE16-BF0590B403E2}" into the GUID fields.
_VGUID FromRegistryForm(const std::string& text) {
  // The scan needs full unsigned ints for its %x conversions; the values are narrowed to the
  // GUID's field sizes only afterwards.
  unsigned d1 = 0, d2 = 0, d3 = 0, b[8] = {};
  // The width limits cut the text into fields without regard to the dashes inside the tail. In the
  // example above, the group AE16 gives b[0] = 0xAE and b[1] = 0x16, and the last twelve digits
  // fill b[2] to b[7].
  const int n = std::sscanf(text.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &d1, &d2, &d3, &b[0], &b[1], &b[2],
                            &b[3], &b[4], &b[5], &b[6], &b[7]);
  // Three leading fields and eight tail bytes make eleven conversions. A smaller count means the
  // text stopped matching partway, and the message shows which text it was.
  EXPECT_EQ(n, 11) << text;
  // The casts lose nothing, since four hex digits fit 16 bits. The first three fields are numbers,
  // so 2119EE57 becomes the value 0x2119EE57 whatever the machine's byte order.
  _VGUID g{d1, uint16_t(d2), uint16_t(d3), {}};
  // The tail is a byte array kept in the order of the text, and two hex digits always fit one
  // byte.
  for (int i = 0; i < 8; ++i) g.data4[i] = uint8_t(b[i]);
  return g;
}

// Each row pairs a constant from the header with its id written out as text, so the two sides
// share no parsing code. A new interface id needs a row of its own here to be covered.
TEST(SdkValues, InterfaceIdsInTheirRegistryForm) {
  struct Case {
    const char* name;
    const _VGUID& id;
    const char* registry;
  };
  // clang-format off
  const Case cases[] = {
      {"IVUnknown", IID_IVUnknown, "{32849172-11D6-4014-9F64-DAD7749C181D}"},
      {"IVPushWriter", IID_IVPushWriter, "{2119EE57-0EEA-470F-AE16-BF0590B403E2}"},
      {"IVPushWriter2", IID_IVPushWriter2, "{EF63E410-4AC3-4FB1-8DCB-C9197139B86E}"},
      {"IVPushWriter4", IID_IVPushWriter4, "{061B0DD6-D1A9-4B0C-8BF1-F2CBF73DA039}"},
      {"IVWriter", IID_IVWriter, "{6DCDD2CA-746C-4AF7-B8B7-F38F230EBD95}"},
      {"IVWriter2", IID_IVWriter2, "{17118C11-1CAD-45D4-8518-C5055ECF46E5}"},
      {"IVWriter4", IID_IVWriter4, "{3DC6FC25-4A29-47E8-AD01-DDB9C6993F90}"},
      {"IVOutputProperties", IID_IVOutputProperties, "{9BAF9363-6F7E-4E2E-B462-DCD3A9A7CA2C}"},
      {"IVCodecOutputProperties", IID_IVCodecOutputProperties, "{9BAF9363-6F7E-4E2E-B462-DCD3A9A7CA2D}"},
      {"IVTimeline", IID_IVTimeline, "{8EF13C3D-7386-4B80-ABCB-BB48F7F1C9AF}"},
      {"IVMultiplexer", IID_IVMultiplexer, "{894054E7-3C1B-41A2-802C-815811654BBE}"},
      {"IVMedia", IID_IVMedia, "{2CA11B19-5553-4486-9CE7-90D3CEEFD2E3}"},
      {"IVMetaData", IID_IVMetaData, "{3AA59420-CCE3-4BA4-98FE-92EEDEA05DB7}"},
      {"StreamsChanged", IID_StreamsChanged, "{B15B48D2-3CED-4AE2-B64E-92AF90209864}"},
      {"IVFLVAdvancedVideoCodec", IID_IVFLVAdvancedVideoCodec, "{1D6C63EC-F235-462D-A54B-A1684E33E3F5}"},
      {"AdvancedAudioCodec", IID_AdvancedAudioCodec, "{026D50E3-612A-46D4-A527-41B95203A01F}"},
      {"IVInputProperties2", IID_IVInputProperties2, "{ECFEEFB0-D473-47C2-8E90-D92D5E571B65}"},
      {"BoolProperty", IID_BoolProperty, "{BA504199-1DC4-457F-BBF2-FD07A8A57316}"},
      {"LongProperty", IID_LongProperty, "{94CE1625-3240-4863-847A-22ED9058AEAB}"},
      {"FloatProperty", IID_FloatProperty, "{890A8A6C-FCC1-4313-92CC-0C5E50A02B3B}"},
      {"EnumProperty", IID_EnumProperty, "{0569B9CC-8547-4795-8699-1ABC5F13547B}"},
      {"ExEnumProperty", IID_ExEnumProperty, "{45DEDCEB-8C7E-4777-B3CC-658E580279FF}"},
      {"EnumLongProperty", IID_EnumLongProperty, "{E0EA88D5-4327-44B7-A960-9A05CF1E44A1}"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // The row's text is parsed afresh, and the fields are then compared one at a time, so that a
    // failure tells both the interface and the part of the id that differs.
    const _VGUID expected = FromRegistryForm(c.registry);
    EXPECT_EQ(c.id.data1, expected.data1) << c.name;
    EXPECT_EQ(c.id.data2, expected.data2) << c.name;
    EXPECT_EQ(c.id.data3, expected.data3) << c.name;
    // The eight tail bytes are compared as one block; their order matters, as the two
    // output-property ids differ in the last byte alone.
    EXPECT_EQ(std::memcmp(c.id.data4, expected.data4, 8), 0) << c.name;
  }
}

// The numbers are spelled out as literals because comparing a constant with another constant would
// let both drift together. Property ids, flags and kinds are separate number ranges: the frame
// width id, the shown flag and the 8-bit kind are all 1 without conflict.
TEST(SdkValues, PropertyIdsTheWriterReads) {
  struct Case {
    const char* name;
    // The first is the header's constant, the second the number it must keep.
    uint32_t held, value;
  };
  // clang-format off
  const Case cases[] = {
      {"frame width", kPropIdFrameWidth, 1},
      {"frame height", kPropIdFrameHeight, 2},
      {"frame rate", kPropIdFrameRate, 3},
      {"key-frame distance", kPropIdKeyframeDistance, 4},
      {"audio channels", kPropIdAudioChannels, 12},
      {"audio bit rate", kPropIdAudioBitrate, 25},
      {"encoding passes", kPropIdEncodingPass, 27},
      {"video bit rate", kPropIdVideoBitrate, 30},
      {"bit-rate type", kPropIdBitrateType, 31},
      {"basic muxer group", kPropIdBasicMuxerGroup, 41},
      {"resize video", kPropIdResizeVideo, 91},
      {"multiplexing type", kPropIdMultiplexingType, 250},
      {"set key-frame distance", kPropIdSetKeyFrameDistance, 3001},
      {"encode alpha channel", kPropIdEncodeAlphaChannel, 6500},
      {"max bit rate per cent", kPropIdMaxBitratePercent, 6502},
      {"min bit rate per cent", kPropIdMinBitratePercent, 6503},
      {"bit-rate variability", kPropIdBitrateVariability, 6504},
      {"simple profile", kPropIdSimpleProfile, 6505},
      {"undershoot per cent", kPropIdUndershootPercent, 6506},
      {"quality", kPropIdQuality, 6507},
      {"shown flag", kPropFlagVisible, 1},
      {"kind: 8-bit long", kPropKindInt8, 1},
      {"kind: 16-bit long", kPropKindInt16, 2},
      {"kind: 32-bit long", kPropKindInt32, 3},
      {"kind: enum", kPropKindEnum, 7},
      {"kind: float", kPropKindFloat, 8},
      {"kind: group", kPropKindGroup, 11},
      {"kind: 64-bit long", kPropKindInt64, 14},
      {"kind: enum of longs", kPropKindEnumLong, 15},
      {"kind: extended enum", kPropKindExEnum, 27},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(c.held, c.value) << c.name;
}

}  // namespace
