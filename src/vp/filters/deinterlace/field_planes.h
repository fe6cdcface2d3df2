// The loop over a field's planes that every deinterlacing filter runs, and what it hands to each pass.
#pragma once

#include "runtime/check.h"
#include "vp/filters/deinterlace/deinterlacing_filter.h"

namespace zyl {

// One plane of each sample of a job; null where the job has no such sample. Positions are in that plane's elements.
struct FieldPlanes {
  FieldPlanes(const FieldJob& job, uint32_t planeIndex);

  bool IsLuma() const { return index == 0; }

  uint32_t index;
  const Plane* previous;
  const Plane* current;
  const Plane* next;
  const Plane* outputSameField;
  const Plane* outputOtherField;
  const Plane* outputFrame;
  RectF rect;
  PointF dstOrigin;
  bool bottomField;
};

// Calls `pass` with the planes of each index, up to its first failure.
template <typename Pass>
Status ForEachPlane(const FieldJob& job, Pass pass) {
  if (!ZYL_CHECK(job.samples.current)) return Status::Fail;
  for (uint32_t index = 0; index < job.samples.current->CountPlanes(); ++index) ZYL_TRY(pass(FieldPlanes(job, index)));
  return Status::Ok;
}

// Whether the job's field is of a format that the filters without a history take, and those with one.
bool IsAdaptiveFormat(const FieldJob& job);
bool IsMotionAdaptiveFormat(const FieldJob& job);

}  // namespace zyl
