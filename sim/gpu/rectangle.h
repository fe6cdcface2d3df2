// The rasteriser of rectangle lists: which pixels three vertices cover, and what each pixel's inputs are.
#pragma once

#include <array>

#include "shaders/programs/vocabulary/stages.h"

namespace zyl::sim::gpu {

struct ShadedVertex {
  Float2 position;
  std::array<Float4, programs::kMaxInterpolants> inputs;  // as the pixel program numbers them
};

// Pixel centres lie at integer positions. A rectangle owns those on its left and top edges.
class Rectangle {
 public:
  // Three consecutive corners of a rectangle along the axes; anything else is a Fault.
  Rectangle(const ShadedVertex& a, const ShadedVertex& corner, const ShadedVertex& b);

  void ClipTo(Int2 size);
  Int2 begin() const { return m_begin; }
  Int2 end() const { return m_end; }
  bool IsEmpty() const { return m_begin.x >= m_end.x || m_begin.y >= m_end.y; }

  // Puts `pixel` on the first pixel of row y.
  void StartRow(int y, programs::Pixel& pixel) const;

 private:
  // In double precision, so that far rows are no less exact than near ones.
  using Double4 = Vector<double, 4>;
  struct Gradient {
    Double4 atOrigin;
    Double4 stepX;
    Double4 stepY;
  };

  Int2 m_begin;
  Int2 m_end;
  std::array<Gradient, programs::kMaxInterpolants> m_gradients{};
};

}  // namespace zyl::sim::gpu
