// The factory's filters that change a picture's size, and the search that runs on a pyramid's levels.

#include "chips/chip_factory.h"
#include "core/adapter/chip_family.h"
#include "runtime/memory.h"
#include "vp/filters/hdr/moravel_hdr_scaling_filter.h"
#include "vp/filters/passes/block_search_shader.h"
#include "vp/filters/scaling/moravel_scaling_filter.h"
#include "vp/filters/scaling/pyramid_scaler_filter.h"
#include "vp/filters/scaling/super_resolution_filter.h"
#include "vp/filters/scaling/tamsik_scaling_filter.h"

namespace zyl {

// The chips whose kernel tables hold the HDR scaling kernels get the scaler that tone-maps.
Owned<BltScaler> ChipFactory::CreateScalingFilter() const {
  if (m_chip.family >= family::kOstvald || m_chip.shaders.table == ShaderTable::RuskelLate) {
    return Make<MoravelHdrScalingFilter>();
  }
  return Make<MoravelScalingFilter>();
}

Owned<SurfaceScaler> ChipFactory::CreateTamsikScalingFilter(Device&) const {
  if (m_chip.family >= family::kLussen) return Make<MoravelKolmScalingObject>();
  return Make<TamsikScalingFilter>();
}

Owned<SuperResolutionFilter> ChipFactory::CreateSuperResolutionFilter() const {
  return Make<OldivarSuperResolutionFilter>();
}

Owned<PyramidScalerFilter> ChipFactory::CreatePyramidScalerFilter() const { return Make<MoravelPyramidScalerFilter>(); }

Owned<BlockSearchShader> ChipFactory::CreateBlockSearchShader() const { return Make<BlockSearchShader>(); }

}  // namespace zyl
