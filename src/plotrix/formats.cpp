#include "plotrix/formats.h"

#include "plotrix/arithmetic.h"

namespace zyl::plotrix {
namespace {

struct FormatRange {
  uint32_t first;
  uint32_t last;
  FormatProperties properties;
};

using enum Packing;

constexpr FormatRange kFormats[] = {
    {1, 3, {8}},
    {5, 12, {16}},
    {13, 27, {32}},
    {28, 32, {64}},
    {34, 35, {128}},
    {37, 38, {1, BitPerPixel, 8}},
    {39, 40, {16}},
    {41, 43, {32}},
    {44, 44, {24, ThreeElements, 3}},
    {45, 46, {48, ThreeElements, 3}},
    {47, 48, {96, ThreeElements, 3}},
    {49, 49, {64, FixedBlock, 4, 4}},
    {50, 51, {128, FixedBlock, 4, 4}},
    {52, 52, {64, FixedBlock, 4, 4}},
    {53, 55, {128, FixedBlock, 4, 4}},
    {62, 62, {64}},
    {64, 64, {128, OtherBlock, 4, 4}},
    {65, 65, {128, OtherBlock, 5, 4}},
    {66, 66, {128, OtherBlock, 5, 5}},
    {67, 67, {128, OtherBlock, 6, 5}},
    {68, 68, {128, OtherBlock, 6, 6}},
    {69, 69, {128, OtherBlock, 8, 5}},
    {70, 70, {128, OtherBlock, 8, 6}},
    {71, 71, {128, OtherBlock, 8, 8}},
    {72, 72, {128, OtherBlock, 10, 5}},
    {73, 73, {128, OtherBlock, 10, 6}},
    {74, 74, {128, OtherBlock, 10, 8}},
    {75, 75, {128, OtherBlock, 10, 10}},
    {76, 76, {128, OtherBlock, 12, 10}},
    {77, 77, {128, OtherBlock, 12, 12}},
    {78, 78, {64, OtherBlock, 4, 4}},
    {79, 79, {128, OtherBlock, 4, 4}},
};

}  // namespace

uint32_t FormatProperties::ElementBits() const {
  switch (packing) {
    case ThreeElements: return bits / blockWidth;
    case BitPerPixel: return bits * blockWidth;
    default: return bits;
  }
}

FormatProperties PropertiesOf(Format format) {
  const auto number = static_cast<uint32_t>(format);
  for (const FormatRange& range : kFormats) {
    if (number >= range.first && number <= range.last) return range.properties;
  }
  return {};
}

bool IsBlockCompressed(Format format) {
  const Packing packing = PropertiesOf(format).packing;
  return packing == FixedBlock || packing == OtherBlock;
}

uint32_t FragmentMaskPixelBits(uint32_t samples, uint32_t fragments) {
  if (fragments == 0) fragments = samples;
  const uint32_t bitsPerSample =
      (IsPowerOfTwoBetween(fragments, 1, 16) ? Log2(fragments) : 0) + (samples > fragments ? 1 : 0);
  return std::max(8u, samples * (bitsPerSample == 3 ? 4 : bitsPerSample));
}

Extent PlotrixFormatSupport::ToElements(Format format, const Extent& pixels) const {
  const FormatProperties properties = PropertiesOf(format);
  const auto convert = [&](uint32_t length, uint32_t block) {
    if (properties.packing == ThreeElements) return AtLeastOne(length * block);
    if (properties.packing == FixedBlock && m_dropsPartialBlocks) return AtLeastOne(length / block);
    return AtLeastOne(DivideUp(length, block));
  };
  return {convert(pixels.width, properties.blockWidth), convert(pixels.height, properties.blockHeight), pixels.depth};
}

Extent PlotrixFormatSupport::ToPixels(Format format, const Extent& elements) const {
  const FormatProperties properties = PropertiesOf(format);
  const auto convert = [&](uint32_t length, uint32_t block) {
    return AtLeastOne(properties.packing == ThreeElements ? length / block : length * block);
  };
  return {convert(elements.width, properties.blockWidth), convert(elements.height, properties.blockHeight),
          elements.depth};
}

}  // namespace zyl::plotrix
