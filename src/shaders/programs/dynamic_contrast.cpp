// Dynamic contrast by compute programs: a 256-bin luma histogram of the region, the curve that equalises it within
// limits (contrast-limited histogram equalisation, shared with the CPU), the curve applied to the luma, and the chroma
// scaled by the gain that keeps colours as saturated as the steeper curve makes them look.
//
// The planes are bound as words of four samples. A region runs from its left and top to the bounds given, so that
// only a change of its origin needs new constants.
#include <array>

#include "shaders/contrast_curve.h"
#include "shaders/kernels/contrast.h"
#include "shaders/programs/kernel.h"

namespace zyl::programs {
namespace {

using namespace dynamic_contrast;

Int2 SizeOf(const ImageSizeRows& rows) { return rows.size.xy(); }
Int2 Start(const ArgumentRow& left, const ArgumentRow& top) { return ToInt(Uint2{left.value, top.value}); }

// The rows of threads of the launch step down the picture.
int RowStep(const Group& g) { return g.GroupSize().y * g.Groups().y; }

// Each group counts into bins of its own and adds them to the histogram once, so the histogram must be clear before.
void CountLumaLevels(const Group& g) {
  const auto c = g.Constants<HistogramArguments>(1);
  const Int2 end = SizeOf(c.size), start = Start(c.left, c.top);
  const int rowStep = RowStep(g);
  std::array<uint32_t, kBins> bins{};
  g.ForEachThread([&](const Thread& t) {
    const int x = t.id.x;
    if (x < start.x || x >= end.x) return;
    for (int y = start.y + t.id.y; y < end.y; y += rowStep) {
      const Uint4 samples = g.Tex(0).LoadUint({x, y});
      for (int k = 0; k < 4; ++k) ++bins[samples[k] & 0xFF];
    }
  });
  for (uint32_t bin = 0; bin < kBins; ++bin) {
    if (bins[bin] != 0) g.Buf(0).AtomicAdd(bin, bins[bin]);
  }
}
ZYL_PROGRAM(CountLumaLevels, ShaderId::LumaHistogram);

// The table holds fractional levels; each is rounded. The histogram that the curve was made from is cleared for the
// histogram pass of the next frame.
void ApplyContrastLut(const Group& g) {
  const auto c = g.Constants<LutArguments>(1);
  const Int2 end = SizeOf(c.size), start = Start(c.left, c.top);
  const Rows<uint32_t> out{g.Buf(0), static_cast<int>(c.pitch.value), end};
  const int rowStep = RowStep(g);

  std::array<uint32_t, kBins> levels{};
  for (uint32_t i = 0; i < kBins; ++i)
    levels[i] = static_cast<uint32_t>(Clamp(Round(g.Buf(1).Load<float>(i)), 0.0f, 255.0f));
  if (g.id.x == 0 && g.id.y == 0) {
    for (uint32_t i = 0; i < kBins; ++i) g.Buf(2).Store(i, 0u);
  }

  g.ForEachThread([&](const Thread& t) {
    const int x = t.id.x;
    if (x < start.x || x >= end.x) return;
    for (int y = start.y + t.id.y; y < end.y; y += rowStep) {
      const Uint4 samples = g.Tex(0).LoadUint({x, y});
      uint32_t word = 0;
      for (int k = 0; k < 4; ++k) word |= levels[samples[k] & 0xFF] << (8 * k);
      out.Store({x, y}, word);
    }
  });
}
ZYL_PROGRAM(ApplyContrastLut, ShaderId::ContrastApplyLut);

// A gain argument of 0 means the gain that the generation program left in its record.
float ChromaGain(const Launch& launch, const FloatRow& given) {
  return given.value != 0 ? given.value : launch.Buf(1).Load<GainRecord>(0).gain;
}

uint32_t ScaleChroma(uint32_t word, Float4 gains) {
  return PackBytes(ToInt(Round((ToFloat(UnpackBytes(word)) - 128.0f) * gains + 128.0f)));
}

auto ScaleChromaByGain(const Launch& launch) {
  const auto c = launch.Constants<ChromaArguments>(1);
  const Int2 end = SizeOf(c.size), start = Start(c.left, c.top);
  const float gain = ChromaGain(launch, c.gain);
  const Texture chroma = launch.Tex(0);
  const Rows<uint32_t> out{launch.Buf(0), static_cast<int>(c.pitch.value), end};

  return [=](const Thread& t) {
    const Int2 p = t.Position();
    if (p.x < start.x || p.y < start.y || !Inside(p, end)) return;
    const Uint4 samples = chroma.LoadUint(p);
    out.Store(p, ScaleChroma(PackBytes(ToInt(samples)), Splat(gain)));
  };
}
ZYL_PROGRAM(ScaleChromaByGain, ShaderId::ContrastGainUv);

// The gain follows the luma: it fades out towards black and white, where more colour would leave the gamut, and for
// colours that are saturated already; a gain of 1 changes nothing. Its eight parameters: the extra share, in percent,
// that weak colours get, the scale of the change, the power of the saturation fall-off, the luma range of full gain,
// the widths over which it fades below and above that range, and the chroma radius, in percent of 128, at which
// nothing is added.
auto ScaleChromaByLuma(const Launch& launch) {
  const auto c = launch.Constants<ChromaFromLumaArguments>(1);
  const Int2 end = SizeOf(c.size), start = Start(c.left, c.top);
  const float gain = ChromaGain(launch, c.gain);
  const auto [weakBoost, scale, power, low, high, fadeBelow, fadeAbove, radiusShare] = c.parameters;
  const float radius = radiusShare / 100 * 128;
  const Texture luma = launch.Tex(0), chroma = launch.Tex(1);
  const Rows<uint32_t> out{launch.Buf(0), static_cast<int>(c.pitch.value), end};

  return [=](const Thread& t) {
    const Int2 p = t.Position();
    if (p.x < start.x || p.y < start.y || !Inside(p, end)) return;
    // Each word holds two chroma pairs, over two luma words of the upper row.
    const Uint4 uv = chroma.LoadUint(p);
    const Uint4 y = luma.LoadUint({p.x, 2 * p.y});
    Float4 gains;
    for (int pair = 0; pair < 2; ++pair) {
      const float level = (ToFloat(y[2 * pair]) + ToFloat(y[2 * pair + 1])) / 2;
      const float shade = Min(Saturate((level - (low - fadeBelow)) / Max(fadeBelow, 1.0f)),
                              Saturate(((high + fadeAbove) - level) / Max(fadeAbove, 1.0f)));
      const float u = ToFloat(uv[2 * pair]) - 128, v = ToFloat(uv[2 * pair + 1]) - 128;
      const float weakness = Pow(Saturate(1 - Sqrt(u * u + v * v) / Max(radius, 1.0f)), power);
      const float pairGain = 1 + (gain - 1) * scale * (1 + weakBoost / 100 * weakness) * shade * weakness;
      gains[2 * pair] = gains[2 * pair + 1] = pairGain;
    }
    out.Store(p, ScaleChroma(PackBytes(ToInt(uv)), gains));
  };
}
ZYL_PROGRAM(ScaleChromaByLuma, ShaderId::ContrastGainUvFromLuma);

// One group: the curve of the histogram with the history that the state buffer keeps. An empty histogram (there is
// none yet) gives the identity and a gain of 1, and leaves the history.
void GenerateContrastLut(const Group& g) {
  if (g.id.x != 0 || g.id.y != 0) return;
  const auto c = g.Constants<GenerationArguments>(1);
  DcCurveState state;
  uint64_t total = 0;
  for (uint32_t i = 0; i < kBins; ++i) total += state.histogram[i] = g.Buf(0).Load(i);
  state.pixelCount = c.pixelCount.value;
  const Buffer& lut = g.Buf(1);
  const Buffer& gain = g.Buf(2);
  const Buffer& history = g.Buf(3);
  if (total == 0 || state.pixelCount == 0) {
    for (uint32_t i = 0; i < kBins; ++i) lut.Store(i, static_cast<float>(i));
    gain.Store(0, GainRecord{1.0f, {}});
    return;
  }

  auto kept = history.Load<CurveHistory>(0);
  state.smoothedCurve = kept.smoothedCurve;
  state.smoothedHistogram = kept.smoothedHistogram;
  state.gain = kept.gain;
  state.BuildDeltaCurve(c.strength.value, c.curveScale.value, c.rolloff.value != 0);
  state.EstimateChromaGain();
  state.SmoothAndBuildLut();

  for (uint32_t i = 0; i < kBins; ++i) lut.Store(i, state.lut[i]);
  gain.Store(0, GainRecord{LimitGain(state.gain), {}});
  kept = {state.smoothedCurve, state.smoothedHistogram, state.gain};
  history.Store(0, kept);
}
ZYL_PROGRAM(GenerateContrastLut, ShaderId::ContrastGenerateLut);

// The kernel's way: contrast-limited histogram equalisation between the low and the high level. No bin counts more
// than the clip count, which bounds the slope of the curve; what is cut off is shared evenly over the range. The table
// follows the new curve by an eighth each frame, and takes it at once on the first run.
constexpr float kKernelSmoothing = 1.0f / 8;

void GenerateDcLut(const Group& g, const GenerateDcLutArguments<OnGpu>& a) {
  if (g.id.x != 0 || g.id.y != 0) return;
  const int low = Clamp(a.lowLevel, 0, static_cast<int>(kBins) - 1);
  const int high = Clamp(a.highLevel, low, static_cast<int>(kBins) - 1);
  std::array<uint32_t, kBins> counts{};
  uint32_t excess = 0;
  for (int i = 0; i < static_cast<int>(kBins); ++i) {
    const uint32_t count = a.histogram.LoadUint({i, 0}).x;
    counts[i] = a.clipCount > 0 ? Min(count, a.clipCount) : count;
    if (i >= low && i <= high) excess += count - counts[i];
  }
  const auto levels = static_cast<uint32_t>(high - low + 1);
  uint64_t total = 0;
  for (int i = low; i <= high; ++i) total += counts[i] += excess / levels;

  const bool first = a.firstRun != 0;
  const uint32_t frames = first ? 0 : a.statistics.LoadUint({1, 0}).x;
  uint64_t cumulative = 0;
  for (int i = 0; i < static_cast<int>(kBins); ++i) {
    float level = ToFloat(i);
    if (total > 0 && i >= low && i <= high) {
      cumulative += counts[i];
      level = ToFloat(low) + ToFloat(high - low) * static_cast<float>(cumulative) / static_cast<float>(total);
    }
    const float kept = first ? level : a.state.Load({i, 0}).x;
    const float smoothed = kept + (level - kept) * (first ? 1.0f : kKernelSmoothing);
    a.state.Store({i, 0}, smoothed);
    a.lut.Store({i, 0}, smoothed);
  }
  a.statistics.StoreUint({0, 0}, Splat(excess));
  a.statistics.StoreUint({1, 0}, Splat(frames + 1));
}
ZYL_KERNEL(GenerateDcLut, KernelId::GenerateDcLut);

}  // namespace
}  // namespace zyl::programs
