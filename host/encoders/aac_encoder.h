// The stand-in host's AAC encoder, over libavcodec's own AAC (LC) encoder.
//
//   host::AacEncoderSettings s;            // 44100 Hz, stereo, 128 kbit/s
//   std::unique_ptr<host::AacEncoder> enc;
//   host::AacEncoder::Create(s, &enc);
//   enc->SetPacketCallback(OnPacket, this);
//   enc->Start();                          // the AudioSpecificConfig, flag 0
//   enc->EncodeInterleaved(samples, frames);  // raw AAC frames, flag 1
//   enc->Finish();
//
// Each data packet is one raw AAC frame (no ADTS header) of 1024 samples
// with its time in microseconds; times start at 0 (the encoder's priming
// delay is reported in AudioOutputProperties, not in the times).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/encoders/packet_output.h"
#include "sdk/host_records.h"
#include "sdk/vresult.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace host {

struct AacEncoderSettings {
  uint32_t sampleRate = 44100;
  uint32_t channels = 2;  // 1 or 2
  uint32_t bitRate = 128000;
};

class AacEncoder {
 public:
  static constexpr uint32_t kMaxSampleRate = 96000;
  // The sample rates the encoder takes, ascending.
  static std::vector<uint32_t> SampleRates();
  // kVErrOutOfRange for a channel count other than 1 or 2, a zero rate or
  // bit rate; kVErrCreateFailed when the encoder refuses the settings.
  static VResult Create(const AacEncoderSettings& settings, std::unique_ptr<AacEncoder>* out);
  ~AacEncoder();
  AacEncoder(const AacEncoder&) = delete;
  AacEncoder& operator=(const AacEncoder&) = delete;

  void SetPacketCallback(VPacketCallback callback, void* user) { output_.Set(callback, user); }
  VResult Start();
  // Interleaved 32-bit float samples, frames per channel.
  VResult EncodeInterleaved(const float* samples, size_t frames);
  // Encodes what is buffered and drains the encoder.
  VResult Finish();

  VResult GetAudioOutputProperties(AudioOutputProperties* record) const;
  const uint8_t* Config(uint32_t* size) const;
  uint32_t FrameSize() const;
  uint32_t Delay() const;  // priming samples before the first input sample
  uint64_t PacketsOut() const { return packetsOut_; }

 private:
  explicit AacEncoder(const AacEncoderSettings& s) : settings_(s) {}
  VResult Open();
  VResult SendBuffered(size_t frames);
  VResult Drain();

  AacEncoderSettings settings_;
  PacketOutput output_;
  AVCodecContext* ctx_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::vector<float> pending_;  // interleaved samples not yet sent
  int64_t nextPts_ = 0;
  uint64_t packetsOut_ = 0;
  bool finished_ = false;
};

}  // namespace host
