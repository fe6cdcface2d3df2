/*
 * Tests the entry points of the address library: creation, surface layout, translation of tile
 * info, and conversion between coordinates and addresses. Tables pin the result code for each bad
 * input. The random tests open a library for a random chip, send it random surfaces and check that
 * accepted layouts cover the request and that accepted addresses stay inside; many other calls are
 * made with their results dropped, just to be run under the sanitizers. The random engine keeps
 * its default seed, so a given build repeats the same sequence and a reported chip and round can
 * be reached again.
 */
#include <random>

#include "library.h"

namespace zyl::plotrix {
namespace {

using enum TileMode;
using Request = PlotrixSurfaceInfoInput;

TEST(Create, FailsWithACodeAndLeavesNothingAllocated) {
  // Has 33 entries so that even the row with a count of 33 never points the library past the end.
  const uint32_t table[33] = {};
  const struct {
    const char* what;
    PlotrixCreateInput in;
    Result result;
    // The number of allocations that may succeed. Two are enough for the rows that expect Ok, so 0
    // and 1 make the first or the second allocation fail. In the latter case the block already
    // obtained has to be given back.
    int allocations = 2;
  } kCases[] = {
      {"wrong size", {.size = 104, .engine = Engine::Engine8, .flags = {.checkSizes = true}}, Result::SizeMismatch},
      {"unchecked size", {.size = 104, .engine = Engine::Engine8}, Result::Ok},
      {"unknown engine", {.engine = Engine{7}}, Result::Failed},
      {"unknown family", {.engine = Engine::Engine10, .family = 111}, Result::Failed},
      {"no memory", {.engine = Engine::Engine6}, Result::Failed, 0},
      {"memory for one block", {.engine = Engine::Engine6}, Result::Failed, 1},
      {"bank code", {.engine = Engine::Engine6, .addressConfig = 2 << 4}, Result::BadConfiguration},
      {"rank code", {.engine = Engine::Engine8, .rankCode = 2}, Result::BadConfiguration},
      {"no tile modes", {.engine = Engine::Engine10, .family = 110}, Result::BadConfiguration},
      {"33 tile modes",
       {.engine = Engine::Engine10, .family = 110, .tileModeRegisters = table, .tileModeCount = 33},
       Result::BadConfiguration},
      {"no macro modes",
       {.engine = Engine::Engine10, .family = 120, .tileModeRegisters = table},
       Result::BadConfiguration},
      {"17 macro modes",
       {.engine = Engine::Engine10,
        .family = 130,
        .tileModeRegisters = table,
        .macroModeRegisters = table,
        .macroModeCount = 17},
       Result::BadConfiguration},
      {"pipe code", {.engine = Engine::Engine13, .family = 143, .addressConfig = 6}, Result::BadConfiguration},
      {"tolerated codes", {.engine = Engine::Engine13, .family = 141, .addressConfig = UINT32_MAX}, Result::Ok},
  };
  // The row is copied, not referenced, because the table is const and the input still needs its
  // callbacks and heap.
  for (auto [what, in, result, allocations] : kCases) {
    Heap heap{.allocationsLeft = allocations};
    in.callbacks = kCallbacks;
    in.client = &heap;
    PlotrixCreateOutput out;
    EXPECT_EQ(PlotrixLib::Create(in, out), result) << what;
    // The handle must be set on success and null on failure, so callers may test either one.
    EXPECT_EQ(out.handle != nullptr, result == Result::Ok) << what;
    // Runs for failed rows too, so Destroy has to accept a null handle. The heap must be empty
    // afterwards either way: Create cleans up after its own failure, and Destroy releases what a
    // success has allocated.
    PlotrixLib::Destroy(out.handle);
    EXPECT_EQ(heap.blocks, 0) << what;
  }
}

TEST(SurfaceInfo, RefusesSenselessRequests) {
  // The first row has nothing wrong but its size. The next two keep that size and add a second
  // fault, and must report the second one, so the parameter checks outrank the size check. The
  // other rows leave the size at its default and break one rule each, such as 4 fragments for only
  // 2 samples.
  const std::pair<Request, Result> kCases[] = {
      {{.size = 80, .bitsPerElement = 32}, Result::SizeMismatch},
      {{.size = 80, .bitsPerElement = 256}, Result::InvalidParameters},
      {{.size = 80, .tileMode = MicroThick, .bitsPerElement = 32, .samples = 2}, Result::InvalidParameters},
      {{.tileMode = Automatic, .bitsPerElement = 32, .mipLevel = 1}, Result::InvalidParameters},
      {{.tileMode = TileMode{26}, .bitsPerElement = 32}, Result::InvalidParameters},
      {{.tileMode = SwappedThin, .bitsPerElement = 32}, Result::InvalidParameters},
      {{.format = Format{33}, .bitsPerElement = 32}, Result::InvalidParameters},
      {{.format = Format{80}}, Result::InvalidParameters},
      {{.bitsPerElement = 32, .samples = 2, .fragments = 4}, Result::InvalidParameters},
      {{.bitsPerElement = 32, .width = UINT32_MAX}, Result::InvalidParameters},
      {{.bitsPerElement = 32}, Result::Ok},  // every count of 0 is taken as 1
  };
  // checkSizes is on for the sake of the first row, which expects its size of 80 to be noticed.
  const auto lib = Engine8(4, 8, 105, 0, {.checkSizes = true});
  // The pointer difference prints the index of the row. It works only while test is a reference
  // into the table and not a copy.
  for (const auto& test : kCases) EXPECT_EQ(LayOut(*lib, test.first).result, test.second) << &test - kCases;
}

TEST(SurfaceInfo, CountsElementsAndAnswersInPixelsToo) {
  // Each surface is 10 by 6 pixels. Format 50 has elements of 4 by 4 pixels, so 10 / 4 rounds up
  // to 3 and 6 / 4 to 2, which is 12 by 8 in pixels. Format 44 goes the other way, with three
  // elements to a pixel: 30 for 10. Format 37 has eight pixels in an element, so the pitch is 2
  // elements, or 16 pixels.
  const struct {
    uint32_t format;
    Extent elements;
    uint32_t bits;
    Extent pixels;
  } kCases[] = {
      {50, {3, 2}, 128, {12, 8}}, {44, {30, 6}, 8, {10, 6}}, {37, {2, 6}, 8, {16, 6}}, {66, {3, 2}, 128, {15, 10}}};
  for (const auto& [format, elements, bits, pixels] : kCases) {
    // No bitsPerElement is given, so the size of an element has to come from the format alone.
    const LaidOut out = LayOut(*Engine8(4, 8), {.format = Format{format}, .width = 10, .height = 6});
    EXPECT_EQ((Extent{out.pitch, out.height}), elements);
    EXPECT_EQ(out.bitsPerElement, bits);
    EXPECT_EQ((Extent{out.pixelPitch, out.pixelHeight}), pixels);
  }
}

TEST(SurfaceInfo, StereoStacksTwoEyes) {
  const auto lib = Engine8(4, 8);
  PlotrixStereoInfo eye;
  PlotrixTileInfo shape;
  // The library fills the shape and the eye data through these pointers, so both objects must live
  // as long as out is in use.
  PlotrixSurfaceInfoOutput out{.tileInfo = &shape, .stereoInfo = &eye};
  ASSERT_EQ(
      lib->ComputeSurfaceInfo(
          {.tileMode = MacroThin, .bitsPerElement = 32, .width = 64, .height = 100, .flags = {.stereo = true}}, out),
      Result::Ok);
  // The height of one eye is padded from 100 to 128 rows, and the surface then holds 2 * 128 =
  // 256.
  EXPECT_EQ(eye.eyeHeight, 128u);
  EXPECT_EQ(out.height, 256u);
  EXPECT_EQ(out.surfaceBytes, 2 * eye.eyeBytes);
}

TEST(TranslateTileInfo, GoesBothWaysAndReportsUndefinedValues) {
  const auto lib = Engine10({});
  PlotrixTileInfo values{16, 2, 8, 4, 2048, 13};
  PlotrixTileInfo translated;
  PlotrixTranslateOutput out{.tileInfo = &translated};
  ASSERT_EQ(lib->TranslateTileInfo({.tileInfo = &values}, out), Result::Ok);
  // A copy, because the next call reads the codes while it writes its answer to translated.
  const PlotrixTileInfo codes = translated;
  // The codes here fit base 2 logarithms: 2, 8 and 4 give 1, 3 and 2. The first field counts from
  // 2 (16 / 2 = 8, code 3) and the tile split from 64 (2048 / 64 = 32, code 5), while the last is
  // one less than its value.
  EXPECT_EQ(codes, (PlotrixTileInfo{3, 1, 3, 2, 5, 12}));
  ASSERT_EQ(lib->TranslateTileInfo({.direction = TranslateDirection::CodesToValues, .tileInfo = &codes}, out),
            Result::Ok);
  EXPECT_EQ(translated, values);

  // 96 is not a power of two and has no code. The call must fail and also overwrite the 2048 left
  // in translated with 0, so that no stale value passes for an answer.
  values.tileSplit = 96;
  EXPECT_EQ(lib->TranslateTileInfo({.tileInfo = &values}, out), Result::InvalidParameters);
  EXPECT_EQ(translated.tileSplit, 0u);
  // values still holds the bad split, so an engine without this translation must say so before it
  // looks at the values.
  EXPECT_EQ(Engine6(4, 4)->TranslateTileInfo({.tileInfo = &values}, out), Result::NotSupported);
}

// Draws numbers that are mostly plausible and sometimes wild. Purely random fields would nearly
// always be refused at the first check, while purely sensible ones would never try the limits.
class Dice {
 public:
  uint32_t Word() { return static_cast<uint32_t>(m_engine()); }
  // The limit must not be 0, as it is the divisor.
  uint32_t Below(uint32_t limit) { return Word() % limit; }
  bool OneIn(uint32_t count) { return Below(count) == 0; }
  // Mostly a sensible power of two, now and then anything.
  uint32_t Power(uint32_t smallest, uint32_t largest) {
    // One draw in 16 is a word shifted right by 0 to 31 bits, which gives wild values of every
    // magnitude. The others shift smallest left: for Power(8, 128), 128 / 8 = 16 has the logarithm
    // 4, so shifts of 0 to 4 give 8, 16, 32, 64 or 128.
    return OneIn(16) ? Word() >> Below(32) : smallest << Below(Log2(largest / smallest) + 1);
  }
  // Half of the draws are 0 or 1, so that an unset count and a plain single one both come up
  // often.
  uint32_t Count(uint32_t largest) { return OneIn(2) ? Below(2) : Power(1, largest); }
  // A shift of 20 to 31 leaves at most 12 bits, so lengths are usually below 4096 and may be 0.
  // One in 16 is shifted by 0 to 31 instead and can fill all 32 bits.
  uint32_t Length() { return Word() >> (OneIn(16) ? Below(32) : 20 + Below(12)); }

 private:
  std::mt19937 m_engine;
};

// The sanitizers watch these two for divisions by zero and reads outside a table.
TEST(RandomRequests, TileModeLayoutsCoverTheRequestOrAreRefused) {
  Dice dice;
  for (int chip = 0; chip < 200; ++chip) {
    sim::TilingRegisters registers = sim::TilingRegistersOf(chip % 4 == 2 ? 110 : 130);
    // About a quarter of the registers become noise. Open still expects creation to succeed, so a
    // bad entry may be refused only when a surface comes to use it.
    for (uint32_t& value : registers.tileModes) value = dice.OneIn(4) ? dice.Word() : value;
    for (uint32_t& value : registers.macroModes) value = dice.OneIn(4) ? dice.Word() : value;
    // Indexed by chip % 4, in step with the engine below: 0 is Engine6, 1 is Engine8, and both 2
    // and 3 are Engine10, since 6 + 3 * 2 = 12 is capped at 10.
    const uint32_t families[] = {70 + dice.Below(2) * 11, 100, 110, 120 + dice.Below(2) * 10};
    // Creation has to succeed here, so the codes are kept within what it accepts: the address
    // configuration is masked by engine, and rankCode stays below 2, a value that the Create test
    // shows to be refused.
    const auto lib = Open<TileModeLib>({.engine = Engine{std::min(6u + chip % 4 * 2, 10u)},
                                        .family = families[chip % 4],
                                        .revision = dice.Below(120),
                                        .flags = std::bit_cast<CreateFlags>(dice.Word() & (dice.OneIn(4) ? ~0u : ~4u)),
                                        .addressConfig = dice.Word() & (chip % 4 == 0 ? 0xDF56 : 0x50011313),
                                        .bankCode = dice.Below(3),
                                        .rankCode = dice.Below(2),
                                        .tileModeRegisters = registers.tileModes.data(),
                                        .tileModeCount = dice.OneIn(4) ? dice.Below(32) : 0,
                                        .macroModeRegisters = registers.macroModes.data(),
                                        .macroModeCount = dice.OneIn(4) ? dice.Below(16) : 0});
    for (int round = 0; round < 500; ++round) {
      const PlotrixTileInfo shape{dice.Count(16), dice.Count(8),        dice.Count(8),
                                  dice.Count(8),  dice.Power(64, 4096), dice.Below(20)};
      // Several fields reach just past their limits: the tile mode goes up to 26 and the element
      // size up to 129 bits. The tile index runs from -2, as a wrapped unsigned value, to 33. The
      // AND of two words sets each flag with a chance of one in four, so that fewer flags
      // contradict each other.
      const Request in{.tileMode = TileMode{dice.Below(27)},
                       .bitsPerElement = dice.OneIn(8) ? dice.Below(130) : dice.Power(8, 128),
                       .samples = dice.Count(16),
                       .width = dice.Length(),
                       .height = dice.Length(),
                       .slices = dice.Count(16),
                       .mipLevel = dice.Count(8),
                       .mipLevelCount = dice.Count(16),
                       .flags = std::bit_cast<SurfaceFlags>(dice.Word() & dice.Word()),
                       .tileInfo = dice.OneIn(4) ? &shape : nullptr,
                       .tileType = MicroTileType{dice.Below(6)},
                       .tileIndex = dice.Below(36) - 2,
                       .maxBaseAlignment = dice.OneIn(4) ? dice.Power(4096, 131072) : 0,
                       .pitchAlignment = dice.OneIn(8) ? dice.Length() : 0};
      const LaidOut out = LayOut(*lib, in);
      // A refusal is a valid answer, but it leaves no layout to check or to take addresses in, so
      // the rest of the round is skipped.
      if (out.result != Result::Ok) continue;
      SCOPED_TRACE(testing::Message() << "chip " << chip << " round " << round);
      ASSERT_TRUE(FitsIn({in.width, in.height, in.slices}, {out.pitch, out.height, out.slices}));
      // Both remainders are unsigned, so a sum of 0 means that the pitch and the slice count are
      // each aligned. An alignment of 0 would divide by zero here, so an accepted layout must not
      // report one.
      ASSERT_EQ(out.pitch % out.pitchAlignment + out.slices % out.sliceAlignment, 0u);
      // The height alignment of a linear surface only tells how many rows end on a chunk.
      ASSERT_TRUE(IsLinear(out.tileMode) || out.height % out.heightAlignment == 0);
      // The sample count comes from the answer, because a 0 in the request stands for 1 and would
      // make the product 0.
      ASSERT_GE(out.surfaceBytes, Product(out.pitch, out.height, out.slices, in.bitsPerElement, out.samples) / 8);

      // One surface in eight gets the random shape instead of the one the library chose, so the
      // address code also meets shapes that never passed through the layout.
      const TiledSurface surface{.mode = out.tileMode,
                                 .bitsPerElement = in.bitsPerElement,
                                 .pitch = out.pitch,
                                 .height = out.height,
                                 .samples = in.samples,
                                 .tileType = out.tileType,
                                 .tileInfo = dice.OneIn(8) ? shape : out.shape};
      const MetaSurface meta{in.width, in.height, in.slices, MetaForm(1 + round % 2), dice.OneIn(2), {}, shape};
      BitAddress address;
      // These coordinates are not kept inside the surface, so refusals are expected and the
      // results are ignored. The same variable is overwritten by the calls that turn addresses
      // into coordinates, which is why those come after the calls that read it.
      Coord at{dice.Length(), dice.Length(), dice.Length(), dice.Below(4)};
      std::ignore = lib->CoordToAddress({surface, at}, address);
      std::ignore = lib->MetaCoordToAddress(meta, at, address);
      std::ignore = lib->AddressToCoord({surface, {dice.Word()}}, at);
      std::ignore = lib->MetaAddressToCoord(meta, {dice.Word()}, at);
      PlotrixSurfaceInfoOutput mask;
      std::ignore = lib->FragmentMaskLayout(
          {in.tileMode, in.width, in.height, in.slices, dice.Count(16), dice.Count(8), dice.OneIn(2)}, mask);
    }
  }
}

TEST(RandomRequests, SwizzleModeAddressesStayInsideOrAreRefused) {
  Dice dice;
  for (int chip = 0; chip < 60; ++chip) {
    // Families 141 to 143 take turns. The first two get any configuration word, but 143 refuses
    // some codes, so its word is masked: the low three bits of the mask are 101, which rules out
    // the pipe code 6 that the Create test shows to fail.
    const auto lib = Open<SwizzleModeLib>({.engine = Engine::Engine13,
                                           .family = 141u + chip % 3,
                                           .revision = dice.Below(200),
                                           .addressConfig = dice.Word() & (chip % 3 == 2 ? 0x041830DD : UINT32_MAX),
                                           .log2VarBlockBytes = 16 + dice.Below(6)});
    for (int round = 0; round < 500; ++round) {
      SwizzledFlags flags;
      // With a chance of one in ten for each of the eight flags, most surfaces have none or one
      // set, and combinations still turn up.
      for (bool* flag : {&flags.colour, &flags.depth, &flags.fragmentMask, &flags.scanOut, &flags.uniformBlocks,
                         &flags.aliasingGuard, &flags.saveSpace, &flags.smallestBlock}) {
        *flag = dice.OneIn(10);
      }
      // Three surfaces in four have a single sample. The rest may draw a count of 0, which is why
      // the coordinates below go through AtLeastOne.
      const uint32_t samples = dice.OneIn(4) ? dice.Count(16) : 1;
      const SwizzledSurface surface{flags,
                                    SwizzleMode{dice.Below(34)},
                                    ResourceKind{dice.Below(3)},
                                    dice.Power(4, 128),
                                    {1 + dice.Length(), dice.Length(), dice.Count(64)},
                                    dice.Count(16),
                                    samples,
                                    samples};
      SCOPED_TRACE(testing::Message() << "chip " << chip << " round " << round);
      // Gives a coordinate below the length. A length of 0 counts as 1, which yields coordinate 0
      // and keeps Below from dividing by zero.
      const auto inside = [&dice](uint32_t length) { return dice.Below(AtLeastOne(length)); };
      const Coord at{inside(surface.size.width), inside(surface.size.height), inside(surface.size.depth),
                     inside(samples)};

      SwizzledLayout layout;
      uint64_t address = 0;
      // Whoever gets an address must also get a layout, and the address must lie within its total.
      // The reverse is not required: an address may be refused for a surface that could be laid
      // out.
      if (lib->TiledCoordToAddress({surface, at}, address) == Result::Ok) {
        ASSERT_EQ(lib->LayOutTiledSurface(surface, layout), Result::Ok);
        ASSERT_LT(address, layout.totalBytes);
      }

      ModeChoice choice;
      std::ignore = lib->ChooseSwizzleMode({.flags = flags,
                                            .kind = surface.kind,
                                            .format = Format{dice.OneIn(2) ? dice.Below(82) : 0},
                                            .bitsPerElement = surface.bitsPerElement,
                                            .size = surface.size,
                                            .samples = samples,
                                            .forbiddenBlocks = {Block{dice.Below(8)}},
                                            .sizeAlignment = dice.Count(65536)},
                                           choice);
      // Takes its size and sample count from the surface, so that the same coordinate lies inside
      // this one too. A quarter of the requests force SwizzleMode64kZX, which would otherwise come
      // up only once in 34 draws.
      const MetaAddressRequest meta{{{!dice.OneIn(4), dice.OneIn(2), dice.OneIn(8)},
                                     surface.kind,
                                     dice.OneIn(4) ? SwizzleMode64kZX : surface.mode,
                                     surface.bitsPerElement,
                                     surface.size,
                                     surface.mipLevels,
                                     samples,
                                     dice.Count(16),
                                     dice.Below(8)},
                                    at,
                                    dice.Word(),
                                    dice.Below(2)};
      MetaLayout metaLayout;
      BitAddress metaAddress;
      Coord tile;
      // Only the sanitizers judge these calls, so each runs whether or not the one before it was
      // refused.
      std::ignore = lib->LayOutDepthMeta(meta.surface, metaLayout);
      std::ignore = lib->LayOutCompressionMeta(meta.surface, metaLayout);
      std::ignore = lib->ColourMetaAddress(meta, metaAddress);
      std::ignore = lib->CompressionMetaAddress(meta, metaAddress);
      std::ignore = lib->DepthMetaCoord(meta, dice.Word(), tile);
    }
  }
}

}  // namespace
}  // namespace zyl::plotrix
