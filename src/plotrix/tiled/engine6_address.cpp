// Engine 6: macro-tiled addresses and swizzles.
#include "plotrix/tiled/engine6_lib.h"

namespace zyl::plotrix {
namespace {

constexpr XorHash kEightPipeHash = {{X(5) | Y(3), X(4) | X(5) | Y(4), X(3) | Y(5)}};
constexpr uint32_t kBankSwapXor[] = {0, 1, 3, 2, 6, 7, 5, 4};

}  // namespace

// Every macro tile puts one micro tile, or one part of a split one, into each bank of each pipe.
struct PlotrixEngine6Lib::MacroGrid {
  MicroTile tile;
  Extent macroTile;
  uint32_t columns = 0;
  uint32_t rows = 0;
  uint32_t splits = 1;

  uint32_t SplitBits() const { return tile.Bits() / splits; }
};

Channels PlotrixEngine6Lib::ChannelsOf(const PlotrixTileInfo&) const {
  return {.chunkBytes = m_pipeChunkBytes, .pipes = m_pipeCount, .banks = m_bankCount};
}

XorHash PlotrixEngine6Lib::PipeHash(const PlotrixTileInfo&, bool) const {
  switch (m_pipeCount) {
    case 2: return kTwoPipeHash;
    case 4: return kFourPipeHash;
    case 8: return kEightPipeHash;
    default: return {};
  }
}

uint32_t PlotrixEngine6Lib::BankFromCoord(uint32_t x, uint32_t y) const {
  XorHash hash = BankHash(m_bankCount);
  if (m_extraBankTerm && m_pipeCount == 8) hash.masks[0] |= X(Log2(m_bankCount));
  return hash(x / kMicroTileSide, y / kMicroTileSide / m_pipeCount);
}

BankPipe PlotrixEngine6Lib::ChannelFromCoord(const TiledSurface& surface, const Coord& at, uint32_t split) const {
  const uint32_t hashed = BankFromCoord(at.x, at.y) * m_pipeCount + PipeHash({}, false)(at.x, at.y);
  const uint32_t swizzle = surface.swizzle.bank * m_pipeCount + surface.swizzle.pipe +
                           SliceRotation(surface.mode) * (at.slice / Thickness(surface.mode));
  const uint32_t channel = hashed ^ swizzle ^ (SplitRotation(m_bankCount) * split * m_pipeCount);

  uint32_t bank = channel / m_pipeCount % m_bankCount;
  if (const uint32_t swapWidth = BankSwapWidth(surface.mode, surface.bitsPerElement, surface.samples, surface.pitch)) {
    const uint32_t macroTileX = at.x - at.x % MacroTileSize(surface.mode).width;
    bank ^= kBankSwapXor[macroTileX / swapWidth % m_bankCount];
  }
  return {.bank = bank, .pipe = channel % m_pipeCount};
}

MicroTile PlotrixEngine6Lib::MicroTileOf(const TiledSurface& surface) const {
  const bool planar = surface.depth && surface.componentBits != 0 && surface.componentBits != surface.bitsPerElement;
  return {.type = surface.depth ? MicroTileType::Depth : MicroTileType::Display,
          .bitsPerElement = surface.bitsPerElement,
          .thickness = Thickness(surface.mode),
          .samples = IsMacroTiled(surface.mode) ? surface.samples : 1,
          .samplesTogether = surface.depth,
          .componentBits = planar ? surface.componentBits : 0,
          .componentBase = planar ? surface.componentBase : 0};
}

std::optional<PlotrixEngine6Lib::MacroGrid> PlotrixEngine6Lib::MacroGridOf(const TiledSurface& surface) const {
  const Extent macroTile = MacroTileSize(surface.mode);
  if (surface.mode > TileMode::RotatedSwappedThick || surface.pitch % macroTile.width != 0 ||
      surface.height % macroTile.height != 0) {
    return std::nullopt;
  }
  const MicroTile tile = MicroTileOf(surface);
  // Only thin tiles can be split by samples.
  if (IsThick(surface.mode) && surface.samples > 1 && tile.Bits() / 8 > m_splitBytes) return std::nullopt;
  return MacroGrid{tile, macroTile, surface.pitch / macroTile.width, surface.height / macroTile.height,
                   SplitCount(surface.samples, surface.bitsPerElement)};
}

Result PlotrixEngine6Lib::MacroCoordToAddress(const TiledSurface& surface, const Coord& at, BitAddress& address) const {
  const std::optional<MacroGrid> grid = MacroGridOf(surface);
  if (!grid) return Result::InvalidParameters;

  const uint32_t inTile = grid->tile.BitOffsetOf(at);
  const uint32_t split = inTile / grid->SplitBits();
  const uint64_t layer = Product(at.slice / grid->tile.thickness, grid->splits) + split;
  const uint64_t macroTile =
      (layer * grid->rows + at.y / grid->macroTile.height) * grid->columns + at.x / grid->macroTile.width;
  const BitAddress offset = BitAddress::FromBits(macroTile * grid->SplitBits() + inTile % grid->SplitBits());
  address = {ChannelsOf({}).AddressOf(offset.byte, ChannelFromCoord(surface, at, split)), offset.bit};
  return Result::Ok;
}

Result PlotrixEngine6Lib::MacroAddressToCoord(const TiledSurface& surface, BitAddress address, Coord& at) const {
  const std::optional<MacroGrid> grid = MacroGridOf(surface);
  if (!grid) return Result::InvalidParameters;

  const Channels channels = ChannelsOf({});
  const uint64_t offset = BitAddress{channels.OffsetOf(address.byte), address.bit}.InBits();
  const uint64_t macroTile = offset / grid->SplitBits();
  const auto layer = static_cast<uint32_t>(macroTile / grid->columns / grid->rows);
  const uint32_t split = layer % grid->splits;

  at = grid->tile.MicroElementCoord(split * grid->SplitBits() + static_cast<uint32_t>(offset % grid->SplitBits()));
  at.x += static_cast<uint32_t>(macroTile % grid->columns) * grid->macroTile.width;
  at.y += static_cast<uint32_t>(macroTile / grid->columns % grid->rows) * grid->macroTile.height;
  at.slice += layer / grid->splits * grid->tile.thickness;

  const uint64_t tileBits = PackPoint(grid->macroTile.width - kMicroTileSide, grid->macroTile.height - kMicroTileSide);
  const auto channelAt = [&](const Coord& candidate) { return ChannelFromCoord(surface, candidate, split); };
  return SolveForChannel(channelAt, channels.ChannelOf(address.byte), tileBits, at);
}

uint32_t PlotrixEngine6Lib::BaseSwizzleForSurface(const BaseSwizzleRequest& in) const {
  constexpr uint32_t kBankStep = 3;
  return JoinBankPipeSwizzle({.bank = in.surfaceIndex * (in.consecutiveBanks ? 1 : kBankStep) % m_bankCount,
                              .pipe = IsRotated(in.mode) ? in.surfaceIndex % m_pipeCount : 0},
                             {});
}

Result PlotrixEngine6Lib::SliceSwizzle(TileMode mode, uint32_t baseSwizzle, uint32_t slice, uint64_t baseAddress,
                                       const PlotrixTileInfo&, uint32_t& swizzle) const {
  const uint32_t channel =
      (SliceRotation(mode) * (slice / Thickness(mode)) + baseSwizzle) % (m_pipeCount * m_bankCount);
  const BankPipe rotated{.bank = channel / m_pipeCount, .pipe = channel % m_pipeCount};
  swizzle = IsMacroTiled(mode) ? JoinBankPipeSwizzle(rotated, {}, baseAddress) : 0;
  return Result::Ok;
}

uint32_t PlotrixEngine6Lib::StereoRightEyeSwizzle(const Layout& leftEye) const {
  return JoinBankPipeSwizzle({.bank = BankFromCoord(0, leftEye.height)}, {});
}

}  // namespace zyl::plotrix
