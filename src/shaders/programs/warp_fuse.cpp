// The warps of image stabilisation. Each output pixel is mapped through a frame's affine transform, whose positions
// are measured from the picture's centre in picture widths, and the frame is read there by bicubic convolution. The
// fusion takes, for each pixel, the first frame of its list whose transform lands inside that frame's trusted area,
// so that the border a warp uncovers is filled from the nearest neighbour that saw it.
#include "shaders/programs/program.h"

namespace zyl::programs {
namespace {

constexpr int kWarpFrames = 7;

// A frame's affine map from two constant rows: x' = r0.x u + r0.y v + r0.w, y' = r1.x u + r1.y v + r1.w.
struct WarpRows {
  Float4 first, second;

  // From a pixel of the target to a position in the frame, in pixels, both of a plane of `size`.
  Float2 Map(Float2 pixel, Float2 size) const {
    const float unit = size.x;
    const Float2 centred = (pixel - size * 0.5f) / unit;
    const Float2 mapped = {first.x * centred.x + first.y * centred.y + first.w,
                           second.x * centred.x + second.y * centred.y + second.w};
    return mapped * unit + size * 0.5f;
  }
};

// The cubic convolution kernel with a = -0.6, at the four taps around a phase.
Float4 CubicTaps(float t) {
  constexpr float a = -0.6f;
  const auto near = [](float x) { return ((a + 2) * x - (a + 3)) * x * x + 1; };
  const auto far = [](float x) { return ((a * x - 5 * a) * x + 8 * a) * x - 4 * a; };
  const Float4 taps = {far(1 + t), near(t), near(1 - t), far(2 - t)};
  return taps / Sum(taps);
}

// Taps of a 128-phase table, one texel of four weights for each phase.
Float4 TableTaps(const Texture& table, float t) {
  constexpr int kPhases = 128;
  return table.Load({Min(static_cast<int>(t * kPhases), kPhases - 1), 0});
}

// Bicubic at a position in pixels, where pixel (i, j) has its centre at (i + 0.5, j + 0.5).
template <class Taps>
Float4 SampleBicubic(const Texture& texture, Float2 position, Taps taps) {
  const Float2 at = position - 0.5f;
  const Int2 base = ToInt(Floor(at));
  const Float2 phase = at - Floor(at);
  const Float4 wx = taps(phase.x), wy = taps(phase.y);
  Float4 sum{};
  for (int j = 0; j < 4; ++j) {
    Float4 row{};
    for (int i = 0; i < 4; ++i) row = row + texture.Load(base + Int2{i - 1, j - 1}) * wx[i];
    sum = sum + row * wy[j];
  }
  return Clamp(sum, 0.0f, 1.0f);
}

// The area of a frame that the warps trust: its rectangle less the border, from the margins of each edge.
bool InsideMargins(Float2 position, Float2 size, Float4 margins) {
  return position.x >= margins.x && position.y >= margins.y && position.x <= size.x - margins.z &&
         position.y <= size.y - margins.w;
}

bool InsideRect(Float2 pixel, Float4 rect) {
  return pixel.x >= rect.x && pixel.y >= rect.y && pixel.x < rect.z && pixel.y < rect.w;
}

// One frame, warped; what lies outside its trusted area takes the background colour, whose channels run luma, the
// two chroma values, alpha.
void WarpFrame(const Pixel& p) {
  const WarpRows rows{p.Const(0), p.Const(1)};
  const Float2 size = p.Const(2).xy();
  const Float4 margins = p.Const(4);
  const Float4 background = p.Const(5);
  const Float2 pixel = ToFloat(p.position) + 0.5f;
  const Float2 from = rows.Map(pixel, size);
  if (!InsideMargins(from, size, margins)) {
    p.Write(p.Id() == ShaderId::WarpChroma ? Float4{background.y, background.z, 0, 1} : Splat(background.x));
    return;
  }
  p.Write(SampleBicubic(p.Tex(0), from, CubicTaps));
}
ZYL_PROGRAM(WarpFrame, ShaderId::WarpLuma, ShaderId::WarpChroma);

// The first of `frames` listed frames that covers the pixel, inside the area that is fused; outside it the first frame
// alone; the fill where none does.
Float4 FuseAt(const Pixel& p, Float2 pixel, int frames, int tableSlot) {
  const Float2 size = p.Const(14).xy();
  const Float4 margins = p.Const(18);
  const Float4 fused = p.Const(19);
  // The chroma border fill has no table, and computes the same taps.
  const bool tabled = p.HasTex(tableSlot);
  const Texture table = tabled ? p.Tex(tableSlot) : Texture();
  const auto taps = [&](float t) { return tabled ? TableTaps(table, t) : CubicTaps(t); };
  const bool fusing = InsideRect(pixel, fused);
  for (int k = 0; k < frames; ++k) {
    const WarpRows rows{p.Const(2 * k), p.Const(2 * k + 1)};
    const Float2 from = rows.Map(pixel, size);
    if (!fusing || InsideMargins(from, size, margins)) return SampleBicubic(p.Tex(k), from, taps);
  }
  const Float4 fill = p.Const(16);
  return {fill.x, fill.y, fill.z, 1};
}

void FuseFrames(const Pixel& p) { p.Write(FuseAt(p, ToFloat(p.position) + 0.5f, kWarpFrames, kWarpFrames)); }
ZYL_PROGRAM(FuseFrames, ShaderId::WarpFuseLuma, ShaderId::WarpFuseChroma);

// The chips with border-fill programs of their own read the shown frame alone.
void FillBorder(const Pixel& p) { p.Write(FuseAt(p, ToFloat(p.position) + 0.5f, 1, 1)); }
ZYL_PROGRAM(FillBorder, ShaderId::WarpBorderFillLuma, ShaderId::WarpBorderFillChroma);

// Side by side: left of the split the shown frame as it came, right of it the stabilised picture.
void FuseDemo(const Pixel& p) {
  const Float2 pixel = ToFloat(p.position) + 0.5f;
  const Float2 size = p.Const(14).xy();
  const float split = Clamp(p.Const(21).x, 0.0f, 1.0f) * 0.5f;
  if (pixel.x < size.x * split) {
    p.Write(p.Tex(0).Load(p.position));
    return;
  }
  p.Write(FuseAt(p, pixel, kWarpFrames, kWarpFrames));
}
ZYL_PROGRAM(FuseDemo, ShaderId::WarpFuseDemoLuma, ShaderId::WarpFuseDemoChroma);

}  // namespace
}  // namespace zyl::programs
