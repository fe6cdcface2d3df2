// Requests and answers of the address, swizzle, fragment-mask and metadata queries on tile-mode surfaces.
#pragma once

#include <cstdint>

#include "plotrix/equation.h"
#include "plotrix/records.h"

namespace zyl::plotrix {

struct BankPipe {
  uint32_t bank = 0;
  uint32_t pipe = 0;

  friend bool operator==(const BankPipe&, const BankPipe&) = default;
};

// A surface as its layout describes it: all lengths are padded and count elements.
struct TiledSurface {
  TileMode mode{};
  uint32_t bitsPerElement = 0;
  uint32_t pitch = 0;
  uint32_t height = 0;
  uint32_t slices = 1;
  uint32_t samples = 1;
  uint32_t fragments = 0;
  bool depth = false;
  // Engine 6 can store depth and stencil as two planes of one micro tile.
  uint32_t componentBits = 0;
  uint32_t componentBase = 0;  // bits from the start of the tile
  MicroTileType tileType{};
  PlotrixTileInfo tileInfo;
  bool ignoreClusters = false;
  BankPipe swizzle;
  uint32_t baseSwizzle = 0;  // in place of `swizzle`, with CreateFlags::combinedSwizzle
};

struct PlotrixCoordToAddressInput {
  TiledSurface surface;
  Coord at;
};

struct PlotrixAddressToCoordInput {
  TiledSurface surface;
  BitAddress address;
};

struct BaseSwizzleRequest {
  uint32_t surfaceIndex = 0;
  TileMode mode{};
  PlotrixTileInfo tileInfo;
  bool consecutiveBanks = false;
  bool halfTheBanks = false;
};

struct FragmentMaskRequest {
  TileMode mode{};
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t slices = 1;
  uint32_t samples = 1;
  uint32_t fragments = 0;  // 0: as many as samples
  bool resolved = false;   // one element holds the codes of all samples
  PlotrixTileInfo tileInfo;
  uint32_t tileIndex = kNoTileIndex;
};

struct FragmentMaskElement {
  uint32_t bits = 0;
  uint32_t samples = 0;
};

enum class MetaForm { Tiled = 1, Linear = 2 };

// Each choice halves the bits that engine 6 keeps per tile of a depth surface.
struct DepthMetaPacking {
  bool sharedAcross = true;
  bool sharedDown = true;
};

// Metadata has one element per 8 x 8 pixels: a word in the tiled form, half a byte in the linear one.
struct MetaSurface {
  uint32_t pitch = 0;  // pixels
  uint32_t height = 0;
  uint32_t slices = 1;
  MetaForm form = MetaForm::Tiled;
  bool smallBlocks = false;  // those of MetaBlockSize, in place of nearly square ones
  DepthMetaPacking packing;
  PlotrixTileInfo tileInfo;
};

struct MetaBytes {
  uint64_t slice = 0;
  uint64_t total = 0;
};

struct TextureMetaRequest {
  uint32_t bitsPerElement = 0;
  uint32_t samples = 1;
  uint64_t baseAddress = 0;
  TileMode mode{};
  PlotrixTileInfo tileInfo;
};

struct TextureMetaLayout {
  uint64_t alignment = 0;
  uint64_t metaBase = 0;
  uint64_t sampleBase = 0;
  bool aligned = false;
  bool chunkAligned = false;
};

struct TextureMetaAddressRequest {
  uint64_t surfaceOffset = 0;  // bytes
  uint32_t bitsPerElement = 0;
  bool textureCompatible = true;
  PlotrixTileInfo tileInfo;
};

}  // namespace zyl::plotrix
