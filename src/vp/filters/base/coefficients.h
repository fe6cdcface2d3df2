// The numeric tables that the scaling and detail filters upload. Tap t of phase p lies at p * taps + t.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace zyl {

namespace LanczosFilterGenerator {

enum class Window : uint32_t {
  Proportional = 0,  // taps * cutoff / 2
  Reciprocal = 1,    // the inverse of that
  Widened = 2,       // the same for two taps more
  Cutoff = 3,        // the cutoff itself, and no window at all while the bandwidth is below taps / 2
};

// Windowed sinc; each of the `out.size() / taps` phases sums to 1.
void GenerateLanczosCoeff(std::span<float> out, float cutoff, float bandwidth, uint32_t taps, Window window);
// The same in 32 phases, with the window's factor given directly.
void GeneratePhaseCoeffs(std::span<float> out, float windowFactor, float bandwidth, uint32_t taps);

// `ratio` is the destination's size over the source's; `sharpness` runs from -50 to 50.
float ComputeBandwidth(float ratio, float sharpness);
float SharpnessPolynomial(float x);

}  // namespace LanczosFilterGenerator

// Four taps, for the samples at -1, 0, 1 and 2, in `out.size() / 4` phases that each sum to 1. A cutoff below 1 gives a
// windowed sinc, any other cubic convolution with A = -0.5 - sharpness / 10.
void GenerateFourTapFilterTable(std::span<float> out, float cutoff, float sharpness);

// An 11 x 11 Laplacian of Gaussian that sums to 0, and whose magnitudes sum to 1.
using DetailKernel = std::array<float, 11 * 11>;
DetailKernel GenerateDetailEnhanceKernel(float sigma);

// Offsets of less than half a level, in a 16 x 16 tile, that the false-contour passes add before they round.
using DitherTable = std::array<float, 256>;
const DitherTable& DitheringMatrix();

// How strongly the combined false-contour and mosquito-noise remover works for each level of its slider.
using StrengthCurve = std::array<float, 256>;
StrengthCurve GenerateStrengthCurve();

}  // namespace zyl
