// The draws of high-quality scaling. Rectangles count the samples of the planes that they belong to.
#pragma once

#include "vp/filters/scaling/pelvar_scaling_shaders.h"

namespace zyl {

// Six taps each way, on luma and on interleaved chroma.
namespace PelvarHQScalingShader62 {
Status Run(Device& device, const ScalingJob& job, const Plane& luma, const Plane& coefficients);
}  // namespace PelvarHQScalingShader62

namespace PelvarHQScalingShader65 {
Status Run(Device& device, const ScalingJob& job, const Plane& chroma, const Plane& coefficients);
}  // namespace PelvarHQScalingShader65

// Sharpen luma by a gain for each axis: into a luma plane, and together with the chroma into YUY2.
namespace PelvarHQScalingBoostYShader {
Status Run(Device& device, const ScalingJob& job, const Plane& luma, PointF boost);
}  // namespace PelvarHQScalingBoostYShader

namespace PelvarHQScalingBoostYuy2Shader {
Status Run(Device& device, const ScalingJob& job, const Plane& luma, const Plane& chroma, PointF boost);
}  // namespace PelvarHQScalingBoostYuy2Shader

}  // namespace zyl
