/*
 * Draws a field job plane by plane, choosing the draw by filter and by plane. The motion adaptive
 * filters first prepare their history surfaces, then run a pass with them, and a plane without
 * history falls back to bob.
 */
#include "vp/filters/deinterlace/pelvar_deinterlacing_filters.h"

#include "core/performance.h"

namespace zyl {
namespace {

FieldOutput OutputOf(const DeinterlacingFilter& filter) {
  return filter.HasFrameOutput() ? FieldOutput::Frame : FieldOutput::Fields;
}

}  // namespace

Status PelvarBOBDeinterlacingFilter::Execute(Device& device, const FieldJob& job) {
  FilterScope scope(device, FilterId::BobDeinterlacing);
  return ForEachPlane(job, [&](const FieldPlanes& planes) { return DrawBob(device, OutputOf(*this), planes); });
}

Status PelvarAdaptiveDeinterlacingFilter::Execute(Device& device, const FieldJob& job) {
  FilterScope scope(device, FilterId::AdaptiveDeinterlacing);
  if (!IsAdaptiveFormat(job)) return Status::Fail;

  return ForEachPlane(job, [&](const FieldPlanes& planes) {
    // Only luma is compared with the previous field; chroma is interpolated.
    return planes.IsLuma() ? DrawAdaptive(device, OutputOf(*this), planes) : DrawBob(device, OutputOf(*this), planes);
  });
}

Status PelvarMotionAdaptiveDeinterlacingFilter::Execute(Device& device, const FieldJob& job) {
  FilterScope scope(device, FilterId::MotionAdaptiveDeinterlacing);
  if (!IsMotionAdaptiveFormat(job)) return Status::Fail;
  // Comes before the planes, because HistoryOf looks for the surfaces allocated here.
  ZYL_TRY(PrepareHistory(device, job));

  return ForEachPlane(job, [&](const FieldPlanes& planes) {
    const History* history = HistoryOf(planes);
    if (!history) return DrawBob(device, OutputOf(*this), planes);
    return Run(device, planes.IsLuma() ? m_lumaPass : MotionPass::Chroma, planes, *history);
  });
}

Status PelvarMotionAdaptiveDeinterlacingFilter::UpdateHistory(Device& device, const FieldJob& job) {
  // Such a format has no history to keep, so this is a success here, while Execute fails.
  if (!IsMotionAdaptiveFormat(job)) return Status::Ok;
  ZYL_TRY(PrepareHistory(device, job));

  return ForEachPlane(job, [&](const FieldPlanes& planes) {
    const History* history = HistoryOf(planes);
    return history ? Run(device, MotionPass::HistoryOnly, planes, *history) : Status::Ok;
  });
}

Status PelvarMotionAdaptiveDeinterlacingFilter::PrepareHistory(Device& device, const FieldJob& job) {
  // The history is modelled on what is drawn: a whole frame, or a single field.
  const Sample* model = HasFrameOutput() ? job.samples.outputFrame : job.samples.current;
  if (!ZYL_CHECK(model)) return Status::Fail;
  ZYL_TRY(AllocateHistorySurfaces(device, *model));
  return ClearHistorySurfaces(device);
}

auto PelvarMotionAdaptiveDeinterlacingFilter::HistoryOf(const FieldPlanes& planes) const -> const History* {
  const History& history = planes.IsLuma() ? m_lumaHistory : m_chromaHistory;
  // The address is that of a member, so it stays good while the planes are drawn.
  return history[0] ? &history : nullptr;
}

Status PelvarMotionAdaptiveDeinterlacingFilter::Run(Device& device, MotionPass pass, const FieldPlanes& planes,
                                                    const History& history) const {
  // Frame output uses the first surface for both parities. With field output, a bottom field finds
  // its own parity in the second surface and the other in the first.
  const auto planeFor = [&](bool bottom) -> const Plane& { return *history[bottom && !HasFrameOutput()]->GetPlane(); };
  return DrawMotionPass(device, pass, OutputOf(*this), planes,
                        {.sameParity = planeFor(planes.bottomField), .otherParity = planeFor(!planes.bottomField)});
}

Status PelvarDirMotionAdaptiveDeinterlacingFilter::Execute(Device& device, const FieldJob& job) {
  FilterScope scope(device, FilterId::DirMotionAdaptiveDeinterlacing);
  // The directional part lies in the luma pass given to the constructor, so the base does the
  // work. This override adds its own filter scope.
  return PelvarMotionAdaptiveDeinterlacingFilter::Execute(device, job);
}

}  // namespace zyl
