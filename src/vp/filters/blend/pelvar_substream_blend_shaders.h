// The draws that lay an AYUV sub-stream over video. A plane that is blended in place is both texture and target.
#pragma once

#include "shaders/shader_id.h"
#include "vp/filters/blend_filters.h"
#include "vp/filters/blit/plane_rects.h"

namespace zyl {

// The rectangles count pixels: `rects.src` those of the sub-stream, `rects.dst` and `videoRect` those of the video.
struct SubstreamBlend {
  const Plane& substream;
  BltRects rects;
  RectF videoRect;
};

// The luma plane, and the chroma plane, of NV12.
namespace PelvarSubstreamBlendShaderB {
Status Run(Device& device, ShaderId id, const Plane& luma, const SubstreamBlend& blend);
}  // namespace PelvarSubstreamBlendShaderB

namespace PelvarSubstreamBlendShaderC {
Status Run(Device& device, ShaderId id, const Plane& chroma, const SubstreamBlend& blend);
}  // namespace PelvarSubstreamBlendShaderC

namespace PelvarSubstreamBlendShader {
// Both of them; a failure of the first leaves the chroma alone.
Status BlendNv12(Device& device, ShaderId id, const Surface& video, const SubstreamBlend& blend);
}  // namespace PelvarSubstreamBlendShader

namespace PelvarSubstreamBlendShader27 {
Status Run(Device& device, const Plane& yuy2, const SubstreamBlend& blend);
}  // namespace PelvarSubstreamBlendShader27

namespace PelvarSubstreamBlendAndCscShader {
Status Run(Device& device, const Plane& dst, const RectF& region, const SubstreamBlendAndCscFilter::Layer& video,
           const SubstreamBlendAndCscFilter::Layer& substream, uint32_t background, const CscMatrix& matrix,
           float gamma);
}  // namespace PelvarSubstreamBlendAndCscShader

}  // namespace zyl
