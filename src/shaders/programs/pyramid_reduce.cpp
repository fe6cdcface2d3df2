// The auxiliary pass of motion estimation: the next coarser level of the image pyramid that the block search climbs
// down, each pixel the rounded mean of a 2 x 2 block of the finer level (the box-filtered halving of a mean pyramid).
// The finer level is read as texels of sixteen luma bytes, and each group of one thread makes sixteen pixels of a row.
#include "shaders/programs/program.h"
#include "shaders/pyramid_reduce_constants.h"

namespace zyl::programs {
namespace {

constexpr int kPixelsPerGroup = 16;

int LumaAt(const Texture& luma, Int2 at) {
  return static_cast<int>(UnpackBytes(luma.LoadUint({at.x / 16, at.y})[(at.x / 4) % 4])[at.x % 4]);
}

void ReducePyramidLevel(const Group& g) {
  const auto c = g.Constants<PyramidReduceConstants>(1);
  const Int2 output = ToInt(c.output.xy()), last = ToInt(c.source.xy()) - 1;
  const int x0 = g.id.x * kPixelsPerGroup, y = g.id.y;
  if (x0 >= output.x || y >= output.y || last.x < 0 || last.y < 0) return;
  Uint4 words{};
  for (int i = 0; i < kPixelsPerGroup; ++i) {
    const Int2 at = {2 * (x0 + i), 2 * y};
    int sum = 0;
    for (const Int2 step : {Int2{0, 0}, Int2{1, 0}, Int2{0, 1}, Int2{1, 1}})
      sum += LumaAt(g.Tex(0), Min(at + step, last));
    words[i / 4] |= static_cast<uint32_t>((sum + 2) / 4) << (8 * (i % 4));
  }
  g.Buf(0).Store(int64_t{y} * (output.x / kPixelsPerGroup) + g.id.x, words);
}
ZYL_PROGRAM(ReducePyramidLevel, ShaderId::MotionEstimationAux);

}  // namespace
}  // namespace zyl::programs
