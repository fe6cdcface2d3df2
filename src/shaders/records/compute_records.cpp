// The compute programs, and how a row becomes a table's record.
#include "shaders/records/records.h"
#include "shaders/shader_registers.h"

namespace zyl::records {
namespace {

using enum ShaderId;

// How a program takes its bindings.
enum Layout {
  Plain,            // buffers; constant buffers 0 and 1
  SecondConstants,  // buffers; constant buffer 1 alone
  Textured,         // textures with one sampler; buffers; any constant buffers
  OneBuffer,        // as Textured, with its only buffer in registers
  Scaler,           // textures with a sampler each; buffers and images; constant buffers 0 and 1
  ImageFilter,      // textures with one sampler; images; constant buffer 0 alone
};

// The coordinates that a thread receives, as bits of the second resource word.
constexpr uint32_t kThreadX = 0;
// A two-bit count and not a flag for each coordinate: 0 gives X alone, 1 adds Y, and 2 adds Z as
// well. A word takes one of the three, since XY or-ed with XYZ gives 3, which is none of them.
constexpr uint32_t kThreadXY = 1 << 11;
constexpr uint32_t kThreadXYZ = 2 << 11;
// Unlike the thread coordinates, these are independent bits that can be combined freely.
// NoiseMinDiffs, for one, takes Y without X.
constexpr uint32_t kGroupX = 1 << 7;
constexpr uint32_t kGroupY = 1 << 8;
constexpr uint32_t kGroupXY = kGroupX | kGroupY;
constexpr uint32_t kGroupXYZ = kGroupXY | 1 << 9;

// The shape that a program was compiled for. The dispatch writes its own over it.
struct GroupShape {
  // A shape written with two numbers is flat: {32, 8} means 32 by 8 by 1. There is a default for z
  // alone, so x and y have to be given.
  uint32_t x, y, z = 1;
};

// One program's values for all the tables that carry it. Describe starts from these and lets an
// Override replace single fields, so a change here reaches every table of the row whose override
// leaves that field empty.
struct ComputeRow {
  ShaderId id;
  // For a table outside this set DescribeCompute returns nothing, even if an override names that
  // table.
  Tables tables;
  Layout layout;
  GroupShape threads;
  // In bytes, not in register units. Describe hands it on unrounded, in a field of its own.
  uint32_t groupSharedBytes;
  UavSlotMap slots;  // as Jorvale has them; see SlotsFor
  // A row that leaves this out gets two coordinates of each kind: bits 7, 8 and 11, or 0x980. A
  // row that gives it replaces the whole value, so kThreadXY on its own takes the group
  // coordinates away.
  uint32_t coordinates = kGroupXY | kThreadXY;
};

// DescribeCompute searches this from the top and stops at the first row that has the program and
// the table. A second row for the same pair would have no effect, so what differs between tables
// goes into kOverrides. The order of the rows carries no other meaning.
constexpr ComputeRow kComputeRows[] = {
    // Colour.
    {SkinToneHistogram, kBeforeOstvald, OneBuffer, {32, 8}, 3072, {11}},
    {SkinToneNormalize, kBeforeOstvald, Plain, {256, 1}, 2048, {12, 11}, kGroupX},
    {SkinToneAnalysis, kBeforeOstvald, SecondConstants, {8, 32}, 4256, {14, 12, 13, 18, 16, 15, 17}, kThreadXY},
    {SkinToneLut, kBeforeOstvald, Plain, {32, 8}, 0, {15, 12, 14, 13, 16}},
    {ColorEnhanceApplyLut, kAllLarge, Textured, {8, 8}, 0, {14, 15, 13, 16, 12, 17}},
    {ColorStretchLut, kAllLarge, Plain, {8, 8}, 0, {12, 13, 14}},
    {Yuy2ToNv12, kAllLarge, Plain, {4, 16}, 0, {12, 13}},
    {VerticalChromaCorrect, kMoravel | kLater, OneBuffer, {8, 8}, 0, {12}},

    // Dynamic contrast.
    {LumaHistogram, kAllLarge, OneBuffer, {32, 8}, 9216, {11}},
    {ContrastApplyLut, kAllLarge, Textured, {32, 8}, 1024, {14, 13, 12}},
    {ContrastGainUv, kAllLarge, Textured, {32, 8}, 0, {12, 13}},
    {ContrastGenerateLut, kAllLarge, SecondConstants, {256, 1}, 9248, {12, 13, 15, 14}, kThreadX},
    {ContrastGainUvFromLuma, kMoravel | kLater, Textured, {32, 8}, 0, {12, 13}},

    // Motion, borders and scene changes.
    {MotionEstimationAux, kAllLarge | kLussen10, OneBuffer, {256, 1}, 0, {12}},
    {MotionSearch, kAllLarge, Textured, {8, 32}, 5136, {12, 13, 11}},
    {MotionPlot, kAllLarge, Textured, {8, 32}, 0, {13, 14, 12}},
    {MotionSearchVer2, kAllLarge, Textured, {4, 16}, 1808, {12, 13, 11}},
    {HalfPelInterpolateFirst, kAllLarge, Plain, {16, 4}, 0, {11, 12}},
    {HalfPelInterpolateSecond, kAllLarge, Plain, {16, 4}, 0, {11, 12}},
    {HalfPelRefine, kAllLarge, OneBuffer, {256, 1}, 2560, {12}},
    {MotionCandidatesTopLevel, kAllLarge, Plain, {256, 1}, 0, {12, 13}},
    {MotionCandidates, kAllLarge, Plain, {256, 1}, 0, {12, 15, 13, 14}},
    {VectorFieldFilter, kAllLarge, Plain, {16, 4}, 1728, {12, 13}},
    {VectorFieldStore, kAllLarge, Plain, {16, 4}, 0, {12, 13}},
    {BorderScanFirst, kAllLarge, OneBuffer, {8, 8}, 64, {12}},
    {BorderScanSecond, kAllLarge, OneBuffer, {32, 1}, 128, {12}, kGroupX},
    {BorderReduce, kAllLarge, Plain, {256, 1}, 0, {12, 11}, kGroupX},
    {SceneHistogram, kAllLarge, OneBuffer, {32, 8}, 10240, {11}, kGroupXYZ | kThreadXYZ},
    {SceneDivergence, kAllLarge, Plain, {256, 1}, 4112, {12, 13, 14, 15, 16}},
    {SceneHistogram16, kRuskelLate | kOstvald, OneBuffer, {32, 8}, 10240, {12}, kGroupXYZ | kThreadXYZ},
    {SceneDivergencePq, kRuskelLate | kOstvald, Plain, {256, 1}, 4112, {12, 13, 14, 15, 16}},

    // Artefact reduction.
    {FalseContourDetectLuma, kAllLarge, Textured, {16, 16}, 18432, {12, 13}},
    {FalseContourRemoveLuma, kAllLarge, Textured, {16, 4}, 4096, {13, 12, 15, 14}},
    {FalseContourAnalyze, kAllLarge, SecondConstants, {256, 1}, 3088, {12, 14, 13}, kThreadX},
    {FalseContourLowPass, kAllLarge, Plain, {16, 16}, 4352, {12, 13}},
    {FalseContourDetectChroma, kAllLarge, OneBuffer, {16, 16}, 0, {12}},
    {FalseContourRemoveChroma, kAllLarge, Textured, {16, 4}, 7424, {13, 12, 14}, kGroupXY | kThreadXYZ},
    {DeblockDetect, kAllLarge, Plain, {8, 8}, 0, {11, 13, 12, 15, 14}},
    {DeblockRefineWeights, kAllLarge, Plain, {8, 8}, 0, {14, 12, 15, 13}},
    {DeblockCopy, kAllLarge, Plain, {8, 8}, 0, {14, 15, 12, 13}},
    {DeblockVertical, kAllLarge, Plain, {8, 8}, 0, {13, 11, 12, 14}},
    {DeblockHorizontal, kAllLarge, Plain, {8, 8}, 0, {14, 12, 13, 15}},
    {BlockinessDetect, kAllLarge, OneBuffer, {1, 256}, 1024, {11}},
    {MosquitoHighPass, kAllLarge, Plain, {16, 16}, 0, {12, 13}},
    {MosquitoFft, kAllLarge, Plain, {64, 1}, 1024, {13, 12, 14}, kGroupX},
    {MosquitoReduceSpectrum, kAllLarge, Plain, {1, 128}, 512, {12, 13}},
    {MosquitoClassifyPixels, kAllLarge, Plain, {64, 4}, 2048, {14, 13, 12}},
    {MosquitoClassifySectors, kAllLarge, Plain, {16, 16}, 6144, {12, 13}},
    {MosquitoClassifyBlocks, kAllLarge, Plain, {64, 4}, 3072, {12, 13, 11}},
    {MosquitoMaximum, kAllLarge, Plain, {64, 4}, 5120, {14, 16, 15, 13, 12}},
    {MosquitoRemove, kAllLarge, Plain, {64, 4}, 2304, {13, 12, 14, 15}},

    // Directional deinterlacing.
    {DirectionalSpatial, kBeforeOstvald, Textured, {8, 8}, 4096, {13, 12}, kGroupXY | kThreadXYZ},
    {DirectionalSpatialHd, kBeforeOstvald, Textured, {8, 8}, 4096, {13, 12}, kGroupXY | kThreadXYZ},
    {DirectionalTemporal, kAllLarge, Textured, {8, 8}, 256, {13, 12, 15, 16, 14, 17}},
    {DirectionalTemporalHd, kAllLarge, Textured, {8, 8}, 256, {13, 12, 15, 16, 14, 17}},
    {DirectionalChroma, kAllLarge, Textured, {8, 8}, 0, {12, 11}},
    {DirectionalPulldown, kBeforeOstvald, OneBuffer, {16, 16}, 2048, {11}},

    // Super resolution and noise.
    {SuperResolutionOutput, kAllLarge, Plain, {256, 1}, 0, {12, 13}, kGroupX},
    {SuperResolutionFirst, kAllLarge, Plain, {256, 1}, 6144, {16, 13, 14, 15, 12}, kGroupXY | kThreadXYZ},
    {SuperResolutionSecond, kAllLarge, Plain, {256, 1}, 6144, {19, 13, 14, 15, 12, 16, 17, 18}, kGroupXY | kThreadXYZ},
    {SuperResolutionThird, kAllLarge, Plain, {256, 1}, 6144, {16, 12, 13, 14, 15}},
    {NoiseGauss, kAllLarge, OneBuffer, {256, 1}, 8192, {11}, kGroupXY},
    {NoiseMinDiffs, kAllLarge, Textured, {256, 1}, 16, {12, 13}, kGroupY},
    {NoiseDeviation, kAllLarge, Plain, {256, 1}, 16, {12, 13}, kGroupXY},
    {MotionCompDenoise, kBeforeOstvald, Textured, {8, 8}, 16, {13, 16, 14, 12, 15}},
    {MotionCompNoiseEstimate, kBeforeOstvald, Plain, {64, 1}, 1296, {12, 13, 11, 14}, kGroupX},

    // Content-adaptive scaling.
    {ScaleNv12Adaptive, kBeforeOstvald, Scaler, {256, 1}, 32768, {12, 13}, kGroupXYZ | kThreadXY},
    {ScaleNv12Taps8x8, kAllLarge, Scaler, {256, 1}, 32768, {12, 13, 14}},
    {ScaleNv12Taps8x4, kAllLarge, Scaler, {256, 1}, 32768, {12, 13, 14}},
    {ScaleNv12Taps4x4, kAllLarge | kLussen, Scaler, {256, 1}, 32768, {12}},
    {ScaleNv12Taps2x2, kAllLarge | kLussen, Textured, {32, 2}, 0, {}},
    {ScaleNv12Half, kRuskel, Scaler, {16, 4}, 0, {}},
    {ScaleToRgbAdaptive, kBeforeOstvald, Scaler, {256, 1}, 32768, {12, 13, 14}},
    {ScaleToRgbTaps8x8, kAllLarge, Scaler, {256, 1}, 32768, {12, 13, 14, 15}},
    {ScaleToRgbTaps8x4, kAllLarge, Scaler, {256, 1}, 32768, {12, 13, 14, 15}},
    {ScaleToRgbTaps4x4, kAllLarge | kLussen, Scaler, {256, 1}, 32768, {12, 13}},
    {ScaleToRgbTaps2x2, kAllLarge | kLussen, Textured, {32, 2}, 0, {12}},

    // Spare compute programs.
    {SpareCompute1, kJorvale, Plain, {16, 16}, 2048, {13, 11, 12, 14}},
    {SpareCompute2, kJorvale, Plain, {16, 16}, 0, {13, 14, 12}},
    {SpareCompute3, kJorvale, Textured, {32, 8}, 0, {12, 13, 11}},
    {SpareCompute4, kJorvale, Plain, {32, 8}, 0, {12, 13, 11}},
    {SpareCompute5, kJorvale, OneBuffer, {8, 8}, 0, {12}},
    {SpareCompute6, kJorvale, Textured, {8, 8}, 0, {12, 13, 14}},
    {SpareCompute7, kJorvale, Plain, {64, 4}, 3072, {12, 13}},
    {SpareCompute8, kJorvale, Textured, {8, 8}, 0, {12, 13}},
    {SpareCompute9, kJorvale, Textured, {8, 8}, 0, {12, 13}},

    // Self-tests, and the copies out of the tiled layout.
    {SelfTestPlane, kLater, ImageFilter, {256, 1}, 0, {}},
    {DetileLuma, kLater, ImageFilter, {256, 1}, 0, {}},
    {DetileChroma, kLater, ImageFilter, {256, 1}, 0, {}},
    {DetileRowPairs, kRuskel, ImageFilter, {16, 4}, 0, {}},
    {SelfTestLut, kLater, Textured, {32, 8}, 2048, {12, 13, 14, 15, 16}},
    {SelfTestLutUnshared, kLater, Textured, {32, 8}, 0, {12, 13, 14, 15, 16}},
};

// Where some tables depart from the row.
struct Override {
  ShaderId id;
  // May name several tables at once: kLater covers both Ruskel tables and Ostvald.
  Tables tables;
  // An empty optional keeps the row's value, and a filled one replaces it. On Moravel the two
  // border scans turn from OneBuffer to Textured, which moves their buffer out of the registers
  // into a table.
  std::optional<Layout> layout{};
  std::optional<GroupShape> threads{};
  // Zero is a value here, different from leaving the field empty: the scalers on Ostvald replace
  // the row's 32768 with 0.
  std::optional<uint32_t> groupSharedBytes{};
  // Taken as it stands, as a whole map, without the renumbering of SlotsFor. ColorStretchLut keeps
  // 12, 13, 14 on Moravel this way, where SlotsFor would have made them 10, 11, 12.
  std::optional<UavSlotMap> slots{};
  // Needs no optional, because rows have no scratch to fall back on. Any value but zero also sets
  // the scratch bit in the resource word and adds a pointer in user registers 0 and 1.
  uint32_t scratchDwords = 0;
  std::optional<uint32_t> coordinates{};  // where a generation's code takes other thread or group coordinates
};

// All three numbers are written out so that z does not take its default of 1. The zeros reach the
// thread registers as they are.
constexpr GroupShape kUnshaped{256, 0, 0};
constexpr GroupShape kScalerShape{32, 2};

// OverrideFor takes the first entry that fits and does not merge several. Where a program has more
// than one entry, their table sets are therefore kept apart, as with BorderScanFirst, which has
// one for Moravel and one for Ruskel. All the changes for one program on one table have to stand
// in a single entry. Designated fields must follow the order of the struct's members.
constexpr Override kOverrides[] = {
    {.id = ColorEnhanceApplyLut, .tables = kOstvald, .slots = {{12, 13, 14, 15, 16, 17, 11}}},
    {.id = ColorStretchLut, .tables = kMoravel, .slots = {{12, 13, 14}}},
    {.id = ContrastGenerateLut, .tables = kOstvald, .groupSharedBytes = 9300},
    {.id = MotionEstimationAux, .tables = kMoravel, .threads = kUnshaped, .slots = UavSlotMap{0}},
    {.id = MotionEstimationAux, .tables = kLussen10, .slots = UavSlotMap{0}},
    {.id = MotionSearch, .tables = kRuskel, .slots = {{12, 13, 11}}},
    {.id = MotionSearch, .tables = kOstvald, .groupSharedBytes = 7184, .slots = {{12, 13, 11}}},
    {.id = MotionSearchVer2, .tables = kLater, .slots = {{12, 13, 11}}},
    {.id = BorderScanFirst, .tables = kMoravel, .layout = Textured, .slots = UavSlotMap{0}},
    {.id = BorderScanSecond, .tables = kMoravel, .layout = Textured, .slots = UavSlotMap{0}},
    {.id = BorderReduce, .tables = kMoravel, .threads = kUnshaped, .slots = UavSlotMap{0, 1}},
    {.id = FalseContourAnalyze, .tables = kOstvald, .groupSharedBytes = 3108},
    {.id = FalseContourRemoveChroma, .tables = kRuskel, .scratchDwords = 160, .coordinates = kGroupXYZ | kThreadXYZ},
    {.id = FalseContourRemoveChroma, .tables = kOstvald, .scratchDwords = 176},
    {.id = BorderScanFirst, .tables = kRuskel, .coordinates = kGroupXY | kThreadXYZ},
    {.id = SuperResolutionSecond, .tables = kOstvald, .coordinates = kGroupXY | kThreadXY},
    {.id = SuperResolutionThird, .tables = kOstvald, .coordinates = kGroupXY | kThreadXYZ},
    {.id = NoiseMinDiffs, .tables = kOstvald, .groupSharedBytes = 24},
    {.id = NoiseDeviation, .tables = kOstvald, .groupSharedBytes = 8},

    // From Ostvald on the scalers get their shared memory from the filter alone.
    {ScaleNv12Taps8x8, kOstvald, Scaler, kScalerShape, 0, {{12, 13, 14, 1, 1}}},
    {ScaleNv12Taps8x4, kOstvald, Scaler, kScalerShape, 0, {{12, 13, 14, 1, 1}}},
    {ScaleNv12Taps4x4, kOstvald, Scaler, kScalerShape, 0, UavSlotMap{12, 1}},
    {ScaleToRgbTaps8x8, kOstvald, Scaler, kScalerShape, 0, {{12, 13, 14, 15, 1, 1}}},
    {ScaleToRgbTaps8x4, kOstvald, Scaler, kScalerShape, 0, {{12, 13, 14, 15, 1, 1}}},
    {ScaleToRgbTaps4x4, kOstvald, Scaler, kScalerShape, 0, {{12, 13, 1}}},
    {ScaleNv12Taps4x4, kLussen, Scaler, kUnshaped, 0, UavSlotMap{12, 1}},
    {ScaleToRgbTaps4x4, kLussen, Scaler, kUnshaped, 0, {{12, 13, 1}}},
    {.id = ScaleNv12Taps2x2, .tables = kLussen, .threads = kUnshaped},
    {.id = ScaleToRgbTaps2x2, .tables = kLussen, .threads = kUnshaped},
};

Override OverrideFor(ShaderTable table, ShaderId id) {
  for (const Override& entry : kOverrides)
    if (entry.id == id && Holds(entry.tables, table)) return entry;
  // An override with nothing filled in: each value_or in Describe then yields the row's value, and
  // the scratch size is 0.
  return {id, Only(table)};
}

// Moravel's slots lie two below Jorvale's, but for the scalers'. The later tables hand them out in order.
UavSlotMap SlotsFor(ShaderTable table, const ComputeRow& row) {
  constexpr uint8_t kFirstSlot = 12;
  // Compares enumerators, so it rests on the order of ShaderId and not on that of the rows. A
  // scaler whose enumerator lay outside this range would have its slots lowered on Moravel.
  const bool scales = row.id >= ScaleNv12Adaptive && row.id <= ScaleToRgbTaps2x2;
  // Works on a copy, because the rows are constant and shared by the tables. Jorvale and the
  // Lussen tables get it back unchanged.
  UavSlotMap slots = row.slots;
  for (size_t k = 0; k < slots.size(); ++k) {
    // LumaHistogram's slot 11 becomes 9 on Moravel.
    if (table == ShaderTable::Moravel && !scales) slots[k] -= 2;
    // Drops the row's numbers and keeps the positions: SkinToneNormalize's 12, 11 become 12, 13.
    // This holds for the scalers too.
    if (Holds(kLater, table)) slots[k] = static_cast<uint8_t>(kFirstSlot + k);
  }
  return slots;
}

// Lists which user registers hold which binding. The places have to agree with those that the
// program's code reads, so the order of the calls below is part of the layout.
UserDataList UserDataFor(Layout layout, const UavSlotMap& slots, bool scratch) {
  UserDataList list;
  if (scratch) list.push_back({.dataClass = DataClass::InternalGlobalTable, .startUserReg = 0, .regCount = 2});

  // Registers 0 and 1 stay reserved for the scratch pointer even in a program without scratch, so
  // the bindings begin at the same place in both cases.
  uint32_t next = 2;
  // Each entry starts where the one before it ended. Adding, dropping or moving a call shifts all
  // the later entries.
  auto add = [&](DataClass dataClass, uint32_t regCount, uint32_t slot) {
    list.push_back({.dataClass = dataClass, .slot = slot, .startUserReg = next, .regCount = regCount});
    next += regCount;
  };
  // A table costs two registers for its address, however many descriptors it holds, and has no
  // slot of its own.
  auto table = [&](DataClass dataClass) { add(dataClass, 2, 0); };
  // A descriptor placed directly in the registers takes four of them and names the slot that it
  // fills.
  auto single = [&](DataClass dataClass, uint32_t slot) { add(dataClass, 4, slot); };

  using enum DataClass;
  switch (layout) {
    case Plain:
    case SecondConstants:
      table(UavTable);
      // Without this entry the second constant buffer moves from registers 8 to 11 down to 4 to 7,
      // but it keeps slot 1.
      if (layout == Plain) single(ConstBuffer, 0);
      single(ConstBuffer, 1);
      break;
    case Textured:
    case OneBuffer:
      table(ResourceTable);
      single(Sampler, 0);
      // The slot is the first of the finished map, after any override: LumaHistogram gives 9 on
      // Moravel and 12 on Ostvald. The descriptor is two registers longer than a table's address,
      // so the constant-buffer table then starts at 12 instead of 10.
      layout == OneBuffer ? single(Uav, slots[0]) : table(UavTable);
      table(ConstBufferTable);
      break;
    // The longest of the layouts: its last table ends at register 15, so it fills sixteen
    // registers together with the reserved pair.
    case Scaler:
      table(ResourceTable);
      single(ConstBuffer, 0);
      single(ConstBuffer, 1);
      table(SamplerTable);
      table(UavTable);
      break;
    case ImageFilter:
      table(ResourceTable);
      single(Sampler, 0);
      single(ConstBuffer, 0);
      table(UavTable);
      break;
  }
  return list;
}

// Joins three sources into one descriptor: the row, the table's override and the figures of the
// compiled code. It does not check that the row covers the table, which DescribeCompute has done
// before the call.
ShaderDescriptor Describe(ShaderTable table, const ComputeRow& row) {
  const Override change = OverrideFor(table, row.id);
  const CodeFigures figures = FiguresOf(table, row.id);
  const GroupShape threads = change.threads.value_or(row.threads);
  const bool scratch = change.scratchDwords != 0;

  ShaderDescriptor shader;
  shader.id = row.id;
  shader.table = table;
  shader.isCompute = true;
  shader.metrics = figures.metrics;
  shader.csCodeSize = figures.size;
  shader.groupSharedBytes = change.groupSharedBytes.value_or(row.groupSharedBytes);
  shader.scratchDwordsPerThread = change.scratchDwords;
  // Has to come before the user data, since a OneBuffer program copies the first of these slots
  // into its list.
  shader.uavSlotMap = change.slots.value_or(SlotsFor(table, row));
  shader.csUserData = UserDataFor(change.layout.value_or(row.layout), shader.uavSlotMap, scratch);

  // The set-up adds the group-shared size, in the units of its chip.
  using namespace shader_reg;
  const uint32_t coordinates = change.coordinates.value_or(row.coordinates);
  // The register count comes from the finished list, so the list must be built first.
  // FalseContourRemoveChroma on Ruskel starts from 0x1380 for its coordinates, three of each kind,
  // and then gains the count and the scratch bit.
  const uint32_t resources2 = coordinates | UserRegCountBits(shader.csUserData) | (scratch ? kScratchEnable : 0);
  shader.csShaderRegs = {{{kComputeResources1, figures.resources1},
                          {kComputeResources2, resources2},
                          {kComputeThreadsX, threads.x},
                          {kComputeThreadsY, threads.y},
                          {kComputeThreadsZ, threads.z}}};
  return shader;
}

}  // namespace

// Gives no value both for a program without a compute row and for one that the table lacks; the
// caller cannot tell the two apart.
std::optional<ShaderDescriptor> DescribeCompute(ShaderTable table, ShaderId id) {
  for (const ComputeRow& row : kComputeRows)
    if (row.id == id && Holds(row.tables, table)) return Describe(table, row);
  return std::nullopt;
}

}  // namespace zyl::records
