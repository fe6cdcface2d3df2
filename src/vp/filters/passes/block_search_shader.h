// Matches blocks of one luma plane in another, one for each candidate. The records are in block_search_records.h.
#pragma once

#include "vp/filters/passes/compute_passes.h"

namespace zyl {

class BlockSearchShader {
 public:
  struct Planes {
    PlaneRef results;
    PlaneRef image;
    PlaneRef reference;
    PlaneRef candidates;
    PlaneRef gridConstants;
    PlaneRef constants;
  };

  Status Run(Device& device, const Planes& planes, DispatchCall::Groups groups) const {
    return RunComputePass(device, ShaderId::MotionSearch,
                          {.gridConstants = planes.gridConstants,
                           .constants = planes.constants,
                           .textures = {planes.image, planes.reference},
                           .buffers = {planes.candidates, planes.results},
                           .groups = groups});
  }
};

}  // namespace zyl
