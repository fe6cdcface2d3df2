// The statistics of pull-down detection by pixel programs: two maps of three fields, and reductions of such maps by
// four in both directions. The filters measure with a kernel; these serve the self-test.
#pragma once

#include "core/surface/plane.h"
#include "runtime/status.h"

namespace zyl::CadenceShaders {

struct MapJob {
  const Plane& waveMap;
  const Plane& differenceMap;
  const Plane& first;
  const Plane& second;
  const Plane& third;
  bool secondIsTop;
  bool halfWidth;  // measures every other element
};

// Leaves the first and the last element of each row, and the last two rows, as they are.
Status GenerateWaveAndDiffMap3x3(Device& device, const MapJob& job);

// `size` is that of the input's statistic, in samples. A floating-point output takes sums of 8-bit levels.
Status SumPixels4x4(Device& device, const Plane& output, const Plane& input, Size size, PlaneFormat outputFormat);
Status MaxPixels4x4(Device& device, const Plane& output, const Plane& input, Size size);
Status CountThresholdPixels4x4(Device& device, const Plane& output, const Plane& input, Size size);

}  // namespace zyl::CadenceShaders
