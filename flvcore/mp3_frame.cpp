#include "flvcore/mp3_frame.h"

namespace FLVCore {

namespace {

// kbit/s by bit-rate index 1..14.
constexpr int16_t kMpeg1[3][14] = {
    {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // Layer I
    {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // Layer II
    {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // Layer III
};
constexpr int16_t kMpeg2[2][14] = {
    {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},  // Layer I
    {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},       // Layers II, III
};
constexpr int32_t kRates[3][3] = {
    {44100, 48000, 32000},  // MPEG-1
    {22050, 24000, 16000},  // MPEG-2
    {11025, 12000, 8000},   // MPEG-2.5
};

}  // namespace

bool ParseMp3FrameHeader(const uint8_t header[4], Mp3FrameInfo* info) {
  if (!header) return false;
  const uint32_t h = (uint32_t(header[0]) << 24) | (uint32_t(header[1]) << 16) |
                     (uint32_t(header[2]) << 8) | header[3];
  if ((h & 0xFFE00000u) != 0xFFE00000u) return false;
  const uint32_t versionBits = (h >> 19) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5, 1 reserved
  const uint32_t layerBits = (h >> 17) & 3;    // 3 Layer I, 2 Layer II, 1 Layer III, 0 reserved
  const uint32_t bitrateIndex = (h >> 12) & 15;
  const uint32_t rateIndex = (h >> 10) & 3;
  if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 ||
      rateIndex == 3)
    return false;
  const int layer = int(3 - layerBits);  // 0 Layer I, 1 Layer II, 2 Layer III
  const int version = versionBits == 3 ? 0 : versionBits == 2 ? 1 : 2;
  const int32_t rate = kRates[version][rateIndex];
  const int32_t kbps = version == 0 ? kMpeg1[layer][bitrateIndex - 1]
                                    : kMpeg2[layer == 0 ? 0 : 1][bitrateIndex - 1];
  const int32_t padding = int32_t((h >> 9) & 1);
  int32_t samples, length;
  if (layer == 0) {
    samples = 384;
    length = (12 * kbps * 1000 / rate + padding) * 4;
  } else {
    samples = (layer == 2 && version != 0) ? 576 : 1152;
    length = padding + ((kbps * 1000 / 8) * samples) / rate;
  }
  if (length < 4) return false;
  info->frameLength = length;
  info->samplesPerFrame = samples;
  info->sampleRate = rate;
  info->mono = ((h >> 6) & 3) == 3;
  return true;
}

bool ParseMp3FrameHeader(const uint8_t header[4], int32_t* frameLength, int32_t* samplesPerFrame,
                         int32_t* sampleRate, uint8_t* mono) {
  Mp3FrameInfo info;
  if (!frameLength || !samplesPerFrame || !sampleRate || !mono ||
      !ParseMp3FrameHeader(header, &info))
    return false;
  *frameLength = info.frameLength;
  *samplesPerFrame = info.samplesPerFrame;
  *sampleRate = info.sampleRate;
  *mono = info.mono ? 1 : 0;
  return true;
}

uint32_t CapMp3Bitrate(float sampleRate, uint32_t bitRate) {
  const uint32_t cap = sampleRate <= 11025.0f ? 64000u : sampleRate <= 22050.0f ? 160000u : 320000u;
  return bitRate < cap ? bitRate : cap;
}

uint32_t Mp3RateForBitrate(uint32_t bitRate, bool mono) {
  if (mono) return bitRate < 24000 ? 11025u : bitRate < 56000 ? 22050u : 44100u;
  return bitRate < 40000 ? 11025u : bitRate < 80000 ? 22050u : 44100u;
}

uint8_t Mp3SoundFlags(int32_t sampleRate, bool mono) {
  // The sound byte: format (4 bits), rate code (2), 16-bit samples (1),
  // two channels (1).
  constexpr uint8_t kSoundFormatMp3 = 2 << 4;
  constexpr uint8_t kSound16Bit = 0x02;
  constexpr uint8_t kSoundStereo = 0x01;
  const uint8_t rateCode =
      sampleRate == 11025 ? 1 : sampleRate == 22050 ? 2 : sampleRate == 44100 ? 3 : 0;
  return uint8_t(kSoundFormatMp3 | (rateCode << 2) | kSound16Bit | (mono ? 0 : kSoundStereo));
}

}  // namespace FLVCore
