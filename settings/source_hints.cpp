#include "settings/source_hints.h"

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

uint32_t SaturatingU32(double value) {
  if (!(value > 0.0)) return 0;
  if (value >= 4294967295.0) return 0xffffffffu;
  return uint32_t(value);
}
