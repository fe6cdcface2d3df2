#include "encode/framework/hevc_parameter_set.h"

#include "core/config/encoder_configs.h"
#include "core/device.h"
#include "encode/framework/codec_task.h"
#include "encode/framework/derived_ranges.h"
#include "encode/framework/level_tables.h"
#include "encode/framework/parameter_ids.h"
#include "encode/framework/parameter_list.h"
#include "encode/framework/subset_rules.h"
#include "runtime/check.h"

namespace zyl {
namespace {

using namespace hevc_param;

constexpr SarnCodecTraits kHevcTraits{.name = "SarnHevcParameterSet",
                                      .bankSelector = kLayerSelector,
                                      .firstOutputId = 100,
                                      .lastOutputId = 107,
                                      .secondFirstOutputId = 1,
                                      .secondLastOutputId = 0};

constexpr uint32_t kAll32 = 0xFFFFFFFF;
constexpr uint32_t kAllButOne = 0xFFFFFFFE;
constexpr uint32_t kMaxBitRate = 2'147'483'647;

struct HevcConditions {
  bool fullRange;       // F
  bool orva2;           // E2
  bool orva3;           // E3
  bool extendedSlices;  // B
  bool qpMap;           // Q
  bool encode8K;        // K
  uint32_t throughput;  // V16
};

std::vector<SarnParameterRow> HevcRows(const HevcConditions& c) {
  using enum SarnRowKind;
  using Values = std::vector<uint32_t>;
  const auto U = [](uint32_t id, uint32_t initial, uint32_t min, uint32_t max, bool isStatic, bool banked = false) {
    return SarnParameterRow{id, UnsignedMinMax, initial, min, max, {}, isStatic, banked};
  };
  const auto S = [](uint32_t id, int32_t min, int32_t max) {
    return SarnParameterRow{id, SignedMinMax, 0, static_cast<uint32_t>(min), static_cast<uint32_t>(max), {}, true};
  };
  const auto L = [](uint32_t id, uint32_t initial, Values values, bool isStatic) {
    return SarnParameterRow{id, UnsignedList, initial, 0, 0, std::move(values), isStatic, false};
  };
  const auto B = [](uint32_t id, bool initial, Values values, bool isStatic, bool banked = false) {
    return SarnParameterRow{id, BoolList, initial, 0, 0, std::move(values), isStatic, banked};
  };
  const auto A = [](uint32_t id) { return SarnParameterRow{id, Surface, 0, 0, 0, {}, false, false}; };
  const Values trueFalse{1, 0}, falseTrue{0, 1};
  const bool newer = c.orva2 || c.orva3;
  const Values fiveVolumes = c.fullRange ? Values{0, 1, 2, 3, 4} : Values{0};

  std::vector<SarnParameterRow> rows = {
      U(kThroughput, c.throughput, c.throughput, c.throughput, true),
      L(kInputPictureFormat, 0,
        c.fullRange ? Values{0, 1, 4, 2, 3, 5, 6, 7, 8}
        : c.orva2   ? Values{0, 1, 4}
                    : Values{0, 1},
        true),
      U(kWidth, 1920, 192, c.encode8K ? 8192 : 4096, true),
      U(kHeight, 1088, 128, c.encode8K ? 4352 : 4096, true),
      L(3, 1, {1, 2}, true),
      L(kTier, 0, {0, 1}, true),
      L(kLevel, 186, {30, 60, 63, 90, 93, 120, 123, 150, 153, 156, 180, 183, 186}, true),
      U(6, 1, 1, 16, true),
      L(kCtbSize, 64, {64}, true),
      L(kMinimumCuSize, 8, {8}, true),
      L(kPreencodeMode, 0, {0, 1, 2, 4}, true),
      B(kPreencodeChroma, false, trueFalse, true),
      U(kEngineOption, 0, 0, kAll32, true),
      L(kSliceMode, 0, {0}, true),
      U(kSliceSize, 510, 1, c.encode8K ? 8704 : 2176, false),
      U(kParameter13, 510, 1, c.encode8K ? 8704 : 2176, true),
      U(kMaxNumSliceOutputs, 1, 1, c.extendedSlices ? 64 : 1, true),
      L(kGopType, 0, {0, 1}, true),
      U(kNumGopsPerIdr, 1, 0, 65535, true),
      U(kGopSize, 0, 0, kAllButOne, true),
      U(kGopSizeMin, 0, 0, kAllButOne, true),
      U(kGopSizeMax, 16, 1, kAllButOne, true),
      L(kHeaderInsertionMode, 0, {0, 1, 2}, true),
      B(kParameter127, true, falseTrue, false),
      U(kMaxNumTemporalLayers, 1, 1, 4, true),
      U(kNumTemporalLayers, 1, 1, 4, false),
      B(23, true, trueFalse, true),
      B(24, true, trueFalse, true),
      U(kLayerSelector, 0, 0, 3, false),
      U(kMaxNumLtrFrames, 0, 0, 16, true),
      B(kParameter27, false, trueFalse, false),
      U(kParameter28, 0, 0, 15, false),
      U(kParameter29, 0, 0, 65535, false),
      B(kParameter30, false, trueFalse, false),
      L(kLtrMode, 0, {0, 1}, true),
      L(kIntraRefreshMode, 0, {0, 1, 2}, true),
      U(kIntraRefreshNumFrames, 8, 1, 65535, true),
      B(kAmp, true, falseTrue, true),
      B(kStrongIntraSmoothing, false, falseTrue, true),
      B(kConstrainedIntraPred, false, falseTrue, true),
      L(kParallelMergeLevel, 4, {64, 32, 16, 8, 4}, true),
      L(kParameter37, 0, {0, 1, 2}, true),
      U(kMaxNumMergeCand, 5, 1, 5, true),
      B(kParameter68, true, falseTrue, true),
      B(kParameter69, true, falseTrue, true),
      L(kRateControlMethod, 0, {0, 1, 2, 3}, true),
      U(kParameter45, 0, 0, 100'000'000, true),
      U(46, 0, 0, 51, true),
      U(kFrameRateNumerator, 30, 1, 65535, false, true),
      U(kFrameRateDenominator, 1, 1, 65535, false, true),
      U(kTargetBitRate, 10'000'000, 1, kMaxBitRate, false, true),
      U(kPeakBitRate, 10'000'000, 1, kMaxBitRate, false, true),
      U(kLayerValue, 0, 0, kMaxBitRate, false, true),
      U(kParameter47, 0, 0, kMaxBitRate, false, true),
      U(kIMaxQp, 51, 0, 51, false, true),
      U(kIMinQp, 0, 0, 51, false, true),
      U(kIQp, 26, 0, 51, false, true),
      U(kPMaxQp, 51, 0, 51, false, true),
      U(kPMinQp, 0, 0, 51, false, true),
      U(kPQp, 26, 0, 51, false, true),
      U(kParameter54, 0, 0, 2, false, true),
      B(kParameter55, false, falseTrue, false, true),
      B(kParameter56, true, falseTrue, false, true),
      L(kPreAnalysis, 0, {0, 1}, false),
      L(kParameter57, 0, {0, 1}, true),
      U(kParameter126, 6, 0, 10, true),
      U(kParameter58, 0, 0, 100, true),
      U(kParameter59, 0, 0, 51, true),
      L(kTwoPassSearchCenterMapMode, 0, {0, 1, 15}, true),
      B(kDeblockingDisabled, false, falseTrue, true),
      B(kLoopFilterAcrossSlices, false, falseTrue, true),
      S(kBetaOffsetDiv2, -6, 6),
      S(kTcOffsetDiv2, -6, 6),
      S(kCbQpOffset, -12, 12),
      S(kCrQpOffset, -12, 12),
      B(kSaoDisabled, !newer, newer ? trueFalse : Values{1}, true),
      L(kTuningMode, 2, {0, 2, 1, 3}, true),
      B(kParameter67, false, falseTrue, true),
      B(70, true, falseTrue, true),
      B(71, true, falseTrue, true),
      B(72, true, falseTrue, true),
      U(73, 4, 1, 255, true),
      U(74, 4, 1, 255, true),
      U(75, 8, 2, 255, true),
      U(76, 8, 2, 255, true),
      U(77, 12, 2, 255, true),
      U(78, 12, 2, 255, true),
      U(79, 16, 4, 255, true),
      U(80, 16, 4, 255, true),
      L(81, 2, {2, 1, 0}, true),
      U(82, 0, 0, 65536, true),
      U(83, 0, 0, 65536, true),
      U(84, 0, 0, 65536, true),
      U(85, 0, 0, 65536, true),
      B(86, false, falseTrue, true),
      B(87, false, falseTrue, true),
      B(88, false, falseTrue, true),
      B(89, false, falseTrue, true),
      B(90, false, falseTrue, true),
      B(91, false, falseTrue, true),
      B(92, false, falseTrue, true),
      B(93, false, falseTrue, true),
      A(kInputSurface),
      U(kParameter95, 0, 0, kAll32, false),
      A(kSurface96),
      A(kSurface131),
      L(kParameter97, 0, {0, 1, 2, 3, 4}, false),
      B(kParameter98, false, falseTrue, false),
      B(kParameter99, false, falseTrue, false),
      A(kSurface129),
      L(kParameter130, 0, {0, 1}, false),
      A(kSurface109),
      A(kSurface111),
      L(kQpMap, 0, c.qpMap ? Values{0, 1, 2, 3, 4} : Values{0}, false),
      L(kInputColorVolume, 0, fiveVolumes, true),
      L(kInputChromaSubsampling, 0, c.fullRange ? Values{0, 1} : Values{0}, true),
      L(kInputChromaLocation, 0, {0, 1}, true),
      L(kInputColorBitDepth, 0,
        c.fullRange ? Values{0, 1, 2}
        : c.orva2   ? Values{0, 1}
                    : Values{0},
        true),
      L(kInputColorIntegerRange, 0, {0, 1}, true),
      L(kOutputColorVolume, 0, fiveVolumes, true),
      L(kOutputChromaLocation, 0, {0, 1}, true),
      L(kOutputColorBitDepth, 0, c.fullRange || c.orva2 ? Values{0, 1} : Values{0}, true),
      L(kOutputColorIntegerRange, 0, {0, 1}, true),
  };
  for (SarnParameterRow& row : rows) {
    if (row.id == kThroughput) row.writable = false;
    if (row.id == kWidth) row.pMinMaxBounds = &SarnHevcWidthRange;
    if (row.id == kHeight) row.pMinMaxBounds = &SarnHevcHeightRange;
    if (row.id == kLevel) row.pEnumBounds = &SarnHevcLevelRange;
  }
  return rows;
}

constexpr SarnLayerRateIds kLayerRateIds{.method = kRateControlMethod,
                                         .frameRateNumerator = kFrameRateNumerator,
                                         .frameRateDenominator = kFrameRateDenominator,
                                         .targetBitRate = kTargetBitRate,
                                         .peakBitRate = kPeakBitRate,
                                         .layerValue = kLayerValue};

SarnHevcTaskBase* AsHevcTask(SarnTask& task) { return dynamic_cast<SarnHevcTaskBase*>(&task); }

}  // namespace

SarnHevcParameterSet::SarnHevcParameterSet() : SarnCodecParameterSet(kHevcTraits) {}

SarnHevcParameterSet::~SarnHevcParameterSet() { ClearRanges(); }

Status SarnHevcParameterSet::GenerateParameterList(Device& device) {
  const SarnConfig* pConfig = device.GetSarnConfig();
  if (!pConfig) {
    ReportUnder("GenerateParameterList", __LINE__, "Invalid pointer.");
    return Status::Fail;
  }
  const EncodeCapabilities& caps = pConfig->GetCapabilities();
  const HevcConditions conditions{.fullRange = pConfig->IsFullParameterRangeEnabled(),
                                  .orva2 = pConfig->IsOrva2Engine(),
                                  .orva3 = pConfig->IsOrva3Engine(),
                                  .extendedSlices = caps.extendedParameters,
                                  .qpMap = caps.qpMap,
                                  .encode8K = caps.encode8K,
                                  .throughput = caps.hevcThroughput};
  return BuildParameterList(*this, HevcRows(conditions), GetTraits().name, kCodecParameterIds);
}

uint32_t SarnHevcParameterSet::ReadSide(const SarnParameterDependant& dependant, uint32_t id, bool committed) {
  return committed ? Read(dependant, id) : ReadPending(dependant, id);
}

uint32_t SarnHevcParameterSet::GetPictureWidth(const SarnParameterDependant& dependant, bool committed) {
  return ReadSide(dependant, kWidth, committed);
}

uint32_t SarnHevcParameterSet::GetPictureHeight(const SarnParameterDependant& dependant, bool committed) {
  return ReadSide(dependant, kHeight, committed);
}

uint32_t SarnHevcParameterSet::GetFrameRateNumerator(const SarnParameterDependant& dependant, uint32_t bank) {
  return Read(dependant, kFrameRateNumerator, bank);
}

uint32_t SarnHevcParameterSet::GetFrameRateDenominator(const SarnParameterDependant& dependant, uint32_t bank) {
  return Read(dependant, kFrameRateDenominator, bank);
}

uint32_t SarnHevcParameterSet::GetEngineOption(const SarnParameterDependant& dependant) {
  return Read(dependant, kEngineOption);
}

SarnHevcSessionPackage SarnHevcParameterSet::BuildSession() {
  const auto d = SarnParameterDependant::Package(package_bit::kSession);
  SarnHevcSessionPackage record{.valid = 1};
  const uint32_t width = Read(d, kWidth);
  const uint32_t height = Read(d, kHeight);
  record.alignedWidth = RoundUp(width, 64);
  record.alignedHeight = RoundUp(height, 16);
  record.lumaPitch = record.chromaPitch = RoundUp(record.alignedWidth, 256);
  record.extraColumns = record.alignedWidth - width;
  record.extraRows = record.alignedHeight - height;
  record.preencodeMode = KeepOnly(Read(d, kPreencodeMode), {1, 2, 4});
  record.preencodeChroma = ReadBool(d, kPreencodeChroma);
  return record;
}

SarnHevcCodecToolsPackage SarnHevcParameterSet::BuildCodecTools() {
  const auto d = SarnParameterDependant::Package(package_bit::kCodecTools);
  SarnHevcCodecToolsPackage record{};
  record.log2MinCuSizeMinus3 = HevcEncLog2OfPowerOfTwo(Read(d, kMinimumCuSize)) - 3;
  record.ampEnabled = ReadBool(d, kAmp);
  record.strongIntraSmoothingEnabled = ReadBool(d, kStrongIntraSmoothing);
  record.constrainedIntraPred = ReadBool(d, kConstrainedIntraPred);
  record.parameter37 = Read(d, kParameter37);
  record.parameter68 = ReadBool(d, kParameter68);
  record.parameter69 = ReadBool(d, kParameter69);
  record.log2ParallelMergeLevelMinus2 = HevcEncLog2OfPowerOfTwo(Read(d, kParallelMergeLevel)) - 2;
  record.fiveMinusMaxNumMergeCand = 5 - Read(d, kMaxNumMergeCand);
  return record;
}

SarnHevcEncodeTuningPackage SarnHevcParameterSet::BuildEncodeTuning() {
  const auto d = SarnParameterDependant::Package(package_bit::kEncodeTuning);
  SarnHevcEncodeTuningPackage record{};
  record.mode = KeepOnly(Read(d, kTuningMode), {1, 2, 3});
  record.parameter67 = ReadBool(d, kParameter67);
  record.flags = {ReadBool(d, 70), ReadBool(d, 71), ReadBool(d, 72)};
  record.valuesA = {Read(d, 73), Read(d, 74), Read(d, 75), Read(d, 76)};
  record.valuesB = {Read(d, 79), Read(d, 80)};
  record.valuesC = {Read(d, 81), Read(d, 82), Read(d, 83), Read(d, 84), Read(d, 85)};
  record.flagsB = {ReadBool(d, 86), ReadBool(d, 91), ReadBool(d, 87),
                   ReadBool(d, 88), ReadBool(d, 89), ReadBool(d, 90)};
  record.valuesD = {Read(d, 77), Read(d, 78)};
  record.flagsC = {ReadBool(d, 92), ReadBool(d, 93)};
  return record;
}

Status SarnHevcParameterSet::BuildPackage(uint32_t bit, Device& device, SarnCommandPacker& packer) {
  SarnHevcCommandPacker& hevc = *packer.GetHevcInterface();
  const auto d = SarnParameterDependant::Package(bit);
  switch (bit) {
    case package_bit::kSession: return hevc.PackSessionInit(device, BuildSession());
    case package_bit::kEngineOption: return hevc.PackParameterValue(GetEngineOption(d));
    case package_bit::kTemporalLayers:
      return hevc.PackParameterPairA({Read(d, kMaxNumTemporalLayers), Read(d, kNumTemporalLayers)});
    case package_bit::kSliceControl:
      return hevc.PackSliceControl({Read(d, kSliceMode) == 1, Read(d, kSliceSize), Read(d, kParameter13)});
    case package_bit::kCodecTools: return hevc.PackCodecTools(BuildCodecTools());
    case package_bit::kLoopFilter:
      return hevc.PackLoopFilter({.loopFilterAcrossSlicesEnabled = ReadBool(d, kLoopFilterAcrossSlices),
                                  .deblockingFilterDisabled = ReadBool(d, kDeblockingDisabled),
                                  .betaOffsetDiv2 = Read(d, kBetaOffsetDiv2),
                                  .tcOffsetDiv2 = Read(d, kTcOffsetDiv2),
                                  .cbQpOffset = Read(d, kCbQpOffset),
                                  .crQpOffset = Read(d, kCrQpOffset),
                                  .saoDisabled = ReadBool(d, kSaoDisabled)});
    case package_bit::kEncodeTuning: return hevc.PackConfiguration(BuildEncodeTuning());
    case package_bit::kPreset: return hevc.PackPreset(GetPreset());
    default: return Status::InvalidArgument;
  }
}

void SarnHevcParameterSet::BuildStaticSubset() {
  const auto d = SarnParameterDependant::Subset(subset_bit::kStatic);
  SarnHevcStaticSubset& s = m_subsets.staticSubset;
  s.tier = Read(d, kTier);
  s.level = Read(d, kLevel);
  const uint32_t width = Read(d, kWidth);
  const uint32_t height = Read(d, kHeight);
  s.alignedWidth = RoundUp(width, 64);
  s.alignedHeight = RoundUp(height, 16);
  s.referencePictureLumaPitch = s.referencePictureChromaPitch = RoundUp(s.alignedWidth, 256);
  s.confirmanceWindowLeft = 0;
  s.confirmanceWindowRight = (s.alignedWidth - width) / 2;
  s.confirmanceWindowTop = 0;
  s.confirmanceWindowBottom = (s.alignedHeight - height) / 2;
  s.ctbSize = Read(d, kCtbSize);
  s.minimumCUSize = Read(d, kMinimumCuSize);
  s.ampEnabled = ReadBool(d, kAmp);
  s.strongIntraSmoothingEnabled = ReadBool(d, kStrongIntraSmoothing);
  s.constrainedIntraPredEnabled = ReadBool(d, kConstrainedIntraPred);
  s.cbQpOffset = Read(d, kCbQpOffset);
  s.crQpOffset = Read(d, kCrQpOffset);
  s.loopFilterAcrossSlicesEnabled = ReadBool(d, kLoopFilterAcrossSlices);
  s.deblockingFilterDisabled = ReadBool(d, kDeblockingDisabled);
  s.betaOffsetDiv2 = Read(d, kBetaOffsetDiv2);
  s.tcOffsetDiv2 = Read(d, kTcOffsetDiv2);
  s.log2ParallelMergeLevelMinus2 = HevcEncLog2OfPowerOfTwo(Read(d, kParallelMergeLevel)) - 2;
  s.gopType = Read(d, kGopType) == 1;
  s.numGopsPerIdr = Read(d, kNumGopsPerIdr);
  s.gopSize = Read(d, kGopSize);
  s.gopSizeMin = Read(d, kGopSizeMin);
  s.gopSizeMax = Read(d, kGopSizeMax);
  s.headerInsertionMode = KeepOnly(Read(d, kHeaderInsertionMode), {1, 2});
  s.maxNumLtrFrames = Read(d, kMaxNumLtrFrames);
  s.ltrMode = Read(d, kLtrMode) == 1;
  s.maxNumTemporalLayers = Read(d, kMaxNumTemporalLayers);
  s.maxNumSliceOutputs = Read(d, kMaxNumSliceOutputs);
  s.intraRefreshMode = KeepOnly(Read(d, kIntraRefreshMode), {1, 2});
  s.intraRefreshNumFrames = Read(d, kIntraRefreshNumFrames);
  s.preencodeMode = KeepOnly(Read(d, kPreencodeMode), {1, 2, 4});
  s.preencodeChromaEnabled = ReadBool(d, kPreencodeChroma);
  s.twoPassSearchCenterMapMode = KeepOnly(Read(d, kTwoPassSearchCenterMapMode), {1, 15});
  s.qpMapEnabled = Read(d, kQpMap) != 0;
  s.saoDisabled = ReadBool(d, kSaoDisabled);
  const uint32_t format = Read(d, kInputPictureFormat);
  // HEVC names the input by its packing; format 0 is no packing of its own.
  s.inputPictureFormat = format != 0 && IsPackableFormat(format) ? ToColorPackingFormat(format) : 0;
  MapColorFields({.format = format,
                  .inputColorVolume = Read(d, kInputColorVolume),
                  .inputColorIntegerRange = Read(d, kInputColorIntegerRange),
                  .inputChromaSubsampling = Read(d, kInputChromaSubsampling),
                  .inputChromaLocation = Read(d, kInputChromaLocation),
                  .inputColorBitDepth = Read(d, kInputColorBitDepth),
                  .outputColorVolume = Read(d, kOutputColorVolume),
                  .outputChromaLocation = Read(d, kOutputChromaLocation),
                  .outputColorIntegerRange = Read(d, kOutputColorIntegerRange)},
                 s);
  s.outputColorBitDepth = KeepOr(s.outputColorBitDepth, Read(d, kOutputColorBitDepth), {0, 1, 2});
}

void SarnHevcParameterSet::BuildPerPicture(uint32_t layer) {
  const auto d = SarnParameterDependant::Subset(subset_bit::RateControlPerPicture(layer));
  m_subsets.rateControlPerPicture[layer] = {
      .iQp = Read(d, kIQp, layer),
      .pQp = Read(d, kPQp, layer),
      .iMinQp = Read(d, kIMinQp, layer),
      .iMaxQp = Read(d, kIMaxQp, layer),
      .pMinQp = Read(d, kPMinQp, layer),
      .pMaxQp = Read(d, kPMaxQp, layer),
      .parameter47 = Read(d, kParameter47, layer),
      .parameter54 = Read(d, kParameter54, layer),
      .parameter55 = ReadBool(d, kParameter55, layer),
      .parameter56 = ReadBool(d, kParameter56, layer),
  };
}

void SarnHevcParameterSet::BuildSubset(uint32_t bit) {
  const auto d = SarnParameterDependant::Subset(bit);
  for (uint32_t layer = 0; layer < 4; ++layer) {
    if (bit == subset_bit::RateControlLayerInit(layer)) {
      m_subsets.rateControlLayerInit[layer] =
          BuildRateControlLayerInit(*this, kLayerRateIds, layer, m_subsets.rateControlSessionInit.rateControlMethod);
      return;
    }
    if (bit == subset_bit::RateControlPerPicture(layer)) return BuildPerPicture(layer);
  }
  switch (bit) {
    case subset_bit::kStatic: return BuildStaticSubset();
    case subset_bit::kPictureControl:
      m_subsets.pictureControl = {.numTemporalLayers = Read(d, kNumTemporalLayers),
                                  .parameter127 = ReadBool(d, kParameter127)};
      return;
    case subset_bit::kRateControlSessionInit: {
      SarnHevcRateControlSessionInit& s = m_subsets.rateControlSessionInit;
      s.rateControlMethod = KeepOnly(Read(d, kRateControlMethod), {1, 2, 3});
      s.parameter45 = Read(d, kParameter45);
      s.parameter57 = Read(d, kParameter57) == 1;
      s.parameter58 = Read(d, kParameter58);
      s.parameter59 = Read(d, kParameter59);
      s.twoPassSearchCenterMapMode = KeepOnly(Read(d, kTwoPassSearchCenterMapMode), {1, 15});
      if (s.parameter57) s.parameter126 = Read(d, kParameter126);
      return;
    }
    case subset_bit::kPreAnalysisPerPicture: m_subsets.preAnalysisPerPicture = Read(d, kPreAnalysis) == 1; return;
    default: return;
  }
}

Status SarnHevcParameterSet::DeliverSubset(uint32_t bit, SarnTask& task) {
  SarnHevcTaskBase* pTask = AsHevcTask(task);
  if (!pTask) {
    ReportUnder("PushTask", __LINE__, "Invalid pointer.");
    return Status::InvalidArgument;
  }
  for (uint32_t layer = 0; layer < 4; ++layer) {
    if (bit == subset_bit::RateControlLayerInit(layer)) {
      pTask->AddParamSubsetRateControlLayerInit(layer, &m_subsets.rateControlLayerInit[layer]);
      return Status::Ok;
    }
    if (bit == subset_bit::RateControlPerPicture(layer)) {
      pTask->AddParamSubsetRateControlPerPicture(layer, &m_subsets.rateControlPerPicture[layer]);
      return Status::Ok;
    }
  }
  switch (bit) {
    case subset_bit::kPictureControl: pTask->AddParamSubsetPictureControl(&m_subsets.pictureControl); return Status::Ok;
    case subset_bit::kRateControlSessionInit:
      pTask->AddParamSubsetRateControlSessionInit(&m_subsets.rateControlSessionInit);
      return Status::Ok;
    case subset_bit::kPreAnalysisPerPicture:
      pTask->AddParamSubsetPreAnalysisPerPicture(&m_subsets.preAnalysisPerPicture);
      return Status::Ok;
    default: return Status::InvalidArgument;
  }
}

Status SarnHevcParameterSet::DeliverEveryPush(SarnTask& task) {
  SarnHevcTaskBase* pTask = AsHevcTask(task);
  if (!pTask) return Status::InvalidArgument;
  pTask->AddParamSubsetSeiParam(&m_seiParam);
  return Status::Ok;
}

Status SarnHevcParameterSet::DeliverEncodeParam(SarnTask& task) {
  SarnHevcTaskBase* pTask = AsHevcTask(task);
  if (!pTask || !GetSurfacePool()) {
    ReportUnder("PushTask", __LINE__, "Invalid pointer.");
    return Status::InvalidArgument;
  }
  const auto d = SarnParameterDependant::Subset(subset_bit::kEncodeParam);
  SarnHevcEncodeParam record{};
  Surface* pInput = ReadSurface(d, kInputSurface);
  SarnSurfacePtr pWrapper = pInput ? GetSurfacePool()->AcquireSurface(pInput) : nullptr;
  if (pInput && !pWrapper) return Status::OutOfMemory;
  record.parameter95 = Read(d, kParameter95);
  record.parameter97 = KeepOnly(Read(d, kParameter97), {1, 2, 3, 4});
  record.pParameter96 = ReadSurface(d, kSurface96);
  record.pParameter131 = ReadSurface(d, kSurface131);
  record.pParameter109 = ReadSurface(d, kSurface109);
  record.pParameter111 = ReadSurface(d, kSurface111);
  record.qpMapMode = KeepOnly(Read(d, kQpMap), {1, 2, 3, 4});
  record.pParameter129 = ReadSurface(d, kSurface129);
  record.parameter130 = Read(d, kParameter130) == 1;
  record.parameter98 = ReadBool(d, kParameter98);
  record.parameter99 = ReadBool(d, kParameter99);
  record.parameter27 = ReadBool(d, kParameter27);
  record.parameter28 = Read(d, kParameter28);
  record.parameter29 = Read(d, kParameter29);
  record.parameter30 = ReadBool(d, kParameter30);
  record.parameter37 = Read(d, kParameter37);
  record.parameter38 = Read(d, kMaxNumMergeCand);
  pTask->AddParamSubsetEncodeParam(&record, std::move(pWrapper));
  return Status::Ok;
}

void SarnHevcParameterSet::GetParameterSubsets(SarnHevcParameterSubsets* pSubsets) {
  if (!pSubsets) {
    ReportUnder("GetParameterSubsets", __LINE__, "Invalid pointer.");
    return;
  }
  if (!IsInInitialState()) {
    ReportUnder("GetParameterSubsets", __LINE__,
                "Parameter subsets are supposed to be retrieved only in init state for initialization purpose or "
                "header NALU generation purpose.");
  }
  ComputeSubset(subset_bit::kStatic);
  ComputeSubset(subset_bit::kPictureControl);
  ComputeSubset(subset_bit::kRateControlSessionInit);
  for (uint32_t layer = 0; layer < 4; ++layer) ComputeSubset(subset_bit::RateControlLayerInit(layer));
  for (uint32_t layer = 0; layer < 4; ++layer) ComputeSubset(subset_bit::RateControlPerPicture(layer));
  ComputeSubset(subset_bit::kPreAnalysisPerPicture);
  *pSubsets = m_subsets;
}

}  // namespace zyl
