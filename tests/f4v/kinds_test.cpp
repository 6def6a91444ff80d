// The container's constants against the values the multiplexer passes and
// H.264 gives them: track, codec and packet kinds, the NAL unit types the
// writers look at, the profiles whose record carries the chroma part, the
// audio chunk size, and how a four-character code is held.
#include <gtest/gtest.h>

#include "f4v/avc_config.h"
#include "f4v/boxes.h"
#include "f4v/f4v_container.h"

namespace {

using namespace Quarry;

TEST(F4VConstants, KindsAsTheMultiplexerPassesThem) {
  const struct {
    const char* name;
    int32_t value, expected;
  } kinds[] = {
      {"audio track", kF4VTrackAudio, 0},
      {"video track", kF4VTrackVideo, 1},
      {"metadata track", kF4VTrackMetadata, 2},
      {"VP6", kF4VCodecVP6, 1},
      {"H.264", kF4VCodecH264, 3},
      {"MP3", kF4VCodecMP3, 0},
      {"AAC", kF4VCodecAAC, 1},
      {"configuration", kF4VPacketConfig, 0},
      {"media data", kF4VPacketData, 1},
  };
  for (const auto& k : kinds) EXPECT_EQ(k.value, k.expected) << k.name;
  EXPECT_EQ(CFLVF4VContainer::kChunkBufferSize, 10000u);
}

TEST(F4VConstants, NalTypesProfilesAndFourCCs) {
  EXPECT_EQ(kNalSlice, 1);
  EXPECT_EQ(kNalIdrSlice, 5);
  EXPECT_EQ(kNalSps, 7);
  EXPECT_EQ(kNalPps, 8);
  EXPECT_EQ(kNalEndOfSequence, 10);
  EXPECT_EQ(kNalSpsExtension, 13);
  for (int profile = 0; profile < 256; ++profile) {
    const bool high = profile == 100 || profile == 110 || profile == 122 || profile == 144;
    EXPECT_EQ(IsHighProfileForRecord(uint8_t(profile)), high) << profile;
  }
  EXPECT_EQ(FourCC("moov"), 0x6D6F6F76u);
  EXPECT_EQ(FourCC("f4v "), 0x66347620u);
}

}  // namespace
