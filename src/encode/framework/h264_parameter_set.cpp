/*
 * Describes an H.264 encoder's parameters as a table and turns their values into two outputs:
 * command packages, written through a packer, and parameter subsets, handed to tasks.
 * GenerateParameterList gathers what the device can do, and H264Rows shapes the table from it. The
 * builders read parameters under a dependant that names the package or subset being filled.
 * Subsets stay in m_subsets between building and delivery, and later steps read them back: the
 * layer records use the stored rate control method and the input check uses the stored picture
 * format, so those two subsets have to be built first.
 */
#include "encode/framework/h264_parameter_set.h"

#include "core/config/encoder_configs.h"
#include "core/device.h"
#include "encode/framework/codec_task.h"
#include "encode/framework/derived_ranges.h"
#include "encode/framework/parameter_ids.h"
#include "encode/framework/parameter_list.h"
#include "encode/framework/subset_rules.h"
#include "runtime/check.h"
#include "zyl/bits.h"

namespace zyl {

namespace h264p = h264_param;

namespace {

// Output ids come in two separate runs, 96 to 103 and 117 to 119; a single first-to-last pair
// would also take in the ids between them.
constexpr SarnCodecTraits kH264Traits{.name = "SarnH264ParameterSet",
                                      .bankSelector = h264p::kLayerSelector,
                                      .firstOutputId = 96,
                                      .lastOutputId = 103,
                                      .secondFirstOutputId = 117,
                                      .secondLastOutputId = 119};

// Gathers the device facts and the instance flag that alter the table, so H264Rows needs no access
// to the device itself.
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

// Builds the table in two passes: the lambdas make rows from literal limits, then a loop attaches
// what they have no argument for. A condition that does not hold narrows a row and does not drop
// it, so the same ids exist on every device.
std::vector<SarnParameterRow> H264Rows(const H264Conditions& c) {
  using enum SarnRowKind;
  const auto U = [](uint32_t id, uint32_t initial, uint32_t min, uint32_t max, bool isStatic, bool banked = false) {
    return SarnParameterRow{id, UnsignedMinMax, initial, min, max, {}, isStatic, banked};
  };
  // Signed limits are stored in the unsigned fields as two's complement, so -6 becomes 0xFFFFFFFA.
  // The row kind is what tells a reader to compare them as signed. These rows start at 0 and are
  // static.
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
  // Both lists admit the same two values; only the order in which a row lists them differs.
  const std::vector<uint32_t> trueFalse{1, 0}, falseTrue{0, 1};
  // True when the set was initialized for the encode instance and the device lacks extended rate
  // control. It affects one row, the two-pass search center map mode.
  const bool uhdRestricted = c.encodeInstance && !c.extendedRate;

  // Arguments run id, initial value, limits or list, static flag and, for U and B, the banked
  // flag. Keep the initial value inside its own limits when editing a row. Conditional limits may
  // leave one choice: without orva3, kMaxNumConsecutiveBPictures runs from 0 to 0, so B pictures
  // cannot be turned on, and without extended slices kMaxNumSliceOutputs is fixed at 1.
  std::vector<SarnParameterRow> rows = {
      U(h264p::kThroughput, c.throughput, c.throughput, c.throughput, true),
      L(h264p::kInputPictureFormat, 0,
        c.fullRange ? std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8} : std::vector<uint32_t>{0, 1}, true),
      L(h264p::kInterlaced, 0, {0, 1}, true),
      U(h264p::kWidth, 1920, 112, 4096, true),
      U(h264p::kHeight, 1088, 16, 4096, true),
      L(h264p::kProfile, 77, {66, 77, 100}, true),
      L(h264p::kLevel, 41, {10, 11, 12, 13, 20, 21, 22, 30, 31, 32, 40, 41, 42, 50, 51, 52}, true),
      U(h264p::kConstraintSetFlags, 4, 4, 255, true),
      U(h264p::kMaxNumReferenceFrames, 1, 1, 16, true),
      L(h264p::kPicOrderCntType, 0, {0, 2}, true),
      L(h264p::kPreencodeMode, 0, {0, 1, 2, 4}, true),
      B(h264p::kPreencodeChroma, false, trueFalse, true),
      U(h264p::kEngineOption, 0, 0, kAllValues, true),
      L(h264p::kSliceMode, 0, {0}, true),
      U(h264p::kSliceSize, 8160, 1, 34816, false),
      U(h264p::kMaxNumSliceOutputs, 1, 1, c.extendedSlices ? 256 : 1, true),
      L(h264p::kGopType, 0, {0, 1}, true),
      U(h264p::kGopSize, 0, 0, kAllButLastValue, true),
      U(h264p::kGopSizeMin, 0, 0, kAllButLastValue, true),
      U(h264p::kGopSizeMax, 16, 1, kAllButLastValue, true),
      L(h264p::kHeaderInsertionMode, 0, {0, 1, 2}, true),
      B(h264p::kParameter123, true, falseTrue, false),
      U(h264p::kMaxNumTemporalLayers, 1, 1, 4, true),
      U(h264p::kNumTemporalLayers, 1, 1, 4, false),
      U(h264p::kLayerSelector, 0, 0, 3, false),
      U(h264p::kMaxNumConsecutiveBPictures, 0, 0, c.orva3 ? kAllButLastValue : 0, true),
      U(h264p::kParameter125, 0, 0, c.orva3 ? kAllButLastValue : 0, false),
      B(h264p::kParameter126, false, trueFalse, false),
      L(h264p::kBPictureWeightedPrediction, 0, {0, 2}, true),
      U(h264p::kMaxNumLtrFrames, 0, 0, 16, true),
      B(h264p::kParameter23, false, trueFalse, false),
      U(h264p::kParameter24, 0, 0, 15, false),
      U(h264p::kParameter25, 0, 0, 65535, false),
      B(h264p::kParameter26, false, trueFalse, false),
      L(h264p::kLtrMode, 0, {0, 1}, true),
      L(h264p::kIntraRefreshMode, 0, {0, 1, 2}, true),
      U(h264p::kIntraRefreshNumFrames, 8, 1, 65535, true),
      B(h264p::kConstrainedIntraPred, false, falseTrue, true),
      B(h264p::kCabac, false, falseTrue, true),
      L(h264p::kCabacInitIdc, 0, {0, 1, 2}, true),
      B(h264p::kParameter60, true, falseTrue, true),
      B(h264p::kParameter61, true, falseTrue, true),
      L(h264p::kRateControlMethod, 0,
        c.pictureRegions ? std::vector<uint32_t>{0, 1, 2, 3, 4} : std::vector<uint32_t>{0, 1, 2, 3}, true),
      U(h264p::kParameter38, 0, 0, 100'000'000, true),
      U(h264p::kParameter39, 0, 0, 51, true),
      U(h264p::kFrameRateNumerator, 30, 1, 65535, false, true),
      U(h264p::kFrameRateDenominator, 1, 1, 65535, false, true),
      U(h264p::kTargetBitRate, 10'000'000, 1, kMaxBitRate, false, true),
      U(h264p::kPeakBitRate, 10'000'000, 1, kMaxBitRate, false, true),
      U(h264p::kLayerValue, 0, 0, kMaxBitRate, false, true),
      U(h264p::kParameter40, 0, 0, kMaxBitRate, false, true),
      U(h264p::kIMaxQp, 51, 0, 51, false, true),
      U(h264p::kIMinQp, 0, 0, 51, false, true),
      U(h264p::kIQp, 26, 0, 51, false, true),
      U(h264p::kPMaxQp, 51, 0, 51, false, true),
      U(h264p::kPMinQp, 0, 0, 51, false, true),
      U(h264p::kPQp, 26, 0, 51, false, true),
      B(h264p::kParameter47, false, falseTrue, false, true),
      B(h264p::kParameter48, false, falseTrue, false, true),
      B(h264p::kParameter49, true, falseTrue, false, true),
      L(h264p::kPreAnalysis, 0, {0, 1}, false),
      L(h264p::kParameter50, 0, c.formatConversion ? std::vector<uint32_t>{0, 1, 2} : std::vector<uint32_t>{0, 1},
        true),
      U(h264p::kParameter122, 6, 0, 10, true),
      U(h264p::kParameter51, 0, 0, 100, true),
      U(h264p::kParameter52, 0, 0, 51, true),
      L(h264p::kTwoPassSearchCenterMapMode, 0, {0, 1, 15}, true),
      B(h264p::kDeblockingDisabled, false, falseTrue, true),
      S(h264p::kAlphaOffsetDiv2, -6, 6),
      S(h264p::kBetaOffsetDiv2, -6, 6),
      S(56, -12, 12),
      S(57, -12, 12),
      L(h264p::kTuningMode, 1, {0, 1, 2, 3, 4, 5}, true),
      U(h264p::kFirstTuningValue, 4, 1, kAllValues, true),
      U(h264p::kFirstTuningValue + 1, 4, 1, kAllValues, true),
      U(h264p::kFirstTuningValue + 2, 16, 1, kAllValues, true),
      U(h264p::kFirstTuningValue + 3, 16, 1, kAllValues, true),
      U(h264p::kFirstTuningValue + 4, 4, 1, kAllValues, true),
      U(h264p::kFirstTuningValue + 5, 4, 1, kAllValues, true),
      U(h264p::kFirstTuningValue + 6, 16, 1, kAllValues, true),
      U(h264p::kFirstTuningValue + 7, 16, 1, kAllValues, true),
      U(h264p::kFirstTuningValue + 8, 0, 0, 65536, true),
      B(h264p::kParameter80, false, falseTrue, true),
      B(h264p::kParameter82, false, falseTrue, true),
      U(h264p::kParameter83, 0, 0, 3, true),
      B(h264p::kParameter84, false, falseTrue, true),
      B(h264p::kParameter85, false, falseTrue, true),
      S(h264p::kParameter86, -512, 511),
      S(h264p::kParameter87, -512, 511),
      B(h264p::kParameter88, false, falseTrue, true),
      A(h264p::kInputSurface),
      B(h264p::kParameter90, false, falseTrue, false),
      U(h264p::kParameter91, 0, 0, kAllValues, false),
      A(h264p::kSurface92),
      A(h264p::kSurface131),
      L(h264p::kForceIdr, 0, {0, 1, 2, 3, 4, 5}, false),
      B(h264p::kParameter94, false, falseTrue, false),
      B(h264p::kParameter95, false, falseTrue, false),
      A(h264p::kSurface129),
      L(h264p::kParameter130, 0, {0, 1}, false),
      A(h264p::kSurface105),
      A(h264p::kSurface106),
      L(h264p::kParameter107, 0, {0, 1, 2, 3, 4}, false),
      L(h264p::kInputColorVolume, 0, c.fullRange ? std::vector<uint32_t>{0, 1, 2, 3, 4} : std::vector<uint32_t>{0},
        true),
      L(h264p::kInputChromaSubsampling, 0, c.fullRange ? std::vector<uint32_t>{0, 1} : std::vector<uint32_t>{0}, true),
      L(h264p::kInputChromaLocation, 0, {0, 1}, true),
      L(h264p::kInputColorBitDepth, 0, c.fullRange ? std::vector<uint32_t>{0, 1, 2} : std::vector<uint32_t>{0}, true),
      L(h264p::kInputColorIntegerRange, 0, {0, 1}, true),
      L(h264p::kOutputColorVolume, 0, c.fullRange ? std::vector<uint32_t>{0, 1, 2, 3, 4} : std::vector<uint32_t>{0},
        true),
      L(h264p::kOutputChromaLocation, 0, {0, 1}, true),
      L(h264p::kOutputColorIntegerRange, 0, {0, 1}, true),
  };
  // Rows are found by id, not by position, so the table above can be reordered freely. Min-max
  // rows take pMinMaxBounds and list rows take pEnumBounds; the pointer has to match the row's
  // kind.
  for (SarnParameterRow& row : rows) {
    switch (row.id) {
      // The device dictates this value: its initial value, minimum and maximum are all
      // c.throughput, and the row is closed to writes as well.
      case h264p::kThroughput: row.writable = false; break;
      case h264p::kWidth: row.pMinMaxBounds = &SarnH264WidthRange; break;
      case h264p::kHeight: row.pMinMaxBounds = &SarnH264HeightRange; break;
      case h264p::kLevel: row.pEnumBounds = &SarnH264LevelRange; break;
      case h264p::kMaxNumReferenceFrames: row.pMinMaxBounds = &SarnH264RefFrameRange; break;
      case h264p::kTwoPassSearchCenterMapMode:
        // Without the restriction the row keeps its plain list of 0, 1 and 15.
        if (uhdRestricted) row.pEnumBounds = &SarnH264UhdRestrictedRange;
        break;
      default: break;
    }
  }
  return rows;
}

// Tells the shared BuildRateControlLayerInit which H.264 ids to read, so that one routine can
// serve codecs that number their parameters differently.
constexpr SarnLayerRateIds kH264LayerRateIds{.method = h264p::kRateControlMethod,
                                             .frameRateNumerator = h264p::kFrameRateNumerator,
                                             .frameRateDenominator = h264p::kFrameRateDenominator,
                                             .targetBitRate = h264p::kTargetBitRate,
                                             .peakBitRate = h264p::kPeakBitRate,
                                             .layerValue = h264p::kLayerValue};

// The cast goes through a pointer, so a task of another kind yields null where a reference cast
// would throw. The delivery methods test for that null.
SarnH264TaskBase* AsH264Task(SarnTask& task) { return dynamic_cast<SarnH264TaskBase*>(&task); }

}  // namespace

SarnH264ParameterSet::SarnH264ParameterSet() : SarnCodecParameterSet(kH264Traits) {}

// The body runs before m_subsets and the base class are destroyed, so the ranges are cleared while
// the whole object still exists.
SarnH264ParameterSet::~SarnH264ParameterSet() { ClearRanges(); }

// The flag is stored before the set is initialized because GenerateParameterList reads it through
// IsEncodeInstance to shape the table. Set afterwards, it would miss the list and still show up in
// the session package.
Status SarnH264ParameterSet::Initialize(Device& device, bool encodeInstance) {
  SetEncodeInstance(encodeInstance);
  return InitializeSet(device);
}

// Translates the device configuration into H264Conditions and builds the list from the resulting
// rows. A device without a configuration is reported and fails before its capabilities are
// touched; otherwise the status is that of BuildParameterList.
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
  return Read(dependant, h264p::kEngineOption);
}

// Reads the picture size under the session package's dependant and derives the padded layout from
// it. For 1920x1080 the aligned size is 1920x1088, both pitches are 2048, and there are 0 extra
// columns and 8 extra rows.
SarnH264SessionPackage SarnH264ParameterSet::BuildSession() {
  const auto d = SarnParameterDependant::Package(package_bit::kSession);
  SarnH264SessionPackage record{.valid = 1};
  const uint32_t width = Read(d, h264p::kWidth);
  const uint32_t height = Read(d, h264p::kHeight);
  // H.264 codes whole macroblocks of 16x16 luma samples, so both dimensions round up to a multiple
  // of 16. The pitch is then rounded from the aligned width, not from the requested one.
  record.alignedWidth = AlignUp(width, 16);
  record.alignedHeight = AlignUp(height, 16);
  record.lumaPitch = record.chromaPitch = AlignUp(record.alignedWidth, 256);
  record.extraColumns = record.alignedWidth - width;
  record.extraRows = record.alignedHeight - height;
  record.preencodeMode = KeepOnly(Read(d, h264p::kPreencodeMode), {1, 2, 4});
  record.preencodeChroma = ReadBool(d, h264p::kPreencodeChroma);
  record.engineInstance = IsEncodeInstance();
  return record;
}

SarnH264CodecToolsPackage SarnH264ParameterSet::BuildCodecTools() {
  const auto d = SarnParameterDependant::Package(package_bit::kCodecTools);
  SarnH264CodecToolsPackage record{};
  record.constrainedIntraPred = ReadBool(d, h264p::kConstrainedIntraPred);
  record.cabac = ReadBool(d, h264p::kCabac);
  record.cabacInitIdc = Read(d, h264p::kCabacInitIdc);
  record.parameter60 = ReadBool(d, h264p::kParameter60);
  record.parameter61 = ReadBool(d, h264p::kParameter61);
  record.profile = Read(d, h264p::kProfile);
  record.level = Read(d, h264p::kLevel);
  // The record wants a yes or no, so a limit of 2 consecutive B pictures becomes true and 0
  // becomes false.
  record.bPictures = Read(d, h264p::kMaxNumConsecutiveBPictures) > 0;
  record.bPictureWeightedPrediction = KeepOnly(Read(d, h264p::kBPictureWeightedPrediction), {1, 2});
  return record;
}

// RegisterTuningDependencies calls this and throws the record away, relying on the reads alone.
// Keep each read unconditional, or a parameter skipped on that call would go unregistered.
SarnH264EncodeTuningPackage SarnH264ParameterSet::BuildEncodeTuning() {
  const auto d = SarnParameterDependant::Package(package_bit::kEncodeTuning);
  constexpr uint32_t kLevelWithWiderSearch = 31;
  constexpr uint32_t kWiderSearch = 0x70;
  SarnH264EncodeTuningPackage record{};
  record.mode = KeepOnly(Read(d, h264p::kTuningMode), {1, 2, 3, 4, 5});
  record.parameter80 = ReadBool(d, h264p::kParameter80);
  // The tuning values are addressed as consecutive ids from kFirstTuningValue. The table declares
  // offsets 0 to 8, so the array and those rows have to grow together.
  for (uint32_t i = 0; i < record.values.size(); ++i) record.values[i] = Read(d, h264p::kFirstTuningValue + i);
  // From level 3.1 up, bits 4 to 6 of the last value are forced on and its other bits are kept: a
  // configured 1 becomes 0x71 at level 31 and stays 1 at level 30. This has to follow the loop,
  // which would otherwise overwrite the result.
  if (Read(d, h264p::kLevel) >= kLevelWithWiderSearch) record.values[8] |= kWiderSearch;
  record.parameter82 = ReadBool(d, h264p::kParameter82);
  record.parameter83 = Read(d, h264p::kParameter83);
  record.parameter84 = ReadBool(d, h264p::kParameter84);
  record.parameter85 = ReadBool(d, h264p::kParameter85);
  record.parameter86 = Read(d, h264p::kParameter86);
  record.parameter87 = Read(d, h264p::kParameter87);
  record.parameter88 = ReadBool(d, h264p::kParameter88);
  return record;
}

// Packs the one package that the bit names and returns the packer's status; a bit with no case
// gives InvalidArgument and packs nothing. The interface is dereferenced without a test, so
// HasPackagingInterface must have been true for this packer.
Status SarnH264ParameterSet::BuildPackage(uint32_t bit, Device&, SarnCommandPacker& packer) {
  SarnH264CommandPacker& h264 = *packer.GetH264Interface();
  switch (bit) {
    case package_bit::kSession: return h264.PackSessionInit(BuildSession());
    case package_bit::kEngineOption:
      return h264.PackParameterValue(GetEngineOption(SarnParameterDependant::Package(package_bit::kEngineOption)));
    // The braces give the dependant its own scope; without them the later case labels would jump
    // past its initialization, which C++ rejects.
    case package_bit::kTemporalLayers: {
      const auto d = SarnParameterDependant::Package(bit);
      return h264.PackParameterPairA({Read(d, h264p::kMaxNumTemporalLayers), Read(d, h264p::kNumTemporalLayers)});
    }
    case package_bit::kSliceControl: {
      const auto d = SarnParameterDependant::Package(bit);
      return h264.PackParameterPairB({Read(d, h264p::kSliceMode) == 1, Read(d, h264p::kSliceSize)});
    }
    case package_bit::kCodecTools: return h264.PackParameterRecord(BuildCodecTools());
    case package_bit::kLoopFilter: {
      const auto d = SarnParameterDependant::Package(bit);
      SarnH264LoopFilterPackage record{};
      record.deblockingFilterDisabled = ReadBool(d, h264p::kDeblockingDisabled);
      record.alphaC0OffsetDiv2 = Read(d, h264p::kAlphaOffsetDiv2);
      record.betaOffsetDiv2 = Read(d, h264p::kBetaOffsetDiv2);
      return h264.PackParameterTriple(record);
    }
    case package_bit::kEncodeTuning: return h264.PackConfiguration(BuildEncodeTuning());
    // The preset is a property of the set and not a parameter in the table, so no dependant is
    // involved.
    case package_bit::kPreset: return h264.PackPreset(GetPreset());
    default: return Status::InvalidArgument;
  }
}

// Fills the stored subset field by field instead of assigning a fresh one, because the front end
// keeps its VUI words in the same structure through GetStaticSubset. Assigning a whole new value
// here would erase them.
void SarnH264ParameterSet::BuildStaticSubset() {
  const auto d = SarnParameterDependant::Subset(subset_bit::kStatic);
  SarnH264StaticSubset& s = m_subsets.staticSubset;
  s.profile = Read(d, h264p::kProfile);
  s.level = Read(d, h264p::kLevel);
  s.constraintSetFlags = Read(d, h264p::kConstraintSetFlags);
  const uint32_t width = Read(d, h264p::kWidth);
  const uint32_t height = Read(d, h264p::kHeight);
  s.alignedWidth = AlignUp(width, 16);
  s.alignedHeight = AlignUp(height, 16);
  // Same derivation as in BuildSession. Change both together, or the session package and the
  // static subset would describe different pitches.
  s.referencePictureLumaPitch = s.referencePictureChromaPitch = AlignUp(s.alignedWidth, 256);
  s.croppingLeft = 0;
  // The padding lies at the right and bottom, so left and top stay 0. Cropping is counted in units
  // of two luma samples: 1080 rows padded to 1088 give a bottom crop of 4. The halving is exact
  // for even differences.
  s.croppingRight = (s.alignedWidth - width) / 2;
  s.croppingTop = 0;
  s.croppingBottom = (s.alignedHeight - height) / 2;
  s.progressiveOnly = Read(d, h264p::kInterlaced) == 0;
  s.picOrderCntType = Read(d, h264p::kPicOrderCntType);
  s.constrainedIntraPredEnabled = ReadBool(d, h264p::kConstrainedIntraPred);
  s.enableCabac = ReadBool(d, h264p::kCabac);
  s.cabacInitIdc = Read(d, h264p::kCabacInitIdc);
  s.deblockingFilterDisabled = ReadBool(d, h264p::kDeblockingDisabled);
  s.alphaC0OffsetDiv2 = Read(d, h264p::kAlphaOffsetDiv2);
  s.betaOffsetDiv2 = Read(d, h264p::kBetaOffsetDiv2);
  s.gopType = Read(d, h264p::kGopType) == 1;
  s.gopSize = Read(d, h264p::kGopSize);
  s.gopSizeMin = Read(d, h264p::kGopSizeMin);
  s.gopSizeMax = Read(d, h264p::kGopSizeMax);
  s.headerInsertionMode = KeepOnly(Read(d, h264p::kHeaderInsertionMode), {1, 2});
  s.maxNumReferenceFrames = Read(d, h264p::kMaxNumReferenceFrames);
  s.maxNumLtrFrames = Read(d, h264p::kMaxNumLtrFrames);
  s.ltrMode = Read(d, h264p::kLtrMode) == 1;
  s.maxNumTemporalLayers = Read(d, h264p::kMaxNumTemporalLayers);
  s.maxNumSliceOutputs = Read(d, h264p::kMaxNumSliceOutputs);
  s.maxNumConsecutiveBPictures = Read(d, h264p::kMaxNumConsecutiveBPictures);
  s.bPictureWeightedPredictionMode = KeepOnly(Read(d, h264p::kBPictureWeightedPrediction), {1, 2});
  s.intraRefreshMode = KeepOnly(Read(d, h264p::kIntraRefreshMode), {1, 2});
  s.intraRefreshNumFrames = Read(d, h264p::kIntraRefreshNumFrames);
  s.preencodeMode = KeepOnly(Read(d, h264p::kPreencodeMode), {1, 2, 4});
  s.preencodeChromaEnabled = ReadBool(d, h264p::kPreencodeChroma);
  s.twoPassSearchCenterMapMode = KeepOnly(Read(d, h264p::kTwoPassSearchCenterMapMode), {1, 15});
  // The value is needed twice: filtered for the subset, where DeliverEncodeParam later tests it
  // for 0, and unfiltered for the color mapping.
  const uint32_t format = Read(d, h264p::kInputPictureFormat);
  s.inputPictureFormat = KeepOnly(format, {1, 2, 3, 4, 5, 6, 7, 8});
  // The result is written straight into s. Designated initializers have to follow the order in
  // which the members are declared, so new entries cannot simply be appended.
  MapColorFields({.format = format,
                  .inputColorVolume = Read(d, h264p::kInputColorVolume),
                  .inputColorIntegerRange = Read(d, h264p::kInputColorIntegerRange),
                  .inputChromaSubsampling = Read(d, h264p::kInputChromaSubsampling),
                  .inputChromaLocation = Read(d, h264p::kInputChromaLocation),
                  .inputColorBitDepth = Read(d, h264p::kInputColorBitDepth),
                  .outputColorVolume = Read(d, h264p::kOutputColorVolume),
                  .outputChromaLocation = Read(d, h264p::kOutputChromaLocation),
                  .outputColorIntegerRange = Read(d, h264p::kOutputColorIntegerRange)},
                 s);
}

// Takes the rate control method from the stored session record, so kRateControlSessionInit has to
// be built before a layer's subset. In the other order the layer would be computed from the method
// left by an earlier build, or from the initial one.
void SarnH264ParameterSet::BuildLayerInit(uint32_t layer) {
  m_subsets.rateControlLayerInit[layer] =
      BuildRateControlLayerInit(*this, kH264LayerRateIds, layer, m_subsets.rateControlSessionInit.rateControlMethod);
}

// The third argument of each read selects the layer's bank; the ids used here are the ones marked
// as banked in the table. The dependant is also per layer, which ties a change in one bank to that
// layer's subset.
void SarnH264ParameterSet::BuildPerPicture(uint32_t layer) {
  const auto d = SarnParameterDependant::Subset(subset_bit::RateControlPerPicture(layer));
  m_subsets.rateControlPerPicture[layer] = {
      .iQp = Read(d, h264p::kIQp, layer),
      .pQp = Read(d, h264p::kPQp, layer),
      .iMinQp = Read(d, h264p::kIMinQp, layer),
      .iMaxQp = Read(d, h264p::kIMaxQp, layer),
      .pMinQp = Read(d, h264p::kPMinQp, layer),
      .pMaxQp = Read(d, h264p::kPMaxQp, layer),
      .parameter40 = Read(d, h264p::kParameter40, layer),
      .parameter47 = ReadBool(d, h264p::kParameter47, layer),
      .parameter48 = ReadBool(d, h264p::kParameter48, layer),
      .parameter49 = ReadBool(d, h264p::kParameter49, layer),
  };
}

// Recomputes the part of m_subsets that one bit stands for. A bit that matches nothing leaves the
// stored subsets unchanged.
void SarnH264ParameterSet::BuildSubset(uint32_t bit) {
  const auto d = SarnParameterDependant::Subset(bit);
  // The layer bits come from functions of the layer number, so they are matched by trying the four
  // layers, the same 0 to 3 that kLayerSelector admits.
  for (uint32_t layer = 0; layer < 4; ++layer) {
    if (bit == subset_bit::RateControlLayerInit(layer)) return BuildLayerInit(layer);
    if (bit == subset_bit::RateControlPerPicture(layer)) return BuildPerPicture(layer);
  }
  switch (bit) {
    case subset_bit::kStatic: return BuildStaticSubset();
    case subset_bit::kPictureControl:
      m_subsets.pictureControl = {.numTemporalLayers = Read(d, h264p::kNumTemporalLayers),
                                  .parameter123 = ReadBool(d, h264p::kParameter123),
                                  .parameter125 = Read(d, h264p::kParameter125),
                                  .parameter126 = ReadBool(d, h264p::kParameter126)};
      return;
    case subset_bit::kRateControlSessionInit:
      // Replaces the whole record. Its rateControlMethod is the value that BuildLayerInit picks up
      // afterwards.
      m_subsets.rateControlSessionInit = {
          .rateControlMethod = KeepOnly(Read(d, h264p::kRateControlMethod), {1, 2, 3, 4}),
          .parameter38 = Read(d, h264p::kParameter38),
          .parameter50 = KeepOnly(Read(d, h264p::kParameter50), {1, 2}),
          .parameter51 = Read(d, h264p::kParameter51),
          .parameter52 = Read(d, h264p::kParameter52),
          .twoPassSearchCenterMapMode = KeepOnly(Read(d, h264p::kTwoPassSearchCenterMapMode), {1, 15}),
          .parameter122 = Read(d, h264p::kParameter122),
      };
      return;
    case subset_bit::kPreAnalysisPerPicture:
      m_subsets.preAnalysisPerPicture = Read(d, h264p::kPreAnalysis) == 1;
      return;
    default: return;
  }
}

// Sends what BuildSubset last stored and computes nothing itself, so a changed parameter reaches
// the task only after its subset has been rebuilt.
Status SarnH264ParameterSet::DeliverSubset(uint32_t bit, SarnTask& task) {
  SarnH264TaskBase* pTask = AsH264Task(task);
  if (!pTask) {
    ReportUnder("PushTask", __LINE__, "Invalid pointer.");
    return Status::InvalidArgument;
  }
  return DeliverStoredSubset(bit, *pTask, m_subsets);
}

// Builds the per-picture record on the spot, since it is not kept in m_subsets. A missing input
// surface is accepted: the checks are skipped and the task receives a null wrapper.
Status SarnH264ParameterSet::DeliverEncodeParam(SarnTask& task) {
  SarnH264TaskBase* pTask = AsH264Task(task);
  if (!pTask || !GetSurfacePool()) {
    ReportUnder("PushTask", __LINE__, "Invalid pointer.");
    return Status::InvalidArgument;
  }
  const auto d = SarnParameterDependant::Subset(subset_bit::kEncodeParam);
  SarnH264EncodeParam record{};
  Surface* pInput = ReadSurface(d, h264p::kInputSurface);
  // A field is coded from every second row of the input frame.
  const uint32_t rows = GetCommittedIntValue({h264p::kHeight}) * (GetCommittedIntValue({h264p::kInterlaced}) ? 2 : 1);
  // For an interlaced session with a coded height of 544, the input must have 1088 rows. The size
  // and format checks come before the pool is asked for a wrapper, so a refused picture takes
  // nothing from it.
  if (pInput && !ZYL_CHECK(CoversPicture(*pInput, GetCommittedIntValue({h264p::kWidth}), rows),
                           "The input picture is smaller than the coded picture.")) {
    return Status::InvalidArgument;
  }
  // An input of no named format is not converted: the engine reads it as 8-bit 4:2:0.
  if (pInput && m_subsets.staticSubset.inputPictureFormat == 0 &&
      !ZYL_CHECK(pInput->IsNv12Format(), "The input picture is not 8-bit 4:2:0 and the session converts nothing.")) {
    return Status::InvalidArgument;
  }
  SarnSurfacePtr pWrapper = pInput ? GetSurfacePool()->AcquireSurface(pInput) : nullptr;
  // A null wrapper is normal without an input; with one, it means that the pool could not supply
  // it.
  if (pInput && !pWrapper) return Status::OutOfMemory;
  record.parameter91 = Read(d, h264p::kParameter91);
  // Progressive sessions give 0 without reading kParameter90. Interlaced ones give 1 when that
  // flag is clear and 2 when it is set.
  record.fieldMode = Read(d, h264p::kInterlaced) == 0 ? 0 : ReadBool(d, h264p::kParameter90) ? 2 : 1;
  record.parameter93 = KeepOnly(Read(d, h264p::kForceIdr), {1, 2, 3, 4, 5});
  // These surfaces go along as plain pointers; the input picture alone gets a pool wrapper.
  record.extras = {.pExtraOutputPicture = ReadSurface(d, h264p::kSurface92),
                   .pExtraInputPicture = ReadSurface(d, h264p::kSurface131),
                   .pExtraInputBuffer = ReadSurface(d, h264p::kSurface105),
                   .pQpMap = ReadSurface(d, h264p::kSurface106),
                   .qpMapUse = KeepOnly(Read(d, h264p::kParameter107), {1, 2, 3, 4}),
                   .pExtraOutputBuffer = ReadSurface(d, h264p::kSurface129),
                   .extraOutputBufferUse = Read(d, h264p::kParameter130) == 1};
  record.parameter94 = ReadBool(d, h264p::kParameter94);
  record.parameter95 = ReadBool(d, h264p::kParameter95);
  record.parameter23 = ReadBool(d, h264p::kParameter23);
  record.parameter24 = Read(d, h264p::kParameter24);
  record.parameter25 = Read(d, h264p::kParameter25);
  record.parameter26 = ReadBool(d, h264p::kParameter26);
  // The record is a local, so the task has to copy what it needs during the call. Ownership of the
  // wrapper moves to the task.
  pTask->AddParamSubsetEncodeParam(&record, std::move(pWrapper));
  return Status::Ok;
}

void SarnH264ParameterSet::GetParameterSubsets(SarnH264ParameterSubsets* pSubsets) {
  if (!pSubsets) {
    ReportUnder("GetParameterSubsets", __LINE__, "Invalid pointer.");
    return;
  }
  // Recomputing before the copy keeps the caller from receiving subsets that predate the latest
  // parameter values.
  ComputeAllSubsets();
  *pSubsets = m_subsets;
}

}  // namespace zyl
