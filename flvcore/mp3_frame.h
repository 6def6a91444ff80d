// MPEG audio frame headers, the rate rules of MP3 in FLV, and the cutter
// that turns the MP3 encoder's byte stream into one audio packet per MPEG
// audio frame.
#pragma once

#include <cstdint>
#include <vector>

#include "flvcore/flv_packet.h"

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

// Cuts whole MPEG audio frames out of the encoder's output, one audio packet
// each, timed by the samples cut before it.
class Mp3FrameCutter {
 public:
  // Bytes the cutter holds at most between frames.
  static constexpr int32_t kGatherCapacity = 65536;

  Mp3FrameCutter();

  // A new file: nothing held, timestamps from 0, counters cleared.
  void Reset();
  // Cuts the next whole MPEG audio frame.  Called once with the encoder's
  // output and then with (null, 0) until it returns null; the bytes must stay
  // valid until then.  Bytes that cannot start a frame are skipped up to the
  // next frame header.  Null while no whole frame is held, or when memory ran
  // out (see Failed).
  FLVPacket* Next(const uint8_t* bytes, int32_t length);
  int64_t TotalSamples() const { return totalSamples_; }
  int64_t SkippedBytes() const { return skippedBytes_; }
  // The last Next returned null because memory ran out.
  bool Failed() const { return failed_; }

 private:
  void TakePending();

  std::vector<uint8_t> gather_;
  int32_t gathered_ = 0;
  const uint8_t* pending_ = nullptr;
  int32_t pendingLength_ = 0;
  int64_t totalSamples_ = 0;
  int64_t skippedBytes_ = 0;
  bool failed_ = false;
};

}  // namespace FLVCore
