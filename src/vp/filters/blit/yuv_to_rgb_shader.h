// The draws that scale a YUV picture and convert it to 32-bit RGB, one for each layout of the source.
#pragma once

#include <cstdint>

#include "runtime/status.h"
#include "vp/filters/blit/plane_rects.h"

namespace zyl {

class CscMatrix;
class Device;

struct RgbConversion {
  const Plane& dst;
  BltRects rects;
  const CscMatrix& matrix;
  uint32_t rotation = 0;
  float gamma = 1;
};

namespace PelvarBltYuvToRgbShader {

Status ConvertNv12(Device& device, const RgbConversion& job, const Plane& luma, const Plane& chroma);
// Scales the luma by whichever kernel the sampler holds, and knows no gamma.
Status ConvertNv12FourTap(Device& device, const RgbConversion& job, const Plane& luma, const Plane& chroma);
Status ConvertYuy2(Device& device, const RgbConversion& job, const Plane& packed);
Status ConvertUyvy(Device& device, const RgbConversion& job, const Plane& packed);
Status ConvertPlanar(Device& device, const RgbConversion& job, const Plane& y, const Plane& v, const Plane& u);

}  // namespace PelvarBltYuvToRgbShader
}  // namespace zyl
