// The records that tell the FLV core the form of its source's samples (one
// description per stream, taken at the start of an encode) and the timing of
// each pushed sample, and the form of the packet callbacks.  Their layout is
// fixed: the push writer fills them field by field.
#pragma once

#include <cstddef>
#include <cstdint>

namespace FLVCore {

struct VideoSampleDescription {
  uint32_t recordSize;  // 88
  char format[4];       // "raw "
  uint8_t reserved[6];
  int16_t dataReferenceIndex;
  int16_t version;
  int16_t revisionLevel;
  uint32_t vendor;
  uint32_t temporalQuality;
  uint32_t spatialQuality;
  int16_t width;
  int16_t height;
  uint32_t horizontalResolution;  // 16.16, 0x480000 = 72 dpi
  uint32_t verticalResolution;
  uint32_t dataSize;  // row bytes x height
  int16_t frameCount;
  char name[32];
  int16_t depth;         // bits per pixel; 32 lets the VP6 wrapper encode alpha
  int16_t colorTableId;  // -1
  uint8_t endBytes[2];
};
static_assert(sizeof(VideoSampleDescription) == 88);
static_assert(offsetof(VideoSampleDescription, dataReferenceIndex) == 14);
static_assert(offsetof(VideoSampleDescription, vendor) == 20);
static_assert(offsetof(VideoSampleDescription, width) == 32);
static_assert(offsetof(VideoSampleDescription, horizontalResolution) == 36);
static_assert(offsetof(VideoSampleDescription, dataSize) == 44);
static_assert(offsetof(VideoSampleDescription, name) == 50);
static_assert(offsetof(VideoSampleDescription, depth) == 82);
static_assert(offsetof(VideoSampleDescription, colorTableId) == 84);

struct AudioSampleDescription {
  uint32_t recordSize;  // 52
  char format[4];       // "twos"
  uint8_t reserved[6];
  int16_t dataReferenceIndex;  // 1
  int16_t version;             // 1
  int16_t revisionLevel;
  uint32_t vendor;
  int16_t channels;
  int16_t sampleSize;  // bits
  int16_t compressionId;
  int16_t packetSize;
  uint32_t sampleRate;  // Hz, 16.16
  uint32_t samplesPerPacket;
  uint32_t bytesPerPacket;
  uint32_t bytesPerFrame;
  uint32_t bytesPerSample;
};
static_assert(sizeof(AudioSampleDescription) == 52);
static_assert(offsetof(AudioSampleDescription, channels) == 24);
static_assert(offsetof(AudioSampleDescription, sampleRate) == 32);
static_assert(offsetof(AudioSampleDescription, bytesPerSample) == 48);

// Media types of SampleParams::mediaType, packed first character highest.
inline constexpr uint32_t kMediaVideo = 0x76696465;  // "vide"
inline constexpr uint32_t kMediaSound = 0x736f756e;  // "soun"

struct SampleParams {
  uint32_t recordSize;  // 72
  uint32_t trackId;
  // Video: when not 0, time is the frame's own time in units of timeScale
  // (the push writer gives whole milliseconds), and the frame's stamp comes
  // from it; else from sampleTime.
  uint32_t timeScale;
  int32_t time;
  int32_t sampleTime;  // video: the frame time in units of the track's time scale
  const void* data;
  uint32_t size;
  const void* sampleDescription;
  uint32_t mediaType;
  uint32_t flag;
  uint32_t reserved1;
  uint32_t sampleCount;
  uint32_t frameDuration;  // video: time scale / frame rate
  uint32_t reserved2;
};
static_assert(sizeof(SampleParams) == 72);
static_assert(offsetof(SampleParams, sampleTime) == 16);
static_assert(offsetof(SampleParams, data) == 24);
static_assert(offsetof(SampleParams, size) == 32);
static_assert(offsetof(SampleParams, sampleDescription) == 40);
static_assert(offsetof(SampleParams, mediaType) == 48);
static_assert(offsetof(SampleParams, sampleCount) == 60);
static_assert(offsetof(SampleParams, frameDuration) == 64);

// The packet callback: (payload, size, flags, time, user data).  The FLV
// core's packets carry flags 1 and their time in milliseconds.
using PacketCallback = void (*)(const void* payload, int32_t size, int32_t flags, int64_t time,
                                void* userData);

}  // namespace FLVCore
