// The SMPTE ST 2084 code of a luminance, and the luminance of a code, worked in double precision: the measure of the
// HDR tests.
#pragma once

#include <algorithm>
#include <cmath>

namespace zyl::test {

namespace st2084 {
constexpr double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128, c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32,
                 c3 = 2392.0 / 4096 * 32;
}  // namespace st2084

inline double PqCode(double nits) {
  using namespace st2084;
  const double power = std::pow(nits / 10000, m1);
  return std::pow((c1 + c2 * power) / (1 + c3 * power), m2);
}

inline double PqNits(double code) {
  using namespace st2084;
  const double power = std::pow(std::clamp(code, 0.0, 1.0), 1 / m2);
  return 10000 * std::pow(std::max(power - c1, 0.0) / (c2 - c3 * power), 1 / m1);
}

}  // namespace zyl::test
