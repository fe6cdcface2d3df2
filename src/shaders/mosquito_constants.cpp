/*
 * Computes the FFT's twiddle factors on the first call and returns that same table from then on.
 */
#include "shaders/mosquito_constants.h"

#include <cmath>
#include <numbers>

namespace zyl {

const TwiddleTable& Twiddles() {
  static const TwiddleTable table = [] {
    TwiddleTable factors{};
    for (uint32_t span = 4; span <= kSpectralWindow; span *= 4) {
      Complex32* pFactor = &factors[TwiddleStart(span)];
      for (uint32_t k = 0; k < span / 4; ++k) {
        for (uint32_t j = 1; j <= 3; ++j) {
          // With span 16, k = 1 and j = 2, theta is pi / 4 and the factor {0.707, -0.707}.
          const double theta = 2 * std::numbers::pi * j * k / span;
          *pFactor++ = {static_cast<float>(std::cos(theta)), static_cast<float>(-std::sin(theta))};
        }
      }
    }
    return factors;
  }();
  return table;
}

}  // namespace zyl
