// The SMPTE ST 2084 code of a luminance, worked in double precision: the measure of the HDR tests.
#pragma once

#include <cmath>

namespace zyl::test {

inline double PqCode(double nits) {
  constexpr double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128, c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32,
                   c3 = 2392.0 / 4096 * 32;
  const double power = std::pow(nits / 10000, m1);
  return std::pow((c1 + c2 * power) / (1 + c3 * power), m2);
}

}  // namespace zyl::test
