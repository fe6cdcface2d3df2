// Families 141 and 142: the layouts and addresses of depth, colour and compression metadata.
#include "plotrix/swizzled/family141_lib.h"
#include "plotrix/swizzled/meta_equation.h"
#include "plotrix/swizzled/mip_chain.h"

namespace zyl::plotrix {
namespace {

// The pixels behind one element of depth or colour metadata. Compression metadata uses a footprint
// that depends on the element size instead.
constexpr Extent kTile = {8, 8};

// By element size: 256 bytes of a volume in standard order.
constexpr Extent kStandardVolumeFootprints[kElementSizeCount] = {
    {16, 4, 4}, {8, 4, 4}, {4, 4, 4}, {2, 4, 4}, {1, 4, 4}};

// The first level of this width or less is followed by the rest at fixed distances from it.
constexpr uint32_t kSmallLevelWidth = 32;
// Measured from the origin of that small level. The first place is for a level of 16, the others
// for levels of 8.
constexpr Coord kSmallLevelOffsets[] = {{32, 0}, {0, 32},  {16, 32}, {32, 32}, {48, 32},
                                        {0, 48}, {16, 48}, {32, 48}, {48, 48}};

// The levels of the tail share one block; the first takes its upper half.
void PackTail(std::span<MetaLevel> levels, Coord origin, const Extent& block) {
  const bool volume = block.depth > 1;
  // Levels no larger than a cell stop alternating between the axes. A flat block 512 high has
  // cells of 128, and one 128 high is raised to the least cell of 64.
  const uint32_t cell = volume ? std::clamp(block.height / 4, 32u, 128u) : std::clamp(block.height / 4, 64u, 256u);
  const auto cube = [volume](uint32_t side) { return Extent{side, side, volume ? side : 1}; };

  Extent size{block.width, block.height / 2, block.depth};
  size_t index = 0;
  // In a flat block of 512x512 the levels go to (0, 0) with 512x256, (0, 256) with 256x256, (256,
  // 256) with 128, (384, 256) with 64 and (256, 384) with 32, where the loop stops.
  for (; index < levels.size(); ++index) {
    levels[index] = {.inTail = true, .origin = origin, .size = size};
    // Leaves before origin moves on, because the fixed offsets below count from this level.
    if (size.width <= kSmallLevelWidth) break;
    if (size.width > cell) {
      (index % 2 == 1 ? origin.x : origin.y) += index % 2 == 1 ? size.width : size.height;
    } else if (volume) {
      origin.slice += size.depth;
    } else if (2 * size.width != cell) {
      origin.x += cell;
    } else {
      origin = {origin.x - cell, origin.y + cell, origin.slice};
    }
    size = cube(size.width / 2);
  }

  // The increment in the condition steps past the small level. If the first loop used up the
  // levels, or there were none, this one does not run.
  for (size_t step = 0; ++index < levels.size(); ++step) {
    // Levels beyond the end of the table share its last place.
    const Coord offset = kSmallLevelOffsets[std::min(step, std::size(kSmallLevelOffsets) - 1)];
    levels[index] = {.inTail = true,
                     .origin = {origin.x + offset.x, origin.y + offset.y, origin.slice},
                     .size = cube(step == 0 ? 16 : 8)};
  }
}

// Fills the level records, and answers the size of the chain in blocks.
Extent PlaceChain(Extent size, const Extent& block, bool volume, std::span<MetaLevel> levels) {
  // The tail offers the full width but half the height of a block. A surface with a single level
  // never goes there, however small it is.
  const auto fitsInTail = [&](const Extent& level) {
    return levels.size() > 1 &&
           FitsIn({level.width, level.height, volume ? level.depth : 1}, {block.width, block.height / 2, block.depth});
  };
  Extent chain = DivideUp(size, block);
  const Axis longSide = LongSide(chain, volume);
  if (levels.size() > 1 && !fitsInTail(size)) {
    // A chain counts as long above 2 blocks in height, or above 4 in width or depth.
    const bool isLong = longSide == Axis::Y ? chain.height > 2 : (longSide == Axis::X ? chain.width : chain.depth) > 4;
    uint32_t& side = longSide == Axis::Y ? chain.width : chain.height;
    // The short side grows by half, rounded up, to hold the smaller levels. A long chain of four
    // or more levels adds two to a side of 1 or 2: 8x2 blocks become 8x4, not 8x3.
    side += side < 3 && levels.size() >= 4 && isLong ? 2 : DivideUp(side, 2);
  }

  Coord origin;
  uint32_t index = 0;
  // Levels that do not fit the tail take whole blocks, and the next one is half of the padded
  // size. The index left at the end marks where the tail begins; if no level remains, PackTail
  // gets an empty span and writes nothing.
  for (; index < levels.size() && !fitsInTail(size); ++index) {
    size = RoundUp({size.width, size.height, volume ? size.depth : 1}, block);
    levels[index] = {.origin = origin, .size = size};
    origin = NextLevelOrigin(origin, index, size, longSide);
    size = LevelOf(size, 1);
  }
  PackTail(levels.subspan(index), origin, block);
  return chain;
}

}  // namespace

uint32_t PlotrixFamily141Lib::MetaPipeBits(const MetaRequest& in) const {
  constexpr uint32_t kMostBits = 5;
  if (!in.flags.pipeAligned) return 0;
  // A mode with XOR spreads over its own pipe bits, and others over all pipes and clusters. The
  // cap keeps the count at 32 pipes or fewer.
  return std::min(kMostBits, HasXor(in.mode) ? PipeXorBits(in.mode) : Log2(m_pipeCount) + Log2(m_clusterCount));
}

uint32_t PlotrixFamily141Lib::MetaUnits(const MetaRequest& in) const {
  return in.flags.unitAligned ? m_clusterCount * m_unitsPerCluster : 1;
}

// These two answer the elements of the block that they choose.
uint32_t PlotrixFamily141Lib::ChooseTileMetaBlock(MetaKind kind, const MetaRequest& in, MetaLayout& out) const {
  constexpr uint32_t kLog2ElementsPerUnit = 10;
  constexpr uint32_t kLog2LeastColourElements = 13;
  uint32_t bits = kLog2ElementsPerUnit;
  // The block grows with the hardware it is spread over. With 4 clusters of 4 units, 10 bits
  // become 14.
  if (MetaPipeBits(in) > 0 || MetaUnits(in) > 1) bits += Log2(m_clusterCount) + Log2(m_unitsPerCluster);
  if (kind == MetaKind::Colour) bits = std::max(bits, kLog2LeastColourElements);

  // With mip levels the height takes an odd bit, since the tail is half as high as the block.
  const uint32_t widthBits = kind == MetaKind::Depth && in.mipLevels > 1 ? bits / 2 : bits - bits / 2;
  // With 13 bits, depth with mip levels gets 512x1024, whose tail is then a square of 512. Without
  // levels the odd bit goes to the width, for 1024x512.
  out.block = {kTile.width << widthBits, kTile.height << (bits - widthBits)};
  return 1u << bits;
}

uint32_t PlotrixFamily141Lib::ChooseCompressionMetaBlock(const MetaRequest& in, MetaLayout& out) const {
  const bool volume = IsVolumeBlock(in.kind, in.mode);
  // More fragments mean fewer elements: a flat surface has 4096 with one fragment and 1024 with
  // four.
  uint32_t elements = (volume ? k64KiB : k4KiB) / NextPowerOfTwo(in.fragments);
  if (MetaPipeBits(in) > 0 || MetaUnits(in) > 1) {
    const uint32_t perUnit = volume ? 262144 : 1024;
    // Alignment to pipes or units can enlarge the block but not past the cap. With 4 clusters of 4
    // units, a flat surface goes from 4096 to 16384 elements.
    elements = std::min(std::max(elements, perUnit * m_clusterCount * m_unitsPerCluster), in.bitsPerElement * k64KiB);
  }

  out.footprint = volume && HasStandardOrder(in.kind, in.mode) ? kStandardVolumeFootprints[Log2Bytes(in.bitsPerElement)]
                                                               : MicroBlockSize(volume, in.bitsPerElement);
  Extent& block = out.block = out.footprint;
  // Doubles one side for each factor of two in elements. At 32 bits a flat footprint of 8x8 with
  // 4096 elements doubles 12 times, to 512x512. An odd step widens the block for a single level
  // and heightens it with mip levels.
  for (uint32_t count = 1; count < elements; count *= 2) {
    const bool widen = in.mipLevels > 1 ? block.height > block.width : block.height >= block.width;
    // In a volume the depth is doubled instead whenever it is behind the side that was picked,
    // which keeps the block near a cube.
    uint32_t& side = widen ? block.width : block.height;
    (volume && side > block.depth ? block.depth : side) *= 2;
  }
  return elements;
}

Result PlotrixFamily141Lib::LayOutMetaBlocks(MetaKind kind, const MetaRequest& in, MetaLayout& out) const {
  const bool compression = kind == MetaKind::Compression;
  const uint32_t pipes = 1u << MetaPipeBits(in);
  // This form has no blocks, just one byte for 256 bytes of surface: 1 MiB needs 4096 bytes before
  // rounding. No block, chain or level is filled in.
  if (compression && (IsLinear(in.mode) || in.flags.simple)) {
    out.baseAlignment = m_pipeChunkBytes * (in.flags.simple ? 1 : pipes);
    // A chunk size of zero would leave nothing valid to round to.
    if (out.baseAlignment == 0) return Result::InvalidParameters;
    out.totalBytes = RoundUp(in.surfaceBytes / kMicroBlockBytes, out.baseAlignment);
    return Result::Ok;
  }

  // The size is a whole number of chunks in every pipe and unit, and for every group of compressed fragments.
  const uint32_t fragments = compression ? NextPowerOfTwo(in.fragments) : 1;
  uint32_t sizeUnit = MetaUnits(in) * m_pipeChunkBytes * pipes * AtLeastOne(fragments / m_fragmentLimit);
  if (sizeUnit == 0) return Result::InvalidParameters;

  const uint32_t elements = compression ? ChooseCompressionMetaBlock(in, out) : ChooseTileMetaBlock(kind, in, out);
  // Elements are counted in nibbles, hence the half. At two nibbles each, 4096 elements take 4096
  // bytes.
  const uint32_t blockBytes = (elements << Log2NibblesPerElement(kind)) / 2;
  // Colour metadata gets a record for its first level alone.
  const auto levels = std::span(out.levels).first(kind == MetaKind::Colour ? 1 : in.mipLevels);
  const Extent chain = PlaceChain(in.size, out.block, compression && IsVolumeBlock(in.kind, in.mode), levels);
  out.size = Times(chain, out.block);
  out.blocksPerSlice = chain.width * chain.height;
  // A slice counts fragments up to the limit, while the total below counts all of them.
  out.sliceBytes = Product(out.blocksPerSlice, blockBytes, std::min(fragments, m_fragmentLimit));
  out.baseAlignment = std::max({blockBytes, sizeUnit, BlockBytes(in.mode)});

  // Enlarges the rounding of the total alone. The base alignment is already fixed above and must
  // not take this in. With 4 pipes and 16384 elements the unit is at least 131072 bytes.
  if (kind == MetaKind::Depth && !HasXor(in.mode) && pipes >= 4) sizeUnit = std::max(sizeUnit, 2 * pipes * elements);
  out.totalBytes = RoundUp(CountOf(chain) * blockBytes * fragments, sizeUnit);
  return Result::Ok;
}

Result PlotrixFamily141Lib::PrepareMetaAddress(MetaKind kind, const MetaAddressRequest& in, MetaLayout& layout,
                                               MetaEquation& equation) const {
  MetaRequest surface = in.surface;
  // Works on a copy reduced to one level, which is why the public methods refuse mip chains first.
  surface.mipLevels = 1;
  if (kind == MetaKind::Depth) surface.kind = ResourceKind::Flat;
  // The mask has its own pixel size, which must replace that of the surface before the check and
  // the layout below.
  if (kind == MetaKind::Colour) surface.bitsPerElement = FragmentMaskPixelBits(surface.samples, surface.fragments);
  const bool compression = kind == MetaKind::Compression;
  if (!IsTileable(surface.bitsPerElement) || (compression && IsLinear(surface.mode))) return Result::InvalidParameters;
  // Has to come before the equation, which takes its footprint and block from the layout.
  PLOTRIX_TRY(LayOutMeta(kind, surface, layout));

  // Depth and fragment masks are in Z order. Of other flat blocks, only the bits above 256 bytes matter.
  const bool samplesTogether = !compression || in.formSelector != 0;
  const bool volumeBlocks = !samplesTogether && IsVolumeBlock(surface.kind, surface.mode);
  const uint32_t log2Bytes = Log2Bytes(surface.bitsPerElement);
  const SwizzleMode flatMode = samplesTogether ? SwizzleMode64kZ : SwizzleMode64kS;
  equation = MetaEquation({
      .kind = kind,
      .flags = surface.flags,
      .mode = surface.mode,
      .elementOrder = volumeBlocks ? VolumeEquation(surface.mode, log2Bytes)
                                   : SingleSliceEquation(ResourceKind::Flat, flatMode, log2Bytes),
      .volumeBlocks = volumeBlocks,
      .samplesTogether = samplesTogether,
      .log2Bytes = log2Bytes,
      .log2Fragments =
          kind == MetaKind::Colour ? 0 : Log2(NextPowerOfTwo(compression ? surface.fragments : surface.samples)),
      .log2BlockBytes = Log2BlockBytes(surface.mode),
      .footprint = compression ? layout.footprint : kTile,
      .block = layout.block,
      .log2PipeChunk = Log2PipeChunk(),
      .pipeBits = MetaPipeBits(surface),
      .log2Clusters = Log2(m_clusterCount),
      .log2UnitsPerCluster = Log2(m_unitsPerCluster),
      .log2FragmentLimit = Log2(m_fragmentLimit),
  });
  return Result::Ok;
}

uint64_t PlotrixFamily141Lib::MetaXorOffset(const MetaAddressRequest& in) const {
  // Keeps the low pipe bits of the XOR and moves them above the pipe chunk. With 3 pipe bits and
  // chunks of 256 bytes, a value of 45 keeps 5 and gives 1280. Without pipe alignment no bits are
  // kept.
  return uint64_t{Field(in.pipeBankXor, 0, MetaPipeBits(in.surface))} << Log2PipeChunk();
}

Result PlotrixFamily141Lib::MetaAddress(MetaKind kind, const MetaAddressRequest& in, BitAddress& address) const {
  MetaLayout layout;
  MetaEquation equation;
  PLOTRIX_TRY(PrepareMetaAddress(kind, in, layout, equation));

  // For depth and colour the sample is set to zero, so that all samples of a pixel reach the same
  // element.
  const Coord at{in.at.x, in.at.y, in.at.slice, kind == MetaKind::Compression ? in.at.sample : 0};
  const Extent blocks = DivideUp(layout.size, layout.block);
  // Counts rows of blocks through all slices. With 4x3 blocks to a slice, column 3 of row 1 in
  // slice 2 lies in row 7, and is block 7 * 4 + 3 = 31.
  const uint64_t row = Product(at.slice / layout.block.depth, blocks.height) + at.y / layout.block.height;
  address = BitAddress::FromNibbles(equation.Evaluate(at, row * blocks.width + at.x / layout.block.width));
  // Applied to the finished byte address. DepthMetaCoord has to undo it before anything else.
  address.byte ^= MetaXorOffset(in);
  return Result::Ok;
}

Result PlotrixFamily141Lib::CompressionMetaAddress(const MetaAddressRequest& in, BitAddress& address) const {
  // The simple form has no blocks to address, the selector knows two forms, and the equation is
  // built for one level.
  if (in.surface.flags.simple || in.formSelector > 1 || in.surface.mipLevels > 1) return Result::Refused;
  return MetaAddress(MetaKind::Compression, in, address);
}

Result PlotrixFamily141Lib::DepthMetaCoord(const MetaAddressRequest& in, uint64_t address, Coord& at) const {
  if (in.surface.mipLevels > 1) return Result::Refused;
  // An empty surface would have no blocks in a slice, and the remainder below would divide by
  // zero.
  if (in.surface.size.width == 0 || in.surface.size.height == 0) return Result::InvalidParameters;
  MetaLayout layout;
  MetaEquation equation;
  PLOTRIX_TRY(PrepareMetaAddress(MetaKind::Depth, in, layout, equation));

  // Undoes the XOR on bytes first and only then converts to nibbles, the reverse of MetaAddress.
  // Doubling always names the first nibble of the byte.
  const uint64_t nibbles = (address ^ MetaXorOffset(in)) * 2;
  const uint64_t block = equation.BlockIndexOf(nibbles);
  const auto inSlice = static_cast<uint32_t>(block % layout.blocksPerSlice);
  const uint32_t columns = layout.size.width / layout.block.width;
  // Hands over the corner of the block, from which the equation finds the tile. Block 31 with 12
  // blocks to a slice and 4 columns is slice 2, row 1, column 3, which matches the count in
  // MetaAddress.
  const std::optional<Coord> tile =
      equation.Invert(nibbles, {inSlice % columns * layout.block.width, inSlice / columns * layout.block.height,
                                static_cast<uint32_t>(block / layout.blocksPerSlice)});
  // The address belongs to no tile of this block.
  if (!tile) return Result::InvalidParameters;
  at = *tile;
  return Result::Ok;
}

}  // namespace zyl::plotrix
