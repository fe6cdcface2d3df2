// The warps of image stabilisation, as warp.h maps and samples them. The fusion takes, for each pixel, the first frame
// of its list whose transform lands inside that frame's trusted area, so that the border a warp uncovers is filled from
// the nearest neighbour that saw it. The kernels warp one frame and fill that border from the frame's own edge.
#include "shaders/kernels/warp_fuse.h"

#include "shaders/programs/kernel.h"
#include "shaders/programs/warp.h"

namespace zyl::programs {
namespace {

constexpr int kWarpFrames = 7;

using warp::CubicTaps;
using warp::TableTaps;

// A frame's affine map from two constant rows: x' = r0.x u + r0.y v + r0.w, y' = r1.x u + r1.y v + r1.w.
warp::Affine WarpRows(Float4 first, Float4 second) {
  return {{first.x, first.y, second.x, second.y}, {first.w, second.w}};
}

template <class Taps>
Float4 SampleBicubic(const Texture& texture, Float2 position, Taps taps) {
  return warp::SampleBicubic([&](Int2 at) { return texture.Load(at); }, position, taps);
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
  const warp::Affine rows = WarpRows(p.Const(0), p.Const(1));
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
    const warp::Affine rows = WarpRows(p.Const(2 * k), p.Const(2 * k + 1));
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

// Side by side: left of the split the shown frame as it came, enlarged about the centre as much as the stabilised
// picture is, so that both halves show the scene at one size; right of it the stabilised picture. Register 20 holds
// the split, as a share of half the width; register 21 the enlargement's zoom, below 1 for a larger picture.
void FuseDemo(const Pixel& p) {
  const Float2 pixel = ToFloat(p.position) + 0.5f;
  const Float2 size = p.Const(14).xy();
  const float split = Clamp(p.Const(20).y, 0.0f, 1.0f) * 0.5f;
  if (pixel.x < size.x * split) {
    const float zoom = p.Const(21).x > 0 ? p.Const(21).x : 1.0f;
    const Float2 centre = size * 0.5f;
    p.Write(SampleBicubic(p.Tex(0), centre + (pixel - centre) * zoom, CubicTaps));
    return;
  }
  p.Write(FuseAt(p, pixel, kWarpFrames, kWarpFrames));
}
ZYL_PROGRAM(FuseDemo, ShaderId::WarpFuseDemoLuma, ShaderId::WarpFuseDemoChroma);

// One frame, warped. Inside the trusted area each pixel is read where its transform lands, brought back to the area's
// edge where it lands beyond, so that the border a shake uncovers repeats the frame's nearest trusted pixels; the band
// outside the area, which the fusion leaves alone, may read the frame anywhere in the rectangle. Luma and chroma alike:
// the channels of the plane pass through.
void WarpBorderFill(const Thread& t, const WarpFuseArguments<OnGpu>& a) {
  const Int2 position = ToInt(Float2{a.left, a.rect.y}) + t.Position();
  const Float2 pixel = ToFloat(position) + 0.5f;
  if (!InsideRect(pixel, a.rect)) return;
  const Float4 area = InsideRect(pixel, a.inner) ? a.inner : a.rect;
  const Float2 mapped = warp::Affine{a.matrix, a.translation}.Map(pixel, a.size);
  const Float2 from = Clamp(mapped, area.xy() + 0.5f, Max(area.zw() - 0.5f, area.xy() + 0.5f));
  const Int2 first = ToInt(Floor(a.rect.xy())), last = Max(ToInt(Floor(a.rect.zw() - 0.5f)), first);
  const auto load = [&](Int2 at) { return a.input.Load(Clamp(at, first, last)); };
  const auto taps = [&](float phase) { return TableTaps(a.filterTable, phase); };
  a.output.Store(position, warp::SampleBicubic(load, from, taps));
}
ZYL_KERNEL(WarpBorderFill, KernelId::WarpFuseY, KernelId::WarpFuseUv);

}  // namespace
}  // namespace zyl::programs
