// The six-tap kernels of high-quality scaling, and how they are mixed for each ratio.
#pragma once

#include <array>
#include <cstdint>

namespace zyl {

// A kernel is a smoothing one plus two that add detail. With all three weights 1 it interpolates.
struct HqWeights {
  float smooth = 1;
  float middle = 1;
  float fine = 1;
};

// The parameters of one axis.
struct HqAxis {
  float ratio = 1;        // source over destination, from 1 to 12
  float passDivisor = 1;  // by how much the first pass shrinks
  HqWeights firstPass;
  HqWeights finalPass;
  float boost = 0;
  bool twoPass = false;
};

HqAxis LookUpHqAxis(float ratio);

inline constexpr uint32_t kHqPhases = 64;

// For the samples at -2 to 3.
std::array<float, 6> HqTaps(const HqWeights& weights, uint32_t phase);

}  // namespace zyl
