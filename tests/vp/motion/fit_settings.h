// The camera fit's settings for the tests of both stabilisers, which fit their vectors on a picture 640 pixels wide.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vp/filters/motion/stabilization_fit.h"

namespace zyl::test {

inline constexpr uint32_t kFitWidth = 640;

// Up to `models` camera models over `vectors` votes, with as many rounds of rejection as the votes allow.
inline stabilization::FitSettings FitSettingsFor(uint32_t models, size_t vectors) {
  return {.rejectIterations = static_cast<uint32_t>(500 / (vectors * 0.008f)),
          .modelCount = models,
          .referenceWidth = kFitWidth,
          .levelWidth = kFitWidth};
}

}  // namespace zyl::test
