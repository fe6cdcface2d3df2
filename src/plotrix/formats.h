// The library's element formats, and the conversion between pixels and the elements that store them.
#pragma once

#include <cstdint>

#include "plotrix/geometry.h"

namespace zyl::plotrix {

// Formats are numbered from 1 to 79. Only those that a rule singles out have a name.
enum class Format : uint32_t {
  None = 0,
  Plain8 = 1,
  PairedPixels = 39,
  PairedPixelsSwapped = 40,
};

enum class Packing {
  Plain,
  ThreeElements,  // each of a pixel's three components is an element
  BitPerPixel,
  FixedBlock,  // 4 x 4 compressed blocks
  OtherBlock,  // the newer block compressions
};

struct FormatProperties {
  uint32_t bits = 0;  // 0: no such format
  Packing packing = Packing::Plain;
  uint32_t blockWidth = 1;
  uint32_t blockHeight = 1;

  uint32_t ElementBits() const;
};

FormatProperties PropertiesOf(Format format);
bool IsBlockCompressed(Format format);

constexpr bool HasPairedPixels(Format format) {
  return format == Format::PairedPixels || format == Format::PairedPixelsSwapped;
}

// The bits of one pixel of a fragment mask, which tells the fragment of each sample. 0 fragments: as many as samples.
uint32_t FragmentMaskPixelBits(uint32_t samples, uint32_t fragments);

class PlotrixFormatSupport {
 public:
  // Some chips drop the partial block at the edge of a compressed mip level.
  explicit PlotrixFormatSupport(bool dropsPartialBlocks) : m_dropsPartialBlocks(dropsPartialBlocks) {}

  // Neither answers a width or height of 0.
  Extent ToElements(Format format, const Extent& pixels) const;
  Extent ToPixels(Format format, const Extent& elements) const;

 private:
  bool m_dropsPartialBlocks;
};

}  // namespace zyl::plotrix
