// The filters that lay a sub-stream, such as subtitles or a menu, over video, as the pipeline sees them.
#pragma once

#include "core/blt/blt_filters.h"

namespace zyl {

// Blends into a YUV surface, in place.
class SubstreamBlendFilter : public VpFilter {
 public:
  virtual Status Execute(Device& device, Surface& video, Surface& substream, const RectF& srcRect,
                         const RectF& dstRect) = 0;
  // If not, only the corner of the destination rectangle counts.
  virtual bool CanScale() const { return true; }
};

// Scales NV12 video, converts it and blends one sub-stream over it, all in one pass into an RGB picture.
class SubstreamBlendAndCscFilter : public VpFilter {
 public:
  struct Layer {
    // The part of the source, or of the border around it, that `region` shows. The destination is not empty.
    RectF SourceOf(const RectF& region) const {
      const float x = srcRect.Width() / dstRect.Width();
      const float y = srcRect.Height() / dstRect.Height();
      return {srcRect.left + (region.left - dstRect.left) * x, srcRect.top + (region.top - dstRect.top) * y,
              srcRect.right + (region.right - dstRect.right) * x,
              srcRect.bottom + (region.bottom - dstRect.bottom) * y};
    }

    Sample& sample;
    RectF srcRect;
    RectF dstRect;
  };

  // Writes all of `region`; where the video does not reach, with `background`, which is packed as A-Y-U-V.
  virtual Status Execute(Device& device, Sample& dst, const RectF& region, const Layer& video, const Layer& substream,
                         uint32_t background, const CscMatrix& matrix) = 0;
};

}  // namespace zyl
