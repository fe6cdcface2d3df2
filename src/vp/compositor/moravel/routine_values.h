// The values that a pass hands to its composition kernel.
#pragma once

#include <optional>

#include "shaders/kernels/composition.h"
#include "vp/compositor/pass.h"
#include "zyl/compute/api.h"

namespace zyl {

struct RoutineCall {
  const CompositionRoutine& routine;
  const PcomOutput& output;
  const PcomPass& pass;

  bool IsHdr() const;
  cl::ChannelOrder DestOrder() const;

  // Nothing when the high-dynamic-range kernel does not take the formats.
  std::optional<CompositionValues> Values(uint32_t chipFamily, GammaCurve gamma) const;
};

}  // namespace zyl
