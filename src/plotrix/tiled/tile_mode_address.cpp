// Linear and micro-tiled addresses, base swizzles, and the metadata addresses of engines 6 and 8.
#include "plotrix/tiled/tile_mode_lib.h"
#include "plotrix/xor_solver.h"

namespace zyl::plotrix {
namespace {

// Converts between coordinates and addresses, in both directions, for tiled surfaces and for their
// metadata. A surface first goes through ResolveSurface; the linear and micro-tiled forms are then
// worked out here as one bit offset, while macro-tiled modes go to the engine's own
// MacroCoordToAddress and MacroAddressToCoord. Metadata starts from MetaGridOf instead, and both
// of its directions must read the same grid or they stop being inverses. Metadata offsets are
// counted within one pipe, and Channels turns them into addresses.
uint64_t LinearBitOffset(const TiledSurface& surface, const Coord& at) {
  const uint64_t row = (uint64_t{at.sample} * surface.slices + at.slice) * surface.height + at.y;
  return (row * surface.pitch + at.x) * surface.bitsPerElement;
}

// Undoes LinearBitOffset by peeling off one dimension at a time: x, then y, then slice, then
// sample. Samples are outermost, so what is left after dividing by the slice count is the sample.
// With pitch 64, height 32 and one slice, element 2115 is row 33, x 3, hence y 1 of plane 1, which
// is sample 1.
Coord LinearCoord(const TiledSurface& surface, uint64_t bitOffset) {
  const uint64_t element = bitOffset / surface.bitsPerElement;
  const uint64_t row = element / surface.pitch;
  const uint64_t plane = row / surface.height;
  return {static_cast<uint32_t>(element % surface.pitch), static_cast<uint32_t>(row % surface.height),
          static_cast<uint32_t>(plane % surface.slices), static_cast<uint32_t>(plane / surface.slices)};
}

// Whole tiles are numbered row by row and layer by layer, a layer being as many slices as the tile
// is thick. With pitch 64 and height 32, x 17 and y 9 in slice 0 lie in tile 1 * 8 + 2 = 10.
// BitOffsetOf then adds the place inside the tile.
uint64_t MicroBitOffset(const TiledSurface& surface, const MicroTile& tile, const Coord& at) {
  const uint64_t row = Product(at.slice / tile.thickness, surface.height / kMicroTileSide) + at.y / kMicroTileSide;
  return (row * (surface.pitch / kMicroTileSide) + at.x / kMicroTileSide) * tile.Bits() + tile.BitOffsetOf(at);
}

// The remainder gives the position inside the tile, sample included, and the quotient gives the
// tile, whose origin is then added. The dimensions must be multiples of 8, which ResolveSurface
// ensures, or the division into columns and rows would not match MicroBitOffset.
Coord MicroCoord(const TiledSurface& surface, const MicroTile& tile, uint64_t bitOffset) {
  const uint32_t columns = surface.pitch / kMicroTileSide;
  const uint32_t rows = surface.height / kMicroTileSide;
  const uint64_t index = bitOffset / tile.Bits();
  Coord at = tile.MicroElementCoord(static_cast<uint32_t>(bitOffset % tile.Bits()));
  at.x += static_cast<uint32_t>(index % columns) * kMicroTileSide;
  at.y += static_cast<uint32_t>(index / columns % rows) * kMicroTileSide;
  at.slice += static_cast<uint32_t>(index / columns / rows) * tile.thickness;
  return at;
}

}  // namespace

std::optional<TiledSurface> TileModeLib::ResolveSurface(const TiledSurface& given) const {
  TiledSurface surface = given;
  surface.samples = AtLeastOne(given.samples);
  surface.slices = AtLeastOne(given.slices);
  // With combined swizzles the bank and pipe come packed in the base swizzle, so whatever the
  // caller left in `swizzle` is replaced.
  if (m_options.combinedSwizzle) surface.swizzle = SplitBankPipeSwizzle(given.baseSwizzle, given.tileInfo);

  // Zero pitch, height or element size must be turned away here, because the address formulas
  // divide by all three.
  if (surface.samples > m_sampleLimit || surface.pitch == 0 || surface.height == 0 ||
      !IsWithinLimits({surface.pitch, surface.height, surface.slices}) || surface.bitsPerElement == 0 ||
      surface.bitsPerElement > kMaxElementBits) {
    return std::nullopt;
  }
  // Tiled modes count whole 8 x 8 tiles, so a pitch of 100 is refused for them, while a linear
  // surface may have it.
  const bool wholeTiles = surface.pitch % kMicroTileSide == 0 && surface.height % kMicroTileSide == 0;
  if (!IsLinear(surface.mode) && !wholeTiles) return std::nullopt;
  return surface;
}

Result TileModeLib::CoordToAddress(const PlotrixCoordToAddressInput& in, BitAddress& address) const {
  const std::optional<TiledSurface> surface = ResolveSurface(in.surface);
  if (!surface || in.at.x > surface->pitch || in.at.y > surface->height) return Result::InvalidParameters;

  if (IsMacroTiled(surface->mode)) return MacroCoordToAddress(*surface, in.at, address);
  if (IsMicroTiled(surface->mode)) {
    const MicroTile tile = MicroTileOf(*surface);
    // The sample index wraps at the number of samples the tile stores: with two stored, sample 3
    // is read as sample 1.
    address = BitAddress::FromBits(
        MicroBitOffset(*surface, tile, {in.at.x, in.at.y, in.at.slice, in.at.sample % tile.samples}));
  } else if (IsLinear(surface->mode)) {
    address = BitAddress::FromBits(LinearBitOffset(*surface, in.at));
  } else {
    return Result::InvalidParameters;
  }
  return Result::Ok;
}

Result TileModeLib::AddressToCoord(const PlotrixAddressToCoordInput& in, Coord& at) const {
  const std::optional<TiledSurface> surface = ResolveSurface(in.surface);
  // The bit is a position within one byte; larger values would name a second address for the same
  // bit.
  if (!surface || in.address.bit >= 8) return Result::InvalidParameters;

  if (IsMacroTiled(surface->mode)) return MacroAddressToCoord(*surface, in.address, at);
  if (IsMicroTiled(surface->mode)) {
    at = MicroCoord(*surface, MicroTileOf(*surface), in.address.InBits());
  } else if (IsLinear(surface->mode)) {
    at = LinearCoord(*surface, in.address.InBits());
  } else {
    return Result::InvalidParameters;
  }
  return Result::Ok;
}

// Treats the swizzle as an address, 256 bytes to the unit, and asks which bank and pipe that
// address would fall on.
BankPipe TileModeLib::SplitBankPipeSwizzle(uint32_t baseSwizzle, const PlotrixTileInfo& info) const {
  return ChannelsOf(info).ChannelOf(Product(baseSwizzle, kSwizzleUnitBytes));
}

uint32_t TileModeLib::JoinBankPipeSwizzle(BankPipe swizzle, const PlotrixTileInfo& info, uint64_t baseAddress) const {
  const Channels channels = ChannelsOf(info);
  // Pipes vary fastest, and a bank changes only after chunksPerBank chunks on every pipe. With 8
  // pipes, one chunk per bank and 256-byte chunks, pipe 3 of bank 2 is chunk 3 + 2 * 8 = 19, which
  // gives swizzle 19 when the base address is 0.
  const uint64_t chunk = swizzle.pipe + Product(swizzle.bank, channels.chunksPerBank, channels.pipes);
  return static_cast<uint32_t>(((chunk * channels.chunkBytes) ^ baseAddress) / kSwizzleUnitBytes);
}

// A small block gives each pipe 512 bits, held in one row of elements. At 4 bits per element and 8
// pipes that is 128 x 8 tiles, or 1024 x 64 pixels.
Extent TileModeLib::MetaBlockSize(uint32_t bitsPerElement, const PlotrixTileInfo& info) const {
  constexpr uint32_t kBitsPerPipe = 512;
  return {kBitsPerPipe / AtLeastOne(bitsPerElement) * kMicroTileSide, GetPipeCount(info) * kMicroTileSide};
}

std::optional<TileModeLib::MetaGrid> TileModeLib::MetaGridOf(const MetaSurface& surface) const {
  constexpr uint32_t kLinearElementBits = 4;
  constexpr uint32_t kLinearElementsPerPipe = 256;
  if (surface.pitch == 0 || surface.height == 0 || !IsWithinLimits({surface.pitch, surface.height, surface.slices}))
    return std::nullopt;

  const bool linear = surface.form == MetaForm::Linear;
  const uint32_t pipes = GetPipeCount(surface.tileInfo);
  MetaGrid grid;
  grid.bitsPerElement = linear ? kLinearElementBits : DepthMetaBitsPerElement(surface.packing);
  if (surface.smallBlocks) {
    grid.block = MetaBlockSize(grid.bitsPerElement, surface.tileInfo);
  } else {
    // One row of elements per pipe, folded until the block is nearly square.
    uint32_t columns = linear ? kLinearElementsPerPipe : kMetaBytesPerPipe * 8 / grid.bitsPerElement;
    uint32_t rows = pipes;
    // Each fold halves the columns and doubles the rows, so the block keeps its number of
    // elements. For 8 pipes, 256 x 8 becomes 128 x 16 and then 64 x 32, where it stops.
    for (; columns > 2 * rows; rows *= 2) columns /= 2;
    grid.block = {columns * kMicroTileSide, rows * kMicroTileSide};
  }

  grid.pitch = RoundUp(surface.pitch, grid.block.width);
  grid.height = RoundUp(surface.height, grid.block.height);
  if (linear) {
    // One byte covers two tiles, or 128 pixels. The multiple asked for below is therefore one full
    // chunk on every pipe: 262144 pixels, or 2048 bytes, for 8 pipes with 256-byte chunks.
    constexpr uint32_t kPixelsPerByte = kMicroTileElements * 8 / kLinearElementBits;
    grid.height =
        GrowUntilMultiple(grid.height, grid.block.height, grid.pitch, kPixelsPerByte * pipes * m_pipeChunkBytes);
    grid.sliceBytes = Product(grid.pitch, grid.height) / kPixelsPerByte;
  } else {
    // The engine sizes the slice from padded dimensions, so it gets a copy that holds them.
    MetaSurface padded = surface;
    padded.pitch = grid.pitch;
    padded.height = grid.height;
    const uint32_t baseAlign = DepthMetaBaseAlign(false, surface.smallBlocks, surface.tileInfo);
    grid.sliceBytes = MetaSurfaceBytes(padded, grid.bitsPerElement, baseAlign).slice;
  }
  return grid;
}

Result TileModeLib::MetaCoordToAddress(const MetaSurface& surface, const Coord& at, BitAddress& address) const {
  const std::optional<MetaGrid> grid = MetaGridOf(surface);
  if (!grid) return Result::InvalidParameters;

  const Channels channels{m_pipeChunkBytes, GetPipeCount(surface.tileInfo)};
  const uint32_t columns = grid->block.width / kMicroTileSide;
  // A pipe owns one of every `pipes` tile rows in a column, so a block that is 32 tiles high holds
  // 4 rows for each of 8 pipes.
  const uint32_t rowsPerPipe = grid->block.height / kMicroTileSide / channels.pipes;
  const uint32_t column = at.x / kMicroTileSide % columns;
  const uint32_t row = at.y / kMicroTileSide / channels.pipes % rowsPerPipe;
  const uint64_t block = Product(at.y / grid->block.height, grid->BlocksPerRow()) + at.x / grid->block.width;

  // In the linear form the two halves of a row share bytes; the right one has the upper half of each.
  const uint32_t place =
      surface.form == MetaForm::Linear ? column % (columns / 2) * 2 + column / (columns / 2) : column;
  // This counts only the elements of one pipe. Block 2, row 1 and place 3, with 4 rows of 64
  // columns and 4-bit elements, give (9 * 64 + 3) * 4 = 2316 bits, which is byte 289, bit 4.
  const BitAddress inSlice =
      BitAddress::FromBits(((block * rowsPerPipe + row) * columns + place) * grid->bitsPerElement);
  const uint64_t offset = at.slice * (grid->sliceBytes / channels.pipes) + inSlice.byte;
  // The offset says nothing about the pipe; the hash of the pixel position supplies it.
  // MetaAddressToCoord has to solve that same hash to get the row back.
  address = {channels.AddressOf(offset, {.pipe = PipeHash(surface.tileInfo, false)(at.x, at.y)}), inSlice.bit};
  return Result::Ok;
}

Result TileModeLib::MetaAddressToCoord(const MetaSurface& surface, BitAddress address, Coord& at) const {
  const std::optional<MetaGrid> grid = MetaGridOf(surface);
  if (!grid || address.bit >= 8) return Result::InvalidParameters;

  const Channels channels{m_pipeChunkBytes, GetPipeCount(surface.tileInfo)};
  const uint32_t columns = grid->block.width / kMicroTileSide;
  const uint32_t rowsPerPipe = grid->block.height / kMicroTileSide / channels.pipes;
  const uint64_t offset = channels.OffsetOf(address.byte);
  const uint64_t sliceBytesPerPipe = grid->sliceBytes / channels.pipes;
  const uint64_t element = BitAddress{offset % sliceBytesPerPipe, address.bit}.InBits() / grid->bitsPerElement;

  const auto place = static_cast<uint32_t>(element % columns);
  const auto block = static_cast<uint32_t>(element / columns / rowsPerPipe);
  // Undoes the sharing of bytes in the linear form: of 64 columns, place 3 is odd, so it lies in
  // the right half, at column 32 + 1 = 33.
  const uint32_t column = block % grid->BlocksPerRow() * columns +
                          (surface.form == MetaForm::Linear ? place % 2 * (columns / 2) + place / 2 : place);
  const auto rowGroup =
      block / grid->BlocksPerRow() * rowsPerPipe + static_cast<uint32_t>(element / columns % rowsPerPipe);
  // The offset only narrows the row down to a group of as many rows as there are pipes. The pipe
  // found in the address picks the row within it.
  const uint32_t row =
      rowGroup * channels.pipes + MetaPipeHash(channels.ChannelOf(address.byte).pipe, column, surface.tileInfo);
  at = {column * kMicroTileSide, row * kMicroTileSide, static_cast<uint32_t>(offset / sliceBytesPerPipe)};
  return Result::Ok;
}

uint32_t TileModeLib::MetaPipeHash(uint32_t pipe, uint32_t column, const PlotrixTileInfo& info) const {
  const XorHash hash = PipeHash(info, false);
  const auto pipeOfRow = [&](uint64_t row) { return hash(column * kMicroTileSide, uint32_t(row) * kMicroTileSide); };
  // The pipe count less one serves as the mask of unknown row bits, which needs a power of two. If
  // no row in that range gives the pipe, the answer is row 0.
  return static_cast<uint32_t>(SolveXor(pipeOfRow, pipe, 0, GetPipeCount(info) - 1).value_or(0));
}

}  // namespace zyl::plotrix
