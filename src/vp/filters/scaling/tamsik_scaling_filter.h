// The scalers from one YUV layout into another that the blit service uses: by draws, and by a kernel from Lussen on.
#pragma once

#include <span>

#include "core/surface/surface_srv.h"
#include "vp/filters/scaling/bicubic_table.h"
#include "vp/filters/scaling/pelvar_scaling_filter.h"

namespace zyl {

// The draws of the filter, which the shader self-tests run too.
namespace TamsikScalingShader {

// NV12 into AYUV, the luma with four taps from the table.
Status RunPolyphasePass(Device& device, const ScalingJob& job, const Plane& luma, const Plane& chroma,
                        const Plane& table);

// The self-tests: plane 0 of the first of three surfaces from the planes of the second, over both whole, with a table
// of their own. The third surface is not read. Test 3 scales four-byte pictures with four taps each way, and test 4
// runs the polyphase pass with point filtering.
Status RunTest3(Device& device, std::span<Surface* const> surfaces);
Status RunTest4(Device& device, std::span<Surface* const> surfaces);

}  // namespace TamsikScalingShader

// Scales NV12 into AYUV with four taps from a table, unless it is high definition. All else is bilinear.
class TamsikScalingFilter : public SurfaceScaler {
 public:
  Status Execute(Device& device, Surface& dst, Surface& src, const RectF& dstRect, const RectF& srcRect,
                 uint32_t rotation) override;
  void ReleaseResources(Device& device) override;

  // The coefficient table of the self-tests: the bytes of the filter's own in a 512 x 2 XRGB8888 surface.
  static Status FillCoefficientTable(Device& device, SurfacePtr& out);

 private:
  Status RunPolyphase(Device& device, const ScalingJob& job, const Plane& luma, const Plane& chroma);

  PelvarScalingFilter m_firstGeneration;
  BicubicTable m_coefficients;
};

// Keeps nothing from call to call.
class MoravelKolmScalingObject : public SurfaceScaler {
 public:
  Status Execute(Device& device, Surface& dst, Surface& src, const RectF& dstRect, const RectF& srcRect,
                 uint32_t rotation) override;
  void ReleaseResources(Device&) override {}
};

}  // namespace zyl
