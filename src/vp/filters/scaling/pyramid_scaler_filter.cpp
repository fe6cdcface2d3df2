/*
 * Builds each level of a luma pyramid from the one before it, with one kernel launch per level,
 * and stops at the first launch that fails.
 */
#include "vp/filters/scaling/pyramid_scaler_filter.h"

#include "compute/kernel_launch.h"
#include "shaders/kernels/scaling.h"

namespace zyl {
namespace {

Status Halve(Device& device, const Surface* pSource, const Surface* pDest) {
  const Plane* pLevel = pDest ? pDest->GetPlane() : nullptr;
  // A null source or level, or a level that is not R8, fails here before anything is launched.
  if (!pSource || !pLevel || pLevel->GetFormat() != PlaneFormat::R8) return Status::Fail;
  return LaunchKernel<PyramidScaleArguments>(
      device, KernelId::PyramidScale,
      {.source = {*pSource, kR32Uint}, .dest = {*pLevel}, .destPitch = pLevel->GetPitchInFormat(PlaneFormat::R32)},
      Items(pLevel->GetWidthInFormat(PlaneFormat::R32), pLevel->GetHeight()).InGroupsOf(16, 16));
}

}  // namespace

Status MoravelPyramidScalerFilter::Execute(Device& device, PyramidStorage& pyramid) {
  for (uint32_t level = 1; level < pyramid.GetCount(); ++level)
    ZYL_TRY(Halve(device, pyramid.Get(level - 1), pyramid.Get(level)));
  return Status::Ok;
}

}  // namespace zyl
