/*
 * Turns the answers of optional host services into a plain record, and makes a frame size fit
 * given bounds. QuerySourceHints sets a value only where the function exists and returns kVOk, so
 * callers test the has... flags first. FitFrameSize needs no service; it passes each scaled side
 * through SaturatingU32 before the clamp.
 */
#include "settings/source_hints.h"

#include <algorithm>
#include <cmath>

#include "shell/module.h"

SourceHints QuerySourceHints(IVServicesManager* services, bool withAspect) {
  SourceHints hints;
  void* context = nullptr;
  {
    ServiceLease lease(services, kServiceHint, 1);
    if (const auto* hint = lease.As<const HintService>()) {
      if (hint->table && hint->table->GetContext) hint->table->GetContext(hint, &context);
      if (hint->GetFrameSize) {
        uint32_t w = 0, h = 0;
        if (hint->GetFrameSize(&w, &h, context) == kVOk) {
          hints.hasFrameSize = true;
          hints.width = w;
          hints.height = h;
        }
      }
      if (hint->GetFrameRate) {
        float fps = 0.0f;
        if (hint->GetFrameRate(&fps, context) == kVOk && std::isfinite(fps) && fps >= 0.0f) {
          hints.hasFrameRate = true;
          hints.framesPerSecond = fps;
        }
      }
    }
  }
  if (withAspect) {
    ServiceLease lease(services, kServiceAdvanceHint, 0);
    if (const auto* advance = lease.As<const AdvanceHintService>()) {
      if (advance->GetPixelAspectRatio) {
        uint32_t num = 1, den = 1;
        if (advance->GetPixelAspectRatio(&num, &den, context) == kVOk) {
          hints.hasPixelAspect = true;
          hints.pixelAspectNum = num;
          hints.pixelAspectDen = den;
        }
      }
    }
  }
  return hints;
}

void FitFrameSize(uint32_t* width, uint32_t* height, uint32_t maxWidth, uint32_t maxHeight) {
  // The lower bound gives way when max is under 32, because std::clamp needs its bounds in order.
  const auto clamp = [](uint32_t v, uint32_t max) { return std::clamp(v, std::min(kFrameSideMin, max), max); };
  uint32_t& w = *width;
  uint32_t& h = *height;
  if (w == 0 || h == 0) {
    if (w != 0) w = clamp(w, maxWidth);
    if (h != 0) h = clamp(h, maxHeight);
    return;
  }
  const bool above = w > maxWidth || h > maxHeight;
  const bool below = w < kFrameSideMin || h < kFrameSideMin;
  if (!above && !below) return;
  // One factor serves both sides, the stricter of the two: 2048 x 1080 against 1920 x 1080 gives
  // 0.9375, hence 1920 and 1012.5, which the even rounding makes 1012.
  const double scale = above ? std::min(double(maxWidth) / w, double(maxHeight) / h)
                             : std::max(double(kFrameSideMin) / w, double(kFrameSideMin) / h);
  const auto side = [&](uint32_t v, uint32_t max) {
    const double even = 2.0 * std::round(double(v) * scale / 2.0);
    return clamp(SaturatingU32(even), max);
  };
  w = side(w, maxWidth);
  h = side(h, maxHeight);
}

uint32_t SaturatingU32(double value) {
  // Written as a negation so that NaN, for which value > 0.0 is false, also ends here.
  if (!(value > 0.0)) return 0;
  if (value >= 4294967295.0) return 0xffffffffu;
  return uint32_t(value);
}
