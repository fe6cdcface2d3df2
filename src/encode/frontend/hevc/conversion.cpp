/*
 * Sets up two ways of converting an input picture for HEVC encoding and packs their set-up
 * records. For the engine's converter, Initialize turns the static subset into selectors,
 * ChooseTableRecord maps them to a table number, and that table is loaded before the set-up is
 * packed. The choice branches first on input format, then on colour volume, bit depth and output
 * range. An answer of 0 means that no table is loaded, while an empty answer makes Initialize
 * return NotSupported.
 */
#include "encode/frontend/hevc/conversion.h"

namespace zyl {
namespace {

constexpr std::optional<uint32_t> kRefused = std::nullopt;

// The record is filled by position, and the order differs from that of the conversion record in
// Initialize, so a list cannot be copied from one to the other.
HevcColorSetupRecord HevcColourSetup(const SarnHevcStaticSubset& s) {
  return {s.outputColorVolume, s.outputChromaLocation, s.outputColorBitDepth, s.outputColorIntegerRange};
}

// Both colour volumes 0: the table follows the input's bit depth.
std::optional<uint32_t> PlainTable(const HevcTableSelectors& c) {
  // Input depth 0 gives table 2 for output depth 0 and a refusal for output depth 1; input depth 1
  // gives table 2 whatever the output.
  if (c.inputBitDepth == 0) return c.outputBitDepth == 0 ? 2 : c.outputBitDepth == 1 ? kRefused : 0;
  return c.inputBitDepth == 1 ? 2 : 0;
}

// Input formats 4 to 6.
std::optional<uint32_t> TableOfFormatsFourToSix(const HevcTableSelectors& c) {
  if (c.inputSubsampling == 0) return c.inputColorVolume == 4 && c.outputColorVolume == 0 ? 1 : 0;
  if (c.inputSubsampling != 1) return 0;
  switch (c.inputColorVolume) {
    case 0:
      if (c.outputColorVolume == 0) return PlainTable(c);
      return c.outputColorVolume == 4 ? kRefused : 0;
    case 4:
      if (c.outputColorVolume == 0) return 1;
      // Volume 4 to volume 4 has a table only for output depth 1; with depth 0 it falls through to
      // the refusal.
      if (c.outputColorVolume == 4 && c.outputBitDepth == 1) return 1;
      return kRefused;
    default: return 0;
  }
}

// The other input formats.
std::optional<uint32_t> TableOfOtherFormats(const HevcTableSelectors& c) {
  const bool wideOutput = c.outputBitDepth == 1, limitedOutput = c.outputRange != 0;
  if (c.inputColorVolume == 2 && c.inputBitDepth == 2) {
    if (c.outputColorVolume == 4) return limitedOutput ? 7 : 5;
    if (c.outputColorVolume == 0) return c.outputBitDepth == 0 ? 3 : wideOutput ? 2 : 0;
    return 0;
  }
  // Must stay ahead of the general volume 4 case below, which ignores the input bit depth: for
  // output volume 0 and output depth 0 this block gives 6, the other one 3.
  if (c.inputColorVolume == 4 && c.inputBitDepth == 2) {
    if (c.outputColorVolume == 0 && c.outputBitDepth == 0) return 6;
    if (c.outputColorVolume == 0 && wideOutput) return kRefused;
    return c.outputColorVolume == 4 && wideOutput ? 6 : 0;
  }
  if (c.inputColorVolume == 4) {
    if (c.outputColorVolume == 0) return 3;
    if (c.outputColorVolume == 4 && wideOutput) return limitedOutput ? 9 : 8;
    return 0;
  }
  if (c.inputColorVolume == 0 && c.outputColorVolume == 0) return PlainTable(c);
  if (c.inputColorVolume == 0 && c.outputColorVolume == 4) {
    if (c.inputBitDepth != 0 || !wideOutput) return kRefused;
    return limitedOutput ? 11 : 10;
  }
  return c.outputColorVolume == 4 && c.outputBitDepth == 0 ? kRefused : 0;
}

}  // namespace

Status SarnHevcColorSpaceConversion::Initialize(Device& device, const SarnHevcParameterSubsets& subsets) {
  ZYL_TRY(SarnColorSpaceConversion::Initialize(device));
  const SarnHevcStaticSubset& s = subsets.staticSubset;
  const H264ConversionSetupRecord conversion{
      .values = {s.outputColorVolume, 0, s.outputColorIntegerRange, 0, s.outputChromaLocation, s.outputColorBitDepth},
      .packingFormat = 0};
  return m_setup.Pack(*m_pResource, conversion, HevcColourSetup(s));
}

std::optional<uint32_t> SarnOrva2HevcEfc::ChooseTableRecord(const HevcTableSelectors& c) {
  if (c.inputFormat == 0 || ToColorPackingFormat(c.inputFormat) == 0) return 0;
  if (c.inputFormat >= 4 && c.inputFormat <= 6) return TableOfFormatsFourToSix(c);
  return TableOfOtherFormats(c);
}

Status SarnOrva2HevcEfc::Initialize(Device& device, const SarnHevcParameterSubsets& subsets) {
  const SarnHevcStaticSubset& s = subsets.staticSubset;
  // The subset keeps the input format as its packing; the recoding is its own inverse.
  const uint32_t packing = s.inputPictureFormat;
  const std::optional<uint32_t> record = ChooseTableRecord({.inputFormat = ToColorPackingFormat(packing),
                                                            .inputColorVolume = s.inputColorVolume,
                                                            .inputSubsampling = s.inputChromaSubsampling,
                                                            .inputBitDepth = s.inputColorBitDepth,
                                                            .outputColorVolume = s.outputColorVolume,
                                                            .outputBitDepth = s.outputColorBitDepth,
                                                            .outputRange = s.outputColorIntegerRange});
  if (!record) return Status::NotSupported;
  // Record 0 needs no load; any load error is returned as Fail, whatever its own status was.
  if (*record != 0 && LoadEfcTable(&device, *record) != Status::Ok) return Status::Fail;
  return m_setup.Pack(*m_pResource, EfcConversionSetup(s, packing), HevcColourSetup(s));
}

}  // namespace zyl
