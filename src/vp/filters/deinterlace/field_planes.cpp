/*
 * Gathers one plane of each of a job's samples, with the job's rectangle and origin scaled to that
 * plane, and sorts jobs by format for the filters.
 */
#include "vp/filters/deinterlace/field_planes.h"

namespace zyl {
namespace {

const Plane* PlaneOf(const Sample* sample, uint32_t index) { return sample ? sample->GetPlane(index) : nullptr; }

// Without a current field the format is Invalid, which makes both format checks below refuse the
// job.
SurfaceFormatId FormatOf(const FieldJob& job) {
  return job.samples.current ? job.samples.current->GetFormat() : SurfaceFormatId::Invalid;
}

}  // namespace

// The current sample must exist, since its plane scales the positions; ForEachPlane checks that
// first. A job without an origin gets (0, 0).
FieldPlanes::FieldPlanes(const FieldJob& job, uint32_t planeIndex)
    : index(planeIndex),
      previous(PlaneOf(job.samples.previous, index)),
      current(PlaneOf(job.samples.current, index)),
      next(PlaneOf(job.samples.next, index)),
      outputSameField(PlaneOf(job.samples.outputSameField, index)),
      outputOtherField(PlaneOf(job.samples.outputOtherField, index)),
      outputFrame(PlaneOf(job.samples.outputFrame, index)),
      rect(current->ScaleRect(job.rect)),
      dstOrigin(current->ScalePoint(job.dstOrigin.value_or(PointF{}))),
      bottomField(job.bottomField) {}

bool IsAdaptiveFormat(const FieldJob& job) {
  return IsMotionAdaptiveFormat(job) || IsAnyOf(FormatOf(job), SurfaceFormatId::Yuy2, SurfaceFormatId::Uyvy);
}

bool IsMotionAdaptiveFormat(const FieldJob& job) {
  return IsNv12Format(FormatOf(job)) || FormatOf(job) == SurfaceFormatId::Yv12;
}

}  // namespace zyl
