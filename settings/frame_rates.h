// Frame rates at the host boundary take three forms: the entry id of the
// video codec's frame-rate property, the host's ticks per frame, and frames
// per second as a float.  These helpers convert between them.
#pragma once

#include <cstdint>

#include "sdk/properties.h"

// Entry ids of the frame-rate property.
inline constexpr uint32_t kFrameRateIdSameAsSource = 0;
inline constexpr uint32_t kFrameRateId10 = 1;
inline constexpr uint32_t kFrameRateId12 = 2;
inline constexpr uint32_t kFrameRateId15 = 3;
inline constexpr uint32_t kFrameRateId24 = 4;
inline constexpr uint32_t kFrameRateId25 = 5;
inline constexpr uint32_t kFrameRateId30 = 7;
inline constexpr uint32_t kFrameRateIdNTSC = 8;  // 30000/1001
inline constexpr uint32_t kFrameRateId60 = 9;
inline constexpr uint32_t kFrameRateId12_5 = 10;
inline constexpr uint32_t kFrameRateId1 = 11;
inline constexpr uint32_t kFrameRateId5 = 12;
inline constexpr uint32_t kFrameRateId8 = 13;
// The entry whose 8 data bytes hold the rate's ticks per frame.
inline constexpr uint32_t kFrameRateIdCustom = 0xffff;

// The NTSC rate as a float: 29.970029830932617.
inline constexpr float kFramesPerSecondNTSC = float(30000.0 / 1001.0);

// Frames per second of an entry id.  0 for "same as source"; the custom
// entry reads its ticks from the property's selected entry (0 without a
// property or without ticks); ids without an entry (6, 14 and above) give 30.
float FrameRateFromEnumId(uint32_t id, IVExEnumProperty* property);

// The entry id of a standard rate's ticks per frame: 0 for 0, the custom id
// for anything that is not one of the nine host constants (1, 5 and 8 frames
// per second included: they are not host constants).
uint32_t EnumIdFromTicksPerFrame(int64_t ticksPerFrame);

// Frames per second of ticks per frame: the nine host constants give their
// nominal rates (29.97003 for NTSC); other ticks are converted, taken from
// the property's selected entry when a property is given.
float FrameRateFromTicksPerFrame(int64_t ticksPerFrame, IVExEnumProperty* property);

// The host ticks per frame of an entry id; 0 for "same as source", the
// custom entry and ids without an entry.
int64_t TicksPerFrameOfEnumId(uint32_t id);

// The entry id whose rate a preset's 16.16 frame rate names.  A rate is
// matched by its value (within a hundredth of a frame per second, the
// precision with which presets write rates such as 29.97), never by its
// integer part; 0 stays "same as source"; a rate with no entry gives the
// custom id.
uint32_t EnumIdFromFixedFrameRate(uint32_t framesPerSecond16_16);
