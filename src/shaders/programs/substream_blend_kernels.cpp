// An AYUV sub-stream over video by its straight alpha, by kernels. Its pixels lie in memory as V, U, Y, A.
#include "shaders/kernels/substream_blend.h"
#include "shaders/programs/kernel.h"
#include "shaders/programs/yuv.h"

namespace zyl::programs {
namespace {

// Gives Y, U and V of `video` under the sub-stream's pixel at `offset` from the source's corner, from 0 to 255.
template <class Arguments>
Float3 Blend(const Arguments& a, Int2 offset, Float3 video) {
  const Float4 over = ToFloat(a.substream.LoadUint(Int2{a.sourceX, a.sourceY} + offset)).zyxw();
  return Lerp(video, over.xyz(), over.w / 255);
}

void BlendLuma(const Thread& t, const BlendPlaneArguments<OnGpu>& a) {
  const Int2 position = Int2{a.destX, a.destY} + t.Position();
  const float luma = Blend(a, t.Position(), {ToFloat(a.video.LoadUint(position).x)}).x;
  a.output.StoreUint(position, {ToUint(Round(luma))});
}
ZYL_KERNEL(BlendLuma, KernelId::SubstreamBlendNv12Y);

// The four pixels each give a quarter of their chroma, so that the colour of a transparent one does not show.
void BlendChroma(const Thread& t, const BlendPlaneArguments<OnGpu>& a) {
  const Int2 position = Int2{a.destX, a.destY} + t.Position();
  const Float3 video = Join(0.0f, ToFloat(a.video.LoadUint(position).xy()));
  Float2 sum;
  for (Int2 pixel : {Int2{0, 0}, {1, 0}, {0, 1}, {1, 1}}) sum += Blend(a, 2 * t.Position() + pixel, video).yz();
  a.output.StoreUint(position, Join(ToUint(Round(sum / 4.0f)), {}));
}
ZYL_KERNEL(BlendChroma, KernelId::SubstreamBlendNv12Uv);

// An odd left edge or width leaves a texel more than there are items; the last item takes that too.
void BlendYuy2(const Thread& t, const BlendYuy2Arguments<OnGpu>& a) {
  const int own = (a.destX >> 1) + t.id.x;
  const int last = t.id.x == a.width / 2 - 1 ? (a.destX + a.width - 1) >> 1 : own;
  for (Int2 position{own, a.destY + t.id.y}; position.x <= last; ++position.x) {
    const Float4 texel = ToFloat(a.video.LoadUint(position));
    const auto blended = [&](int k, float luma) {
      const int x = 2 * position.x + k - a.destX;
      const Float3 video{luma, texel.y, texel.w};
      return x >= 0 && x < a.width ? Blend(a, {x, t.id.y}, video) : video;
    };
    const Float3 first = blended(0, texel.x), second = blended(1, texel.z), mean = (first + second) / 2.0f;
    a.output.StoreUint(position, ToUint(Round(Float4{first.x, mean.y, second.x, mean.z})));
  }
}
ZYL_KERNEL(BlendYuy2, KernelId::SubstreamBlendYuy2);

// Both rectangles are a corner and a size.
struct Layer {
  bool Covers(Int2 position) const { return Inside(position - dest.xy(), dest.zw()); }
  // `fraction` runs from 0 to 1 across the region.
  Float2 SourceAt(Float2 fraction) const { return ToFloat(source.xy()) + fraction * ToFloat(source.zw()); }

  Int4 source;
  Int4 dest;
};

// No texel at or beyond `limit` reaches the filter.
Float2 Before(Float2 at, Int2 limit) { return Min(at, ToFloat(limit) - 0.5f); }

// The gamma is for the video and the background; the sub-stream keeps its colours.
auto BlendAndCsc(const Launch&, const BlendAndCscArguments<OnGpu>& a) {
  const YuvToRgbConversion convert = {{{{a.redY, a.redU, a.redV, a.redOffset},
                                        {a.greenY, a.greenU, a.greenV, a.greenOffset},
                                        {a.blueY, a.blueU, a.blueV, a.blueOffset}}},
                                      a.gamma};
  const Layer video = {{a.videoSourceX, a.videoSourceY, a.videoSourceWidth, a.videoSourceHeight},
                       {a.videoDestX, a.videoDestY, a.videoDestWidth, a.videoDestHeight}};
  const Layer substream = {{a.subSourceX, a.subSourceY, a.subSourceWidth, a.subSourceHeight},
                           {a.subDestX, a.subDestY, a.subDestWidth, a.subDestHeight}};
  const Float4 background = convert({a.backgroundY, a.backgroundU, a.backgroundV});
  const ChromaGrid inChroma(a.luma, a.chroma);
  const Int2 lumaLimit = ToInt(Uint2{a.lumaWidth, a.lumaHeight});
  const Int2 chromaLimit = ToInt(Uint2{a.chromaWidth, a.chromaHeight});

  return [=](const Thread& t) {
    const Int2 position = Int2{a.regionX, a.regionY} + t.Position();
    const Float2 fraction = (ToFloat(t.Position()) + 0.5f) / ToFloat(Int2{a.regionWidth, a.regionHeight});

    Float4 colour = background;
    if (video.Covers(position)) {
      const Float2 at = video.SourceAt(fraction);
      colour = convert(
          Join(a.luma.SampleAt(Before(at, lumaLimit)).x, a.chroma.SampleAt(Before(inChroma(at), chromaLimit)).xy()));
    }
    if (substream.Covers(position)) {
      const Float4 over = a.substream.SampleAt(substream.SourceAt(fraction)).zyxw();
      colour = Lerp(Saturate(colour), Join(Saturate(convert.matrix * over.xyz()), 1.0f), over.w);
    }
    a.output.StoreUint(position, ToUint(Round(colour.zyxw() * 255.0f)));
  };
}
ZYL_KERNEL(BlendAndCsc, KernelId::SubstreamBlendNv12AndCsc);

}  // namespace
}  // namespace zyl::programs
