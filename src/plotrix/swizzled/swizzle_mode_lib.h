// What the two engine-13 implementations share: the configuration, block shapes, and the table of equations.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "plotrix/arithmetic.h"
#include "plotrix/plotrix_lib.h"
#include "plotrix/swizzled/queries.h"

namespace zyl::plotrix {

class SwizzleModeLib : public PlotrixLib {
 public:
  std::span<const PlotrixEquation> DescribeEquations() const final { return m_equationList.All(); }
  uint32_t EquationIndexFor(const SwizzledSurface& surface) const;

  Result ChooseSwizzleMode(const ModeChoiceRequest& in, ModeChoice& out) const;
  Result CheckSurfaceRequest(const SwizzledSurface& surface) const;
  // Linear surfaces are the caller's to lay out.
  Result LayOutTiledSurface(const SwizzledSurface& surface, SwizzledLayout& out) const;
  Result TiledCoordToAddress(const SwizzledAddressRequest& in, uint64_t& address) const;

  // A surface's XOR value changes its pipes and banks, so that surfaces used together do not meet in them.
  virtual uint32_t XorAlignment(SwizzleMode mode) const = 0;
  virtual uint32_t XorForSurfaceIndex(SwizzleMode mode, uint32_t surfaceIndex, uint32_t bitsPerElement) const = 0;
  virtual uint32_t XorForSlice(SwizzleMode mode, uint32_t slice, uint32_t baseXor) const = 0;
  virtual uint64_t SubresourceOffset(const SubresourceRequest& in) const = 0;

  Result LayOutDepthMeta(const MetaRequest& in, MetaLayout& out) const { return LayOutMeta(MetaKind::Depth, in, out); }
  Result LayOutColourMeta(const MetaRequest& in, MetaLayout& out) const {
    return LayOutMeta(MetaKind::Colour, in, out);
  }
  Result LayOutCompressionMeta(const MetaRequest& in, MetaLayout& out) const {
    return LayOutMeta(MetaKind::Compression, in, out);
  }
  Result DepthMetaAddress(const MetaAddressRequest& in, BitAddress& address) const;
  Result ColourMetaAddress(const MetaAddressRequest& in, BitAddress& address) const;
  virtual Result CompressionMetaAddress(const MetaAddressRequest& in, BitAddress& address) const = 0;
  // Ignores `in.at`, and answers the top left pixel of the tile that the address belongs to.
  virtual Result DepthMetaCoord(const MetaAddressRequest& in, uint64_t address, Coord& at) const = 0;

 protected:
  static constexpr uint32_t kLog2MicroBlockBytes = 8;
  static constexpr uint32_t kMicroBlockBytes = 256;
  static constexpr uint32_t kMaxElementBits = 128;
  static constexpr uint32_t kMaxSamples = 8;
  static constexpr uint32_t kMaxFragments = 16;

  static constexpr uint32_t Log2Bytes(uint32_t bitsPerElement) { return Log2(bitsPerElement / 8); }
  static constexpr bool IsTileable(uint32_t bitsPerElement) {
    return IsPowerOfTwoBetween(bitsPerElement, 8, kMaxElementBits);
  }

  // False when a field holds an undefined code.
  bool DecodeAddressConfig(uint32_t word);
  void BuildEquations();
  virtual std::optional<PlotrixEquation> MakeEquation(ResourceKind kind, SwizzleMode mode,
                                                      uint32_t log2Bytes) const = 0;

  // The entry points have checked these requests and left no count of 0 in them.
  virtual Result ChooseMode(const ModeChoiceRequest& in, ModeChoice& out) const = 0;
  virtual bool AllowsSurface(const SwizzledSurface& surface) const = 0;
  virtual Result LayOutBlocks(const SwizzledSurface& surface, SwizzledLayout& out) const = 0;
  virtual Result AddressInLayout(const SwizzledAddressRequest& in, const SwizzledLayout& layout,
                                 uint64_t& address) const = 0;
  virtual Result LayOutMetaBlocks(MetaKind kind, const MetaRequest& in, MetaLayout& out) const = 0;

  Result LayOutMeta(MetaKind kind, const MetaRequest& in, MetaLayout& out) const;
  virtual Result MetaAddress(MetaKind kind, const MetaAddressRequest& in, BitAddress& address) const = 0;

  // Whether a block spans several slices.
  virtual bool IsVolumeBlock(ResourceKind kind, SwizzleMode mode) const = 0;
  bool IsSingleSliceBlock(ResourceKind kind, SwizzleMode mode) const { return !IsVolumeBlock(kind, mode); }
  uint32_t Log2BlockBytes(SwizzleMode mode) const;
  uint32_t BlockBytes(SwizzleMode mode) const { return 1u << Log2BlockBytes(mode); }
  Extent BlockSize(ResourceKind kind, SwizzleMode mode, uint32_t bitsPerElement, uint32_t samples = 1) const;
  // The half of a block in which the first level of the mip tail lies.
  Extent TailSize(const SwizzledSurface& surface) const;
  // The elements of 256 bytes.
  static Extent MicroBlockSize(bool volume, uint32_t bitsPerElement);

  // The block of the mode that stands for a block size while one is being chosen.
  Extent CandidateBlockSize(const ModeChoiceRequest& in, Block block) const;
  static void DropUnaffordable(const ModeChoiceRequest& in, BlockSet& blocks);

  uint32_t Log2PipeChunk() const { return Log2(m_pipeChunkBytes); }
  uint32_t PipeXorBits(SwizzleMode mode) const;

  uint32_t m_pipeCount = 0;
  uint32_t m_pipeChunkBytes = 0;
  uint32_t m_fragmentLimit = 0;  // of the fragments that are compressed
  uint32_t m_bankCount = 0;
  uint32_t m_clusterCount = 0;
  uint32_t m_unitsPerCluster = 0;
  uint32_t m_log2VarBlockBytes = 0;

 private:
  static constexpr uint32_t kMaxEquations = 320;

  bool BreaksCommonRules(const SwizzledSurface& surface) const;

  EquationList<kMaxEquations> m_equationList;
  // For flat surfaces and for volumes.
  uint32_t m_equationLookup[2][kSwizzleModeCount][kElementSizeCount] = {};
};

}  // namespace zyl::plotrix
