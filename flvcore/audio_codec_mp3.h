// The engine's audio codec: 32-bit float PCM in, an MP3 byte stream out (the
// tag writer cuts it into frames).
#pragma once

#include <cstdint>

#include "flvcore/flv_status.h"
#include "flvcore/mp3enc.h"

// Samples of an MPEG audio Layer III decoder's synthesis filter (528 + 1):
// its output starts this much behind what it decodes.
inline constexpr int32_t kMp3DecoderDelaySamples = 529;

class IFLVAudioCodec {
 public:
  // *delayMs = how far the decoded sound lags the input: the encoder's delay
  // and a decoder's, in milliseconds; the result is 0 or the kit's status
  // (kMp3EncBadParameters for a rate, bit rate or channel count it refuses).
  virtual int16_t Open(int32_t* delayMs, float sampleRate, int32_t channels, uint32_t bitRate,
                       bool mono) = 0;
  // Takes a bounded part of the bytes (whole sample frames; none but a flush
  // when bytes is 0) and writes at most capacity bytes behind out.  False when
  // the encoder failed.
  virtual bool Encode(const float* samples, uint64_t bytes, uint8_t* out, int32_t capacity,
                      uint64_t* consumed, int32_t* produced) = 0;

 protected:
  ~IFLVAudioCodec() = default;
};

class FLVAudioCodecMP3 final : public IFLVAudioCodec {
 public:
  FLVAudioCodecMP3() = default;
  ~FLVAudioCodecMP3();
  FLVAudioCodecMP3(const FLVAudioCodecMP3&) = delete;
  FLVAudioCodecMP3& operator=(const FLVAudioCodecMP3&) = delete;

  // The bit rate is capped for the input rate (64000 up to 11025 Hz, 160000
  // up to 22050 Hz, 320000 above).  An encoder that is open and has not been
  // flushed is kept (a second pass only reports its delay); one that has
  // ended a file is replaced by a fresh one.
  int16_t Open(int32_t* delayMs, float sampleRate, int32_t channels, uint32_t bitRate,
               bool mono) override;
  bool Encode(const float* samples, uint64_t bytes, uint8_t* out, int32_t capacity,
              uint64_t* consumed, int32_t* produced) override;

  FLVCore::Status GetInfo(int32_t* delayMs, int32_t* sampleRate, int32_t* channels,
                          uint32_t* bitRate, int32_t* blockSize) const;
  bool IsOpen() const { return handle_ != nullptr; }
  const Mp3EncInfo* Info() const { return handle_ ? mp3enc_get_info(handle_) : nullptr; }
  void Close();

 private:
  uint32_t bitRate_ = 0;
  int32_t sampleRate_ = 0;
  int32_t channels_ = 0;
  int32_t delay_ = 0;
  int32_t blockSize_ = 0;
  Mp3Encoder* handle_ = nullptr;
  bool flushed_ = false;
};
