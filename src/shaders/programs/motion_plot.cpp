// The debug drawing of a vector field: the level's picture, dimmed, with each block's motion drawn as a line from the
// block's place to where its match lies, and a dot at the block. Modes 3 and 4 also outline the blocks.
#include "shaders/block_search_records.h"
#include "shaders/programs/program.h"

namespace zyl::programs {
namespace {

// The data block, a value at the start of each register.
struct PlotConstants {
  Uint4 reserved0[5];
  Uint4 pitchWords;  // of the plot's luma
  Uint4 reserved1[3];
  Uint4 columns;
  Uint4 vectorCount;  // 16-byte halves of the result records
  Uint4 widthWords;
  Uint4 mode;
  Uint4 dim;     // the picture's brightness, in 1,024ths
  Uint4 bright;  // the drawing's luma, in 32ths
};

constexpr int kTile = 32;
constexpr int kPixelsPerThread = 4;

// The squared distance from p to the segment from a to b.
float SegmentDistance2(Float2 p, Float2 a, Float2 b) {
  const Float2 ab = b - a, ap = p - a;
  const float length2 = Dot(ab, ab);
  const float t = length2 > 0 ? Clamp(Dot(ap, ab) / length2, 0.0f, 1.0f) : 0.0f;
  const Float2 d = ap - ab * t;
  return Dot(d, d);
}

void PlotVectors(const Group& g) {
  const auto c = g.Constants<PlotConstants>(1);
  const Texture& luma = g.Tex(0);
  const Buffer& results = g.Buf(0);
  const Buffer& plot = g.Buf(2);
  const int records = static_cast<int>(c.vectorCount.x / 2);
  const Int2 size = luma.Size();
  const int width = size.x * 4;
  const int line = Min(static_cast<int>(c.bright.x) / 32 * 8, 255);
  g.ForEachThread([&](const Thread& t) {
    const int x0 = g.id.x * kTile + t.local.x * kPixelsPerThread;
    const int y = g.id.y * kTile + t.local.y;
    if (x0 >= width || y >= size.y) return;
    const Uint4 picture = luma.LoadUint({x0 / 4, y});
    uint32_t word = 0;
    for (int i = 0; i < kPixelsPerThread; ++i) {
      const Float2 p = {static_cast<float>(x0 + i), static_cast<float>(y)};
      bool drawn = false;
      for (int r = 0; r < records && !drawn; ++r) {
        const auto record = results.Load<MotionSearchBlockResult>(r);
        const Float2 from = ToFloat(record.position);
        const Float2 to = from + ToFloat(record.motion) * 0.5f;
        drawn = SegmentDistance2(p, from, to) <= 0.5f || Dot(p - from, p - from) <= 2.0f;
      }
      const bool grid = c.mode.x >= 3 && ((x0 + i) % kTile == 0 || y % kTile == 0);
      const int value = drawn || grid ? line : static_cast<int>(picture[i]) * static_cast<int>(c.dim.x) / 1024;
      word |= static_cast<uint32_t>(Clamp(value, 0, 255)) << (8 * i);
    }
    plot.StoreAt(int64_t{y} * c.pitchWords.x * 4 + x0, word);
  });
}
ZYL_PROGRAM(PlotVectors, ShaderId::MotionPlot);

}  // namespace
}  // namespace zyl::programs
