// The stand-in host's H.264 encoder, over libavcodec's libx264.
//
//   host::H264EncoderSettings s;           // 320x240, 30000/1001, ...
//   s.bFrames = true;
//   std::unique_ptr<host::H264Encoder> enc;
//   if (host::H264Encoder::Create(s, &enc) != kVOk) ...
//   enc->SetPacketCallback(OnPacket, this);
//   enc->Start();                          // the parameter sets, flag 0
//   enc->EncodeI420(planes, strides);      // packets, flag 1, as they come
//   enc->Finish();                         // the delayed packets
//
// Packets come in decoding order; each is one access unit in Annex B form
// (start codes before every NAL unit) with its presentation time in
// microseconds.  The configuration packet holds the SPS and PPS behind
// 4-byte start codes.  The encoder is not thread-safe: one caller at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/encoders/packet_output.h"
#include "sdk/host_records.h"
#include "sdk/vresult.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace host {

struct H264EncoderSettings {
  uint32_t width = 320;   // even
  uint32_t height = 240;  // even
  uint32_t frameRateNumerator = 30000;
  uint32_t frameRateDenominator = 1001;
  uint32_t bitRate = 800000;       // bits per second
  uint32_t keyFrameInterval = 60;  // frames between IDR pictures
  bool bFrames = false;            // up to 3 B-frames between references
  std::string preset = "veryfast";
  int threads = 1;  // 1 keeps the output the same from run to run
};

class H264Encoder {
 public:
  // kVErrOutOfRange for an odd or zero size, a zero frame rate or bit rate;
  // kVErrCreateFailed when libx264 is missing or refuses the settings.
  static VResult Create(const H264EncoderSettings& settings, std::unique_ptr<H264Encoder>* out);
  ~H264Encoder();
  H264Encoder(const H264Encoder&) = delete;
  H264Encoder& operator=(const H264Encoder&) = delete;

  void SetPacketCallback(VPacketCallback callback, void* user) { output_.Set(callback, user); }
  // Packets over bytes are delivered in pieces (flags 256, the last 1).
  void SetMaxPiece(uint32_t bytes) { output_.SetMaxPiece(bytes); }

  // Delivers the decoder configuration (flag 0, time 0).  kVErrNotReady
  // after Finish.
  VResult Start();
  // One picture, planar 4:2:0; its presentation time is the frame count so
  // far at the frame rate.
  VResult EncodeI420(const uint8_t* const planes[3], const int strides[3]);
  // One picture of 32-bit BGRA rows (converted with BT.601 studio range).
  VResult EncodeBGRA(const uint8_t* pixels, int rowBytes);
  // Drains the encoder.  Later pictures answer kVErrNotReady.
  VResult Finish();

  VResult GetVideoOutputProperties(VideoOutputProperties* record) const;
  // The parameter sets (Annex B), as Start delivers them.
  const uint8_t* Config(uint32_t* size) const;
  uint64_t FramesIn() const { return framesIn_; }
  uint64_t PacketsOut() const { return packetsOut_; }

 private:
  explicit H264Encoder(const H264EncoderSettings& s) : settings_(s) {}
  VResult Open();
  VResult Send(AVFrame* frame);
  uint64_t Microseconds(int64_t pts) const;

  H264EncoderSettings settings_;
  PacketOutput output_;
  AVCodecContext* ctx_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  uint64_t framesIn_ = 0;
  uint64_t packetsOut_ = 0;
  bool finished_ = false;
};

}  // namespace host
