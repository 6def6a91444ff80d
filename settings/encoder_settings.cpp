#include "settings/encoder_settings.h"

void EncoderSettings::AssignScalars(EncoderSettings& to, const EncoderSettings& from) {
  if (&to == &from) return;
  // Built aside first, so a failing path copy leaves the target untouched.
  EncoderSettings tmp;
  tmp.encodeVideo = from.encodeVideo;
  tmp.videoCodec = from.videoCodec;
  tmp.encodeAlpha = from.encodeAlpha;
  tmp.frameRate = from.frameRate;
  tmp.keyFrameDistance = from.keyFrameDistance;
  tmp.videoDataRate = from.videoDataRate;
  tmp.simpleProfile = from.simpleProfile;
  tmp.undershootPercent = from.undershootPercent;
  tmp.quality = from.quality;
  tmp.minBitratePercent = from.minBitratePercent;
  tmp.maxBitratePercent = from.maxBitratePercent;
  tmp.bitrateVariability = from.bitrateVariability;
  tmp.bitrateMode = from.bitrateMode;
  tmp.passCount = from.passCount;
  tmp.firstPassFile = from.firstPassFile;
  tmp.encodeAudio = from.encodeAudio;
  tmp.audioCodec = from.audioCodec;
  tmp.audioDataRate = from.audioDataRate;
  tmp.mono = from.mono;
  tmp.cuePoints = std::move(to.cuePoints);
  to = std::move(tmp);
}

bool EncoderSettings::EqualScalars(const EncoderSettings& a, const EncoderSettings& b) {
  return a.encodeVideo == b.encodeVideo && a.videoCodec == b.videoCodec && a.encodeAlpha == b.encodeAlpha &&
         a.frameRate == b.frameRate && a.keyFrameDistance == b.keyFrameDistance && a.videoDataRate == b.videoDataRate &&
         a.encodeAudio == b.encodeAudio && a.audioCodec == b.audioCodec && a.audioDataRate == b.audioDataRate &&
         a.mono == b.mono;
}
