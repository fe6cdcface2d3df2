/*
 * Implements the compute deinterlacing filters as loops over a field's planes that choose a kernel
 * for each. The motion-adaptive filter also owns the turn of two history rings, one for luma and
 * one for chroma, and its directional variant differs in the luma kernel alone.
 */
#include "vp/filters/deinterlace/kolm_deinterlacing_filters.h"

#include "core/performance.h"

namespace zyl {

Status MoravelKolmBOBDeinterlacingFilter::Execute(Device& device, const FieldJob& job) {
  const FilterScope scope(device, FilterId::KolmBobDeinterlacing);
  return ForEachPlane(job,
                      [&](const FieldPlanes& planes) { return MoravelKolmBobDeintKernel::Execute(device, planes); });
}

Status MoravelKolmAdaptiveDeinterlacingFilter::Execute(Device& device, const FieldJob& job) {
  const FilterScope scope(device, FilterId::KolmAdaptiveDeinterlacing);
  if (!IsAdaptiveFormat(job)) return Status::Fail;

  return ForEachPlane(job, [&](const FieldPlanes& planes) {
    // The previous field is used for luma only; the other planes are interpolated from the current
    // field.
    return planes.IsLuma() ? MoravelKolmMA1DeintKernel::Execute(device, planes)
                           : MoravelKolmBobDeintKernel::Execute(device, planes);
  });
}

Status MoravelKolmMotionAdaptiveDeinterlacingFilter::Execute(Device& device, const FieldJob& job) {
  const FilterScope scope(device, FilterId::KolmMotionAdaptiveDeinterlacing);
  return RunPasses(device, job, Work::Deinterlace);
}

Status MoravelKolmMotionAdaptiveDeinterlacingFilter::UpdateHistory(Device& device, const FieldJob& job) {
  return RunPasses(device, job, Work::UpdateHistory);
}

Status MoravelKolmMotionAdaptiveDeinterlacingFilter::RunPasses(Device& device, const FieldJob& job, Work work) {
  // Frame output keeps a single history, and the kernels need the whole ring.
  if (!IsMotionAdaptiveFormat(job) || HasFrameOutput()) return Status::Fail;
  // Allocation has to precede both the clearing and the test of the chroma history below.
  ZYL_TRY(AllocateHistorySurfaces(device, *job.samples.current));
  ZYL_TRY(ClearHistorySurfaces(device));

  return ForEachPlane(job, [&](const FieldPlanes& planes) {
    // Without a chroma history, chroma is interpolated from the current field, and a mere update
    // has nothing to do for it.
    const bool hasHistory = planes.IsLuma() || m_chromaHistory[0];
    if (work == Work::UpdateHistory) {
      return hasHistory ? MoravelKolmUpdateMotionMapKernel::Execute(device, planes, TurnHistory(planes)) : Status::Ok;
    }
    if (!hasHistory) return MoravelKolmBobDeintKernel::Execute(device, planes);
    const Kernel kernel = planes.IsLuma() ? m_lumaKernel : MoravelKolmMA2ChromaDeintKernel::Execute;
    return kernel(device, planes, TurnHistory(planes));
  });
}

HistoryRoles MoravelKolmMotionAdaptiveDeinterlacingFilter::TurnHistory(const FieldPlanes& planes) {
  const History& history = planes.IsLuma() ? m_lumaHistory : m_chromaHistory;
  uint32_t& turn = planes.IsLuma() ? m_lumaTurn : m_chromaTurn;
  // Steps the ring back by one; adding the depth less one avoids going below zero. With three
  // histories a turn of 0 becomes 2, so 2 is the last, 0 the older and 1 is written. The next turn
  // is 1: the history just written is now the last, and 2 the older. Call this exactly once per
  // plane and field, or the roles no longer match the fields.
  turn = (turn + kHistoryDepth - 1) % kHistoryDepth;

  const auto at = [&](uint32_t offset) -> const Plane& {
    return *history[(turn + offset) % kHistoryDepth]->GetPlane();
  };
  return {.older = at(1), .written = at(2), .last = at(0)};
}

Status MoravelKolmDirMotionAdaptiveDeinterlacingFilter::Execute(Device& device, const FieldJob& job) {
  const FilterScope scope(device, FilterId::KolmDirMotionAdaptiveDeinterlacing);
  return MoravelKolmMotionAdaptiveDeinterlacingFilter::Execute(device, job);
}

}  // namespace zyl
