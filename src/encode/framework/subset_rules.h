// The rules by which both codecs derive record fields from parameter values.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "encode/framework/subset_records.h"

namespace zyl {

class SarnCodecParameterSet;

// The value when it is one of `kept`, else 0.
constexpr uint32_t KeepOnly(uint32_t value, std::initializer_list<uint32_t> kept) {
  return std::ranges::find(kept, value) != kept.end() ? value : 0;
}

// The value when it is one of `allowed`, else the field's old value.
constexpr uint32_t KeepOr(uint32_t old, uint32_t value, std::initializer_list<uint32_t> allowed) {
  return std::ranges::find(allowed, value) != allowed.end() ? value : old;
}

// The least QP that the engine is given for a picture. A client sets each bound alone, and the engine takes no
// minimum above the maximum: such a minimum is lowered to the maximum, which then holds the picture.
constexpr uint32_t QpFloor(uint32_t minimum, uint32_t maximum) { return std::min(minimum, maximum); }

// Input picture format to the engine's colour packing; 9 and more are not formats.
constexpr bool IsPackableFormat(uint32_t format) { return format <= 8; }
constexpr uint32_t ToColorPackingFormat(uint32_t format) {
  constexpr uint32_t kPacking[] = {0, 4, 5, 6, 1, 2, 3, 7, 8};
  return IsPackableFormat(format) ? kPacking[format] : 0;
}
// Packings 4 to 8 are RGB.
constexpr uint32_t ToColorSpace(uint32_t packing) { return packing >= 4 ? 1 : 0; }

// The colour fields that both static subsets carry. Values outside their lists leave the field as it was.
struct SarnColorFieldSource {
  uint32_t format;
  uint32_t inputColorVolume;
  uint32_t inputColorIntegerRange;
  uint32_t inputChromaSubsampling;
  uint32_t inputChromaLocation;
  uint32_t inputColorBitDepth;
  uint32_t outputColorVolume;
  uint32_t outputChromaLocation;
  uint32_t outputColorIntegerRange;
};

template <typename Subset>
void MapColorFields(const SarnColorFieldSource& source, Subset& subset) {
  subset.inputColorVolume = KeepOr(subset.inputColorVolume, source.inputColorVolume, {0, 1, 2, 3, 4});
  subset.inputColorIntegerRange = KeepOr(subset.inputColorIntegerRange, source.inputColorIntegerRange, {0, 1});
  subset.inputChromaSubsampling = KeepOr(subset.inputChromaSubsampling, source.inputChromaSubsampling, {0, 1});
  subset.inputChromaLocation = KeepOr(subset.inputChromaLocation, source.inputChromaLocation, {0, 1});
  subset.inputColorBitDepth = KeepOr(subset.inputColorBitDepth, source.inputColorBitDepth, {0, 1, 2});
  if (IsPackableFormat(source.format)) subset.inputColorPackingFormat = ToColorPackingFormat(source.format);
  subset.inputColorSpace = ToColorSpace(subset.inputColorPackingFormat);
  subset.outputColorVolume = KeepOr(subset.outputColorVolume, source.outputColorVolume, {0, 1, 2, 3, 4});
  subset.outputChromaLocation = KeepOr(subset.outputChromaLocation, source.outputChromaLocation, {0, 1});
  subset.outputColorIntegerRange = KeepOr(subset.outputColorIntegerRange, source.outputColorIntegerRange, {0, 1});
}

// A layer's share of its rates in one picture: the peak with its fraction in units of 2^-32. Saturated at the u32
// maximum; nothing for a numerator of 0.
struct BitsPerPicture {
  uint32_t target = 0;
  uint32_t peak = 0;
  uint32_t peakFraction = 0;
};
BitsPerPicture BitsPerPictureOf(uint32_t targetRate, uint32_t peakRate, uint32_t numerator, uint32_t denominator);

// The ids of one layer's rate-control parameters.
struct SarnLayerRateIds {
  uint32_t method, frameRateNumerator, frameRateDenominator, targetBitRate, peakBitRate, layerValue;
};

// One temporal layer's bits per picture, from its bank. The peak follows the session's stored method.
SarnRateControlLayerInit BuildRateControlLayerInit(SarnCodecParameterSet& set, const SarnLayerRateIds& ids,
                                                   uint32_t layer, uint32_t storedMethod);

}  // namespace zyl
