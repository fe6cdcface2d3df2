// Families 141 and 142: the chips, element orders, equations, addresses and XOR values.
#include "plotrix/chip_config.h"
#include "plotrix/swizzled/family141_lib.h"

namespace zyl::plotrix {
namespace {

struct Chip {
  ChipRange chips;
  PlotrixFamily141Lib::Display display{};
};

constexpr Chip kChips[] = {
    {{141, 0, 39}, PlotrixFamily141Lib::Display::Rotating},
    {{142, 1, 130}, PlotrixFamily141Lib::Display::Standard},
};

// By element size: the first 256 bytes of a flat block, and the first KiB of a volume block.
using OrderTable = BitOrder[kElementSizeCount];
constexpr OrderTable kStandardOrders = {"x0 x1 x2 x3 y0 y1 y2 y3", "x0 x1 x2 y0 y1 y2 x3", "x0 x1 y0 y1 y2 x2",
                                        "x0 y0 y1 x1 x2", "y0 y1 x0 x1"};
constexpr OrderTable kDisplayOrders = {"x0 x1 x2 y1 y0 y2 x3 y3", "x0 x1 x2 y0 y1 y2 x3", "x0 x1 y0 x2 y1 y2",
                                       "x0 y0 x1 x2 y1", "x0 y0 x1 y1"};
constexpr OrderTable kRotatedOrders = {"y0 y1 y2 x1 x0 x2 x3 y3", "y0 y1 y2 x0 x1 x2 x3", "y0 y1 x0 y2 x1 x2",
                                       "y0 x0 y1 x1 x2"};
constexpr OrderTable kZOrders = {"x0 y0 x1 y1 x2 y2 y3 x3", "x0 y0 x1 y1 x2 y2 x3", "x0 y0 x1 y1 y2 x2",
                                 "x0 y0 x1 y1 x2", "x0 y0 y1 x1"};
constexpr OrderTable kVolumeZOrders = {"x0 y0 x1 y1 z0 z1 x2 z2 y2 x3", "x0 y0 x1 y1 z0 z1 z2 y2 x2",
                                       "x0 y0 x1 z0 y1 z1 y2 x2", "x0 y0 z0 x1 z1 y1 x2", "x0 y0 z0 z1 y1 x1"};
constexpr OrderTable kVolumeStandardOrders = {"x0 x1 x2 x3 y0 y1 z0 z1 z2 y2", "x0 x1 x2 y0 y1 z0 z1 z2 y2",
                                              "x0 x1 y0 y1 z0 z1 y2 x2", "x0 y0 y1 z0 z1 x1 x2", "y0 y1 z0 z1 x0 x1"};

// Long enough for the highest bit that any XOR takes.
constexpr uint32_t kOrderLength = 36;

// Each axis goes on from its own next bit: after x3 and y3, a cycle of y and x adds y4 x4 y5 x5.
// The length is tested between whole cycles only, so ten bits that grow by threes end at 37.
constexpr BitOrder Continued(BitOrder order, std::initializer_list<Axis> cycle) {
  while (order.size() < kOrderLength) {
    for (Axis axis : cycle) order.AppendNext(axis);
  }
  return order;
}

constexpr BitOrder kMortonOrder = Continued({}, {Axis::X, Axis::Y});

// With 16 banks, the banks of successive surfaces.
constexpr uint8_t kBankXorOfSmallElements[] = {0, 7, 4, 3, 8, 15, 12, 11, 1, 6, 5, 2, 9, 14, 13, 10};
constexpr uint8_t kBankXorOfLargeElements[] = {0, 7, 8, 15, 4, 3, 12, 11, 1, 6, 9, 14, 5, 2, 13, 10};

}  // namespace

ChipClass PlotrixFamily141Lib::ClassifyChip(uint32_t family, uint32_t revision) {
  m_display = FindChip(kChips, family, revision).display;
  return ChipClass::Family141;
}

bool PlotrixFamily141Lib::DecodeConfig(const PlotrixCreateInput& in) {
  // An undefined code does not fail the creation here. It leaves its value 0, and what needs that value is refused.
  DecodeAddressConfig(in.addressConfig);
  // A size left at 0 becomes 2^17 bytes, or 128 KiB; the upper bound keeps a block's address bits
  // within one equation.
  m_log2VarBlockBytes = std::clamp(in.log2VarBlockBytes, 17u, PlotrixEquation::kMaxBits);
  BuildEquations();
  return true;
}

// The D mode of a volume counts as standard order. IsVolumeBlock leaves it out, so its slices are
// laid out singly, from kStandardOrders.
bool PlotrixFamily141Lib::HasStandardOrder(ResourceKind kind, SwizzleMode mode) {
  return HasOrder(mode, Order::S) || (kind == ResourceKind::Volume && HasOrder(mode, Order::D));
}

bool PlotrixFamily141Lib::HasDisplayOrder(ResourceKind kind, SwizzleMode mode) {
  return kind == ResourceKind::Flat && HasOrder(mode, Order::D);
}

bool PlotrixFamily141Lib::IsVolumeBlock(ResourceKind kind, SwizzleMode mode) const {
  return kind == ResourceKind::Volume && (HasOrder(mode, Order::Z) || HasOrder(mode, Order::S));
}

uint32_t PlotrixFamily141Lib::BankXorBits(SwizzleMode mode) const {
  if (!HasXor(mode)) return 0;
  // Banks get what the chunk and the pipe bits leave of the block: with a 256-byte chunk and two
  // pipe bits, a 4 KiB block has 12 - 8 - 2 = 2 bits left, even with 16 banks.
  return std::min(Log2BlockBytes(mode) - Log2PipeChunk() - PipeXorBits(mode), Log2(m_bankCount));
}

BitOrder PlotrixFamily141Lib::Block256Equation(ResourceKind kind, SwizzleMode mode, uint32_t log2Bytes) {
  if (HasStandardOrder(kind, mode)) return kStandardOrders[log2Bytes];
  if (HasDisplayOrder(kind, mode)) return kDisplayOrders[log2Bytes];
  return (HasOrder(mode, Order::R) ? kRotatedOrders : kZOrders)[log2Bytes];
}

BitOrder PlotrixFamily141Lib::SingleSliceEquation(ResourceKind kind, SwizzleMode mode, uint32_t log2Bytes) {
  return Continued(Block256Equation(kind, mode, log2Bytes), {Axis::Y, Axis::X});
}

BitOrder PlotrixFamily141Lib::VolumeEquation(SwizzleMode mode, uint32_t log2Bytes) {
  const OrderTable& orders = HasOrder(mode, Order::Z) ? kVolumeZOrders : kVolumeStandardOrders;
  return Continued(orders[log2Bytes], {Axis::Z, Axis::Y, Axis::X});
}

// Position 0 of the result is the lowest bit of the element index, which is address bit log2Bytes.
// The order runs on past the block, because the X modes take XOR partners from there.
BitOrder PlotrixFamily141Lib::ElementOrder(ResourceKind kind, SwizzleMode mode, uint32_t log2Bytes) const {
  return IsVolumeBlock(kind, mode) ? VolumeEquation(mode, log2Bytes) : SingleSliceEquation(kind, mode, log2Bytes);
}

// The largest flat elements have no equation in Z or rotated order. For Z, UnswizzledOffset
// chooses between two orders by block shape and mip level, which a single equation cannot express.
bool PlotrixFamily141Lib::HasEquation(ResourceKind kind, SwizzleMode mode, uint32_t log2Bytes) {
  if (IsLinear(mode)) return false;
  if (kind == ResourceKind::Volume) return BlockOf(mode) != Block::Bytes256 && !HasOrder(mode, Order::R);
  return 8u << log2Bytes < kMaxElementBits || HasOrder(mode, Order::S) || HasOrder(mode, Order::D);
}

// Calls visit(position, partner) for every address bit that is XORed into a pipe or bank bit. Each of the two fields
// takes the bits right above it, mirrored: one bit each in a flat block, two in a volume block.
template <typename Visitor>
void PlotrixFamily141Lib::ForEachXorPartner(ResourceKind kind, SwizzleMode mode, Visitor visit) const {
  // With the chunk at 8 bits and two pipe bits, a flat block pairs 8 with 11 and 9 with 10, a
  // volume block 8 with 13 and 12, and 9 with 11 and 10. Four bank bits then take 17 down to 14 in
  // a flat block, of which a 64 KiB T mode skips 17 and 16.
  const uint32_t partners = IsVolumeBlock(kind, mode) ? 2 : 1;
  uint32_t first = Log2PipeChunk();
  for (const uint32_t count : {PipeXorBits(mode), BankXorBits(mode)}) {
    for (uint32_t index = 0; index < count * partners; ++index) {
      const uint32_t partner = first + count + count * partners - 1 - index;
      if (XorKindOf(mode) == XorKind::Full || partner < Log2BlockBytes(mode)) visit(first + index / partners, partner);
    }
    first += count;
  }
}

std::optional<PlotrixEquation> PlotrixFamily141Lib::MakeEquation(ResourceKind kind, SwizzleMode mode,
                                                                 uint32_t log2Bytes) const {
  if (!HasEquation(kind, mode, log2Bytes)) return std::nullopt;

  const BitOrder order = ElementOrder(kind, mode, log2Bytes);
  EquationBuilder builder(log2Bytes);
  while (builder.BitCount() < Log2BlockBytes(mode)) builder.Append(order[builder.BitCount() - log2Bytes]);
  ForEachXorPartner(kind, mode, [&](uint32_t position, uint32_t partner) {
    if (partner >= log2Bytes) builder.XorInto(position, order[partner - log2Bytes]);
  });

  if (XorKindOf(mode) == XorKind::Full && IsSingleSliceBlock(kind, mode)) {
    // XorForSlice turns one slice bit into one XOR bit, and Log2 finds its place. With the chunk
    // at 8 bits, two pipe and two bank bits, z0 goes into bit 9, z1 into 8, z2 into 11 and z3 into
    // 10.
    for (uint32_t bit = 0; bit < PipeXorBits(mode) + BankXorBits(mode); ++bit)
      builder.XorInto(Log2PipeChunk() + Log2(XorForSlice(mode, 1u << bit, 0)), {Axis::Z, bit});
  }
  return builder.Finish();
}

// The offset before the XOR, with the bits above the block still in it.
uint64_t PlotrixFamily141Lib::UnswizzledOffset(const SwizzledAddressRequest& in, const SwizzledLayout& layout) const {
  const SwizzledSurface& surface = in.surface;
  const uint32_t log2Bytes = Log2Bytes(surface.bitsPerElement);
  const uint32_t log2Fragments = Log2(surface.fragments);
  const bool flatZ = HasOrder(surface.mode, Order::Z) && IsSingleSliceBlock(surface.kind, surface.mode);
  // Z order is plain Morton order for the largest elements, but that fills only squares.
  const Extent stored = BlockSize(surface.kind, surface.mode, surface.bitsPerElement, surface.fragments);
  const bool morton = flatZ && surface.bitsPerElement == kMaxElementBits && stored.width == stored.height &&
                      in.mipLevel < layout.firstTailLevel;
  const uint64_t index = (morton ? kMortonOrder : ElementOrder(surface.kind, surface.mode, log2Bytes)).IndexOf(in.at);
  // The samples of an element lie side by side: with 4 bytes and 4 fragments, sample 2 of element
  // 3 is at (3 * 4 + 2) * 4 = 56.
  if (flatZ) return (index << log2Fragments | in.at.sample) << log2Bytes;

  const uint32_t samplePosition = Log2BlockBytes(surface.mode) - log2Fragments;
  // The X modes keep the coordinate bits from the sample position up, since they serve as XOR
  // partners and also permute the samples from block to block. Other modes cut them, which keeps
  // their blocks alike.
  const uint64_t kept = XorKindOf(surface.mode) == XorKind::Full ? UINT64_MAX : LowMask(samplePosition);
  return (index << log2Bytes & kept) ^ uint64_t { in.at.sample } << samplePosition;
}

Result PlotrixFamily141Lib::AddressInLayout(const SwizzledAddressRequest& in, const SwizzledLayout& layout,
                                            uint64_t& address) const {
  const SwizzledSurface& surface = in.surface;
  const SwizzleMode mode = surface.mode;
  const MipLevelLayout& level = layout.levels[in.mipLevel];
  const uint64_t unswizzled = UnswizzledOffset(in, layout);
  uint64_t offset = unswizzled;
  // The partners are read from the untouched value, because a bank bit can be the partner of a
  // pipe bit and is itself changed here.
  ForEachXorPartner(surface.kind, mode,
                    [&](uint32_t position, uint32_t partner) { offset ^= Field(unswizzled, partner, 1) << position; });
  // Set after the partner XOR, so the place in the mip tail is no partner, but before the XOR
  // below, which does apply to it.
  offset |= level.tailOffset;

  const bool slicesRotate =
      XorKindOf(mode) == XorKind::Full && IsSingleSliceBlock(surface.kind, mode) && surface.fragments == 1;
  offset ^= XorForSlice(mode, slicesRotate ? in.at.slice : 0, in.pipeBankXor) << Log2PipeChunk();

  const Extent chain = DivideUp(layout.chain, layout.block);
  // With blocks of 128 x 128 x 1 and a chain of 4 by 3 blocks, x 300 and y 200 in slice 2 give row
  // 2 * 3 + 1 = 7 and block 7 * 4 + 2 = 30.
  const uint64_t row = Product(in.at.slice / layout.block.depth, chain.height) + in.at.y / layout.block.height;
  const uint64_t block = row * chain.width + in.at.x / layout.block.width;
  address = level.sliceOffset + block * BlockBytes(mode) + offset % BlockBytes(mode);
  // The address is written even when the XOR value is too wide and refused; two pipe and two bank
  // bits allow up to 15.
  return in.pipeBankXor <= LowMask(PipeXorBits(mode) + BankXorBits(mode)) ? Result::Ok : Result::InvalidParameters;
}

uint32_t PlotrixFamily141Lib::XorAlignment(SwizzleMode mode) const {
  if (!HasXor(mode)) return kMicroBlockBytes;
  // The chips that can scan out are also those that need whole blocks.
  if (m_display != Display::None) return BlockBytes(mode);
  return 1u << (Log2PipeChunk() + PipeXorBits(mode) + BankXorBits(mode));
}

uint32_t PlotrixFamily141Lib::XorForSurfaceIndex(SwizzleMode mode, uint32_t surfaceIndex,
                                                 uint32_t bitsPerElement) const {
  const uint32_t banks = 1u << BankXorBits(mode);
  const uint32_t index = surfaceIndex % banks;
  // Outside the tables the step is odd and the bank count a power of two, so no bank repeats
  // before all are used: 8 banks with step 3 give 0 3 6 1 4 7 2 5.
  const uint32_t bank = banks == 16 ? (bitsPerElement > 32 ? kBankXorOfLargeElements : kBankXorOfSmallElements)[index]
                                    : index * (std::max(banks / 2, 2u) - 1) % banks;
  return bank << PipeXorBits(mode);
}

uint32_t PlotrixFamily141Lib::XorForSlice(SwizzleMode mode, uint32_t slice, uint32_t baseXor) const {
  const uint32_t pipeBits = PipeXorBits(mode);
  // Mirroring makes neighbouring slices differ in the highest pipe bit: with two pipe and two bank
  // bits, slice 5 gives 2 << 2 | 2 = 10 before baseXor.
  return (ReverseBits(slice >> pipeBits, BankXorBits(mode)) << pipeBits | ReverseBits(slice, pipeBits)) ^ baseXor;
}

uint64_t PlotrixFamily141Lib::SubresourceOffset(const SubresourceRequest& in) const {
  const uint64_t swizzle = uint64_t{XorForSlice(in.mode, in.slice, in.pipeBankXor)} << Log2PipeChunk();
  // The result fits a base address that already contains the swizzle: tail 0x200 and swizzle 0x300
  // give 0x100 - 0x300, which may wrap below zero, and adding the base's 0x300 brings it to 0x100.
  // Without a tail offset the swizzle cancels out.
  return in.sliceBytes * in.slice + in.mipOffset + (in.tailOffset ^ swizzle) - swizzle;
}

}  // namespace zyl::plotrix
