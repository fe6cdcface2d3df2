// Family 110: the addresses of depth and colour metadata.
#include "plotrix/tiled/family110_lib.h"
#include "plotrix/tiled/pipe_configs.h"

namespace zyl::plotrix {
namespace {

// Converts between a pixel position and the bit address of the metadata element that covers its
// micro tile. MetaCellsOf reduces the surface to areas, cells and runs, and both directions start
// from it, so they must agree on its numbers. Going forward, the area and cell give the start of a
// run and a hash picks the element inside it. Going back, the run is known but the hash must be
// solved for the position. Elements are counted within one pipe, and the pipe number is merged in
// last or removed first.
constexpr uint32_t kElementsPerCell = kMetaCellSide * kMetaCellSide / kMicroTileElements;

}  // namespace

// Cells are numbered row by row inside an area, and areas row by row inside a slice.
struct PlotrixFamily110Lib::MetaCells {
  // A reference, not a copy, so the configuration has to outlive this struct.
  const PipeConfig& config;
  uint32_t bitsPerElement;
  Extent area;
  uint32_t areasPerRow;
  uint32_t areasPerSlice;
  uint64_t elementsPerArea;  // in one pipe

  uint32_t CellsPerRow() const { return area.width / kMetaCellSide; }
  // A cell's elements are spread evenly over the pipes, so this is the share of one pipe.
  uint32_t ElementsPerCell() const { return kElementsPerCell / config.pipes; }
  // Neighbouring cells that use different pipes share one run of elements.
  uint32_t CellsPerRun() const { return (1u << config.metaBits) / ElementsPerCell(); }
};

// The block depends on the pipe configuration alone: three configurations double the side, and the
// element size is ignored.
Extent PlotrixFamily110Lib::MetaBlockSize(uint32_t, const PlotrixTileInfo& info) const {
  const bool large = info.pipeConfig == 13 || info.pipeConfig == 15 || info.pipeConfig == 17;
  const uint32_t side = large ? 2 * kMetaCellSide : kMetaCellSide;
  return {side, side};
}

// Yields nothing when the pipe configuration is unknown or no grid can be made for the surface.
// Both callers report that as invalid parameters.
std::optional<PlotrixFamily110Lib::MetaCells> PlotrixFamily110Lib::MetaCellsOf(const MetaSurface& surface) const {
  const PipeConfig* config = FindPipeConfig(surface.tileInfo.pipeConfig);
  const std::optional<MetaGrid> grid = MetaGridOf(surface);
  if (!config || !grid) return std::nullopt;

  // Small blocks only pad the slice, which is then a single area.
  const Extent area = surface.smallBlocks ? Extent{grid->pitch, grid->height} : grid->block;
  // One element stands for one micro tile, and the pipes share them equally.
  uint64_t elements = Product(area.width, area.height) / kMicroTileElements / config->pipes;
  if (surface.smallBlocks && surface.form == MetaForm::Tiled && m_options.alignMetaSlices)
    elements = RoundUp(elements, kMetaBytesPerPipe / grid->bitsPerElement);
  // An area must end on a whole run, because the hash supplies the low metaBits of an element
  // number and would otherwise reach into the next area. With 3 such bits, 20 elements become 24.
  elements = RoundUp(elements, uint64_t{1} << config->metaBits);
  // With small blocks the area is as wide as the pitch, so this is 1.
  const uint32_t areasPerRow = grid->pitch / area.width;
  return MetaCells{*config, grid->bitsPerElement, area, areasPerRow, areasPerRow * (grid->height / area.height),
                   elements};
}

Result PlotrixFamily110Lib::MetaCoordToAddress(const MetaSurface& surface, const Coord& at, BitAddress& address) const {
  const std::optional<MetaCells> cells = MetaCellsOf(surface);
  if (!cells) return Result::InvalidParameters;

  const Extent area = cells->area;
  // The divisions come before the multiplications on purpose, as they drop the position inside the
  // area. With 8 areas per slice and 4 per row, the third area of the second row in slice 1 is 8 +
  // 4 + 2 = 14.
  const uint64_t areaIndex =
      Product(at.slice, cells->areasPerSlice) + at.y / area.height * cells->areasPerRow + at.x / area.width;
  // The same row-by-row count one step down, for the cell inside its area.
  const uint64_t cell =
      Product(at.y % area.height / kMetaCellSide, cells->CellsPerRow()) + at.x % area.width / kMetaCellSide;
  // Neighbouring cells land on the same run start and are told apart by hash and pipe. With 2
  // cells per run and 3 metaBits, cell 5 is in run 2, which starts at element 16.
  const uint64_t element = areaIndex * cells->elementsPerArea +
                           (cell / cells->CellsPerRun() << cells->config.metaBits) + cells->config.metaHash(at.x, at.y);

  // Counted in bits because an element may be smaller than a byte; the rest goes into the bit part
  // of the address.
  const BitAddress offset = BitAddress::FromBits(element * cells->bitsPerElement);
  const Channels channels{m_pipeChunkBytes, cells->config.pipes};
  address = {channels.AddressOf(offset.byte, {.pipe = PipeHash(surface.tileInfo, false)(at.x, at.y)}), offset.bit};
  return Result::Ok;
}

Result PlotrixFamily110Lib::MetaAddressToCoord(const MetaSurface& surface, BitAddress address, Coord& at) const {
  const std::optional<MetaCells> cells = MetaCellsOf(surface);
  // A bit position of 8 or more would belong to another byte and is refused.
  if (!cells || address.bit >= 8) return Result::InvalidParameters;

  const Channels channels{m_pipeChunkBytes, cells->config.pipes};
  // Taking the pipe out of the address first gives an offset inside one pipe, the unit in which
  // elements are counted.
  const uint64_t element = BitAddress{channels.OffsetOf(address.byte), address.bit}.InBits() / cells->bitsPerElement;
  const uint64_t areaIndex = element / cells->elementsPerArea;
  const auto areaInSlice = static_cast<uint32_t>(areaIndex % cells->areasPerSlice);
  // The shift drops the hashed bits, so what remains is the run and thus its first cell, not the
  // exact one.
  const uint64_t firstCell = (element % cells->elementsPerArea >> cells->config.metaBits) * cells->CellsPerRun();

  const XorHash pipeHash = PipeHash(surface.tileInfo, false);
  // Pipe and hash are packed into one value, so that a single solve satisfies both.
  const auto hashes = [&](uint64_t point) {
    return PackPoint(pipeHash(PointX(point), PointY(point)), cells->config.metaHash(PointX(point), PointY(point)));
  };
  const uint64_t wanted = PackPoint(channels.ChannelOf(address.byte).pipe, Field(element, 0, cells->config.metaBits));
  // Marks the coordinate bits that select a micro tile inside a cell, the only unknown ones left.
  constexpr uint64_t kTileInCell = PackPoint(kMetaCellSide - kMicroTileSide, kMetaCellSide - kMicroTileSide);

  // Cells of one run share their element numbers, so each is tried until one can produce the
  // wanted pipe and hash. The corner passed in has the unknown bits clear, and the answer is the
  // first pixel of a micro tile.
  for (uint64_t cell = firstCell; cell < firstCell + cells->CellsPerRun(); ++cell) {
    const uint32_t x =
        areaInSlice % cells->areasPerRow * cells->area.width + uint32_t(cell % cells->CellsPerRow()) * kMetaCellSide;
    const uint32_t y =
        areaInSlice / cells->areasPerRow * cells->area.height + uint32_t(cell / cells->CellsPerRow()) * kMetaCellSide;
    if (const std::optional<uint64_t> point = SolveXor(hashes, wanted, PackPoint(x, y), kTileInCell)) {
      at = {PointX(*point), PointY(*point), static_cast<uint32_t>(areaIndex / cells->areasPerSlice)};
      return Result::Ok;
    }
  }
  // No cell of the run leads to this pipe and element.
  return Result::InvalidParameters;
}

}  // namespace zyl::plotrix
