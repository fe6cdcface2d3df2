// The compositor's scaler for a lone two-plane video: separable polyphase filtering, then the colour matrix.
#include "shaders/kernels/composition.h"
#include "shaders/programs/kernel.h"
#include "shaders/programs/resample.h"

namespace zyl::programs::composition {
namespace {

using Arguments = CompositionScalerArguments<OnGpu>;

// The table's weights pass no more than half the source's band however far the picture shrinks, so each filtered value
// stands for two texels: beyond a shrink by two the values are averaged over the output pixel's `footprint` (in
// texels), no more than two texels apart.
constexpr float kTexelsPerValue = 2;

// `at` counts texels, whose centres lie on whole numbers. Nothing outside `first` to `last` is read.
Float4 Filter(const Texture& texture, const Buffer& table, Float2 at, Float2 footprint, Int2 first, Int2 last) {
  return AverageOverFootprint(at, footprint, footprint / kTexelsPerValue, [&](Float2 value) {
    const auto [texel, phase] = ToPhases(value + 0.5f, kCompositionScalerPhases);
    return Convolve<kCompositionScalerTaps>(texel - 1, table.Load<Float4>(phase.x), table.Load<Float4>(phase.y),
                                            [&](Int2 tap) { return texture.Load(Clamp(tap, first, last)); });
  });
}

Float2 Transform(Float4 rowX, Float4 rowY, Float2 at) {
  const Float3 point{at.x, at.y, 1};
  return {Dot(rowX.xyz(), point), Dot(rowY.xyz(), point)};
}

// How far a step of `step` moves through the rows' transform, whatever its sign.
Float2 Reach(Float4 rowX, Float4 rowY, Float2 step) { return Abs(Float2{Dot(rowX.xy(), step), Dot(rowY.xy(), step)}); }

// Each item makes `deltaDstY` rows of one column.
auto ScaleAndConvert(const Launch&, const Arguments& a) {
  const auto toRgb = a.pCSCMatrix.Load<Matrix3x4>(0);
  const Int2 size = a.rectDst.zw() - a.rectDst.xy();
  // A decoder's surface may be larger than its picture, and holds anything there.
  const Int2 last = Int2{a.isWidthGreater ? a.rtSrcRight : a.dataSrc.Size().x,
                         a.isHeightGreater ? a.rtSrcBottom : a.dataSrc.Size().y} -
                    1;
  // Nor is anything above or left of the source rectangle, which a cropped picture has.
  const Int2 first = Max(ToInt(Floor(a.rectSrc.xy())), 0);
  // The scale spans the rectangles from first to last pixel centre, (S - 1) / (D - 1). Mapped so, the picture would
  // stretch by up to half a source pixel at its edges; each output pixel is centred instead on the middle of the S / D
  // texels that it covers, as any filtered scaler has it.
  const Float2 ratio = (a.scale * (ToFloat(size) - 1.0f) + 1.0f) / ToFloat(size);
  // What one output pixel covers of the source, along each of its axes.
  const auto cover = [&](Float2 step) { return Reach(a.mrrX, a.mrrY, Reach(a.rotatedX, a.rotatedY, step)); };
  const Float2 footprint = cover({ratio.x, 0}) + cover({0, ratio.y});

  return [=](const Thread& t) {
    for (int row = 0; row < a.deltaDstY; ++row) {
      const Int2 pixel{t.id.x, t.id.y * a.deltaDstY + row};
      if (!Inside(pixel, size)) return;
      const Float2 turned = Transform(a.rotatedX, a.rotatedY, (ToFloat(pixel) + 0.5f) * ratio - 0.5f);
      const Float2 at = a.rectSrc.xy() + Transform(a.mrrX, a.mrrY, turned);
      const float luma = Filter(a.dataSrc, a.pCoef, at, footprint, first, last).x;
      const Float4 chroma =
          Filter(a.dataSrcUV, a.pCoef, (at + a.srcChromaCositing) / 2.0f, footprint / 2.0f, first / 2, last / 2);
      a.dataDst.Store(a.rectDst.xy() + pixel, Join(Pow(toRgb * (Join(luma, chroma.xy()) * a.normFactor), a.gamma), 1));
    }
  };
}
ZYL_KERNEL(ScaleAndConvert, KernelId::RttP010PolyphaseCsc44);

}  // namespace
}  // namespace zyl::programs::composition
