// The HDR kernels: each scales a picture, takes it to linear light by the stream's transfer function, maps its tones
// from the mastering display's range into the target display's by the tone curve that it is given (the EETF of Report
// ITU-R BT.2390, tabulated by the driver), maps its gamut by a matrix (BT.2087), and encodes it again.
//
// Light is absolute in the working space: 1 is 10,000 cd/m², as in SMPTE ST 2084. A standard-range signal has its
// white at the display's maximum.
#include <optional>

#include "shaders/kernels/conversion.h"
#include "shaders/kernels/hdr.h"
#include "shaders/programs/kernel.h"
#include "shaders/programs/polyphase.h"
#include "shaders/programs/transfer.h"

namespace zyl::programs {
namespace {

constexpr float kPqPeak = 10000;  // cd/m²
constexpr float kLastEntry = 1023;
constexpr int kFourTaps = 4;
constexpr int kCoefficientPhases = 128;
constexpr int kChromaPhases = 32;

// BT.2100 HLG: the nominal peak of its display, and the system gamma there.
constexpr float kHlgPeak = 1000;
constexpr float kHlgSystemGamma = 1.2f;
constexpr Float3 kBt2020Luma = {0.2627f, 0.6780f, 0.0593f};

// A one-row table of the driver's, read between its entries.
class Table {
 public:
  Table() = default;
  explicit Table(const Texture& texture) : m_texture(texture) {}

  float operator()(float x) const {
    const float position = Saturate(x) * kLastEntry;
    const int below = Min(ToInt(Floor(position)), static_cast<int>(kLastEntry) - 1);
    const float low = m_texture->Load({below, 0}).x;
    const float high = m_texture->Load({below + 1, 0}).x;
    return Lerp(low, high, position - ToFloat(below));
  }
  Float3 operator()(Float3 x) const { return {(*this)(x.x), (*this)(x.y), (*this)(x.z)}; }

  explicit operator bool() const { return m_texture.has_value(); }

 private:
  std::optional<Texture> m_texture;
};

struct Matrix3 {
  Float3 rows[3];

  static Matrix3 Load(const Buffer& buffer) {
    const Matrix3x4 m = buffer.Load<Matrix3x4>(0);
    return {{m.rows[0].xyz(), m.rows[1].xyz(), m.rows[2].xyz()}};
  }

  Float3 operator*(Float3 v) const { return {Dot(rows[0], v), Dot(rows[1], v), Dot(rows[2], v)}; }

  // By cofactors; a singular matrix gives the identity.
  Matrix3 Inverse() const {
    const auto [a, b, c] = rows[0];
    const auto [d, e, f] = rows[1];
    const auto [g, h, i] = rows[2];
    const float determinant = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    if (Abs(determinant) < 1e-12f) return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    const float s = 1 / determinant;
    return {{{(e * i - f * h) * s, (c * h - b * i) * s, (b * f - c * e) * s},
             {(f * g - d * i) * s, (a * i - c * g) * s, (c * d - a * f) * s},
             {(d * h - e * g) * s, (b * g - a * h) * s, (a * e - b * d) * s}}};
  }

  Matrix3 operator*(const Matrix3& other) const {
    Matrix3 product{};
    for (int row = 0; row < 3; ++row)
      for (int column = 0; column < 3; ++column)
        product.rows[row][column] = rows[row].x * other.rows[0][column] + rows[row].y * other.rows[1][column] +
                                    rows[row].z * other.rows[2][column];
    return product;
  }
};

// The tables that a kernel is given; any that it lacks it computes from the standard's formula.
struct Tables {
  Table pqEotf;
  Table pqInverseEotf;  // of (light)^(1/10)
  Table toneCurve;
  Table bt2020Oetf;
  Table bt2020InverseOetf;
  Table hlgOetf;
  Table hlgInverseOetf;
};

class ToneAndGamut {
 public:
  // The YUV kernels have no mode: they map each cone response, which keeps footage nearest to BT.2390's mapping of
  // each of R, G and B.
  template <class Arguments>
  ToneAndGamut(const Arguments& a, const Tables& tables, uint32_t streamTransfer, uint32_t outputTransfer,
               bool hasMode = false)
      : m_tables(tables),
        m_lms(Matrix3::Load(a.lmsMatrix)),
        m_gamut(Matrix3::Load(a.gamutMatrix)),
        m_streamTransfer(streamTransfer),
        m_outputTransfer(outputTransfer),
        m_flags(a.flags),
        m_intensity(hasMode && !(a.flags & hdr_flag::kPerChannel)),
        m_standardWhite(Max(a.displayMax, 1e-3f) / kPqPeak) {
    // From the source's RGB to the cone responses of IPT. Each response is scaled so that the destination's white
    // has equal ones, and the tone curve keeps a grey exactly grey (a von Kries adaptation to that white).
    const Matrix3 toLms = m_lms.Inverse();
    const Float3 white = Max(toLms * Float3{1, 1, 1}, 1e-6f);
    for (int row = 0; row < 3; ++row) m_lms.rows[row] *= white;
    const Matrix3 normalise{{{1 / white.x, 0, 0}, {0, 1 / white.y, 0}, {0, 0, 1 / white.z}}};
    m_toLms = normalise * toLms * m_gamut;
  }

  // A signal of the source's primaries to a signal of the destination's.
  Float3 operator()(Float3 signal) const {
    Float3 light = ToLight(Saturate(signal));
    if (m_flags & hdr_flag::kToneMap) {
      if (m_flags & hdr_flag::kPerChannel) {
        light = m_gamut * ToneMap(light);
      } else {
        const Float3 lms = Max(m_toLms * light, 0.0f);
        light = m_lms * (m_intensity ? ToneMapIntensity(lms) : ToneMap(lms));
      }
    } else {
      light = m_gamut * light;
    }
    if (m_flags & hdr_flag::kGamut) light = IntoGamut(light);
    return FromLight(Max(light, 0.0f));
  }

 private:
  Float3 PqEncode(Float3 light) const {
    if (m_tables.pqInverseEotf) return m_tables.pqInverseEotf(Pow(Saturate(light), 0.1f));
    return Map(pq::Encode, light);
  }
  Float3 PqDecode(Float3 code) const { return m_tables.pqEotf ? m_tables.pqEotf(code) : Map(pq::Decode, code); }

  Float3 ToneMap(Float3 light) const { return PqDecode(m_tables.toneCurve(PqEncode(light))); }

  // BT.2390's mapping in the PQ-coded cone responses: the curve moves their intensity, the mean of the first two, and
  // the differences between them, which carry the hue, shrink by the ratio of the two intensities. Mapping each
  // response on its own would pull a bright red's two larger ones together, into yellow.
  Float3 ToneMapIntensity(Float3 lms) const {
    const Float3 code = PqEncode(lms);
    const float intensity = (code.x + code.y) / 2;
    const float mapped = m_tables.toneCurve(intensity);
    const float chroma = intensity > 0 && mapped > 0 ? Min(intensity / mapped, mapped / intensity) : 0;
    return PqDecode(Saturate(mapped + (code - intensity) * chroma));
  }

  Float3 ToLight(Float3 signal) const {
    switch (static_cast<TransferFunction>(m_streamTransfer)) {
      case TransferFunction::Pq: return PqDecode(signal);
      case TransferFunction::Hlg: {
        // The HLG OOTF of BT.2100 on the display of its nominal peak.
        const Float3 scene =
            m_tables.hlgInverseOetf ? m_tables.hlgInverseOetf(signal) : Map(hlg::Decode, signal) / 12.0f;
        const float luminance = Max(Dot(kBt2020Luma, scene), 0.0f);
        return scene * (Pow(luminance, kHlgSystemGamma - 1) * kHlgPeak / kPqPeak);
      }
      case TransferFunction::Linear: return signal * m_standardWhite;
      default:
        return (m_tables.bt2020InverseOetf ? m_tables.bt2020InverseOetf(signal) : Pow(signal, kDisplayGamma)) *
               m_standardWhite;
    }
  }

  Float3 FromLight(Float3 light) const {
    const Float3 relative = light / m_standardWhite;
    switch (static_cast<TransferFunction>(m_outputTransfer)) {
      case TransferFunction::Pq: return PqEncode(light);
      case TransferFunction::Hlg: return m_tables.hlgOetf ? m_tables.hlgOetf(relative) : Map(hlg::Encode, relative);
      case TransferFunction::Linear: return relative;
      default: return m_tables.bt2020Oetf ? m_tables.bt2020Oetf(relative) : Pow(Saturate(relative), 1 / kDisplayGamma);
    }
  }

  // A colour that the destination's primaries cannot show is desaturated towards its own luminance until it fits.
  static Float3 IntoGamut(Float3 light) {
    const float lowest = MinOf(light);
    if (lowest >= 0) return light;
    const float luminance = Max(Dot(kBt2020Luma, light), 0.0f);
    return luminance + (light - luminance) * (luminance / (luminance - lowest));
  }

  const Tables& m_tables;
  Matrix3 m_lms;
  Matrix3 m_gamut;
  Matrix3 m_toLms{};
  uint32_t m_streamTransfer;
  uint32_t m_outputTransfer;
  uint32_t m_flags;
  bool m_intensity;
  float m_standardWhite;
};

uint32_t StreamTransferOf(uint32_t flags) {
  return (flags & hdr_flag::kStreamTransferMask) >> hdr_flag::kStreamTransferShift;
}

PixelArea AreaOf(Int4 rect) { return {rect.xy(), Max(rect.zw() - rect.xy(), 0)}; }

// A kernel without the destination's size takes it from the rectangle.
template <class Arguments>
PixelArea DestOf(const Arguments& a) {
  if constexpr (requires { a.destWidth; }) return {a.destRect.xy(), Max(Int2{a.destWidth, a.destHeight}, 0)};
  return AreaOf(a.destRect);
}

template <class Arguments>
uint32_t FlipOf(const Arguments& a) {
  if constexpr (requires { a.flip; }) return a.flip;
  return 0;
}

// The chroma offset of the launch is where a chroma sample lies from the middle of its two luma samples.
Float2 ChromaLeadOf(float chromaOffset) { return {kCentredChroma.x - chromaOffset, kCentredChroma.y}; }

// Every launch has four rows to an item below tenfold minification, one beyond.
template <class Arguments>
Tile TileOf(const Group& group, const Arguments& a, int rowsPerItem) {
  return Tile::Of(group, group.GroupSize().xy() * Int2{1, rowsPerItem}, DestOf(a));
}

// Two-plane 10-bit YUV through the source's matrix.
struct YuvSource {
  Resampler luma;
  Resampler chroma;
  Matrix3x4 matrix;
  float lumaScale;    // of what the luma image gives, to ten-bit values from 0 to 1
  float chromaScale;  // the same for the chroma image
  // Where ten-bit chroma is neutral at 512 / 1023 and the matrix expects 0.5, a grey would tint its RGB by a trace.
  float chromaShift = 0;

  std::vector<Float3> Run(const Tile& tile) const {
    const std::vector<float> y = luma.Run<float>(tile);
    const std::vector<Float2> uv = chroma.Run<Float2>(tile);
    std::vector<Float3> rgb(y.size());
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = matrix * Join(y[i] * lumaScale, uv[i] * chromaScale - chromaShift);
    return rgb;
  }
};

template <class Arguments>
YuvSource YuvSourceOf(const Arguments& a, std::optional<SeparableFilter> filter, bool lumaIsInteger) {
  const Stretch stretch = Stretch::Between(AreaOf(a.sourceRect), AreaOf(a.destRect), a.scale, FlipOf(a));
  constexpr float kSixteenBits = 65535;
  return {{a.luma, stretch, std::move(filter)},
          {a.chroma, stretch.FromChroma(ChromaLeadOf(a.chromaOffset))},
          a.sourceMatrix.template Load<Matrix3x4>(0),
          lumaIsInteger ? a.valueScale / kSixteenBits : a.valueScale,
          a.valueScale};
}

SeparableFilter FourTapsOf(const Buffer& coefficients) {
  const FilterBank bank = FilterBank::Load(coefficients, kFourTaps, kCoefficientPhases);
  return {bank, bank};
}

// Writes RGB with an opaque alpha.
void StoreRgb(const Image& dest, const Tile& tile, const std::vector<Float3>& rgb, const ToneAndGamut& map) {
  tile.ForEachPixel(
      [&](Int2 pixel, size_t index) { dest.Store(pixel, Join(Saturate(map(Saturate(rgb[index]))), 1.0f)); });
}

// Writes two-plane YUV: the luma of each pixel, and the chroma of each pair of rows and columns, filtered across by
// `across` (four taps from the column before the pair) and averaged down.
class YuvStore {
 public:
  template <class Arguments>
  YuvStore(const Arguments& a, const PixelArea& dest)
      : m_luma(a.destLuma),
        m_chroma(a.destChroma),
        m_matrix(a.destMatrix.template Load<Matrix3x4>(0)),
        m_dest(dest),
        m_eightBit((a.flags & hdr_flag::kEightBit) != 0) {}

  // The luma pixels from which the chroma of `tile` is made, one column either side.
  Tile Footprint(const Tile& tile) const {
    const Tile chroma = tile.Chroma(m_dest);
    if (chroma.IsEmpty()) return tile;
    const Int2 low = Max(Min(tile.begin, chroma.begin * 2 - Int2{1, 0}), m_dest.origin);
    const Int2 high = Min(Max(tile.end, chroma.end * 2 + Int2{1, 0}), m_dest.origin + m_dest.size);
    return {low, high};
  }

  void Store(const Tile& tile, const Tile& footprint, const std::vector<Float3>& signal, const ToneAndGamut& map,
             Float4 across) const {
    const Int2 width = footprint.end - footprint.begin;
    std::vector<Float3> yuv(signal.size());
    for (size_t i = 0; i < yuv.size(); ++i) yuv[i] = m_matrix * Saturate(map(Saturate(signal[i])));
    const auto at = [&](Int2 pixel) {
      return yuv[(Clamp(pixel, footprint.begin, footprint.end - 1) - footprint.begin).y * width.x +
                 (Clamp(pixel, footprint.begin, footprint.end - 1) - footprint.begin).x];
    };
    tile.ForEachPixel([&](Int2 pixel, size_t) { m_luma.Store(pixel, Quantise(at(pixel).x)); });

    const Int2 last = m_dest.origin + m_dest.size - 1;
    tile.Chroma(m_dest).ForEachPixel([&](Int2 sample, size_t) {
      Float2 sum{};
      for (int row = 0; row < 2; ++row) {
        for (int k = 0; k < kFourTaps; ++k) {
          const Int2 pixel = Clamp(sample * 2 + Int2{k - 1, row}, m_dest.origin, last);
          sum += at(pixel).yz() * (across[k] / 2);
        }
      }
      m_chroma.Store(sample, Join(Float2{Quantise(sum.x), Quantise(sum.y)}, Float2{}));
    });
  }

 private:
  float Quantise(float value) const {
    constexpr float kTenBits = 1023;
    return m_eightBit ? Saturate(value) : Round(Saturate(value) * kTenBits) / kTenBits / kP010ValueScale;
  }

  Image m_luma;
  Image m_chroma;
  Matrix3x4 m_matrix;
  PixelArea m_dest;
  bool m_eightBit;
};

// A pair's chroma is the mean of its two columns, as FFmpeg's colorspace filter makes it.
constexpr Float4 kPairMean = {0, 0.5f, 0.5f, 0};

template <class Arguments>
Tables TablesOf(const Arguments& a) {
  Tables tables{.pqEotf = Table(a.pqEotf), .pqInverseEotf = Table(a.pqInverseEotf), .toneCurve = Table(a.toneCurve)};
  if constexpr (requires { a.bt2020Oetf; }) tables.bt2020Oetf = Table(a.bt2020Oetf);
  if constexpr (requires { a.bt2020InverseOetf; }) tables.bt2020InverseOetf = Table(a.bt2020InverseOetf);
  if constexpr (requires { a.hlgOetf; }) tables.hlgOetf = Table(a.hlgOetf);
  if constexpr (requires { a.hlgInverseOetf; }) tables.hlgInverseOetf = Table(a.hlgInverseOetf);
  return tables;
}

uint32_t OutputTransferOf(uint32_t flags) { return flags & hdr_flag::kOutputTransferMask; }

template <class Arguments>
auto RunToRgb(const Arguments& a, std::optional<SeparableFilter> filter, bool lumaIsInteger, int rowsPerItem) {
  YuvSource source = YuvSourceOf(a, std::move(filter), lumaIsInteger);
  source.chromaShift = 512.0f / 1023 - 0.5f;
  return [a, source, tables = TablesOf(a), rowsPerItem](const Group& g) {
    const ToneAndGamut map(a, tables, StreamTransferOf(a.flags), OutputTransferOf(a.flags), true);
    const Tile tile = TileOf(g, a, rowsPerItem);
    if (!tile.IsEmpty()) StoreRgb(a.dest, tile, source.Run(tile), map);
  };
}

auto HdrCombined(const Launch&, const HdrCombinedArguments<OnGpu>& a) {
  return RunToRgb(a, FourTapsOf(a.coefficients), true, static_cast<int>(Max(a.rowsPerItem, 1u)));
}
ZYL_KERNEL(HdrCombined, KernelId::HdrCombinedKernelLut);

auto HdrCombinedMinify(const Launch&, const HdrCombinedMinifyArguments<OnGpu>& a) {
  return RunToRgb(a, std::nullopt, false, 1);
}
ZYL_KERNEL(HdrCombinedMinify, KernelId::HdrCombinedKernelLutBilinear);

template <class Arguments>
auto RunP010ToYuv(const Arguments& a, std::optional<SeparableFilter> filter, bool lumaIsInteger, int rowsPerItem) {
  return [a, source = YuvSourceOf(a, std::move(filter), lumaIsInteger), tables = TablesOf(a),
          rowsPerItem](const Group& g) {
    const ToneAndGamut map(a, tables, StreamTransferOf(a.flags), a.destTransfer);
    const YuvStore store(a, DestOf(a));
    const Tile tile = TileOf(g, a, rowsPerItem);
    if (tile.IsEmpty()) return;
    const Tile footprint = store.Footprint(tile);
    store.Store(tile, footprint, source.Run(footprint), map, kPairMean);
  };
}

auto HdrP010ToYuv(const Launch&, const HdrP010ToYuvArguments<OnGpu>& a) {
  return RunP010ToYuv(a, FourTapsOf(a.coefficients), true, static_cast<int>(Max(a.rowsPerItem, 1u)));
}
ZYL_KERNEL(HdrP010ToYuv, KernelId::HdrP010ToYuvLut);

auto HdrP010ToYuvBilinear(const Launch&, const HdrP010ToYuvBilinearArguments<OnGpu>& a) {
  return RunP010ToYuv(a, std::nullopt, false, 1);
}
ZYL_KERNEL(HdrP010ToYuvBilinear, KernelId::HdrP010ToYuvLutBilinear);

// The chroma filter holds 32 phases of four taps; the phase is where the pair's chroma lies between its columns.
Float4 ChromaFilterOf(const Buffer& table, float chromaOffset) {
  const int phase = chromaOffset < 0 ? 0 : kChromaPhases / 2;
  return table.Load<Float4>(phase);
}

template <class Arguments>
auto RunRgbToYuv(const Arguments& a, uint32_t sourceTransfer, bool fromBt709) {
  const Stretch stretch = Stretch::Between(AreaOf(a.sourceRect), AreaOf(a.destRect), a.scale, a.flip);
  const Resampler source{a.source, stretch, FourTapsOf(a.coefficients)};
  const Matrix3 toBt2020 = [&] {
    if constexpr (requires { a.toBt2020; }) return Matrix3::Load(a.toBt2020);
    return Matrix3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  }();
  const Float4 across = ChromaFilterOf(a.chromaFilter, a.chromaOffset);
  const int rowsPerItem = static_cast<int>(Max(a.rowsPerItem, 1u));
  return [=, tables = TablesOf(a)](const Group& g) {
    const ToneAndGamut map(a, tables, sourceTransfer, a.destTransfer);
    const YuvStore store(a, DestOf(a));
    const Tile tile = TileOf(g, a, rowsPerItem);
    if (tile.IsEmpty()) return;
    const Tile footprint = store.Footprint(tile);
    const std::vector<Float4> texels = source.Run<Float4>(footprint);
    std::vector<Float3> signal(texels.size());
    for (size_t i = 0; i < signal.size(); ++i) signal[i] = fromBt709 ? toBt2020 * texels[i].xyz() : texels[i].xyz();
    store.Store(tile, footprint, signal, map, across);
  };
}

// Half-float pictures hold linear light; the BT.709 primaries are taken to BT.2020 before the tones are mapped.
auto HdrRgbFp16ToYuv(const Launch&, const HdrRgbFp16ToYuvArguments<OnGpu>& a) {
  return RunRgbToYuv(a, StreamTransferOf(a.flags), true);
}
ZYL_KERNEL(HdrRgbFp16ToYuv, KernelId::HdrRgbFp16ToYuvLut);

auto HdrRgb101010ToYuv(const Launch&, const HdrRgb101010ToYuvArguments<OnGpu>& a) {
  return RunRgbToYuv(a, a.sourceTransfer, false);
}
ZYL_KERNEL(HdrRgb101010ToYuv, KernelId::HdrRgb101010ToYuvLut);

}  // namespace
}  // namespace zyl::programs
