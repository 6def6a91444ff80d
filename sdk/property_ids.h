// Host property ids of the plug-in's property trees.  The host, the push
// writer, the change rules and the preset manager find properties by these
// numbers, and presets store them, so the values are fixed.
#pragma once

#include <cstdint>

// The video codec's tree: groups.
inline constexpr uint32_t kPropIdBasicVideoGroup = 37;
inline constexpr uint32_t kPropIdVideoBitrateGroup = 53;
inline constexpr uint32_t kPropIdAdvancedVideoGroup = 38;

// The video codec's tree: properties.
inline constexpr uint32_t kPropIdEncodeAlphaChannel = 6500;   // bool
inline constexpr uint32_t kPropIdResizeVideo = 91;            // bool
inline constexpr uint32_t kPropIdFrameWidth = 1;              // long, pixels
inline constexpr uint32_t kPropIdFrameHeight = 2;             // long, pixels
inline constexpr uint32_t kPropIdFrameRate = 3;               // extended enum
inline constexpr uint32_t kPropIdSetKeyFrameDistance = 3001;  // bool
inline constexpr uint32_t kPropIdKeyframeDistance = 4;        // long, frames
inline constexpr uint32_t kPropIdRespectAspectRatio = 6501;   // bool
inline constexpr uint32_t kPropIdBitrateEncoding = 86;        // enum
inline constexpr uint32_t kPropIdBitrateType = 31;            // enum: 1 CBR, 0 VBR
inline constexpr uint32_t kPropIdEncodingPass = 27;           // enum: 1 or 2 passes
inline constexpr uint32_t kPropIdBitrateLevel = 780;          // enum: 1 low .. 4 custom
inline constexpr uint32_t kPropIdVideoBitrate = 30;           // float, kbit/s
inline constexpr uint32_t kPropIdMaxBitrateKbps = 9;          // float, kbit/s
inline constexpr uint32_t kPropIdMinBitrateKbps = 11;         // float, kbit/s
inline constexpr uint32_t kPropIdMinBitratePercent = 6503;    // float, per cent
inline constexpr uint32_t kPropIdMaxBitratePercent = 6502;    // float, per cent
inline constexpr uint32_t kPropIdBitrateVariability = 6504;   // float, 0..100
inline constexpr uint32_t kPropIdSimpleProfile = 6505;        // bool
inline constexpr uint32_t kPropIdUndershootPercent = 6506;    // float, per cent
inline constexpr uint32_t kPropIdQuality = 6507;              // enum: 1 speed, 2 good, 3 best

// The audio codec's tree.
inline constexpr uint32_t kPropIdBasicAudioGroup = 35;
inline constexpr uint32_t kPropIdAudioBitrateGroup = 51;
inline constexpr uint32_t kPropIdAudioBitrate = 25;   // enum of longs, kbit/s
inline constexpr uint32_t kPropIdAudioChannels = 12;  // enum: 3 mono, 0 stereo

// The multiplexer's tree.
inline constexpr uint32_t kPropIdBasicMuxerGroup = 41;
inline constexpr uint32_t kPropIdMultiplexingType = 250;  // enum: 2 FLV, 4 F4V
