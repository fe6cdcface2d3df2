// Removes false contours and mosquito noise from the luma of a frame in one chain of four compute kernels, at quarter
// resolution first. The chroma is left as it is.
#pragma once

#include "vp/filters/base/constant_buffer.h"
#include "vp/filters/base/work_surface.h"
#include "vp/filters/noise_filters.h"

namespace zyl {

// The four kernels, as the filter launches them.
class MoravelFCRemoveAndMNRKernel {
 public:
  struct Maps {
    const Plane& falseContours;
    const Plane& mosquitoNoise;
    const Plane& alpha;
    const Plane& blurred;
    const Plane& delta;
    uint32_t width;  // cells, and the pitch of each map
    uint32_t height;
  };

  static Status Detect(Device& device, const Plane& input, const Maps& maps, const Plane& quarter, Size extent,
                       uint32_t slider);
  static Status MapBlur(Device& device, const Maps& maps, const Plane& strengths, uint32_t slider);
  static Status BLPF(Device& device, const Plane& quarter, const Plane& filtered, const Maps& maps);
  static Status UpscaleAndMNR(Device& device, const Plane& input, const Plane& filtered, const Plane& output,
                              const Plane& dithering, const Maps& maps, Size extent, float strength);
};

class MoravelFCRemoveAndMNRFilter final : public FcRemoveAndMnrFilter {
 public:
  ~MoravelFCRemoveAndMNRFilter() override;

  Status Execute(Device& device, Surface& dst, Surface& src, const RectF& srcRect) override;
  void ReleaseResources(Device& device) override;
  Status AllocateResources(Device& device, const Surface& out);

 private:
  MoravelFCRemoveAndMNRKernel::Maps GetMaps() const;

  uint32_t m_width = 0;
  uint32_t m_height = 0;
  uint32_t m_quarterWidth = 0;
  uint32_t m_quarterHeight = 0;
  WorkSurface m_fcMap;
  WorkSurface m_mnrMap;
  WorkSurface m_mnrAlphaMap;
  WorkSurface m_blurMap;
  WorkSurface m_mnrDeltaMap;
  WorkSurface m_lumaQuarter;
  WorkSurface m_lumaFilteredQuarter;
  ConstantBuffer m_ditheringCoefficients{256 * sizeof(float)};
  ConstantBuffer m_strengthCoefficients{256 * sizeof(float)};
};

}  // namespace zyl
