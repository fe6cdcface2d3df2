// What every scaler is given, and how the compute programs are told of it.
#pragma once

#include "core/surface/surface.h"
#include "shaders/scaler_constants.h"

namespace zyl {

// The scaling modes that name a content-adaptive scaler, by its taps across and down.
enum class ScalingMode : uint32_t { Taps2x2 = 22, Taps4x4 = 44, Taps8x4 = 84, Taps8x8 = 88, ContentAdaptive = 8822 };

struct ScalerJob {
  bool IsEmpty() const { return dstRect.IsEmpty() || srcRect.IsEmpty(); }
  // Source over destination: above 1 the picture shrinks.
  Float2 Ratio() const { return {srcRect.Width() / dstRect.Width(), srcRect.Height() / dstRect.Height()}; }

  Surface& dst;
  Surface& src;
  RectF dstRect;
  RectF srcRect;
  uint32_t flip = 0;
};

constexpr PixelArea AreaOf(const RectF& rect) {
  return {{Truncate(rect.left), Truncate(rect.top)}, {Truncate(rect.Width()), Truncate(rect.Height())}};
}

inline Float2 ChromaOffsetOf(const Surface& surface) {
  switch (surface.Traits().chromaSiting) {
    case ChromaSiting::Left: return kLeftChroma;
    case ChromaSiting::TopLeft: return {0, 0};
    default: return kCentredChroma;
  }
}

}  // namespace zyl
