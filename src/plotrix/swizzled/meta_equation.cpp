/*
 * Describes each bit of a metadata address as the XOR of some coordinate, sample and block index
 * bits, and uses that description in both directions. Coordinates are packed into one 64-bit word,
 * so an address bit is the parity of a masked word. The constructor either reshapes the surface's
 * own address bits or builds a block from scratch. In the second case the pipes and units claim
 * their coordinate bits first, and what they leave free fills the rest of the block. To invert an
 * address, the block index is read off first and the coordinates inside the block are then solved
 * for.
 */
#include "plotrix/swizzled/meta_equation.h"

#include "plotrix/xor_solver.h"

namespace zyl::plotrix {
namespace {

constexpr uint32_t kSampleBits = 4;
constexpr uint32_t kAxisCount = 3;
// The 4 sample bits and 3 axes of 20 bits fill the 64-bit word exactly.
constexpr uint32_t kBitsPerAxis = 20;
constexpr uint32_t kSurfaceBits = 27;
constexpr uint32_t kAddressBits = 49;
constexpr uint32_t kLog2SurfaceBytesPerElement = 8;

// Bits are interleaved by significance, so x bit 3 is at 4 + 3 * 3 = 13, above bits 0 to 2 of all
// three axes. PipeBits and ChannelBits rely on this order when they compare masks or take the
// lowest bit.
constexpr uint32_t PositionOf(Axis axis, uint32_t bit) {
  return kSampleBits + bit * kAxisCount + static_cast<uint32_t>(axis);
}
constexpr uint64_t CoordBit(Axis axis, uint32_t bit) { return uint64_t{1} << PositionOf(axis, bit); }
constexpr uint64_t SampleBit(uint32_t bit) { return uint64_t{1} << bit; }

uint64_t Pack(const Coord& at) {
  uint64_t bits = Field(at.sample, 0, kSampleBits);
  for (uint32_t bit = 0; bit < kBitsPerAxis; ++bit) {
    for (const Axis axis : {Axis::X, Axis::Y, Axis::Z}) bits |= Term(axis, bit).ValueAt(at) * CoordBit(axis, bit);
  }
  return bits;
}

Coord Unpack(uint64_t bits) {
  const auto along = [bits](Axis axis) { return GatherBits(bits, PositionOf(axis, 0), kAxisCount, kBitsPerAxis); };
  return {along(Axis::X), along(Axis::Y), along(Axis::Z), Field(bits, 0, kSampleBits)};
}

// The sizes must be powers of two for size - 1 to be a mask: 8 by 8 by 1 gives bits 0 to 2 of x
// and y and none of z.
uint64_t BitsInside(const Extent& size) { return Pack({size.width - 1, size.height - 1, size.depth - 1}); }

// The surface's own address bits before any XOR.
MetaEquation SurfaceBits(const MetaEquationSetup& setup, bool withSamples) {
  MetaEquation bits;
  if (IsLinear(setup.mode)) {
    // A linear surface has no coordinate terms; the whole address comes in through the block
    // index.
    for (uint32_t bit = 0; bit < kAddressBits; ++bit) bits.Append({.blockIndex = uint64_t{1} << bit});
    return bits;
  }

  while (bits.size() < setup.log2Bytes) bits.Append({});
  for (const Term term : setup.elementOrder) bits.Append({CoordBit(term.GetAxis(), term.GetBit())});
  // Samples kept together follow directly after the bytes of an element; otherwise they take the
  // top of the block. With 4 fragments that means bits 2 and 3 for 4-byte elements, or bits 14 and
  // 15 of a 64 KiB block.
  const uint32_t samplePosition = setup.samplesTogether ? setup.log2Bytes : setup.log2BlockBytes - setup.log2Fragments;
  for (uint32_t bit = 0; withSamples && bit < setup.log2Fragments; ++bit)
    bits.Insert(samplePosition + bit, {SampleBit(bit)});
  // Erase limits the count, so this cuts off whatever lies above and does nothing to a shorter
  // equation.
  bits.Erase(kSurfaceBits, bits.size());
  return bits;
}

MetaEquation PipeBits(const MetaEquationSetup& setup) {
  MetaEquation surface = SurfaceBits(setup, setup.samplesTogether);
  // An XOR that stays in the block must not see higher bits. Erased positions hold empty terms, so
  // the partners read from there below add nothing.
  if (XorKindOf(setup.mode) == XorKind::InBlock) surface.Erase(setup.log2BlockBytes, surface.size());

  // The pixels of a tile share their metadata, so its pipe cannot depend on them.
  uint32_t first = setup.log2PipeChunk;
  while (setup.samplesTogether && surface[first].coord != 0 && surface[first].coord < CoordBit(Axis::X, 3)) ++first;

  MetaEquation pipes;
  const uint32_t partners = !HasXor(setup.mode) ? 0 : setup.volumeBlocks ? 2 : 1;
  for (uint32_t pipe = 0; pipe < setup.pipeBits; ++pipe) {
    // Partners are taken in reverse. With 3 pipe bits, one partner each and first = 8, bit 8 pairs
    // with 13, 9 with 12 and 10 with 11. The slice bits are reversed in the same way.
    const uint32_t fromTop = setup.pipeBits - 1 - pipe;
    pipes.Append(surface[first + pipe]);
    for (uint32_t partner = 0; partner < partners; ++partner)
      pipes[pipe].coord |= surface[first + setup.pipeBits + fromTop * partners + partner].coord;
    if (XorKindOf(setup.mode) == XorKind::Full && !setup.volumeBlocks) pipes[pipe].coord |= CoordBit(Axis::Z, fromTop);
  }
  return pipes;
}

// The bits that tell which unit of which cluster draws a pixel.
MetaEquation UnitBits(const MetaEquationSetup& setup) {
  MetaEquation units;
  // Without unit alignment the count is 0 and the equation stays empty, so the pipes alone form
  // the channel bits.
  const uint32_t count = setup.flags.unitAligned ? setup.log2Clusters + setup.log2UnitsPerCluster : 0;
  uint32_t x = setup.log2UnitsPerCluster != 0 ? 4 : 5;
  uint32_t y = x;
  // With one unit bit beside the cluster bits, the first equation takes one x bit and two
  // neighbouring y bits, and the walk below continues after them.
  if (count > 0 && setup.log2Clusters != 0 && setup.log2UnitsPerCluster == 1) {
    units.Append({CoordBit(Axis::X, x++) | CoordBit(Axis::Y, y) | CoordBit(Axis::Y, y + 1)});
    ++y;
  }

  // y and x by turns, up the remaining bits and down again.
  const uint32_t first = units.size();
  // With 3 bits starting at 5, the walk up gives y5, x5 and y6, and the way down adds x6, y7 and
  // x7. The results are y5 with x7, x5 with y7, and y6 with x6.
  const uint32_t steps = 2 * (count - first);
  while (units.size() < count) units.Append({});
  for (uint32_t step = 0; step < steps; ++step)
    units[first + std::min(step, steps - 1 - step)].coord |=
        step % 2 == 0 ? CoordBit(Axis::Y, y++) : CoordBit(Axis::X, x++);
  return units;
}

// The channel bits take the place of bits of the block. Each claims its first term that is still free, and is left
// out when it has none: it would only repeat what other address bits tell.
MetaEquation ChannelBits(const MetaEquationSetup& setup, uint64_t& freeBits) {
  MetaEquation pipes = PipeBits(setup);
  MetaEquation units = UnitBits(setup);
  MetaEquation channels;
  const auto claim = [&](uint64_t terms, uint32_t firstLaterUnit) {
    // The pixels in the footprint share one element of metadata, so their bits cannot choose a
    // channel.
    terms &= ~BitsInside(setup.footprint);
    if ((terms & freeBits) == 0) return;
    const uint64_t pivot = uint64_t{1} << std::countr_zero(terms & freeBits);
    // Taking the pivot out of the caller's set keeps BlockForm from listing the same bit a second
    // time.
    freeBits ^= pivot;
    channels.Append({terms});
    for (uint32_t unit = firstLaterUnit; unit < units.size(); ++unit) {
      // A later unit trades the pivot for this channel's other terms: after a claim of y5 and z0,
      // a unit of y5 and x7 becomes x7 and z0.
      if (units[unit].coord & pivot) units[unit].coord = (units[unit].coord | terms) ^ pivot;
    }
  };
  // Pipes go first and may rewrite all units. A unit rewrites just those after it, since the
  // earlier ones have been claimed.
  for (uint32_t pipe = 0; pipe < pipes.size(); ++pipe) claim(pipes[pipe].coord, 0);
  for (uint32_t unit = 0; unit < units.size(); ++unit) claim(units[unit].coord, unit + 1);
  return channels;
}

// One byte for every 256 of the surface, in the surface's order.
MetaEquation SimpleForm(const MetaEquationSetup& setup) {
  MetaEquation bits = SurfaceBits(setup, true);
  if (!IsLinear(setup.mode)) {
    const MetaEquation pipes = PipeBits(setup);
    // The order of the edits keeps the pipes at the address bits they have in the surface. With
    // 256-byte chunks and 3 pipe bits, bits 8 to 10 go, then the low 8, so old bit 11 drops to 0.
    // The pipes then return at 8 to 10.
    bits.Erase(setup.log2PipeChunk, pipes.size());
    bits.Erase(0, kLog2SurfaceBytesPerElement);
    for (uint32_t pipe = 0; pipe < pipes.size(); ++pipe) bits.Insert(setup.log2PipeChunk + pipe, pipes[pipe]);
  }
  // An empty lowest bit turns the byte address into one in nibbles, as BlockForm also produces.
  bits.Insert(0, {});
  return bits;
}

MetaEquation BlockForm(const MetaEquationSetup& setup, uint64_t freeBits) {
  // This must precede the loops below, because it removes the claimed bits from freeBits.
  const MetaEquation channels = ChannelBits(setup, freeBits);
  // Only compression metadata tells fragments apart. Those beyond the chip's limit go above the channel bits.
  const uint32_t fragmentBits = setup.kind == MetaKind::Compression ? setup.log2Fragments : 0;
  const uint32_t lowFragmentBits =
      setup.samplesTogether ? fragmentBits : std::min(fragmentBits, setup.log2FragmentLimit);

  MetaEquation bits;
  while (bits.size() < Log2NibblesPerElement(setup.kind)) bits.Append({});
  for (uint32_t bit = 0; bit < lowFragmentBits; ++bit) bits.Append({SampleBit(bit)});
  const Axis firstAxis = setup.samplesTogether ? Axis::Y : Axis::X;
  const Axis secondAxis = setup.samplesTogether ? Axis::X : Axis::Y;
  // What is still free is listed from the lowest bit up, so near pixels get near addresses.
  for (uint32_t bit = 0; bit < kBitsPerAxis; ++bit) {
    for (const Axis axis : {firstAxis, secondAxis, Axis::Z}) {
      if (freeBits & CoordBit(axis, bit)) bits.Append({CoordBit(axis, bit)});
    }
  }
  for (uint32_t bit = 0; bits.size() < kAddressBits; ++bit) bits.Append({.blockIndex = uint64_t{1} << bit});

  // The 1 is for the nibble bit, which puts the first channel bit at the chunk size in bytes. Each
  // insertion pushes the higher bits up by one.
  uint32_t position = setup.log2PipeChunk + 1;
  for (uint32_t channel = 0; channel < channels.size(); ++channel) bits.Insert(position++, channels[channel]);
  for (uint32_t bit = lowFragmentBits; bit < fragmentBits; ++bit) bits.Insert(position++, {SampleBit(bit)});
  return bits;
}

}  // namespace

MetaEquation::MetaEquation(const MetaEquationSetup& setup) {
  // For a 64 by 64 block with an 8 by 8 footprint, bits 3 to 5 of x and y remain.
  const uint64_t bitsInBlock = BitsInside(setup.block) & ~BitsInside(setup.footprint);
  *this = setup.flags.simple ? SimpleForm(setup) : BlockForm(setup, bitsInBlock);
  // The assignment above replaces the whole object, so this member has to be set after it.
  m_bitsInBlock = bitsInBlock;
}

void MetaEquation::Insert(uint32_t position, Terms terms) {
  // The array has a fixed length: everything from this position on moves up and the last entry
  // drops out.
  std::copy_backward(m_bits.begin() + position, m_bits.end() - 1, m_bits.end());
  m_bits[position] = terms;
  // Inserting beyond the end also extends the size, and the positions between count as part of the
  // equation.
  m_size = std::max(m_size, position) + 1;
}

void MetaEquation::Erase(uint32_t position, uint32_t count) {
  position = std::min(position, m_size);
  count = std::min(count, m_size - position);
  // The vacated end is refilled with empty terms, so positions past the size contribute nothing
  // when read.
  std::fill(std::copy(m_bits.begin() + position + count, m_bits.end(), m_bits.begin() + position), m_bits.end(),
            Terms{});
  m_size -= count;
}

uint64_t MetaEquation::Evaluate(const Coord& at, uint64_t blockIndex) const { return Evaluate(Pack(at), blockIndex); }

uint64_t MetaEquation::Evaluate(uint64_t coordBits, uint64_t blockIndex) const {
  uint64_t address = 0;
  for (uint32_t position = 0; position < m_size; ++position) {
    const Terms& terms = m_bits[position];
    // One parity serves both sources, since the parity of two XORed words equals the XOR of their
    // parities.
    address |= uint64_t{Parity((terms.coord & coordBits) ^ (terms.blockIndex & blockIndex))} << position;
  }
  return address;
}

uint64_t MetaEquation::BlockIndexOf(uint64_t address) const {
  uint64_t blockIndex = 0;
  for (uint32_t position = 0; position < m_size; ++position)
    blockIndex |= Field(address, position, 1) * m_bits[position].blockIndex;
  return blockIndex;
}

std::optional<Coord> MetaEquation::Invert(uint64_t address, const Coord& blockOrigin) const {
  const auto addressOf = [this, blockIndex = BlockIndexOf(address)](uint64_t bits) {
    return Evaluate(bits, blockIndex);
  };
  // Coordinate bits above the block can take part in the channel bits, so the origin goes in as
  // the known part and the bits inside the block are the unknowns.
  const std::optional<uint64_t> bits = SolveXor(addressOf, address, Pack(blockOrigin), m_bitsInBlock);
  if (!bits) return std::nullopt;
  // Masking leaves the offset inside the block, so adding the origin does not count its bits
  // twice. The sample is not passed on.
  const Coord inBlock = Unpack(*bits & m_bitsInBlock);
  return Coord{blockOrigin.x + inBlock.x, blockOrigin.y + inBlock.y, blockOrigin.slice + inBlock.slice};
}

}  // namespace zyl::plotrix
