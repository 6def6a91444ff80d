/*
 * Cuts a stream of MP3 bytes into whole frames and wraps each one in an audio packet. Input waits
 * as a pending pointer, is copied piecewise into the gather buffer, and is searched there for a
 * frame header, whose fields give the frame's length, sound flags and duration. Each call to Next
 * yields at most one packet, so it is called again with (null, 0) until it returns null. The
 * running sample count supplies the timestamps.
 */
#include "flvcore/mp3_frame.h"

#include <cstring>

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
// Rows follow the version index computed in the parser (0, 1, 2), not the raw version bits of the
// header.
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
  // Only eleven sync bits are tested, because MPEG-2.5 headers have the twelfth bit clear.
  if ((h & 0xFFE00000u) != 0xFFE00000u) return false;
  const uint32_t versionBits = (h >> 19) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5, 1 reserved
  const uint32_t layerBits = (h >> 17) & 3;    // 3 Layer I, 2 Layer II, 1 Layer III, 0 reserved
  const uint32_t bitrateIndex = (h >> 12) & 15;
  const uint32_t rateIndex = (h >> 10) & 3;
  // Besides rejecting reserved values, this keeps the table lookups in range: bit-rate index 1 to
  // 14, rate index 0 to 2. Index 0 (free format) names no bit rate, so no length could be computed
  // from it.
  if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 ||
      rateIndex == 3)
    return false;
  const int layer = int(3 - layerBits);  // 0 Layer I, 1 Layer II, 2 Layer III
  const int version = versionBits == 3 ? 0 : versionBits == 2 ? 1 : 2;
  const int32_t rate = kRates[version][rateIndex];
  const int32_t kbps =
      version == 0 ? kMpeg1[layer][bitrateIndex - 1] : kMpeg2[layer == 0 ? 0 : 1][bitrateIndex - 1];
  const int32_t padding = int32_t((h >> 9) & 1);
  int32_t samples, length;
  if (layer == 0) {
    samples = 384;
    length = (12 * kbps * 1000 / rate + padding) * 4;
  } else {
    samples = (layer == 2 && version != 0) ? 576 : 1152;
    // For FF FB 90 00 (MPEG-1 Layer III, 128 kbit/s, 44100 Hz, no padding) this is 16000 * 1152 /
    // 44100 = 417 bytes, rounded down.
    length = padding + ((kbps * 1000 / 8) * samples) / rate;
  }
  if (length < 4) return false;
  info->frameLength = length;
  info->samplesPerFrame = samples;
  info->sampleRate = rate;
  // Mode 3 is single channel; joint stereo and dual channel count as two channels.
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

// The thresholds are lower for mono: 64000 bit/s gives 44100 Hz in mono but 22050 Hz in stereo.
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
  const uint8_t rateCode = sampleRate == 11025   ? 1
                           : sampleRate == 22050 ? 2
                           : sampleRate == 44100 ? 3
                                                 : 0;
  // 44100 Hz stereo gives 0x20 | 0x0C | 0x02 | 0x01 = 0x2F; a rate without a code of its own, such
  // as 48000, is written as code 0.
  return uint8_t(kSoundFormatMp3 | (rateCode << 2) | kSound16Bit | (mono ? 0 : kSoundStereo));
}

Mp3FrameCutter::Mp3FrameCutter() : gather_(kGatherCapacity) {}

void Mp3FrameCutter::Reset() {
  gathered_ = 0;
  pending_ = nullptr;
  pendingLength_ = 0;
  totalSamples_ = 0;
  skippedBytes_ = 0;
  failed_ = false;
}

// Copies only what fits; the rest stays in the caller's buffer, which must remain valid until Next
// has used it up.
void Mp3FrameCutter::TakePending() {
  if (pendingLength_ <= 0) return;
  const int32_t room = kGatherCapacity - gathered_;
  const int32_t n = pendingLength_ < room ? pendingLength_ : room;
  if (n <= 0) return;
  std::memcpy(gather_.data() + gathered_, pending_, size_t(n));
  gathered_ += n;
  pending_ += n;
  pendingLength_ -= n;
}

FLVPacket* Mp3FrameCutter::Next(const uint8_t* bytes, int32_t length) {
  // (null, 0) goes on with what an earlier call left pending.
  if (bytes && length > 0) {
    // New input replaces what is pending instead of joining it, so the earlier buffer has to be
    // drained first.
    pending_ = bytes;
    pendingLength_ = length;
  }
  // Tells the two null results apart: set for a failed allocation, clear when more input is
  // needed.
  failed_ = false;
  for (;;) {
    TakePending();
    // Skip to the first position that can start a frame.
    int32_t start = 0;
    Mp3FrameInfo info;
    while (gathered_ - start >= 4 && !ParseMp3FrameHeader(gather_.data() + start, &info)) ++start;
    // With four or more bytes left, the search stopped on a valid header and info is filled in.
    // Ten bytes without a header end with start at 7 and three bytes kept.
    if (gathered_ - start < 4) {
      // No header in the buffer: keep the last three bytes, which may begin
      // one.
      const int32_t keep = gathered_ - start;
      if (start > 0) {
        std::memmove(gather_.data(), gather_.data() + start, size_t(keep));
        skippedBytes_ += start;
        gathered_ = keep;
      }
      if (pendingLength_ > 0) continue;
      if (pendingLength_ == 0) pending_ = nullptr;
      return nullptr;
    }
    if (start > 0) {
      std::memmove(gather_.data(), gather_.data() + start, size_t(gathered_ - start));
      gathered_ -= start;
      skippedBytes_ += start;
    }
    // The partial frame stays gathered: if 300 of 417 bytes are here, the next 117 complete it.
    if (gathered_ < info.frameLength) {
      if (pendingLength_ > 0) continue;
      pending_ = nullptr;
      return nullptr;
    }
    FLVPacket* p = FLVPacket::Create();
    if (!p || !p->SetPayload(gather_.data(), info.frameLength)) {
      FLVPacket::Destroy(p);
      // The frame has not been removed yet, so a later call can try it again.
      failed_ = true;
      return nullptr;
    }
    p->type = kFLVTagAudio;
    p->flags = Mp3SoundFlags(info.sampleRate, info.mono);
    // Computed from the total before this frame is added, so the first frame is at 0 and rounding
    // does not build up: 1152-sample frames at 44100 Hz start at 0, 26, 52 and 78 ms.
    p->timestamp = int32_t(totalSamples_ * 1000 / info.sampleRate);
    std::memmove(gather_.data(), gather_.data() + info.frameLength,
                 size_t(gathered_ - info.frameLength));
    gathered_ -= info.frameLength;
    totalSamples_ += info.samplesPerFrame;
    return p;
  }
}

}  // namespace FLVCore
