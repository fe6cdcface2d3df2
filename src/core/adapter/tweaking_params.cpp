#include "core/adapter/tweaking_params.h"

#include <cmath>
#include <limits>

namespace zyl {

int64_t TweakingParams::FindInt(std::string_view name, int64_t fallback) const {
  // The fallback does not pass through a float, which would round a large one. Nor is a value taken that no integer
  // has.
  constexpr float kLimit = 0x1p63f;
  const float value = GetFloat(name, std::numeric_limits<float>::quiet_NaN());
  return std::fabs(value) < kLimit ? static_cast<int64_t>(value) : fallback;
}

}  // namespace zyl
