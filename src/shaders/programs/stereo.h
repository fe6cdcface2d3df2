// Two views in one picture, for pixel programs and kernels.
#pragma once

#include "shaders/vectors.h"

namespace zyl::programs {

// The red-cyan colour anaglyph: red for the left eye, the rest for the right. Channels are B, G, R, A, as in memory.
template <class T>
constexpr Vector<T, 4> RedCyanAnaglyph(Vector<T, 4> left, Vector<T, 4> right) {
  return {right.x, right.y, left.z, right.w};
}

}  // namespace zyl::programs
