/*
 * Puts a film picture together from the current field and the neighbour that the weave decision
 * names, as two field copies or as one woven frame.
 */
#include "vp/filters/deinterlace/pelvar_cadence_detection_filter.h"

#include "core/blt/blt_srv.h"
#include "core/device.h"
#include "vp/filters/deinterlace/deinterlacing_filter.h"

namespace zyl {

Status PelvarCadenceDetectionFilter::Reconstruct(Device& device, const FieldJob& job) {
  if (GetDecision() == WeaveDecision::None) return Status::Ok;

  const DeinterlaceSampleSet& samples = job.samples;
  const bool hasOutput =
      HasFrameOutput() ? samples.outputFrame != nullptr : samples.outputOtherField && samples.outputSameField;
  if (!ZYL_CHECK(hasOutput) || !ZYL_CHECK(samples.previous && samples.current && samples.next)) return Status::Fail;

  Sample& partner = GetDecision() == WeaveDecision::WithNext ? *samples.next : *samples.previous;
  const RectF& src = job.rect;
  // Moves the rectangle without resizing it, so nothing is scaled here.
  const RectF dst = job.dstOrigin ? src.Moved(job.dstOrigin->x - src.left, job.dstOrigin->y - src.top) : src;
  BltSrv& blitter = device.GetBltSrv();

  if (!HasFrameOutput()) {
    ZYL_TRY(blitter.BltSamples(device, *samples.outputOtherField, partner, dst, src));
    return blitter.BltSamples(device, *samples.outputSameField, *samples.current, dst, src);
  }

  BltFilter* filter = blitter.GetBltFilter(device);
  if (!filter) return Status::Fail;
  // The current field keeps its own lines: for a bottom field the partner fills the top ones.
  Sample& top = job.bottomField ? partner : *samples.current;
  Sample& bottom = job.bottomField ? *samples.current : partner;
  // The job counts in field lines, so a height of 240 becomes 480 lines of the frame.
  return filter->WeaveFields(device, *samples.outputFrame, top, bottom, dst.Scaled(1, 2), src.Scaled(1, 2), {});
}

}  // namespace zyl
