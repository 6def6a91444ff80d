// MPEG audio frame headers, the MP3 rate rules and the frame cutter.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "flvcore/mp3_frame.h"

namespace {

using namespace FLVCore;
using Bytes = std::vector<uint8_t>;

// Builds one frame: the sync byte, three header bytes and a filler of 0x55, which can't be
// mistaken for a sync byte. The length must be at least 4 and match what the header bytes declare,
// since the cutter sees only the stream.
Bytes Mp3Frame(uint8_t b1, uint8_t b2, uint8_t b3, int length) {
  Bytes f(size_t(length), 0x55);
  f[0] = 0xFF;
  f[1] = b1;
  f[2] = b2;
  f[3] = b3;
  return f;
}

TEST(Mp3Frames, HeadersParseAsTheStandardTablesSay) {
  Mp3FrameInfo i;
  const uint8_t a[4] = {0xFF, 0xFB, 0x90, 0x00};  // MPEG-1 L3 128k 44100 stereo
  ASSERT_TRUE(ParseMp3FrameHeader(a, &i));
  // 144 * 128000 / 44100 is 417.96, cut down to 417; the padding bit in the next header adds one
  // byte, giving 418.
  EXPECT_EQ(i.frameLength, 417);
  EXPECT_EQ(i.samplesPerFrame, 1152);
  const uint8_t pad[4] = {0xFF, 0xFB, 0x92, 0xC0};  // padded, mono
  ASSERT_TRUE(ParseMp3FrameHeader(pad, &i));
  EXPECT_EQ(i.frameLength, 418);
  EXPECT_TRUE(i.mono);
  const uint8_t m2[4] = {0xFF, 0xF3, 0x80, 0x00};  // MPEG-2 L3 64k 22050
  ASSERT_TRUE(ParseMp3FrameHeader(m2, &i));
  // Half the samples per frame halves the factor from 144 to 72, so this comes to 208 after
  // integer division.
  EXPECT_EQ(i.frameLength, 72 * 64000 / 22050);
  EXPECT_EQ(i.samplesPerFrame, 576);
  const uint8_t m25[4] = {0xFF, 0xE3, 0x80, 0x00};  // MPEG-2.5 L3 64k 11025
  ASSERT_TRUE(ParseMp3FrameHeader(m25, &i));
  EXPECT_EQ(i.sampleRate, 11025);
  for (const auto& bad : {std::array<uint8_t, 4>{0xFF, 0xFB, 0x00, 0x00},     // free format
                          std::array<uint8_t, 4>{0xFF, 0xFB, 0xF0, 0x00},     // index 15
                          std::array<uint8_t, 4>{0xFF, 0xFB, 0x9C, 0x00},     // rate index 3
                          std::array<uint8_t, 4>{0xFF, 0xF9, 0x90, 0x00},     // layer reserved
                          std::array<uint8_t, 4>{0xFF, 0xEB, 0x90, 0x00},     // version reserved
                          std::array<uint8_t, 4>{0xFE, 0xFB, 0x90, 0x00}}) {  // no sync
    EXPECT_FALSE(ParseMp3FrameHeader(bad.data(), &i));
  }
  EXPECT_EQ(CapMp3Bitrate(22050, 192000), 160000u);
  EXPECT_EQ(CapMp3Bitrate(11025, 128000), 64000u);
  EXPECT_EQ(CapMp3Bitrate(44100, 400000), 320000u);
  // The rate depends on the channel count too: mono reaches 44100 at 56000 bits a second, while
  // stereo at 79999 still gets 22050.
  EXPECT_EQ(Mp3RateForBitrate(23999, true), 11025u);
  EXPECT_EQ(Mp3RateForBitrate(56000, true), 44100u);
  EXPECT_EQ(Mp3RateForBitrate(79999, false), 22050u);
  // The high nibble 2 is MP3 and the low bits are rate, 16-bit and stereo. FLV has no rate code
  // for 48000, so its rate bits are 0; 22050 has code 2, and mono clears the last bit.
  EXPECT_EQ(Mp3SoundFlags(48000, false), 0x23);
  EXPECT_EQ(Mp3SoundFlags(22050, true), 0x2A);
}

TEST(Mp3Frames, CutterTakesWholeFramesResyncsAndNeverCutsAnEmptyFrame) {
  Mp3FrameCutter m;
  Bytes stream;
  const uint8_t junk[] = {1, 2, 0xFF, 0xFB, 0x00, 0x00, 0xFF, 3};  // a free-format header among junk
  stream.insert(stream.end(), junk, junk + sizeof(junk));
  for (int n = 0; n < 4; ++n) {
    const auto f = n == 2 ? Mp3Frame(0xFB, 0x92, 0x00, 418) : Mp3Frame(0xFB, 0x90, 0x00, 417);
    stream.insert(stream.end(), f.begin(), f.end());
  }
  stream.insert(stream.end(), {0xFF, 0xFB, 0x90});  // the start of a fifth
  std::vector<FLVPacketPtr> got;
  // The first call hands over all the bytes; the calls with null and 0 then draw out the remaining
  // frames until none is whole.
  for (FLVPacket* p = m.Next(stream.data(), int32_t(stream.size())); p; p = m.Next(nullptr, 0)) got.emplace_back(p);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(m.SkippedBytes(), int64_t(sizeof(junk)));
  // A frame lasts 1152 * 1000 / 44100 = 26.12 ms, and the stamps drop the fraction: the fourth
  // starts at 78.37, so 78.
  const int32_t stamps[] = {0, 26, 52, 78};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(got[i]->type, kFLVTagAudio);
    EXPECT_EQ(got[i]->flags, 0x2Fu);
    EXPECT_EQ(got[i]->size, i == 2 ? 418 : 417);
    EXPECT_EQ(got[i]->timestamp, stamps[i]);
    EXPECT_EQ(got[i]->payload[0], 0xFF);
  }
  // The held start of the fifth frame completes with the next output.
  const auto rest = Mp3Frame(0xFB, 0x90, 0x00, 417);
  // The cutter already holds the first three bytes, so only the other 414 of 417 are passed.
  FLVPacketPtr fifth(m.Next(rest.data() + 3, 414));
  ASSERT_TRUE(fifth);
  EXPECT_EQ(fifth->timestamp, 104);
  // Bytes without any frame: nothing, and no packet of length 0.
  Bytes noise(100000, 0xFF);
  // Every offset here looks like a sync, but bitrate index 15 rules each header out.
  EXPECT_EQ(m.Next(noise.data(), int32_t(noise.size())), nullptr);
}

TEST(Mp3Frames, OutputLargerThanTheGatherBufferIsCutWithoutLoss) {
  Mp3FrameCutter m;
  Bytes stream;
  const int frames = 400;  // 166 KB in one call
  for (int n = 0; n < frames; ++n) {
    const auto f = Mp3Frame(0xFB, 0x90, 0x00, 417);
    stream.insert(stream.end(), f.begin(), f.end());
  }
  int count = 0;
  for (FLVPacket* p = m.Next(stream.data(), int32_t(stream.size())); p; p = m.Next(nullptr, 0)) {
    // The caller owns each packet and must destroy it before the loop step overwrites p.
    FLVPacket::Destroy(p);
    ++count;
  }
  EXPECT_EQ(count, frames);
  EXPECT_EQ(m.TotalSamples(), int64_t(frames) * 1152);
}

}  // namespace
