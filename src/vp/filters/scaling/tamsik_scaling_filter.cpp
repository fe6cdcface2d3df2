#include "vp/filters/scaling/tamsik_scaling_filter.h"

#include "core/performance.h"
#include "vp/filters/base/lazy_filter.h"
#include "vp/filters/base/tuning.h"
#include "vp/filters/blit/blt_kernels.h"
#include "vp/filters/blit/video_textures.h"

namespace zyl {

Status TamsikScalingFilter::Execute(Device& device, Surface& dst, Surface& src, const RectF& dstRect,
                                    const RectF& srcRect, uint32_t rotation) {
  const FilterScope scope(device, FilterId::TamsikScaling);
  if (src.GetFormat() == SurfaceFormatId::Nv12 &&
      IsAnyOf(dst.GetFormat(), SurfaceFormatId::Yv12, SurfaceFormatId::Yuy2)) {
    return m_firstGeneration.ExecuteShaders(device, dst, src, dstRect, srcRect, rotation);
  }
  if (!dst.GetPlane()) return Status::Fail;

  const ScalingJob job{*dst.GetPlane(), {dstRect, srcRect}, rotation};
  const auto plane = [&src](uint32_t index) -> const Plane& { return *src.GetPlane(index); };
  switch (src.GetFormat()) {
    case SurfaceFormatId::Nv12:
      return IsHighDefinition(src.GetSize()) ? PelvarScalingShader42A::Run(device, job, plane(0), plane(1))
                                             : RunPolyphasePass(device, job, plane(0), plane(1));
    case SurfaceFormatId::Yuy2: return PelvarScalingShader42B::Run(device, job, plane(0));
    case SurfaceFormatId::Uyvy: return PelvarScalingShader42C::Run(device, job, plane(0));
    case SurfaceFormatId::Yv12: return PelvarScalingShader43::Run(device, job, plane(0), plane(1), plane(2));
    default: return Status::Fail;
  }
}

Status TamsikScalingFilter::RunPolyphasePass(Device& device, const ScalingJob& job, const Plane& luma,
                                             const Plane& chroma) {
  ZYL_TRY(m_coefficients.UseCubic(device));
  const Texture y = Nearest(luma, PlaneFormat::R8);
  const ShaderConstant texel = TexelRow(1, y);
  return Draw(device, ShaderId::PolyphaseToAyuv,
              {.textures = {y, Nearest(*m_coefficients.Get(), PlaneFormat::Rgba32Float),
                            Bilinear(chroma, PlaneFormat::Rg8, select::kPair)},
               .targets = {Reversed(job.dst, PlaneFormat::Rgba8)},
               .source = job.rects.src,
               .dest = job.rects.dst,
               .rotation = job.rotation,
               .constants = {SizeRow(0, y), texel},
               .vertexConstants = {ExtraRow(texel.x, texel.y)}});
}

void TamsikScalingFilter::ReleaseResources(Device& device) { ReleaseAll(device, m_firstGeneration, m_coefficients); }

Status MoravelKolmScalingObject::Execute(Device& device, Surface& dst, Surface& src, const RectF& dstRect,
                                         const RectF& srcRect, uint32_t rotation) {
  // The kernel cannot turn a picture.
  if (src.GetFormat() == SurfaceFormatId::Nv12 && dst.GetFormat() == SurfaceFormatId::Yuy2) {
    return rotation == 0 ? MoravelKolmScalingKernel::Execute(device, dst, src, {dstRect, srcRect}) : Status::Fail;
  }
  return PelvarScalingFilter().Execute(device, dst, src, dstRect, srcRect, rotation);
}

}  // namespace zyl
