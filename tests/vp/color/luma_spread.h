// How widely a picture's luma spreads, the measure of the contrast filters' tests.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

#include "sim/host/picture.h"

namespace zyl::test {

// The 5 and 95 % points of the luma.
inline std::pair<int, int> LumaSpread(const sim::Picture& picture) {
  std::vector<float> levels;
  for (uint32_t y = 0; y < picture.Height(); ++y)
    for (uint32_t x = 0; x < picture.Width(); ++x) levels.push_back(picture.Get(x, y)[0]);
  std::ranges::sort(levels);
  return {static_cast<int>(levels[levels.size() / 20]), static_cast<int>(levels[levels.size() * 19 / 20])};
}

}  // namespace zyl::test
