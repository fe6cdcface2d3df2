// Two views in one picture, by kernels.
#include "shaders/kernels/stereo.h"
#include "shaders/programs/kernel.h"
#include "shaders/programs/stereo.h"

namespace zyl::programs {
namespace {

template <class Arguments>
Uint4 Left(const Arguments& a, const Thread& t) {
  return a.left.LoadUint(Int2{a.leftX, a.leftY} + t.Position());
}

template <class Arguments>
Uint4 Right(const Arguments& a, const Thread& t) {
  return a.right.LoadUint(Int2{a.rightX, a.rightY} + t.Position());
}

void Anaglyph(const Thread& t, const AnaglyphArguments<OnGpu>& a) {
  a.output.StoreUint(Int2{a.outputX, a.outputY} + t.Position(), RedCyanAnaglyph(Left(a, t), Right(a, t)));
}
ZYL_KERNEL(Anaglyph, KernelId::Anaglyph);

// The pattern belongs to the display, so it starts with the left view at the output's origin, not the rectangle's.
void ComposeViews(const Thread& t, const ComposeViewsArguments<OnGpu>& a) {
  const Int2 position = Int2{a.outputX, a.outputY} + t.Position();
  const Uint2 turns{a.columnTurns + (a.columnSkew != 0), a.rowTurns + (a.rowSkew != 0)};
  a.output.StoreUint(position, Dot(ToUint(position), turns) % 2 ? Right(a, t) : Left(a, t));
}
ZYL_KERNEL(ComposeViews, KernelId::ComposeViews);

}  // namespace
}  // namespace zyl::programs
