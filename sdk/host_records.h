// Plain records of the host SDK.  Their layout is fixed by the host: every
// size and offset below is checked at compile time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sdk/vtypes.h"

// The host's time value.  kind selects the member of the union.
enum HostTimeKind : uint32_t {
  kHostTimeMilliseconds = 0,  // u32 milliseconds
  kHostTimeTicks = 1,         // i64 ticks of 100 ns
  kHostTimeClock = 2,         // hours, minutes, seconds, milliseconds
  kHostTimeFrames = 3,        // u32 frame count
  kHostTimeTimecode = 4,      // hours, minutes, seconds, frames at 30000/1001
};

struct HostTime {
  uint32_t kind;
  uint32_t unused;  // carries nothing; keeps the union 8-byte aligned
  union {
    uint32_t milliseconds;
    int64_t ticks;
    struct {
      uint32_t hours, minutes, seconds, milliseconds;
    } clock;
    uint32_t frames;
    struct {
      uint32_t hours, minutes, seconds, frames;
    } timecode;
  } value;
};
static_assert(sizeof(HostTime) == 24);
static_assert(offsetof(HostTime, kind) == 0);
static_assert(offsetof(HostTime, value) == 8);
static_assert(alignof(HostTime) == 8);
static_assert(offsetof(HostTime, value.ticks) == 8);
static_assert(offsetof(HostTime, value.clock.minutes) == 12);
static_assert(offsetof(HostTime, value.clock.seconds) == 16);
static_assert(offsetof(HostTime, value.clock.milliseconds) == 20);
static_assert(offsetof(HostTime, value.timecode.frames) == 20);

// One marker parameter (name/value pair of UTF-16 texts); defined with its
// operations in settings/marker_params.h.
struct CuePointParam;

// Marker type flags that the plug-in interprets.
inline constexpr uint32_t kHostMarkerComment = 0x1;
inline constexpr uint32_t kHostMarkerChapter = 0x2;
inline constexpr uint32_t kHostMarkerSegment = 0x4;
inline constexpr uint32_t kHostMarkerWeb = 0x8;
inline constexpr uint32_t kHostMarkerEventCuePoint = 0x20;
inline constexpr uint32_t kHostMarkerNavigationCuePoint = 0x40;

// A timeline marker as it crosses the host boundary (80 bytes).
struct HostMarker {
  VWChar* name;            // 0: NUL-terminated UTF-16, or null
  uint32_t size;           // 8: record size, 80 when the plug-in fills it
  uint32_t typeFlags;      // 12
  HostTime time;           // 16
  VWChar* text;            // 40: owned text (OwnedUTF16String)
  VWChar* secondText;      // 48: null when the plug-in fills the record
  CuePointParam** params;  // 56: parameter array (CuePointParamList)
  uint32_t textLength;     // 64: UTF-16 units without the terminator
  uint32_t reserved;       // 68
  uint32_t paramCount;     // 72
  uint32_t paramCapacity;  // 76
};
static_assert(sizeof(HostMarker) == 80);
static_assert(offsetof(HostMarker, name) == 0);
static_assert(offsetof(HostMarker, size) == 8);
static_assert(offsetof(HostMarker, typeFlags) == 12);
static_assert(offsetof(HostMarker, time) == 16);
static_assert(offsetof(HostMarker, text) == 40);
static_assert(offsetof(HostMarker, secondText) == 48);
static_assert(offsetof(HostMarker, params) == 56);
static_assert(offsetof(HostMarker, textLength) == 64);
static_assert(offsetof(HostMarker, reserved) == 68);
static_assert(offsetof(HostMarker, paramCount) == 72);
static_assert(offsetof(HostMarker, paramCapacity) == 76);

// Description of an encoded video stream (96 bytes).  Fields the plug-in
// does not interpret are kept as opaque words and passed on unchanged.
struct VideoOutputProperties {
  uint32_t size;                  // 0: declared record size, 96
  uint32_t field4;                // 4
  uint32_t field8;                // 8
  uint32_t field12;               // 12
  uint32_t frameRateNumerator;    // 16
  uint32_t frameRateDenominator;  // 20
  uint32_t width;                 // 24
  uint32_t height;                // 28
  uint32_t field32[4];            // 32
  uint32_t rowBytes;              // 48
  uint32_t pixelFormat;           // 52
  uint32_t field56[2];            // 56
  double bitRate;                 // 64: bits per second
  uint32_t field72[3];            // 72
  uint32_t variableBitRate;       // 84: 1 for VBR
  uint8_t field88;                // 88
  uint8_t bitRateValid;           // 89
  uint8_t field90[6];             // 90
};
static_assert(sizeof(VideoOutputProperties) == 96);
static_assert(offsetof(VideoOutputProperties, size) == 0);
static_assert(offsetof(VideoOutputProperties, field4) == 4);
static_assert(offsetof(VideoOutputProperties, field8) == 8);
static_assert(offsetof(VideoOutputProperties, field12) == 12);
static_assert(offsetof(VideoOutputProperties, frameRateNumerator) == 16);
static_assert(offsetof(VideoOutputProperties, frameRateDenominator) == 20);
static_assert(offsetof(VideoOutputProperties, width) == 24);
static_assert(offsetof(VideoOutputProperties, height) == 28);
static_assert(offsetof(VideoOutputProperties, rowBytes) == 48);
static_assert(offsetof(VideoOutputProperties, pixelFormat) == 52);
static_assert(offsetof(VideoOutputProperties, bitRate) == 64);
static_assert(offsetof(VideoOutputProperties, variableBitRate) == 84);
static_assert(offsetof(VideoOutputProperties, field88) == 88);
static_assert(offsetof(VideoOutputProperties, bitRateValid) == 89);

// Channel layouts of AudioOutputProperties::channelLayout.
inline constexpr uint32_t kHostChannelsStereo = 3;
inline constexpr uint32_t kHostChannelsMono = 4;

// Description of an encoded audio stream (120 bytes).
struct AudioOutputProperties {
  uint32_t size;             // 0: declared record size, 120
  uint32_t sampleRate;       // 4
  uint32_t samplesPerFrame;  // 8
  uint32_t channelLayout;    // 12: 3 two channels, 4 one channel
  uint32_t field16;          // 16
  uint32_t sampleSizeCode;   // 20
  uint32_t entrySampleRate;  // 24: the sample rate for the sample entry
  uint32_t field28[7];       // 28
  uint8_t field56;           // 56
  uint8_t field57[7];        // 57
  double bitRate;            // 64: bits per second
  uint32_t field72[4];       // 72
  HostTime encoderDelay;     // 88
  uint8_t bitRateValid;      // 112: the FLV engine sets it to 1
  uint8_t field113[7];       // 113
};
static_assert(sizeof(AudioOutputProperties) == 120);
static_assert(offsetof(AudioOutputProperties, size) == 0);
static_assert(offsetof(AudioOutputProperties, sampleRate) == 4);
static_assert(offsetof(AudioOutputProperties, samplesPerFrame) == 8);
static_assert(offsetof(AudioOutputProperties, channelLayout) == 12);
static_assert(offsetof(AudioOutputProperties, field16) == 16);
static_assert(offsetof(AudioOutputProperties, sampleSizeCode) == 20);
static_assert(offsetof(AudioOutputProperties, entrySampleRate) == 24);
static_assert(offsetof(AudioOutputProperties, field56) == 56);
static_assert(offsetof(AudioOutputProperties, bitRate) == 64);
static_assert(offsetof(AudioOutputProperties, encoderDelay) == 88);
static_assert(offsetof(AudioOutputProperties, bitRateValid) == 112);
