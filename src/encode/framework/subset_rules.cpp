/*
 * Turns one temporal layer's rate parameters into the record of its bits per picture. The
 * parameters are read under that layer's own subset bit, the peak rate is settled from the stored
 * method, and BitsPerPictureOf then does the division in 64 bits.
 */
#include "encode/framework/subset_rules.h"

#include "encode/framework/codec_parameter_set.h"

namespace zyl {
namespace {

constexpr uint32_t kPeakFollowsTargetMethod = 3;

// Clamps rather than truncates: a quotient past 32 bits would otherwise wrap to a small rate.
uint32_t Saturated(uint64_t value) { return static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX)); }

}  // namespace

SarnRateControlLayerInit BuildRateControlLayerInit(SarnCodecParameterSet& set, const SarnLayerRateIds& ids,
                                                   uint32_t layer, uint32_t storedMethod) {
  const auto dependant = SarnParameterDependant::Subset(subset_bit::RateControlLayerInit(layer));
  // The peak's source is the method, so a later method must rebuild every layer.
  set.RegisterDependency({ids.method}, 0, dependant);
  SarnRateControlLayerInit record{};
  record.targetBitRate = set.Read(dependant, ids.targetBitRate, layer);
  // Under method 3 the peak parameter is not read at all.
  record.peakBitRate =
      storedMethod == kPeakFollowsTargetMethod ? record.targetBitRate : set.Read(dependant, ids.peakBitRate, layer);
  record.frameRateNumerator = set.Read(dependant, ids.frameRateNumerator, layer);
  record.frameRateDenominator = set.Read(dependant, ids.frameRateDenominator, layer);
  record.layerValue = set.Read(dependant, ids.layerValue, layer);
  const BitsPerPicture bits = BitsPerPictureOf(record.targetBitRate, record.peakBitRate, record.frameRateNumerator,
                                               record.frameRateDenominator);
  record.targetBitsPerPicture = bits.target;
  record.peakBitsPerPicture = bits.peak;
  record.peakBitsPerPictureFraction = bits.peakFraction;
  return record;
}

BitsPerPicture BitsPerPictureOf(uint32_t targetRate, uint32_t peakRate, uint32_t numerator, uint32_t denominator) {
  // The numerator's range starts at 1; a zero would have no bits per picture.
  if (numerator == 0) return {};
  const uint64_t target = uint64_t{targetRate} * denominator;
  const uint64_t peak = uint64_t{peakRate} * denominator;
  // The remainder is below the 32-bit numerator, so the shift cannot overflow and the fraction
  // fits its field. A peak of 1000 with numerator 30 and denominator 1 gives 33, remainder 10,
  // fraction 1431655765.
  return {.target = Saturated(target / numerator),
          .peak = Saturated(peak / numerator),
          .peakFraction = static_cast<uint32_t>(((peak % numerator) << 32) / numerator)};
}

}  // namespace zyl
