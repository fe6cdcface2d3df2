// Half-pixel refinement of block vectors. Two passes interpolate the reference at the half positions with the
// six-tap filter (1, -5, 20, 20, -5, 1) / 32 of H.264: across and down into the two halves of the first plane, and
// from the horizontal half positions down again into the second plane for the diagonal ones. The third pass tries
// the eight half positions around each block's vector and keeps the one with the smallest sum of absolute
// differences.
#include <array>

#include "shaders/block_search_records.h"
#include "shaders/programs/program.h"

namespace zyl::programs {
namespace {

// Registers 2 to 5 of the interpolation passes, a value at the start of each.
struct InterpolationConstants {
  Uint4 reserved[2];
  Uint4 width;
  Uint4 height;
  Uint4 fromPitchWords;
  Uint4 toPitchWords;
};

// Registers 8 to 12 of the refinement.
struct RefineConstants {
  Uint4 reserved[8];
  Uint4 range;
  Uint4 blocksX;
  Uint4 blocksY;
  Uint4 height;
  Uint4 blockSize;  // across, down
};

// One byte of a plane of bytes, its edges repeated.
int ByteAt(const Buffer& plane, int pitch, int width, int height, int x, int y) {
  x = Clamp(x, 0, width - 1);
  y = Clamp(y, 0, height - 1);
  return static_cast<int>(plane.LoadAt<uint8_t>(int64_t{y} * pitch + x));
}

template <class At>
int SixTap(At at) {
  const int sum = at(-2) - 5 * at(-1) + 20 * at(0) + 20 * at(1) - 5 * at(2) + at(3);
  return Clamp((sum + 16) >> 5, 0, 255);
}

// One pass of interpolation, from the plane of bytes of the second buffer into the first. `interpolate(tap)` gives
// the values of a pixel, where `tap(dx, dy)` reads the source around it; they are stored `height` rows apart.
template <class Interpolate>
void InterpolatePass(const Group& g, Interpolate interpolate) {
  const auto c = g.Constants<InterpolationConstants>(1);
  const Buffer& to = g.Buf(0);
  const Buffer& from = g.Buf(1);
  const int w = static_cast<int>(c.width.x), h = static_cast<int>(c.height.x);
  const int fromPitch = static_cast<int>(c.fromPitchWords.x) * 4, toPitch = static_cast<int>(c.toPitchWords.x) * 4;
  g.ForEachThread([&](const Thread& t) {
    const int x = t.id.x, y = t.id.y;
    if (x >= w || y >= h) return;
    const auto tap = [&](int dx, int dy) { return ByteAt(from, fromPitch, w, h, x + dx, y + dy); };
    int row = y;
    for (const int value : interpolate(tap)) {
      to.StoreAt(int64_t{row} * toPitch + x, static_cast<uint8_t>(value));
      row += h;
    }
  });
}

void InterpolateHalves(const Group& g) {
  InterpolatePass(g, [](auto tap) {
    return std::array{SixTap([&](int i) { return tap(i, 0); }), SixTap([&](int i) { return tap(0, i); })};
  });
}
ZYL_PROGRAM(InterpolateHalves, ShaderId::HalfPelInterpolateFirst);

// The upper half of the first plane holds the horizontal half positions.
void InterpolateDiagonals(const Group& g) {
  InterpolatePass(g, [](auto tap) { return std::array{SixTap([&](int i) { return tap(0, i); })}; });
}
ZYL_PROGRAM(InterpolateDiagonals, ShaderId::HalfPelInterpolateSecond);

// A luma texture bound a word of four pixels to a texel.
int LumaAt(const Texture& plane, Int2 size, int x, int y) {
  x = Clamp(x, 0, size.x - 1);
  y = Clamp(y, 0, size.y - 1);
  return static_cast<int>(UnpackBytes(plane.LoadUint({x / 4, y}).x)[x % 4]);
}

void RefineHalves(const Group& g) {
  const auto c = g.Constants<RefineConstants>(1);
  const Texture& source = g.Tex(0);
  const Texture& reference = g.Tex(1);
  const Texture& halves = g.Tex(2);
  const Texture& diagonals = g.Tex(3);
  const Buffer& results = g.Buf(0);
  const int index = g.id.y * static_cast<int>(c.blocksX.x) + g.id.x;
  if (g.id.x >= static_cast<int>(c.blocksX.x) || g.id.y >= static_cast<int>(c.blocksY.x)) return;
  auto result = results.Load<MotionSearchBlockResult>(index);
  const int h = static_cast<int>(c.height.x);
  const Int2 size = {source.Size().x * 4, h};
  const int bw = Max(static_cast<int>(c.blockSize.x), 1), bh = Max(static_cast<int>(c.blockSize.y), 1);
  const Int2 corner = result.position - Int2{bw / 2, bh / 2};

  // The reference at half position (2x + hx, 2y + hy), hx and hy 0 or 1.
  const auto at = [&](int hx, int hy, int x, int y) {
    if (hx == 0 && hy == 0) return LumaAt(reference, size, x, y);
    if (hy == 0) return LumaAt(halves, size, x, y);
    if (hx == 0) return LumaAt(halves, {size.x, 2 * h}, x, Clamp(y, 0, h - 1) + h);
    return LumaAt(diagonals, size, x, y);
  };
  const auto cost = [&](Int2 motion) {
    const Int2 whole = motion >> 1, half = motion & 1;
    uint32_t sum = 0;
    for (int y = 0; y < bh; ++y)
      for (int x = 0; x < bw; ++x)
        sum += static_cast<uint32_t>(Abs(LumaAt(source, size, corner.x + x, corner.y + y) -
                                         at(half.x, half.y, corner.x + x + whole.x, corner.y + y + whole.y)));
    return sum;
  };

  const int reach = 2 * Max(static_cast<int>(c.range.x) / 2, 1);
  const Int2 start = result.motion;
  Int2 best = start;
  uint32_t bestCost = cost(start);
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      const Int2 motion = start + Int2{dx, dy};
      if ((dx == 0 && dy == 0) || MaxOf(Abs(motion)) > reach) continue;
      if (const uint32_t candidate = cost(motion); candidate < bestCost) {
        bestCost = candidate;
        best = motion;
      }
    }
  }
  result.motion = best;
  result.bestSAD = Min(result.bestSAD, bestCost);
  result.nextBestSAD = Max(result.nextBestSAD, result.bestSAD);
  result.maxSAD = Max(result.maxSAD, result.nextBestSAD);
  results.Store(index, result);
}
ZYL_PROGRAM(RefineHalves, ShaderId::HalfPelRefine);

}  // namespace
}  // namespace zyl::programs
