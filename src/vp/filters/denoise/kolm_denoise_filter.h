// The recursive noise reducer of the compute lineage. It differs from the pixel shaders' only in how a plane is run.
#pragma once

#include "vp/filters/denoise/pelvar_denoise_filter.h"

namespace zyl {

class MoravelKOLMDenoiseFilter final : public PelvarDenoiseFilter {
 protected:
  Status BlendPlane(Device& device, const PlanePass& pass) override;
};

}  // namespace zyl
