// YUV to RGB by a matrix, with scaling.
#include "shaders/programs/program.h"
#include "shaders/programs/resample.h"
#include "shaders/programs/yuv.h"

namespace zyl::programs {
namespace {

// A position in texels of `texture`, kept half a texel inside the source rectangle.
Float2 InsideSourceOf(const Texture& texture, Float2 at, Float4 source) {
  const Float2 size = ToFloat(texture.Size());
  return InsideSource(at / size, Min(source.xy(), source.zw()), Max(source.xy(), source.zw()), texture.Size()) * size;
}

// Luma and chroma are two planes, or two views of a packed one. The launch that offsets the second coordinate, for
// chroma that is sited on the left, is also the one that moves its source on by half a texel. Register 4 holds two
// corners of the source rectangle, in the coordinates of the first texture.
auto YuvToRgb(const Launch& launch) {
  const auto convert = launch.Const<YuvToRgbConversion>(0);
  const Float4 source = launch.Const(4);
  const Texture luma = launch.Tex(0);
  const Texture chroma = launch.Tex(1);
  const ChromaGrid leftSited(luma, chroma, kLeftSited);
  const ChromaGrid centreSited(luma, chroma, kCentreSited);
  return [=](const Pixel& p) {
    const bool offset = p.Coord(1).x > p.Coord(0).x;
    const Float2 at = offset ? MovedCentreIn(p, luma) : CentreIn(p, luma);
    const Float2 inChroma = offset ? leftSited(at) : centreSited(at);
    p.Write(convert(Join(luma.SampleAt(InsideSourceOf(luma, at, source)).x,
                         chroma.SampleAt(InsideSourceOf(chroma, inChroma, source)).xy())));
  };
}
ZYL_PROGRAM(YuvToRgb, ShaderId::YuvToRgb);

// The planes come in the order of memory: Y, V, U.
auto PlanarYuvToRgb(const Launch& launch) {
  const auto convert = launch.Const<YuvToRgbConversion>(0);
  const Texture y = launch.Tex(0);
  const Texture v = launch.Tex(1);
  const Texture u = launch.Tex(2);
  const ChromaGrid inChroma(y, u, kCentreSited);
  return [=](const Pixel& p) {
    const Float2 at = CentreIn(p, y);
    p.Write(convert({y.SampleAt(at).x, u.SampleAt(inChroma(at)).x, v.SampleAt(inChroma(at)).x}));
  };
}
ZYL_PROGRAM(PlanarYuvToRgb, ShaderId::PlanarYuvToRgb);

// Four taps for the luma, bilinear chroma. Register 6 holds two corners of the source rectangle, as register 4 does
// for the bilinear program.
auto BicubicYuvToRgb(const Launch& launch) {
  const YuvToRgbConversion convert{launch.Const<Matrix3x4>(0), launch.Const(5).x};
  const Float4 source = launch.Const(6);
  const FourTapYuv yuv(launch.Tex(0), launch.Tex(1), launch.Tex(2), Min(source.xy(), source.zw()),
                       Max(source.xy(), source.zw()));
  return [=](const Pixel& p) { p.Write(convert(yuv(p))); };
}
ZYL_PROGRAM(BicubicYuvToRgb, ShaderId::BicubicYuvToRgb);

}  // namespace
}  // namespace zyl::programs
