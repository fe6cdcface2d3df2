// Engine 8: the rules that give a surface its micro-tile type and macro-tile shape.
#include "plotrix/tiled/engine8_lib.h"

namespace zyl::plotrix {
namespace {

// The least that a macro tile should put into one bank.
constexpr uint32_t kMinBankBytes = 256;

uint64_t BankBytes(const PlotrixTileInfo& info, uint32_t tileBytes) {
  return Product(info.bankWidth, info.bankHeight, tileBytes);
}

// A field still at 0 fails too, so this also tells whether the bank fields have been filled in.
bool HasValidBanks(const PlotrixTileInfo& info) {
  return IsPowerOfTwoBetween(info.banks, 2, 16) && IsPowerOfTwoBetween(info.bankWidth, 1, 8) &&
         IsPowerOfTwoBetween(info.bankHeight, 1, 8);
}

}  // namespace

bool PlotrixEngine8Lib::IsValid(const PlotrixTileInfo& info) {
  // The aspect can't exceed the bank count, so 2 banks allow only 1 or 2. The split need only be
  // nonzero, as it is used as a limit and divisor.
  return HasValidBanks(info) && IsPowerOfTwoBetween(info.aspect, 1, std::min(info.banks, 8u)) && info.tileSplit != 0;
}

// Fills only the fields that are 0; what the caller gave stays, even if AlignMacro later rejects
// it.
void PlotrixEngine8Lib::ChooseTileInfo(const Request& in, Layout& out) const {
  out.tileType = ChooseTileType(in);
  PlotrixTileInfo& info = *out.tileInfo;
  if (IsMacroTiled(in.tileMode)) return CompleteMacroTileInfo(in, info);

  using Info = PlotrixTileInfo;
  for (const auto field : {&Info::banks, &Info::bankWidth, &Info::bankHeight, &Info::aspect, &Info::tileSplit}) {
    if (info.*field == 0) info.*field = kPlainTileInfo.*field;
  }
}

// The order of the tests matters: linear keeps its type even for depth, and depth wins over the
// rules for wide elements. Early chips otherwise keep the type asked for.
MicroTileType PlotrixEngine8Lib::ChooseTileType(const Request& in) const {
  if (IsLinear(in.tileMode)) return in.tileType;
  if (in.flags.DepthOrStencil()) return MicroTileType::Depth;
  if (GetChipClass() < ChipClass::Engine8Late) return in.tileType;
  if (in.bitsPerElement >= 128) return in.flags.displayOrderFor128Bits ? MicroTileType::Display : MicroTileType::Square;
  return IsThick(in.tileMode) ? MicroTileType::Square : in.tileType;
}

void PlotrixEngine8Lib::CompleteMacroTileInfo(Request in, PlotrixTileInfo& info) const {
  // Multisampled surfaces other than depth and stencil follow the colour rules below, even if they
  // were asked for as sampled.
  if (in.samples > 1 && !in.flags.DepthOrStencil()) {
    in.flags.colour = true;
    in.flags.sampled = false;
  }
  if (in.flags.stencil && info == PlotrixTileInfo{}) {
    // Stencil is tiled like the depth surface that it belongs to.
    in.bitsPerElement = 32;
    in.flags = {.depth = true, .splitBySamples = in.flags.splitBySamples, .saveSpace = in.flags.saveSpace};
  }

  // Each choice feeds the next: the split limits the tile bytes, these decide banks and bank size,
  // and the aspect needs both. Reordering would make a step read a field that is still 0.
  if (info.tileSplit == 0) info.tileSplit = ChooseTileSplit(in);
  const uint32_t tileBytes = std::min(info.tileSplit, MicroTileBytes(in.tileMode, in.bitsPerElement, in.samples));
  if (info.banks == 0) info.banks = ChooseBanks(in, tileBytes);
  if (info.bankWidth == 0 && info.bankHeight == 0) {
    ChooseBankSize(in, tileBytes, info);
  } else if (info.bankWidth == 0 || info.bankHeight == 0) {
    CompleteBankSize(in, tileBytes, info);
  }
  // Without valid banks the aspect stays 0, which avoids a division by a zero bank width in
  // ChooseAspect and makes IsValid refuse the shape.
  if (info.aspect == 0 && HasValidBanks(info)) info.aspect = ChooseAspect(in, info);
}

uint32_t PlotrixEngine8Lib::ChooseTileSplit(const Request& in) const {
  // Indexed by Log2 of the samples, from 1 to 16: 4 samples take 128 and 8 take 256. A larger
  // count would read past the end.
  constexpr uint32_t kSplitByLog2Samples[] = {64, 128, 128, 256, 512};
  const SurfaceFlags flags = in.flags;
  uint32_t split = m_dramRowBytes;
  if (flags.colour && !flags.stencil && in.samples > 1) {
    // 2, 4 and 8 samples give 1, 2 and 4 planes, as Log2(8) = 3 is rounded up to 4. At 32 bits and
    // 8 samples the split then holds 16 bytes for each element, within the clamp.
    const uint32_t planes = NextPowerOfTwo(Log2(in.samples));
    split =
        std::clamp(BitsToBytes(in.bitsPerElement) * planes * kMicroTileElements, kMinColourTileSplit, m_dramRowBytes);
  } else if (flags.splitBySamples && (flags.stencil || (flags.depth && !flags.colour))) {
    split = kSplitByLog2Samples[Log2(in.samples)];
  }

  const uint32_t thickTileBytes = MicroTileBytes(in.tileMode, in.bitsPerElement);
  // A thick tile that fits a DRAM row raises the split to its own size, so that it isn't cut.
  return IsThick(in.tileMode) && thickTileBytes <= m_dramRowBytes ? std::max(split, thickTileBytes) : split;
}

// A small surface of large tiles makes do with half the banks.
uint32_t PlotrixEngine8Lib::ChooseBanks(const Request& in, uint32_t tileBytes) const {
  // With 16 banks in total, a surface less than 16 micro tiles high counts as small, and tiles of
  // 2048 bytes then use 8 banks.
  const uint32_t totalBanks = m_bankCount * m_rankCount;
  const bool small = in.width < 64 || in.height < totalBanks * kMicroTileSide;
  return small && !IsRotated(in.tileMode) && tileBytes > 1024 && totalBanks >= 8 ? totalBanks / 2 : totalBanks;
}

void PlotrixEngine8Lib::CompleteBankSize(const Request& in, uint32_t tileBytes, PlotrixTileInfo& info) const {
  const bool heightIsOpen = info.bankHeight == 0;
  const uint32_t given = heightIsOpen ? info.bankWidth : info.bankHeight;
  // Leaves the open side at 0 for an invalid size, and the shape is refused later. A given size of
  // 0 would never let the doubling below end.
  if (!IsPowerOfTwoBetween(given, 1, 8)) return;

  uint32_t& open = heightIsOpen ? info.bankHeight : info.bankWidth;
  // Starts from a square bank. A given height of 1 with 64-byte tiles doubles the width to 4,
  // which reaches 256 bytes. If the given side alone overruns a row, the open side is halved to 0
  // and IsValid rejects the shape.
  open = given;
  if (heightIsOpen && in.flags.fragmentMask) open = in.samples < 8 ? 4 : 1;
  while (BankBytes(info, tileBytes) < kMinBankBytes) open *= 2;
  while (tileBytes <= m_dramRowBytes && BankBytes(info, tileBytes) > m_dramRowBytes) open /= 2;
}

void PlotrixEngine8Lib::ChooseBankSize(const Request& in, uint32_t tileBytes, PlotrixTileInfo& info) const {
  uint32_t& width = info.bankWidth;
  uint32_t& height = info.bankHeight;
  if (!in.flags.DepthOrStencil()) {
    width = 1;
    // Each step brings a one-tile-wide bank to 256 bytes: 8 tiles of 32, 4 of 64 or 2 of 128.
    height = tileBytes <= 32 ? 8 : tileBytes <= 64 ? 4 : tileBytes <= 128 ? 2 : 1;
  } else if (in.samples == 1) {
    width = 2;
    height = 4;
  } else {
    // Multisampled depth is sized by its one-byte stencil, whose smaller tiles need more of them
    // to fill a chunk: 512 / 64 = 8 gives a width of 2 and a height of 4.
    const uint32_t stencilTileBytes = std::min(info.tileSplit, MicroTileBytes(in.tileMode, 8, in.samples));
    const uint32_t tilesPerChunk = AtLeastOne(m_pipeChunkBytes / stencilTileBytes);
    width = tilesPerChunk > 4 ? 2 : 1;
    height = tilesPerChunk / width;
  }

  for (uint32_t pass = 0; BankBytes(info, tileBytes) < kMinBankBytes; ++pass) (pass % 2 == 0 ? width : height) *= 2;
  // Halves width and height in turn, passing over a side that is already 1: a 2 x 4 bank of
  // 1024-byte tiles becomes 1 x 4 and then 1 x 2 for a 2048-byte row. Tiles larger than a row are
  // left out, since no bank size would fit them.
  for (uint32_t pass = 0; tileBytes <= m_dramRowBytes && BankBytes(info, tileBytes) > m_dramRowBytes; ++pass)
    ((pass % 2 == 0 && width > 1) || height == 1 ? width : height) /= 2;
}

uint32_t PlotrixEngine8Lib::ChooseAspect(const Request& in, const PlotrixTileInfo& info) const {
  // The aspect at which one row of a macro tile's micro tiles fills a bank's run.
  const auto fillingRun = [&](uint32_t tileBytes) {
    // A 512-byte run with 64-byte tiles, bank width 1 and 2 pipes gives 4.
    return AtLeastOne(BankRunBytes() / (tileBytes * info.bankWidth * m_pipeCount));
  };

  uint32_t aspect = in.flags.saveSpace ? LeastWastefulAspect(in, info) : 1;
  if (m_pipeCount <= 2 && aspect == 1 && in.samples > 1 && in.flags.colour)
    aspect = fillingRun(in.samples == 8 ? 256 : 64);

  // The sampled and colour cases replace the aspect found so far, while single-sample depth can
  // only raise it. Sampled is tested first and wins when both flags are set.
  if (in.flags.sampled) {
    if (info.bankHeight >= 4) aspect = 2;
  } else if (in.flags.colour) {
    if (info.bankHeight == 4) aspect = 2;
  } else if (in.flags.depth && in.samples == 1) {
    aspect = std::max(aspect, fillingRun(std::min(info.tileSplit, kMinTileSplit)));
  }
  // IsValid refuses an aspect above the bank count.
  return std::min(aspect, info.banks);
}

// Wider and flatter macro tiles, as long as they save padding rows.
uint32_t PlotrixEngine8Lib::LeastWastefulAspect(const Request& in, const PlotrixTileInfo& info) const {
  uint32_t aspect = 1;
  uint32_t width = m_pipeCount * info.bankWidth * kMicroTileSide;
  uint32_t height = info.banks * info.bankHeight * kMicroTileSide;
  // Flattening stops once the height divides evenly or the aspect is 4. A macro tile of 2 x 8
  // micro tiles on a surface of 16 x 12 becomes 4 x 4 at aspect 2, and 12 rows then need no
  // padding.
  const auto canFlatten = [&] { return in.height % height != 0 && aspect <= 2; };
  for (; canFlatten() && in.width % (2 * width) == 0; aspect *= 2) {
    width *= 2;
    height /= 2;
  }

  const auto area = [&in](uint32_t w, uint32_t h) { return Product(RoundUp(in.width, w), RoundUp(in.height, h)); };
  // The loop widens only where the width still divides evenly. One further step is taken here if
  // its padded area is smaller all the same.
  return canFlatten() && area(2 * width, height / 2) < area(width, height) ? 2 * aspect : aspect;
}

}  // namespace zyl::plotrix
