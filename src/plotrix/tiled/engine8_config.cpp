// Engine 8: the chip's configuration, register codes, and the sizes of fragment masks and metadata.
#include "plotrix/chip_config.h"
#include "plotrix/tiled/engine8_lib.h"

namespace zyl::plotrix {
namespace {

// Sorts a chip into early or late engine 8, decodes its configuration words into the members that
// the layout code multiplies and divides by, and derives fragment-mask and metadata sizes from
// them. Classification has to come first, because DecodeConfig and FragmentMaskBits ask for the
// chip class and CheckFormatSupport reads a flag set with it. A chip row without a class of its
// own counts as Engine8Late. TranslateTileInfo uses none of the decoded members: it turns
// macro-tile shapes into register codes and back from fixed ranges.
struct Chip {
  ChipRange chips;
  ChipClass chipClass = ChipClass::Engine8Late;
};

constexpr Chip kEarlyChips[] = {
    {{90}, ChipClass::Engine8Early},
    {{91}, ChipClass::Engine8Early},
    {{95}, ChipClass::Engine8Early},
    {{100, 20, 79}, ChipClass::Engine8Early},
};

// Code n stands for `smallest` << n.
struct CodedField {
  uint32_t PlotrixTileInfo::*field;
  uint32_t smallest;
  uint32_t largest;
};

}  // namespace

ChipClass PlotrixEngine8Lib::ClassifyChip(uint32_t family, uint32_t revision) {
  // CheckFormatSupport reads this later to refuse block-compressed formats; only families 90 and
  // 91 at revision 1 or 20 set it.
  m_lacksCompressedFormats = (family == 90 || family == 91) && (revision == 1 || revision == 20);
  return FindChip(kEarlyChips, family, revision).chipClass;
}

bool PlotrixEngine8Lib::DecodeConfig(const PlotrixCreateInput& in) {
  if (GetChipClass() == ChipClass::Engine8Late) m_sampleLimit = kMaxSamples;
  m_keepsOneRowTiled = true;
  // The && stops at a failed memory configuration, which leaves the pipe, bank-chunk and cluster
  // members as they were.
  return DecodeMemoryConfig(in) && DecodeFields({
                                       {m_pipeCount, in.addressConfig, 0, 3, 1, 8},
                                       {m_bankChunkUnits, in.addressConfig, 8, 3, 1, 8},
                                       {m_clusterCount, in.addressConfig, 12, 2, 1, 2},
                                       {m_clusterTileSize, in.addressConfig, 16, 3, 16, 32},
                                       {m_lowPipeCount, in.addressConfig, 30, 1, 1, 2},
                                   });
}

bool PlotrixEngine8Lib::DecodeMemoryConfig(const PlotrixCreateInput& in) {
  return DecodeFields({
      {m_pipeChunkBytes, in.addressConfig, 4, 3, 256, 512},
      {m_dramRowBytes, in.addressConfig, 28, 2, 1024, 4096},
      {m_bankCount, in.bankCode, 0, 32, 4, 16},
      {m_rankCount, in.rankCode, 0, 32, 1, 2},
  });
}

// FitBanksToRow holds one bank's share of a macro tile to a DRAM row, hence one row for each bank
// and pipe: 2048-byte rows, 8 banks and 4 pipes give 65536.
uint64_t PlotrixEngine8Lib::GetAlignmentLimits() const { return Product(m_dramRowBytes, m_bankCount, m_pipeCount); }

bool PlotrixEngine8Lib::CheckFormatSupport(Request& in) const {
  return !(m_lacksCompressedFormats && IsBlockCompressed(in.format));
}

Result PlotrixEngine8Lib::TranslateTileInfo(const PlotrixTranslateInput& in, PlotrixTranslateOutput& out) const {
  static constexpr CodedField kFields[] = {
      {&PlotrixTileInfo::banks, 2, 16},
      {&PlotrixTileInfo::bankWidth, 1, 8},
      {&PlotrixTileInfo::bankHeight, 1, 8},
      {&PlotrixTileInfo::aspect, 1, 8},
      {&PlotrixTileInfo::tileSplit, kMinTileSplit, kMaxTileSplit},
  };
  if (m_options.checkSizes && !SizesMatch(in, out)) return Result::SizeMismatch;
  if (!in.tileInfo || !out.tileInfo) return Result::InvalidParameters;

  // What is undefined is reported, and written as the first code or value.
  const bool toCodes = in.direction == TranslateDirection::ValuesToCodes;
  Result result = Result::Ok;
  for (const auto& [field, smallest, largest] : kFields) {
    // Read before the same field is written, so input and output may be one object.
    const uint32_t given = in.tileInfo->*field;
    // Banks run from 2 to 16, so 8 banks become Log2(8 / 2) = 2, and codes 0 to 3 are defined. A
    // bad field doesn't end the loop; the rest are still translated.
    const bool defined = toCodes ? IsPowerOfTwoBetween(given, smallest, largest) : given <= Log2(largest / smallest);
    if (!defined) result = Result::InvalidParameters;
    const uint32_t code = !defined ? 0 : toCodes ? Log2(given / smallest) : given;
    out.tileInfo->*field = toCodes ? code : smallest << code;
  }
  return result;
}

FragmentMaskElement PlotrixEngine8Lib::FragmentMaskBits(const FragmentMaskRequest& in) const {
  const bool early = GetChipClass() == ChipClass::Engine8Early;
  // Early chips count two samples as four and ignore the fragment count. Later ones take a
  // fragment count of 0 to mean one per sample.
  const uint32_t samples = early && in.samples == 2 ? 4 : AtLeastOne(in.samples);
  const uint32_t fragments = in.fragments && !early ? in.fragments : samples;

  // A sample's code names its fragment or, with fewer fragments than samples, none. A pixel takes a byte at least.
  FragmentMaskElement perSample{.bits = fragments <= 2 ? fragments : 4, .samples = samples};
  if (fragments >= samples) {
    if (!IsPowerOfTwoBetween(samples, 2, 8)) return {0, in.resolved ? 1 : samples};
    // With a fragment for each sample no code for "none" is needed: 2, 4 and 8 samples take 1, 2
    // and 4 bits.
    perSample.bits = samples / 2;
  } else if (in.resolved && fragments != 1 && fragments != 2 && fragments != 4) {
    // Resolved, the codes of any other number of fragments take the widest element.
    constexpr uint32_t kWidestResolvedBits = 64;
    return {kWidestResolvedBits, 1};
  }
  // Two one-bit codes would fill only 2 bits, so the element is stretched to 8 samples, which
  // makes the byte.
  if (perSample.bits == 1) perSample.samples = samples == 16 ? 16 : 8;
  return in.resolved ? FragmentMaskElement{perSample.bits * perSample.samples, 1} : perSample;
}

Result PlotrixEngine8Lib::FragmentMaskLayout(const FragmentMaskRequest& in, Layout& out) const {
  return LayOutFragmentMask(in, {.fragmentMask = true}, out);
}

uint32_t PlotrixEngine8Lib::DepthMetaBaseAlign(bool acrossBanks, bool, const PlotrixTileInfo& info) const {
  return GetPipeCount(info) * m_pipeChunkBytes * (acrossBanks ? info.banks : 1);
}

MetaBytes PlotrixEngine8Lib::MetaSurfaceBytes(const MetaSurface& padded, uint32_t bitsPerElement, uint32_t) const {
  const uint32_t unit = m_pipeCount * kMetaBytesPerPipe;
  uint64_t slice = BitsToBytes(Product(padded.pitch, padded.height, bitsPerElement) / kMicroTileElements);
  // Rounding each slice changes the total: with a unit of 2048, two slices of 3000 bytes take 8192
  // with this option and 6144 without it.
  if (m_options.alignMetaSlices) slice = RoundUp(slice, unit);
  return {.slice = slice, .total = RoundUp(slice * AtLeastOne(padded.slices), unit)};
}

}  // namespace zyl::plotrix
