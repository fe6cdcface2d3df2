// A plane through a 3 x 3 binomial blur (weights 1-2-1 across and down), each channel in integers and rounded; samples
// past the edges repeat the edge. The shader self-test runs it on a luma plane and on an interleaved chroma plane, one
// element per thread.
#include "shaders/programs/program.h"

namespace zyl::programs {
namespace {

void BlurPlane(const Thread& t) {
  const Int2 at = t.Position();
  if (!t.Img(0).Contains(at)) return;
  const Int2 last = t.Tex(0).Size() - 1;
  Uint4 sum{};
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const auto weight = static_cast<uint32_t>((2 - Abs(dx)) * (2 - Abs(dy)));
      sum = sum + weight * t.Tex(0).LoadUint(Clamp(at + Int2{dx, dy}, 0, last));
    }
  t.Img(0).StoreUint(at, (sum + 8u) / 16u);
}
ZYL_PROGRAM(BlurPlane, ShaderId::SelfTestPlane);

}  // namespace
}  // namespace zyl::programs
