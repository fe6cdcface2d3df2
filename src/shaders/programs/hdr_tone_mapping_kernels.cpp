// The separate HDR road: a polyphase conversion of P010 into linear half-float RGB, whose tones a second pass or a
// table maps onto the display by the EETF of Report ITU-R BT.2390; the table follows the scene's peak, which these
// kernels measure from the luma histograms of the scene-change detector.
#include "shaders/kernels/conversion.h"
#include "shaders/kernels/hdr.h"
#include "shaders/kernels/scaling.h"
#include "shaders/programs/kernel.h"
#include "shaders/programs/polyphase.h"
#include "shaders/programs/transfer.h"

namespace zyl::programs {
namespace {

constexpr float kPqPeak = 10000;      // cd/m²
constexpr float kStandardWhite = 80;  // cd/m², the white of scRGB
constexpr float kHlgPeak = 1000;      // cd/m², of the display on which BT.2100 defines HLG
constexpr float kHlgSystemGamma = 1.2f;
constexpr Float3 kBt2020Luma = {0.2627f, 0.6780f, 0.0593f};
constexpr int kLutEntries = 1024;
constexpr int kHistogramBins = 256;
constexpr float kStudioBlack = 16, kStudioSpan = 219;  // of 8-bit luma

// The BT.2390 EETF over PQ codes, from a source's range onto a display's; `knee` is where the roll-off begins, in
// the source's normalised range.
struct Eetf {
  float sourceMin;
  float sourceMax;
  float displayMax;  // all three PQ codes
  float displayMin;
  float knee;

  static Eetf Of(float sourceMin, float sourceMax, float displayMin, float displayMax) {
    const float range = Max(sourceMax - sourceMin, 1e-6f);
    const float maxLum = (displayMax - sourceMin) / range;
    return {sourceMin, sourceMax, displayMax, displayMin, 1.5f * maxLum - 0.5f};
  }

  float operator()(float code) const {
    const float range = Max(sourceMax - sourceMin, 1e-6f);
    const float maxLum = (displayMax - sourceMin) / range;
    const float minLum = (displayMin - sourceMin) / range;
    const float e1 = Saturate((code - sourceMin) / range);
    float e2 = e1;
    if (e1 >= knee && knee < 1) {
      const float t = (e1 - knee) / (1 - knee);
      const float t2 = t * t, t3 = t2 * t;
      e2 = (t3 - 2 * t2 + t) * (1 - knee) + (2 * t3 - 3 * t2 + 1) * knee + (3 * t2 - 2 * t3) * maxLum;
    }
    const float rest = 1 - e2;
    return (e2 + minLum * rest * rest * rest * rest) * range + sourceMin;
  }
  Float3 operator()(Float3 code) const { return {(*this)(code.x), (*this)(code.y), (*this)(code.z)}; }
};

float LookUp(const Texture& table, float x) {
  const float position = Saturate(x) * (kLutEntries - 1);
  const int below = Min(ToInt(Floor(position)), kLutEntries - 2);
  return Lerp(table.Load({below, 0}).x, table.Load({below + 1, 0}).x, position - ToFloat(below));
}

// Linear light in units of 10,000 cd/m².
template <class Arguments>
Float3 ToLight(const Arguments& a, Float3 signal, Float3 (*mapCodes)(const Arguments&, Float3)) {
  switch (static_cast<TransferFunction>(a.transfer)) {
    case TransferFunction::Pq: return Map(pq::Decode, a.toneMap ? mapCodes(a, signal) : signal);
    case TransferFunction::Hlg: {
      const Float3 scene = Map(hlg::Decode, signal) / 12.0f;  // the BT.2100 OOTF, on its nominal display
      return scene * (Pow(Max(Dot(kBt2020Luma, scene), 0.0f), kHlgSystemGamma - 1) * kHlgPeak / kPqPeak);
    }
    default: return Pow(signal, a.exponent) * (kStandardWhite / kPqPeak);
  }
}

template <class Arguments>
Float3 ByLuminances(const Arguments& a, Float3 codes) {
  const PqLuminances& l = a.luminances;
  return Eetf::Of(l.streamMin, l.streamMax, l.displayMin, l.displayMax)(codes);
}

Float3 ByTable(const PolyphaseCscLutArguments<OnGpu>& a, Float3 codes) {
  return {LookUp(a.lut, codes.x), LookUp(a.lut, codes.y), LookUp(a.lut, codes.z)};
}

template <class Arguments>
auto PolyphaseToLinear(const Arguments& a, Float3 (*mapCodes)(const Arguments&, Float3)) {
  constexpr int kRowsPerItem = 4;
  constexpr float kSixteenBits = 65535;
  const PixelArea source{a.sourceRect.xy(), Max(a.sourceRect.zw() - a.sourceRect.xy(), 0)};
  const PixelArea dest{a.destRect.xy(), Max(a.destRect.zw() - a.destRect.xy(), 0)};
  const Stretch stretch = Stretch::Between(source, dest, a.scale, 0);
  const FilterBank bank = FilterBank::Load(a.coefficients, static_cast<int>(a.taps), kFinePhases);
  const Resampler luma{a.luma, stretch, SeparableFilter{bank, bank}};
  const Resampler chroma{a.chroma, stretch.FromChroma(kLeftChroma)};
  const Matrix3x4 matrix = a.matrix.template Load<Matrix3x4>(0);
  return [=](const Group& g) {
    const Tile tile = Tile::Of(g, g.GroupSize().xy() * Int2{1, kRowsPerItem}, dest);
    if (tile.IsEmpty()) return;
    const std::vector<float> y = luma.Run<float>(tile);
    const std::vector<Float2> uv = chroma.Run<Float2>(tile);
    tile.ForEachPixel([&](Int2 pixel, size_t i) {
      // Ten-bit chroma is neutral at 512 / 1023, where the matrices of eight-bit video expect 0.5.
      const Float3 yuv =
          Join(y[i] * (kP010ValueScale / kSixteenBits), uv[i] * kP010ValueScale - (512.0f / 1023 - 0.5f));
      const Float3 light = ToLight(a, Saturate(matrix * yuv), mapCodes);
      a.dest.Store(pixel, Join(light * a.outputPeak, 1.0f));
    });
  };
}

auto FilterPolyphaseCsc(const Launch&, const PolyphaseCscArguments<OnGpu>& a) {
  return PolyphaseToLinear(a, &ByLuminances<PolyphaseCscArguments<OnGpu>>);
}
ZYL_KERNEL(FilterPolyphaseCsc, KernelId::FilterPolyphaseCsc44);

auto FilterPolyphaseCscLut(const Launch&, const PolyphaseCscLutArguments<OnGpu>& a) {
  return PolyphaseToLinear(a, &ByTable);
}
ZYL_KERNEL(FilterPolyphaseCscLut, KernelId::FilterPolyphaseCsc44Hdr);

// BT.2020 RGB to CIE XYZ.
constexpr Matrix3x4 kBt2020ToXyz = {
    {{0.636958f, 0.144617f, 0.168881f, 0}, {0.262700f, 0.677998f, 0.059302f, 0}, {0.0f, 0.028073f, 1.060985f, 0}}};

// Scales each row so that `white` gives 1 in every channel.
Matrix3x4 WhiteKept(Matrix3x4 m, Float3 white) {
  for (Float4& row : m.rows) {
    const float reached = Dot(row.xyz(), white);
    if (reached > 1e-6f) row = row / reached;
  }
  return m;
}

float Bt709Oetf(float light) { return light < 0.018f ? 4.5f * light : 1.099f * Pow(light, 0.45f) - 0.099f; }

auto HdrToneMapping(const Launch&, const HdrToneMappingArguments<OnGpu>& a) {
  constexpr uint32_t kEightBit = 1;
  // Both matrices are held to take the white to the white, so that a grey stays exactly grey.
  const Matrix3x4 gamut = WhiteKept(a.gamut.Load<Matrix3x4>(0), kBt2020ToXyz * Float3{1, 1, 1});
  const Matrix3x4 toBt709 = WhiteKept(a.toBt709.Load<Matrix3x4>(0), {1, 1, 1});
  const Float2 scale =
      ToFloat(a.sourceRect.zw() - a.sourceRect.xy()) / ToFloat(Max(a.destRect.zw() - a.destRect.xy(), 1));
  const float streamPeak = Max(a.streamPeak, a.displayPeak);
  const Eetf eetf = Eetf::Of(pq::Encode(0), pq::Encode(streamPeak / kPqPeak), pq::Encode(a.displayFloor / kPqPeak),
                             pq::Encode(a.displayPeak / kPqPeak));
  const Float3 gains{a.redGain, a.greenGain, a.blueGain};
  return [=](const Thread& t) {
    const Int2 pixel = a.destRect.xy() + t.Position();
    if (pixel.x >= a.destRect.z || pixel.y >= a.destRect.w) return;
    const Float2 at = ToFloat(a.sourceRect.xy()) + (ToFloat(t.Position()) + 0.5f) * scale;
    const Float3 light = Max(a.source.Load(ToInt(Floor(at))).xyz(), 0.0f);
    Float3 display = Max(gamut * (kBt2020ToXyz * light), 0.0f);
    if (!a.passThrough) display = Map(pq::Decode, eetf(Map(pq::Encode, display)));
    const Float3 relative = display * (kPqPeak / a.displayPeak) * a.exposure * gains;
    const Float3 shown = toBt709 * relative;
    if (a.outputMode == kEightBit) {
      a.dest.Store(pixel, Join(Map(Bt709Oetf, Saturate(shown)), 1.0f));
    } else {
      a.dest.Store(pixel, Join(Max(shown, 0.0f), 1.0f));
    }
  };
}
ZYL_KERNEL(HdrToneMapping, KernelId::HdrToneMappingRgb);

// One group: the nine regions' histograms are summed, and the scene's peak follows the 99th percentile, at once after
// a cut and slowly within a scene.
auto HistogramAnalysis(const Launch&, const HistogramAnalysisArguments<OnGpu>& a) {
  namespace s = hdr_statistics;
  constexpr int kRegions = 9;
  constexpr float kFollow = 1.0f / 8;
  return [a](const Group& g) {
    if (g.id.x != 0 || g.id.y != 0) return;
    std::array<uint32_t, kHistogramBins> bins{};
    uint64_t total = 0;
    double sum = 0;
    for (int region = 0; region < kRegions; ++region) {
      for (int bin = 0; bin < kHistogramBins; ++bin) {
        const uint32_t count = a.histogram.Load(region * kHistogramBins + bin);
        bins[bin] += count;
        total += count;
        sum += static_cast<double>(count) * bin;
      }
    }
    if (total == 0) return;
    const auto level = [&](uint64_t below) {
      uint64_t seen = 0;
      for (int bin = 0; bin < kHistogramBins; ++bin) {
        seen += bins[bin];
        if (seen > below) return bin;
      }
      return kHistogramBins - 1;
    };
    const int low = level(a.percent);
    int high = level(Min(uint64_t{a.ninetyNinePercent}, total - 1));
    // A level above it that is still more than a speck of the picture counts as the peak.
    for (int bin = kHistogramBins - 1; bin > high; --bin) {
      if (static_cast<float>(bins[bin]) >= a.halfPercent) {
        high = bin;
        break;
      }
    }
    // The levels are the top bytes of studio-range luma: the PQ code of the peak is the level's upper edge, taken
    // from black at 16 over the 219 steps to white.
    const float peak = Saturate((ToFloat(high) + 1 - kStudioBlack) / kStudioSpan);
    const bool cut = a.sceneChange.Load(1) != 0;
    const float frames = a.statistics.Load<float>(s::kFrames);
    const float kept = a.statistics.Load<float>(s::kPeakCode);
    a.statistics.Store(s::kLowLevel, ToFloat(low));
    a.statistics.Store(s::kHighLevel, ToFloat(high));
    a.statistics.Store(s::kMeanLevel, static_cast<float>(sum / static_cast<double>(total)));
    a.statistics.Store(s::kPeakCode, cut || frames == 0 ? peak : kept + (peak - kept) * kFollow);
    a.statistics.Store(s::kFrames, cut ? 1.0f : frames + 1);
  };
}
ZYL_KERNEL(HistogramAnalysis, KernelId::HistogramAnalysis);

// A scene darker than the display keeps its codes; a brighter one rolls off from the knee into the display's peak.
// The roll-off starts at the given knee unless that lies above the curve's own: from there the spline would climb
// past the peak and fall back, so a brighter scene starts it at the curve's own knee.
auto GenerateLut(const Launch&, const GenerateLutArguments<OnGpu>& a) {
  const float sceneMax = Max(a.statistics.Load<float>(hdr_statistics::kPeakCode), a.pqPeak);
  Eetf eetf = Eetf::Of(a.pqMinimum, sceneMax, a.pqMinimum, a.pqPeak);
  eetf.knee = Min(Saturate((a.pqKnee - a.pqMinimum) / Max(sceneMax - a.pqMinimum, 1e-6f)), eetf.knee);
  return [=](const Thread& t) {
    if (t.id.x >= kLutEntries) return;
    const float code = ToFloat(t.id.x) / (kLutEntries - 1);
    a.lut.Store(t.id.x, code <= a.pqMinimum ? code : eetf(code));
  };
}
ZYL_KERNEL(GenerateLut, KernelId::GenerateLut);

// Grey bars over a dark field; the luma and chroma planes of the picture are drawn into.
void Plot(const Image& luma, const Image& chroma, Int2 pixel, bool lit) {
  luma.Store(pixel, lit ? 0.9f : 0.1f);
  if ((pixel.x & 1) == 0 && (pixel.y & 1) == 0) chroma.Store(pixel / 2, Float4{0.5f, 0.5f, 0, 0});
}

auto HistogramGraph(const Launch&, const HistogramGraphArguments<OnGpu>& a) {
  return [a](const Thread& t) {
    const int bin = t.id.x;
    if (bin >= kHistogramBins) return;
    uint32_t count = 0, most = 1;
    for (int b = 0; b < kHistogramBins; ++b) {
      uint32_t total = 0;
      for (int region = 0; region < a.regions; ++region) total += a.histogram.Load(region * kHistogramBins + b);
      most = Max(most, total);
      if (b == bin) count = total;
    }
    const int bar = ToInt(ToFloat(count) / ToFloat(most) * ToFloat(a.graphHeight));
    const bool inside = bin >= a.low && bin <= a.high;
    for (int row = 0; row < a.graphHeight; ++row) {
      const Int2 pixel{a.left + bin, a.top + a.graphHeight - 1 - row};
      if (a.luma.Contains(pixel)) Plot(a.luma, a.chroma, pixel, row < bar && inside);
    }
  };
}
ZYL_KERNEL(HistogramGraph, KernelId::ScdHistogramGraph);

// The table as a curve: `entries` inputs across `graphWidth` columns, outputs of `levels` up `graphHeight` rows.
auto LutGraph(const Launch&, const LutGraphArguments<OnGpu>& a) {
  return [a](const Thread& t) {
    const int column = t.id.x;
    if (column >= a.graphWidth || a.entries <= 0) return;
    const int entry = Min(column * a.entries / Max(a.graphWidth, 1), a.entries - 1);
    const float value = Saturate(a.lut.Load<float>(entry));
    const int height = ToInt(value * ToFloat(Max(a.levels, 1)) * ToFloat(a.graphHeight) / ToFloat(Max(a.levels, 1)));
    for (int row = 0; row < a.graphHeight; ++row) {
      const Int2 pixel{a.left + column, a.top + a.graphHeight - 1 - row};
      if (a.luma.Contains(pixel)) Plot(a.luma, a.chroma, pixel, row == height);
    }
  };
}
ZYL_KERNEL(LutGraph, KernelId::LutGraph);

}  // namespace
}  // namespace zyl::programs
