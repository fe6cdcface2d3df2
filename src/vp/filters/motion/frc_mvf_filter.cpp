/*
 * Takes a vector field through a work surface and back. Resources are made on demand, both
 * constant buffers are written on each call, and two dispatches then run with input and output
 * swapped between them. A failure ends the call at that step, so the field is written only after
 * the first pass has been issued into the work surface. ReleaseResources has to run before
 * destruction, which the destructor checks.
 */
#include "vp/filters/motion/frc_mvf_filter.h"

#include "core/performance.h"
#include "core/surface/surface_srv.h"
#include "runtime/check.h"
#include "shaders/vector_field_constants.h"
#include "vp/filters/passes/compute_passes.h"
#include "zyl/bits.h"

namespace zyl {

MoravelFRCMvfFilter::~MoravelFRCMvfFilter() { ZYL_CHECK(!m_workSurface && !m_gridConstants && !m_sizeConstants); }

void MoravelFRCMvfFilter::ReleaseResources(Device& device) {
  m_workSurface.ReleaseResources(device);
  m_gridConstants.ReleaseResources(device);
  m_sizeConstants.ReleaseResources(device);
}

// The work surface is made again only for a wider field: the passes touch the blocks given, no more.
Status MoravelFRCMvfFilter::AllocateResources(Device& device, Surface& field) {
  // Each resource is tested by itself, so a call that follows a partial failure makes just what is
  // still absent.
  if (!m_gridConstants) ZYL_TRY(m_gridConstants.Create(device));
  if (!m_sizeConstants) ZYL_TRY(m_sizeConstants.Create(device));
  const Size size = field.GetSize();
  if (m_workSurface && m_workSurface->GetSize().width < size.width) m_workSurface.ReleaseResources(device);
  if (m_workSurface) return Status::Ok;
  return ToStatus(
      m_workSurface.Ensure(device, size, field.GetFormat(), kCpuVisible));  // as the surface service answers
}

Status MoravelFRCMvfFilter::Execute(Device& device, Surface& field, uint32_t blocksX, uint32_t blocksY) {
  const FilterScope scope(device, FilterId::MotionVectorField);
  ZYL_TRY(AllocateResources(device, field));
  // The grid is given in whole groups: 100 x 50 blocks become 112 x 52 here, which agrees with the
  // 7 x 13 groups of 16 x 4 dispatched below.
  ZYL_TRY(FillBlockGridConstantBuffer(device, m_gridConstants, static_cast<int32_t>(AlignUp(blocksX, 16u)),
                                      static_cast<int32_t>(AlignUp(blocksY, 4u)), 2, 16, 4));
  // The counts go in unrounded, 100 and 50 in that example, so the shaders have the real extent
  // beside the padded one.
  ZYL_TRY(m_sizeConstants.Write(device, VectorFieldConstants{.blocksX = {blocksX}, .blocksY = {blocksY}}));
  const Plane* pField = field.GetPlane();
  const Plane* pWork = m_workSurface->GetPlane();
  if (!pField || !pWork) return Status::Fail;

  const uint32_t groupsX = DivideRoundUp(blocksX, 16u), groupsY = DivideRoundUp(blocksY, 4u);
  const Plane& grid = m_gridConstants.GetPlane();
  const Plane& sizes = m_sizeConstants.GetPlane();
  // Field to work surface; an error here returns before anything writes the field.
  ZYL_TRY(MoravelFRCMvfShader::Pass135(device, *pWork, *pField, grid, sizes, groupsX, groupsY));
  return MoravelFRCMvfShader::Pass151(device, *pField, *pWork, grid, sizes, groupsX, groupsY);
}

Status MoravelFRCMvfShader::Pass135(Device& device, const Plane& output, const Plane& input, const Plane& constants0,
                                    const Plane& constants1, uint32_t groupsX, uint32_t groupsY) {
  return RunComputePass(
      device, ShaderId::VectorFieldFilter,
      {.gridConstants = constants0, .constants = constants1, .buffers = {output, input}, .groups = {groupsX, groupsY}});
}

Status MoravelFRCMvfShader::Pass151(Device& device, const Plane& output, const Plane& input, const Plane& constants0,
                                    const Plane& constants1, uint32_t groupsX, uint32_t groupsY) {
  return RunComputePass(
      device, ShaderId::VectorFieldStore,
      {.gridConstants = constants0, .constants = constants1, .buffers = {output, input}, .groups = {groupsX, groupsY}});
}

}  // namespace zyl
