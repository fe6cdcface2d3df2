// The graphics programs with their shared vertex shaders, and how a row becomes a table's record.
#include "shaders/composition.h"
#include "shaders/records/records.h"
#include "shaders/shader_registers.h"

namespace zyl::records {
namespace {

using enum ShaderId;
using enum VertexShader;

// What differs between the vertex shaders. Sizes are kept for two groups of tables, and
// VertexRowFor adjusts the few values that fit neither.
struct VertexRow {
  // At least 1, since DescribeVertexStage stores the count less one, and at most 4, the length of
  // kVertexOutputs.
  uint32_t outputs;
  uint32_t resources1;
  uint32_t moravelSize;
  // For every table but Moravel, so Jorvale reads this one too, although it does not belong to
  // kLater.
  uint32_t laterSize;
};

// In the order of VertexShader.
constexpr VertexRow kVertexRows[kVertexShaderCount] = {
    {1, 0xC0082, 232, 280},  // RectVsCoord
    {1, 0xC00C1, 248, 296},  // RectVsCoordShift
    {1, 0xC00C1, 260, 308},  // RectVsCoordNormalize
    {1, 0xC00C1, 252, 300},  // RectVsCoordOffset
    {1, 0xC00C1, 316, 364},  // RectVsVector
    {2, 0xC00C1, 280, 328},  // RectVsTwoCoordShift
    {2, 0xC00C1, 284, 284},  // RectVsTwoCoordNormalize
    {2, 0xC00C1, 276, 324},  // RectVsTwoCoordOffset
    {2, 0xC0082, 280, 336},  // RectVsTwoCoordDirect
    {3, 0xC00C1, 276, 324},  // RectVsThreeCoord
    {3, 0xC00C1, 284, 284},  // RectVsTapsA
    {3, 0xC00C1, 284, 284},  // RectVsTapsB
    {4, 0xC00C1, 284, 284},  // RectVsTapsWide
    {4, 0xC0048, 56, 56},    // CompositionVs
};

// Returns a changed copy, so that the exceptions of one table do not leak into another's record.
VertexRow VertexRowFor(ShaderTable table, VertexShader shader) {
  // The enumerator's value is the index, so a shader inserted in the enumeration needs its row at
  // the same place.
  VertexRow row = kVertexRows[static_cast<size_t>(shader)];
  if (table == ShaderTable::Ostvald && shader == RectVsCoord) row.resources1 = 0xC00C2;
  if (table == ShaderTable::Ostvald && shader == CompositionVs) row.laterSize = 48;
  // Replaces the whole row, whichever shader was asked for. That suits Fill, the one pixel program
  // listed for this table, which uses RectVsCoord. The Moravel size can be 0 because
  // DescribeVertexStage reads it for Moravel alone.
  if (table == ShaderTable::Lussen10) row = {.outputs = 1, .resources1 = 0xC0081, .moravelSize = 0, .laterSize = 228};
  return row;
}

// A rectangle shader gets the number of the corner; the compositor's a position and seven coordinate pairs.
constexpr VertexInputElement kCornerInput[] = {{.firstRegister = 4}};
// Each input gets four registers, whether it fills them or not: the position starts at 4, the
// first pair at 8 and the seventh pair at 32. The last component is 3 for the position's four
// values and 1 for a pair.
constexpr auto kCompositionInputs = [] {
  std::array<VertexInputElement, 8> inputs;
  for (uint32_t i = 0; i < inputs.size(); ++i)
    inputs[i] = {.semanticIndex = i, .firstRegister = 4 + 4 * i, .lastComponent = i == 0 ? 3u : 1u};
  return inputs;
}();

// The compositor's shader has no constants, and takes the first two.
constexpr UserDataElement kVertexUserData[] = {
    {.dataClass = DataClass::FetchShader, .startUserReg = 0, .regCount = 2},
    {.dataClass = DataClass::VertexBufferTable, .startUserReg = 2, .regCount = 2},
    {.dataClass = DataClass::ConstBuffer, .startUserReg = 8, .regCount = 4},
};

// Every program takes a leading part of these.
constexpr VertexOutputElement kVertexOutputs[] = {
    {kCoordinateSemantic, 1, 0}, {kCoordinateSemantic, 2, 1}, {kCoordinateSemantic, 3, 2}, {kCoordinateSemantic, 4, 3}};
// The same semantics in the same order as kVertexOutputs, so that equal leading parts of the two
// lists match up.
constexpr PixelInputElement kPixelInputs[] = {
    {kCoordinateSemantic, 1, 0}, {kCoordinateSemantic, 2, 1}, {kCoordinateSemantic, 3, 2}, {kCoordinateSemantic, 4, 3}};

// What a pixel program reads besides its textures.
using Reads = uint32_t;
// This bit and the next are private to the rows and must not reach a register. kConstants has the
// same value as kInterpolateAtCentre, for instance.
constexpr Reads kCoords = 1;  // all that its vertex shader exports
constexpr Reads kConstants = 2;
constexpr Reads kPixelX = 1 << 8;  // these two are bits of the input-enable register
constexpr Reads kPixelY = 1 << 9;
constexpr Reads kUsual = kCoords | kConstants;
// Also the mask with which DescribePixelStage picks out of a row's reads the bits that go into the
// register.
constexpr Reads kPixelXY = kPixelX | kPixelY;

// One pixel program, the vertex shader it is paired with and the number of its bindings. The
// user-data list, the inputs, the write mask and the places of the exports are worked out from
// these.
struct PixelRow {
  ShaderId id;
  Tables tables;
  VertexShader vertexShader;
  uint32_t textures;
  uint32_t samplers;
  // From 1 to 8. With 0 the write mask would need a shift by the full 32 bits, which the language
  // leaves undefined.
  uint32_t targets;
  Reads reads;
};

// FindRow goes by the program alone and takes its first row. A program therefore needs a single
// row that names all its tables, and a second row for another table would not be found.
constexpr PixelRow kPixelRows[] = {
    // Deinterlacing.
    {MotionAdaptiveLumaField, kAllLarge, RectVsCoordShift, 5, 1, 3, kUsual},
    {MotionAdaptiveLumaFrame, kEarly, RectVsCoord, 4, 1, 2, kUsual | kPixelY},
    {MotionAdaptiveChromaField, kAllLarge, RectVsCoordShift, 5, 1, 3, kUsual},
    {MotionAdaptiveChromaFrame, kEarly, RectVsCoord, 4, 1, 2, kUsual | kPixelY},
    {SpatialDeinterlaceField, kAllLarge, RectVsCoordShift, 1, 1, 2, kCoords},
    {DirectionalLumaField, kAllLarge, RectVsTapsWide, 5, 1, 3, kUsual},
    {DirectionalLumaFrame, kEarly, RectVsCoord, 4, 1, 2, kUsual | kPixelY},
    {AdaptiveDeinterlaceField, kAllLarge, RectVsCoordShift, 2, 1, 2, kCoords},
    {AdaptiveDeinterlaceFrame, kEarly, RectVsCoord, 2, 1, 1, kUsual | kPixelY},
    {MotionHistoryField, kAllLarge, RectVsCoordShift, 3, 1, 1, kUsual},
    {MotionHistoryFrame, kEarly, RectVsCoord, 3, 1, 1, kUsual | kPixelY},

    // Cadence detection.
    {CadenceSum4x4, kAllLarge, RectVsTwoCoordShift, 1, 1, 1, kCoords},
    {CadenceMax4x4, kAllLarge, RectVsTwoCoordShift, 1, 1, 1, kCoords},
    {CadenceCount4x4, kAllLarge, RectVsTwoCoordShift, 1, 1, 1, kUsual},
    {CadenceWaveAndDiff, kAllLarge, RectVsThreeCoord, 3, 1, 2, kUsual},

    // Dynamic contrast.
    {ContrastBlackWhite1, kEarly, RectVsCoord, 1, 1, 2, kUsual},
    {ContrastBlackWhite16, kEarly, RectVsTwoCoordShift, 2, 1, 2, kCoords},
    {ContrastMeanVariance1, kEarly, RectVsCoord, 1, 1, 6, kUsual},
    {ContrastMeanVariance16, kEarly, RectVsTwoCoordShift, 6, 1, 6, kCoords},
    {ContrastHistogramBin, kEarly, RectVsCoord, 1, 1, 2, kUsual},
    {ContrastHistogramSpread, kEarly, RectVsCoord, 2, 1, 8, kUsual},
    {ContrastHistogramReduce, kEarly, RectVsCoord, 8, 1, 8, kUsual},
    {ContrastLumaLut, kEarly, RectVsCoord, 2, 1, 1, kUsual | kPixelXY},
    {ContrastChromaGain, kEarly, RectVsCoord, 1, 1, 1, kUsual},
    {ContrastStudioLumaLut, kEarly, RectVsCoord, 3, 3, 1, kUsual | kPixelXY},
    {ContrastStudioChromaLut, kEarly, RectVsCoord, 3, 3, 1, kUsual},

    // Blits.
    {Copy, kAllLarge, RectVsCoord, 1, 1, 1, kCoords},
    {WeaveFields, kAllLarge, RectVsCoord, 2, 1, 1, kCoords | kPixelY},
    {Fill, kAllLarge | kLussen10, RectVsCoord, 0, 0, 1, kConstants},
    {YuvToRgb, kAllLarge, RectVsCoordOffset, 2, 2, 1, kUsual},
    {PlanarYuvToRgb, kAllLarge, RectVsCoord, 3, 3, 1, kUsual},
    {SplitChroma, kAllLarge, RectVsTwoCoordOffset, 1, 1, 2, kCoords},

    // Scaling.
    {BicubicYuvToRgb, kAllLarge, RectVsCoordOffset, 3, 3, 1, kUsual},
    {BicubicPlane, kAllLarge, RectVsCoord, 2, 1, 1, kUsual},
    {BicubicRgb, kAllLarge, RectVsCoord, 2, 1, 1, kUsual},
    {ScaleTwoViewsToAyuv, kEarly, RectVsCoord, 2, 2, 1, kCoords},
    {ScaleThreePlanesToAyuv, kEarly, RectVsCoord, 3, 1, 1, kCoords},
    {PolyphaseToAyuv, kEarly, RectVsCoordOffset, 3, 3, 1, kUsual},
    {ScaleToYuy2, kAllLarge, RectVsCoordOffset, 2, 1, 1, kCoords},
    {HqScaleLuma, kAllLarge, RectVsCoord, 2, 1, 1, kUsual},
    {HqScaleChroma, kAllLarge, RectVsCoord, 2, 1, 1, kUsual},
    {BoostLuma, kAllLarge, RectVsCoord, 1, 1, 1, kUsual},
    {BoostLumaToYuy2, kAllLarge, RectVsCoordOffset, 2, 1, 1, kUsual},

    // Blending.
    {BlendOverlayPlane, kEarly, RectVsCoordNormalize, 2, 2, 1, kCoords},
    {BlendSubstreamPlane, kAllLarge, RectVsCoordNormalize, 2, 2, 1, kCoords},
    {BlendSubstreamPacked, kAllLarge, RectVsTwoCoordNormalize, 2, 2, 1, kCoords},
    {BlendSubstreamToRgb, kAllLarge, RectVsVector, 3, 3, 1, kUsual},
    {BlendLogo, kBeforeOstvald, RectVsTwoCoordDirect, 3, 1, 3, kUsual},
    {ComposeViews, kAllLarge, RectVsCoordOffset, 2, 1, 1, kUsual | kPixelXY},
    {Anaglyph, kAllLarge, RectVsCoordOffset, 2, 1, 1, kCoords},

    // Colour and enhancement.
    {ProcAmpLuma, kAllLarge, RectVsCoord, 1, 1, 1, kUsual},
    {ProcAmpChroma, kAllLarge, RectVsCoord, 2, 1, 1, kUsual},
    {ProcAmpPacked, kAllLarge, RectVsCoord, 1, 1, 1, kUsual},
    {ChromaLut, kAllLarge, RectVsCoord, 2, 1, 1, kCoords},
    {BlueStretch, kEarly, RectVsCoord, 3, 1, 1, kUsual},
    {BlueStretchAndChromaLut, kEarly, RectVsCoord, 3, 1, 1, kUsual},
    {DenoiseWithHistory, kAllLarge, RectVsTapsB, 2, 1, 2, kUsual},
    {Denoise, kAllLarge, RectVsTapsB, 2, 1, 1, kUsual},
    {DetailEnhanceTaps, kAllLarge, RectVsTapsA, 1, 1, 1, kUsual},
    {DetailEnhance, kAllLarge, RectVsCoord, 1, 1, 1, kUsual},
    {Lrtc, kEarly, RectVsCoord, 2, 1, 2, kUsual},

    // Mosquito noise.
    {MosquitoEdges, kEarly, RectVsCoord, 1, 1, 1, kUsual},
    {MosquitoMap, kEarly, RectVsCoord, 1, 1, 1, kUsual},
    {MosquitoBlockMeasure, kEarly, RectVsCoord, 1, 1, 1, kUsual},
    {MosquitoBlockMap, kEarly, RectVsCoord, 1, 1, 1, kUsual},
    {MosquitoSmooth, kEarly, RectVsCoord, 3, 1, 1, kUsual | kPixelXY},
    {UcaMosquitoPrefilter, kAllLarge, RectVsCoord, 2, 1, 1, kUsual},
    {UcaMosquitoBlend, kAllLarge, RectVsCoord, 2, 1, 1, kUsual},

    // Stabilisation.
    {WarpLuma, kAllLarge, RectVsCoord, 1, 1, 1, kConstants | kPixelXY},
    {WarpChroma, kAllLarge, RectVsCoord, 1, 1, 1, kConstants | kPixelXY},
    {WarpFuseLuma, kAllLarge, RectVsCoord, 8, 2, 1, kConstants | kPixelXY},
    {WarpFuseChroma, kAllLarge, RectVsCoord, 7, 1, 1, kConstants | kPixelXY},
    {WarpFuseDemoLuma, kAllLarge, RectVsCoord, 8, 2, 1, kConstants | kPixelXY},
    {WarpFuseDemoChroma, kAllLarge, RectVsCoord, 7, 1, 1, kConstants | kPixelXY},
    {WarpBorderFillLuma, kLater, RectVsCoord, 2, 2, 1, kConstants | kPixelXY},
    {WarpBorderFillChroma, kLater, RectVsCoord, 1, 1, 1, kConstants | kPixelXY},

    {SparePixel, kAllLarge, RectVsCoord, 2, 1, 1, kUsual},
};

// Does not look at the table: the caller has to compare the row's set with it.
std::optional<PixelRow> FindRow(ShaderId id) {
  // The compositor's programs have no rows in kPixelRows. Theirs are made up here from the
  // description of the composition, and cover the large tables alone.
  if (const auto composition = DescribeComposition(id)) {
    const uint32_t textures = composition->TextureCount();
    // One sampler serves all the textures, and a composition without textures gets none, so that
    // no registers are spent on it.
    return PixelRow{id, kAllLarge, CompositionVs, textures, textures ? 1u : 0u, composition->TargetCount(), kUsual};
  }
  for (const PixelRow& row : kPixelRows)
    if (row.id == id) return row;
  return std::nullopt;
}

// Descriptors go into registers while all of them fit: 16 registers before Ostvald, 32 from it on. Textures are the
// first to move out into a table, then samplers.
UserDataList PixelUserData(ShaderTable table, const PixelRow& row) {
  constexpr uint32_t kFirstDescriptorReg = 4;
  // Leaves 12 registers before Ostvald and 28 from it on. The comparison relies on the order of
  // ShaderTable.
  const uint32_t available = (table >= ShaderTable::Ostvald ? 32 : 16) - kFirstDescriptorReg;
  const bool constants = row.reads & kConstants;
  // Samplers and constant buffers take four registers each, and a texture takes eight.
  const uint32_t besidesTextures = 4 * row.samplers + (constants ? 4 : 0);
  // Copy needs 8 + 4 = 12 and just fits everywhere. ProcAmpLuma adds constants and needs 16, so
  // its texture goes into a table before Ostvald and stays in registers on it. Textures move all
  // together or not at all.
  const bool texturesInRegisters = 8 * row.textures + besidesTextures <= available;
  // Tested without the textures, so samplers cannot move out while textures stay.
  // BlendSubstreamToRgb has three samplers and constants, 16 registers: too many for the 12 before
  // Ostvald, but not for the 28 on it.
  const bool samplersInRegisters = besidesTextures <= available;

  UserDataList list;
  // The address goes into registers 2 and 3, below the first descriptor, and so takes nothing from
  // the space counted above.
  if (!texturesInRegisters) list.push_back({.dataClass = DataClass::ResourceTable, .startUserReg = 2, .regCount = 2});

  uint32_t next = kFirstDescriptorReg;
  auto add = [&](DataClass dataClass, uint32_t count, uint32_t regCount) {
    // Slots count from 0 for each class, while the register runs on from one class to the next. A
    // count of 0, as for Fill's textures, adds nothing and leaves no gap.
    for (uint32_t slot = 0; slot < count; ++slot, next += regCount)
      list.push_back({.dataClass = dataClass, .slot = slot, .startUserReg = next, .regCount = regCount});
  };
  if (texturesInRegisters) add(DataClass::Resource, row.textures, 8);
  if (samplersInRegisters) add(DataClass::Sampler, row.samplers, 4);
  if (constants) add(DataClass::ConstBuffer, 1, 4);
  // Comes after the constants, which move down into the samplers' place: BlendSubstreamToRgb on
  // Jorvale has its constants in 4 to 7 and this address in 8 and 9.
  if (!samplersInRegisters) add(DataClass::SamplerTable, 1, 2);
  return list;
}

// Needs the table and the vertex shader to be set in the descriptor already. It must run before
// DescribePixelStage, which counts the outputs that are stored here.
void DescribeVertexStage(ShaderDescriptor& shader) {
  const VertexRow row = VertexRowFor(shader.table, shader.vertexShader);
  const bool composes = shader.vertexShader == CompositionVs;
  shader.vsCodeSize = shader.table == ShaderTable::Moravel ? row.moravelSize : row.laterSize;
  // The cast gives both arms one type; a std::array and a plain array have none in common.
  shader.vsInputs = composes ? std::span<const VertexInputElement>(kCompositionInputs) : kCornerInput;
  shader.vsOutputs = std::span(kVertexOutputs).first(row.outputs);
  shader.vsUserData = std::span(kVertexUserData).first(composes ? 2 : 3);

  using namespace shader_reg;
  // Kept in step with kVertexUserData by hand: 12 is the end of the constant buffer, which starts
  // at 8 and takes four registers.
  const uint32_t userRegs = composes ? 6 : 12;
  shader.vsShaderRegs = {{{kVertexResources1, row.resources1}, {kVertexResources2, userRegs << kUserRegCountShift}}};
  // The count is stored less one, from bit 1 upwards: one output gives 0 and four give 6.
  shader.vsContextRegs = {{{kVertexOutputConfig, (row.outputs - 1) << 1}, {kPositionExportFormat, 0}}};
}

// The code ends with the export blocks, target 0 last, and one closing instruction.
void PlaceExports(ShaderDescriptor& shader, CodeFigures figures) {
  constexpr uint16_t kShortBlock = 4;
  constexpr uint16_t kLongBlock = 6;
  const bool early = Holds(kEarly, shader.table);
  // Holds for all tables outside kEarly, the Lussen ones included, whereas the larger code size
  // below is for kLater alone.
  shader.psExportBlockDwords = early ? kShortBlock : kLongBlock;
  shader.psCodeSize = figures.size;
  // With long blocks the compiled spacing no longer applies, and the blocks follow one another
  // every 6 dwords. The figures came by value, so the change stays in this function.
  if (!early) figures.exportSpacing = {kLongBlock, kLongBlock};
  // The later tables' sizes are Jorvale's, which leave room for short blocks only.
  if (Holds(kLater, shader.table)) shader.psCodeSize += 4 * (kLongBlock - kShortBlock) * shader.psColorTargetCount;

  // In dwords, while the size is in bytes. With one target and a size of 100, Jorvale gives 25 - 4
  // - 1 = 20. Ruskel first grows the code by 8 bytes to 27 dwords, and 27 - 6 - 1 is 20 again: the
  // export starts at the same place and is just longer.
  uint32_t offset = shader.psCodeSize / 4 - shader.psExportBlockDwords - 1;
  for (uint32_t target = 0; target < shader.psColorTargetCount; ++target) {
    shader.psExportPatchOffsets[target] = static_cast<uint16_t>(offset);
    // Walks back from the end of the code. With the default spacing of 6 and then 5, three targets
    // whose last block starts at 20 get 20, 14 and 9.
    offset -= target == 0 ? figures.exportSpacing.first : figures.exportSpacing.rest;
  }
}

// Expects the vertex stage to be described already, and fills in the pixel half of the same
// descriptor.
void DescribePixelStage(ShaderDescriptor& shader, const PixelRow& row) {
  const CodeFigures figures = FiguresOf(shader.table, row.id);
  // A program that reads no coordinates declares no inputs, although its vertex shader still
  // exports some. The warp programs are like this.
  size_t inputs = row.reads & kCoords ? shader.vsOutputs.size() : 0;
  // Rounded up, so that an odd last pair gets an input too: three textures need 2 and seven need
  // 4, which is all that kPixelInputs holds.
  if (row.vertexShader == CompositionVs) inputs = (row.textures + 1) / 2;  // two coordinate pairs an input

  shader.metrics = figures.metrics;
  shader.psInputs = std::span(kPixelInputs).first(inputs);
  shader.psUserData = PixelUserData(shader.table, row);
  // Set before PlaceExports, which uses the count for both the code size and the offsets.
  shader.psColorTargetCount = row.targets;
  PlaceExports(shader, figures);

  // A program with eight targets is never patched, and so is compiled for the widest format on all of them.
  constexpr uint32_t kHalfFloatOnFirstTarget = 4;
  // Four bits for each target, the same format in all eight places. The value for the other
  // programs fills the place of target 0 and leaves the rest at zero.
  constexpr uint32_t kFloatOnAllTargets = 0x99999999;
  constexpr uint32_t kInterpolateAtCentre = 2;
  constexpr uint32_t kDepthUnused = 0x10;
  using namespace shader_reg;
  shader.psShaderRegs = {
      {{kPixelResources1, figures.resources1}, {kPixelResources2, UserRegCountBits(shader.psUserData)}}};
  // The write mask has four bits for each target, from target 0 upwards: one target gives 0xF,
  // three give 0xFFF and eight the full word. The reads are masked so that just the two
  // pixel-position bits join the interpolation bit.
  shader.psContextRegs = {{
      {kPixelInputLayout, kInterpolateAtCentre | (row.reads & kPixelXY)},
      {kPixelInputCount, static_cast<uint32_t>(inputs)},
      {kTargetWriteMask, 0xFFFFFFFF >> 4 * (kMaxColorTargets - row.targets)},
      {kDepthControl, kDepthUnused},
      {kDepthExportFormat, 0},
      {kInterpolationControl, 0},
      {kColorExportFormat, row.targets == kMaxColorTargets ? kFloatOnAllTargets : kHalfFloatOnFirstTarget},
  }};
}

}  // namespace

std::optional<ShaderDescriptor> DescribeGraphics(ShaderTable table, ShaderId id) {
  const std::optional<PixelRow> row = FindRow(id);
  // Covers both an unknown program and one that this table lacks. The row may be read from here
  // on.
  if (!row || !Holds(row->tables, table)) return std::nullopt;

  ShaderDescriptor shader;
  shader.id = id;
  shader.table = table;
  shader.vertexShader = row->vertexShader;
  // The order matters: this call reads the table and the vertex shader set above, and the pixel
  // stage reads the outputs that it stores.
  DescribeVertexStage(shader);
  DescribePixelStage(shader, *row);
  return shader;
}

}  // namespace zyl::records
