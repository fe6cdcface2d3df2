// Family 110: the address equations of the tile-mode table, which let a client address a surface by itself.
#include "plotrix/tiled/family110_lib.h"

namespace zyl::plotrix {
namespace {

// The one entry that serves both partially resident and ordinary depth surfaces.
constexpr uint32_t kSharedDepthIndex = 3;

// One mode-table entry and the element sizes, in bits and both ends included, for which it has an
// equation. A sparse row has its equation widened to a 64 KiB block.
struct Availability {
  uint32_t tileIndex;
  uint32_t smallestBits;
  uint32_t largestBits;
  bool sparse = false;
};

// The macro-tiled entries of family 110 itself that have equations.
constexpr Availability kAvailability[] = {
    {0, 8, 32},       {3, 16, 16, true},  {6, 32, 32, true},  {10, 8, 8},         {11, 16, 16},
    {12, 32, 64},     {14, 8, 8},         {15, 16, 16},       {16, 32, 32},       {17, 64, 128},
    {21, 8, 8, true}, {22, 16, 16, true}, {23, 32, 32, true}, {24, 64, 64, true}, {25, 128, 128, true},
};

// A null result means that the entry has no equation at this size; entry 12, for example, serves
// 32 and 64 bits but not 16.
const Availability* FindAvailability(uint32_t tileIndex, uint32_t bits) {
  for (const Availability& row : kAvailability) {
    if (row.tileIndex == tileIndex && bits >= row.smallestBits && bits <= row.largestBits) return &row;
  }
  return nullptr;
}

// Ordinary macro modes need to be thin and not rotated. Sparse and bank-swapped macro modes and
// all micro modes pass, and linear modes fail.
bool HasEquations(TileMode mode) {
  if (IsMacroTiled(mode) && !IsSparse(mode) && !IsBankSwapped(mode)) return !IsThick(mode) && !IsRotated(mode);
  return IsMicroTiled(mode) || IsMacroTiled(mode);
}

void AppendBits(EquationBuilder& builder, Axis axis, uint32_t first, uint32_t count) {
  for (uint32_t bit = first; bit < first + count; ++bit) builder.Append({axis, bit});
}

// Puts bitCount new address bits into the equation from `position` upwards, each the XOR of the
// coordinate bits in its mask. A mask holds x and y packed together, so one loop serves both axes.
void InsertHash(EquationBuilder& builder, uint32_t position, uint32_t bitCount, const XorHash& hash) {
  for (uint32_t bit = 0; bit < bitCount; ++bit) {
    builder.InsertBit(position + bit);
    // Clears the lowest set bit each time round, so a mask of binary 1010 yields the terms 10 and
    // 1000 and then ends.
    for (uint64_t rest = hash.masks[bit]; rest != 0; rest &= rest - 1) {
      const uint64_t term = uint64_t{1} << std::countr_zero(rest);
      builder.XorInto(position + bit, PointX(term) ? Term{Axis::X, Log2(term)} : Term{Axis::Y, Log2(PointY(term))});
    }
  }
}

}  // namespace

// Entries with equal keys share an equation.
struct PlotrixFamily110Lib::EquationKey {
  uint32_t log2Bytes = 0;
  TileMode mode{};
  MicroTileType type{};
  PlotrixTileInfo info;
  bool widenTo64KiB = false;

  // Needed for the array of keys in BuildEquations, as the other constructor would otherwise
  // suppress the default one.
  EquationKey() = default;
  // Stores depth as Square, so that depth and square entries which are alike in the rest share one
  // equation.
  EquationKey(uint32_t log2ElementBytes, const PlotrixModeEntry& entry, bool widen)
      : log2Bytes(log2ElementBytes),
        mode(entry.mode),
        type(entry.type == MicroTileType::Depth ? MicroTileType::Square : entry.type),
        info(entry.info),
        widenTo64KiB(widen) {
    // The split doesn't shape the equation, because EquationKeyFor has already turned away tiles
    // that it would cut. Left in, it would keep equal equations apart.
    info.tileSplit = 0;
  }

  bool operator==(const EquationKey&) const = default;
};

// Reads m_modeTable, which must be filled in beforehand. Each element size and table entry gets
// the index of an equation or kNoEquation, and entries with equal keys get the same index.
void PlotrixFamily110Lib::BuildEquations() {
  // Runs parallel to the equation list: keys[i] describes equation i. A key whose equation
  // couldn't be added isn't stored, so it is tried again when it next comes up.
  std::array<EquationKey, kMaxEquations> keys;
  const auto findOrAdd = [&](const EquationKey& key) {
    for (uint32_t index = 0; index < m_equationList.All().size(); ++index) {
      if (keys[index] == key) return index;
    }
    const uint32_t index = AddEquation(key);
    if (index != kNoEquation) keys[index] = key;
    return index;
  };
  for (uint32_t log2Bytes = 0; log2Bytes < kElementSizeCount; ++log2Bytes) {
    for (uint32_t tileIndex = 0; tileIndex < kMaxModes; ++tileIndex) {
      const std::optional<EquationKey> key = EquationKeyFor(tileIndex, log2Bytes);
      m_equationIndexTable[log2Bytes][tileIndex] = key ? findOrAdd(*key) : kNoEquation;
    }
  }

  // Table entry 3 has a widened equation for partially resident depth, so ordinary depth gets a
  // second, unwidened set here. Other chip classes keep kNoEquation throughout and fall back on
  // the main table.
  m_extraDepthEquations.fill(kNoEquation);
  const PlotrixModeEntry& depth = m_modeTable[kSharedDepthIndex];
  if (GetChipClass() != ChipClass::Family110 || !IsMacroTiled(depth.mode)) return;
  for (uint32_t log2Bytes = 0; log2Bytes < kElementSizeCount; ++log2Bytes)
    m_extraDepthEquations[log2Bytes] = AddEquation({log2Bytes, depth, false});
}

std::optional<PlotrixFamily110Lib::EquationKey> PlotrixFamily110Lib::EquationKeyFor(uint32_t tileIndex,
                                                                                    uint32_t log2Bytes) const {
  const uint32_t bits = 8 << log2Bytes;
  PlotrixModeEntry entry = m_modeTable[tileIndex];
  // The returned index is dropped; the call matters for the shape that it puts into the local
  // entry, on which the tests below rely.
  MacroModeIndex(tileIndex, {}, bits, 1, entry);
  if (!HasEquations(entry.mode) || (entry.type == MicroTileType::Depth && bits > 32)) return std::nullopt;
  // Micro tiles leave here, since neither the tile split nor the availability table applies to
  // them.
  if (!IsMacroTiled(entry.mode)) return EquationKey(log2Bytes, entry, false);

  // A tile larger than the split is cut into pieces stored apart, for example 512 bytes at a split
  // of 256, which one equation can't express.
  if (MicroTileBytes(entry.mode, bits) > entry.info.tileSplit) return std::nullopt;
  if (GetChipClass() != ChipClass::Family110) return EquationKey(log2Bytes, entry, false);
  const Availability* available = FindAvailability(tileIndex, bits);
  if (!available) return std::nullopt;
  return EquationKey(log2Bytes, entry, available->sparse);
}

// Builds the equation from the lowest address bit up: the element's bytes, the order inside the
// micro tile, the macro tile and then any widening. It also records the block of pixels that the
// equation covers.
uint32_t PlotrixFamily110Lib::AddEquation(const EquationKey& key) {
  const uint32_t bits = 8 << key.log2Bytes;
  Extent block{kMicroTileSide, kMicroTileSide, Thickness(key.mode)};
  if (!HasMicroTileOrder(key.type, bits, block.depth)) return kNoEquation;

  EquationBuilder builder(key.log2Bytes);
  builder.Append(MicroTileOrder(key.type, bits, block.depth));
  if (IsMacroTiled(key.mode)) {
    if (key.info.aspect == 0) return kNoEquation;  // its macro mode was not given
    MacroTileEquation({key.mode, key.type, key.info}, builder);
    const Extent macroTile = MacroTileSize(key.info);
    block = {macroTile.width, macroTile.height, block.depth};
  }
  if (key.widenTo64KiB) {
    // Without the std::min, an equation of more than 16 bits would wrap the unsigned subtraction.
    // One of 13 bits lacks 3, so three x bits are added and the block becomes 8 times as wide.
    const uint32_t missingBits = Log2(k64KiB) - std::min(builder.BitCount(), Log2(k64KiB));
    // Starts at the first x bit outside the block, so it has to run before the width is shifted.
    AppendBits(builder, Axis::X, Log2(block.width), missingBits);
    block.width <<= missingBits;
  }

  const uint32_t index = m_equationList.Add(builder.Finish());
  // kNoEquation is not a valid place in m_equationBlocks, so a refused equation stores no block.
  if (index != kNoEquation) m_equationBlocks[index] = block;
  return index;
}

// Continues a micro tile's equation: the tile's place in its cell, and then the pipe and bank in between.
void PlotrixFamily110Lib::MacroTileEquation(const PlotrixModeEntry& entry, EquationBuilder& builder) const {
  // The x bits start above those that tell the pipes apart, because neighbouring micro tiles lie
  // in different pipes. Pipe bits go in before bank bits; each insertion moves the bits above it,
  // so swapping the two calls would change the result.
  AppendBits(builder, Axis::X, kLog2MicroTileSide + Log2(GetPipeCount(entry.info)), Log2(entry.info.bankWidth));
  AppendBits(builder, Axis::Y, kLog2MicroTileSide, Log2(entry.info.bankHeight));
  PipeBitsEquation(entry, builder);
  BankBitsEquation(entry, builder);
}

void PlotrixFamily110Lib::PipeBitsEquation(const PlotrixModeEntry& entry, EquationBuilder& builder) const {
  const Channels channels = ChannelsOf(entry.info);
  XorHash hash = PipeHash(entry.info, false);
  for (uint64_t& mask : hash.masks) mask &= HashedPixelBits(entry);
  InsertHash(builder, channels.PipePosition(), Log2(channels.pipes), hash);
}

void PlotrixFamily110Lib::BankBitsEquation(const PlotrixModeEntry& entry, EquationBuilder& builder) const {
  const Channels channels = ChannelsOf(entry.info);
  const uint32_t cellWidth = kMicroTileSide * channels.pipes * entry.info.bankWidth;
  const uint32_t cellHeight = kMicroTileSide * entry.info.bankHeight;
  XorHash hash = BankHash(channels.banks);
  for (uint64_t& mask : hash.masks)
    mask = PackPoint(PointX(mask) * cellWidth, PointY(mask) * cellHeight) & HashedPixelBits(entry);
  InsertHash(builder, channels.BankPosition(), Log2(channels.banks), hash);
}

// Where all macro tiles are alike, only coordinate bits inside one tile may enter the hash: a
// width of 64 keeps x bits 0 to 5. Other modes keep every bit.
uint64_t PlotrixFamily110Lib::HashedPixelBits(const PlotrixModeEntry& entry) const {
  const Extent macroTile = MacroTileSize(entry.info);
  return PropertiesOf(entry.mode).tilesAlike ? PackPoint(macroTile.width - 1, macroTile.height - 1) : UINT64_MAX;
}

uint32_t PlotrixFamily110Lib::EquationIndexOf(const Request& in, const Layout& out) const {
  // The bound on the tile index also protects the table lookup below, and the check on element
  // size keeps log2Bytes within its range.
  if (in.samples > 1 || out.tileIndex >= kMaxModes || !IsPowerOfTwoBetween(in.bitsPerElement, 8, kMaxElementBits))
    return kNoEquation;
  // Where slices rotate their pipes and banks, an equation in x and y alone can't serve several
  // slices. Off family 110, sparse modes are exempt.
  const bool slicesRotate = GetChipClass() == ChipClass::Family110 || !IsSparse(out.tileMode);
  if (IsMacroTiled(out.tileMode) && in.slices > 1 && slicesRotate) return kNoEquation;

  const uint32_t log2Bytes = Log2(in.bitsPerElement / 8);
  // Only ordinary depth takes the extra set. Partially resident depth, or a size without an extra
  // equation, uses the main table.
  if (out.tileIndex == kSharedDepthIndex && !in.flags.partiallyResident &&
      m_extraDepthEquations[log2Bytes] != kNoEquation)
    return m_extraDepthEquations[log2Bytes];
  return m_equationIndexTable[log2Bytes][out.tileIndex];
}

// Call it once the layout has settled tileMode and tileIndex, which the lookup reads. The block is
// written only when there is an equation, since kNoEquation can't index the array.
void PlotrixFamily110Lib::ReportEquation(const Request& in, Layout& out) const {
  if (!in.flags.needsEquation && !in.flags.wantsEquation) return;
  out.equationIndex = EquationIndexOf(in, out);
  if (out.equationIndex != kNoEquation) out.equationBlock = m_equationBlocks[out.equationIndex];
}

}  // namespace zyl::plotrix
