// Brightness, contrast, hue and saturation by kernels, which also scale, bilinearly.
#include "shaders/kernels/proc_amp.h"
#include "shaders/proc_amp_map.h"
#include "shaders/programs/kernel.h"

namespace zyl::programs {
namespace {

float AmplifyLuma(const ProcAmpMap& map, float y) { return map.gain * y + map.lumaOffset; }

Float2 AmplifyChroma(const ProcAmpMap& map, Float2 uv) {
  return {map.cosine * uv.x + map.sine * uv.y + map.uOffset, map.cosine * uv.y - map.sine * uv.x + map.vOffset};
}

// Where in the source the centre of an item's texel lies. No filter reaches beyond the source rectangle. With
// `samplesPerTexel`, `item` and the result count a line's samples instead.
template <class Arguments>
Float2 SourceOf(const Arguments& a, Int2 item, float samplesPerTexel = 1) {
  const Float2 extent = ToFloat(Int2{a.sourceWidth, a.sourceHeight});
  const Float2 offset = (ToFloat(item) + 0.5f) * extent / ToFloat(Int2{a.destWidth, a.destHeight});
  const Float2 samples{samplesPerTexel, 1};
  return ToFloat(Int2{a.sourceX, a.sourceY}) * samples + Clamp(offset, 0.5f, extent * samples - 0.5f);
}

template <class Arguments>
void Write(const Arguments& a, const Thread& t, Float4 samples) {
  a.dest.StoreUint(Int2{a.destX, a.destY} + t.Position(), ToUint(Round(samples * 255.0f)));
}

auto ProcAmpY(const Launch&, const ProcAmpYArguments<OnGpu>& a) {
  return [a, map = ProcAmpMap(a.brightness, a.contrast, 0, 1)](const Thread& t) {
    Write(a, t, {AmplifyLuma(map, a.source.SampleAt(SourceOf(a, t.Position())).x)});
  };
}
ZYL_KERNEL(ProcAmpY, KernelId::ProcAmpY);

auto ProcAmpUv(const Launch&, const ProcAmpUvArguments<OnGpu>& a) {
  return [a, map = ProcAmpMap(0, a.contrast, a.hue, a.saturation)](const Thread& t) {
    Write(a, t, Join(AmplifyChroma(map, a.source.SampleAt(SourceOf(a, t.Position())).xy()), {}));
  };
}
ZYL_KERNEL(ProcAmpUv, KernelId::ProcAmpUv);

// The sampler would mix every other luma sample, so they are interpolated across by hand.
auto ProcAmpYuy2(const Launch&, const ProcAmpYuy2Arguments<OnGpu>& a) {
  const ProcAmpMap map(a.brightness, a.contrast, a.hue, a.saturation);
  // Between the texel's order and Y, U, Y, V, either way.
  const auto reorder = [isUyvy = a.isUyvy](Float4 v) { return isUyvy ? Float4{v.y, v.x, v.w, v.z} : v; };

  return [=](const Thread& t) {
    const auto luma = [&](int k) {
      const Float2 at = SourceOf(a, {2 * t.id.x + k, t.id.y}, 2);
      const auto column = [&](int x) {
        return reorder(a.source.SampleAt({ToFloat(x >> 1) + 0.5f, at.y}))[2 * (x & 1)];
      };
      const int left = ToInt(Floor(at.x - 0.5f));
      return AmplifyLuma(map, Lerp(column(left), column(left + 1), Frac(at.x - 0.5f)));
    };
    const Float4 texel = reorder(a.source.SampleAt(SourceOf(a, t.Position())));
    const Float2 chroma = AmplifyChroma(map, {texel.y, texel.w});
    Write(a, t, reorder({luma(0), chroma.x, luma(1), chroma.y}));
  };
}
ZYL_KERNEL(ProcAmpYuy2, KernelId::ProcAmpYuy2);

}  // namespace
}  // namespace zyl::programs
