// The draws that scale a YUV picture into another layout: AYUV, YUY2, or the two chroma planes of YV12.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "runtime/status.h"
#include "vp/filters/blit/plane_rects.h"

namespace zyl {

class Device;

// The sampler's four-tap kernel for the latest scale factors.
class PelvarScalingShaderState {
 public:
  // The words to load before a draw between these rectangles. An empty source has none.
  std::span<const uint32_t> WriteFourTapKernel(const BltRects& rects);

 private:
  static constexpr uint32_t kWordsPerAxis = 18;

  PointF m_factors;
  std::array<uint32_t, 2 * kWordsPerAxis> m_words{};
};

// The rectangles count pixels.
struct ScalingJob {
  const Plane& dst;
  BltRects rects;
  uint32_t rotation = 0;
};

// Into AYUV, from NV12, YUY2, UYVY and YV12.
namespace PelvarScalingShader42A {
Status Run(Device& device, const ScalingJob& job, const Plane& luma, const Plane& chroma);
Status RunFourTap(Device& device, PelvarScalingShaderState& state, const ScalingJob& job, const Plane& luma,
                  const Plane& chroma);
}  // namespace PelvarScalingShader42A

namespace PelvarScalingShader42B {
Status Run(Device& device, const ScalingJob& job, const Plane& yuy2);
}  // namespace PelvarScalingShader42B

namespace PelvarScalingShader42C {
Status Run(Device& device, const ScalingJob& job, const Plane& uyvy);
}  // namespace PelvarScalingShader42C

namespace PelvarScalingShader43 {
Status Run(Device& device, const ScalingJob& job, const Plane& y, const Plane& v, const Plane& u);
Status RunFourTap(Device& device, PelvarScalingShaderState& state, const ScalingJob& job, const Plane& y,
                  const Plane& v, const Plane& u);
}  // namespace PelvarScalingShader43

// NV12 into YUY2.
namespace PelvarScalingShader51 {
Status Run(Device& device, const ScalingJob& job, const Plane& luma, const Plane& chroma);
}  // namespace PelvarScalingShader51

// Interleaved chroma into two planes. These rectangles count chroma samples.
namespace PelvarHQScalingShader50 {
Status Run(Device& device, const Plane& v, const Plane& u, const Plane& chroma, const BltRects& rects,
           uint32_t rotation);
}  // namespace PelvarHQScalingShader50

}  // namespace zyl
