// Formats, samplers and the rasteriser, each by itself.
#include <gmock/gmock.h>

#include <cstring>
#include <vector>

#include "sim/gpu/four_tap_filter.h"
#include "sim/gpu/plane_view.h"
#include "sim/gpu/rectangle.h"

namespace zyl {

// Stands outside the unnamed namespace, beside the vector types, so that googletest finds it by
// argument-dependent lookup. A failure then prints "(1, 2)" instead of raw bytes.
template <class T, int N>
void PrintTo(const Vector<T, N>& v, std::ostream* pStream) {
  for (int i = 0; i < N; ++i) *pStream << (i ? ", " : "(") << v[i];
  *pStream << ")";
}

namespace sim::gpu {
namespace {

using namespace programs;
using enum DataFormat;
using enum NumberFormat;

std::byte* Raw(void* pMemory) { return static_cast<std::byte*>(pMemory); }

// One row of 8-bit texels whose values read as plain numbers.
struct Row {
  explicit Row(std::vector<uint8_t> values)
      : texels(std::move(values)),
        pView(MakeView({{X8, Uscaled}, kAsStored, {ToInt(texels.size()), 1}, texels.size()}, Raw(texels.data()))) {}
  // The coordinates count texels, so texel i has its centre at i + 0.5, and y = 0.5 is the centre
  // of the only row.
  float At(const Sampler& sampler, float x) const { return Texture(*pView, sampler).SampleAt({x, 0.5f}).x; }

  // Must stay above pView, which is built from a pointer into this vector and from its size.
  std::vector<uint8_t> texels;
  std::unique_ptr<View> pView;
};

TEST(TexelFormat, KnownTexelsDecodeAndEncode) {
  // The first channel sits in the lowest bits: 0xFF330000 has 0x33 in Z, and 51 / 255 is 0.2.
  // Channels that a format lacks read as 0, or as 1 for W.
  const struct {
    TexelFormat format;
    uint64_t texel;
    Float4 value;
  } cases[] = {
      {{X8Y8Z8W8, Unorm}, 0xFF330000, {0, 0, 0.2f, 1}},
      {{X8Y8, Snorm}, 0x7F81, {-1, 1, 0, 1}},
      {{X8, Uscaled}, 200, {200, 0, 0, 1}},
      {{X16Y16, Sint}, 0x0005FFFE, {-2, 5, 0, 1}},
      {{X16, Unorm}, 0x3333, {0.2f, 0, 0, 1}},
      {{X5Y6Z5, Unorm}, 0x07E0, {0, 1, 0, 1}},
      {{X5Y5Z5W1, Unorm}, 0x7C00, {0, 0, 1, 0}},
      {{X10Y10Z10W2, Unorm}, 0xC00FFC00, {0, 1, 0, 1}},
      {{X16Y16Z16W16, Float}, 0x7BFF'0001'C000'3C00, {1, -2, 0x1p-24f, 65504}},
      {{X32Y32, Float}, 0xBF000000'40490000, {3.140625f, -0.5f, 0, 1}},
      {TexelFormat::FromCombinedCode(13), 0x3800, {0.5f, 0, 0, 1}},
      {TexelFormat::FromCombinedCode(28), 0x0005FFFE, {-2, 5, 0, 1}},
      {TexelFormat::FromCombinedCode(64), 0xBF000000'40490000, {3.140625f, -0.5f, 0, 1}},
  };
  for (auto [format, texel, value] : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << texel);
    // Starts at zero so that bytes beyond a narrow format, which the store leaves alone, equal the
    // zero upper bytes of the known texel.
    uint64_t stored = 0;
    const PlaneShape shape{format, kAsStored, {1, 1}, sizeof texel};
    EXPECT_EQ(Image(*MakeView(shape, Raw(&texel))).Load({0, 0}), value);
    Image(*MakeView(shape, Raw(&stored))).Store({0, 0}, value);
    EXPECT_EQ(stored, texel);
  }
}

TEST(TexelFormat, EverySixteenBitCodeSurvivesACopy) {
  for (const TexelFormat format :
       {TexelFormat(X16, Float), {X16, Unorm}, {X8Y8, Unorm}, {X8Y8, Srgb}, {X5Y6Z5, Unorm}}) {
    uint16_t texel = 0;
    // One view serves all codes, since it points at texel and the loop changes the value beneath
    // it.
    const auto pView = MakeView({format, kAsStored, {1, 1}, sizeof texel}, Raw(&texel));
    for (uint32_t code = 0; code <= 0xFFFF; ++code) {
      texel = static_cast<uint16_t>(code);
      const Float4 value = Image(*pView).Load({0, 0});
      // A NaN has many codes, and which of them a store picks is not tested. Only the float format
      // yields any, so X alone tells.
      if (std::isnan(value.x)) continue;
      Image(*pView).Store({0, 0}, value);
      ASSERT_EQ(texel, code);
    }
  }
}

TEST(TexelFormat, StoresSaturate) {
  // Shared by all stores below; each format fills all 32 bits, so nothing is left over from the
  // one before.
  uint32_t texel = 0;
  const auto store = [&](TexelFormat format, Float4 value) {
    Image(*MakeView({format, kAsStored, {1, 1}, sizeof texel}, Raw(&texel))).Store({0, 0}, value);
    return texel;
  };
  // NaN becomes 0, and 0.5 * 255 = 127.5 rounds up to 0x80.
  EXPECT_EQ(store({X8Y8Z8W8, Unorm}, {-1, 2, NAN, 0.5f}), 0x8000FF00);
  // Signed channels stop at -128 (0x80) and 127 (0x7F), and NaN again becomes 0.
  EXPECT_EQ(store({X8Y8Z8W8, Sint}, {-300, 300, NAN, -1}), 0xFF007F80);
  // Too large for a half float becomes infinity, 0x7C00; too small becomes zero but keeps its
  // sign, 0x8000.
  EXPECT_EQ(store({X16Y16, Float}, {1e9f, -1e-9f}), 0x80007C00);
}

TEST(PlaneView, AStoreUndoesTheChannelSelects) {
  uint32_t texel = 0x04030201;
  const TexelFormat format(X8Y8Z8W8, Uint);
  // The bytes 1, 2, 3, 4 are X to W, so the selects read W = 4, the constant 1, Y = 2 and the
  // constant 0.
  const auto pPicked = MakeView({format, {Select::W, Select::One, Select::Y, Select::Zero}, {1, 1}, 4}, Raw(&texel));
  EXPECT_EQ(Image(*pPicked).LoadUint({0, 0}), (Uint4{4, 1, 2, 0}));

  // X of the view reads the stored Y, so a store must put its 5 there; the 8 of W goes to the
  // stored X, the lowest byte.
  const auto pRotated = MakeView({format, {Select::Y, Select::Z, Select::W, Select::X}, {1, 1}, 4}, Raw(&texel));
  Image(*pRotated).StoreUint({0, 0}, {5, 6, 7, 8});
  EXPECT_EQ(texel, 0x07060508);
}

TEST(Sampler, AddressModes) {
  const Row row({10, 20, 30});
  const std::pair<Addressing, std::vector<float>> cases[] = {
      {Addressing::Clamp, {10, 10, 10, 20, 30, 30, 30}},
      {Addressing::Wrap, {20, 30, 10, 20, 30, 10, 20}},
      {Addressing::Mirror, {20, 10, 10, 20, 30, 30, 20}},
      {Addressing::Border, {7, 7, 10, 20, 30, 7, 7}},
  };
  for (const auto& [addressing, expected] : cases) {
    std::vector<float> found;
    // The centres of texels -2 to 4, two beyond either end of the row. Texel -2 wraps to 1 but
    // texel -1 mirrors to 0, as the edge texel is repeated.
    for (float x = -1.5f; x < 5; ++x) found.push_back(row.At({.addressing = addressing, .border = {7}}, x));
    EXPECT_EQ(found, expected);
  }
  // NaN and huge coordinates have no integer equivalent, so they must be clamped before any
  // conversion to a texel index.
  EXPECT_EQ(row.At(kBilinearClamp, NAN), 10);
  EXPECT_EQ(row.At(kBilinearClamp, 1e30f), 30);
}

TEST(Sampler, FiltersWeighTheirNeighbours) {
  const Row row({0, 0, 160, 0, 0, 0});
  // Although 1.9999 lies in texel 1, texel 2 is expected: the coordinate is rounded to a coarser
  // step before the texel is picked.
  EXPECT_EQ(row.At(kNearestClamp, 1.9999f), 160);
  // 2.75 is a quarter past the centre of texel 2, which therefore weighs 3/4: 160 * 3/4 = 120.
  EXPECT_EQ(row.At(kBilinearClamp, 2.75f), 120);

  FourTapFilter filter;
  const Sampler fourTap{.filtering = Filtering::FourTap, .pTaps = filter.tables()};
  EXPECT_EQ(row.At(fourTap, 2.5f), 160);
  EXPECT_EQ(row.At(fourTap, 3), 160 * 9 / 16);  // Catmull-Rom at one half is (-1, 9, 9, -1) / 16
  // Halfway between texels 3 and 4 the taps are texels 2 to 5, so the 160 gets the first weight,
  // -1/16.
  EXPECT_EQ(row.At(fourTap, 4), -160 / 16);

  // Horizontal phase 4 becomes (-1/8, 3/4, 1/4, 1/8), and phase 12 its mirror image.
  filter.Load(4 << 23 | 0x440 << 11 | 384);
  filter.Load(4 << 23 | 1 << 22 | 128 << 11 | 64);
  // The four positions bring the 160 under different taps. 2.75 has phase 4 with texel 2 second
  // (3/4), and 2.25 has phase 12 with it third (3/4). 3.75 and 0.75 have phase 4 with it first
  // (-1/8) and last (1/8).
  EXPECT_EQ(row.At(fourTap, 2.75f), 120);
  EXPECT_EQ(row.At(fourTap, 2.25f), 120);
  EXPECT_EQ(row.At(fourTap, 3.75f), -20);
  EXPECT_EQ(row.At(fourTap, 0.75f), 20);
}

// Each pixel must land on its own texel, however wide the picture and whichever way it is turned.
TEST(Rectangle, UnscaledDrawsHitEveryTexelExactly) {
  constexpr Int2 kSize{7679, 3};
  // The view needs no memory, because TexelAt() only tells which texel would be read.
  const auto pView = MakeView({{X8, Unorm}, kAsStored, kSize, 0}, nullptr);
  const Texture texture(*pView, kNearestClamp);
  const Bindings bindings;
  const Float2 corners[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

  for (int turns = 0; turns < 4; ++turns) {
    const Int2 dest = turns % 2 ? kSize.yx() : kSize;
    const auto vertex = [&](int k) {
      // Adding 4 keeps the index from going negative. With one turn, corner 0 takes the
      // coordinates of corner 3, (0, 1), so the first pixel shows the first texel of the bottom
      // row.
      return ShadedVertex{corners[k] * ToFloat(dest), {Join(corners[(k + 4 - turns) % 4], Float2{})}};
    };
    const Rectangle rectangle(vertex(0), vertex(1), vertex(2));
    ASSERT_EQ(rectangle.end(), dest);

    Pixel pixel(bindings);
    for (int y = 0; y < dest.y; ++y) {
      // Must come before the columns of each row, because the inner loop only steps pixel.column
      // forward.
      rectangle.StartRow(y, pixel);
      for (int x = 0; x < dest.x; ++x, ++pixel.column) {
        const Int2 expected[] = {{x, y}, {y, kSize.y - 1 - x}, kSize - 1 - Int2{x, y}, {kSize.x - 1 - y, x}};
        ASSERT_EQ(texture.TexelAt(pixel.Coord()), expected[turns]) << turns << " turns";
      }
    }
  }
}

}  // namespace
}  // namespace sim::gpu
}  // namespace zyl
