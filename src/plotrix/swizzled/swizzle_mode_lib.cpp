/*
 * Checks requests on surfaces tiled in blocks, fills in their defaults, and hands the real work to
 * the virtual methods of a subclass. Block shapes are not stored per mode: they grow from small
 * tables by doubling one axis after another. DecodeAddressConfig and BuildEquations have to run
 * before the queries, since the checks read the chip's pipe chunk and the layouts read the table
 * of equations. Address queries lay the surface out again on each call, so no state passes from
 * one query to the next.
 */
#include "plotrix/swizzled/swizzle_mode_lib.h"

#include "plotrix/chip_config.h"

namespace zyl::plotrix {
namespace {

// By element size: the elements of 256 bytes and of 1 KiB.
constexpr Extent kFlatMicroBlocks[kElementSizeCount] = {{16, 16}, {16, 8}, {8, 8}, {8, 4}, {4, 4}};
constexpr Extent kVolumeMicroBlocks[kElementSizeCount] = {{8, 4, 8}, {4, 4, 8}, {4, 4, 4}, {4, 2, 4}, {2, 2, 4}};
// BlockSize grows larger volume blocks from these, so each entry must fill exactly 1 KiB: 16 x 8 x
// 8 elements of 1 byte, or 4 x 4 x 4 of 16.
constexpr Extent kVolumeKiBBlocks[kElementSizeCount] = {{16, 8, 8}, {8, 8, 8}, {8, 8, 4}, {8, 4, 4}, {4, 4, 4}};
constexpr uint32_t kLog2KiB = 10;

// Leaves `fragments` alone, since its 0 differs by request: ChooseSwizzleMode reads it as the
// sample count, TiledCoordToAddress as 1.
template <typename Request>
Request WithoutZeroCounts(Request request) {
  request.size = {AtLeastOne(request.size.width), AtLeastOne(request.size.height), AtLeastOne(request.size.depth)};
  request.mipLevels = AtLeastOne(request.mipLevels);
  request.samples = AtLeastOne(request.samples);
  return request;
}

}  // namespace

// Does not set m_log2VarBlockBytes, which stays 0 until a subclass gives it a value.
bool SwizzleModeLib::DecodeAddressConfig(uint32_t word) {
  return DecodeFields({
      {m_pipeCount, word, 0, 3, 1, 32},
      {m_pipeChunkBytes, word, 3, 3, 256, 2048},
      {m_fragmentLimit, word, 6, 2, 1, 8},
      {m_bankCount, word, 12, 3, 1, 16},
      {m_clusterCount, word, 19, 2, 1, 8},
      {m_unitsPerCluster, word, 26, 2, 1, 4},
  });
}

// MakeEquation is pure virtual, so the call must come from a subclass's constructor or later.
// Before it, the lookup holds zeros, which read as index 0 and not as kNoEquation.
void SwizzleModeLib::BuildEquations() {
  for (const ResourceKind kind : {ResourceKind::Flat, ResourceKind::Volume}) {
    for (uint32_t mode = 0; mode < kSwizzleModeCount; ++mode) {
      for (uint32_t log2Bytes = 0; log2Bytes < kElementSizeCount; ++log2Bytes) {
        m_equationLookup[kind == ResourceKind::Volume][mode][log2Bytes] =
            m_equationList.Add(MakeEquation(kind, SwizzleMode{mode}, log2Bytes));
      }
    }
  }
}

// The element size is tested before it becomes an index, but the mode is not: it must be below
// kSwizzleModeCount.
uint32_t SwizzleModeLib::EquationIndexFor(const SwizzledSurface& surface) const {
  const bool volume = surface.kind == ResourceKind::Volume;
  if ((surface.kind != ResourceKind::Flat && !volume) || IsLinear(surface.mode) || !IsTileable(surface.bitsPerElement))
    return kNoEquation;
  return m_equationLookup[volume][surface.mode][Log2Bytes(surface.bitsPerElement)];
}

Result SwizzleModeLib::ChooseSwizzleMode(const ModeChoiceRequest& in, ModeChoice& out) const {
  ModeChoiceRequest request = WithoutZeroCounts(in);
  if (request.fragments == 0) request.fragments = request.samples;
  if (!IsWithinLimits(in.size) || std::max(request.samples, request.fragments) > kMaxFragments ||
      in.kind > ResourceKind::Volume)
    return Result::InvalidParameters;

  // A format overrides the caller's element size, and a fragment mask below overrides both. The
  // element size is therefore checked only after these two steps, and may be 0 on entry when
  // either applies.
  if (in.format != Format::None) {
    request.bitsPerElement = PropertiesOf(in.format).ElementBits();
    request.size = Formats().ToElements(in.format, request.size);
  }
  if (in.flags.fragmentMask) {
    request.bitsPerElement = FragmentMaskPixelBits(request.samples, request.fragments);
    request.samples = request.fragments = 1;
    request.kind = ResourceKind::Flat;
  }
  if (request.bitsPerElement < 8 || request.bitsPerElement > kMaxElementBits) return Result::InvalidParameters;

  out = {.kind = request.kind, .blocks = {Block::Linear}};
  return ChooseMode(request, out);
}

// The common rules go first, so AllowsSurface sees only surfaces whose mode, kind and counts are
// in range.
Result SwizzleModeLib::CheckSurfaceRequest(const SwizzledSurface& surface) const {
  return BreaksCommonRules(surface) || !AllowsSurface(surface) ? Result::InvalidParameters : Result::Ok;
}

bool SwizzleModeLib::BreaksCommonRules(const SwizzledSurface& surface) const {
  // The names bind by position, so they must follow the member order of SwizzledSurface, where
  // fragments come before samples.
  const auto& [flags, mode, kind, bits, size, mipLevels, fragments, samples, pitch] = surface;
  if (bits > kMaxElementBits || size.width == 0 || !IsWithinLimits(size) || !IsWithinLimits({.width = pitch}) ||
      samples > kMaxSamples || fragments > kMaxFragments || mipLevels > kMaxMipLevels ||
      mode > SwizzleModeLinearUnaligned || kind > ResourceKind::Volume) {
    return true;
  }

  const bool multisampled = samples > 1;
  // A block must hold a pipe chunk for each sample. With chunks of 2 KiB, 8 samples need 16 KiB,
  // which rules out blocks of 4 KiB.
  if (multisampled && (BlockBytes(mode) < samples * m_pipeChunkBytes || mipLevels > 1 || kind != ResourceKind::Flat))
    return true;
  if (flags.aliasingGuard && (multisampled || mipLevels > 1 || kind != ResourceKind::Flat)) return true;
  if (flags.scanOut && kind != ResourceKind::Flat) return true;
  if (flags.DepthOrStencil() && (!HasOrder(mode, Order::Z) || kind == ResourceKind::Volume)) return true;

  // Linear elements need only be whole bytes, so 96 bits pass here, while tiled modes take powers
  // of two from 8 to 128.
  if (IsLinear(mode))
    return (flags.uniformBlocks && kind != ResourceKind::Line) || multisampled || bits == 0 || bits % 8 != 0;
  if (!IsTileable(bits) || (HasOrder(mode, Order::Z) && flags.colour && multisampled)) return true;
  if (BlockOf(mode) == Block::Bytes256) return flags.uniformBlocks || kind == ResourceKind::Volume || multisampled;
  return flags.uniformBlocks && (XorKindOf(mode) == XorKind::Full || BlockOf(mode) == Block::Variable);
}

Result SwizzleModeLib::LayOutTiledSurface(const SwizzledSurface& given, SwizzledLayout& out) const {
  // Checks the request as given, because a width of 0 is an error here and would be hidden once
  // the counts are filled in.
  PLOTRIX_TRY(CheckSurfaceRequest(given));
  if (IsLinear(given.mode)) return Result::NotSupported;

  const SwizzledSurface surface = WithoutZeroCounts(given);
  // Starts with no tail: LayOutBlocks has to lower firstTailLevel if the smallest levels share a
  // block.
  out = {.block = BlockSize(surface.kind, surface.mode, surface.bitsPerElement, surface.samples),
         .firstTailLevel = surface.mipLevels};
  PLOTRIX_TRY(LayOutBlocks(surface, out));
  for (uint32_t level = 0; level < surface.mipLevels; ++level)
    out.levels[level].equationIndex = EquationIndexFor(surface);
  return Result::Ok;
}

Result SwizzleModeLib::TiledCoordToAddress(const SwizzledAddressRequest& in, uint64_t& address) const {
  SwizzledAddressRequest request = in;
  SwizzledSurface& surface = request.surface;
  surface = WithoutZeroCounts(surface);
  surface.fragments = AtLeastOne(surface.fragments);
  // The layout makes room for the samples, and the address counts fragments.
  const bool fits = IsPowerOfTwoBetween(surface.fragments, 1, surface.samples) && in.at.sample < surface.fragments;

  SwizzledLayout layout;
  // A linear mode, which the layout answers with NotSupported, comes out as InvalidParameters too.
  if (!fits || in.mipLevel >= surface.mipLevels || LayOutTiledSurface(surface, layout) != Result::Ok)
    return Result::InvalidParameters;
  return AddressInLayout(request, layout, address);
}

Result SwizzleModeLib::LayOutMeta(MetaKind kind, const MetaRequest& in, MetaLayout& out) const {
  // Only compression metadata of a tiled surface depends on the element size; for the rest it is
  // not checked.
  const bool sizedByElement = kind == MetaKind::Compression && !IsLinear(in.mode);
  if (!IsWithinLimits(in.size) || in.mipLevels > kMaxMipLevels || in.mode > SwizzleModeLinearUnaligned ||
      std::max(in.samples, in.fragments) > kMaxFragments || (sizedByElement && !IsTileable(in.bitsPerElement))) {
    return Result::InvalidParameters;
  }
  out = {};
  return LayOutMetaBlocks(kind, WithoutZeroCounts(in), out);
}

// The request goes on as given, so MetaAddress still has to deal with counts of 0 and sizes out of
// range.
Result SwizzleModeLib::DepthMetaAddress(const MetaAddressRequest& in, BitAddress& address) const {
  return in.surface.mipLevels > 1 ? Result::Refused : MetaAddress(MetaKind::Depth, in, address);
}

Result SwizzleModeLib::ColourMetaAddress(const MetaAddressRequest& in, BitAddress& address) const {
  return in.surface.flags.simple ? Result::InvalidParameters : MetaAddress(MetaKind::Colour, in, address);
}

uint32_t SwizzleModeLib::Log2BlockBytes(SwizzleMode mode) const {
  switch (BlockOf(mode)) {
    case Block::KiB4: return Log2(k4KiB);
    case Block::KiB64: return Log2(k64KiB);
    case Block::Variable: return m_log2VarBlockBytes;
    default: return kLog2MicroBlockBytes;
  }
}

Extent SwizzleModeLib::BlockSize(ResourceKind kind, SwizzleMode mode, uint32_t bitsPerElement, uint32_t samples) const {
  if (IsVolumeBlock(kind, mode)) {
    // Depth, height and width double by turns.
    const Extent start = kVolumeKiBBlocks[Log2Bytes(bitsPerElement)];
    // A block below 1 KiB gets no doublings instead of wrapping around. For 64 KiB there are 6,
    // two per axis, so 1-byte elements give 64 x 32 x 32.
    const uint32_t doublings = std::max(Log2BlockBytes(mode), kLog2KiB) - kLog2KiB;
    return {start.width << doublings / 3, start.height << (doublings + 1) / 3, start.depth << (doublings + 2) / 3};
  }

  // Height and width double by turns, and samples undo the last doublings.
  const Extent start = MicroBlockSize(false, bitsPerElement);
  // Unsigned, so a variable block must have at least 256 bytes by the time it gets here.
  const uint32_t doublings = Log2BlockBytes(mode) - kLog2MicroBlockBytes;
  const uint32_t halvings = Log2(samples);
  // The axis that doubled last is halved first: width after an even number of doublings, height
  // after an odd one. A 64 KiB block of 4-byte elements is 128 x 128, with 2 samples 64 x 128, and
  // with 4 samples 64 x 64.
  const uint32_t widthHalvings = doublings % 2 == 0 ? halvings - halvings / 2 : halvings / 2;
  return {start.width << doublings / 2 >> widthHalvings,
          start.height << (doublings + 1) / 2 >> (halvings - widthHalvings)};
}

// Halves the axis that BlockSize doubled last, so the remainders must match its order of doubling.
// At 64 KiB that is the width: 128 x 128 becomes 64 x 128, and a volume's 64 x 32 x 32 becomes 32
// x 32 x 32. Samples play no part, since surfaces with several have no mip levels.
Extent SwizzleModeLib::TailSize(const SwizzledSurface& surface) const {
  Extent tail = BlockSize(surface.kind, surface.mode, surface.bitsPerElement);
  const uint32_t bits = Log2BlockBytes(surface.mode);
  if (IsVolumeBlock(surface.kind, surface.mode)) {
    (bits % 3 == 0 ? tail.height : bits % 3 == 1 ? tail.width : tail.depth) /= 2;
  } else {
    (bits % 2 == 0 ? tail.width : tail.height) /= 2;
  }
  return tail;
}

Extent SwizzleModeLib::MicroBlockSize(bool volume, uint32_t bitsPerElement) {
  return (volume ? kVolumeMicroBlocks : kFlatMicroBlocks)[Log2Bytes(bitsPerElement)];
}

Extent SwizzleModeLib::CandidateBlockSize(const ModeChoiceRequest& in, Block block) const {
  // Goes by fragments, whereas LayOutTiledSurface sizes its blocks by samples.
  return BlockSize(in.kind, ComposeMode(block, Order::S, XorKind::Full), in.bitsPerElement, in.fragments);
}

// The limits add up: 4096 drops only the 64 KiB block, 1000 the 4 KiB one as well, and 100 all
// three. Linear and variable blocks stay whatever the limit.
void SwizzleModeLib::DropUnaffordable(const ModeChoiceRequest& in, BlockSet& blocks) {
  if (in.largestBlockBytes == 0) return;
  if (in.largestBlockBytes < k64KiB) blocks.Remove({Block::KiB64});
  if (in.largestBlockBytes < k4KiB) blocks.Remove({Block::KiB4});
  if (in.largestBlockBytes < kMicroBlockBytes) blocks.Remove({Block::Bytes256});
}

uint32_t SwizzleModeLib::PipeXorBits(SwizzleMode mode) const {
  if (!HasXor(mode)) return 0;
  // The XOR may touch only address bits above the pipe chunk and inside the block. With 4 KiB
  // blocks, chunks of 256 bytes, 32 pipes and 2 clusters, 6 bits are wanted but only 4 fit.
  return std::min(Log2BlockBytes(mode) - Log2PipeChunk(), Log2(m_pipeCount) + Log2(m_clusterCount));
}

}  // namespace zyl::plotrix
