// The older detail filter's clean-up before sharpening. Mosquito noise rings in flat areas within a block of a strong
// edge: two passes at half resolution find the strong edges and spread them over that reach. Blocking shows as steps
// on the 8 x 8 grid that are larger than the steps beside them: two passes at an eighth measure each block's. The last
// pass then smooths with a sigma filter, whose weights fall with the difference from the centre so that edges stay,
// where the mosquito map says so, and filters across block edges that are small steps between flat sides (not image
// edges), as the loop filters of the block-coding standards do, by as much as the block map says.
#include "shaders/programs/program.h"

namespace zyl::programs {
namespace {
namespace prepass {

constexpr int kBlock = 8;
constexpr int kDecayRows = 32;  // weights for differences of 0 to 31 levels, from register 3 on
constexpr float kLevel = 1.0f / 255;

Int2 SourceTexel(const Pixel& p) { return p.Tex(0).TexelAt(p.Coord()); }
float LumaAt(const Texture& luma, Int2 at) { return luma.Load(at).x; }

// The range of the source over the 4 x 4 pixels around a half-resolution pixel.
float RangeAround(const Texture& luma, Int2 corner) {
  float low = 1, high = 0;
  for (int dy = -1; dy <= 2; ++dy) {
    for (int dx = -1; dx <= 2; ++dx) {
      const float value = LumaAt(luma, corner + Int2{dx, dy});
      low = Min(low, value);
      high = Max(high, value);
    }
  }
  return high - low;
}

// The weight of a neighbour that differs by `difference` (0 to 1).
float DecayWeight(const Pixel& p, float difference) {
  const int levels = static_cast<int>(Round(Abs(difference) * 255));
  return levels < kDecayRows ? p.Const(3 + levels).x : 0;
}

}  // namespace prepass

using namespace prepass;

// Half resolution: how strong an edge lies at each pixel, from 0 below `low` to 1 at `high`.
void MosquitoEdges(const Pixel& p) {
  const Float4 c = p.Const(1);
  const float high = c.x, low = c.y;
  const float range = RangeAround(p.Tex(0), SourceTexel(p));
  p.Write(Saturate((range - low) / Max(high - low, kLevel)));
}
ZYL_PROGRAM(MosquitoEdges, ShaderId::MosquitoEdges);

// Half resolution: the edges spread over a block and a little more, fading by `weight` with each pixel of distance.
void MosquitoMap(const Pixel& p) {
  const Float4 c = p.Const(1);
  const int reach = kBlock / 2 + static_cast<int>(Clamp(c.x, 0.0f, 4.0f));
  const float weight = Saturate(c.y);
  const Int2 at = SourceTexel(p);
  float map = 0;
  for (int dy = -reach; dy <= reach; ++dy) {
    for (int dx = -reach; dx <= reach; ++dx) {
      const float fade = 1 - (1 - weight) * static_cast<float>(Max(Abs(dx), Abs(dy))) / static_cast<float>(reach);
      map = Max(map, p.Tex(0).Load(at + Int2{dx, dy}).x * fade);
    }
  }
  p.Write(map);
}
ZYL_PROGRAM(MosquitoMap, ShaderId::MosquitoMap);

// An eighth: each block's blockiness in levels, the mean step across its left and top edges beyond the mean step
// inside it.
void MosquitoBlockMeasure(const Pixel& p) {
  const Texture luma = p.Tex(0);
  const Int2 corner = SourceTexel(p);
  const Int2 size = luma.Size();
  const auto at = [&](int x, int y) { return LumaAt(luma, corner + Int2{x, y}) * 255; };
  float across = 0, inside = 0;
  int edges = 0;
  for (int i = 0; i < kBlock; ++i) {
    if (corner.x > 0) {
      across += Abs(at(0, i) - at(-1, i));
      ++edges;
    }
    if (corner.y > 0) {
      across += Abs(at(i, 0) - at(i, -1));
      ++edges;
    }
    for (int j = 1; j < kBlock; ++j) inside += Abs(at(j, i) - at(j - 1, i)) + Abs(at(i, j) - at(i, j - 1));
  }
  const bool whole = corner.x + kBlock <= size.x && corner.y + kBlock <= size.y;
  const float measure =
      edges == 0 || !whole ? 0 : across / static_cast<float>(edges) - 0.5f * inside / (2 * kBlock * (kBlock - 1));
  p.Write(Max(measure, 0.0f));
}
ZYL_PROGRAM(MosquitoBlockMeasure, ShaderId::MosquitoBlockMeasure);

// An eighth: the share of a full deblocking that each block gets; at full strength a block whose steps stand out by
// 4 levels gets all of it.
void MosquitoBlockMap(const Pixel& p) {
  const float strength = p.Const(1).x;
  const float measure = p.Tex(0).Load(SourceTexel(p)).x;
  p.Write(Saturate((measure + 0.5f) / 2 * strength / 0.2f));
}
ZYL_PROGRAM(MosquitoBlockMap, ShaderId::MosquitoBlockMap);

void MosquitoSmooth(const Pixel& p) {
  const Texture luma = p.Tex(0);
  const Int2 at = SourceTexel(p);
  const Float4 mosquito = p.Const(1), block = p.Const(2);
  const float centre = LumaAt(luma, at);

  // The sigma filter over 3 x 3, where there is ringing.
  const float ringing = Saturate(p.Tex(1).Load(at / 2).x * mosquito.x + mosquito.y);
  float value = centre;
  if (ringing > 0) {
    float sum = 0, weights = 0;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        const float neighbour = LumaAt(luma, at + Int2{dx, dy});
        const float weight = DecayWeight(p, neighbour - centre);
        sum += weight * neighbour;
        weights += weight;
      }
    }
    if (weights > 0) value += ringing * (sum / weights - centre);
  }

  // Across the block edge next to this pixel, if any: p3 p2 p1 p0 | q0 q1 q2 q3, with this pixel among the six
  // in the middle.
  const float share = Saturate(p.Tex(2).Load(at / kBlock).x * block.x + block.y);
  if (share > 0) {
    float correction = 0;
    for (const Int2 axis : {Int2{1, 0}, Int2{0, 1}}) {
      const int offset = (axis.x != 0 ? at.x : at.y) % kBlock;
      if (offset >= 3 && offset < kBlock - 3) continue;
      const int side = offset < 3 ? offset : offset - kBlock;  // 0, 1, 2 after the edge; -1, -2, -3 before it
      const Int2 q0 = at - axis * side;
      const int along = axis.x != 0 ? q0.x : q0.y, extent = axis.x != 0 ? luma.Size().x : luma.Size().y;
      if (along < 4 || along + 4 > extent) continue;
      float s[8];  // p3 .. p0, q0 .. q3
      for (int i = 0; i < 8; ++i) s[i] = LumaAt(luma, q0 + axis * (i - 4));
      const float p0 = s[3], p1 = s[2], p2 = s[1], q0v = s[4], q1 = s[5], q2 = s[6];
      const float step = q0v - p0;
      // A small step between two flat sides is a block edge; anything else is the picture's. Both limits grow with
      // the share, as the loop filters' grow with the quantiser.
      const float stepLimit = (4 + 24 * share) * kLevel, flatLimit = (2 + 6 * share) * kLevel;
      if (Abs(step) >= stepLimit || Abs(p1 - p0) >= flatLimit || Abs(q1 - q0v) >= flatLimit) continue;
      const float own = s[4 + side];
      float filtered = own;
      if (Abs(p2 - p0) < flatLimit && Abs(q2 - q0v) < flatLimit && Abs(step) < stepLimit / 4 + 2 * kLevel) {
        // Both sides smooth: the strong filter, over three pixels each side.
        const float p3 = s[0], q3 = s[7];
        const float table[6] = {(2 * p3 + 3 * p2 + p1 + p0 + q0v) / 8,
                                (p2 + p1 + p0 + q0v) / 4,
                                (p2 + 2 * p1 + 2 * p0 + 2 * q0v + q1) / 8,
                                (p1 + 2 * p0 + 2 * q0v + 2 * q1 + q2) / 8,
                                (p0 + q0v + q1 + q2) / 4,
                                (2 * q3 + 3 * q2 + q1 + q0v + p0) / 8};
        filtered = table[side + 3];
      } else if (side >= -2 && side <= 1) {
        const float delta = Clamp((4 * step + (p1 - q1)) / 8, -Abs(step), Abs(step));
        filtered = own + (side == 0 ? -delta : side == -1 ? delta : side == 1 ? -delta / 2 : delta / 2);
      }
      correction += share * (filtered - own);
    }
    value += correction;
  }
  p.Write(Saturate(value + block.z));
}
ZYL_PROGRAM(MosquitoSmooth, ShaderId::MosquitoSmooth);

}  // namespace
}  // namespace zyl::programs
