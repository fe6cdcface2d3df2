// The blit filter of the pixel-shader lineage: every operation is one draw for each plane. No draw can flip.
#pragma once

#include "core/blt/blt_filters.h"
#include "core/blt/csc_matrix.h"
#include "vp/filters/base/work_surface.h"
#include "vp/filters/blit/plane_rects.h"

namespace zyl {

class PelvarBltFilter : public BltFilter {
 public:
  void ReleaseResources(Device& device) override { m_vertices.ReleaseResources(device); }

  Status BltPlane(Device& device, Plane& dst, Plane& src, const RectF& dstRect, const RectF& srcRect,
                  const BltParams& params, uint32_t flip) override;
  Status Blt(Device& device, Sample& dst, Sample& src, const RectF& dstRect, const RectF& srcRect,
             const BltParams& params, uint32_t flip) override;
  Status WeaveFields(Device& device, Sample& dst, Sample& top, Sample& bottom, const RectF& dstRect,
                     const RectF& srcRect, const BltParams& params) override;
  Status WeavePlanes(Device& device, Plane& dst, Plane& top, Plane& bottom, const RectF& dstRect, const RectF& srcRect,
                     const BltParams& params) override;
  Status FillPlane(Device& device, Plane& plane, const RectF& rect, uint32_t color) override;

  Status YUVtoRGB32(Device& device, Surface& dst, Surface& src, const RectF& dstRect, const RectF& srcRect,
                    const BltParams& params, uint32_t flip) override;
  Status NV12toRGB32(Device& device, Surface& dst, Surface& src, uint32_t alpha, const RectF& dstRect,
                     const RectF& srcRect, const BltParams& params) override;
  Status RGB32toNV12(Device& device, Surface& dst, Surface& src, const RectF& dstRect, const RectF& srcRect,
                     const BltParams& params) override;
  Status Yuy2ToNv12(Device& device, Plane& luma, Plane& chroma, Plane& packed, const RectF& dstRect,
                    const RectF& srcRect, uint32_t field, const BltParams& params) override;

 protected:
  static bool ChangesDepth(const Plane& dst, const Plane& src);
  static bool CanBltPlane(const Plane& dst, const Plane& src, const BltRects& rects, const BltParams& params);

  // The caller's matrix, or else the one that suits the source.
  static CscMatrix MatrixToRgb(Device& device, const Surface& src, const BltParams& params);
  static CscMatrix MatrixToYuv(Device& device, const Surface& src, const BltParams& params);

 private:
  WorkSurface m_vertices;  // the one rectangle of a composition program
};

}  // namespace zyl
