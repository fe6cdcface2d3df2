// Families 143 to 151: the layouts and addresses of depth, colour and compression metadata.
#include "plotrix/swizzled/family143_lib.h"

namespace zyl::plotrix {
namespace {

// A tile is 8 by 8 pixels, so 64 in all.
constexpr uint32_t kLog2TilePixels = 6;
constexpr uint32_t kLog2LeastMetaBlockBytes = 12;
constexpr uint32_t kLog2DepthMetaBytesPerPipe = 11;

// Stops at 0 where a plain unsigned subtraction would wrap around.
constexpr uint32_t Excess(uint32_t value, uint32_t limit) { return value > limit ? value - limit : 0; }

}  // namespace

uint32_t PlotrixFamily143Lib::Log2MetaBlockBytes(MetaKind kind, const MetaRequest& in, uint32_t log2Bytes,
                                                 uint32_t log2Fragments) const {
  if (!in.flags.pipeAligned) return kLog2LeastMetaBlockBytes;

  const bool compression = kind == MetaKind::Compression;
  const uint32_t log2Pipes = Log2(m_pipeCount);
  // The block needs at least one chunk for each pipe: 16 pipes with 256-byte chunks need 4 + 8 =
  // 12 bits, which is just the least size.
  const uint32_t allPipes = std::max(log2Pipes + Log2PipeChunk(), kLog2LeastMetaBlockBytes);
  // Pipe bits that a micro block does not cover overlap from one cache line of metadata into the next.
  const uint32_t cacheLines = log2Pipes + (compression ? 6 : 8);
  const uint32_t microBits = kLog2MicroBlockBytes - log2Bytes;
  if (IsVolumeBlock(in.kind, in.mode)) {
    // Take compression metadata with 32 pipes and 4-byte elements in D order. A micro block has 6
    // bits, which cover (6 + 1) / 3 = 2 of the 5 pipe bits. The other 3 raise 5 + 6 to 14 bits, or
    // 16 KiB.
    const uint32_t overlap = HasStandardOrder(in.mode) ? 0 : Excess(log2Pipes, (microBits + 1) / 3);
    return std::max(allPipes, cacheLines + overlap);
  }
  // For these orders the metadata block is capped at the size of the surface's own block.
  if (HasStandardOrder(in.mode) || HasDisplayOrder(in.mode)) return std::min(allPipes, Log2BlockBytes(in.mode));

  uint32_t bits = allPipes;
  if (m_pipeCount >= 32) {
    // In Z order the fragments use up part of the micro block, which leaves fewer bits for pixels.
    // With 64 pipes, 256-byte chunks, 4-byte elements and 8 fragments, compression has 6 - 3 = 3
    // bits covered and 3 in excess, so 12 + 3 = 15 bits beat the 14 of allPipes.
    const uint32_t pixelBits = HasOrder(in.mode, Order::Z) ? Excess(microBits, log2Fragments) : microBits;
    const uint32_t covered =
        std::max(pixelBits, compression ? 0 : kLog2TilePixels) + (log2Bytes == 4 && log2Fragments == 3);
    bits = std::max(bits, cacheLines + Excess(log2Pipes, covered));
  }
  // Depth needs at least 2 KiB for each pipe, so 16 pipes lead to 32 KiB or more.
  return kind == MetaKind::Depth ? std::max(bits, log2Pipes + kLog2DepthMetaBytesPerPipe) : bits;
}

PlotrixFamily143Lib::MetaBlock PlotrixFamily143Lib::MetaBlockOf(MetaKind kind, const MetaRequest& in) const {
  // Depth and colour metadata go by pixels, whatever these hold.
  const bool compression = kind == MetaKind::Compression;
  const uint32_t log2Bytes = compression ? Log2Bytes(in.bitsPerElement) : 0;
  const uint32_t log2Fragments = compression ? Log2(in.fragments) : 0;
  const uint32_t log2BlockBytes = Log2MetaBlockBytes(kind, in, log2Bytes, log2Fragments);

  // The added 1 turns bytes into nibbles, the unit in which the size of an element is known.
  const uint32_t log2Elements = log2BlockBytes + 1 - Log2NibblesPerElement(kind);
  // A compression element stands for 256 bytes of surface. If it takes one byte, 4 KiB hold 4096
  // of them; at 4 bytes per pixel and one fragment each covers 64 pixels, which makes 12 + 6 = 18
  // bits. Fragments beyond the chip's limit shrink the area no further.
  const uint32_t pixelBits =
      log2Elements + (compression ? kLog2MicroBlockBytes - log2Bytes - std::min(log2Fragments, Log2(m_fragmentLimit))
                                  : kLog2TilePixels);
  // Left-over bits go to the width first and then the height: 19 bits make 1024 by 512 when flat,
  // and 128 by 64 by 64 in a volume block.
  const Extent size = IsVolumeBlock(in.kind, in.mode)
                          ? Extent{1u << (pixelBits + 2) / 3, 1u << (pixelBits + 1) / 3, 1u << pixelBits / 3}
                          : Extent{1u << (pixelBits + 1) / 2, 1u << pixelBits / 2};
  return {size, 1u << log2BlockBytes};
}

Result PlotrixFamily143Lib::LayOutMetaBlocks(MetaKind kind, const MetaRequest& in, MetaLayout& out) const {
  // Compression works with either of the larger block sizes. Depth and colour need one particular
  // mode and pipe alignment, and colour a flat surface as well.
  const bool hasMeta = kind == MetaKind::Compression
                           ? BlockOf(in.mode) == Block::KiB4 || BlockOf(in.mode) == Block::KiB64
                           : in.mode == SwizzleMode64kZX && in.flags.pipeAligned &&
                                 (kind == MetaKind::Depth || in.kind == ResourceKind::Flat);
  if (!hasMeta) return Result::InvalidParameters;

  const MetaBlock block = MetaBlockOf(kind, in);
  out.block = block.size;
  out.size = RoundUp(in.size, block.size);
  // MetaAddress reads the block's byte size back from this field, so it must stay equal to
  // block.bytes.
  out.baseAlignment = block.bytes;

  // As in the surface, the tail comes first and level 0 last.
  const uint32_t levels = kind == MetaKind::Colour ? 1 : in.mipLevels;
  // A lone level gets blocks of its own even if the caller's firstTailLevel is 0. The minimum
  // covers chains that have no level in the tail.
  const uint32_t firstTailLevel = levels == 1 ? 1 : std::min(in.firstTailLevel, levels);
  for (uint32_t index = firstTailLevel; index < levels; ++index) out.levels[index].inTail = true;
  // The levels in the tail share one block, whose bytes are recorded on the first of them.
  if (firstTailLevel < levels) out.sliceBytes = out.levels[firstTailLevel].bytes = block.bytes;
  for (uint32_t index = firstTailLevel; index-- > 0;) {
    const Extent blocks = DivideUp(LevelOf(in.size, index), block.size);
    out.levels[index] = {.offset = out.sliceBytes, .bytes = Product(blocks.width, blocks.height, block.bytes)};
    out.sliceBytes += out.levels[index].bytes;
  }
  out.blocksPerSlice = static_cast<uint32_t>(out.sliceBytes / block.bytes);
  // Here sliceBytes covers a whole layer of blocks, so the depth is counted in blocks. It was
  // rounded up to them, so the division is exact.
  out.totalBytes = out.sliceBytes * (out.size.depth / block.size.depth);
  return Result::Ok;
}

Result PlotrixFamily143Lib::CompressionMetaAddress(const MetaAddressRequest& in, BitAddress& address) const {
  const MetaRequest& surface = in.surface;
  // MetaAddress adds no level offset, and in a mip chain level 0 does not come first, so surfaces
  // with several levels are turned away here.
  if (in.formSelector != 0 || surface.flags.simple || surface.kind != ResourceKind::Flat ||
      surface.mode != SwizzleMode64kRX || surface.mipLevels > 1 || surface.fragments > 1) {
    return Result::NotSupported;
  }
  return MetaAddress(MetaKind::Compression, in, address);
}

Pattern PlotrixFamily143Lib::MetaPatternFor(MetaKind kind, const MetaRequest& in) const {
  // Each kind is looked up by a different property: depth by samples, colour by the element size
  // of the fragment mask, and compression by the surface's element size and pipe alignment.
  if (kind == MetaKind::Depth) return FindDepthMetaPattern(Log2(in.samples), Pipes());
  if (kind == MetaKind::Colour) return FindColourMetaPattern(Log2Bytes(MetaElementBits(in)), Pipes());
  return FindCompressionMetaPattern(Log2Bytes(in.bitsPerElement), in.flags.pipeAligned, Pipes());
}

Result PlotrixFamily143Lib::MetaAddress(MetaKind kind, const MetaAddressRequest& in, BitAddress& address) const {
  MetaLayout layout;
  PLOTRIX_TRY(LayOutMeta(kind, in.surface, layout));
  const Pattern pattern = MetaPatternFor(kind, in.surface);
  if (pattern.empty()) return Result::InvalidParameters;

  const uint32_t blockBytes = layout.baseAlignment;
  const uint64_t blockIndex =
      Product(in.at.y / layout.block.height, layout.size.width / layout.block.width) + in.at.x / layout.block.width;
  // The pattern counts nibbles, so a result of 7 means the second nibble of byte 3.
  address = BitAddress::FromNibbles(Evaluate(pattern, in.at));
  // The XOR must come before the start of the block is added, or it would disturb bits that choose
  // the block.
  address.byte ^= PipeXorOffset(in.pipeBankXor, blockBytes);
  address.byte += in.at.slice * layout.sliceBytes + blockIndex * blockBytes;
  return Result::Ok;
}

}  // namespace zyl::plotrix
