#include "settings/frame_rates.h"

#include <cmath>

#include "platform/mediatypes/frame_rate.h"

namespace {

struct StandardRate {
  uint32_t id;
  int64_t ticks;  // 0: not a host constant
  float fps;
};

// Every entry id with a rate, in the order in which ticks are recognised
// (the host constants first, as the codec's own ids were assigned).
constexpr StandardRate kRates[] = {
    {kFrameRateId10, kFrameRate_Video10, 10.0f},
    {kFrameRateId12, kFrameRate_Video12, 12.0f},
    {kFrameRateId12_5, kFrameRate_Video12_5, 12.5f},
    {kFrameRateId15, kFrameRate_Video15, 15.0f},
    {kFrameRateId24, kFrameRate_Film24, 24.0f},
    {kFrameRateId25, kFrameRate_VideoPAL, 25.0f},
    {kFrameRateIdNTSC, kFrameRate_VideoNTSC, kFramesPerSecondNTSC},
    {kFrameRateId30, kFrameRate_Video30, 30.0f},
    {kFrameRateId60, kFrameRate_Video60, 60.0f},
    {kFrameRateId1, 0, 1.0f},
    {kFrameRateId5, 0, 5.0f},
    {kFrameRateId8, 0, 8.0f},
};

int64_t SelectedTicks(IVExEnumProperty* property) {
  uint64_t data = 0;
  if (property) property->GetCurSelSubData(&data);
  return int64_t(data);
}

float FloatRateOfTicks(int64_t ticks) { return ticks > 0 ? float(FrameRate::Create(ticks).GetValue()) : 0.0f; }

}  // namespace

float FrameRateFromEnumId(uint32_t id, IVExEnumProperty* property) {
  if (id == kFrameRateIdSameAsSource) return 0.0f;
  if (id == kFrameRateIdCustom) return FloatRateOfTicks(SelectedTicks(property));
  for (const StandardRate& r : kRates)
    if (r.id == id) return r.fps;
  return 30.0f;
}

uint32_t EnumIdFromTicksPerFrame(int64_t ticksPerFrame) {
  if (ticksPerFrame == 0) return kFrameRateIdSameAsSource;
  for (const StandardRate& r : kRates)
    if (r.ticks != 0 && r.ticks == ticksPerFrame) return r.id;
  return kFrameRateIdCustom;
}

float FrameRateFromTicksPerFrame(int64_t ticksPerFrame, IVExEnumProperty* property) {
  if (ticksPerFrame == 0) return 0.0f;
  for (const StandardRate& r : kRates)
    if (r.ticks != 0 && r.ticks == ticksPerFrame) return r.fps;
  return FloatRateOfTicks(property ? SelectedTicks(property) : ticksPerFrame);
}

int64_t TicksPerFrameOfEnumId(uint32_t id) {
  if (id == kFrameRateIdSameAsSource || id == kFrameRateIdCustom) return 0;
  for (const StandardRate& r : kRates) {
    if (r.id != id) continue;
    return r.ticks != 0 ? r.ticks : FrameRate::FromFramesPerSecond(double(r.fps)).GetTicksPerFrame();
  }
  return 0;
}

uint32_t EnumIdFromFixedFrameRate(uint32_t fixed) {
  if (fixed == 0) return kFrameRateIdSameAsSource;
  const double fps = double(fixed) / 65536.0;
  for (const StandardRate& r : kRates) {
    // NTSC is compared with its exact ratio, not its float.
    const double nominal = r.id == kFrameRateIdNTSC ? 30000.0 / 1001.0 : double(r.fps);
    if (std::fabs(fps - nominal) < 0.01) return r.id;
  }
  return kFrameRateIdCustom;
}
