// The factory's filters that change a picture's size, and the search that runs on a pyramid's levels.

#include "chips/chip_factory.h"
#include "core/adapter/chip_family.h"
#include "runtime/memory.h"
#include "vp/filters/passes/block_search_shader.h"
#include "vp/filters/scaling/moravel_scaling_filter.h"
#include "vp/filters/scaling/pyramid_scaler_filter.h"
#include "vp/filters/scaling/super_resolution_filter.h"
#include "vp/filters/scaling/tamsik_scaling_filter.h"

namespace zyl {

Owned<BltScaler> ChipFactory::CreateScalingFilter() const { return Make<MoravelScalingFilter>(); }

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
