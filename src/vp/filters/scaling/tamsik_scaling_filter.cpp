/*
 * Scales a YUV surface into another layout, choosing a draw or a kernel by the formats.
 * TamsikScalingFilter hands some pairs to m_firstGeneration and otherwise draws into plane 0 of
 * the destination, with a coefficient table for NV12 that is not high definition. The self-tests
 * go through RunTestPass, which gives a draw a table made for that call. MoravelKolmScalingObject
 * keeps no state and uses its kernel for just one pair of formats.
 */
#include "vp/filters/scaling/tamsik_scaling_filter.h"

#include "core/device.h"
#include "core/performance.h"
#include "vp/filters/base/coefficients.h"
#include "vp/filters/base/draw_constants.h"
#include "vp/filters/base/lazy_filter.h"
#include "vp/filters/base/tuning.h"
#include "vp/filters/blit/blt_kernels.h"
#include "vp/filters/blit/video_textures.h"
#include "vp/filters/scaling/bicubic_shader.h"

namespace zyl {
namespace {

constexpr uint32_t kTestTableTexels = 512;  // four bytes each: a row holds 128 phases of four float taps
constexpr uint32_t kTestTableRows = 2;      // one for each direction
constexpr float kTableSharpness = 4;

// Point filtering for the length of a scope, unless it was on already.
class PointFiltering {
 public:
  explicit PointFiltering(Device& device)
      : m_profiling(device.GetBltProfilingSettings().profiling),
        m_added(!(m_profiling & BltProfilingSettings::kPointFiltering)) {
    m_profiling |= BltProfilingSettings::kPointFiltering;
  }
  // A copy would clear the bit at its own end, while the first object still counted on it.
  PointFiltering(const PointFiltering&) = delete;
  PointFiltering& operator=(const PointFiltering&) = delete;
  ~PointFiltering() {
    if (m_added) m_profiling &= ~BltProfilingSettings::kPointFiltering;
  }

 private:
  // m_added is worked out from this reference before the constructor's body sets the bit, so this
  // member must stay declared first.
  uint32_t& m_profiling;
  bool m_added;
};

using TestPass = Status (*)(Device& device, const Plane& dst, const Surface& src, const Plane& table,
                            const BltRects& rects);

// Plane 0 of the first surface from the planes of the second, over both whole, with a table of the tests' own.
Status RunTestPass(Device& device, std::span<Surface* const> surfaces, TestPass pass) {
  // The third surface is counted but not looked at, so it may be null.
  if (surfaces.size() != 3 || !surfaces[0] || !surfaces[1]) return Status::Fail;
  const Plane* pDst = surfaces[0]->GetPlane();
  const Plane* pSrc = surfaces[1]->GetPlane();
  if (!pDst || !pSrc) return Status::Fail;
  SurfacePtr table;
  ZYL_TRY(TamsikScalingFilter::FillCoefficientTable(device, table));
  return pass(device, *pDst, *surfaces[1], *table->GetPlane(), {pDst->GetRect(), pSrc->GetRect()});
}

}  // namespace

Status TamsikScalingShader::RunPolyphasePass(Device& device, const ScalingJob& job, const Plane& luma,
                                             const Plane& chroma, const Plane& table) {
  // The weights of the luma taps come from the table, so both are fetched unfiltered. Seen as
  // Rgba32Float, a row of 512 four-byte texels becomes 128 texels, each with the four taps of one
  // phase.
  const Texture y = Nearest(luma, PlaneFormat::R8);
  const ShaderConstant texel = TexelRow(1, y);
  return Draw(
      device, ShaderId::PolyphaseToAyuv,
      {.textures = {y, Nearest(table, PlaneFormat::Rgba32Float), Bilinear(chroma, PlaneFormat::Rg8, select::kPair)},
       .targets = {Reversed(job.dst, PlaneFormat::Rgba8)},
       .source = job.rects.src,
       .dest = job.rects.dst,
       .rotation = job.rotation,
       .constants = {SizeRow(0, y), texel},
       .vertexConstants = {ExtraRow(texel.x, texel.y)}});
}

Status TamsikScalingShader::RunTest3(Device& device, std::span<Surface* const> surfaces) {
  return RunTestPass(
      device, surfaces,
      [](Device& device, const Plane& dst, const Surface& src, const Plane& table, const BltRects& rects) {
        return BicubicShader::RunPass47(device, dst, *src.GetPlane(0), table, rects);
      });
}

Status TamsikScalingShader::RunTest4(Device& device, std::span<Surface* const> surfaces) {
  return RunTestPass(
      device, surfaces,
      [](Device& device, const Plane& dst, const Surface& src, const Plane& table, const BltRects& rects) {
        // RunTestPass has checked plane 0 alone, and this pass needs the chroma as well.
        if (!src.GetPlane(1)) return Status::Fail;
        // Lives until the draw has returned its status, so the bit is set during the whole pass.
        const PointFiltering pointFiltering(device);
        return RunPolyphasePass(device, {dst, rects}, *src.GetPlane(0), *src.GetPlane(1), table);
      });
}

Status TamsikScalingFilter::FillCoefficientTable(Device& device, SurfacePtr& out) {
  out = MakeSurface(device, kTestTableTexels, kTestTableRows, SurfaceFormatId::Xrgb8888,
                    {.pool = MemoryPool::PreferVisible, .usage = SurfaceUsage::Dynamic});
  if (!out) return Status::OutOfMemory;
  // Discarding the old contents loses nothing, as both rows are written in full. The lock ends
  // with the function, before a caller draws with the table. If locking fails, out already holds a
  // surface, but one without coefficients.
  const SurfaceLock lock(device, *out, lock_flag::kWriteDiscard);
  if (!lock) return lock.GetStatus();
  // One float fills one four-byte texel, so a row takes 512 floats. Both directions get the same
  // coefficients.
  for (uint32_t row = 0; row < kTestTableRows; ++row)
    GenerateFourTapFilterTable(std::span(out->GetPlane()->GetRow<float>(row), kTestTableTexels), 1, kTableSharpness);
  return Status::Ok;
}

Status TamsikScalingFilter::Execute(Device& device, Surface& dst, Surface& src, const RectF& dstRect,
                                    const RectF& srcRect, uint32_t rotation) {
  const FilterScope scope(device, FilterId::TamsikScaling);
  // NV12 for any other destination goes on to the switch, which looks at the source format alone.
  if (src.GetFormat() == SurfaceFormatId::Nv12 &&
      IsAnyOf(dst.GetFormat(), SurfaceFormatId::Yv12, SurfaceFormatId::Yuy2)) {
    return m_firstGeneration.ExecuteShaders(device, dst, src, dstRect, srcRect, rotation);
  }
  if (!dst.GetPlane()) return Status::Fail;

  const ScalingJob job{*dst.GetPlane(), {dstRect, srcRect}, rotation};
  // A plane is looked up when a case asks for it, so a format with a single plane is not asked for
  // a second.
  const auto plane = [&src](uint32_t index) -> const Plane& { return *src.GetPlane(index); };
  switch (src.GetFormat()) {
    case SurfaceFormatId::Nv12:
      return IsHighDefinition(src.GetSize()) ? PelvarScalingShader42A::Run(device, job, plane(0), plane(1))
                                             : RunPolyphase(device, job, plane(0), plane(1));
    case SurfaceFormatId::Yuy2: return PelvarScalingShader42B::Run(device, job, plane(0));
    case SurfaceFormatId::Uyvy: return PelvarScalingShader42C::Run(device, job, plane(0));
    case SurfaceFormatId::Yv12: return PelvarScalingShader43::Run(device, job, plane(0), plane(1), plane(2));
    default: return Status::Fail;
  }
}

Status TamsikScalingFilter::RunPolyphase(Device& device, const ScalingJob& job, const Plane& luma,
                                         const Plane& chroma) {
  // The table must be ready before Get is dereferenced; a failure returns from here without a
  // draw.
  ZYL_TRY(m_coefficients.UseCubic(device));
  return TamsikScalingShader::RunPolyphasePass(device, job, luma, chroma, *m_coefficients.Get()->GetPlane());
}

void TamsikScalingFilter::ReleaseResources(Device& device) { ReleaseAll(device, m_firstGeneration, m_coefficients); }

Status MoravelKolmScalingObject::Execute(Device& device, Surface& dst, Surface& src, const RectF& dstRect,
                                         const RectF& srcRect, uint32_t rotation) {
  // The kernel cannot turn a picture.
  if (src.GetFormat() == SurfaceFormatId::Nv12 && dst.GetFormat() == SurfaceFormatId::Yuy2) {
    // A rotated request for this pair fails and does not fall back to the draws.
    return rotation == 0 ? MoravelKolmScalingKernel::Execute(device, dst, src, {dstRect, srcRect}) : Status::Fail;
  }
  // The filter is made for this one call and is gone after it, so the object needs no member.
  return PelvarScalingFilter().Execute(device, dst, src, dstRect, srcRect, rotation);
}

}  // namespace zyl
