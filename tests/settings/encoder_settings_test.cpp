/*
 * Checks that the settings records behave as independent values and that the two scalar helpers
 * touch just the fields meant for them. Filled() builds a populated record anew on each call, so a
 * copy can be compared with a fresh one after its source is destroyed. PresetSettings derives from
 * EncoderSettings, and the tests cast to the base to compare or assign that part alone.
 * AssignScalars and EqualScalars both leave the cue points out, but they do not cover the same set
 * of fields.
 */
#include "settings/encoder_settings.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

CuePoint MakeCue(uint64_t t, int32_t type, const char* name, std::initializer_list<CuePointPair> params) {
  CuePoint c;
  c.time = t;
  c.type = type;
  c.name = name;
  c.params = params;
  return c;
}

EncoderSettings Filled() {
  EncoderSettings s;
  s.encodeVideo = true;
  s.videoCodec = kVideoCodecH264;
  s.encodeAlpha = true;
  // The whole frames sit above the low 16 bits, so a rate of 30 is held as 30 * 65536 = 1966080.
  s.frameRate = 30u << 16;
  s.keyFrameDistance = 60;
  s.videoDataRate = 700000;
  s.simpleProfile = true;
  s.undershootPercent = 90;
  s.quality = 3;
  s.minBitratePercent = 80;
  s.maxBitratePercent = 120;
  s.bitrateVariability = 70;
  s.bitrateMode = 1;
  s.passCount = 2;
  s.firstPassFile = "/tmp/flv_0001.fpf";
  s.encodeAudio = true;
  s.audioCodec = kAudioCodecAAC;
  s.audioDataRate = 128000;
  s.mono = true;
  s.cuePoints.push_back(
      MakeCue(1500, kCuePointNavigation, "chapter one", {{"speaker", "Anna"}, {"scene", "\xc3\xa9t\xc3\xa9"}}));
  s.cuePoints.push_back(MakeCue(4000, kCuePointEvent, "ad", {}));
  return s;
}

TEST(EncoderSettings, DefaultsAreThoseOfTheRecord) {
  const EncoderSettings s;
  EXPECT_FALSE(s.encodeVideo);
  EXPECT_EQ(s.videoCodec, 1u);
  EXPECT_FALSE(s.encodeAlpha);
  EXPECT_EQ(s.frameRate, 0u);
  EXPECT_EQ(s.keyFrameDistance, 0);
  EXPECT_EQ(s.videoDataRate, 400000u);
  EXPECT_FALSE(s.simpleProfile);
  EXPECT_EQ(s.undershootPercent, 0);
  EXPECT_EQ(s.quality, 0);
  EXPECT_EQ(s.minBitratePercent, 0);
  EXPECT_EQ(s.maxBitratePercent, 0);
  EXPECT_EQ(s.bitrateVariability, 0);
  EXPECT_EQ(s.bitrateMode, 0);
  EXPECT_EQ(s.passCount, 1);
  EXPECT_TRUE(s.firstPassFile.empty());
  EXPECT_FALSE(s.encodeAudio);
  EXPECT_EQ(s.audioCodec, 0);
  EXPECT_EQ(s.audioDataRate, 96000u);
  EXPECT_FALSE(s.mono);
  EXPECT_TRUE(s.cuePoints.empty());

  const PresetSettings p;
  // The cast limits the comparison to the base part; the fields a preset adds are checked one by
  // one below.
  EXPECT_EQ(static_cast<const EncoderSettings&>(p), s);
  EXPECT_EQ(p.resize, 0u);
  EXPECT_FALSE(p.resizeInPercent || p.respectAspectRatio || p.deinterlace || p.crop || p.trim);
  EXPECT_EQ(p.resizeWidth + p.resizeHeight + p.cropTop + p.cropLeft + p.cropBottom + p.cropRight + p.trimIn + p.trimOut,
            0u);
}

// The copy must survive its source: under ASan a shallow copy shows as a
// use-after-free, and a missed release as a leak.
TEST(EncoderSettings, CopyOutlivesSourceWithCuePointsAndParameters) {
  auto source = std::make_unique<EncoderSettings>(Filled());
  // CopyFrom builds the copy in memory supplied by the caller, which must be large enough and
  // aligned for the type. This storage knows nothing of the object in it, hence the explicit
  // destructor call at the end; without it the copy's strings and vectors would leak.
  alignas(EncoderSettings) unsigned char storage[sizeof(EncoderSettings)];
  EncoderSettings* copy = EncoderSettings::CopyFrom(storage, *source);
  auto heapCopy = std::make_unique<EncoderSettings>(*source);
  // Destroys the source before any copy is read, so a pointer still shared with it would now
  // dangle.
  source.reset();

  const EncoderSettings expected = Filled();
  EXPECT_EQ(*copy, expected);
  EXPECT_EQ(*heapCopy, expected);
  ASSERT_EQ(copy->cuePoints.size(), 2u);
  EXPECT_EQ(copy->cuePoints[0].params[1].value, "\xc3\xa9t\xc3\xa9");
  EXPECT_EQ(copy->firstPassFile, "/tmp/flv_0001.fpf");

  // Changing one copy leaves the other alone.
  heapCopy->cuePoints[0].params[0].value = "Bo";
  heapCopy->firstPassFile += ".x";
  EXPECT_EQ(copy->cuePoints[0].params[0].value, "Anna");
  EXPECT_EQ(copy->firstPassFile, "/tmp/flv_0001.fpf");
  copy->~EncoderSettings();
}

TEST(EncoderSettings, PresetCopyCarriesBothParts) {
  PresetSettings p;
  // Assigning through the base reference fills the inherited fields and leaves the preset's own
  // ones at their defaults.
  static_cast<EncoderSettings&>(p) = Filled();
  p.resize = 1;
  p.resizeInPercent = true;
  p.resizeWidth = 50;
  p.cropRight = 8;
  p.trim = true;
  p.trimOut = 9000;
  auto heap = std::make_unique<PresetSettings>(p);
  // Overwrites the source after the copy, so the values found in the heap copy must be its own.
  p = PresetSettings();
  EXPECT_EQ(heap->cuePoints.size(), 2u);
  EXPECT_EQ(heap->resizeWidth, 50u);
  EXPECT_EQ(heap->cropRight, 8u);
  EXPECT_EQ(heap->trimOut, 9000u);
  EXPECT_TRUE(heap->resizeInPercent);
}

TEST(EncoderSettings, AssignScalarsKeepsTheTargetsCuePoints) {
  EncoderSettings to;
  to.cuePoints.push_back(MakeCue(7, 0, "own", {}));
  const EncoderSettings from = Filled();
  // The source has two cue points and the target one of its own, which has to survive. The
  // first-pass file name is copied although it is a string.
  EncoderSettings::AssignScalars(to, from);
  ASSERT_EQ(to.cuePoints.size(), 1u);
  EXPECT_EQ(to.cuePoints[0].name, "own");
  EXPECT_EQ(to.firstPassFile, from.firstPassFile);
  EXPECT_EQ(to.videoDataRate, 700000u);
  EXPECT_EQ(to.mono, true);
  EXPECT_TRUE(EncoderSettings::EqualScalars(to, from));
}

TEST(EncoderSettings, EqualScalarsLooksOnlyAtTheStreamFields) {
  const EncoderSettings a = Filled();
  EncoderSettings b = a;
  // These four differences do not count. The first-pass file is among them although AssignScalars
  // copies it, so equal scalars do not mean that an assignment would change nothing.
  b.quality = 1;
  b.passCount = 1;
  b.firstPassFile.clear();
  b.cuePoints.clear();
  EXPECT_TRUE(EncoderSettings::EqualScalars(a, b));
  b.audioDataRate = 64000;
  EXPECT_FALSE(EncoderSettings::EqualScalars(a, b));
  // Starts again from an equal record, so that the key-frame distance is the sole difference.
  b = a;
  b.keyFrameDistance = 1;
  EXPECT_FALSE(EncoderSettings::EqualScalars(a, b));
}

}  // namespace
