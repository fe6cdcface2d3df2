/*
 * Turns a plane of texels in memory into a View that programs sample, load from and store to.
 * MakeView picks a decoder for the plane's format and builds a PlaneView around it. A read maps
 * each coordinate to a texel index through Address, fetches the texel or the border colour,
 * filters if asked, and applies the channel selects last. A store runs the selects backwards and
 * drops positions outside the plane. The view keeps only a pointer to the texels, so the memory
 * must outlive it.
 */
#include "sim/gpu/plane_view.h"

#include <cstring>
#include <limits>

namespace zyl::sim::gpu {
namespace {

using namespace programs;

// Coordinates are snapped to this grid, so that one which is a rounding error short of a texel's edge lies on it.
constexpr int kSubtexelBits = 8;
constexpr int kSubtexels = 1 << kSubtexelBits;
constexpr int kOutside = -1;

// Rounds to the nearest subtexel, halves upwards. The cast truncates towards zero, so one is taken
// off where that went up: -0.3 texels scale to -76.3, truncate to -76 and end as -77. The clamp
// keeps the cast in int's range and leaves room for the half texel that Sample subtracts.
int ToSubtexels(float texel) {
  constexpr float kLimit = 1 << 30;
  const float scaled = Clamp(texel * kSubtexels + 0.5f, -kLimit, kLimit);
  const int truncated = static_cast<int>(scaled);
  return truncated - (scaled < static_cast<float>(truncated));
}

// C++'s remainder takes the sign of the dividend, hence the second step: with a period of 4, -1
// gives -1, then 3.
int Wrap(int i, int period) { return (i % period + period) % period; }

// Expects an `i` that is already outside the axis; Clamp tells the two ends apart by its sign
// alone.
[[gnu::noinline]] int AddressBeyondEdge(Addressing addressing, int i, int size) {
  switch (addressing) {
    case Addressing::Clamp: return i < 0 ? 0 : size - 1;
    case Addressing::Wrap: return Wrap(i, size);
    // The picture and its reflection repeat every 2 * size texels, and the smaller of the two
    // wrapped indices is the one inside the picture. For size 4, index 4 gives 4 and 3, so texel 3
    // is repeated; index -1 gives 7 and 0, so texel 0 is.
    case Addressing::Mirror: return Min(Wrap(i, 2 * size), Wrap(-1 - i, 2 * size));
    case Addressing::Border: break;
  }
  return kOutside;
}

// The texel that index `i` stands for on an axis of `size` texels, or kOutside.
int Address(Addressing addressing, int i, int size) {
  return i >= 0 && i < size ? i : AddressBeyondEdge(addressing, i, size);
}

// What nearly every picture is stored in, decoded without TexelFormat's loops.
template <class Channel, int kChannels>
struct UnormFormat {
  static constexpr uint32_t kMax = std::numeric_limits<Channel>::max();

  static constexpr int bytes() { return sizeof(Channel) * kChannels; }

  // Channels that the format lacks read as 0, and a missing fourth as the integer 1. The copy puts
  // no demand on the texel's alignment.
  static Uint4 DecodeBits(const std::byte* pTexel) {
    const auto channel = [&](int i, Channel value) {
      if (i < kChannels) std::memcpy(&value, pTexel + i * sizeof value, sizeof value);
      return value;
    };
    return {channel(0, 0), channel(1, 0), channel(2, 0), channel(3, 1)};
  }

  static Float4 Decode(const std::byte* pTexel) {
    Float4 value = ToFloat(ToInt(DecodeBits(pTexel))) / float{kMax};
    // DecodeBits supplied an integer 1 here, which the division has just made 1 / kMax.
    if constexpr (kChannels < 4) value.w = 1;
    return value;
  }

  // Caps before narrowing, so that 300 becomes 255 in a byte instead of wrapping to 44. Only the
  // leading kChannels channels are copied out.
  static void EncodeBits(Uint4 value, std::byte* pTexel) {
    const auto c = Map([](uint32_t v) { return static_cast<Channel>(Min(v, kMax)); }, value);
    std::memcpy(pTexel, &c, bytes());
  }

  static void Encode(Float4 value, std::byte* pTexel) {
    // NOLINTNEXTLINE(bugprone-incorrect-roundings): never negative, and this runs for every pixel.
    const auto c = Map([](float v) { return static_cast<Channel>(Saturate(v) * kMax + 0.5f); }, value);
    std::memcpy(pTexel, &c, bytes());
  }
};

// The same for tables of filter weights, which are read for every pixel.
struct FourFloatsFormat {
  static constexpr int bytes() { return sizeof(Float4); }

  static Uint4 DecodeBits(const std::byte* pTexel) {
    Uint4 bits;
    std::memcpy(&bits, pTexel, bytes());
    return bits;
  }

  static Float4 Decode(const std::byte* pTexel) { return AsFloat(DecodeBits(pTexel)); }
  static void EncodeBits(Uint4 value, std::byte* pTexel) { std::memcpy(pTexel, &value, bytes()); }
  static void Encode(Float4 value, std::byte* pTexel) { EncodeBits(AsUint(value), pTexel); }
};

// The format is a template parameter, so that decoding a texel costs no virtual call; only the
// View methods themselves are virtual.
template <class Format>
class PlaneView final : public View {
 public:
  PlaneView(const Format& format, const PlaneShape& shape, std::byte* pFirstTexel)
      : m_format(format),
        m_pFirstTexel(pFirstTexel),
        m_size(shape.size),
        m_pitch(shape.pitch),
        m_selects(shape.selects),
        m_isAsStored(shape.selects == kAsStored) {
    // A store undoes the selects. Where several pick one channel, the first supplies it.
    m_storeSelects.fill(Select::Zero);
    // Runs downwards so that the lowest index is written last and wins. Selects of X, X, X, One
    // give store selects of X, Zero, Zero, Zero.
    for (int i = 3; i >= 0; --i) {
      if (m_selects[i] <= Select::W) m_storeSelects[static_cast<size_t>(m_selects[i])] = static_cast<Select>(i);
    }
  }

  Int2 Size() const override { return m_size; }

  [[gnu::flatten]] Float4 Sample(const Sampler& sampler, Float2 coordinate, bool normalised) const override {
    if (normalised) coordinate *= ToFloat(m_size);
    const Int2 at = Map(ToSubtexels, coordinate);
    // The shift rounds down for negative positions too, so a point just left of the plane belongs
    // to texel -1, not 0.
    if (sampler.filtering == Filtering::Nearest) return Load(sampler, at >> kSubtexelBits);

    // Texel centres lie half a texel in, so filtering measures from there. Coordinate 2.75 is
    // subtexel 704, less 128 is 576: texel 2 with fraction 64, a quarter of the way to texel 3.
    const Int2 fromCentres = at - kSubtexels / 2;
    const Int2 texel = fromCentres >> kSubtexelBits;
    const Int2 fraction = fromCentres & (kSubtexels - 1);
    // Exactly on a centre the neighbours have no weight, and one fetch does for four. The four-tap
    // filter has no such shortcut, because its weights at phase 0 come from the table too.
    if (sampler.filtering == Filtering::Bilinear && fraction == Int2{}) return Load(sampler, texel);
    return Pick(m_selects, sampler.filtering == Filtering::Bilinear ? Bilinear(sampler, texel, fraction)
                                                                    : FourTap(sampler, texel, fraction));
  }

  Float4 Load(const Sampler& sampler, Int2 position) const override {
    return Pick(m_selects, Fetch(sampler, Column(sampler, position.x), Row(sampler, position.y)));
  }

  // The selects apply to the border colour as well, which is converted to integers by value and
  // not by bit pattern.
  Uint4 LoadBits(const Sampler& sampler, Int2 position) const override {
    const int x = Column(sampler, position.x);
    const int y = Row(sampler, position.y);
    return Pick(m_selects, x == kOutside || y == kOutside ? ToUint(sampler.border) : m_format.DecodeBits(At(x, y)));
  }

  [[gnu::flatten]] void Store(Int2 position, Float4 value) const override {
    if (Inside(position, m_size)) m_format.Encode(Pick(m_storeSelects, value), At(position.x, position.y));
  }

  void StoreBits(Int2 position, Uint4 value) const override {
    if (Inside(position, m_size)) m_format.EncodeBits(Pick(m_storeSelects, value), At(position.x, position.y));
  }

 private:
  // Needs a position inside the plane: kOutside would point before the row or the plane. Every
  // caller tests for that first.
  std::byte* At(int x, int y) const { return m_pFirstTexel + y * m_pitch + x * m_format.bytes(); }
  int Column(const Sampler& sampler, int x) const { return Address(sampler.addressing, x, m_size.x); }
  int Row(const Sampler& sampler, int y) const { return Address(sampler.addressing, y, m_size.y); }

  Float4 Fetch(const Sampler& sampler, int x, int y) const {
    return x == kOutside || y == kOutside ? sampler.border : m_format.Decode(At(x, y));
  }

  // Serves reads with m_selects and stores with m_storeSelects. The shortcut holds for both, since
  // the stored order is its own inverse.
  template <class T>
  Vector<T, 4> Pick(const Selects& selects, Vector<T, 4> value) const {
    if (m_isAsStored) return value;
    const auto pick = [&](int i) -> T {
      return selects[i] <= Select::W ? value[static_cast<int>(selects[i])] : T(selects[i] == Select::One);
    };
    return {pick(0), pick(1), pick(2), pick(3)};
  }

  // Blends texels before the selects are applied; Sample applies them once to the result. Each
  // neighbour is addressed separately, so under Wrap the last column blends with the first.
  Float4 Bilinear(const Sampler& sampler, Int2 texel, Int2 fraction) const {
    const Float2 t = ToFloat(fraction) / kSubtexels;
    const int left = Column(sampler, texel.x);
    const int right = Column(sampler, texel.x + 1);
    const auto across = [&](int y) { return Lerp(Fetch(sampler, left, y), Fetch(sampler, right, y), t.x); };
    return Lerp(across(Row(sampler, texel.y)), across(Row(sampler, texel.y + 1)), t.y);
  }

  // Weighs the 4 by 4 texels from one before `texel` to two after it: for column 5, columns 4 to
  // 7. The fraction is rounded down to a phase, which stays below kPhases because the fraction is
  // below kSubtexels. The sum is not divided by the total weight, so the tables set the overall
  // brightness. `sampler.pTaps` must point at two tables, columns first.
  Float4 FourTap(const Sampler& sampler, Int2 texel, Int2 fraction) const {
    const Int2 phase = fraction * FourTapTable::kPhases / kSubtexels;
    const Float4 columnWeights = sampler.pTaps[0].phases[phase.x];
    const Float4 rowWeights = sampler.pTaps[1].phases[phase.y];
    Float4 sum;
    for (int j = 0; j < 4; ++j) {
      const int y = Row(sampler, texel.y - 1 + j);
      for (int i = 0; i < 4; ++i) {
        sum += Fetch(sampler, Column(sampler, texel.x - 1 + i), y) * (columnWeights[i] * rowWeights[j]);
      }
    }
    return sum;
  }

  Format m_format;
  std::byte* m_pFirstTexel;
  Int2 m_size;
  size_t m_pitch;
  Selects m_selects;
  Selects m_storeSelects;
  bool m_isAsStored;
};

}  // namespace

std::unique_ptr<View> MakeView(const PlaneShape& shape, std::byte* pFirstTexel) {
  const auto make = [&]<class Format>(const Format& format) -> std::unique_ptr<View> {
    return std::make_unique<PlaneView<Format>>(format, shape, pFirstTexel);
  };
  // The number format must match as well as the layout: the same bytes as Srgb need the transfer
  // curve, and go to TexelFormat at the end. A format type has to offer the same five functions as
  // TexelFormat.
  if (shape.format.number() == NumberFormat::Unorm) {
    switch (shape.format.data()) {
      case DataFormat::X8: return make(UnormFormat<uint8_t, 1>{});
      case DataFormat::X8Y8: return make(UnormFormat<uint8_t, 2>{});
      case DataFormat::X8Y8Z8W8: return make(UnormFormat<uint8_t, 4>{});
      case DataFormat::X16: return make(UnormFormat<uint16_t, 1>{});
      case DataFormat::X16Y16: return make(UnormFormat<uint16_t, 2>{});
      default: break;
    }
  }
  if (shape.format.number() == NumberFormat::Float && shape.format.data() == DataFormat::X32Y32Z32W32) {
    return make(FourFloatsFormat{});
  }
  return make(shape.format);
}

}  // namespace zyl::sim::gpu
