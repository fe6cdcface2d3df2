#include "encode/legacy/configuration.h"

#include <algorithm>
#include <cmath>

namespace zyl {
namespace {

struct LevelRates {
  uint32_t level;
  uint32_t maxBitRate;  // in 1,000 bits
  uint32_t maxBuffer;
};

// H.264 Table A-1; level 5.2 has no row here.
constexpr LevelRates kLevelRates[] = {
    {10, 64, 175},      {11, 192, 500},     {12, 384, 1000},    {13, 768, 2000},      {20, 2000, 2000},
    {21, 4000, 4000},   {22, 4000, 4000},   {30, 10000, 10000}, {31, 14000, 14000},   {32, 20000, 20000},
    {40, 20000, 25000}, {41, 50000, 62500}, {42, 50000, 62500}, {50, 135000, 135000}, {51, 240000, 240000},
};

constexpr uint32_t kTicksPerSecond = 90'000;
constexpr uint32_t kDefaultBitRate = 10'000'000;

// bit_rate_value_minus1 and cpb_size_value_minus1 at the default scales, never below 0.
uint32_t ScaledMinusOne(uint32_t value) { return value >> 10 == 0 ? 0 : (value >> 10) - 1; }

// A removal delay in 90 kHz ticks; one longer than its 32-bit field holds is the longest it can hold.
uint32_t DelayTicks(double ticks) { return static_cast<uint32_t>(std::min(ticks, double{UINT32_MAX})); }

}  // namespace

bool GetLevelBitRates(uint32_t level, uint32_t& maxBitRate, uint32_t& maxBufferSize) {
  for (const LevelRates& row : kLevelRates) {
    if (row.level != level) continue;
    maxBitRate = row.maxBitRate * 1000;
    maxBufferSize = row.maxBuffer * 1000;
    return true;
  }
  maxBitRate = maxBufferSize = kDefaultBitRate;
  return false;
}

void UpdatePerFrameBits(std::array<uint32_t, 26>& rates) {
  using namespace layer_rates;
  const uint64_t numerator = rates[kNumerator];
  const uint64_t denominator = rates[kDenominator];
  if (numerator == 0 || denominator == 0 || rates[kPerFrameOff] == 1) return;
  rates[kTargetPerFrame] = static_cast<uint32_t>(rates[kTarget] * denominator / numerator);
  rates[kPeakPerFrame] = static_cast<uint32_t>(rates[kPeak] * denominator / numerator);
  rates[kPeakFraction] = static_cast<uint32_t>(((rates[kPeak] * denominator) % numerator << 32) / numerator);
}

bool ValidateBaseRates(std::array<uint32_t, 26>& r, const LanthModeCaps& caps, const LanthRateRules& rules) {
  using namespace layer_rates;
  if (std::ranges::find(caps.rateControlMethods, r[kMethod]) == caps.rateControlMethods.end()) return false;
  r[kFullness] = std::min<uint32_t>(r[kFullness], 64);
  if (rules.usageOne && r[kNumerator] != 0)
    r[kBufferSize] = static_cast<uint32_t>(std::trunc(r[kDenominator] * 5.0 / r[kNumerator] * r[kTarget]));
  for (uint32_t word : {kOffsetA, kOffsetB})
    r[word] = static_cast<uint32_t>(std::clamp(static_cast<int32_t>(r[word]), -51, 51));
  if (r[kMethod] == 1) r[kMethod] = 3;
  if (r[kMethod] == 2) r[kMethod] = 4;
  if (r[kMethod] == 3 || r[kMethod] == 5) r[kPeak] = r[kTarget];
  if (r[kMethod] == 4 || r[kMethod] == 6) {
    r[kPeak] = std::max(r[kPeak], r[kTarget]);
    if (rules.usageOne) r[kWord16] = 20;
  }
  if (r[kMethod] == 6 && !rules.handlesPeaks && uint64_t{r[kTarget]} * 11 > uint64_t{r[kPeak]} * 10)
    r[kTarget] = static_cast<uint32_t>(uint64_t{r[kPeak]} * 10 / 11);
  if (caps.maxBitRate != 0 && r[kTarget] > caps.maxBitRate) return false;
  if (r[kPerFrameOff] == 1 && !rules.configurationPending) return false;
  if (r[kNumerator] == 0 || r[kDenominator] == 0 || r[kDenominator] > r[kNumerator]) return false;
  if (r[kGroupSize] == 0) r[kGroupSize] = 1024;
  if (r[kMethod] == 0) {
    r[kQpI] = std::min<uint32_t>(r[kQpI], 51);
    r[kQpP] = std::min<uint32_t>(r[kQpP], 51);
    if (rules.clampB) r[kQpB] = std::min<uint32_t>(r[kQpB], 51);
  }
  return true;
}

uint32_t MergeLaterSections(LanthConfiguration& to, const LanthConfiguration& from, uint32_t asked) {
  uint32_t merged = 0;
  const auto copyIf = [&](uint32_t bit, auto& target, const auto& source) {
    if (!(asked & bit)) return;
    target = source;
    merged |= bit;
  };
  using namespace lanth_section;
  copyIf(kMotionSearch, to.motionSearch, from.motionSearch);
  copyIf(kSection11, to.section11, from.section11);
  copyIf(kSection12, to.section12, from.section12);
  copyIf(kVui, to.vui, from.vui);
  copyIf(kBufferingPeriod, to.bufferingPeriod, from.bufferingPeriod);
  copyIf(kPictureTiming, to.pictureTiming, from.pictureTiming);
  copyIf(kRegions, to.regions, from.regions);
  copyIf(kSection17, to.section17, from.section17);
  copyIf(kSection19, to.section19, from.section19);
  return merged;
}

std::array<uint32_t, 27> PackPictureControl(const std::array<uint32_t, 33>& p, uint32_t referenceFrames,
                                            const LanthReferenceAnswers& answers) {
  constexpr uint32_t kRefreshCodes[] = {0, 6, 7};
  const uint32_t bPictures = p[picture_control::kBPictures];
  return {p[0],
          p[1],
          p[2],
          p[3],
          p[4],
          p[5],
          p[9],
          p[10],
          p[11],
          p[12],
          p[13],
          p[14],
          kRefreshCodes[std::min<uint32_t>(p[picture_control::kRefreshMode], 2)],
          p[16],
          p[20],
          answers.bPictures,
          p[21],
          p[22],
          p[23],
          p[24],
          p[30],
          bPictures != 0 ? 2u : 1u,
          referenceFrames,
          answers.temporalLayers,
          answers.spatialLayers,
          p[31],
          p[32]};
}

// The four layers' counting periods go as one byte each.
std::array<uint32_t, 11> PackLayerStructure(const std::array<uint32_t, 16>& layers) {
  using layer_structure::kLayerRefresh;
  std::array<uint32_t, 11> packed{};
  std::copy_n(layers.begin(), kLayerRefresh, packed.begin());
  for (uint32_t k = 0; k < 4; ++k) packed[kLayerRefresh] |= (layers[kLayerRefresh + k] & 0xFF) << 8 * k;
  packed[kLayerRefresh + 1] = layers[14];
  return packed;
}

std::array<uint32_t, 17> PackSection11(const std::array<uint32_t, 13>& section11) {
  std::array<uint32_t, 17> packed{};
  std::copy(section11.begin(), section11.end(), packed.begin());
  packed[13] = 1;
  packed[14] = 4;
  packed[15] = packed[16] = 5;
  return packed;
}

bool UpdateTimingConfig(LanthConfiguration& c, const LanthConfiguration& current, bool h264, uint32_t& changed) {
  using namespace layer_rates;
  const auto& rates = c.rates[0];
  if (rates[kMethod] == 0 || rates[kPerFrameOff] == 1) return true;
  const uint32_t numerator = rates[kNumerator];
  const uint32_t denominator = rates[kDenominator];
  if (numerator == 0 || denominator == 0) return false;
  changed |= lanth_section::kVui;
  auto& v = c.vui;
  v[lanth_vui::kNumUnitsInTick] = denominator;
  v[lanth_vui::kTimeScale] = 2 * numerator;
  for (uint32_t n = 0; n <= std::min<uint32_t>(v[lanth_vui::kCpbCount], 31); ++n) {
    v[lanth_vui::kBitRates + n] = ScaledMinusOne(rates[kTarget]);
    v[lanth_vui::kCpbSizes + n] = ScaledMinusOne(rates[kBufferSize]);
    v[lanth_vui::kCbr + n] = rates[kMethod] == 3;
  }
  if (h264) {
    changed |= lanth_section::kBufferingPeriod;
    auto& b = c.bufferingPeriod;
    if (rates[kGroupSize] != 0) b[1] = b[1] != 0 ? std::min(b[1], rates[kGroupSize]) : rates[kGroupSize];
    // At least one thousand bits a second, so that the divisor is never 0, and a buffer of at least a thousand bits,
    // about the least that the sequence header states, so that a small one still gives a delay.
    const double kilobits = std::max(1.0, std::floor(rates[kTarget] / 1000.0));
    const double bufferKilobits = std::max(1.0, std::floor(rates[kBufferSize] / 1000.0));
    const double ratio = bufferKilobits * kTicksPerSecond / (64.0 * kilobits);
    const double fullness = std::min<uint32_t>(rates[kFullness], 64);
    for (uint32_t n = 0; n <= std::min<uint32_t>(v[lanth_vui::kCpbCount], 31); ++n) {
      // The first picture leaves the buffer a tick after its first bit comes at the soonest: a delay of 0 is none.
      b[3 + n] = std::max(1u, DelayTicks(fullness * ratio));
      b[35 + n] = DelayTicks((64 - fullness) * ratio);
    }
  }
  if (numerator != current.rates[0][kNumerator] || denominator != current.rates[0][kDenominator]) {
    changed |= lanth_section::kPictureTiming;
    auto& t = c.pictureTiming;
    t[1] = static_cast<uint32_t>(uint64_t{denominator} * kTicksPerSecond / numerator);
    if (t[4] != 0) {
      t[7] &= ~(0xFCu | 0x600u);
      if (denominator == 1001) t[7] |= 0x4 | 0x20 | 0x200 | 0x400;
    }
  }
  return true;
}

bool FillFullDefaults(LanthConfiguration& c, const LanthSessionValues& s, uint32_t referenceFrames,
                      bool hasReferenceManager) {
  static_cast<void>(hasReferenceManager);
  uint32_t bufferSize = 0;
  switch (s.preset) {
    case 1: bufferSize = 5'000'000; break;
    case 5: bufferSize = 10'000'000; break;
    case 10: {
      uint32_t maxBitRate = 0;
      static_cast<void>(GetLevelBitRates(s.level, maxBitRate, bufferSize));
      break;
    }
    default: return false;
  }
  const uint32_t macroblocks = ((s.width + 15) / 16) * ((s.height + 15) / 16);
  c = {};
  auto& p = c.pictureControl;
  p[picture_control::kEntropy] = s.profile > 66;
  p[picture_control::kKeyFramePeriod] = 60;
  p[picture_control::kSliceSize] = macroblocks;
  p[picture_control::kRefreshSize] = macroblocks;
  p[picture_control::kWord23] = s.profile == 66 ? 64 : 0;
  p[picture_control::kPictureOption] = 1;

  using namespace layer_rates;
  auto& r = c.rates[0];
  r[kMethod] = 0;
  r[kTarget] = r[kPeak] = kDefaultBitRate;
  r[kNumerator] = s.numerator;
  r[kGroupSize] = 1024;
  r[kQpI] = r[kQpP] = r[kQpB] = 22;
  r[kBufferSize] = bufferSize;
  r[kDenominator] = s.denominator;
  r[kFullness] = 48;
  r[kMaxQp] = 51;
  r[kOffsetA] = 4;
  r[kOffsetB] = 2;
  UpdatePerFrameBits(r);

  auto& m = c.motionSearch;
  m[0] = m[1] = m[2] = 1;
  m[4] = s.preset == 10;
  m[5] = 2;
  for (uint32_t k = 6; k <= 9; ++k) m[k] = s.preset == 10 ? 36 : 16;
  m[12] = s.preset == 10 ? 1 : 0;
  m[13] = s.preset == 1 ? 126 : s.preset == 5 ? 120 : 0;
  m[16] = m[17] = s.preset == 5;
  m[18] = m[19] = 4;

  auto& v = c.vui;
  v[7] = 5;
  v[10] = v[11] = v[12] = 2;
  v[lanth_vui::kNumUnitsInTick] = s.denominator;
  v[lanth_vui::kTimeScale] = 2 * s.numerator;
  v[lanth_vui::kFixedFrameRate] = 1;
  v[lanth_vui::kBitRateScale] = 4;
  v[lanth_vui::kCpbSizeScale] = 6;
  v[lanth_vui::kBitRates] = ScaledMinusOne(r[kTarget]);
  v[lanth_vui::kCpbSizes] = ScaledMinusOne(r[kBufferSize]);
  v[lanth_vui::kCbr] = r[kMethod] == 3;
  v[lanth_vui::kDelayLengths] = v[lanth_vui::kDelayLengths + 1] = v[lanth_vui::kDelayLengths + 2] = 23;
  v[lanth_vui::kDelayLengths + 3] = 24;
  v[lanth_vui::kLowDelay] = !v[lanth_vui::kFixedFrameRate];
  const uint32_t restrictions[] = {1, 2, 1, 16, 16};
  std::copy(std::begin(restrictions), std::end(restrictions), v.begin() + lanth_vui::kRestrictions);
  v[lanth_vui::kReorderFrames] = 0;
  v[lanth_vui::kDecodeBuffering] = referenceFrames;

  auto& b = c.bufferingPeriod;
  b[1] = std::min(p[picture_control::kKeyFramePeriod], r[kGroupSize]);
  auto& t = c.pictureTiming;
  t[1] = s.numerator != 0 ? static_cast<uint32_t>(uint64_t{s.denominator} * kTicksPerSecond / s.numerator) : 0;
  t[4] = 1;
  t[7] = 0x100 | (s.denominator == 1001 ? 0x4 | 0x20 | 0x200 | 0x400 : 0);
  auto& g = c.regions;
  g[4] = 1;
  g[8] = g[9] = (s.width + 15) / 16;
  g[14] = g[15] = (s.height + 15) / 16;

  c.sections = lanth_section::kPictureControl | lanth_section::Rates(0) | lanth_section::kMotionSearch |
               lanth_section::kSection11 | lanth_section::kVui | lanth_section::kBufferingPeriod |
               lanth_section::kPictureTiming | lanth_section::kRegions | lanth_section::kSection17 |
               lanth_section::kSection12 | lanth_section::kSection19;
  return true;
}

}  // namespace zyl
