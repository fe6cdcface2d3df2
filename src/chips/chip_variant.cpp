/*
 * Holds the constant table of chips and the search through it. A row is put together from named
 * parts: a shader manager made by Staged or Direct, a Lanth variant built from feature bits, and
 * an encoder whose capabilities are derived step by step with Changed. Because parts are shared
 * and derived, an edit to one reaches each row and each later part that builds on it.
 * FindChipVariant returns the first row that matches, so the revision ranges of one family must
 * not overlap.
 */
#include "chips/chip_variant.h"

#include "core/adapter/chip_family.h"
#include "core/surface/surface_control_data.h"

namespace zyl {
namespace {

// The older chips' CPU cannot reach the code, so the GPU copies and patches it.
constexpr ShaderManagerVariant Staged(ShaderGeneration generation, ShaderTable table) {
  // Staged upload and patching on the GPU belong together, so they are set here as a pair and a
  // row cannot mix them with the direct way.
  return {generation, table, ExportPatchMode::CopyOnGpu, CodeUpload::Staged, MemoryPool::PreferLocal};
}

// The counterpart of Staged, for chips where the code is written directly. The pool is a parameter
// because the late Vennick chips use PreferCached where the others take the default.
constexpr ShaderManagerVariant Direct(ShaderGeneration generation, ShaderTable table,
                                      MemoryPool pool = MemoryPool::Cached) {
  return {generation, table, ExportPatchMode::WriteFromStream, CodeUpload::Direct, pool};
}

constexpr auto kMoravelShaders = Staged(ShaderGeneration::Moravel, ShaderTable::Moravel);
// A generation of its own with the Moravel table, so KQ chips have the same programs as NW chips
// and CreateCmAsic reports the same for both.
constexpr auto kSindrelShaders = Staged(ShaderGeneration::Sindrel, ShaderTable::Moravel);
constexpr auto kJorvaleShaders = Staged(ShaderGeneration::Jorvale, ShaderTable::Jorvale);
constexpr auto kRuskelShaders = Staged(ShaderGeneration::Ruskel, ShaderTable::Ruskel);
constexpr auto kRuskelLateShaders = Direct(ShaderGeneration::Ruskel, ShaderTable::RuskelLate);
// Uploads directly like kRuskelLateShaders but keeps the plain Ruskel table, so upload and program
// set vary independently.
constexpr auto kVennickLateShaders = Direct(ShaderGeneration::Ruskel, ShaderTable::Ruskel, MemoryPool::PreferCached);
constexpr auto kOstvaldShaders = Direct(ShaderGeneration::Ostvald, ShaderTable::Ostvald);
constexpr auto kLussen10Shaders = Direct(ShaderGeneration::Lussen10, ShaderTable::Lussen10);
constexpr auto kLussen21Shaders = Direct(ShaderGeneration::Lussen21, ShaderTable::Lussen21);

using namespace lanth_feature;

// A base set: the Vennick features and the Ostvald variant include it, so a bit added here also
// reaches every row from Ostvald to Imbrel.
constexpr uint32_t kRuskelFeatures = kClockTable | kTwoPipes | kMacroblockOffloading | kReservedVmCache;
constexpr uint32_t kVennickFeatures = kRuskelFeatures | kTiledReferences | kSharedMemory;

constexpr LanthVariant kMoravelLanth = {LanthGeneration::Moravel, 1};
// Still needs a generation and a number to fill the record; the kNoEngine bit is what sets it
// apart from kMoravelLanth.
constexpr LanthVariant kNoLanth = {LanthGeneration::Moravel, 1, kClockTable | kNoEngine};
constexpr LanthVariant kSindrelLanth = {LanthGeneration::Sindrel, 2};
constexpr LanthVariant kSindrelTwoPipesLanth = {LanthGeneration::Sindrel, 2, kClockTable | kTwoPipes};
constexpr LanthVariant kSindrelFixedClocksLanth = {LanthGeneration::Sindrel, 2, kClockTable | kFixedClocks};
constexpr LanthVariant kRuskelLanth = {LanthGeneration::Ruskel, 3, kRuskelFeatures, true};
constexpr LanthVariant kRuskelTwoInstancesLanth = {LanthGeneration::Ruskel, 3, kRuskelFeatures | kTwoInstances, true};
constexpr LanthVariant kRuskelLateLanth = {LanthGeneration::RuskelLate, 3, kRuskelFeatures};
constexpr LanthVariant kVennickLanth = {LanthGeneration::Ruskel, 3, kVennickFeatures, true};
// The mask clears one bit and keeps the rest: kClockTable, kTwoPipes, kReservedVmCache,
// kTiledReferences and kSharedMemory remain, and kLowPower is added.
constexpr LanthVariant kVennickLateLanth = {LanthGeneration::Ruskel, 3,
                                            (kVennickFeatures & ~kMacroblockOffloading) | kLowPower};
// Shared by all rows from Ostvald to Imbrel, so a change meant for one of these families needs a
// variant of its own.
constexpr LanthVariant kOstvaldLanth = {LanthGeneration::Ostvald, 4, kRuskelFeatures, true, {60'000, 50'000}};

// Used by the Ostvald encoder, the early Corvash one and everything that Remapping makes.
// kRuskelLateEncoder spells out its own, without swizzled input.
constexpr AsicCaps2 kSwizzledHevcEncoder = {.hevcEncode = true, .swizzledInput = true};

constexpr EncoderVariant kRuskelLateEncoder = {
    .capabilities = {.hevc = true, .hevcThroughput = 61'200},
    .secondHevcEncoder = {.hevcEncode = true},
};
constexpr EncoderVariant kOstvaldEncoder = {
    .capabilities = {.hevc = true, .swizzledInput = true, .hevcThroughput = 122'400, .extendedParameters = true},
    .workarounds = AsicWorkarounds::VirtualFunctionId,
    .secondHevcEncoder = kSwizzledHevcEncoder,
};

// Each core's encoder can do what the one before it could, with what changed.
constexpr EncodeCapabilities Changed(EncodeCapabilities capabilities, auto change) {
  // Works on its by-value copy, so the set that it starts from stays as it was:
  // kCorvashCapabilities keeps orva although the late set clears it. The call is evaluated at
  // compile time, so the change must be usable in a constant expression.
  change(capabilities);
  return capabilities;
}

// The start of the chain. The later sets inherit each field that they do not change, so an edit
// here reaches the late Corvash and both Lussen sets.
constexpr EncodeCapabilities kCorvashCapabilities = {.hevc = true,
                                                     .h264 = true,
                                                     .orva = true,
                                                     .swizzledInput = true,
                                                     .hevcThroughput = 61'200,
                                                     .h264Throughput = 979'200,
                                                     .preEncode = true,
                                                     .qpMap = true};
// Replaces orva by orva2 and raises the throughputs from 61'200 to 121'500 and from 979'200 to
// 1'944'000. The fields h264, swizzledInput, preEncode and qpMap carry over unchanged.
constexpr EncodeCapabilities kCorvashLateCapabilities = Changed(kCorvashCapabilities, [](EncodeCapabilities& c) {
  c.orva = false;
  c.orva2 = true;
  c.hevcThroughput = 121'500;
  c.h264Throughput = 1'944'000;
  c.asw = true;
  c.extendedParameters = true;
  c.perPictureRegions = true;
  c.formatConversion = true;
});
constexpr EncodeCapabilities kLussen10Capabilities =
    Changed(kCorvashLateCapabilities, [](EncodeCapabilities& c) { c.fullParameterRange = true; });
// Both turns fields on and takes inherited ones back: extendedParameters came with the late
// Corvash set and ends here, while fullParameterRange from the Lussen10 set and the throughput of
// 121'500 stay.
constexpr EncodeCapabilities kLussen21Capabilities = Changed(kLussen10Capabilities, [](EncodeCapabilities& c) {
  c.orva2 = false;
  c.orva3 = true;
  c.extendedParameters = false;
  c.encode8K = true;
  c.prefersLocalMemory = true;
  c.selectsInstance = true;
});

// From the late Corvash cores on, the encoder puts some kinds of buffer in other memory pools.
constexpr EncoderVariant Remapping(EncodeCapabilities capabilities,
                                   AsicWorkarounds workarounds = AsicWorkarounds::None) {
  // Sets the remapping flag for every encoder made here, and CreateAsicCaps hands it on.
  return {.capabilities = capabilities,
          .workarounds = workarounds,
          .remapsMemoryKinds = true,
          .secondHevcEncoder = kSwizzledHevcEncoder};
}

// Written out and not made with Remapping, because remapsMemoryKinds has to stay false for the
// early Corvash cores.
constexpr EncoderVariant kCorvashEncoder = {.capabilities = kCorvashCapabilities,
                                            .secondHevcEncoder = kSwizzledHevcEncoder};
constexpr auto kCorvashLateEncoder = Remapping(kCorvashLateCapabilities, AsicWorkarounds::CorvashLateIds);
constexpr auto kLussen10Encoder = Remapping(kLussen10Capabilities);
constexpr auto kLussen21Encoder = Remapping(kLussen21Capabilities, AsicWorkarounds::LussenRevisions);
// A video core of the third generation that has no encoder.
constexpr auto kNoEncoder =
    Remapping({.orva3 = true, .hevcThroughput = 121'500, .h264Throughput = 1'944'000, .extendedRateControl = false},
              AsicWorkarounds::LussenRevisions);

// The outer braces of the revisions belong to std::array and the inner ones to each range; a row
// with one range leaves the second at its default, which matches nothing. Rows without an encoder
// get a default EncoderVariant. The ranges leave gaps on purpose of the lookup: Corvash 131 to 144
// has no row. Two ranges let a variant sit on both sides of another: Lussen revision 200 belongs
// to LussenFactoryB, although 70 to 191 is LussenFactoryC.
constexpr ChipVariant kChips[] = {
    {"NwFactoryA", family::kNw, {{{0, 19}}}, PlaneKind::Moravel, CmdBufKind::Moravel, kMoravelShaders, kMoravelLanth},
    {"NwFactoryB", family::kNw, {{{20, 59}}}, PlaneKind::Moravel, CmdBufKind::Moravel, kMoravelShaders, kMoravelLanth},
    {"NwFactoryC", family::kNw, {{{60, 69}}}, PlaneKind::Moravel, CmdBufKind::Moravel, kMoravelShaders, kNoLanth},
    {"KqFactoryA", family::kKq, {{{20, 39}}}, PlaneKind::Moravel, CmdBufKind::Sindrel, kSindrelShaders, kSindrelLanth},
    {"KqFactoryB",
     family::kKq,
     {{{40, 59}}},
     PlaneKind::Moravel,
     CmdBufKind::Sindrel,
     kSindrelShaders,
     kSindrelTwoPipesLanth},
    {"JorvaleFactoryA",
     family::kJorvale,
     {{{1, 64}, {161, 191}}},
     PlaneKind::Moravel,
     CmdBufKind::Sindrel,
     kJorvaleShaders,
     kSindrelFixedClocksLanth},
    {"JorvaleFactoryB",
     family::kJorvale,
     {{{65, 160}}},
     PlaneKind::Moravel,
     CmdBufKind::Sindrel,
     kJorvaleShaders,
     kSindrelLanth},
    {"JxFactoryA", family::kJx, {{{0, 39}}}, PlaneKind::Ruskel, CmdBufKind::Ruskel, kRuskelShaders, kRuskelLanth},
    {"JxFactoryB",
     family::kJx,
     {{{40, 79}}},
     PlaneKind::Ruskel,
     CmdBufKind::Ruskel,
     kRuskelShaders,
     kRuskelTwoInstancesLanth},
    {"JxFactoryC",
     family::kJx,
     {{{80, UINT32_MAX}}},
     PlaneKind::RuskelLate,
     CmdBufKind::RuskelLate,
     kRuskelLateShaders,
     kRuskelLateLanth,
     kRuskelLateEncoder},
    {"VennickFactoryA",
     family::kVennick,
     {{{1, 32}}},
     PlaneKind::Ruskel,
     CmdBufKind::Ruskel,
     kRuskelShaders,
     kVennickLanth},
    {"VennickFactoryB",
     family::kVennick,
     {{{33, 64}}},
     PlaneKind::Ruskel,
     CmdBufKind::Ruskel,
     kRuskelShaders,
     kVennickLanth},
    {"VennickFactoryC",
     family::kVennick,
     {{{97, 254}}},
     PlaneKind::Ruskel,
     CmdBufKind::RuskelFamily135,
     kVennickLateShaders,
     kVennickLateLanth},
    {"OstvaldFactoryA",
     family::kOstvald,
     {{{0, 39}}},
     PlaneKind::Ostvald,
     CmdBufKind::Ostvald,
     kOstvaldShaders,
     kOstvaldLanth,
     kOstvaldEncoder},
    {"OstvaldFactoryB",
     family::kOstvald,
     {{{40, 49}}},
     PlaneKind::OstvaldDualKesto,
     CmdBufKind::OstvaldDualKesto,
     kOstvaldShaders,
     kOstvaldLanth,
     kOstvaldEncoder},
    {"CorvashFactoryA",
     family::kCorvash,
     {{{1, 130}}},
     PlaneKind::Corvash,
     CmdBufKind::Ostvald,
     kOstvaldShaders,
     kOstvaldLanth,
     kCorvashEncoder},
    {"CorvashFactoryB",
     family::kCorvash,
     {{{145, 254}}},
     PlaneKind::CorvashLate,
     CmdBufKind::CorvashLate,
     kOstvaldShaders,
     kOstvaldLanth,
     kCorvashLateEncoder},
    {"LussenFactoryA",
     family::kLussen,
     {{{0, 39}, {208, 223}}},
     PlaneKind::Lussen10,
     CmdBufKind::Lussen10,
     kLussen10Shaders,
     kOstvaldLanth,
     kLussen10Encoder},
    {"LussenFactoryB",
     family::kLussen,
     {{{40, 69}, {192, 207}}},
     PlaneKind::Lussen21,
     CmdBufKind::Lussen21,
     kLussen21Shaders,
     kOstvaldLanth,
     kLussen21Encoder},
    {"LussenFactoryC",
     family::kLussen,
     {{{70, 191}}},
     PlaneKind::Lussen21,
     CmdBufKind::Lussen21,
     kLussen21Shaders,
     kOstvaldLanth,
     kNoEncoder},
    {"QuorrelFactory",
     family::kQuorrel,
     {{{1, 254}}},
     PlaneKind::Lussen21,
     CmdBufKind::Lussen21,
     kLussen21Shaders,
     kOstvaldLanth,
     kLussen21Encoder},
    {"ImbrelFactory",
     family::kImbrel,
     {{{1, 254}}},
     PlaneKind::Lussen21,
     CmdBufKind::Lussen21,
     kLussen21Shaders,
     kOstvaldLanth,
     kLussen21Encoder},
};

}  // namespace

// A view of the static table, valid for the whole run; the caller owns nothing.
std::span<const ChipVariant> ChipVariants() { return kChips; }

// The row found for a Sallowin chip carries the Imbrel family, so later tests of the row's family
// never see Sallowin. The pointer leads into the static table and must not be freed.
const ChipVariant* FindChipVariant(uint32_t familyId, uint32_t revision) {
  // Two families that the driver need not tell apart.
  if (familyId == family::kSallowin) familyId = family::kImbrel;
  for (const ChipVariant& chip : kChips) {
    // Both ranges are tried. Jorvale revision 170 fails 1 to 64 but lies in 161 to 191, so the
    // first Jorvale row matches. An unused second range runs from 1 to 0: revision 0 fails its
    // lower bound and revision 1 its upper one.
    if (chip.family == familyId && (chip.revisions[0].Contains(revision) || chip.revisions[1].Contains(revision)))
      return &chip;
  }
  // Reached for an unknown family and for a revision in a gap alike; CreateFactory tells them
  // apart by the family.
  return nullptr;
}

}  // namespace zyl
