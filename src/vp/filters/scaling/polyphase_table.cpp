/*
 * Works out filter weights and uploads them to a constant buffer. Each kind of table is described
 * by a Content, which Update compares with what the buffer holds; it generates and writes the
 * weights only where the two differ.
 */
#include "vp/filters/scaling/polyphase_table.h"

#include <algorithm>
#include <array>

#include "shaders/kernels/scaling.h"
#include "vp/filters/base/coefficients.h"

namespace zyl {
namespace {

using namespace LanczosFilterGenerator;

constexpr uint32_t kFourTaps = 4;

// The first half of the fixed filter, in 1024ths; the second half mirrors it.
constexpr float kFixedUnit = 1024;
// Each row adds up to 1024, so the weights sum to 1 and flat areas keep their brightness. An
// edited row has to do the same.
constexpr int16_t kFixedWeights[kCoarsePhases / 2 + 1][kFourTaps] = {
    {44, 936, 44, 0},     {24, 935, 66, -1},    {6, 931, 90, -3},     {-10, 923, 116, -5},  {-24, 912, 144, -8},
    {-36, 898, 173, -11}, {-45, 879, 205, -15}, {-53, 858, 238, -19}, {-60, 835, 272, -23}, {-64, 808, 308, -28},
    {-67, 780, 344, -33}, {-69, 750, 381, -38}, {-69, 717, 419, -43}, {-68, 682, 458, -48}, {-67, 647, 496, -52},
    {-64, 610, 535, -57}, {-61, 573, 573, -61},
};

void GenerateFixed(std::span<float> weights) {
  for (uint32_t phase = 0; phase < kCoarsePhases; ++phase) {
    // Phases past the middle read the mirrored row backwards. With 32 phases, phase 17 takes row
    // 15, {-64, 610, 535, -57}, as -57, 535, 610, -64.
    const bool stored = phase < std::size(kFixedWeights);
    for (uint32_t tap = 0; tap < kFourTaps; ++tap) {
      const int16_t weight =
          stored ? kFixedWeights[phase][tap] : kFixedWeights[kCoarsePhases - phase][kFourTaps - 1 - tap];
      weights[phase * kFourTaps + tap] = weight / kFixedUnit;
    }
  }
}

void GenerateLanczos(std::span<float> weights, float ratio, uint32_t taps) {
  if (taps == kFourTaps)
    return GenerateLanczosCoeff(weights, ComputeBandwidth(1 / ratio, 0), 1, taps, Window::Proportional);

  // The number of taps limits the sharpness: with 8 taps halfWidth is 4, so a shrink caps it at 5
  // in the first factor and at 4 in the second. A ratio of exactly 1 does not count as a shrink.
  const float sharpness = SharpnessPolynomial(1 / ratio);
  const float halfWidth = static_cast<float>(taps) * 0.5f;
  const bool shrinks = ratio > 1;
  GenerateLanczosCoeff(weights, shrinks ? 1 / std::min(sharpness, halfWidth + 1) : 1, std::min(sharpness, halfWidth),
                       taps, shrinks ? Window::Cutoff : Window::Widened);
}

}  // namespace

Status PolyphaseTable::UpdatePhaseCoefficients(Device& device, float ratio, uint32_t taps) {
  return Update(device, {Kind::Soft, ratio, taps, kCoarsePhases});
}

Status PolyphaseTable::UseFourTapTable(Device& device) {
  // The ratio is a constant 1, so a change of scale does not make this table look out of date.
  return Update(device, {Kind::Fixed, 1, kFourTaps, kCoarsePhases});
}

Status PolyphaseTable::Update(Device& device, const Content& content) {
  if (m_content == content) return Status::Ok;

  std::array<float, ConstantBuffer::kDefaultBytes / sizeof(float)> storage;
  // Taps times phases must fit into the storage, which is as large as the buffer's default size;
  // first() requires it.
  const std::span<float> weights = std::span(storage).first(content.taps * content.phases);
  switch (content.kind) {
    case Kind::Lanczos: GenerateLanczos(weights, content.ratio, content.taps); break;
    case Kind::Soft: GeneratePhaseCoeffs(weights, ComputeBandwidth(1 / content.ratio, 0), 1, content.taps); break;
    case Kind::Fixed: GenerateFixed(weights); break;
  }
  // Forgotten before the write, so that after a failure the next call writes again and does not
  // take the buffer for up to date.
  m_content.reset();
  ZYL_TRY(m_buffer.WriteBytes(device, std::as_bytes(weights)));
  m_content = content;
  return Status::Ok;
}

void PolyphaseTable::ReleaseResources(Device& device) {
  m_buffer.ReleaseResources(device);
  m_content.reset();
}

}  // namespace zyl
