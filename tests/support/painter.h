// The plain way to compose a stack of planes, pixel by pixel from the bottom up, as a reference for the compositors.
#pragma once

#include <optional>
#include <random>
#include <span>

#include "support/pictures.h"

namespace zyl::test {

struct PaintedPlane {
  std::optional<Picture> picture;  // YUV is studio-range BT.709; without one, the plane is `color`
  Pixel color{};
  sim::Rect dest;  // shows the whole picture, unscaled
  int quarterTurns = 0;
  std::optional<int> alpha;  // 0 to 255
  std::optional<std::pair<int, int>> lumaKey;
  bool ignoresPixelAlpha = false;
  float gamma = 1;  // a video's RGB is raised to this power, with a straight line below 0.018
};

// Paints over `canvas`, inside `clip`.
Picture Paint(Picture canvas, const sim::Rect& clip, std::span<const PaintedPlane> planes);

// A video or an ARGB picture with all its luma or colour different from pixel to pixel, and a place that may leave a
// target of the given size. A video's chroma is flat, so that the result does not depend on how it is interpolated.
PaintedPlane RandomPlane(std::mt19937& random, int targetWidth, int targetHeight, bool mayTurn);

}  // namespace zyl::test
