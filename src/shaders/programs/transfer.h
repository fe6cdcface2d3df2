// The transfer functions, to and from linear light in which 1 is the white of a standard-range picture.
#pragma once

#include "core/blt/csc_matrix.h"
#include "shaders/programs/vocabulary/intrinsics.h"

namespace zyl::programs {

// SMPTE ST 2084. Light runs from 0 to 1, which is 10,000 nits.
namespace pq {
inline constexpr float kM1 = 2610.0f / 16384;
inline constexpr float kM2 = 2523.0f / 32;
inline constexpr float kC1 = 3424.0f / 4096;
inline constexpr float kC2 = 2413.0f / 128;
inline constexpr float kC3 = 2392.0f / 128;

inline float Decode(float signal) {
  const float power = Pow(Saturate(signal), 1 / kM2);
  return Pow((power - kC1) / (kC2 - kC3 * power), 1 / kM1);
}

inline float Encode(float light) {
  const float power = Pow(Saturate(light), kM1);
  return Pow((kC1 + kC2 * power) / (1 + kC3 * power), kM2);
}
}  // namespace pq

// Hybrid log-gamma of BT.2100. Light runs from 0 to 12, and the curve changes at 1.
namespace hlg {
inline constexpr float kA = 0.17883277f;
inline constexpr float kB = 0.28466892f;
inline constexpr float kC = 0.55991073f;

inline float Decode(float signal) { return signal <= 0.5f ? 4 * signal * signal : Exp((signal - kC) / kA) + kB; }
inline float Encode(float light) { return light <= 1 ? Sqrt(Max(light, 0)) / 2 : Min(kA * Log(light - kB) + kC, 1); }
}  // namespace hlg

inline constexpr float kDisplayGamma = 2.2f;

// `peak` is the linear value of 10,000 nits.
inline Float3 ToLinear(TransferFunction transfer, Float3 signal, float peak) {
  switch (transfer) {
    case TransferFunction::Pq: return Map(pq::Decode, signal) * peak;
    case TransferFunction::Hlg: return Map(hlg::Decode, signal);
    case TransferFunction::Linear: return signal;
    default: return Pow(signal, kDisplayGamma);
  }
}

inline Float3 FromLinear(TransferFunction transfer, Float3 light, float peak) {
  switch (transfer) {
    case TransferFunction::Pq: return Map(pq::Encode, light / peak);
    case TransferFunction::Hlg: return Map(hlg::Encode, light);
    case TransferFunction::Linear: return light;
    default: return Pow(Saturate(light), 1 / kDisplayGamma);
  }
}

}  // namespace zyl::programs
