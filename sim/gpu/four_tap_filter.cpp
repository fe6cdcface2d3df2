/*
 * Keeps the filter taps as they were loaded and publishes normalised copies for the samplers. The
 * constructor and Load both write m_loaded and then call Publish, which also fills in the mirrored
 * phase. Scaling starts from the loaded taps each time, so it never accumulates.
 */
#include "sim/gpu/four_tap_filter.h"

#include "sim/gpu/fault.h"
#include "zyl/bits.h"

namespace zyl::sim::gpu {
namespace {

using namespace programs;

// At t = 0 the weights are {0, 1, 0, 0}, at t = 0.5 {-0.0625, 0.5625, 0.5625, -0.0625}.
Float4 CatmullRom(float t) {
  return Float4{-1, 3, -3, 1} * (t * t * t / 2) + Float4{2, -5, 4, -1} * (t * t / 2) + Float4{-1, 0, 1, 0} * (t / 2) +
         Float4{0, 1, 0, 0};
}

// Sign and magnitude, with nine fraction bits.
float DecodeTap(uint32_t bits) {
  const float magnitude = ToFloat(Bits(bits, 0, 10)) / 512;
  return Bits(bits, 10, 1) ? -magnitude : magnitude;
}

}  // namespace

FourTapFilter::FourTapFilter() {
  for (int axis : {0, 1}) {
    for (int phase = 0; phase < kLoadedPhases; ++phase) {
      m_loaded[axis][phase] = CatmullRom(ToFloat(phase) / kPhases);
      Publish(axis, phase);
    }
  }
}

void FourTapFilter::Load(uint32_t word) {
  const int pair = ToInt(Bits(word, 22, 1));
  const int phase = ToInt(Bits(word, 23, 4));
  const int axis = ToInt(Bits(word, 27, 1));
  if (phase >= kLoadedPhases) Fail("the four-tap filter has no phase %d", phase);
  // A phase takes two words. Until the second arrives, the published taps mix the new pair with
  // the old one.
  m_loaded[axis][phase][2 * pair] = DecodeTap(Bits(word, 11, 11));
  m_loaded[axis][phase][2 * pair + 1] = DecodeTap(Bits(word, 0, 11));
  Publish(axis, phase);
}

// Coding truncates the taps. Scaling them back to a sum of one keeps flat areas flat.
void FourTapFilter::Publish(int axis, int phase) {
  Float4 taps = m_loaded[axis][phase];
  if (Sum(taps) != 0) taps /= Sum(taps);
  // Phase 0 has no mirror image in the table. A phase halfway mirrors onto itself, and the write
  // below then wins.
  if (phase > 0) m_tables[axis].phases[kPhases - phase] = {taps.w, taps.z, taps.y, taps.x};
  m_tables[axis].phases[phase] = taps;
}

}  // namespace zyl::sim::gpu
