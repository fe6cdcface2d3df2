// Brightness, contrast, hue and saturation. Each sample becomes a weighted sum of itself and of its partner, which is V
// for U and U for V, plus an offset.
#include "shaders/programs/program.h"

namespace zyl::programs {
namespace {

Float4 Amplify(const Pixel& p, Float4 samples, Float4 partners) {
  return samples * p.Const(0) + p.Const(1) + partners * p.Const(2);
}

void ProcAmpLuma(const Pixel& p) { p.Write(Amplify(p, p.Sample(0, p.Coord()), {})); }
ZYL_PROGRAM(ProcAmpLuma, ShaderId::ProcAmpLuma);

void ProcAmpChroma(const Pixel& p) {
  const Float4 pairs = p.Sample(0, p.Coord());
  p.Write(Amplify(p, pairs, {pairs.y, pairs.x, pairs.w, pairs.z}));
}
ZYL_PROGRAM(ProcAmpChroma, ShaderId::ProcAmpChroma);

void ProcAmpPacked(const Pixel& p) {
  const Float4 element = p.Sample(0, p.Coord());
  p.Write(Amplify(p, element, Join(element.zw(), element.xy())));
}
ZYL_PROGRAM(ProcAmpPacked, ShaderId::ProcAmpPacked);

}  // namespace
}  // namespace zyl::programs
