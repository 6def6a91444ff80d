// The FLV core's constant sets, value by value: its status codes, the FLV
// tag and header values, the AMF0 markers, the event types of the
// notification bus, the source's and samples' codes and record sizes, the
// buffer sizes, the module's seed settings, and the MPEG audio rate tables
// the MP3 frame cutter reads.  The expected values are written out here, not
// taken from the code.
#include <gtest/gtest.h>

#include <cstdint>

#include "flvcore/amf.h"
#include "flvcore/encoder.h"
#include "flvcore/flv_packet.h"
#include "flvcore/flv_status.h"
#include "flvcore/mp3_frame.h"
#include "flvcore/notify.h"
#include "flvcore/sample_params.h"
#include "flvcore/source.h"
#include "flvcore/writer.h"

namespace {

using namespace FLVCore;

constexpr uint32_t FourCC(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
         uint32_t(uint8_t(s[3]));
}

TEST(CoreConstants, StatusCodes) {
  struct Code {
    Status status;
    uint32_t value;
  };
  const Code codes[] = {{kOk, 0},
                        {kNoPacket, 0xdead0001},
                        {kStreamIndexOutOfRange, 0xdead0002},
                        {kSourceHasNoStreams, 0xdead0005},
                        {kNoListener, 0xdead0007},
                        {kCancelled, 0xdead000b},
                        {kUnbalancedRelease, 0xdead000e},
                        {kFileBusy, 0xdead000f},
                        {kPermissionDenied, 0xdead0010},
                        {kCannotOpen, 0xdead0011},
                        {kDiskFull, 0xdead0013},
                        {kShortWrite, 0xdead0015},
                        {kUnknownMetadataKey, 0xdead0016},
                        {kFileNotFound, 0xdead0019},
                        {kRefused, 0xdead001a}};
  for (const Code& c : codes) EXPECT_EQ(uint32_t(c.status), c.value) << std::hex << c.value;
  EXPECT_EQ(kBadParameter, -50);
  EXPECT_EQ(kOutOfMemory, -108);
  EXPECT_EQ(kJobCancelled, -128);
}

TEST(CoreConstants, TagHeaderAndCodecValues) {
  EXPECT_EQ(kFLVTagAudio, 8);
  EXPECT_EQ(kFLVTagVideo, 9);
  EXPECT_EQ(kFLVTagScript, 18);
  EXPECT_EQ(kFLVVersion, 1);
  EXPECT_EQ(kFLVHeaderHasAudio, 4);
  EXPECT_EQ(kFLVHeaderHasVideo, 1);
  EXPECT_EQ(kFLVHeaderSize, 9u);
  EXPECT_EQ(kFLVTagHeaderSize, 11u);
  // Video codec ids of the flags byte's low nibble, and its frame types.
  EXPECT_EQ(kFLVCodecSpark, 2u);
  EXPECT_EQ(kFLVCodecScreen, 3u);
  EXPECT_EQ(kFLVCodecVP6, 4u);
  EXPECT_EQ(kFLVCodecVP6Alpha, 5u);
  EXPECT_EQ(kFLVCodecAVC, 7u);
  EXPECT_EQ(kFLVKeyFrame, 0x10u);
  EXPECT_EQ(kFLVInterFrame, 0x20u);
  // The codec kinds of CreateFLVVideoTag: 1 Spark, 2 screen, 3 VP6, 4 AVC.
  EXPECT_EQ(kFLVKindSpark, 1);
  EXPECT_EQ(kFLVKindScreen, 2);
  EXPECT_EQ(kFLVKindVP6, 3);
  EXPECT_EQ(kFLVKindAVC, 4);
}

TEST(CoreConstants, AmfMarkers) {
  EXPECT_EQ(kAmfNumber, 0);
  EXPECT_EQ(kAmfBoolean, 1);
  EXPECT_EQ(kAmfString, 2);
  EXPECT_EQ(kAmfEcmaArray, 8);
  EXPECT_EQ(kAmfObjectEnd, 9);
  EXPECT_EQ(kAmfLongString, 12);
}

TEST(CoreConstants, EventTypesAndTheEventRecord) {
  EXPECT_EQ(kEventText, 0u);
  EXPECT_EQ(kEventFlag, 1u);
  EXPECT_EQ(kEventBlock, 2u);
  EXPECT_EQ(kEventInt, 3u);
  EXPECT_EQ(kEventPair, 5u);
  EXPECT_EQ(kEventRecord, 8u);
  EXPECT_EQ(kEventWideText, 9u);
  EXPECT_EQ(sizeof(Event::payload), 2064u);
}

TEST(CoreConstants, SourceSampleAndBufferValues) {
  EXPECT_EQ(kLocationNone, 0u);
  EXPECT_EQ(kLocationSourceFile, 9u);
  EXPECT_EQ(sizeof(SourceLocation::path) / sizeof(char16_t), 1024u);
  EXPECT_EQ(kStreamVideo, 1u);
  EXPECT_EQ(kStreamAudio, 0u);
  EXPECT_EQ(sizeof(StreamRecord), 40u);  // kind, track value, 32 format bytes
  EXPECT_EQ(kLogInfo, 5);
  EXPECT_EQ(kLogError, 4);
  EXPECT_EQ(kMediaVideo, FourCC("vide"));
  EXPECT_EQ(kMediaSound, FourCC("soun"));
  EXPECT_EQ(kTrackPropertyDuration, FourCC("dura"));
  EXPECT_EQ(sizeof(VideoSampleDescription), 88u);
  EXPECT_EQ(sizeof(AudioSampleDescription), 52u);
  EXPECT_EQ(sizeof(SampleParams), 72u);
  EXPECT_EQ(kSettingsWithCuePoints, 2u);
  EXPECT_EQ(Encoder::kMp3OutputCapacity, 8192);
  EXPECT_EQ(Mp3FrameCutter::kGatherCapacity, 65536);
}

// What every engine is seeded from at load: VP6 at 400000 bit/s, one pass,
// audio at 96000 bit/s, every other field zero, false or empty.
TEST(CoreConstants, ModuleSettingsAtLoad) {
  EncoderSettings want;
  want.encodeVideo = false;
  want.videoCodec = 1;
  want.encodeAlpha = false;
  want.frameRate = 0;
  want.keyFrameDistance = 0;
  want.videoDataRate = 400000;
  want.simpleProfile = false;
  want.undershootPercent = 0;
  want.quality = 0;
  want.minBitratePercent = 0;
  want.maxBitratePercent = 0;
  want.bitrateVariability = 0;
  want.bitrateMode = 0;
  want.passCount = 1;
  want.firstPassFile.clear();
  want.encodeAudio = false;
  want.audioCodec = 0;
  want.audioDataRate = 96000;
  want.mono = false;
  want.cuePoints.clear();
  EXPECT_EQ(CurrentSettings(), want);
  EXPECT_TRUE(NamedSettingsList().empty());
}

// Every bit-rate index of every MPEG version and layer, at each rate index,
// gives the frame the standard's tables make (ISO/IEC 11172-3 for MPEG-1,
// 13818-3 for MPEG-2 and 2.5, whose rows are shared).
TEST(CoreConstants, MpegAudioRateTables) {
  const int32_t kbps1[3][14] = {{32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // Layer I
                                {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // Layer II
                                {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}};     // Layer III
  const int32_t kbps2[3][14] = {{32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // Layer I
                                {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // Layer II
                                {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};         // Layer III
  struct Version {
    uint8_t bits;  // header bits 20-19
    int32_t rates[3];
    const int32_t (*kbps)[14];
    int32_t layer3Samples;
  };
  const Version versions[] = {{3, {44100, 48000, 32000}, kbps1, 1152},
                              {2, {22050, 24000, 16000}, kbps2, 576},
                              {0, {11025, 12000, 8000}, kbps2, 576}};
  int checked = 0;
  for (const Version& v : versions)
    for (int layer = 0; layer < 3; ++layer)  // 0 Layer I .. 2 Layer III
      for (int bri = 1; bri <= 14; ++bri)
        for (int ri = 0; ri < 3; ++ri)
          for (int pad = 0; pad < 2; ++pad) {
            const uint8_t h[4] = {0xFF, uint8_t(0xE1 | v.bits << 3 | (3 - layer) << 1),
                                  uint8_t(bri << 4 | ri << 2 | pad << 1), 0xC0};
            Mp3FrameInfo info;
            ASSERT_TRUE(ParseMp3FrameHeader(h, &info)) << int(v.bits) << " " << layer << " " << bri;
            const int32_t kbps = v.kbps[layer][bri - 1], rate = v.rates[ri];
            const int32_t samples = layer == 0 ? 384 : layer == 1 ? 1152 : v.layer3Samples;
            const int32_t length =
                layer == 0 ? (12 * kbps * 1000 / rate + pad) * 4 : pad + (kbps * 1000 / 8) * samples / rate;
            EXPECT_EQ(info.sampleRate, rate);
            EXPECT_EQ(info.samplesPerFrame, samples);
            EXPECT_EQ(info.frameLength, length) << int(v.bits) << " " << layer << " " << bri << " " << ri;
            EXPECT_TRUE(info.mono);
            ++checked;
          }
  EXPECT_EQ(checked, 3 * 3 * 14 * 3 * 2);
}

}  // namespace
