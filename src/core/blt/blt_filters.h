// The filters that the blit service hands its work to. The factory makes them.
#pragma once

#include <cstdint>

#include "core/geometry.h"
#include "runtime/status.h"

namespace zyl {

class CscMatrix;
class Device;
class Plane;
class Sample;
class Surface;
class VideoProcessParamsBlt;

// The default is a plain copy.
struct BltParams {
  bool filtered = false;  // four taps or bicubic in place of bilinear
  bool rotated = false;   // plane blits heed `rotation` only with this
  bool forceHost = false;
  bool allowHqDownscale = false;
  uint32_t rotation = 0;  // degrees: 0, 90, 180 or 270
  Surface* fourTapTable = nullptr;
  Surface* bicubicTable = nullptr;
  const CscMatrix* matrix = nullptr;  // null: chosen for the source surface
};

// What every video-processing filter has in common.
class VpFilter {
 public:
  virtual ~VpFilter() = default;

  // Returns all that the filter holds on the device. It stays usable, and allocates again on its next use.
  virtual void ReleaseResources(Device& device) = 0;
};

// Copies, scales, weaves, fills and converts. `Fail` is also the answer to formats that an operation does not take.
class BltFilter : public VpFilter {
 public:
  virtual Status BltPlane(Device& device, Plane& dst, Plane& src, const RectF& dstRect, const RectF& srcRect,
                          const BltParams& params, uint32_t flip = 0) = 0;
  virtual Status Blt(Device& device, Sample& dst, Sample& src, const RectF& dstRect, const RectF& srcRect,
                     const BltParams& params, uint32_t flip = 0) = 0;
  virtual Status WeaveFields(Device& device, Sample& dst, Sample& top, Sample& bottom, const RectF& dstRect,
                             const RectF& srcRect, const BltParams& params) = 0;
  virtual Status WeavePlanes(Device& device, Plane& dst, Plane& top, Plane& bottom, const RectF& dstRect,
                             const RectF& srcRect, const BltParams& params) = 0;
  // `color` holds one element of the plane.
  virtual Status FillPlane(Device& device, Plane& plane, const RectF& rect, uint32_t color) = 0;

  virtual Status YUVtoRGB32(Device& device, Surface& dst, Surface& src, const RectF& dstRect, const RectF& srcRect,
                            const BltParams& params, uint32_t flip = 0) = 0;
  virtual Status NV12toRGB32(Device& device, Surface& dst, Surface& src, uint32_t alpha, const RectF& dstRect,
                             const RectF& srcRect, const BltParams& params) = 0;
  virtual Status RGB32toNV12(Device& device, Surface& dst, Surface& src, const RectF& dstRect, const RectF& srcRect,
                             const BltParams& params) = 0;
  // `field`: 0 for the frame, 1 for its even rows, 2 for its odd rows.
  virtual Status Yuy2ToNv12(Device& device, Plane& luma, Plane& chroma, Plane& packed, const RectF& dstRect,
                            const RectF& srcRect, uint32_t field, const BltParams& params) = 0;
};

// Scales a surface into one of another YUV format, or shrinks it with many taps.
class SurfaceScaler : public VpFilter {
 public:
  virtual Status Execute(Device& device, Surface& dst, Surface& src, const RectF& dstRect, const RectF& srcRect,
                         uint32_t rotation) = 0;
};

// Scales with a filter, and converts on the way. `Fail` also means that the caller should try a plain blit.
class BltScaler : public VpFilter {
 public:
  // The scaling mode that asks for no content-adaptive kernel.
  static constexpr uint32_t kDefaultMode = 0xFFFFFFFF;

  virtual Status NV12toNV12(Device& device, Surface& dst, Surface& src, const RectF& dstRect, const RectF& srcRect,
                            uint32_t scalingMode, uint32_t flip) = 0;
  virtual Status RGB32toRGB32(Device& device, Surface& dst, Surface& src, const RectF& dstRect,
                              const RectF& srcRect) = 0;
  virtual Status YUVtoRGB32(Device& device, Surface& dst, Surface& src, const RectF& dstRect, const RectF& srcRect,
                            const CscMatrix& matrix, uint32_t scalingMode, uint32_t flip) = 0;

  // With tone and colour mapping, by the colour descriptions, the HDR metadata and the flip of the blit.
  struct HdrJob {
    Surface& dst;
    Surface& src;
    RectF dstRect;
    RectF srcRect;
    const CscMatrix& matrix;
    const VideoProcessParamsBlt& blt;
    uint32_t scalingMode;
  };
  virtual Status ScaleToRgb(Device&, const HdrJob&) { return Status::NotSupported; }
  virtual Status ScaleToYuv(Device&, const HdrJob&) { return Status::NotSupported; }
};

}  // namespace zyl
