// What the engines before 13 share: the surface-info entry, padding, linear and micro layouts, and metadata.
#pragma once

#include <cstdint>
#include <optional>

#include "plotrix/plotrix_lib.h"
#include "plotrix/tiled/channels.h"
#include "plotrix/tiled/micro_tile.h"
#include "plotrix/tiled/queries.h"

namespace zyl::plotrix {

class TileModeLib : public PlotrixLib {
 public:
  using Request = PlotrixSurfaceInfoInput;
  using Layout = PlotrixSurfaceInfoOutput;

  Result ComputeSurfaceInfo(const Request& in, Layout& out) const final;

  virtual Result CoordToAddress(const PlotrixCoordToAddressInput& in, BitAddress& address) const;
  virtual Result AddressToCoord(const PlotrixAddressToCoordInput& in, Coord& at) const;

  // A base swizzle is XORed into a surface's base address, counted in units of 256 bytes.
  BankPipe SplitBankPipeSwizzle(uint32_t baseSwizzle, const PlotrixTileInfo& info) const;
  uint32_t JoinBankPipeSwizzle(BankPipe swizzle, const PlotrixTileInfo& info, uint64_t baseAddress = 0) const;
  virtual uint32_t BaseSwizzleForSurface(const BaseSwizzleRequest& in) const = 0;
  virtual Result SliceSwizzle(TileMode mode, uint32_t baseSwizzle, uint32_t slice, uint64_t baseAddress,
                              const PlotrixTileInfo& info, uint32_t& swizzle) const = 0;

  virtual FragmentMaskElement FragmentMaskBits(const FragmentMaskRequest& in) const = 0;
  virtual Result FragmentMaskLayout(const FragmentMaskRequest& in, Layout& out) const = 0;

  virtual uint32_t MaxMetaPitch() const = 0;
  virtual uint32_t DepthMetaBitsPerElement(DepthMetaPacking packing) const = 0;
  virtual uint32_t DepthMetaBaseAlign(bool acrossBanks, bool smallBlocks, const PlotrixTileInfo& info) const = 0;
  virtual MetaBytes MetaSurfaceBytes(const MetaSurface& padded, uint32_t bitsPerElement, uint32_t baseAlign) const = 0;
  virtual Extent MetaBlockSize(uint32_t bitsPerElement, const PlotrixTileInfo& info) const;
  virtual Result MetaCoordToAddress(const MetaSurface& surface, const Coord& at, BitAddress& address) const;
  // Answers the top left pixel of the element's tile.
  virtual Result MetaAddressToCoord(const MetaSurface& surface, BitAddress address, Coord& at) const;

  virtual Result TileIndexForLayout(const PlotrixModeEntry&, uint32_t& /*tileIndex*/) const {
    return Result::NotSupported;
  }

  // Metadata that the texture unit can read.
  virtual Result LayOutTextureMeta(const TextureMetaRequest&, TextureMetaLayout&) const { return Result::NotSupported; }
  virtual Result TextureColourMetaAddress(const TextureMetaAddressRequest&, BitAddress&) const {
    return Result::NotSupported;
  }
  virtual Result TextureDepthMetaAddress(const TextureMetaAddressRequest&, BitAddress&) const {
    return Result::NotSupported;
  }

 protected:
  static constexpr uint32_t kMaxSamples = 16;
  static constexpr uint32_t kMaxElementBits = 128;
  static constexpr uint32_t kSwizzleUnitBytes = 256;
  static constexpr uint32_t kMetaBytesPerPipe = 2048;  // the unit in which a pipe fetches metadata

  struct Alignments {
    uint32_t pitch = 1;
    uint32_t height = 1;
    uint32_t base = 1;
  };

  struct MetaGrid {
    uint32_t bitsPerElement = 0;
    Extent block;
    uint32_t pitch = 0;
    uint32_t height = 0;
    uint64_t sliceBytes = 0;

    uint32_t BlocksPerRow() const { return pitch / block.width; }
  };

  // The steps of ComputeSurfaceInfo, in its order. From the tile mode on, a request counts elements and holds no 0.
  virtual bool CheckFormatSupport(Request&) const { return true; }
  // Fills the entry; one that is not macro-tiled has no macro mode.
  virtual uint32_t MacroModeIndex(uint32_t /*tileIndex*/, SurfaceFlags, uint32_t /*bitsPerElement*/,
                                  uint32_t /*samples*/, PlotrixModeEntry&) const {
    return kNoMacroMode;
  }
  virtual void ChooseTileMode(Request&) const {}
  virtual void PrepareTileMode(Request&) const {}
  void OptimiseTileMode(Request& in) const;
  virtual std::optional<Alignments> TileModeAlignments(const Request& in) const = 0;
  virtual void FallbackForBaseAlign(Request&) const {}
  virtual void FinishTileMode(Request&) const {}
  virtual Result LayoutSurface(const Request& in, Layout& out) const = 0;
  virtual uint32_t StereoRightEyeSwizzle(const Layout& leftEye) const = 0;

  // Building blocks of the layouts. Each fills alignments and padded lengths, and leaves the size to its caller.
  void PadLinear(const Request& in, Layout& out) const;
  void AlignMicro(const Request& in, Layout& out) const;
  void PadDimensions(const Request& in, Layout& out) const;
  uint32_t AlignPitchForDisplay(uint32_t pitchAlignment, SurfaceFlags flags) const;
  TileMode FitThicknessToRow(TileMode mode, uint32_t bitsPerElement) const;
  // The mode for a mip level that has fewer slices than a tile.
  virtual TileMode ThinnerTileMode(TileMode mode, uint32_t slices) const;
  virtual uint32_t LinearPitchUnit(const Request& in) const = 0;
  virtual uint32_t MicroPitchUnit(const Request& in, TileMode mode) const = 0;
  virtual uint32_t AdjustPitchBefore(const Request& in) const;
  virtual uint32_t AdjustPitchAfter(const Request& in, uint32_t pitch) const;
  virtual void PadDimensionsHook(const Request&, Layout&) const {}

  Result LayOutFragmentMask(const FragmentMaskRequest& in, SurfaceFlags flags, Layout& out) const;

  // Building blocks of the addresses.
  virtual uint32_t GetPipeCount(const PlotrixTileInfo&) const { return m_pipeCount; }
  virtual Channels ChannelsOf(const PlotrixTileInfo& info) const = 0;
  virtual XorHash PipeHash(const PlotrixTileInfo& info, bool ignoreClusters) const = 0;
  // The surface with its defaults filled in; nothing when it makes no sense.
  virtual std::optional<TiledSurface> ResolveSurface(const TiledSurface& surface) const;
  virtual MicroTile MicroTileOf(const TiledSurface& surface) const = 0;
  virtual Result MacroCoordToAddress(const TiledSurface& surface, const Coord& at, BitAddress& address) const = 0;
  virtual Result MacroAddressToCoord(const TiledSurface& surface, BitAddress address, Coord& at) const = 0;
  std::optional<MetaGrid> MetaGridOf(const MetaSurface& surface) const;

  uint32_t m_pipeCount = 0;
  uint32_t m_bankCount = 0;
  uint32_t m_pipeChunkBytes = 0;
  uint32_t m_dramRowBytes = 0;
  uint32_t m_sampleLimit = 8;
  bool m_keepsOneRowTiled = false;

 private:
  Result CheckRequest(const Request& in, const Layout& out) const;
  Result ConvertToElements(Request& in) const;
  Result ApplyTileIndex(Request& in, PlotrixTileInfo& info, Layout& out) const;
  void SaveSpace(Request& in, Alignments& alignments) const;
  void DescribeInPixels(const Request& in, uint32_t slicesGiven, Layout& out) const;
  // The row of 8 x 8 tiles, among as many as there are pipes, in which `column` meets `pipe`.
  uint32_t MetaPipeHash(uint32_t pipe, uint32_t column, const PlotrixTileInfo& info) const;
};

}  // namespace zyl::plotrix
