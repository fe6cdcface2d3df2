#include "sim/gpu/rectangle.h"

#include "sim/gpu/fault.h"

namespace zyl::sim::gpu {

using namespace programs;

Rectangle::Rectangle(const ShadedVertex& a, const ShadedVertex& corner, const ShadedVertex& b) {
  const bool startsAcross = a.position.y == corner.position.y && b.position.x == corner.position.x;
  const ShadedVertex& beside = startsAcross ? a : b;
  const ShadedVertex& above = startsAcross ? b : a;
  if (beside.position.y != corner.position.y || above.position.x != corner.position.x) {
    Fail("the vertices make no rectangle along the axes");
  }
  const Float2 opposite{beside.position.x, above.position.y};
  m_begin = ToInt(Ceil(Min(corner.position, opposite)));
  m_end = ToInt(Ceil(Max(corner.position, opposite)));
  if (IsEmpty()) return;

  const auto widen = [](Float4 v) { return Map([](float c) { return double{c}; }, v); };
  for (int i = 0; i < kMaxInterpolants; ++i) {
    Gradient& g = m_gradients[i];
    const Double4 atCorner = widen(corner.inputs[i]);
    g.stepX = (widen(beside.inputs[i]) - atCorner) / (double{opposite.x} - corner.position.x);
    g.stepY = (widen(above.inputs[i]) - atCorner) / (double{opposite.y} - corner.position.y);
    g.atOrigin = atCorner - g.stepX * corner.position.x - g.stepY * corner.position.y;
    // A value that falls along an axis is taken at the pixel's far edge. A turned picture then covers the same texels
    // as an upright one, instead of losing its first row and reading past its last.
    g.atOrigin += Min(g.stepX, 0) + Min(g.stepY, 0);
  }
}

void Rectangle::ClipTo(Int2 size) {
  m_begin = Max(m_begin, 0);
  m_end = Min(m_end, size);
}

void Rectangle::StartRow(int y, Pixel& pixel) const {
  pixel.position = {m_begin.x, y};
  pixel.column = 0;
  for (int i = 0; i < kMaxInterpolants; ++i) {
    const Gradient& g = m_gradients[i];
    pixel.interpolants[i] = {ToFloat(g.atOrigin + g.stepX * m_begin.x + g.stepY * y), ToFloat(g.stepX),
                             ToFloat(g.stepY)};
  }
}

}  // namespace zyl::sim::gpu
