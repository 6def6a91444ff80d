// The encoder settings record: every choice of one encode on the writer side.
// The push writer fills one per pass, the multiplexer and the FLV core keep
// their own copies; copies are deep, so the holders may go in any order.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <vector>

// One name/value parameter of a cue point (UTF-8 texts).
struct CuePointPair {
  std::string name;
  std::string value;

  bool operator==(const CuePointPair&) const = default;
};

// Cue-point types as the push writer and the FLV core use them: only
// kCuePointNavigation forces a key frame; any non-zero type is written as a
// navigation cue point.
inline constexpr int32_t kCuePointEvent = 0;
inline constexpr int32_t kCuePointNavigation = 1;

// One cue point of an encode.
struct CuePoint {
  uint64_t time = 0;  // milliseconds
  int32_t type = kCuePointEvent;
  std::string name;                  // UTF-8
  std::vector<CuePointPair> params;  // in order

  bool operator==(const CuePoint&) const = default;
};

// Video codecs of EncoderSettings::videoCodec.
inline constexpr uint32_t kVideoCodecSpark = 0;
inline constexpr uint32_t kVideoCodecVP6 = 1;
inline constexpr uint32_t kVideoCodecH264 = 3;
// Audio codecs of EncoderSettings::audioCodec.
inline constexpr int32_t kAudioCodecMP3 = 0;
inline constexpr int32_t kAudioCodecAAC = 1;

struct EncoderSettings {
  bool encodeVideo = false;
  uint32_t videoCodec = kVideoCodecVP6;
  bool encodeAlpha = false;
  uint32_t frameRate = 0;           // fps x 65536; 0 = the source's rate
  int32_t keyFrameDistance = 0;     // 0 = automatic
  uint32_t videoDataRate = 400000;  // bit/s
  bool simpleProfile = false;
  int32_t undershootPercent = 0;
  int32_t quality = 0;  // 1 speed, 2 good, 3 best
  int32_t minBitratePercent = 0;
  int32_t maxBitratePercent = 0;
  int32_t bitrateVariability = 0;  // 0..100
  int32_t bitrateMode = 0;         // 1 constant, 0 variable
  int32_t passCount = 1;
  std::string firstPassFile;  // UTF-8 path of the first-pass statistics
  bool encodeAudio = false;
  int32_t audioCodec = kAudioCodecMP3;
  uint32_t audioDataRate = 96000;  // bit/s
  bool mono = false;
  std::vector<CuePoint> cuePoints;  // in the order appended

  EncoderSettings() = default;
  EncoderSettings(const EncoderSettings&) = default;
  EncoderSettings& operator=(const EncoderSettings&) = default;
  EncoderSettings(EncoderSettings&&) noexcept = default;
  EncoderSettings& operator=(EncoderSettings&&) noexcept = default;
  ~EncoderSettings() = default;

  // Builds a deep copy of source in storage (which must be suitably sized
  // and aligned raw memory) and returns it; destroy it with the destructor.
  static EncoderSettings* CopyFrom(void* storage, const EncoderSettings& source) {
    return ::new (storage) EncoderSettings(source);
  }

  // Every field but the cue points, first-pass path included.
  static void AssignScalars(EncoderSettings& to, const EncoderSettings& from);

  // True when the fields that decide the streams agree: encode video, video
  // codec, alpha, frame rate, key-frame distance, video bit rate, and the four
  // audio fields (encode audio, audio codec, audio bit rate, mono).
  static bool EqualScalars(const EncoderSettings& a, const EncoderSettings& b);

  bool operator==(const EncoderSettings&) const = default;
};

// An EncoderSettings followed by the values only a preset file carries.
struct PresetSettings : EncoderSettings {
  uint32_t resize = 0;
  bool resizeInPercent = false;
  bool respectAspectRatio = false;
  uint32_t resizeWidth = 0;
  uint32_t resizeHeight = 0;
  bool deinterlace = false;
  bool crop = false;
  uint32_t cropTop = 0;
  uint32_t cropLeft = 0;
  uint32_t cropBottom = 0;
  uint32_t cropRight = 0;
  bool trim = false;
  uint32_t trimIn = 0;
  uint32_t trimOut = 0;

  bool operator==(const PresetSettings&) const = default;
};
