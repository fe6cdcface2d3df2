/*
 * Checks the table that maps a pair of DXGI colour spaces to a setting for each side, and the rule
 * that tells when two ranges mismatch. Lookup asks the table by raw numbers and flattens the
 * answer, so the tests can compare plain values: a few known pairs first, then one stream's range
 * across its outputs, then the number of pairs found. The last test goes past the table and calls
 * IsRangeMismatch with settings of its own.
 */
#include "host/d3d11/vp/color_spaces.h"

#include <gmock/gmock.h>

#include "zyl/bits.h"

namespace zyl {
namespace {

// The six numbers are primaries, range and transfer of the input, then the same three of the
// output. A pair that the table lacks gives nullopt and not zeros, because zeros are valid values:
// Lookup(7, 9) starts with three of them.
std::optional<std::array<uint32_t, 6>> Lookup(uint32_t stream, uint32_t output) {
  const auto pair = ColorSpacePairTable::Find(DxgiColorSpace{stream}, DxgiColorSpace{output});
  if (!pair) return std::nullopt;
  const auto& [in, out] = *pair;
  return std::array{ToUnderlying(in.primaries),  ToUnderlying(in.range),  ToUnderlying(in.transfer),
                    ToUnderlying(out.primaries), ToUnderlying(out.range), ToUnderlying(out.transfer)};
}

TEST(ColorSpacesTest, PairsDescribeBothSides) {
  using Sides = std::array<uint32_t, 6>;
  EXPECT_EQ(Lookup(0, 0), (Sides{1, 0, 0, 1, 0, 0}));
  EXPECT_EQ(Lookup(12, 8), (Sides{3, 0, 1, 1, 1, 0}));
  EXPECT_EQ(Lookup(19, 18), (Sides{3, 0, 3, 3, 1, 3}));
  EXPECT_EQ(Lookup(7, 9), (Sides{0, 0, 0, 1, 0, 0}));
  EXPECT_EQ(Lookup(7, 2), (Sides{2, 0, 0, 1, 1, 0}));
  EXPECT_EQ(Lookup(2, 9), (Sides{1, 1, 0, 2, 0, 0}));
}

// The wide-gamut YCbCr spaces differ only in their range, whatever they are paired with.
TEST(ColorSpacesTest, WideYcbcrStreamsKeepTheirRange) {
  for (const auto& [stream, range] : {std::pair{10u, 1u}, {11u, 0u}}) {
    uint32_t pairs = 0;
    for (uint32_t output = 0; output < 24; ++output) {
      const auto sides = Lookup(stream, output);
      if (!sides) continue;
      ++pairs;
      EXPECT_EQ((std::array{(*sides)[0], (*sides)[1], (*sides)[2]}), (std::array{3u, range, 0u}))
          << stream << " to " << output;
    }
    // A stream with no pairs would otherwise pass unseen, as the loop skips each output that is
    // not found.
    EXPECT_GT(pairs, 0u) << stream;
  }
}

TEST(ColorSpacesTest, OnlySomePairsConvert) {
  uint32_t pairs = 0;
  // Of the 24 * 24 = 576 combinations 194 are found; has_value() adds 1 for each of them.
  for (uint32_t stream = 0; stream < 24; ++stream)
    for (uint32_t output = 0; output < 24; ++output) pairs += Lookup(stream, output).has_value();
  EXPECT_EQ(pairs, 194u);
  for (const auto& [stream, output] : {std::pair{0, 12}, {1, 1}, {6, 10}, {12, 17}, {14, 8}})
    EXPECT_EQ(Lookup(stream, output), std::nullopt) << stream << " to " << output;
}

// A range is stretched or squeezed only where one side is full-range YUV and the two differ in kind or in range.
TEST(ColorSpacesTest, ARangeMismatchNeedsFullRangeYuvOnOneSide) {
  using Kind = ColorSpaceSetting::Kind;
  const auto bits = [](uint32_t value) { return ColorSpaceSetting{Kind::Bits, value}; };
  const auto dxgi = [](uint32_t value) { return ColorSpaceSetting{Kind::Dxgi, value}; };
  // The YUV flag counts as much as the value: 0x20 to 0 is a mismatch when the input is YUV and
  // none when it is not. A default setting as the output gives none either, even opposite a YUV
  // input of 0x20.
  const struct {
    ColorSpaceSetting input;
    bool inputIsYuv;
    ColorSpaceSetting output;
    bool outputIsYuv, mismatch;
  } cases[] = {
      {bits(0x20), true, bits(0), false, true},
      {bits(0), false, bits(0x20), true, true},
      {bits(0x20), true, bits(0x20), true, false},
      {bits(0x20), true, bits(0x10), true, true},
      {bits(0x10), true, bits(0), false, false},
      {bits(0x20), false, bits(0), false, false},
      {bits(0x10), true, bits(0x10), true, false},
      {dxgi(7), true, dxgi(7), true, false},
      {dxgi(7), true, dxgi(9), true, true},
      {dxgi(8), true, dxgi(11), true, true},
      {dxgi(8), true, dxgi(10), true, false},
      {dxgi(5), true, dxgi(0), false, true},
      {bits(0x20), true, ColorSpaceSetting{}, false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsRangeMismatch(c.input, c.inputIsYuv, c.output, c.outputIsYuv), c.mismatch)
        << c.input.value << " " << c.inputIsYuv << " to " << c.output.value << " " << c.outputIsYuv;
}

}  // namespace
}  // namespace zyl
