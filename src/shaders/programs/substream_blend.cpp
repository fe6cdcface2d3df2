// An AYUV sub-stream over video, by its straight alpha.
#include "shaders/programs/program.h"
#include "shaders/programs/resample.h"
#include "shaders/programs/yuv.h"

namespace zyl::programs {
namespace {

// The sub-stream is bound so that the plane's own components come first. The target is read where the vertex program
// puts the pixel within the size that the launcher gives.
void BlendPlane(const Pixel& p) {
  const Texture substream = p.Tex(1);
  const Float4 over = substream.SampleAt(MovedCentreIn(p, substream, 1));
  p.Write(Lerp(p.Tex(0).Sample(p.Centre(0)), over, over.w));
}
ZYL_PROGRAM(BlendPlane, ShaderId::BlendOverlayPlane, ShaderId::BlendSubstreamPlane);

// The sub-stream is bound as Y, U, A, V. The two pixels of an element each give half of its chroma.
void BlendPacked(const Pixel& p) {
  const Texture substream = p.Tex(1);
  const Float4 video = p.Tex(0).Load(p.position);
  const auto blended = [&](int k, float luma) {
    const Float4 over = substream.SampleAt(MovedCentreIn(p, substream, 1) + PackedOffset(p, substream, k, 2, 1));
    return Lerp(Float4{luma, video.y, 0, video.w}, over, over.z);
  };
  const Float4 first = blended(0, video.x);
  const Float4 second = blended(1, video.z);
  p.Write({first.x, (first.y + second.y) / 2, second.x, (first.w + second.w) / 2});
}
ZYL_PROGRAM(BlendPacked, ShaderId::BlendSubstreamPacked);

// A pixel shows either the video or the border colour, so that the filter does not smear one into the other.
auto BlendToRgb(const Launch& launch) {
  const auto convert = launch.Const<YuvToRgbConversion>(0);
  const Texture luma = launch.Tex(0).With(kBilinearClamp);
  const Texture chroma = launch.Tex(1).With(kBilinearClamp);
  const Texture substream = launch.Tex(2);
  const ChromaGrid inChroma(luma, chroma);
  constexpr Int2 kOutside{-1, -1};
  const Float4 background = convert(Join(launch.Tex(0).Load(kOutside).x, launch.Tex(1).Load(kOutside).xy()));
  return [=](const Pixel& p) {
    const Float2 at = MovedCentreIn(p, luma);
    const Float4 under = Inside(ToInt(Floor(at)), luma.Size())
                             ? convert(Join(luma.SampleAt(at).x, chroma.SampleAt(inChroma(at)).xy()))
                             : background;
    const Float4 over = substream.SampleAt(CentreIn(p, substream, 1));
    p.Write(Lerp(under, Join(convert.matrix * over.xyz(), 1.0f), over.w));
  };
}
ZYL_PROGRAM(BlendToRgb, ShaderId::BlendSubstreamToRgb);

}  // namespace
}  // namespace zyl::programs
