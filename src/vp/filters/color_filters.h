// The filters that change colours and levels, as their callers see them.
#pragma once

#include "core/blt/blt_filters.h"

namespace zyl {

struct ProcAmp;
class VideoProcessParamsBlt;

// Applies brightness, contrast, hue and saturation while it copies and scales within one YUV format.
class ProcAmpFilter : public VpFilter {
 public:
  virtual Status Execute(Device& device, const ProcAmp& procAmp, Surface& dst, Surface& src, const RectF& dstRect,
                         const RectF& srcRect) = 0;
};

// Maps the chroma of `src`; the luma comes from `denoised`, which may be the same surface.
class ColorEnhanceFilter : public VpFilter {
 public:
  virtual Status Execute(Device& device, Surface& dst, Surface& src, Surface& denoised, const RectF& rect) = 0;
};

// Writes the chroma only.
class VerticalChromaCorrectorFilter : public VpFilter {
 public:
  virtual Status Execute(Device& device, Surface& dst, Surface& src, const RectF& srcRect) = 0;
};

class GammaFilter : public VpFilter {
 public:
  virtual Status Execute(Device& device, Surface& dst, Surface& src, const RectF& rect, float exponent,
                         const VideoProcessParamsBlt& blt) = 0;
};

// Denoising, detail and contrast in one pass, which the deinterlacer runs.
class DynamicContrastGainFilter : public VpFilter {
 public:
  static constexpr uint32_t kDenoise = 0x1;
  static constexpr uint32_t kDetail = 0x2;
  static constexpr uint32_t kContrast = 0x4;

  virtual Status Execute(Device& device, Surface& dst, Surface& src, const RectF& dstRect, const RectF& srcRect,
                         uint32_t stages) = 0;
  // The next frame starts afresh.
  virtual void Reset() = 0;
};

// Overdrives the luma of each frame, in place, against the slow response of an LCD panel.
class LrtcFilter : public VpFilter {
 public:
  virtual Status Execute(Device& device, Surface& surface) = 0;
  // The next frame is only remembered.
  virtual void Reset() = 0;
  // Of the second display controller when bit 1 of the mask is set, else of the first. It has 24 bits.
  virtual uint32_t ReadFrameCount(Device& device, uint8_t controllers) const = 0;
};

}  // namespace zyl
