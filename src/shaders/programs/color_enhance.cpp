// Colour enhancement by compute programs: vibrance and colour stretch as a saturation gain and a hue shift for each of
// six hue regions, baked into a table of all chroma pairs; skin-tone correction, which fits Gaussians to the hue and
// saturation histograms of the skin-hued pixels and draws the hues near the fitted skin hue towards it; blue stretch,
// which tints bright, nearly neutral pixels blue. One pass applies the tables.
//
// Planes are bound as words: four luma samples, or two chroma pairs. A table has a row for each U and a 16-bit entry,
// U then V, for each V.
#include "shaders/color_enhance.h"

#include <array>
#include <cmath>

#include "shaders/programs/program.h"

namespace zyl::programs {
namespace {

using namespace color_enhance;

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kRadius = 128;  // of chroma, the unit of the regions' ramps

// 0 up to the first point, 1 from the second to the third, 0 again from the fourth.
float Trapezoid(const std::array<float, 4>& ramp, float x) {
  if (x < ramp[0] || x > ramp[3]) return 0;
  if (x < ramp[1]) return (x - ramp[0]) / (ramp[1] - ramp[0]);
  if (x <= ramp[2]) return 1;
  if (x < ramp[3]) return (ramp[3] - x) / (ramp[3] - ramp[2]);
  return ramp[2] == ramp[3] ? 1.0f : 0.0f;
}

float WrapAngle(float angle) { return angle - std::round(angle / (2 * kPi)) * 2 * kPi; }

struct Chroma {
  float u, v;  // relative to grey
};

uint32_t PackPair(Chroma c) {
  const auto byte = [](float value) { return static_cast<uint32_t>(Clamp(Round(value + 128), 0.0f, 255.0f)); };
  return byte(c.u) | byte(c.v) << 8;
}
Chroma UnpackPair(uint32_t entry) {
  return {static_cast<float>(entry & 0xFF) - 128, static_cast<float>((entry >> 8) & 0xFF) - 128};
}

// The table entry of a pair.
struct Table {
  Buffer buffer;
  int pitch;  // entries a row

  static Table Of(const Buffer& buffer) { return {buffer, static_cast<int>(buffer.Count<uint16_t>() / 256)}; }
  uint32_t At(uint32_t u, uint32_t v) const { return buffer.Load<uint16_t>(int64_t{u} * pitch + v); }
};

// Counts each chroma pair inside the bounds by hue; the pairs of skin-like hues also by saturation and luma.
void CountSkinTones(const Group& g) {
  const auto c = g.Constants<SkinHistogramArguments>(1);
  const Texture chroma = g.Tex(0), luma = g.Tex(1);
  std::array<uint32_t, 3 * kHistogramBins> bins{};
  g.ForEachThread([&](const Thread& t) {
    const Int2 p = t.Position();
    if (p.x < static_cast<int>(c.firstColumn.value) || p.x > static_cast<int>(c.lastColumn.value) ||
        p.y < static_cast<int>(c.firstRow.value) || p.y > static_cast<int>(c.lastRow.value))
      return;
    const Int4 pairs = UnpackBytes(chroma.LoadUint(p).x);
    const Int4 top = UnpackBytes(luma.LoadUint({p.x, 2 * p.y}).x);
    const Int4 bottom = UnpackBytes(luma.LoadUint({p.x, 2 * p.y + 1}).x);
    for (int pair = 0; pair < 2; ++pair) {
      const float cb = ToFloat(pairs[2 * pair]) - 128, cr = ToFloat(pairs[2 * pair + 1]) - 128;
      const auto hue = static_cast<int>(HueBin(cb, cr)) % static_cast<int>(kHistogramBins);
      ++bins[kHueOffset + hue];
      if (hue < kFirstSkinBin || hue > kLastSkinBin) continue;
      const int saturation = Min(static_cast<int>(Round(Sqrt(cb * cb + cr * cr))), 255);
      const int level = (top[2 * pair] + top[2 * pair + 1] + bottom[2 * pair] + bottom[2 * pair + 1] + 2) / 4;
      ++bins[kSaturationOffset + saturation];
      ++bins[kLumaOffset + level];
    }
  });
  for (uint32_t bin = 0; bin < bins.size(); ++bin) {
    if (bins[bin] != 0) g.Buf(0).AtomicAdd(bin, bins[bin]);
  }
}
ZYL_PROGRAM(CountSkinTones, ShaderId::SkinToneHistogram);

// A group for each histogram. Hue and saturation become counts over the divisor, within 16 bits; the luma becomes
// the mean level of the skin-hued pairs, a float over the first two hue entries, which no skin hue uses. The counts
// are cleared for the next frame.
void NormalizeSkinTones(const Group& g) {
  if (g.id.y != 0 || g.id.x > 2) return;
  const uint32_t divisor = Max(g.Constants<SkinNormArguments>(1).divisor.value, 1u);
  const Buffer& counts = g.Buf(0);
  const Buffer& normalised = g.Buf(1);
  if (g.id.x == 2) {
    double sum = 0, pairs = 0;
    for (uint32_t level = 0; level < kHistogramBins; ++level) {
      const uint32_t count = counts.Load(kLumaOffset + level);
      sum += static_cast<double>(level) * count;
      pairs += count;
      counts.Store(kLumaOffset + level, 0u);
    }
    normalised.Store(0, static_cast<float>(pairs > 0 ? sum / pairs : 0));
    return;
  }
  const uint32_t offset = g.id.x == 0 ? kHueOffset : kSaturationOffset;
  g.ForEachThread([&](const Thread& t) {
    const auto bin = static_cast<uint32_t>(t.local.x);
    const uint32_t count = counts.Load(offset + bin);
    counts.Store(offset + bin, 0u);
    if (offset == kHueOffset && bin < 2) return;
    normalised.Store<uint16_t>(offset + bin, static_cast<uint16_t>(Min(count / divisor, 65535u)));
  });
}
ZYL_PROGRAM(NormalizeSkinTones, ShaderId::SkinToneNormalize);

// The model's fit on the GPU: the same analysis as the CPU's, over the same parts of the histograms.
void AnalyseSkinTones(const Group& g) {
  if (g.id.x != 0 || g.id.y != 0) return;
  const Buffer& normalised = g.Buf(0);
  const Buffer &hueHistory = g.Buf(1), &saturationHistory = g.Buf(2), &smoothedHue = g.Buf(3);
  const Buffer &lumaParameters = g.Buf(4), &hueParameters = g.Buf(5), &saturationParameters = g.Buf(6);

  SkinToneModel model;
  model.divisor = Max(g.Constants<SkinAnalysisArguments>(1).divisor.value, 1u);
  model.hue = hueParameters.Load<SkinToneModel::Fit>(0);
  model.saturation = saturationParameters.Load<SkinToneModel::Fit>(0);
  model.lumaFactor = lumaParameters.Load<float>(0);
  model.lumaStatistic = normalised.Load<float>(0);
  for (int32_t bin = kFirstSkinBin; bin <= kLastSkinBin; ++bin)
    model.hueHistogram[bin] = normalised.Load<uint16_t>(kHueOffset + bin);
  for (int32_t bin = 0; bin < kFirstSkinBin; ++bin)
    model.saturationHistogram[bin] = normalised.Load<uint16_t>(kSaturationOffset + bin);
  model.hueHistory = hueHistory.Load<std::array<float, kHistogramBins>>(0);
  model.saturationHistory = saturationHistory.Load<std::array<float, kHistogramBins>>(0);

  model.Analyse();

  hueHistory.Store(0, model.hueHistory);
  saturationHistory.Store(0, model.saturationHistory);
  smoothedHue.Store(0, model.smoothedHue);
  hueParameters.Store(0, model.hue);
  saturationParameters.Store(0, model.saturation);
  lumaParameters.Store(0, model.lumaFactor);
}
ZYL_PROGRAM(AnalyseSkinTones, ShaderId::SkinToneAnalysis);

// Each pair turns towards the fitted skin hue by the strength and by how likely it is skin; its saturation stays.
auto BuildSkinToneTable(const Launch& launch) {
  constexpr float kPull = 0.5f;  // of the way to the skin hue, at full strength and certainty
  const auto c = launch.Constants<SkinLutArguments>(1);
  const auto hue = launch.Buf(3).Load<SkinToneModel::Fit>(0);
  const auto saturation = launch.Buf(4).Load<SkinToneModel::Fit>(0);
  const float skinHue = HueOfBin(hue.centre);
  const float strength = Saturate(c.strength.value);
  const Rows<uint32_t> table{launch.Buf(0), static_cast<int>(c.pitch.value), {128, 256}};

  return [=](const Thread& t) {
    const Int2 p = t.Position();
    if (!Inside(p, table.size)) return;
    uint32_t word = 0;
    for (int k = 0; k < 2; ++k) {
      const Chroma in{ToFloat(p.y) - 128, ToFloat(2 * p.x + k) - 128};
      const float radius = Sqrt(in.u * in.u + in.v * in.v);
      const float angle = std::atan2(in.v, in.u);
      const float likely = SkinLikelihood(hue, saturation, HueBin(in.u, in.v), radius);
      const float turned = angle - WrapAngle(angle - skinHue) * kPull * strength * likely;
      const Chroma out = likely > 0 ? Chroma{radius * std::cos(turned), radius * std::sin(turned)} : in;
      word |= PackPair(out) << (16 * k);
    }
    table.Store(p, word);
  };
}
ZYL_PROGRAM(BuildSkinToneTable, ShaderId::SkinToneLut);

// Each region's gain and hue shift, weighted by where the pair lies in its hue and saturation ramps. Overlapping
// regions share out their effect; between regions nothing changes.
struct Stretched {
  Chroma chroma;
  Chroma added;
  float weight;
};

Stretched Stretch(const std::array<ColorRegion, kRegions>& regions, Chroma in) {
  const float radius = Sqrt(in.u * in.u + in.v * in.v);
  const float angle = std::atan2(in.v, in.u);
  const float share = radius / kRadius;
  float gain = 0, shift = 0, covered = 0;
  Chroma added{0, 0};
  for (const ColorRegion& region : regions) {
    const float hueWeight = Trapezoid(region.hueRamp, WrapAngle(angle - region.hueCentre));
    if (hueWeight == 0) continue;
    const float gainWeight = Trapezoid(region.rampA, share), shiftWeight = Trapezoid(region.rampB, share);
    gain += hueWeight * gainWeight * region.weight * (region.gain - 1) * region.scale;
    shift += hueWeight * shiftWeight * region.hueShift;
    added.u += hueWeight * gainWeight * shiftWeight * region.shiftA;
    added.v += hueWeight * gainWeight * shiftWeight * region.shiftB;
    covered += hueWeight;
  }
  const float norm = Max(covered, 1.0f);
  const float scaled = radius * (1 + gain / norm);
  const float turned = angle + shift / norm;
  const Chroma out = covered > 0 ? Chroma{scaled * std::cos(turned), scaled * std::sin(turned)} : in;
  return {out, {added.u / norm, added.v / norm}, Min(covered, 1.0f)};
}

void BuildColorStretchTables(const Thread& t) {
  const Int2 p = t.Position();  // V across, U down
  if (!Inside(p, {256, 256})) return;
  const auto regions = t.Buf(2).Load<std::array<ColorRegion, kRegions>>(0);
  const Stretched s = Stretch(regions, {ToFloat(p.y) - regions[0].bias, ToFloat(p.x) - regions[0].bias});
  const Buffer& stretch = t.Buf(0);
  const Buffer& added = t.Buf(1);
  const auto stretchPitch = static_cast<int64_t>(stretch.Count<uint16_t>() / 256);
  const auto addedPitch = static_cast<int64_t>(added.Count<uint32_t>() / 256);
  stretch.Store<uint16_t>(p.y * stretchPitch + p.x, static_cast<uint16_t>(PackPair(s.chroma)));
  added.Store<uint32_t>(p.y * addedPitch + p.x, PackPair(s.added) | static_cast<uint32_t>(Round(s.weight * 255)) << 16);
}
ZYL_PROGRAM(BuildColorStretchTables, ShaderId::ColorStretchLut);

// Blue stretch: bright, nearly neutral pairs are shifted towards blue by the record's U and V offsets.
Chroma BlueStretch(const ColorRegion& blue, Chroma in, float luma) {
  const float radius = Sqrt(in.u * in.u + in.v * in.v);
  const float weight = Trapezoid(blue.rampA, luma) * Trapezoid(blue.rampB, radius / kRadius) *
                       Trapezoid(blue.hueRamp, WrapAngle(std::atan2(in.v, in.u) - blue.hueCentre));
  return {in.u + weight * blue.shiftA, in.v + weight * blue.shiftB};
}

auto ApplyColorTables(const Launch& launch) {
  const auto c = launch.Constants<ApplyArguments>(1);
  const auto blue = launch.ConstBuf(2).LoadAt<ColorRegion>(0);
  const Texture chroma = launch.Tex(0), luma = launch.Tex(1);
  const Rows<uint32_t> chromaOut{launch.Buf(0), static_cast<int>(c.chromaPitch.value), c.chromaSize.size.xy()};
  const Rows<uint32_t> lumaOut{launch.Buf(1), static_cast<int>(c.lumaPitch.value), c.lumaSize.size.xy()};
  const Table skin = Table::Of(launch.Buf(2)), stretch = Table::Of(launch.Buf(3));
  const Buffer added = launch.Buf(4);
  const auto addedPitch = static_cast<int64_t>(added.Count<uint32_t>() / 256);

  return [=](const Thread& t) {
    const Int2 p = t.Position();
    if (p.x < static_cast<int>(c.firstColumn.value) || p.x > static_cast<int>(c.lastColumn.value) ||
        p.y < static_cast<int>(c.firstRow.value) || p.y > static_cast<int>(c.lastRow.value))
      return;
    const uint32_t topWord = luma.LoadUint({p.x, 2 * p.y}).x, bottomWord = luma.LoadUint({p.x, 2 * p.y + 1}).x;
    lumaOut.Store({p.x, 2 * p.y}, topWord);
    lumaOut.Store({p.x, 2 * p.y + 1}, bottomWord);
    const Int4 top = UnpackBytes(topWord), bottom = UnpackBytes(bottomWord);

    const uint32_t pairs = chroma.LoadUint(p).x;
    uint32_t word = 0;
    for (int k = 0; k < 2; ++k) {
      uint32_t entry = (pairs >> (16 * k)) & 0xFFFF;
      if (c.skinOn.value != 0) entry = skin.At(entry & 0xFF, entry >> 8);
      Chroma pair = UnpackPair(entry);
      if (c.colorOn.value != 0) {
        const uint32_t u = entry & 0xFF, v = entry >> 8;
        const Chroma shift = UnpackPair(added.Load<uint32_t>(u * addedPitch + v));
        pair = UnpackPair(stretch.At(u, v));
        pair = {pair.u + shift.u, pair.v + shift.v};
      }
      if (c.blueOn.value != 0) {
        const float level = ToFloat(top[2 * k] + top[2 * k + 1] + bottom[2 * k] + bottom[2 * k + 1]) / (4 * 255.0f);
        pair = BlueStretch(blue, pair, level);
      }
      word |= PackPair(pair) << (16 * k);
    }
    chromaOut.Store(p, word);
  };
}
ZYL_PROGRAM(ApplyColorTables, ShaderId::ColorEnhanceApplyLut);

}  // namespace
}  // namespace zyl::programs
