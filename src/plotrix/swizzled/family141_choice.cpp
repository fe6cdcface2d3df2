// Families 141 and 142: which swizzle modes a surface may have, and which suits it best.
#include "plotrix/swizzled/family141_lib.h"

namespace zyl::plotrix {

using enum Block;
using enum Order;

// What CandidatesFor offers for a surface before the caller's limits apply. ChooseMode reads it
// and narrows its own copies of the sets.
struct PlotrixFamily141Lib::Candidates {
  BlockSet blocks;
  OrderSet orders;
  Order preferred = S;
  bool wantsXor = false;
  bool wantsUniformBlocks = false;
  bool displayed = false;
};

// Display is tested first, so a linear surface meant for scan-out must still pass CanDisplay.
// After that linear suits each kind, and is the one choice for Line surfaces. Blocks of 256 bytes
// carry no mip levels, and R needs elements of at most 64 bits outside volumes.
bool PlotrixFamily141Lib::AllowsSurface(const SwizzledSurface& surface) const {
  const SwizzleMode mode = surface.mode;
  if (surface.flags.Displayed() && (surface.kind != ResourceKind::Flat || !CanDisplay(mode, surface.bitsPerElement)))
    return false;
  if (IsLinear(mode)) return true;
  if (surface.kind == ResourceKind::Line || (BlockOf(mode) == Bytes256 && surface.mipLevels > 1)) return false;
  return !HasOrder(mode, R) || (surface.bitsPerElement <= 64 && surface.kind != ResourceKind::Volume);
}

bool PlotrixFamily141Lib::CanDisplay(SwizzleMode mode, uint32_t bitsPerElement) const {
  // With Display::None even linear is refused, which is why this test stands before the linear
  // one.
  if (m_display == Display::None || bitsPerElement > 64 || XorKindOf(mode) == XorKind::InBlock) return false;
  if (mode == SwizzleModeLinear) return true;

  const bool micro = BlockOf(mode) == Bytes256;
  if (m_display == Display::Rotating)
    return (HasOrder(mode, D) || HasOrder(mode, R)) && (!micro || bitsPerElement == 32);
  // Here S serves all widths up to 64 bits and D just 64, whereas a rotating display takes D or R
  // and accepts 256-byte blocks at 32 bits.
  return !micro && (HasOrder(mode, S) || (HasOrder(mode, D) && bitsPerElement == 64));
}

Result PlotrixFamily141Lib::ChooseMode(const ModeChoiceRequest& in, ModeChoice& out) const {
  // A Line surface has nothing to choose, so out stays as the caller passed it.
  if (in.kind == ResourceKind::Line) return Result::Ok;

  const Candidates candidates = CandidatesFor(in);
  // The orders are reported before the caller's limits cut them, so that both sets can be compared
  // afterwards.
  out.orders = candidates.orders;
  out.callerOrders = in.allowedOrders.Empty() ? kAllOrders : in.allowedOrders;
  OrderSet orders = out.orders;
  orders.KeepOnly(out.callerOrders);
  if (orders.Empty()) return Result::InvalidParameters;
  // The preference counts only if it survived the caller's limits. With S preferred but only D and
  // R allowed, the answer is D.
  const Order order = orders.FirstOf({candidates.preferred, D, Z, R, S});

  BlockSet blocks = candidates.blocks;
  // A 4 KiB block must hold a pipe chunk for each fragment. With chunks of 1024 bytes, 4 fragments
  // just fit, while 8 need 8192 bytes and rule the block out.
  if (in.fragments > 1 && k4KiB < in.fragments * m_pipeChunkBytes) blocks.Remove({KiB4});
  if (in.flags.uniformBlocks) blocks.KeepOnly({KiB64});
  blocks.Remove(in.forbiddenBlocks);
  DropUnaffordable(in, blocks);
  const bool lacksDisplay = candidates.displayed && m_display == Display::None && in.bitsPerElement <= 64;
  // Without a display engine a displayed surface passes only while 256-byte blocks remain.
  // Elements above 64 bits skip this test: their block set is already empty and ends as
  // InvalidParameters below.
  if (lacksDisplay && !blocks.Has(Bytes256)) return Result::NotSupported;
  DropWastefulBlocks(in, candidates.displayed, blocks);
  if (blocks.Empty()) return Result::InvalidParameters;

  // DropWastefulBlocks has removed the sizes that cost too much, so the largest one left wins and
  // linear is the last resort.
  const Block block = blocks.FirstOf({KiB64, KiB4, Bytes256, Linear});
  XorKind xorKind = candidates.wantsXor ? XorKind::Full : XorKind::None;
  // XOR within the block replaces the full XOR, and exists here for 64 KiB blocks alone. Under
  // aliasingGuard both wishes can be set, and this one wins.
  if (candidates.wantsUniformBlocks && block == KiB64) xorKind = XorKind::InBlock;
  out.blocks = blocks;
  out.wantsXor = candidates.wantsXor && (block == KiB64 || block == KiB4);
  out.mode = ComposeMode(block, block == Bytes256 && order == Z ? R : order, xorKind);
  return Result::Ok;
}

PlotrixFamily141Lib::Candidates PlotrixFamily141Lib::CandidatesFor(const ModeChoiceRequest& in) const {
  const SwizzledFlags& flags = in.flags;
  // The starting point leaves out 256-byte blocks. They are added further down for flat surfaces
  // with one level and one sample.
  Candidates candidates{.blocks = {KiB4, KiB64, Linear},
                        .orders = {S, D, R},
                        .wantsXor = !flags.uniformBlocks && !in.withoutXor,
                        .wantsUniformBlocks = (flags.uniformBlocks || flags.aliasingGuard) && !in.withoutXor};
  const auto setOrders = [&candidates](OrderSet orders, Order preferred) {
    candidates.orders = orders;
    candidates.preferred = preferred;
  };

  if (flags.DepthOrStencil() || flags.fragmentMask) {
    candidates.blocks.Remove({Linear});
    setOrders({Z}, Z);
    // The texture unit cannot follow the XOR of depth with eight bytes to a pixel or more.
    const bool wideDepth =
        (in.bitsPerElement == 16 && in.fragments >= 4) || (in.bitsPerElement == 32 && in.fragments >= 2);
    if (flags.depth && flags.sampled && wideDepth) candidates.wantsXor = candidates.wantsUniformBlocks = false;
  } else if (IsBlockCompressed(in.format)) {
    // Linear survives for a compressed format only if it is not sampled and the caller forbids
    // both 4 KiB and 64 KiB blocks.
    if (flags.sampled || !in.forbiddenBlocks.Has(KiB4) || !in.forbiddenBlocks.Has(KiB64))
      candidates.blocks.Remove({Linear});
    setOrders({S, D}, D);
  } else if (HasPairedPixels(in.format)) {
    // S is already the default. The branch matters because it keeps these formats away from the
    // rules below, so they gain neither 256-byte blocks nor the narrowing for display.
    candidates.preferred = S;
  } else if (in.kind == ResourceKind::Volume) {
    // A mipmapped volume at least as deep as it is wide and high, such as 64x64x64, gives up D,
    // whose blocks are flat. One of 256x256x64 keeps D as a choice.
    if (flags.uniformBlocks || (in.mipLevels > 1 && in.size.depth >= std::max(in.size.width, in.size.height))) {
      setOrders({Z, S}, Z);
    } else {
      setOrders(in.bitsPerElement == kMaxElementBits && !flags.colour ? OrderSet{Z, D} : OrderSet{Z, S, D},
                flags.colour ? D : Z);
    }
  } else {
    if (flags.preferDisplayOrder || flags.scanOut || in.bitsPerElement == kMaxElementBits) candidates.preferred = D;
    // The preference above still holds for mipmapped surfaces, but they leave before 256-byte
    // blocks are added, which AllowsSurface would refuse for them.
    if (in.mipLevels > 1) return candidates;
    if (in.samples > 1 || in.fragments > 1) {
      candidates.blocks.Remove({Linear});
    } else {
      candidates.blocks.Add(Bytes256);
      if (flags.Displayed()) NarrowToDisplay(in, candidates);
    }
  }
  return candidates;
}

void PlotrixFamily141Lib::NarrowToDisplay(const ModeChoiceRequest& in, Candidates& candidates) const {
  candidates.displayed = true;
  candidates.preferred = in.flags.rotatedScanOut ? R : D;
  // An empty set makes ChooseMode fail, since CanDisplay accepts no element above 64 bits.
  if (in.bitsPerElement > 64) candidates.blocks = {};
  if (in.bitsPerElement > 64 || m_display == Display::None) return;

  // CanDisplay refuses XOR within the block, so uniform blocks on a display become plain 64 KiB
  // blocks.
  candidates.wantsUniformBlocks = false;
  if (!CanDisplay(SwizzleMode256bD, in.bitsPerElement)) candidates.blocks.Remove({Bytes256});
  if (m_display == Display::Rotating) {
    candidates.orders = {D, R};
  } else {
    candidates.orders = in.bitsPerElement == 64 ? OrderSet{D} : OrderSet{S, D};
    candidates.preferred = in.bitsPerElement == 64 ? D : S;
  }
}

void PlotrixFamily141Lib::DropWastefulBlocks(const ModeChoiceRequest& in, bool displayed, BlockSet& blocks) const {
  const uint32_t sizeAlignment = NextPowerOfTwo(in.sizeAlignment);
  // If the whole surface fits in one 256-byte block, such as 8x8 elements of 32 bits, larger
  // blocks would only add padding.
  if (blocks.Has(Bytes256) && !displayed && sizeAlignment <= kMicroBlockBytes &&
      FitsIn({in.size.width, in.size.height}, CandidateBlockSize(in, Bytes256))) {
    blocks.Remove({KiB4, KiB64});
  }

  // Counts the elements of the padded surface, rounded up to the caller's size alignment. An
  // alignment of 65536 bytes is 16384 elements of 32 bits. An alignment smaller than one element
  // would divide to zero, so the step is held at one.
  const auto area = [&](Block block) {
    Extent size = CandidateBlockSize(in, block);
    if (displayed) size.width = RoundUp(size.width, kDisplayPitchUnit);
    return RoundUp(CountOf(RoundUp(in.size, size)), AtLeastOne(sizeAlignment / (in.bitsPerElement / 8)));
  };
  const auto dropIf = [&](Block block, auto isWasteful) {
    if (blocks.Has(block) && isWasteful(area(block))) blocks.Remove({block});
  };

  // A block must cost strictly more to be dropped. On a tie both stay, and ChooseMode then takes
  // the larger.
  if (in.flags.smallestBlock) {
    const auto exceeds = [&](uint64_t own, Block other) { return blocks.Has(other) && own > area(other); };
    dropIf(KiB64, [&](uint64_t own) { return exceeds(own, Bytes256) || exceeds(own, KiB4); });
    dropIf(KiB4, [&](uint64_t own) { return exceeds(own, Bytes256); });
  } else if (in.flags.saveSpace) {
    // The smallest block sets the limit at one and a half times its own cost. If it needs 4096
    // elements the limit is 6144, and a 64 KiB block that needs 16384 is dropped.
    const uint64_t limit = area(blocks.FirstOf({Bytes256, KiB4, KiB64})) * 3 / 2;
    for (const Block block : {KiB64, KiB4}) dropIf(block, [limit](uint64_t own) { return own > limit; });
  } else if (blocks != BlockSet{KiB64}) {
    // At 32 bits a 64 KiB block holds 16384 elements. A 100x100 surface keeps it, as 16384 is
    // below 20000, but a 64x64 surface drops it, as 8192 is the bound. If 64 KiB is the sole
    // choice it is not tested, since dropping it would leave none.
    dropIf(KiB64, [&in](uint64_t own) { return own >= 2 * CountOf(in.size); });
  }
}

}  // namespace zyl::plotrix
