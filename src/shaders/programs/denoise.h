// The arithmetic of motion-adaptive recursive denoising, for pixel programs and kernels alike. V is a float or a vector
// of them.
#pragma once

#include "shaders/programs/vocabulary/intrinsics.h"

namespace zyl::programs {

// How much a sample has changed, from the absolute differences to the history in its column: its own, and the sums of
// the two at one and at two lines' distance. Averaging steadies the noise; a thin line that moves still counts.
template <class V>
constexpr V ColumnChange(V own, V oneLineAway, V twoLinesAway) {
  return Max((2.0f * (own + oneLineAway) + twoLinesAway) / 8.0f, own * 0.5f);
}

// The weight of the new sample rises in a line with the change.
template <class V>
struct DenoiseRamp {
  V slope;
  V offset;
  V least;

  constexpr V Blend(V history, V input, V change) const {
    return Lerp(history, input, Clamp(change * slope + offset, least, 1.0f));
  }
};

}  // namespace zyl::programs
