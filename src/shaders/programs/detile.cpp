// Copies a plane out of the decode engine's layout. The output is seen as elements of four values, so that one store
// writes four luma samples, or two chroma pairs.

#include "shaders/programs/program.h"

namespace zyl::programs {
namespace {

void CopyLumaQuad(const Thread& t, Int2 element) {
  if (!t.Img(0).Contains(element)) return;
  const auto luma = [&](int i) { return t.Tex(0).Load({4 * element.x + i, element.y}).x; };
  t.Img(0).Store(element, Float4{luma(0), luma(1), luma(2), luma(3)});
}

void DetileLuma(const Thread& t) { CopyLumaQuad(t, t.Position()); }
ZYL_PROGRAM(DetileLuma, ShaderId::DetileLuma);

void DetileRowPairs(const Thread& t) {
  for (int row : {0, 1}) CopyLumaQuad(t, {t.id.x, 2 * t.id.y + row});
}
ZYL_PROGRAM(DetileRowPairs, ShaderId::DetileRowPairs);

void DetileChroma(const Thread& t) {
  if (!t.Img(0).Contains(t.Position())) return;
  const Float4 left = t.Tex(0).Load({2 * t.id.x, t.id.y});
  const Float4 right = t.Tex(0).Load({2 * t.id.x + 1, t.id.y});
  t.Img(0).Store(t.Position(), Float4{left.x, left.y, right.x, right.y});
}
ZYL_PROGRAM(DetileChroma, ShaderId::DetileChroma);

}  // namespace
}  // namespace zyl::programs
