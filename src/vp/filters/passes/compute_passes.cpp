/*
 * Turns a program id and a bare list of planes into a complete dispatch. RunComputePass looks the
 * id up in a constant table, Matches compares the planes with the row found, and GroupsOf settles
 * the size of the grid. Each texture then gets its format from the row, and each buffer its
 * element size, count and written flag. The counts come from small functions named in the rows,
 * which measure the bound plane at run time. No state is kept between calls.
 */
#include "vp/filters/passes/compute_passes.h"

#include <algorithm>
#include <cstring>

#include "runtime/check.h"
#include "shaders/directional_deinterlace_constants.h"

namespace zyl {
namespace {

using enum PlaneFormat;

// How many elements a buffer has.
using Count = uint32_t (*)(const Plane&);

// Counts the padding at the end of each row too, for programs that address a plane by its pitch.
// With a pitch of 128 bytes, a width of 100 and 10 rows, R32 gives 32 * 10 = 320 elements, where
// Packed gives 25 * 10 = 250.
template <PlaneFormat kFormat>
uint32_t Pitched(const Plane& plane) {
  return plane.GetPitchInFormat(kFormat) * plane.GetHeight();
}

template <PlaneFormat kFormat>
uint32_t Packed(const Plane& plane) {
  return plane.GetWidthInFormat(kFormat) * plane.GetHeight();
}

// The 32-bit words from the start of the luma to the end of the chroma, so that one buffer spans
// both planes. The chroma must lie after the luma in memory, or the difference of the addresses is
// meaningless. With a single plane the difference is 0 and its own size remains.
uint32_t WithChroma(const Plane& luma) {
  // Rows of padding may lie between the two planes.
  const Plane* pChroma = luma.GetSample().GetPlane(1);
  const Plane& last = pChroma ? *pChroma : luma;
  return static_cast<uint32_t>((last.GetGpuAddress() - luma.GetGpuAddress() + last.GetSize()) / sizeof(uint32_t));
}
// Divides the whole area, so the remainders of the rows add up: 40 bytes by 3 rows give 120 / 16 =
// 7.
uint32_t Vectors(const Plane& plane) { return Packed<R8>(plane) / 16; }
// Divides each row first and drops its remainder: 40 bytes by 3 rows give 2 * 3 = 6. This equals
// the number of groups that Grid::SixteenthsOfOutput starts, one for each element.
uint32_t Sixteenths(const Plane& plane) { return plane.GetWidthInFormat(R8) / 16 * plane.GetHeight(); }
uint32_t One(const Plane&) { return 1; }

// One buffer slot of a program. A null `count` marks an unused slot, and the binding loop stops at
// the first of these, so a row must list its buffers without gaps.
struct BufferRule {
  uint32_t elementSize = 0;
  Count count = nullptr;
  bool written = false;
  bool repeatsPlane = false;  // binds the plane of the buffer before it again
  bool sizedAsFirst = false;  // counts the first buffer's plane
};

constexpr BufferRule In(uint32_t elementSize, Count count) { return {elementSize, count}; }
constexpr BufferRule Out(uint32_t elementSize, Count count) { return {elementSize, count, true}; }
constexpr BufferRule Again(uint32_t elementSize, Count count) { return {elementSize, count, false, true}; }

constexpr BufferRule kWordsIn = In(4, Pitched<R32>);
constexpr BufferRule kWordsOut = Out(4, Pitched<R32>);
constexpr BufferRule kPackedWordsIn = In(4, Packed<R32>);
constexpr BufferRule kPackedWordsOut = Out(4, Packed<R32>);
constexpr BufferRule kPackedBytesIn = In(1, Packed<R8>);
constexpr BufferRule kRecordsIn = In(16, Packed<Rgba32>);
constexpr BufferRule kRecordsOut = Out(16, Packed<Rgba32>);
constexpr BufferRule kBytesIn = In(1, Pitched<R8>);
constexpr BufferRule kBytesOut = Out(1, Pitched<R8>);

// Where the number of groups comes from: the caller for Given, its x alone for OneRow, nothing for
// OneGroup, and the planes themselves for the last two.
enum class Grid { Given, OneRow, OneGroup, TilesOfSource, SixteenthsOfOutput };

// The table fills this by position, so the order of the fields matters. Textures a row leaves out
// are value-initialised, and Matches relies on that value being None.
struct PassRule {
  ShaderId id;
  std::array<PlaneFormat, 5> textures;
  std::array<BufferRule, 7> buffers;
  DispatchCall::Threads threads;
  std::optional<uint32_t> jobTag{};
  Grid grid = Grid::Given;
  AddressMode addressing = AddressMode::ClampToEdge;
};

constexpr PassRule Spatial(ShaderId id) {
  return {
      id, {R32}, {kWordsOut, kWordsOut}, {8, 8}, job_tag::kDirectionalCompute, Grid::Given, AddressMode::ClampToBorder};
}

// Keeps the thread size, job tag and border addressing of Spatial, but takes all five textures and
// six buffers, each with a plane of its own.
constexpr PassRule Temporal(ShaderId id) {
  PassRule rule = Spatial(id);
  rule.textures.fill(R32);
  rule.buffers = {kWordsOut, kWordsIn, Out(16, Pitched<R32>), kWordsIn, kWordsOut, kWordsOut};
  return rule;
}

using enum ShaderId;
using job_tag::kColorEnhanceCompute, job_tag::kDirectionalCompute, job_tag::kDynamicContrast,
    job_tag::kMotionCompDenoise, job_tag::kMotionEstimation, job_tag::kMotionSearch;

// clang-format off
constexpr PassRule kPassRules[] = {
    // Dynamic contrast.
    {LumaHistogram,            {Rgba8},              {kWordsOut /* histogram */}, {32, 8}, kDynamicContrast},
    {ContrastApplyLut,         {Rgba8},              {kWordsOut /* luma */, kWordsIn /* table */, kWordsOut /* histogram */}, {32, 8}, kDynamicContrast},
    {ContrastGenerateLut,      {},                   {kWordsIn /* histogram */, kWordsOut /* table */, kWordsOut /* gain */, kWordsOut /* history */},
                                                     {256, 1}, kDynamicContrast, Grid::OneGroup},
    {ContrastGainUv,           {Rgba8},              {kWordsOut, kWordsIn /* gain */}, {32, 8}, kDynamicContrast},
    {ContrastGainUvFromLuma,   {Rgba8, Rgba8},       {kWordsOut, kWordsIn /* gain */}, {32, 8}, kDynamicContrast},
    // The two-frame programs of the self-tests and of the Silver DC filter's pass are tagged as no kind of work.
    {SelfTestLut,              {Rgba8, Rgba8},       {kWordsIn /* table */, kWordsIn /* last histogram */, kWordsOut /* shown */,
                                                      kWordsOut /* stored */, kWordsOut /* histogram */}, {32, 8}},
    {SelfTestLutUnshared,      {Rgba8, Rgba8},       {kWordsIn, kWordsIn, kWordsOut, kWordsOut, kWordsOut}, {32, 8}},

    // Colour.
    {VerticalChromaCorrect,    {Rgba8, Rgba8},       {kWordsOut /* chroma */}, {8, 8}},
    {SkinToneHistogram,        {R32, R32},           {kWordsOut /* histogram */}, {32, 8}, kColorEnhanceCompute},
    {SkinToneNormalize,        {},                   {kWordsOut /* histogram */, kWordsOut /* normalised */}, {256, 1}, kColorEnhanceCompute},
    {SkinToneAnalysis,         {},                   {kWordsIn /* normalised */, kWordsOut, kWordsOut, kWordsOut /* smoothed hue */,
                                                      kWordsOut /* luma model */, kWordsOut, kWordsOut}, {8, 32}, kColorEnhanceCompute, Grid::OneGroup},
    {SkinToneLut,              {},                   {kWordsOut /* table */, kWordsIn, kWordsIn, kWordsIn, kWordsIn}, {32, 8}, kColorEnhanceCompute},
    {ColorEnhanceApplyLut,     {R32, R32},           {kWordsOut /* chroma */, kWordsOut /* luma */, kWordsIn /* skin */, kWordsIn /* stretch */,
                                                      kWordsIn /* added */, kWordsIn /* regions */}, {8, 8}, kColorEnhanceCompute},
    {ColorStretchLut,          {},                   {kWordsOut /* stretch */, kWordsOut /* added */, kWordsIn /* regions */}, {8, 8}, kColorEnhanceCompute},

    // Directional deinterlacing.
    Spatial(DirectionalSpatial),
    Spatial(DirectionalSpatialHd),
    Temporal(DirectionalTemporal),
    Temporal(DirectionalTemporalHd),
    {DirectionalChroma,        {R32, R32, R32},      {kWordsOut, kBytesIn}, {8, 8}, kDirectionalCompute},
    {DirectionalPulldown,      {R32, R32},           {kWordsOut}, {16, 16}, kDirectionalCompute},

    {MotionEstimationAux,      {Rgba32},             {Out(16, Sixteenths)}, {1, 1}, std::nullopt, Grid::SixteenthsOfOutput},

    // Borders and formats.
    {BorderScanFirst,          {Rgba32},             {kRecordsOut}, {8, 8}},
    {BorderScanSecond,         {Rgba32},             {kRecordsOut}, {32, 1}},
    {BorderReduce,             {},                   {kRecordsOut, kPackedWordsIn}, {64, 1}},
    {Yuy2ToNv12,               {},                   {In(16, Pitched<Rgba32>), Out(4, WithChroma)}, {4, 16}},

    // Motion.
    {MotionCandidatesTopLevel, {},                   {kPackedWordsOut, In(68, One) /* parameters */}, {16, 4}, kMotionEstimation},
    {MotionCandidates,         {},                   {kRecordsOut, kPackedBytesIn, kPackedBytesIn, kPackedBytesIn}, {16, 4}, kMotionEstimation},
    {HalfPelInterpolateFirst,  {},                   {kBytesOut, kBytesIn}, {16, 4}, kMotionEstimation},
    {HalfPelInterpolateSecond, {},                   {kBytesOut, {.elementSize = 1, .count = Pitched<R8>, .sizedAsFirst = true}}, {16, 4}, kMotionEstimation},
    {HalfPelRefine,            {R32, R32, R32, R32}, {kRecordsOut}, {4, 16}, kMotionEstimation},
    {MotionPlot,               {Rgba8},              {In(16, Vectors), Again(16, Vectors), Out(16, Packed<Rgba8>)}, {8, 32}, kMotionEstimation, Grid::TilesOfSource},
    {MotionSearch,             {Rgba32, R32},        {kPackedWordsIn /* candidates */, Out(16, Packed<Rgba32>), Again(16, Packed<Rgba32>)}, {8, 32}, kMotionEstimation},
    {MotionSearchVer2,         {R32, R32},           {kPackedWordsIn /* costs */, kRecordsOut, Again(16, Packed<Rgba32>)}, {4, 16}, kMotionSearch, Grid::OneRow},

    // The vector-field filter: its output over the whole pitch of its rows, then its input as wide as the field.
    {VectorFieldFilter,        {},                   {kWordsOut, kPackedWordsIn}, {16, 4}, job_tag::kFrameRateConversion},
    {VectorFieldStore,         {},                   {kWordsOut, kPackedWordsIn}, {16, 4}, job_tag::kFrameRateConversion},

    // Motion-compensated denoising.
    {MotionCompDenoise,        {Rgba8, R32, R32},    {kRecordsIn, kBytesOut, kPackedWordsOut, kPackedWordsIn, kPackedWordsOut}, {8, 8}, kMotionCompDenoise},
    {MotionCompNoiseEstimate,  {},                   {kPackedWordsIn, kRecordsIn, kPackedWordsOut, kPackedWordsIn}, {64, 1}, kMotionCompDenoise, Grid::OneRow},
};
// clang-format on

bool Matches(const PassRule& rule, const ComputePass& pass) {
  // A repeated buffer takes no plane from the caller: MotionSearch has three buffer rules but
  // expects two planes.
  const auto takesPlane = [](const BufferRule& buffer) { return buffer.count && !buffer.repeatsPlane; };
  const auto isGiven = [](const PlaneRef& plane) { return static_cast<bool>(plane); };
  // The counts alone would accept a list with an empty entry beside enough valid ones, and that
  // entry would later be dereferenced or bound. Hence every entry must also be a real plane.
  return std::ranges::count_if(pass.buffers, isGiven) == std::ranges::count_if(rule.buffers, takesPlane) &&
         std::ranges::count_if(pass.textures, isGiven) ==
             std::ssize(rule.textures) - std::ranges::count(rule.textures, None) &&
         std::ranges::all_of(pass.buffers, isGiven) && std::ranges::all_of(pass.textures, isGiven);
}

// Call it after Matches has passed, since it dereferences the first texture or buffer without a
// test.
DispatchCall::Groups GroupsOf(const PassRule& rule, const ComputePass& pass) {
  constexpr uint32_t kTile = 32;
  switch (rule.grid) {
    case Grid::Given: return {pass.groups.x, pass.groups.y};
    case Grid::OneRow: return {pass.groups.x};
    case Grid::TilesOfSource:
      // Rounds down: 1920 bytes by 1080 rows give 60 by 33 groups, and the last 24 rows start
      // none.
      return {pass.textures[0]->GetWidthInFormat(R8) / kTile, pass.textures[0]->GetHeight() / kTile};
    case Grid::SixteenthsOfOutput: return {pass.buffers[0]->GetWidthInFormat(R8) / 16, pass.buffers[0]->GetHeight()};
    case Grid::OneGroup: break;
  }
  // OneGroup rests on the default values of Groups, as OneRow does for its y.
  return {};
}

}  // namespace

Status RunComputePass(Device& device, ShaderId id, const ComputePass& pass) {
  const auto rule = std::ranges::find(kPassRules, id, &PassRule::id);
  // The end test must come first, because Matches dereferences the rule. Nothing has been
  // dispatched when this fails.
  if (!ZYL_CHECK(rule != std::end(kPassRules) && Matches(*rule, pass))) return Status::Fail;

  DispatchCall call{.constants = {pass.gridConstants, pass.constants},
                    .groups = GroupsOf(*rule, pass),
                    .threads = pass.threads.value_or(rule->threads)};
  // Goes after the two constant buffers above, which keep their places whether or not it is given.
  if (pass.recordConstants) call.constants.push_back(pass.recordConstants);
  if (rule->jobTag) call.jobTags.push_back(*rule->jobTag);
  // Matches has made the number of planes equal to the number of formats in the row, so the slot
  // indexes both lists.
  for (size_t slot = 0; slot < pass.textures.size(); ++slot)
    call.textures.push_back(Integers(pass.textures[slot], rule->textures[slot]).Addressed(rule->addressing));

  // Counts planes, not slots, as a repeat uses up a slot without a plane. For MotionPlot it runs
  // 1, 1, 2, which binds planes 0, 0 and 1. A repeat can't be the first rule, or the index below
  // would wrap around.
  size_t planesTaken = 0;
  for (const BufferRule& buffer : rule->buffers) {
    if (!buffer.count) break;
    if (!buffer.repeatsPlane) ++planesTaken;
    const PlaneRef plane = pass.buffers[planesTaken - 1];
    // HalfPelInterpolateSecond binds its input here with the element count of its output, the
    // first buffer.
    const uint32_t count = buffer.count(buffer.sizedAsFirst ? *pass.buffers[0] : *plane);
    call.buffers.push_back({plane, {buffer.elementSize, count}, buffer.written});
  }
  return Dispatch(device, id, call);
}

// Gives no groups, because the table derives them from the output: 64 bytes by 30 rows make 4 by
// 30.
Status OldivarMotionEstimationAuxShader::Run(Device& device, const Plane& output, const Plane& input,
                                             const Plane& constants0, const Plane& constants1) {
  return RunComputePass(
      device, ShaderId::MotionEstimationAux,
      {.gridConstants = constants0, .constants = constants1, .textures = {input}, .buffers = {output}});
}

void WriteImageSizeConstants(Surface& constants, uint32_t row, uint32_t width, uint32_t height) {
  constexpr size_t kRowBytes = 16;
  const auto rows = ImageSizeRows::Of({static_cast<int32_t>(width), static_cast<int32_t>(height)});
  // `row` counts rows of 16 bytes, so row 3 starts at byte 48. Nothing checks the size of the
  // surface; the caller must leave room for everything written from there.
  std::memcpy(constants.GetPlane()->GetCpuAddress() + row * kRowBytes, &rows, sizeof rows);
}

}  // namespace zyl
