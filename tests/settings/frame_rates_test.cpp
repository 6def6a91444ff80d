// Frame rates between entry ids, host ticks, frames per second and the
// 16.16 rates of preset files.
#include "settings/frame_rates.h"

#include <gtest/gtest.h>

#include "platform/mediatypes/frame_rate.h"
#include "platform/properties/properties.h"

namespace {

TEST(FrameRates, EntryIdsToFramesPerSecond) {
  const struct {
    uint32_t id;
    float fps;
  } cases[] = {{0, 0.0f},    {1, 10.0f},    {2, 12.0f},
               {3, 15.0f},   {4, 24.0f},    {5, 25.0f},
               {6, 30.0f},   {7, 30.0f},    {8, 29.970029830932617f},
               {9, 60.0f},   {10, 12.5f},   {11, 1.0f},
               {12, 5.0f},   {13, 8.0f},    {14, 30.0f},
               {100, 30.0f}, {0xffff, 0.0f}};
  for (const auto& c : cases) EXPECT_EQ(FrameRateFromEnumId(c.id, nullptr), c.fps) << c.id;
}

TEST(FrameRates, TicksToEntryIdsAndBack) {
  const struct {
    int64_t ticks;
    uint32_t id;
    float fps;
  } cases[] = {
      {0, 0, 0.0f},
      {kFrameRate_Video10, 1, 10.0f},
      {kFrameRate_Video12, 2, 12.0f},
      {kFrameRate_Video12_5, 10, 12.5f},
      {kFrameRate_Video15, 3, 15.0f},
      {kFrameRate_Film24, 4, 24.0f},
      {kFrameRate_VideoPAL, 5, 25.0f},
      {kFrameRate_VideoNTSC, 8, 29.970029830932617f},
      {kFrameRate_Video30, 7, 30.0f},
      {kFrameRate_Video60, 9, 60.0f},
      // 1, 5 and 8 frames per second have entries but are no host constants.
      {FrameRate::FromFramesPerSecond(5.0).GetTicksPerFrame(), 0xffff, 5.0f},
      {FrameRate::FromFramesPerSecond(8.0).GetTicksPerFrame(), 0xffff, 8.0f},
      {FrameRate::FromFramesPerSecond(50.0).GetTicksPerFrame(), 0xffff, 50.0f},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EnumIdFromTicksPerFrame(c.ticks), c.id) << c.ticks;
    EXPECT_EQ(FrameRateFromTicksPerFrame(c.ticks, nullptr), c.fps) << c.ticks;
  }
  // Every standard id survives ticks and back.
  for (uint32_t id : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 10u})
    EXPECT_EQ(EnumIdFromTicksPerFrame(TicksPerFrameOfEnumId(id)), id);
}

TEST(FrameRates, CustomEntryReadsItsTicks) {
  auto* p = new Quarry::CVExEnumProperty(u"rate", u"", 0, 3, 0xffff, 4, nullptr, nullptr);
  p->AddEnumStringAndSubData(u"Custom", 0xffff, uint64_t(FrameRate::FromFramesPerSecond(48.0).GetTicksPerFrame()));
  p->SetDirectCurSelById(0xffff);
  EXPECT_FLOAT_EQ(FrameRateFromEnumId(0xffff, p), 48.0f);
  // With a property the ticks asked for are those of its selected entry.
  EXPECT_FLOAT_EQ(FrameRateFromTicksPerFrame(123, p), 48.0f);
  p->SetDirectCurSelSubData(0);
  EXPECT_EQ(FrameRateFromEnumId(0xffff, p), 0.0f);
  p->Release();
}

// Preset rates are matched by value: 29.97 is NTSC, neither 29 nor 30.
TEST(FrameRates, PresetRatesMatchByValue) {
  const struct {
    double fps;
    uint32_t id;
  } cases[] = {{0, 0},           {10, 1},      {12, 2},
               {12.5, 10},       {15, 3},      {24, 4},
               {25, 5},          {29.97, 8},   {30000.0 / 1001.0, 8},
               {30, 7},          {60, 9},      {1, 11},
               {5, 12},          {8, 13},      {29, 0xffff},
               {23.976, 0xffff}, {50, 0xffff}, {12.4, 0xffff}};
  for (const auto& c : cases) {
    const uint32_t fixed = uint32_t(c.fps * 65536.0 + 0.5);
    EXPECT_EQ(EnumIdFromFixedFrameRate(fixed), c.id) << c.fps;
    // Truncated rather than rounded, the same answer.
    EXPECT_EQ(EnumIdFromFixedFrameRate(uint32_t(c.fps * 65536.0)), c.id) << c.fps;
  }
}

}  // namespace
