// The engine's video codec: BGRA frames to VP6 (with a second VP6 instance
// for the alpha channel) wrapped in FLV video packets.
#pragma once

#include <climits>
#include <cstdint>
#include <string>

#include "flvcore/flv_packet.h"
#include "flvcore/flv_status.h"
#include "flvcore/sample_params.h"
#include "flvcore/video_stream.h"
#include "vp6/encoder/vp6e.h"

class IFLVVideoCodec {
 public:
  virtual ~IFLVVideoCodec() = default;
  virtual FLVCore::Status Open(FLVCore::VideoStream& stream) = 0;
  // *packet is the new packet, or null when the encoder dropped the frame.
  virtual FLVCore::Status Encode(FLVCore::VideoStream& stream, FLVPacket** packet, bool forceKey,
                                 int32_t timeOverride) = 0;
  virtual FLVCore::Status Close() = 0;

  void SetDescription(const FLVCore::VideoSampleDescription* d) { description_ = d; }
  int32_t LastTimestamp() const { return lastTimestamp_; }
  void ResetLastTimestamp() {
    lastTimestamp_ = 0;
    stamped_ = false;
  }
  // The stamp a packet wanted at that time gets: never one the stream gave
  // already (frames closer than a millisecond apart take the next one).
  int32_t NextTimestamp(int32_t wanted) const {
    return stamped_ && wanted <= lastTimestamp_ && lastTimestamp_ < INT32_MAX ? lastTimestamp_ + 1
                                                                              : wanted;
  }

 protected:
  void Stamped(int32_t timestamp) {
    lastTimestamp_ = timestamp;
    stamped_ = true;
  }

  int32_t lastTimestamp_ = 0;
  bool stamped_ = false;
  const FLVCore::VideoSampleDescription* description_ = nullptr;
};

inline constexpr int32_t RoundUp16(int32_t n) { return (n + 15) & ~15; }

namespace FLVCore {
// The first-pass statistics file of the alpha instance, beside the picture's
// (which is the settings' first-pass path).  Each instance also writes a
// companion named after its file plus ".sst"; whoever removes the picture's
// two files after the last pass removes these two as well.
std::string AlphaStatsPath(const std::string& picturePath);
}  // namespace FLVCore

class FLVVideoCodecVP6 final : public IFLVVideoCodec {
 public:
  FLVVideoCodecVP6() = default;
  ~FLVVideoCodecVP6() override;

  // Starts the picture instance and, when the settings ask for alpha and the
  // description's depth is 32, the alpha instance; allocates the planes and
  // the output buffer (picture plus alpha).  -50 for a size outside 1 to
  // 4080, a bad time scale or a first-pass path too long for the encoder's
  // record; -108 when memory runs out or an instance cannot be started.
  FLVCore::Status Open(FLVCore::VideoStream& stream) override;
  // -50 without an open instance, pixels or a row stride of the frame width;
  // -108 when the encoder fails.
  FLVCore::Status Encode(FLVCore::VideoStream& stream, FLVPacket** packet, bool forceKey,
                         int32_t timeOverride) override;
  FLVCore::Status Close() override;

  static void SetDefaultConfig(VP6EncoderConfig* config);
  // Fills the record for a stream as Open does (sizes, rates, key frames,
  // quality, two-pass fields; stats_file is the picture's).  -50 when the
  // first-pass path does not fit.
  static FLVCore::Status FillConfig(const FLVCore::VideoStream& stream, VP6EncoderConfig* config);
  static void ExtractAlphaPlane(int32_t width, int32_t rows, const uint8_t* source,
                                uint8_t* destination, int32_t sourceRowBytes,
                                int32_t destinationRowBytes);
  // Bytes behind the output pointer: one frame's capacity, or with alpha the
  // 3-byte offset and room for both frames.
  static uint64_t OutputBufferSize(int32_t codedWidth, int32_t codedHeight, bool alpha);

  bool HasAlpha() const { return alpha_ != nullptr; }
  const VP6EncoderConfig& Config() const { return config_; }
  const VP6EncoderConfig& AlphaConfig() const { return alphaConfig_; }

 private:
  void StopInstances();

  VP6EncoderInstance* picture_ = nullptr;
  VP6EncoderInstance* alpha_ = nullptr;
  int32_t codedWidth_ = 0;
  int32_t codedHeight_ = 0;
  VP6EncoderConfig config_{};
  VP6EncoderConfig alphaConfig_{};
};
