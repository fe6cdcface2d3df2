/*
 * Does for HEVC what a parameter table and a set of builders can do for a codec: it lists the
 * parameters with limits fitted to the device, reads their values, and produces command packages
 * for a packer and subsets for tasks. Subset builders write into m_subsets and the delivery
 * methods send from there, while the per-picture record is assembled at delivery. That record's
 * input checks depend on the packing and bit depth in the stored static subset, and the layer
 * records depend on the stored rate control method, so both must be built beforehand.
 */
#include "encode/framework/hevc_parameter_set.h"

#include "core/config/encoder_configs.h"
#include "core/device.h"
#include "core/surface/plane.h"
#include "core/surface/surface.h"
#include "encode/framework/codec_task.h"
#include "encode/framework/derived_ranges.h"
#include "encode/framework/level_tables.h"
#include "encode/framework/parameter_ids.h"
#include "encode/framework/parameter_list.h"
#include "encode/framework/subset_rules.h"
#include "runtime/check.h"
#include "zyl/bits.h"

namespace zyl {

namespace hevcp = hevc_param;

namespace {

// The second run of output ids goes from 1 to 0. With its first id above its last it contains
// nothing, which leaves 100 to 107 as the output ids.
constexpr SarnCodecTraits kHevcTraits{.name = "SarnHevcParameterSet",
                                      .bankSelector = hevcp::kLayerSelector,
                                      .firstOutputId = 100,
                                      .lastOutputId = 107,
                                      .secondFirstOutputId = 1,
                                      .secondLastOutputId = 0};

// The facts on which the limits in HevcRows depend, read once from the configuration by
// GenerateParameterList. A new device-dependent limit needs its condition added here and filled in
// there.
struct HevcConditions {
  bool fullRange;       // F
  bool orva2;           // E2
  bool orva3;           // E3
  bool extendedSlices;  // B
  bool qpMap;           // Q
  bool encode8K;        // K
  // Serves as initial value, minimum and maximum of one row, which pins that parameter to the
  // device's figure.
  uint32_t throughput;  // V16
};

// Produces the full table for one device. The conditions change the limits, lists and one initial
// value, but not which rows exist, so code that reads an id need not ask what the device supports.
std::vector<SarnParameterRow> HevcRows(const HevcConditions& c) {
  using enum SarnRowKind;
  using Values = std::vector<uint32_t>;
  // Makes a row with an unsigned range and an empty value list. The banked flag defaults to false;
  // the rows that set it hold a separate value for each temporal layer.
  const auto U = [](uint32_t id, uint32_t initial, uint32_t min, uint32_t max, bool isStatic, bool banked = false) {
    return SarnParameterRow{id, UnsignedMinMax, initial, min, max, {}, isStatic, banked};
  };
  // The casts keep the bit pattern, so a limit of -12 is stored as 0xFFFFFFF4 and reads correctly
  // only as a signed number, as the row's kind says.
  const auto S = [](uint32_t id, int32_t min, int32_t max) {
    return SarnParameterRow{id, SignedMinMax, 0, static_cast<uint32_t>(min), static_cast<uint32_t>(max), {}, true};
  };
  // List rows leave both limits at 0 because the list alone decides what is admitted. None of them
  // is banked.
  const auto L = [](uint32_t id, uint32_t initial, Values values, bool isStatic) {
    return SarnParameterRow{id, UnsignedList, initial, 0, 0, std::move(values), isStatic, false};
  };
  const auto B = [](uint32_t id, bool initial, Values values, bool isStatic, bool banked = false) {
    return SarnParameterRow{id, BoolList, initial, 0, 0, std::move(values), isStatic, banked};
  };
  // Surface rows carry no limits, list or starting number, and they are not static, since a
  // surface can change from picture to picture.
  const auto A = [](uint32_t id) { return SarnParameterRow{id, Surface, 0, 0, 0, {}, false, false}; };
  const Values trueFalse{1, 0}, falseTrue{0, 1};
  // Decides the SAO row. On either of these engines SAO starts enabled and can be switched both
  // ways; elsewhere the list holds just 1, so SAO stays disabled.
  const bool newer = c.orva2 || c.orva3;
  // Shared by the input and output color volume rows, so the two sides offer the same choices.
  const Values fiveVolumes = c.fullRange ? Values{0, 1, 2, 3, 4} : Values{0};

  // Where conditions are nested, fullRange wins over orva2: the input format list has nine entries
  // with fullRange, 0, 1 and 4 with orva2 alone, and 0 and 1 otherwise. 8K support raises the size
  // limits and the slice limits together. Rows with bare numbers are read by the same numbers in
  // BuildEncodeTuning, so renumbering one means changing both places.
  std::vector<SarnParameterRow> rows = {
      U(hevcp::kThroughput, c.throughput, c.throughput, c.throughput, true),
      L(hevcp::kInputPictureFormat, 0,
        c.fullRange ? Values{0, 1, 4, 2, 3, 5, 6, 7, 8}
        : c.orva2   ? Values{0, 1, 4}
                    : Values{0, 1},
        true),
      U(hevcp::kWidth, 1920, 192, c.encode8K ? 8192 : 4096, true),
      U(hevcp::kHeight, 1088, 128, c.encode8K ? 4352 : 4096, true),
      L(3, 1, {1, 2}, true),
      L(hevcp::kTier, 0, {0, 1}, true),
      L(hevcp::kLevel, 186, {30, 60, 63, 90, 93, 120, 123, 150, 153, 156, 180, 183, 186}, true),
      U(6, 1, 1, 16, true),
      L(hevcp::kCtbSize, 64, {64}, true),
      L(hevcp::kMinimumCuSize, 8, {8}, true),
      L(hevcp::kPreencodeMode, 0, {0, 1, 2, 4}, true),
      B(hevcp::kPreencodeChroma, false, trueFalse, true),
      U(hevcp::kEngineOption, 0, 0, kAllValues, true),
      L(hevcp::kSliceMode, 0, {0}, true),
      U(hevcp::kSliceSize, 510, 1, c.encode8K ? 8704 : 2176, false),
      U(hevcp::kParameter13, 510, 1, c.encode8K ? 8704 : 2176, true),
      U(hevcp::kMaxNumSliceOutputs, 1, 1, c.extendedSlices ? 64 : 1, true),
      L(hevcp::kGopType, 0, {0, 1}, true),
      U(hevcp::kNumGopsPerIdr, 1, 0, 65535, true),
      U(hevcp::kGopSize, 0, 0, kAllButLastValue, true),
      U(hevcp::kGopSizeMin, 0, 0, kAllButLastValue, true),
      U(hevcp::kGopSizeMax, 16, 1, kAllButLastValue, true),
      L(hevcp::kHeaderInsertionMode, 0, {0, 1, 2}, true),
      B(hevcp::kParameter127, true, falseTrue, false),
      U(hevcp::kMaxNumTemporalLayers, 1, 1, 4, true),
      U(hevcp::kNumTemporalLayers, 1, 1, 4, false),
      B(23, true, trueFalse, true),
      B(24, true, trueFalse, true),
      U(hevcp::kLayerSelector, 0, 0, 3, false),
      U(hevcp::kMaxNumLtrFrames, 0, 0, 16, true),
      B(hevcp::kParameter27, false, trueFalse, false),
      U(hevcp::kParameter28, 0, 0, 15, false),
      U(hevcp::kParameter29, 0, 0, 65535, false),
      B(hevcp::kParameter30, false, trueFalse, false),
      L(hevcp::kLtrMode, 0, {0, 1}, true),
      L(hevcp::kIntraRefreshMode, 0, {0, 1, 2}, true),
      U(hevcp::kIntraRefreshNumFrames, 8, 1, 65535, true),
      B(hevcp::kAmp, true, falseTrue, true),
      B(hevcp::kStrongIntraSmoothing, false, falseTrue, true),
      B(hevcp::kConstrainedIntraPred, false, falseTrue, true),
      L(hevcp::kParallelMergeLevel, 4, {64, 32, 16, 8, 4}, true),
      L(hevcp::kParameter37, 0, {0, 1, 2}, true),
      U(hevcp::kMaxNumMergeCand, 5, 1, 5, true),
      B(hevcp::kParameter68, true, falseTrue, true),
      B(hevcp::kParameter69, true, falseTrue, true),
      L(hevcp::kRateControlMethod, 0, {0, 1, 2, 3}, true),
      U(hevcp::kParameter45, 0, 0, 100'000'000, true),
      U(46, 0, 0, 51, true),
      U(hevcp::kFrameRateNumerator, 30, 1, 65535, false, true),
      U(hevcp::kFrameRateDenominator, 1, 1, 65535, false, true),
      U(hevcp::kTargetBitRate, 10'000'000, 1, kMaxBitRate, false, true),
      U(hevcp::kPeakBitRate, 10'000'000, 1, kMaxBitRate, false, true),
      U(hevcp::kLayerValue, 0, 0, kMaxBitRate, false, true),
      U(hevcp::kParameter47, 0, 0, kMaxBitRate, false, true),
      U(hevcp::kIMaxQp, 51, 0, 51, false, true),
      U(hevcp::kIMinQp, 0, 0, 51, false, true),
      U(hevcp::kIQp, 26, 0, 51, false, true),
      U(hevcp::kPMaxQp, 51, 0, 51, false, true),
      U(hevcp::kPMinQp, 0, 0, 51, false, true),
      U(hevcp::kPQp, 26, 0, 51, false, true),
      U(hevcp::kParameter54, 0, 0, 2, false, true),
      B(hevcp::kParameter55, false, falseTrue, false, true),
      B(hevcp::kParameter56, true, falseTrue, false, true),
      L(hevcp::kPreAnalysis, 0, {0, 1}, false),
      L(hevcp::kParameter57, 0, {0, 1}, true),
      U(hevcp::kParameter126, 6, 0, 10, true),
      U(hevcp::kParameter58, 0, 0, 100, true),
      U(hevcp::kParameter59, 0, 0, 51, true),
      L(hevcp::kTwoPassSearchCenterMapMode, 0, {0, 1, 15}, true),
      B(hevcp::kDeblockingDisabled, false, falseTrue, true),
      B(hevcp::kLoopFilterAcrossSlices, false, falseTrue, true),
      S(hevcp::kBetaOffsetDiv2, -6, 6),
      S(hevcp::kTcOffsetDiv2, -6, 6),
      S(hevcp::kCbQpOffset, -12, 12),
      S(hevcp::kCrQpOffset, -12, 12),
      B(hevcp::kSaoDisabled, !newer, newer ? trueFalse : Values{1}, true),
      L(hevcp::kTuningMode, 2, {0, 2, 1, 3}, true),
      B(hevcp::kParameter67, false, falseTrue, true),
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
      A(hevcp::kInputSurface),
      U(hevcp::kParameter95, 0, 0, kAllValues, false),
      A(hevcp::kSurface96),
      A(hevcp::kSurface131),
      L(hevcp::kParameter97, 0, {0, 1, 2, 3, 4}, false),
      B(hevcp::kParameter98, false, falseTrue, false),
      B(hevcp::kParameter99, false, falseTrue, false),
      A(hevcp::kSurface129),
      L(hevcp::kParameter130, 0, {0, 1}, false),
      A(hevcp::kSurface109),
      A(hevcp::kSurface111),
      L(hevcp::kQpMap, 0, c.qpMap ? Values{0, 1, 2, 3, 4} : Values{0}, false),
      L(hevcp::kInputColorVolume, 0, fiveVolumes, true),
      L(hevcp::kInputChromaSubsampling, 0, c.fullRange ? Values{0, 1} : Values{0}, true),
      L(hevcp::kInputChromaLocation, 0, {0, 1}, true),
      L(hevcp::kInputColorBitDepth, 0,
        c.fullRange ? Values{0, 1, 2}
        : c.orva2   ? Values{0, 1}
                    : Values{0},
        true),
      L(hevcp::kInputColorIntegerRange, 0, {0, 1}, true),
      L(hevcp::kOutputColorVolume, 0, fiveVolumes, true),
      L(hevcp::kOutputChromaLocation, 0, {0, 1}, true),
      L(hevcp::kOutputColorBitDepth, 0, c.fullRange || c.orva2 ? Values{0, 1} : Values{0}, true),
      L(hevcp::kOutputColorIntegerRange, 0, {0, 1}, true),
  };
  // Attaches what the row lambdas cannot express. Width and height are range rows and take
  // pMinMaxBounds; level is a list row and takes pEnumBounds. A row whose id is not named here
  // keeps just its literal limits.
  for (SarnParameterRow& row : rows) {
    if (row.id == hevcp::kThroughput) row.writable = false;
    if (row.id == hevcp::kWidth) row.pMinMaxBounds = &SarnHevcWidthRange;
    if (row.id == hevcp::kHeight) row.pMinMaxBounds = &SarnHevcHeightRange;
    if (row.id == hevcp::kLevel) row.pEnumBounds = &SarnHevcLevelRange;
  }
  return rows;
}

// Maps the roles that the shared layer routine knows, such as target and peak bit rate, to the
// HEVC ids.
constexpr SarnLayerRateIds kHevcLayerRateIds{.method = hevcp::kRateControlMethod,
                                             .frameRateNumerator = hevcp::kFrameRateNumerator,
                                             .frameRateDenominator = hevcp::kFrameRateDenominator,
                                             .targetBitRate = hevcp::kTargetBitRate,
                                             .peakBitRate = hevcp::kPeakBitRate,
                                             .layerValue = hevcp::kLayerValue};

// Gives null for a task that is not an HEVC one, which the callers turn into InvalidArgument.
SarnHevcTaskBase* AsHevcTask(SarnTask& task) { return dynamic_cast<SarnHevcTaskBase*>(&task); }

}  // namespace

SarnHevcParameterSet::SarnHevcParameterSet() : SarnCodecParameterSet(kHevcTraits) {}

// Clears the ranges here, while the derived part of the object is still intact; the base
// destructor runs after this body.
SarnHevcParameterSet::~SarnHevcParameterSet() { ClearRanges(); }

// Stops with Fail when the device has no configuration, since each condition below comes from it.
// The status of BuildParameterList is passed on, so a list that cannot be built fails the caller
// too.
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
                                  .qpMap = pConfig->IsQpMapEnabled(),
                                  .encode8K = pConfig->Is8KEncodingEnabled(),
                                  .throughput = caps.hevcThroughput};
  return BuildParameterList(*this, HevcRows(conditions), GetTraits().name, kCodecParameterIds);
}

// Chooses between the value in force and the one that is set but not yet committed. Width and
// height both go through here, so the flag means the same thing for each of them.
uint32_t SarnHevcParameterSet::ReadSide(const SarnParameterDependant& dependant, uint32_t id, bool committed) {
  return committed ? Read(dependant, id) : ReadPending(dependant, id);
}

uint32_t SarnHevcParameterSet::GetPictureWidth(const SarnParameterDependant& dependant, bool committed) {
  return ReadSide(dependant, hevcp::kWidth, committed);
}

uint32_t SarnHevcParameterSet::GetPictureHeight(const SarnParameterDependant& dependant, bool committed) {
  return ReadSide(dependant, hevcp::kHeight, committed);
}

// The rate is kept per bank as a fraction, initially 30 over 1. Pass the same bank here and to
// GetFrameRateDenominator, or the two halves may belong to different layers.
uint32_t SarnHevcParameterSet::GetFrameRateNumerator(const SarnParameterDependant& dependant, uint32_t bank) {
  return Read(dependant, hevcp::kFrameRateNumerator, bank);
}

uint32_t SarnHevcParameterSet::GetFrameRateDenominator(const SarnParameterDependant& dependant, uint32_t bank) {
  return Read(dependant, hevcp::kFrameRateDenominator, bank);
}

uint32_t SarnHevcParameterSet::GetEngineOption(const SarnParameterDependant& dependant) {
  return Read(dependant, hevcp::kEngineOption);
}

// Works out the padded picture for the session package. A 1366x1080 picture becomes 1408x1088,
// with 42 extra columns, 8 extra rows and a pitch of 1536 for luma and chroma.
SarnHevcSessionPackage SarnHevcParameterSet::BuildSession() {
  const auto d = SarnParameterDependant::Package(package_bit::kSession);
  SarnHevcSessionPackage record{.valid = 1};
  const uint32_t width = Read(d, hevcp::kWidth);
  const uint32_t height = Read(d, hevcp::kHeight);
  // Width is rounded to 64 but height only to 16. BuildStaticSubset uses the same two steps, and
  // the two places have to stay equal for the package and the subset to agree.
  record.alignedWidth = AlignUp(width, 64);
  record.alignedHeight = AlignUp(height, 16);
  record.lumaPitch = record.chromaPitch = AlignUp(record.alignedWidth, 256);
  record.extraColumns = record.alignedWidth - width;
  record.extraRows = record.alignedHeight - height;
  record.preencodeMode = KeepOnly(Read(d, hevcp::kPreencodeMode), {1, 2, 4});
  record.preencodeChroma = ReadBool(d, hevcp::kPreencodeChroma);
  return record;
}

// Several fields hold the offset form that HEVC syntax uses instead of the parameter itself. The
// conversions rely on the table's limits: the sizes listed there are powers of two and large
// enough that no subtraction falls below zero.
SarnHevcCodecToolsPackage SarnHevcParameterSet::BuildCodecTools() {
  const auto d = SarnParameterDependant::Package(package_bit::kCodecTools);
  SarnHevcCodecToolsPackage record{};
  // The one size the table admits, 8, gives log2 3 and so a stored 0.
  record.log2MinCuSizeMinus3 = HevcEncLog2OfPowerOfTwo(Read(d, hevcp::kMinimumCuSize)) - 3;
  record.ampEnabled = ReadBool(d, hevcp::kAmp);
  record.strongIntraSmoothingEnabled = ReadBool(d, hevcp::kStrongIntraSmoothing);
  record.constrainedIntraPred = ReadBool(d, hevcp::kConstrainedIntraPred);
  record.parameter37 = Read(d, hevcp::kParameter37);
  record.parameter68 = ReadBool(d, hevcp::kParameter68);
  record.parameter69 = ReadBool(d, hevcp::kParameter69);
  // A merge level of 4 gives 2 - 2 = 0, and 64 gives 6 - 2 = 4.
  record.log2ParallelMergeLevelMinus2 = HevcEncLog2OfPowerOfTwo(Read(d, hevcp::kParallelMergeLevel)) - 2;
  // The row admits 1 to 5, so the result runs from 4 down to 0. A count above 5 would wrap around
  // in unsigned arithmetic.
  record.fiveMinusMaxNumMergeCand = 5 - Read(d, hevcp::kMaxNumMergeCand);
  return record;
}

// Sorts the tuning rows into the groups that the packer's record expects. The groups do not follow
// id order: 77 and 78 go to valuesD while 79 and 80 go to valuesB, so an entry's place in its list
// matters as much as its id.
SarnHevcEncodeTuningPackage SarnHevcParameterSet::BuildEncodeTuning() {
  const auto d = SarnParameterDependant::Package(package_bit::kEncodeTuning);
  SarnHevcEncodeTuningPackage record{};
  record.mode = KeepOnly(Read(d, hevcp::kTuningMode), {1, 2, 3});
  record.parameter67 = ReadBool(d, hevcp::kParameter67);
  record.flags = {ReadBool(d, 70), ReadBool(d, 71), ReadBool(d, 72)};
  record.valuesA = {Read(d, 73), Read(d, 74), Read(d, 75), Read(d, 76)};
  record.valuesB = {Read(d, 79), Read(d, 80)};
  record.valuesC = {Read(d, 81), Read(d, 82), Read(d, 83), Read(d, 84), Read(d, 85)};
  // Id 91 stands second here, ahead of 87 to 90. Putting the list in numeric order would shift
  // four flags to the wrong positions.
  record.flagsB = {ReadBool(d, 86), ReadBool(d, 91), ReadBool(d, 87),
                   ReadBool(d, 88), ReadBool(d, 89), ReadBool(d, 90)};
  record.valuesD = {Read(d, 77), Read(d, 78)};
  record.flagsC = {ReadBool(d, 92), ReadBool(d, 93)};
  return record;
}

// One bit selects one package, and the dependant made from that bit covers the reads in the cases
// below. A bit without a case returns InvalidArgument. The packer must offer an HEVC interface,
// because the pointer is dereferenced untested.
Status SarnHevcParameterSet::BuildPackage(uint32_t bit, Device& device, SarnCommandPacker& packer) {
  SarnHevcCommandPacker& hevc = *packer.GetHevcInterface();
  const auto d = SarnParameterDependant::Package(bit);
  switch (bit) {
    case package_bit::kSession: return hevc.PackSessionInit(device, BuildSession());
    case package_bit::kEngineOption: return hevc.PackEngineOption(GetEngineOption(d));
    case package_bit::kTemporalLayers:
      return hevc.PackLayerControl({Read(d, hevcp::kMaxNumTemporalLayers), Read(d, hevcp::kNumTemporalLayers)});
    case package_bit::kSliceControl:
      return hevc.PackSliceControl(
          {Read(d, hevcp::kSliceMode) == 1, Read(d, hevcp::kSliceSize), Read(d, hevcp::kParameter13)});
    case package_bit::kCodecTools: return hevc.PackCodingTools(BuildCodecTools());
    case package_bit::kLoopFilter:
      // The chroma QP offsets and the SAO switch travel in this package too, so a change to one of
      // them means packing the loop filter package again.
      return hevc.PackDeblocking({.loopFilterAcrossSlicesEnabled = ReadBool(d, hevcp::kLoopFilterAcrossSlices),
                                  .deblockingFilterDisabled = ReadBool(d, hevcp::kDeblockingDisabled),
                                  .betaOffsetDiv2 = Read(d, hevcp::kBetaOffsetDiv2),
                                  .tcOffsetDiv2 = Read(d, hevcp::kTcOffsetDiv2),
                                  .cbQpOffset = Read(d, hevcp::kCbQpOffset),
                                  .crQpOffset = Read(d, hevcp::kCrQpOffset),
                                  .saoDisabled = ReadBool(d, hevcp::kSaoDisabled)});
    case package_bit::kEncodeTuning: return hevc.PackConfiguration(BuildEncodeTuning());
    case package_bit::kPreset: return hevc.PackPreset(GetPreset());
    default: return Status::InvalidArgument;
  }
}

// Updates the stored static subset in place from the values under the kStatic dependant. Modes
// that the subset holds as flags are compared with 1, and others pass through KeepOnly with the
// values that the subset may carry.
void SarnHevcParameterSet::BuildStaticSubset() {
  const auto d = SarnParameterDependant::Subset(subset_bit::kStatic);
  SarnHevcStaticSubset& s = m_subsets.staticSubset;
  s.tier = Read(d, hevcp::kTier);
  s.level = Read(d, hevcp::kLevel);
  const uint32_t width = Read(d, hevcp::kWidth);
  const uint32_t height = Read(d, hevcp::kHeight);
  s.alignedWidth = AlignUp(width, 64);
  s.alignedHeight = AlignUp(height, 16);
  s.referencePictureLumaPitch = s.referencePictureChromaPitch = AlignUp(s.alignedWidth, 256);
  s.confirmanceWindowLeft = 0;
  // Half the padding, because the window counts in units of two luma samples for 4:2:0. A width of
  // 1366 padded to 1408 gives 21, and a height of 1080 padded to 1088 gives 4.
  s.confirmanceWindowRight = (s.alignedWidth - width) / 2;
  s.confirmanceWindowTop = 0;
  s.confirmanceWindowBottom = (s.alignedHeight - height) / 2;
  s.ctbSize = Read(d, hevcp::kCtbSize);
  s.minimumCUSize = Read(d, hevcp::kMinimumCuSize);
  s.ampEnabled = ReadBool(d, hevcp::kAmp);
  s.strongIntraSmoothingEnabled = ReadBool(d, hevcp::kStrongIntraSmoothing);
  s.constrainedIntraPredEnabled = ReadBool(d, hevcp::kConstrainedIntraPred);
  s.cbQpOffset = Read(d, hevcp::kCbQpOffset);
  s.crQpOffset = Read(d, hevcp::kCrQpOffset);
  s.loopFilterAcrossSlicesEnabled = ReadBool(d, hevcp::kLoopFilterAcrossSlices);
  s.deblockingFilterDisabled = ReadBool(d, hevcp::kDeblockingDisabled);
  s.betaOffsetDiv2 = Read(d, hevcp::kBetaOffsetDiv2);
  s.tcOffsetDiv2 = Read(d, hevcp::kTcOffsetDiv2);
  // Same offset form as in BuildCodecTools, so the stream headers and the engine are told the same
  // merge level.
  s.log2ParallelMergeLevelMinus2 = HevcEncLog2OfPowerOfTwo(Read(d, hevcp::kParallelMergeLevel)) - 2;
  s.gopType = Read(d, hevcp::kGopType) == 1;
  s.numGopsPerIdr = Read(d, hevcp::kNumGopsPerIdr);
  s.gopSize = Read(d, hevcp::kGopSize);
  s.gopSizeMin = Read(d, hevcp::kGopSizeMin);
  s.gopSizeMax = Read(d, hevcp::kGopSizeMax);
  s.headerInsertionMode = KeepOnly(Read(d, hevcp::kHeaderInsertionMode), {1, 2});
  s.maxNumLtrFrames = Read(d, hevcp::kMaxNumLtrFrames);
  s.ltrMode = Read(d, hevcp::kLtrMode) == 1;
  s.maxNumTemporalLayers = Read(d, hevcp::kMaxNumTemporalLayers);
  s.maxNumSliceOutputs = Read(d, hevcp::kMaxNumSliceOutputs);
  s.intraRefreshMode = KeepOnly(Read(d, hevcp::kIntraRefreshMode), {1, 2});
  s.intraRefreshNumFrames = Read(d, hevcp::kIntraRefreshNumFrames);
  s.preencodeMode = KeepOnly(Read(d, hevcp::kPreencodeMode), {1, 2, 4});
  s.preencodeChromaEnabled = ReadBool(d, hevcp::kPreencodeChroma);
  s.twoPassSearchCenterMapMode = KeepOnly(Read(d, hevcp::kTwoPassSearchCenterMapMode), {1, 15});
  // The subset records just whether a QP map is used. Which of the modes 1 to 4 applies is read
  // again for each picture in DeliverEncodeParam.
  s.qpMapEnabled = Read(d, hevcp::kQpMap) != 0;
  s.saoDisabled = ReadBool(d, hevcp::kSaoDisabled);
  // A nonzero format that cannot be packed also ends up as 0, which DeliverEncodeParam treats as
  // unpacked input. The color mapping below still receives the format as it was set.
  const uint32_t format = Read(d, hevcp::kInputPictureFormat);
  // HEVC names the input by its packing; format 0 is no packing of its own.
  s.inputPictureFormat = format != 0 && IsPackableFormat(format) ? ToColorPackingFormat(format) : 0;
  MapColorFields({.format = format,
                  .inputColorVolume = Read(d, hevcp::kInputColorVolume),
                  .inputColorIntegerRange = Read(d, hevcp::kInputColorIntegerRange),
                  .inputChromaSubsampling = Read(d, hevcp::kInputChromaSubsampling),
                  .inputChromaLocation = Read(d, hevcp::kInputChromaLocation),
                  .inputColorBitDepth = Read(d, hevcp::kInputColorBitDepth),
                  .outputColorVolume = Read(d, hevcp::kOutputColorVolume),
                  .outputChromaLocation = Read(d, hevcp::kOutputChromaLocation),
                  .outputColorIntegerRange = Read(d, hevcp::kOutputColorIntegerRange)},
                 s);
  // The field's current value is an argument here, so this line has to stay after MapColorFields,
  // which is handed the same subset to write. A depth of 1 is what the input checks further down
  // take as 10-bit.
  s.outputColorBitDepth = KeepOr(s.outputColorBitDepth, Read(d, hevcp::kOutputColorBitDepth), {0, 1, 2});
}

// Reads one layer's bank into that layer's slot; the index must be below 4, as in the loop of
// BuildSubset. kParameter54 has three values, 0 to 2, so it is read as a number and not as a flag
// like the two after it.
void SarnHevcParameterSet::BuildPerPicture(uint32_t layer) {
  const auto d = SarnParameterDependant::Subset(subset_bit::RateControlPerPicture(layer));
  m_subsets.rateControlPerPicture[layer] = {
      .iQp = Read(d, hevcp::kIQp, layer),
      .pQp = Read(d, hevcp::kPQp, layer),
      .iMinQp = Read(d, hevcp::kIMinQp, layer),
      .iMaxQp = Read(d, hevcp::kIMaxQp, layer),
      .pMinQp = Read(d, hevcp::kPMinQp, layer),
      .pMaxQp = Read(d, hevcp::kPMaxQp, layer),
      .parameter47 = Read(d, hevcp::kParameter47, layer),
      .parameter54 = Read(d, hevcp::kParameter54, layer),
      .parameter55 = ReadBool(d, hevcp::kParameter55, layer),
      .parameter56 = ReadBool(d, hevcp::kParameter56, layer),
  };
}

// Refreshes the stored subset for one bit, trying the per-layer bits first and the fixed ones
// after. An unknown bit changes nothing.
void SarnHevcParameterSet::BuildSubset(uint32_t bit) {
  const auto d = SarnParameterDependant::Subset(bit);
  for (uint32_t layer = 0; layer < 4; ++layer) {
    if (bit == subset_bit::RateControlLayerInit(layer)) {
      // The method comes from the stored session record and is not taken from the parameter at
      // this point, so that record has to be up to date before a layer is built.
      m_subsets.rateControlLayerInit[layer] = BuildRateControlLayerInit(
          *this, kHevcLayerRateIds, layer, m_subsets.rateControlSessionInit.rateControlMethod);
      return;
    }
    if (bit == subset_bit::RateControlPerPicture(layer)) return BuildPerPicture(layer);
  }
  switch (bit) {
    case subset_bit::kStatic: return BuildStaticSubset();
    case subset_bit::kPictureControl:
      m_subsets.pictureControl = {.numTemporalLayers = Read(d, hevcp::kNumTemporalLayers),
                                  .parameter127 = ReadBool(d, hevcp::kParameter127)};
      return;
    case subset_bit::kRateControlSessionInit: {
      // Written through a reference, field by field, because the last field is set under a
      // condition.
      SarnHevcRateControlSessionInit& s = m_subsets.rateControlSessionInit;
      s.rateControlMethod = KeepOnly(Read(d, hevcp::kRateControlMethod), {1, 2, 3});
      s.parameter45 = Read(d, hevcp::kParameter45);
      s.parameter57 = Read(d, hevcp::kParameter57) == 1;
      s.parameter58 = Read(d, hevcp::kParameter58);
      s.parameter59 = Read(d, hevcp::kParameter59);
      s.twoPassSearchCenterMapMode = KeepOnly(Read(d, hevcp::kTwoPassSearchCenterMapMode), {1, 15});
      // Tests the flag stored a few lines above, so the order matters. With the flag clear,
      // kParameter126 is not read and the field keeps what it held before.
      if (s.parameter57) s.parameter126 = Read(d, hevcp::kParameter126);
      return;
    }
    case subset_bit::kPreAnalysisPerPicture:
      m_subsets.preAnalysisPerPicture = Read(d, hevcp::kPreAnalysis) == 1;
      return;
    default: return;
  }
}

// Checks that the task is an HEVC one, then passes on the stored copy of the subset. Build the
// subset first; nothing is recomputed here.
Status SarnHevcParameterSet::DeliverSubset(uint32_t bit, SarnTask& task) {
  SarnHevcTaskBase* pTask = AsHevcTask(task);
  if (!pTask) {
    ReportUnder("PushTask", __LINE__, "Invalid pointer.");
    return Status::InvalidArgument;
  }
  return DeliverStoredSubset(bit, *pTask, m_subsets);
}

// Hands over the SEI parameters, which have no subset bit and so are not picked by what has
// changed. The task gets the address of a member, which stays valid as long as this set does. A
// task of another kind is refused without a report.
Status SarnHevcParameterSet::DeliverEveryPush(SarnTask& task) {
  SarnHevcTaskBase* pTask = AsHevcTask(task);
  if (!pTask) return Status::InvalidArgument;
  pTask->AddParamSubsetSeiParam(&m_seiParam);
  return Status::Ok;
}

namespace {

// The bytes of a sample, or of a pixel of a packed one, that the engine reads from the input's first plane: those
// of the declared packing, or, unpacked, of the stream's depth.
uint32_t SampleBytesRead(const SarnHevcStaticSubset& session) {
  constexpr uint32_t kMain10BitDepthSelector = 1;
  constexpr uint32_t kTenBitsInSixteen = 1, kHalfFloatRgba = 7;
  // The cases are packing numbers as BuildStaticSubset stored them, not the values of
  // kInputPictureFormat. With no packing, a 10-bit stream needs 2 bytes per sample and an 8-bit
  // one needs 1.
  switch (session.inputPictureFormat) {
    case 0: return session.outputColorBitDepth == kMain10BitDepthSelector ? 2 : 1;
    case kTenBitsInSixteen: return 2;
    // Four channels of 16-bit half floats make 8 bytes per pixel.
    case kHalfFloatRgba: return 8;
    default: return 4;  // the packings of a four-byte pixel, YUV 4:4:4 and RGB
  }
}

// Unpacked, the engine reads two planes of 4:2:0 at the stream's depth.
bool IsReadUnpacked(const Surface& input, const SarnHevcStaticSubset& session) {
  constexpr uint32_t kMain10BitDepthSelector = 1;
  // A 10-bit stream accepts P010 and an 8-bit one NV12. The answer is meaningful only when the
  // session declares no packing, which the caller tests first.
  return session.outputColorBitDepth == kMain10BitDepthSelector ? input.GetFormat() == SurfaceFormatId::P010
                                                                : input.IsNv12Format();
}

}  // namespace

// Checks the input picture against the session, wraps it, and fills the per-picture record. The
// input may be absent, in which case the checks pass over it and a null wrapper goes to the task.
Status SarnHevcParameterSet::DeliverEncodeParam(SarnTask& task) {
  SarnHevcTaskBase* pTask = AsHevcTask(task);
  if (!pTask || !GetSurfacePool()) {
    ReportUnder("PushTask", __LINE__, "Invalid pointer.");
    return Status::InvalidArgument;
  }
  const auto d = SarnParameterDependant::Subset(subset_bit::kEncodeParam);
  SarnHevcEncodeParam record{};
  Surface* pInput = ReadSurface(d, hevcp::kInputSurface);
  // The size is compared with the committed width and height as requested, not with the aligned
  // ones, so the input need not contain the padding.
  if (pInput &&
      !ZYL_CHECK(CoversPicture(*pInput, GetCommittedIntValue({hevcp::kWidth}), GetCommittedIntValue({hevcp::kHeight})),
                 "The input picture is smaller than the coded picture.")) {
    return Status::InvalidArgument;
  }
  const Plane* pFirstPlane = pInput ? pInput->GetPlane(0) : nullptr;
  // Protects the engine's read of the first plane: NV12 has 1 byte per sample there, so it is
  // refused for a 10-bit stream that reads 2. A missing first plane fails as well. Larger samples
  // pass, since this test sets just a minimum.
  if (pInput && !ZYL_CHECK(pFirstPlane && pFirstPlane->GetBytesPerPixel() >= SampleBytesRead(m_subsets.staticSubset),
                           "The input picture has fewer bits than the stream.")) {
    return Status::InvalidArgument;
  }
  // Catches what the byte count lets through. A P010 picture for an 8-bit stream has 2 bytes where
  // 1 is needed, yet with no conversion declared it would be read in the wrong layout.
  if (pInput && m_subsets.staticSubset.inputPictureFormat == 0 &&
      !ZYL_CHECK(IsReadUnpacked(*pInput, m_subsets.staticSubset),
                 "The input picture is not 4:2:0 of the stream's depth and the session converts nothing.")) {
    return Status::InvalidArgument;
  }
  // The wrapper is requested after the checks, so no early return above has one to give back. With
  // an input present, a null result means that the pool had none to give.
  SarnSurfacePtr pWrapper = pInput ? GetSurfacePool()->AcquireSurface(pInput) : nullptr;
  if (pInput && !pWrapper) return Status::OutOfMemory;
  record.parameter95 = Read(d, hevcp::kParameter95);
  record.parameter97 = KeepOnly(Read(d, hevcp::kParameter97), {1, 2, 3, 4});
  record.extras = {.pExtraOutputPicture = ReadSurface(d, hevcp::kSurface96),
                   .pExtraInputPicture = ReadSurface(d, hevcp::kSurface131),
                   .pExtraInputBuffer = ReadSurface(d, hevcp::kSurface109),
                   .pQpMap = ReadSurface(d, hevcp::kSurface111),
                   .qpMapUse = KeepOnly(Read(d, hevcp::kQpMap), {1, 2, 3, 4}),
                   .pExtraOutputBuffer = ReadSurface(d, hevcp::kSurface129),
                   .extraOutputBufferUse = Read(d, hevcp::kParameter130) == 1};
  record.parameter98 = ReadBool(d, hevcp::kParameter98);
  record.parameter99 = ReadBool(d, hevcp::kParameter99);
  record.parameter27 = ReadBool(d, hevcp::kParameter27);
  record.parameter28 = Read(d, hevcp::kParameter28);
  record.parameter29 = Read(d, hevcp::kParameter29);
  record.parameter30 = ReadBool(d, hevcp::kParameter30);
  // This value and the next also go into the coding tools package. There the merge count is stored
  // as 5 minus the count, whereas here it is the plain count, so 5 is stored as 0 there and as 5
  // here.
  record.parameter37 = Read(d, hevcp::kParameter37);
  record.parameter38 = Read(d, hevcp::kMaxNumMergeCand);
  // The task must take its copy of the record before returning, because the record lives on this
  // stack frame. The wrapper is moved, so the task owns it from here on.
  pTask->AddParamSubsetEncodeParam(&record, std::move(pWrapper));
  return Status::Ok;
}

// Gives the caller its own copy of the subsets, so later changes to this set do not show through
// it. A null destination is reported and nothing is computed.
void SarnHevcParameterSet::GetParameterSubsets(SarnHevcParameterSubsets* pSubsets) {
  if (!pSubsets) {
    ReportUnder("GetParameterSubsets", __LINE__, "Invalid pointer.");
    return;
  }
  ComputeAllSubsets();
  *pSubsets = m_subsets;
}

}  // namespace zyl
