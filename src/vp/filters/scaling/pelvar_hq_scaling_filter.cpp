/*
 * Scales NV12 with six-tap kernels, then draws the luma once more with a gain for each axis.
 * Execute checks formats and rectangles, brings the axis parameters, work surfaces and coefficient
 * tables up to date, and runs the passes. The ratios decide whether the source is first shrunk
 * into an intermediate surface. The last scaling pass writes its luma into an output surface, from
 * which the boost draws into the destination. Surfaces and tables are kept between calls, and a
 * table is rewritten only when it is missing or the ratios have changed.
 */
#include "vp/filters/scaling/pelvar_hq_scaling_filter.h"

#include <algorithm>
#include <string>

#include "core/cmd/cmd_buf.h"
#include "core/device.h"
#include "core/performance.h"
#include "vp/filters/base/lazy_filter.h"
#include "vp/filters/base/tuning.h"
#include "vp/filters/scaling/pelvar_hq_scaling_shaders.h"

namespace zyl {
namespace {

// Below this vertical ratio the finest band is held back and not boosted, since it would make lines flicker.
constexpr float kFlickerRatio = 1.843f;
constexpr float kFlickerFineWeight = 0.1f;

// NV12 has no chroma for an odd last column or row, so the work surfaces hold at least one whole block.
Size RoundedSize(float width, float height) {
  const auto side = [](float value) { return static_cast<uint32_t>(std::max(Truncate(value), 2)); };
  return {side(width), side(height)};
}

HqWeights Tweaked(const Device& device, const std::string& prefix, const HqWeights& weights) {
  return {Tweak(device, prefix + "Smooth", weights.smooth), Tweak(device, prefix + "Middle", weights.middle),
          Tweak(device, prefix + "Fine", weights.fine)};
}

// A texel for each phase: four taps in `row`, and the other two in the row below.
void WriteKernel(const Plane& table, uint32_t row, const HqWeights& weights) {
  using Texel = std::array<float, 4>;
  for (uint32_t phase = 0; phase < kHqPhases; ++phase) {
    const auto taps = HqTaps(weights, phase);
    table.GetRow<Texel>(row)[phase] = {taps[0], taps[1], taps[2], taps[3]};
    table.GetRow<Texel>(row + 1)[phase] = {taps[4], taps[5], 0, 0};
  }
}

// Holds only a reference to the surface, so a region must not outlive it. The rectangle counts
// luma pixels, and ChromaRect converts it for the chroma plane.
struct Region {
  const Surface& surface;
  RectF rect;

  const Plane& Luma() const { return *surface.GetPlane(0); }
  const Plane& Chroma() const { return *surface.GetPlane(1); }
  RectF ChromaRect() const { return ElementsCovering(Chroma(), rect); }
};

Region Whole(const WorkSurface& surface) { return {*surface, surface->GetRect()}; }

Status Scale(Device& device, const Region& luma, const Region& chroma, const Region& src, const WorkSurface& table,
             uint32_t rotation) {
  ZYL_TRY(PelvarHQScalingShader62::Run(device, {luma.Luma(), {luma.rect, src.rect}, rotation}, src.Luma(),
                                       *table->GetPlane()));
  return PelvarHQScalingShader65::Run(device, {chroma.Chroma(), {chroma.ChromaRect(), src.ChromaRect()}, rotation},
                                      src.Chroma(), *table->GetPlane());
}

}  // namespace

Status PelvarHQScalingFilter::RunTest(Device& device, SurfaceFormatId format, std::span<Surface* const> surfaces,
                                      const TestRecord* record) {
  if (format != SurfaceFormatId::Nv12Tiled || !record || surfaces.size() != 2) return Status::Fail;
  const auto rectOf = [](const TestRecord::Edges& e) { return RectF{e.left, e.top, e.right, e.bottom}; };

  PelvarHQScalingFilter filter;
  const Status status = filter.Execute(device, *surfaces[0], *surfaces[1], rectOf(record->dst), rectOf(record->src),
                                       static_cast<uint32_t>(Truncate(record->rotation)));
  filter.ReleaseResources(device);
  if (status == Status::Ok) device.GetGraphicsCmdBuf().Flush();
  return status;
}

void PelvarHQScalingFilter::ReleaseResources(Device& device) {
  ReleaseAll(device, m_intermediate, m_output, m_firstCoefficients, m_finalCoefficients);
}

Status PelvarHQScalingFilter::Execute(Device& device, Surface& dst, Surface& src, const RectF& dstRect,
                                      const RectF& srcRect, uint32_t rotation) {
  const FilterScope scope(device, FilterId::HQScaling);
  if (src.GetFormat() != SurfaceFormatId::Nv12 ||
      !IsAnyOf(dst.GetFormat(), SurfaceFormatId::Nv12, SurfaceFormatId::Yv12, SurfaceFormatId::Yuy2))
    return Status::Fail;
  // UpdateParameters divides by the destination's sides, so an empty rectangle must not get that
  // far.
  if (dstRect.IsEmpty() || srcRect.IsEmpty()) return Status::Fail;

  const BltRects rects{dstRect, srcRect};
  // A failure can come after m_ratios was stored but before the tables were written. Releasing
  // everything makes the next call write them again, although UpdateParameters then reports no
  // change for the same ratios.
  if (const Status status = AllocateResources(device, rects); status != Status::Ok) {
    ReleaseResources(device);
    return status;
  }
  return RunPasses(device, dst, src, rects, rotation);
}

bool PelvarHQScalingFilter::UpdateParameters(const Device& device, const BltRects& rects) {
  const PointF ratios{rects.src.Width() / rects.dst.Width(), rects.src.Height() / rects.dst.Height()};
  // The comparison is exact and looks at the ratios alone: going from 1920 to 960 across and then
  // from 1280 to 640 keeps the tables, if the vertical ratio stays the same too.
  if (ratios == m_ratios) return false;

  m_ratios = ratios;
  m_horizontal = LookUpHqAxis(ratios.x);
  m_vertical = LookUpHqAxis(ratios.y);
  // The test reads the ratio held in the looked-up axis. It alters the member that both the final
  // table and the boost read later, so it has to come before the tables are written.
  if (m_vertical.ratio < Tweak(device, "HqFlickerRatio", kFlickerRatio)) {
    m_vertical.finalPass.fine = kFlickerFineWeight;
    m_vertical.boost = 0;
  }
  return true;
}

Status PelvarHQScalingFilter::AllocateResources(Device& device, const BltRects& rects) {
  // Needed for a single pass too, since the boost reads its luma from here.
  if (!m_output.Ensure(device, RoundedSize(rects.dst.Width(), rects.dst.Height()), SurfaceFormatId::Nv12))
    return Status::Fail;
  // This has to come before IsTwoPass and the size below, which read the axes that it sets.
  const bool changed = UpdateParameters(device, rects);
  ZYL_TRY(PrepareCoefficients(device, m_finalCoefficients, Pass::Final, changed));
  // The first pass's table may stay behind with old weights. A later ratio that needs two passes
  // differs from this one, so it counts as changed and the table is rewritten.
  if (!IsTwoPass()) {
    m_intermediate.ReleaseResources(device);
    return Status::Ok;
  }

  // Each axis has its own divisor: a source 1920 wide with a divisor of 2 would give an
  // intermediate 960 wide.
  const Size size =
      RoundedSize(rects.src.Width() / m_horizontal.passDivisor, rects.src.Height() / m_vertical.passDivisor);
  if (!m_intermediate.Ensure(device, size, SurfaceFormatId::Nv12)) return Status::Fail;
  return PrepareCoefficients(device, m_firstCoefficients, Pass::First, changed);
}

Status PelvarHQScalingFilter::PrepareCoefficients(Device& device, WorkSurface& table, Pass pass, bool stale) const {
  if (table && !stale) return Status::Ok;
  if (!table.Ensure(device, {kHqPhases, 4}, SurfaceFormatId::X32B32G32R32F, kCpuVisible)) return Status::Fail;
  const SurfaceLock lock(device, *table);
  ZYL_TRY(lock.GetStatus());

  const auto weights = pass == Pass::First ? &HqAxis::firstPass : &HqAxis::finalPass;
  const std::string name = pass == Pass::First ? "HqFirstPass" : "HqFinalPass";
  // Rows 0 and 1 hold the horizontal kernel and rows 2 and 3 the vertical one, hence the table's
  // height of 4.
  WriteKernel(*table->GetPlane(), 0, Tweaked(device, name + "Horizontal", m_horizontal.*weights));
  WriteKernel(*table->GetPlane(), 2, Tweaked(device, name + "Vertical", m_vertical.*weights));
  return Status::Ok;
}

Status PelvarHQScalingFilter::RunPasses(Device& device, Surface& dst, Surface& src, const BltRects& rects,
                                        uint32_t rotation) {
  const Region source{src, rects.src};
  // The picture is turned once, in the final pass, so this pass gets a rotation of 0, and so does
  // the boost.
  if (IsTwoPass()) ZYL_TRY(Scale(device, Whole(m_intermediate), Whole(m_intermediate), source, m_firstCoefficients, 0));

  // The chroma is not boosted, so that of NV12 can go straight to its place.
  const Region chroma = dst.GetFormat() == SurfaceFormatId::Nv12 ? Region{dst, rects.dst} : Whole(m_output);
  ZYL_TRY(Scale(device, Whole(m_output), chroma, IsTwoPass() ? Whole(m_intermediate) : source, m_finalCoefficients,
                rotation));
  return BoostInto(device, dst, rects.dst);
}

Status PelvarHQScalingFilter::BoostInto(Device& device, Surface& dst, const RectF& dstRect) const {
  const PointF boost{Tweak(device, "HqHorizontalBoost", m_horizontal.boost),
                     Tweak(device, "HqVerticalBoost", m_vertical.boost)};
  const Region output = Whole(m_output);
  const ScalingJob job{*dst.GetPlane(), {dstRect, output.rect}};
  if (dst.GetFormat() == SurfaceFormatId::Yuy2) {
    return PelvarHQScalingBoostYuy2Shader::Run(device, job, output.Luma(), output.Chroma(), boost);
  }

  ZYL_TRY(PelvarHQScalingBoostYShader::Run(device, job, output.Luma(), boost));
  // An NV12 destination already got its chroma from the final pass. For YV12 it waits in the
  // output surface and is now split into the two planes.
  if (dst.GetFormat() != SurfaceFormatId::Yv12) return Status::Ok;
  return PelvarHQScalingShader50::Run(device, *dst.GetPlane(1), *dst.GetPlane(2), output.Chroma(),
                                      {Region{dst, dstRect}.ChromaRect(), output.ChromaRect()}, 0);
}

}  // namespace zyl
