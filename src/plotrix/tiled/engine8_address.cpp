// Engine 8: macro-tiled and interleaved addresses, and swizzles.
#include "plotrix/tiled/engine8_lib.h"

namespace zyl::plotrix {
namespace {

using enum TileMode;

constexpr XorHash kOneClusterHash = {{X(4) | X(5) | Y(4), X(3) | Y(5), X(4) | Y(3) | Y(5)}};
constexpr XorHash kSmallClusterTileHash = {{X(4) | X(5) | Y(3), X(3) | Y(5), X(4) | Y(4)}};
constexpr XorHash kLargeClusterTileHash = {{X(4) | X(5) | Y(3), X(3) | Y(4), X(5) | Y(5)}};

// An interleaved surface is made of 64-byte blocks, each the start of a micro tile in display order.
class InterleavedBlocks {
 public:
  explicit InterleavedBlocks(const TiledSurface& surface)
      : m_elementBytes(surface.bitsPerElement / 8),
        m_order(MicroTileOrder(MicroTileType::Display, surface.bitsPerElement, 1)) {
    m_order = m_order.First(Log2(kBlockBytes / m_elementBytes));
    m_size = {1u << m_order.CountOf(Axis::X), 1u << m_order.CountOf(Axis::Y)};
    m_columns = surface.pitch / m_size.width;
  }

  uint64_t OffsetOf(const Coord& at) const {
    const uint64_t block = Product(at.y / m_size.height, m_columns) + at.x / m_size.width;
    return block * kBlockBytes + m_order.IndexOf(at) * m_elementBytes;
  }

  Coord CoordOf(uint64_t offset) const {
    Coord at = m_order.CoordOf(offset / m_elementBytes);
    at.x += static_cast<uint32_t>(offset / kBlockBytes % m_columns) * m_size.width;
    at.y += static_cast<uint32_t>(offset / kBlockBytes / m_columns) * m_size.height;
    return at;
  }

 private:
  static constexpr uint32_t kBlockBytes = 64;

  uint32_t m_elementBytes;
  BitOrder m_order;
  Extent m_size;
  uint32_t m_columns;
};

}  // namespace

// Every macro tile puts a cell of bank width x bank height micro tiles into each bank of each pipe.
struct PlotrixEngine8Lib::MacroGrid {
  MicroTile tile;
  Extent macroTile;
  uint32_t columns = 0;
  uint32_t rows = 0;
  uint32_t splitBits = 0;  // a micro tile above this size is cut up, and each part lies in a slice of its own

  uint32_t Splits() const { return tile.Bits() / splitBits; }
};

Result PlotrixEngine8Lib::CoordToAddress(const PlotrixCoordToAddressInput& in, BitAddress& address) const {
  const TiledSurface& surface = in.surface;
  if (surface.mode != Interleaved) return TileModeLib::CoordToAddress(in, address);
  if (!ResolveSurface(surface) || in.at.x > surface.pitch || in.at.y > surface.height) return Result::InvalidParameters;

  address = {InterleaveOffset(InterleavedBlocks(surface).OffsetOf(in.at))};
  return Result::Ok;
}

Result PlotrixEngine8Lib::AddressToCoord(const PlotrixAddressToCoordInput& in, Coord& at) const {
  if (in.surface.mode != Interleaved) return TileModeLib::AddressToCoord(in, at);
  if (!ResolveSurface(in.surface) || in.address.bit >= 8) return Result::InvalidParameters;

  const auto interleave = [this](uint64_t offset) { return InterleaveOffset(offset); };
  const uint64_t movedBits = Product(m_dramRowBytes, m_bankCount, m_pipeCount) - 1;
  const std::optional<uint64_t> offset = SolveXor(interleave, in.address.byte, in.address.byte, movedBits);
  if (!offset) return Result::InvalidParameters;
  at = InterleavedBlocks(in.surface).CoordOf(*offset);
  return Result::Ok;
}

// Consecutive bytes fill a DRAM row in each of the low pipes, then in each bank, before they go on to other pipes.
uint64_t PlotrixEngine8Lib::InterleaveOffset(uint64_t offset) const {
  const auto take = [&offset](uint32_t count) {
    const auto digit = static_cast<uint32_t>(offset % count);
    offset /= count;
    return digit;
  };
  const uint32_t chunksPerRow = m_dramRowBytes / m_pipeChunkBytes;
  const uint32_t byte = take(m_pipeChunkBytes);
  const uint32_t lowPipe = take(m_lowPipeCount);
  const uint32_t chunk = take(chunksPerRow);
  const uint32_t bank = take(m_bankCount);
  const uint32_t pipe = take(m_pipeCount / m_lowPipeCount) * m_lowPipeCount + lowPipe;
  const Channels channels{.chunkBytes = m_pipeChunkBytes, .pipes = m_pipeCount, .banks = m_bankCount};
  return channels.AddressOf((offset * chunksPerRow + chunk) * m_pipeChunkBytes + byte, {bank, pipe});
}

std::optional<TiledSurface> PlotrixEngine8Lib::ResolveSurface(const TiledSurface& given) const {
  if (given.mode == Interleaved && !CanInterleave(given.bitsPerElement)) return std::nullopt;
  std::optional<TiledSurface> surface = TileModeLib::ResolveSurface(given);
  if (surface && GetChipClass() >= ChipClass::Engine8Late && given.fragments != 0) {
    if (given.fragments > m_sampleLimit) return std::nullopt;
    surface->samples = given.fragments;
  }
  return surface;
}

MicroTile PlotrixEngine8Lib::MicroTileOf(const TiledSurface& surface) const {
  return {.type = surface.tileType,
          .bitsPerElement = surface.bitsPerElement,
          .thickness = Thickness(surface.mode),
          .samples = surface.samples,
          .samplesTogether = surface.depth || surface.tileType == MicroTileType::Depth};
}

Channels PlotrixEngine8Lib::ChannelsOf(const PlotrixTileInfo& info) const {
  return {m_pipeChunkBytes, GetPipeCount(info), m_bankChunkUnits, AtLeastOne(info.banks)};
}

XorHash PlotrixEngine8Lib::PipeHash(const PlotrixTileInfo&, bool ignoreClusters) const {
  switch (m_pipeCount) {
    case 2: return kTwoPipeHash;
    case 4: return kFourPipeHash;
    case 8:
      if (m_clusterCount == 1 || ignoreClusters) return kOneClusterHash;
      return m_clusterTileSize == 16 ? kSmallClusterTileHash : kLargeClusterTileHash;
    default: return {};
  }
}

uint32_t PlotrixEngine8Lib::PipeFromCoord(const TiledSurface& surface, const Coord& at) const {
  const uint32_t pipes = GetPipeCount(surface.tileInfo);
  uint32_t swizzle = surface.swizzle.pipe;
  if (IsRotated(surface.mode) && !IsSparse(surface.mode))
    swizzle += PipeRotation(pipes) * (at.slice / Thickness(surface.mode));
  return (swizzle % pipes) ^ PipeHash(surface.tileInfo, surface.ignoreClusters)(at.x, at.y);
}

uint32_t PlotrixEngine8Lib::BankFromCoord(const TiledSurface& surface, const Coord& at, uint32_t split) const {
  const PlotrixTileInfo& info = surface.tileInfo;
  const uint32_t pipes = GetPipeCount(info);
  const uint32_t tileX = at.x / kMicroTileSide;
  const uint32_t hashed =
      BankHash(info.banks)(tileX / (info.bankWidth * pipes), at.y / kMicroTileSide / info.bankHeight);
  uint32_t bank = BankFixup(tileX, hashed, info);
  if (!PropertiesOf(surface.mode).tilesAlike) bank ^= SplitRotation(info.banks) * split;

  const uint32_t layer = at.slice / Thickness(surface.mode);
  uint32_t swizzle = surface.swizzle.bank;
  if (!IsSparse(surface.mode))
    swizzle += IsRotated(surface.mode) ? layer * PipeRotation(pipes) / pipes : layer * BankRotation(info.banks);
  return (swizzle ^ bank) % info.banks;
}

BankPipe PlotrixEngine8Lib::ChannelFromCoord(const TiledSurface& surface, Coord at, uint32_t split) const {
  if (PropertiesOf(surface.mode).tilesAlike) {
    const Extent macroTile = MacroTileSize(surface.tileInfo);
    at.x %= macroTile.width;
    at.y %= macroTile.height;
  }
  return {.bank = BankFromCoord(surface, at, split), .pipe = PipeFromCoord(surface, at)};
}

std::optional<PlotrixEngine8Lib::MacroGrid> PlotrixEngine8Lib::MacroGridOf(const TiledSurface& surface) const {
  // To fill a bank's run, the layout may have made the bank taller and the macro tile wider than a request may ask.
  constexpr uint32_t kMaxTilesPerRun = 512;
  const PlotrixTileInfo& info = surface.tileInfo;
  PlotrixTileInfo asRequested = info;
  asRequested.bankHeight = asRequested.aspect = 1;
  if (!LaysOutMacroMode(surface.mode) || !IsValid(asRequested) ||
      !IsPowerOfTwoBetween(info.bankHeight, 1, kMaxTilesPerRun) || !IsPowerOfTwoBetween(info.aspect, 1, info.banks)) {
    return std::nullopt;
  }

  const Extent macroTile = MacroTileSize(info);
  if (surface.pitch % macroTile.width != 0 || surface.height % macroTile.height != 0) return std::nullopt;
  const MicroTile tile = MicroTileOf(surface);
  const bool isSplit = !IsThick(surface.mode) && tile.Bits() / 8 > info.tileSplit;
  return MacroGrid{tile, macroTile, surface.pitch / macroTile.width, surface.height / macroTile.height,
                   isSplit ? info.tileSplit * 8 : tile.Bits()};
}

Result PlotrixEngine8Lib::MacroCoordToAddress(const TiledSurface& surface, const Coord& at, BitAddress& address) const {
  const std::optional<MacroGrid> grid = MacroGridOf(surface);
  if (!grid) return Result::InvalidParameters;
  const PlotrixTileInfo& info = surface.tileInfo;
  const Channels channels = ChannelsOf(info);

  const uint32_t inTile = grid->tile.BitOffsetOf(at);
  const uint32_t split = inTile / grid->splitBits;
  const uint64_t layer = Product(at.slice / grid->tile.thickness, grid->Splits()) + split;
  const uint64_t macroTile =
      (layer * grid->rows + at.y / grid->macroTile.height) * grid->columns + at.x / grid->macroTile.width;
  const uint64_t cellRow = macroTile * info.bankHeight + at.y / kMicroTileSide % info.bankHeight;
  const uint64_t microTile = cellRow * info.bankWidth + at.x / kMicroTileSide / channels.pipes % info.bankWidth;
  const BitAddress offset = BitAddress::FromBits(microTile * grid->splitBits + inTile % grid->splitBits);
  address = {channels.AddressOf(offset.byte, ChannelFromCoord(surface, at, split)), offset.bit};
  return Result::Ok;
}

Result PlotrixEngine8Lib::MacroAddressToCoord(const TiledSurface& surface, BitAddress address, Coord& at) const {
  const std::optional<MacroGrid> grid = MacroGridOf(surface);
  if (!grid) return Result::InvalidParameters;
  const PlotrixTileInfo& info = surface.tileInfo;
  const Channels channels = ChannelsOf(info);

  const uint64_t offset = BitAddress{channels.OffsetOf(address.byte), address.bit}.InBits();
  const uint64_t microTile = offset / grid->splitBits;
  const uint64_t cellRow = microTile / info.bankWidth;
  const uint64_t macroTile = cellRow / info.bankHeight;
  const auto layer = static_cast<uint32_t>(macroTile / grid->columns / grid->rows);
  const uint32_t split = layer % grid->Splits();

  at = grid->tile.MicroElementCoord(split * grid->splitBits + static_cast<uint32_t>(offset % grid->splitBits));
  at.x += static_cast<uint32_t>(macroTile % grid->columns * grid->macroTile.width +
                                microTile % info.bankWidth * channels.pipes * kMicroTileSide);
  at.y += static_cast<uint32_t>(macroTile / grid->columns % grid->rows * grid->macroTile.height +
                                cellRow % info.bankHeight * kMicroTileSide);
  at.slice += layer / grid->Splits() * grid->tile.thickness;
  return MacroTilePosition(surface, channels.ChannelOf(address.byte), split, at);
}

// The offset tells where a micro tile lies in its cell; the bank and pipe tell which cell of the macro tile that is.
Result PlotrixEngine8Lib::MacroTilePosition(const TiledSurface& surface, BankPipe channel, uint32_t split,
                                            Coord& at) const {
  const PlotrixTileInfo& info = surface.tileInfo;
  const Extent macroTile = MacroTileSize(info);
  const uint64_t inMacroTile = PackPoint(macroTile.width - kMicroTileSide, macroTile.height - kMicroTileSide);
  const uint64_t inCell =
      PackPoint((info.bankWidth - 1) * GetPipeCount(info) * kMicroTileSide, (info.bankHeight - 1) * kMicroTileSide);
  const auto channelAt = [&](const Coord& candidate) { return ChannelFromCoord(surface, candidate, split); };
  return SolveForChannel(channelAt, channel, inMacroTile & ~inCell, at);
}

uint32_t PlotrixEngine8Lib::BaseSwizzleForSurface(const BaseSwizzleRequest& in) const {
  uint32_t banks = std::max(in.tileInfo.banks, 2u);
  if (in.halfTheBanks && banks > 2) banks /= 2;
  return JoinBankPipeSwizzle({.bank = in.surfaceIndex * (in.consecutiveBanks ? 1 : BankRotation(banks)) % banks,
                              .pipe = IsRotated(in.mode) ? in.surfaceIndex % GetPipeCount(in.tileInfo) : 0},
                             in.tileInfo);
}

Result PlotrixEngine8Lib::SliceSwizzle(TileMode mode, uint32_t baseSwizzle, uint32_t slice, uint64_t baseAddress,
                                       const PlotrixTileInfo& info, uint32_t& swizzle) const {
  if (info.banks == 0) return Result::InvalidParameters;

  const uint32_t pipes = GetPipeCount(info);
  const uint32_t layer = slice / Thickness(mode);
  BankPipe rotated = SplitBankPipeSwizzle(baseSwizzle, info);
  if (IsRotated(mode)) {
    rotated.pipe = (rotated.pipe + PipeRotation(pipes) * layer) % pipes;
    rotated.bank += PipeRotation(pipes) * layer / pipes;
  } else if (!PropertiesOf(mode).tilesAlike) {
    rotated.bank += BankRotation(info.banks) * layer;
  }
  rotated.bank %= info.banks;
  swizzle = IsMacroTiled(mode) ? JoinBankPipeSwizzle(rotated, info, baseAddress) : 0;
  return Result::Ok;
}

uint32_t PlotrixEngine8Lib::StereoRightEyeSwizzle(const Layout& leftEye) const {
  if (!leftEye.tileInfo) return 0;
  const TiledSurface surface{.mode = leftEye.tileMode, .tileInfo = *leftEye.tileInfo};
  return JoinBankPipeSwizzle({.bank = BankFromCoord(surface, {.y = leftEye.height}, 0)}, surface.tileInfo);
}

}  // namespace zyl::plotrix
