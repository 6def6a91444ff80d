// MPEG audio frame headers and the rate rules of MP3 in FLV.
#pragma once

#include <cstdint>

namespace FLVCore {

struct Mp3FrameInfo {
  int32_t frameLength = 0;      // bytes, header included
  int32_t samplesPerFrame = 0;  // per channel
  int32_t sampleRate = 0;       // Hz
  bool mono = false;            // channel mode 3
};

// Parses the four header bytes of an MPEG-1, -2 or -2.5 audio frame (Layers
// I to III).  False, with info untouched, for anything that cannot start a
// frame: no sync, a reserved version, layer or rate index, a free-format or
// invalid bit-rate index.  A frame that parses always has a length of at
// least four bytes.
bool ParseMp3FrameHeader(const uint8_t header[4], Mp3FrameInfo* info);

// The same, with the outputs of the offered form.
bool ParseMp3FrameHeader(const uint8_t header[4], int32_t* frameLength, int32_t* samplesPerFrame,
                         int32_t* sampleRate, uint8_t* mono);

// The bit rate limit of the MPEG version that an input rate implies: 64000
// up to 11025 Hz, 160000 up to 22050 Hz, 320000 above.
uint32_t CapMp3Bitrate(float sampleRate, uint32_t bitRate);

// The output rate for a bit rate, one that FLV's sound byte can label:
// one channel: 11025 below 24000 bit/s, 22050 below 56000, else 44100;
// two channels: 11025 below 40000, 22050 below 80000, else 44100.
uint32_t Mp3RateForBitrate(uint32_t bitRate, bool mono);

// The FLV sound byte of an MP3 frame: sound format 2, 16-bit, the rate code
// (11025 -> 1, 22050 -> 2, 44100 -> 3, any other rate 0), plus 1 for two
// channels.
uint8_t Mp3SoundFlags(int32_t sampleRate, bool mono);

}  // namespace FLVCore
