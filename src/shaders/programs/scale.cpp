// Scaling by pixel programs: within one plane, and from one YUV layout to another.
#include <array>

#include "shaders/programs/program.h"
#include "shaders/programs/resample.h"
#include "shaders/programs/yuv.h"

namespace zyl::programs {
namespace {

void Bicubic(const Pixel& p) { p.Write(SampleFourTap(p.Tex(0), p.Tex(1), CentreIn(p, p.Tex(0)))); }
ZYL_PROGRAM(Bicubic, ShaderId::BicubicPlane, ShaderId::BicubicRgb);

auto PolyphaseToAyuv(const Launch& launch) {
  const FourTapYuv yuv(launch.Tex(0), launch.Tex(1), launch.Tex(2));
  return [=](const Pixel& p) { p.Write(Join(yuv(p), 1.0f)); };
}
ZYL_PROGRAM(PolyphaseToAyuv, ShaderId::PolyphaseToAyuv);

auto ScaleTwoViewsToAyuv(const Launch& launch) {
  const Texture luma = launch.Tex(0);
  const Texture chroma = launch.Tex(1);
  const ChromaGrid inChroma(luma, chroma);
  return [=](const Pixel& p) {
    const Float2 at = MovedCentreIn(p, luma);
    p.Write(Join(Join(luma.SampleAt(at).x, chroma.SampleAt(inChroma(at)).xy()), 1.0f));
  };
}
ZYL_PROGRAM(ScaleTwoViewsToAyuv, ShaderId::ScaleTwoViewsToAyuv);

auto ScaleThreePlanesToAyuv(const Launch& launch) {
  const Texture y = launch.Tex(0);
  const Texture u = launch.Tex(1).With(kBilinearClamp);
  const Texture v = launch.Tex(2).With(kBilinearClamp);
  const ChromaGrid inChroma(y, u);
  return [=](const Pixel& p) {
    const Float2 at = MovedCentreIn(p, y);
    p.Write({y.SampleAt(at).x, u.SampleAt(inChroma(at)).x, v.SampleAt(inChroma(at)).x, 1});
  };
}
ZYL_PROGRAM(ScaleThreePlanesToAyuv, ShaderId::ScaleThreePlanesToAyuv);

// One element of YUY2: the luma of its two pixels, and the chroma at the first.
template <class LumaAt>
Float4 PackYuy2(const Pixel& p, Float2 centre, LumaAt lumaAt) {
  const Texture luma = p.Tex(0);
  const Texture chroma = p.Tex(1).With(kBilinearClamp);
  const Float2 first = centre + PackedOffset(p, luma, 0, 2);
  const Float2 second = centre + PackedOffset(p, luma, 1, 2);
  const Float4 uv = chroma.SampleAt(ChromaGrid(luma, chroma)(first));
  return {lumaAt(first), uv.x, lumaAt(second), uv.y};
}

void ScaleToYuy2(const Pixel& p) {
  const Texture luma = p.Tex(0);
  p.Write(PackYuy2(p, MovedCentreIn(p, luma), [&](Float2 at) { return luma.SampleAt(at).x; }));
}
ZYL_PROGRAM(ScaleToYuy2, ShaderId::ScaleToYuy2);

// Four samples each of V and U, each at the low corner of its own share of the element, as the plain copy takes them:
// the launcher moves the source onto the samples' centres.
void SplitChroma(const Pixel& p) {
  constexpr int kSamples = 4;
  const Texture chroma = p.Tex(0);
  const Float2 halfSample = (Abs(p.StepX()) / ToFloat(kSamples) + Abs(p.StepY())) * ToFloat(chroma.Size()) * 0.5f;
  const Float2 corner = CentreIn(p, chroma) - halfSample;
  Float4 u, v;
  for (int k = 0; k < kSamples; ++k) {
    const Float4 pair = chroma.SampleAt(corner + PackedOffset(p, chroma, k, kSamples));
    u[k] = pair.x;
    v[k] = pair.y;
  }
  p.Write(0, v);
  p.Write(1, u);
}
ZYL_PROGRAM(SplitChroma, ShaderId::SplitChroma);

// A column of `table` is a phase. Two rows hold its six horizontal weights, the next two its vertical ones.
template <class Load>
auto SampleSixTap(const Texture& table, Float2 position, Load load) {
  const auto weights = [&](int phase, int row) {
    const Float4 head = table.Load({phase, row});
    const Float4 tail = table.Load({phase, row + 1});
    return std::array{head.x, head.y, head.z, head.w, tail.x, tail.y};
  };
  const auto [texel, phase] = ToPhases(position, table.Size().x);
  return Convolve<6>(texel - 2, weights(phase.x, 0), weights(phase.y, 2), load);
}

void HqScaleLuma(const Pixel& p) {
  const Texture luma = p.Tex(0);
  p.Write(SampleSixTap(p.Tex(1), p.Centre() * p.Const(0).xy(), [&](Int2 at) { return luma.Load(at).x; }));
}
ZYL_PROGRAM(HqScaleLuma, ShaderId::HqScaleLuma);

// The source is bound as single bytes, so the sampler's clamp would repeat V in place of the last pair.
void HqScaleChroma(const Pixel& p) {
  const Texture bytes = p.Tex(0);
  const Float2 pairs = p.Const(0).xy();
  const Float2 uv = SampleSixTap(p.Tex(1), p.Centre() * pairs, [&](Int2 at) {
    const int x = 2 * Clamp(at.x, 0, ToInt(pairs.x) - 1);
    return Float2{bytes.Load({x, at.y}).x, bytes.Load({x + 1, at.y}).x};
  });
  p.Write(Join(uv, Float2{}));
}
ZYL_PROGRAM(HqScaleChroma, ShaderId::HqScaleChroma);

// Unsharp masking by the two neighbours along each axis, with a gain for each.
float Boosted(const Texture& luma, Float2 position, Float2 gain) {
  const Int2 at = ToInt(Floor(position));
  const float centre = luma.Load(at).x;
  const auto detail = [&](Int2 step) { return centre - (luma.Load(at - step).x + luma.Load(at + step).x) / 2; };
  return centre + Dot(gain, Float2{detail({1, 0}), detail({0, 1})});
}

void BoostLuma(const Pixel& p) { p.Write(Boosted(p.Tex(0), CentreIn(p, p.Tex(0)), p.Const(1).xy())); }
ZYL_PROGRAM(BoostLuma, ShaderId::BoostLuma);

void BoostLumaToYuy2(const Pixel& p) {
  const Texture luma = p.Tex(0);
  const Float2 gain = p.Const(1).xy();
  p.Write(PackYuy2(p, CentreIn(p, luma), [&](Float2 at) { return Boosted(luma, at, gain); }));
}
ZYL_PROGRAM(BoostLumaToYuy2, ShaderId::BoostLumaToYuy2);

}  // namespace
}  // namespace zyl::programs
