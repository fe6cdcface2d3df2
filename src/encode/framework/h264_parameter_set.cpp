#include "encode/framework/h264_parameter_set.h"

#include "core/config/encoder_configs.h"
#include "core/device.h"
#include "encode/framework/codec_task.h"
#include "encode/framework/derived_ranges.h"
#include "encode/framework/parameter_ids.h"
#include "encode/framework/parameter_list.h"
#include "encode/framework/subset_rules.h"
#include "runtime/check.h"

namespace zyl {
namespace {

using namespace h264_param;

constexpr SarnCodecTraits kH264Traits{.name = "SarnH264ParameterSet",
                                      .bankSelector = kLayerSelector,
                                      .firstOutputId = 96,
                                      .lastOutputId = 103,
                                      .secondFirstOutputId = 117,
                                      .secondLastOutputId = 119};

constexpr uint32_t kAll32 = 0xFFFFFFFF;
constexpr uint32_t kAllButOne = 0xFFFFFFFE;
constexpr uint32_t kMaxBitRate = 2'147'483'647;

struct H264Conditions {
  bool fullRange;         // F
  bool orva3;             // E3
  bool extendedRate;      // A
  bool extendedSlices;    // B
  bool pictureRegions;    // C
  bool formatConversion;  // D
  uint32_t throughput;    // V20
  bool encodeInstance;    // I
};

std::vector<SarnParameterRow> H264Rows(const H264Conditions& c) {
  using enum SarnRowKind;
  const auto U = [](uint32_t id, uint32_t initial, uint32_t min, uint32_t max, bool isStatic, bool banked = false) {
    return SarnParameterRow{id, UnsignedMinMax, initial, min, max, {}, isStatic, banked};
  };
  const auto S = [](uint32_t id, int32_t min, int32_t max) {
    return SarnParameterRow{id, SignedMinMax, 0, static_cast<uint32_t>(min), static_cast<uint32_t>(max), {}, true};
  };
  const auto L = [](uint32_t id, uint32_t initial, std::vector<uint32_t> values, bool isStatic) {
    return SarnParameterRow{id, UnsignedList, initial, 0, 0, std::move(values), isStatic, false};
  };
  const auto B = [](uint32_t id, bool initial, std::vector<uint32_t> values, bool isStatic, bool banked = false) {
    return SarnParameterRow{id, BoolList, initial, 0, 0, std::move(values), isStatic, banked};
  };
  const auto A = [](uint32_t id) { return SarnParameterRow{id, Surface, 0, 0, 0, {}, false, false}; };
  const std::vector<uint32_t> trueFalse{1, 0}, falseTrue{0, 1};
  const bool uhdRestricted = c.encodeInstance && !c.extendedRate;

  std::vector<SarnParameterRow> rows = {
      U(kThroughput, c.throughput, c.throughput, c.throughput, true),
      L(kInputPictureFormat, 0,
        c.fullRange ? std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8} : std::vector<uint32_t>{0, 1}, true),
      L(kInterlaced, 0, {0, 1}, true),
      U(kWidth, 1920, 112, 4096, true),
      U(kHeight, 1088, 16, 4096, true),
      L(kProfile, 77, {66, 77, 100}, true),
      L(kLevel, 41, {10, 11, 12, 13, 20, 21, 22, 30, 31, 32, 40, 41, 42, 50, 51, 52}, true),
      U(kConstraintSetFlags, 4, 4, 255, true),
      U(kMaxNumReferenceFrames, 1, 1, 16, true),
      L(kPicOrderCntType, 0, {0, 2}, true),
      L(kPreencodeMode, 0, {0, 1, 2, 4}, true),
      B(kPreencodeChroma, false, trueFalse, true),
      U(kEngineOption, 0, 0, kAll32, true),
      L(kSliceMode, 0, {0}, true),
      U(kSliceSize, 8160, 1, 34816, false),
      U(kMaxNumSliceOutputs, 1, 1, c.extendedSlices ? 256 : 1, true),
      L(kGopType, 0, {0, 1}, true),
      U(kGopSize, 0, 0, kAllButOne, true),
      U(kGopSizeMin, 0, 0, kAllButOne, true),
      U(kGopSizeMax, 16, 1, kAllButOne, true),
      L(kHeaderInsertionMode, 0, {0, 1, 2}, true),
      B(kParameter123, true, falseTrue, false),
      U(kMaxNumTemporalLayers, 1, 1, 4, true),
      U(kNumTemporalLayers, 1, 1, 4, false),
      U(kLayerSelector, 0, 0, 3, false),
      U(kMaxNumConsecutiveBPictures, 0, 0, c.orva3 ? kAllButOne : 0, true),
      U(kParameter125, 0, 0, c.orva3 ? kAllButOne : 0, false),
      B(kParameter126, false, trueFalse, false),
      L(kBPictureWeightedPrediction, 0, {0, 2}, true),
      U(kMaxNumLtrFrames, 0, 0, 16, true),
      B(kParameter23, false, trueFalse, false),
      U(kParameter24, 0, 0, 15, false),
      U(kParameter25, 0, 0, 65535, false),
      B(kParameter26, false, trueFalse, false),
      L(kLtrMode, 0, {0, 1}, true),
      L(kIntraRefreshMode, 0, {0, 1, 2}, true),
      U(kIntraRefreshNumFrames, 8, 1, 65535, true),
      B(kConstrainedIntraPred, false, falseTrue, true),
      B(kCabac, false, falseTrue, true),
      L(kCabacInitIdc, 0, {0, 1, 2}, true),
      B(kParameter60, true, falseTrue, true),
      B(kParameter61, true, falseTrue, true),
      L(kRateControlMethod, 0,
        c.pictureRegions ? std::vector<uint32_t>{0, 1, 2, 3, 4} : std::vector<uint32_t>{0, 1, 2, 3}, true),
      U(kParameter38, 0, 0, 100'000'000, true),
      U(kParameter39, 0, 0, 51, true),
      U(kFrameRateNumerator, 30, 1, 65535, false, true),
      U(kFrameRateDenominator, 1, 1, 65535, false, true),
      U(kTargetBitRate, 10'000'000, 1, kMaxBitRate, false, true),
      U(kPeakBitRate, 10'000'000, 1, kMaxBitRate, false, true),
      U(kLayerValue, 0, 0, kMaxBitRate, false, true),
      U(kParameter40, 0, 0, kMaxBitRate, false, true),
      U(kIMaxQp, 51, 0, 51, false, true),
      U(kIMinQp, 0, 0, 51, false, true),
      U(kIQp, 26, 0, 51, false, true),
      U(kPMaxQp, 51, 0, 51, false, true),
      U(kPMinQp, 0, 0, 51, false, true),
      U(kPQp, 26, 0, 51, false, true),
      B(kParameter47, false, falseTrue, false, true),
      B(kParameter48, false, falseTrue, false, true),
      B(kParameter49, true, falseTrue, false, true),
      L(kPreAnalysis, 0, {0, 1}, false),
      L(kParameter50, 0, c.formatConversion ? std::vector<uint32_t>{0, 1, 2} : std::vector<uint32_t>{0, 1}, true),
      U(kParameter122, 6, 0, 10, true),
      U(kParameter51, 0, 0, 100, true),
      U(kParameter52, 0, 0, 51, true),
      L(kTwoPassSearchCenterMapMode, 0, {0, 1, 15}, true),
      B(kDeblockingDisabled, false, falseTrue, true),
      S(kAlphaOffsetDiv2, -6, 6),
      S(kBetaOffsetDiv2, -6, 6),
      S(56, -12, 12),
      S(57, -12, 12),
      L(kTuningMode, 1, {0, 1, 2, 3, 4, 5}, true),
      U(kFirstTuningValue, 4, 1, kAll32, true),
      U(kFirstTuningValue + 1, 4, 1, kAll32, true),
      U(kFirstTuningValue + 2, 16, 1, kAll32, true),
      U(kFirstTuningValue + 3, 16, 1, kAll32, true),
      U(kFirstTuningValue + 4, 4, 1, kAll32, true),
      U(kFirstTuningValue + 5, 4, 1, kAll32, true),
      U(kFirstTuningValue + 6, 16, 1, kAll32, true),
      U(kFirstTuningValue + 7, 16, 1, kAll32, true),
      U(kFirstTuningValue + 8, 0, 0, 65536, true),
      B(kParameter80, false, falseTrue, true),
      B(kParameter82, false, falseTrue, true),
      U(kParameter83, 0, 0, 3, true),
      B(kParameter84, false, falseTrue, true),
      B(kParameter85, false, falseTrue, true),
      S(kParameter86, -512, 511),
      S(kParameter87, -512, 511),
      B(kParameter88, false, falseTrue, true),
      A(kInputSurface),
      B(kParameter90, false, falseTrue, false),
      U(kParameter91, 0, 0, kAll32, false),
      A(kSurface92),
      A(kSurface131),
      L(kForceIdr, 0, {0, 1, 2, 3, 4, 5}, false),
      B(kParameter94, false, falseTrue, false),
      B(kParameter95, false, falseTrue, false),
      A(kSurface129),
      L(kParameter130, 0, {0, 1}, false),
      A(kSurface105),
      A(kSurface106),
      L(kParameter107, 0, {0, 1, 2, 3, 4}, false),
      L(kInputColorVolume, 0, c.fullRange ? std::vector<uint32_t>{0, 1, 2, 3, 4} : std::vector<uint32_t>{0}, true),
      L(kInputChromaSubsampling, 0, c.fullRange ? std::vector<uint32_t>{0, 1} : std::vector<uint32_t>{0}, true),
      L(kInputChromaLocation, 0, {0, 1}, true),
      L(kInputColorBitDepth, 0, c.fullRange ? std::vector<uint32_t>{0, 1, 2} : std::vector<uint32_t>{0}, true),
      L(kInputColorIntegerRange, 0, {0, 1}, true),
      L(kOutputColorVolume, 0, c.fullRange ? std::vector<uint32_t>{0, 1, 2, 3, 4} : std::vector<uint32_t>{0}, true),
      L(kOutputChromaLocation, 0, {0, 1}, true),
      L(kOutputColorIntegerRange, 0, {0, 1}, true),
  };
  for (SarnParameterRow& row : rows) {
    switch (row.id) {
      case kThroughput: row.writable = false; break;
      case kWidth: row.pMinMaxBounds = &SarnH264WidthRange; break;
      case kHeight: row.pMinMaxBounds = &SarnH264HeightRange; break;
      case kLevel: row.pEnumBounds = &SarnH264LevelRange; break;
      case kMaxNumReferenceFrames: row.pMinMaxBounds = &SarnH264RefFrameRange; break;
      case kTwoPassSearchCenterMapMode:
        if (uhdRestricted) row.pEnumBounds = &SarnH264UhdRestrictedRange;
        break;
      default: break;
    }
  }
  return rows;
}

constexpr SarnLayerRateIds kLayerRateIds{.method = kRateControlMethod,
                                         .frameRateNumerator = kFrameRateNumerator,
                                         .frameRateDenominator = kFrameRateDenominator,
                                         .targetBitRate = kTargetBitRate,
                                         .peakBitRate = kPeakBitRate,
                                         .layerValue = kLayerValue};

SarnH264TaskBase* AsH264Task(SarnTask& task) { return dynamic_cast<SarnH264TaskBase*>(&task); }

}  // namespace

SarnH264ParameterSet::SarnH264ParameterSet() : SarnCodecParameterSet(kH264Traits) {}

SarnH264ParameterSet::~SarnH264ParameterSet() { ClearRanges(); }

Status SarnH264ParameterSet::Initialize(Device& device, bool encodeInstance) {
  SetEncodeInstance(encodeInstance);
  return InitializeSet(device);
}

Status SarnH264ParameterSet::GenerateParameterList(Device& device) {
  const SarnConfig* pConfig = device.GetSarnConfig();
  if (!pConfig) {
    ReportUnder("GenerateParameterList", __LINE__, "Invalid pointer.");
    return Status::Fail;
  }
  const EncodeCapabilities& caps = pConfig->GetCapabilities();
  const H264Conditions conditions{.fullRange = pConfig->IsFullParameterRangeEnabled(),
                                  .orva3 = pConfig->IsOrva3Engine(),
                                  .extendedRate = caps.extendedRateControl,
                                  .extendedSlices = caps.extendedParameters,
                                  .pictureRegions = caps.perPictureRegions,
                                  .formatConversion = caps.formatConversion,
                                  .throughput = caps.h264Throughput,
                                  .encodeInstance = IsEncodeInstance()};
  return BuildParameterList(*this, H264Rows(conditions), GetTraits().name, kCodecParameterIds);
}

uint32_t SarnH264ParameterSet::GetEngineOption(const SarnParameterDependant& dependant) {
  return Read(dependant, kEngineOption);
}

SarnH264SessionPackage SarnH264ParameterSet::BuildSession() {
  const auto d = SarnParameterDependant::Package(package_bit::kSession);
  SarnH264SessionPackage record{.valid = 1};
  const uint32_t width = Read(d, kWidth);
  const uint32_t height = Read(d, kHeight);
  record.alignedWidth = RoundUp(width, 16);
  record.alignedHeight = RoundUp(height, 16);
  record.lumaPitch = record.chromaPitch = RoundUp(record.alignedWidth, 256);
  record.extraColumns = record.alignedWidth - width;
  record.extraRows = record.alignedHeight - height;
  record.preencodeMode = KeepOnly(Read(d, kPreencodeMode), {1, 2, 4});
  record.preencodeChroma = ReadBool(d, kPreencodeChroma);
  record.engineInstance = IsEncodeInstance();
  return record;
}

SarnH264CodecToolsPackage SarnH264ParameterSet::BuildCodecTools() {
  const auto d = SarnParameterDependant::Package(package_bit::kCodecTools);
  SarnH264CodecToolsPackage record{};
  record.constrainedIntraPred = ReadBool(d, kConstrainedIntraPred);
  record.cabac = ReadBool(d, kCabac);
  record.cabacInitIdc = Read(d, kCabacInitIdc);
  record.parameter60 = ReadBool(d, kParameter60);
  record.parameter61 = ReadBool(d, kParameter61);
  record.profile = Read(d, kProfile);
  record.level = Read(d, kLevel);
  record.bPictures = Read(d, kMaxNumConsecutiveBPictures) > 0;
  record.bPictureWeightedPrediction = KeepOnly(Read(d, kBPictureWeightedPrediction), {1, 2});
  return record;
}

SarnH264EncodeTuningPackage SarnH264ParameterSet::BuildEncodeTuning() {
  const auto d = SarnParameterDependant::Package(package_bit::kEncodeTuning);
  constexpr uint32_t kLevelWithWiderSearch = 31;
  constexpr uint32_t kWiderSearch = 0x70;
  SarnH264EncodeTuningPackage record{};
  record.mode = KeepOnly(Read(d, kTuningMode), {1, 2, 3, 4, 5});
  record.parameter80 = ReadBool(d, kParameter80);
  for (uint32_t i = 0; i < record.values.size(); ++i) record.values[i] = Read(d, kFirstTuningValue + i);
  if (Read(d, kLevel) >= kLevelWithWiderSearch) record.values[8] |= kWiderSearch;
  record.parameter82 = ReadBool(d, kParameter82);
  record.parameter83 = Read(d, kParameter83);
  record.parameter84 = ReadBool(d, kParameter84);
  record.parameter85 = ReadBool(d, kParameter85);
  record.parameter86 = Read(d, kParameter86);
  record.parameter87 = Read(d, kParameter87);
  record.parameter88 = ReadBool(d, kParameter88);
  return record;
}

Status SarnH264ParameterSet::BuildPackage(uint32_t bit, Device&, SarnCommandPacker& packer) {
  SarnH264CommandPacker& h264 = *packer.GetH264Interface();
  switch (bit) {
    case package_bit::kSession: return h264.PackSessionInit(BuildSession());
    case package_bit::kEngineOption:
      return h264.PackParameterValue(GetEngineOption(SarnParameterDependant::Package(package_bit::kEngineOption)));
    case package_bit::kTemporalLayers: {
      const auto d = SarnParameterDependant::Package(bit);
      return h264.PackParameterPairA({Read(d, kMaxNumTemporalLayers), Read(d, kNumTemporalLayers)});
    }
    case package_bit::kSliceControl: {
      const auto d = SarnParameterDependant::Package(bit);
      return h264.PackParameterPairB({Read(d, kSliceMode) == 1, Read(d, kSliceSize)});
    }
    case package_bit::kCodecTools: return h264.PackParameterRecord(BuildCodecTools());
    case package_bit::kLoopFilter: {
      const auto d = SarnParameterDependant::Package(bit);
      SarnH264LoopFilterPackage record{};
      record.deblockingFilterDisabled = ReadBool(d, kDeblockingDisabled);
      record.alphaC0OffsetDiv2 = Read(d, kAlphaOffsetDiv2);
      record.betaOffsetDiv2 = Read(d, kBetaOffsetDiv2);
      return h264.PackParameterTriple(record);
    }
    case package_bit::kEncodeTuning: return h264.PackConfiguration(BuildEncodeTuning());
    case package_bit::kPreset: return h264.PackPreset(GetPreset());
    default: return Status::InvalidArgument;
  }
}

void SarnH264ParameterSet::BuildStaticSubset() {
  const auto d = SarnParameterDependant::Subset(subset_bit::kStatic);
  SarnH264StaticSubset& s = m_subsets.staticSubset;
  s.profile = Read(d, kProfile);
  s.level = Read(d, kLevel);
  s.constraintSetFlags = Read(d, kConstraintSetFlags);
  const uint32_t width = Read(d, kWidth);
  const uint32_t height = Read(d, kHeight);
  s.alignedWidth = RoundUp(width, 16);
  s.alignedHeight = RoundUp(height, 16);
  s.referencePictureLumaPitch = s.referencePictureChromaPitch = RoundUp(s.alignedWidth, 256);
  s.croppingLeft = 0;
  s.croppingRight = (s.alignedWidth - width) / 2;
  s.croppingTop = 0;
  s.croppingBottom = (s.alignedHeight - height) / 2;
  s.progressiveOnly = Read(d, kInterlaced) == 0;
  s.picOrderCntType = Read(d, kPicOrderCntType);
  s.constrainedIntraPredEnabled = ReadBool(d, kConstrainedIntraPred);
  s.enableCabac = ReadBool(d, kCabac);
  s.cabacInitIdc = Read(d, kCabacInitIdc);
  s.deblockingFilterDisabled = ReadBool(d, kDeblockingDisabled);
  s.alphaC0OffsetDiv2 = Read(d, kAlphaOffsetDiv2);
  s.betaOffsetDiv2 = Read(d, kBetaOffsetDiv2);
  s.gopType = Read(d, kGopType) == 1;
  s.gopSize = Read(d, kGopSize);
  s.gopSizeMin = Read(d, kGopSizeMin);
  s.gopSizeMax = Read(d, kGopSizeMax);
  s.headerInsertionMode = KeepOnly(Read(d, kHeaderInsertionMode), {1, 2});
  s.maxNumReferenceFrames = Read(d, kMaxNumReferenceFrames);
  s.maxNumLtrFrames = Read(d, kMaxNumLtrFrames);
  s.ltrMode = Read(d, kLtrMode) == 1;
  s.maxNumTemporalLayers = Read(d, kMaxNumTemporalLayers);
  s.maxNumSliceOutputs = Read(d, kMaxNumSliceOutputs);
  s.maxNumConsecutiveBPictures = Read(d, kMaxNumConsecutiveBPictures);
  s.bPictureWeightedPredictionMode = KeepOnly(Read(d, kBPictureWeightedPrediction), {1, 2});
  s.intraRefreshMode = KeepOnly(Read(d, kIntraRefreshMode), {1, 2});
  s.intraRefreshNumFrames = Read(d, kIntraRefreshNumFrames);
  s.preencodeMode = KeepOnly(Read(d, kPreencodeMode), {1, 2, 4});
  s.preencodeChromaEnabled = ReadBool(d, kPreencodeChroma);
  s.twoPassSearchCenterMapMode = KeepOnly(Read(d, kTwoPassSearchCenterMapMode), {1, 15});
  const uint32_t format = Read(d, kInputPictureFormat);
  s.inputPictureFormat = KeepOnly(format, {1, 2, 3, 4, 5, 6, 7, 8});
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
}

void SarnH264ParameterSet::BuildLayerInit(uint32_t layer) {
  m_subsets.rateControlLayerInit[layer] =
      BuildRateControlLayerInit(*this, kLayerRateIds, layer, m_subsets.rateControlSessionInit.rateControlMethod);
}

void SarnH264ParameterSet::BuildPerPicture(uint32_t layer) {
  const auto d = SarnParameterDependant::Subset(subset_bit::RateControlPerPicture(layer));
  m_subsets.rateControlPerPicture[layer] = {
      .iQp = Read(d, kIQp, layer),
      .pQp = Read(d, kPQp, layer),
      .iMinQp = Read(d, kIMinQp, layer),
      .iMaxQp = Read(d, kIMaxQp, layer),
      .pMinQp = Read(d, kPMinQp, layer),
      .pMaxQp = Read(d, kPMaxQp, layer),
      .parameter40 = Read(d, kParameter40, layer),
      .parameter47 = ReadBool(d, kParameter47, layer),
      .parameter48 = ReadBool(d, kParameter48, layer),
      .parameter49 = ReadBool(d, kParameter49, layer),
  };
}

void SarnH264ParameterSet::BuildSubset(uint32_t bit) {
  const auto d = SarnParameterDependant::Subset(bit);
  for (uint32_t layer = 0; layer < 4; ++layer) {
    if (bit == subset_bit::RateControlLayerInit(layer)) return BuildLayerInit(layer);
    if (bit == subset_bit::RateControlPerPicture(layer)) return BuildPerPicture(layer);
  }
  switch (bit) {
    case subset_bit::kStatic: return BuildStaticSubset();
    case subset_bit::kPictureControl:
      m_subsets.pictureControl = {.numTemporalLayers = Read(d, kNumTemporalLayers),
                                  .parameter123 = ReadBool(d, kParameter123),
                                  .parameter125 = Read(d, kParameter125),
                                  .parameter126 = ReadBool(d, kParameter126)};
      return;
    case subset_bit::kRateControlSessionInit:
      m_subsets.rateControlSessionInit = {
          .rateControlMethod = KeepOnly(Read(d, kRateControlMethod), {1, 2, 3, 4}),
          .parameter38 = Read(d, kParameter38),
          .parameter50 = KeepOnly(Read(d, kParameter50), {1, 2}),
          .parameter51 = Read(d, kParameter51),
          .parameter52 = Read(d, kParameter52),
          .twoPassSearchCenterMapMode = KeepOnly(Read(d, kTwoPassSearchCenterMapMode), {1, 15}),
          .parameter122 = Read(d, kParameter122),
      };
      return;
    case subset_bit::kPreAnalysisPerPicture: m_subsets.preAnalysisPerPicture = Read(d, kPreAnalysis) == 1; return;
    default: return;
  }
}

Status SarnH264ParameterSet::DeliverSubset(uint32_t bit, SarnTask& task) {
  SarnH264TaskBase* pTask = AsH264Task(task);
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

Status SarnH264ParameterSet::DeliverEncodeParam(SarnTask& task) {
  SarnH264TaskBase* pTask = AsH264Task(task);
  if (!pTask || !GetSurfacePool()) {
    ReportUnder("PushTask", __LINE__, "Invalid pointer.");
    return Status::InvalidArgument;
  }
  const auto d = SarnParameterDependant::Subset(subset_bit::kEncodeParam);
  SarnH264EncodeParam record{};
  Surface* pInput = ReadSurface(d, kInputSurface);
  SarnSurfacePtr pWrapper = pInput ? GetSurfacePool()->AcquireSurface(pInput) : nullptr;
  if (pInput && !pWrapper) return Status::OutOfMemory;
  record.parameter91 = Read(d, kParameter91);
  record.fieldMode = Read(d, kInterlaced) == 0 ? 0 : ReadBool(d, kParameter90) ? 2 : 1;
  record.parameter93 = KeepOnly(Read(d, kForceIdr), {1, 2, 3, 4, 5});
  record.pParameter92 = ReadSurface(d, kSurface92);
  record.pParameter131 = ReadSurface(d, kSurface131);
  record.pParameter105 = ReadSurface(d, kSurface105);
  record.pParameter106 = ReadSurface(d, kSurface106);
  record.parameter107 = KeepOnly(Read(d, kParameter107), {1, 2, 3, 4});
  record.pParameter129 = ReadSurface(d, kSurface129);
  record.parameter130 = Read(d, kParameter130) == 1;
  record.parameter94 = ReadBool(d, kParameter94);
  record.parameter95 = ReadBool(d, kParameter95);
  record.parameter23 = ReadBool(d, kParameter23);
  record.parameter24 = Read(d, kParameter24);
  record.parameter25 = Read(d, kParameter25);
  record.parameter26 = ReadBool(d, kParameter26);
  pTask->AddParamSubsetEncodeParam(&record, std::move(pWrapper));
  return Status::Ok;
}

void SarnH264ParameterSet::GetParameterSubsets(SarnH264ParameterSubsets* pSubsets) {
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
