// Two passes over a field of block-search results: the vector median filter, each block's motion replaced by the
// component-wise median of the 3 x 3 blocks around it (edges repeat), and the store of the filtered records back.
#include <algorithm>
#include <array>

#include "shaders/block_search_records.h"
#include "shaders/programs/program.h"
#include "shaders/vector_field_constants.h"

namespace zyl::programs {
namespace {

constexpr int64_t kRecordWords = sizeof(MotionSearchBlockResult) / sizeof(uint32_t);

struct Records {
  const Buffer& buffer;
  Int2 blocks;

  MotionSearchBlockResult At(Int2 block) const {
    const Int2 inside = Clamp(block, 0, Max(blocks, 1) - 1);
    return buffer.LoadAt<MotionSearchBlockResult>((int64_t{inside.y} * blocks.x + inside.x) * kRecordWords * 4);
  }
  void Store(Int2 block, const MotionSearchBlockResult& record) const {
    buffer.StoreAt((int64_t{block.y} * blocks.x + block.x) * kRecordWords * 4, record);
  }
};

Int2 BlocksOf(const Group& g) {
  const auto c = g.Constants<VectorFieldConstants>(1);
  return ToInt(Uint2{c.blocksX.x, c.blocksY.x});
}

// Into buffer 0 from buffer 1.
void FilterVectorField(const Group& g) {
  const Records out{g.Buf(0), BlocksOf(g)}, in{g.Buf(1), BlocksOf(g)};
  g.ForEachThread([&](const Thread& t) {
    const Int2 block = t.Position();
    if (!Inside(block, in.blocks)) return;
    std::array<int32_t, 9> xs{}, ys{};
    for (size_t k = 0; k < 9; ++k) {
      const Int2 v = in.At(block + Int2{static_cast<int>(k % 3) - 1, static_cast<int>(k / 3) - 1}).motion;
      xs[k] = v.x;
      ys[k] = v.y;
    }
    std::ranges::nth_element(xs, xs.begin() + 4);
    std::ranges::nth_element(ys, ys.begin() + 4);
    MotionSearchBlockResult record = in.At(block);
    record.motion = {xs[4], ys[4]};
    out.Store(block, record);
  });
}
ZYL_PROGRAM(FilterVectorField, ShaderId::VectorFieldFilter);

void StoreVectorField(const Group& g) {
  const Records out{g.Buf(0), BlocksOf(g)}, in{g.Buf(1), BlocksOf(g)};
  g.ForEachThread([&](const Thread& t) {
    if (Inside(t.Position(), in.blocks)) out.Store(t.Position(), in.At(t.Position()));
  });
}
ZYL_PROGRAM(StoreVectorField, ShaderId::VectorFieldStore);

}  // namespace
}  // namespace zyl::programs
