// Two views in one picture. The second coordinate pair is the second texture's.
#include "shaders/programs/stereo.h"

#include "shaders/programs/program.h"

namespace zyl::programs {
namespace {

void Anaglyph(const Pixel& p) { p.Write(RedCyanAnaglyph(p.Sample(0, p.Coord(0)), p.Sample(1, p.Coord(1)))); }
ZYL_PROGRAM(Anaglyph, ShaderId::Anaglyph);

// Interleaves the views, with the left one (texture 1) at the origin. An odd column or row counts a half. It takes the
// right view if that exceeds its weight, z for rows and w for columns, unless the two together exceed x or y.
void ComposeViews(const Pixel& p) {
  const Float4 weights = p.Const(0);
  const Float2 odd = ToFloat(p.position & 1) * 0.5f;
  const bool right = (odd.y > weights.z || odd.x > weights.w) && Sum(odd) <= MinOf(weights.xy());
  const int view = right ? 0 : 1;
  p.Write(p.Sample(view, p.Coord(view)));
}
ZYL_PROGRAM(ComposeViews, ShaderId::ComposeViews);

}  // namespace
}  // namespace zyl::programs
