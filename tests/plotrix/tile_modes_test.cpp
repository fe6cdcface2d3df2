/*
 * Checks tiled layouts, addresses and metadata on three generations of chips, named Engine6,
 * Engine8 and Engine10 here. A request is first laid out, and the surface used for addresses is
 * built from the result, because the library may replace the tile mode and pad the sizes that were
 * asked for. The broad tests send coordinates to addresses and back, and count the modes that took
 * part so that none drops out unnoticed. The narrower ones pin addresses, mode changes, table
 * indices and mask sizes to known values.
 */
#include "library.h"

namespace zyl::plotrix {
namespace {

using enum TileMode;
using Request = PlotrixSurfaceInfoInput;
using Type = MicroTileType;

constexpr uint32_t kElementBits[] = {8, 16, 32, 64, 128};

// 1920 by 1080 is a whole number of 8 by 8 tiles, but 1080 is no multiple of 64, so padding to
// macro tiles shows in the height.
Request Picture(TileMode mode, uint32_t bits, SurfaceFlags flags = {}, uint32_t samples = 1) {
  return {.tileMode = mode, .bitsPerElement = bits, .samples = samples, .width = 1920, .height = 1080, .flags = flags};
}

// A square mip level below the top one. The cases that shrink the tile mode for small sizes or few
// slices use it, since mipLevel is 1 and not 0.
Request Level(TileMode mode, uint32_t side, uint32_t slices) {
  return {.tileMode = mode, .bitsPerElement = 32, .width = side, .height = side, .slices = slices, .mipLevel = 1};
}

// Takes mode, pitch, height and shape from the layout and not from the request, since addresses
// are valid only for what was really laid out. The swizzle stays at its default, and the caller
// has to say whether the surface is depth.
TiledSurface SurfaceOf(const LaidOut& out, bool depth = false) {
  return {.mode = out.tileMode,
          .bitsPerElement = out.bitsPerElement,
          .pitch = out.pitch,
          .height = out.height,
          .slices = out.slices,
          .samples = out.samples,
          .depth = depth,
          .tileType = out.tileType,
          .tileInfo = out.shape};
}

// Returns the byte and drops the bit position, which is enough for elements of whole bytes.
uint64_t AddressOf(const TileModeLib& lib, const TiledSurface& surface, const Coord& at) {
  BitAddress address;
  EXPECT_EQ(lib.CoordToAddress({surface, at}, address), Result::Ok);
  return address.byte;
}

// Lays out a surface of a few tiles in every direction; false when the implementation has no such layout.
bool ExpectAddressesInvert(const TileModeLib& lib, Request in) {
  SCOPED_TRACE(testing::Message() << "mode " << uint32_t(in.tileMode) << ", " << in.bitsPerElement << " bits, "
                                  << in.samples << " samples");
  // A surface of one pixel is padded to the smallest legal size. This reveals the alignments and
  // the slice count of one tile before the real size is chosen.
  in.width = in.height = 1;
  const LaidOut smallest = LayOut(lib, in);
  if (smallest.result != Result::Ok) return false;
  // Three by two aligned units, and three tiles in depth, give several macro tiles in each
  // direction. The interleaved mode is laid out with a single slice.
  in.width = 3 * smallest.pitchAlignment;
  in.height = 2 * smallest.heightAlignment;
  in.slices = in.tileMode == Interleaved ? 1 : 3 * smallest.slices;
  const LaidOut out = LayOut(lib, in);
  TiledSurface surface = SurfaceOf(out, in.flags.depth);
  // Values other than zero make sure that the way back undoes the swizzle as well.
  surface.swizzle = {.bank = 3, .pipe = 1};

  const Extent size{out.pitch, out.height, out.slices};
  for (const Coord& at : Probes(size, DivideUp(size, {12, 8, 3}), out.samples)) {
    BitAddress address;
    Coord back;
    // The order matters: each test runs only if the one before it held, so the way back is tried
    // only for an address inside the surface. The first failure is reported and ends the loop,
    // which avoids thousands of repeats.
    if (lib.CoordToAddress({surface, at}, address) != Result::Ok || address.byte >= out.surfaceBytes ||
        lib.AddressToCoord({surface, address}, back) != Result::Ok || back != at) {
      ADD_FAILURE() << testing::PrintToString(at) << " lies at " << address.byte << " of " << out.surfaceBytes
                    << " and comes back as " << testing::PrintToString(back);
      break;
    }
  }
  // Tells that a layout existed, even when a probe failed; failures reach the test through
  // ADD_FAILURE.
  return true;
}

// An address that leads back to its element belongs to no other.
void ExpectEveryModeInverts(const TileModeLib& lib, int expectedModes) {
  int modes = 0;
  // Tries each number below Automatic. Modes the chip lacks have no layout and are left out of the
  // count.
  for (uint32_t number = 0; number < uint32_t(Automatic); ++number) {
    bool laidOut = false;
    for (uint32_t bits : kElementBits) {
      Request in = Picture(TileMode{number}, bits);
      // The tile type changes with the element size: 8, 32 and 128 bits have an odd logarithm and
      // get type 1, while 16 and 64 bits get type 0.
      in.tileType = Type{Log2(bits) % 2};
      // The compound assignment does not short-circuit, so the remaining element sizes are tested
      // even after one was laid out.
      laidOut |= ExpectAddressesInvert(lib, in);
    }
    modes += laidOut;
  }
  // A mode that lost its layout would be skipped in silence above; the count makes that a failure.
  EXPECT_EQ(modes, expectedModes);
  // The loop over modes uses one sample. These two add colour with eight samples, and depth with
  // four whose tiles are split by sample.
  for (uint32_t bits : {32, 64}) {
    EXPECT_TRUE(ExpectAddressesInvert(lib, Picture(MacroThin, bits, {.colour = true}, 8)));
    EXPECT_TRUE(ExpectAddressesInvert(lib, Picture(MacroThin, bits, {.depth = true, .splitBySamples = true}, 4)));
  }
}

TEST(TiledAddresses, InvertOnEngine6) {
  constexpr uint32_t kExtraBankTerm = 1 << 10;
  constexpr uint32_t kSplitAt8KiB = 3 << 14;  // admits the tall modes
  for (uint32_t pipes : {1, 2, 4, 8}) {
    ExpectEveryModeInverts(*Engine6(pipes, 4, 70, kSplitAt8KiB), 16);
    ExpectEveryModeInverts(*Engine6(pipes, 8, 81, kExtraBankTerm), 16);
  }
}

TEST(TiledAddresses, InvertOnEngine8) {
  constexpr uint32_t kTwoClusters = 1 << 12;
  ExpectEveryModeInverts(*Engine8(1, 4, 90), 16);
  ExpectEveryModeInverts(*Engine8(2, 16, 105, 1 << 4), 17);           // chunks of 512 bytes
  ExpectEveryModeInverts(*Engine8(4, 8, 105, 1 << 8 | 1 << 30), 17);  // two chunks to a bank, two low pipes
  for (uint32_t clusters : {0u, kTwoClusters, kTwoClusters | 1 << 16})
    ExpectEveryModeInverts(*Engine8(8, 8, 105, clusters), 17);
}

TEST(TiledAddresses, InvertOnEngine10) {
  for (const Engine10Chip& chip : kEveryPipeConfig) {
    SCOPED_TRACE(chip.pipeConfig);
    ExpectEveryModeInverts(*Engine10(chip), 16);
  }
}

TEST(TiledAddresses, MatchValuesWorkedOutByHand) {
  // Tile (5, 9): pipe 1 = x4^y3, x3^y4 -> 3; macro tile 1 of row 1; bank hash of cell (1, 9) -> 5.
  const TiledSurface macro{
      .mode = MacroThin, .bitsPerElement = 32, .pitch = 64, .height = 128, .tileInfo = {8, 1, 1, 1, 2048}};
  // 8192 bytes are one round of 4 pipes and 8 banks in chunks of 256, and 1024 are one round of
  // the pipes. Within its tile the pixel is (1, 1), with x0 in bit 0 and y0 in bit 2, which makes
  // element 5.
  EXPECT_EQ(AddressOf(*Engine8(4, 8), macro, {41, 73}), 3 * 8192 + 5 * 1024 + 3 * 256 + 0b101 * 4u);
  // The same pipe; one macro tile across and four down; bank hash of (5, 2) -> 7.
  EXPECT_EQ(AddressOf(*Engine6(4, 8), macro, {41, 73}), 2 * 8192 + 7 * 1024 + 3 * 256 + 0b101 * 4u);
  // Block 33 of 64 bytes: the first chunk of bank 1.
  const TiledSurface interleaved{.mode = Interleaved, .bitsPerElement = 32, .pitch = 256, .height = 64};
  EXPECT_EQ(AddressOf(*Engine8(4, 8), interleaved, {12, 2}), 1024 + 64 + 0b1000 * 4u);
}

TEST(TiledAddresses, SliceSwizzleAddressesASliceAsASurfaceOfItsOwn) {
  for (const auto& lib : {Engine6(4, 8), Engine8(4, 8), Engine10({120})}) {
    for (TileMode mode : {MacroThin, RotatedThin}) {
      const LaidOut out = LayOut(
          *lib,
          {.tileMode = mode, .bitsPerElement = 32, .width = 256, .height = 256, .slices = 8, .tileType = Type::Square});
      TiledSurface slice = SurfaceOf(out);
      uint32_t swizzle = 0;
      // The mode and shape come from the layout, as the swizzle has to suit the surface that was
      // really made. The result is one packed number, which the next step splits into bank and
      // pipe for the surface.
      ASSERT_EQ(lib->SliceSwizzle(out.tileMode, 0, 5, 0, out.shape, swizzle), Result::Ok);
      slice.swizzle = lib->SplitBankPipeSwizzle(swizzle, out.shape);
      // Slice 5 seen through the whole array must have the same address as a single-slice surface
      // that starts five slices further on and carries the slice's swizzle. Otherwise a slice
      // bound on its own would read the wrong banks and pipes.
      EXPECT_EQ(AddressOf(*lib, SurfaceOf(out), {77, 201, 5}), 5 * out.sliceBytes + AddressOf(*lib, slice, {77, 201}));
    }
  }
  BaseSwizzleRequest third{.surfaceIndex = 3, .mode = MacroThin, .tileInfo = {.banks = 8}};
  // Bank 1 in units of four pipes: surface index 3 is not given bank 3 by default. With
  // consecutiveBanks it is, and 3 * 4 = 12.
  EXPECT_EQ(Engine8(4, 8)->BaseSwizzleForSurface(third), 4u);
  third.consecutiveBanks = true;
  EXPECT_EQ(Engine8(4, 8)->BaseSwizzleForSurface(third), 12u);
}

TEST(TiledAddresses, EquationsGiveTheOffsetInsideTheBlock) {
  for (const Engine10Chip& chip : kEveryPipeConfig) {
    const auto lib = Engine10(chip);
    int checked = 0;
    for (TileMode mode : {MicroThin, MicroThick, MacroThin, SparseThin, SparseThick}) {
      for (uint32_t bits : kElementBits) {
        for (const Type type : {Type::Display, Type::Square, Type::Depth}) {
          // The equation is only wished for here, so a layout may come back without one and is
          // then passed over. The count after the loops keeps that from emptying the test: at
          // least 40 of the 5 * 5 * 3 combinations must have been compared.
          Request in = Picture(mode, bits, {.depth = type == Type::Depth, .wantsEquation = true});
          in.tileType = type;
          const LaidOut out = LayOut(*lib, in);
          if (out.result != Result::Ok || out.equationIndex == kNoEquation) continue;
          const PlotrixEquation& equation = lib->DescribeEquations()[out.equationIndex];
          // The block described with the equation must have as many bytes as the equation has
          // offsets, or the modulus used below would cut addresses in the wrong place.
          ASSERT_EQ(CountOf(out.equationBlock) * bits / 8, 1u << equation.bitCount);
          for (const Coord& at : Probes({out.pitch, out.height, out.slices}, {400, 300, 4}))
            ASSERT_EQ(equation.Evaluate(at.x * bits / 8, at.y, at.slice),
                      AddressOf(*lib, SurfaceOf(out), at) % (1u << equation.bitCount))
                << "pipe configuration " << chip.pipeConfig << ", index " << out.tileIndex << ", " << bits << " bits";
          ++checked;
        }
      }
    }
    EXPECT_GE(checked, 40) << chip.pipeConfig;
  }
}

TEST(TiledLayouts, Engine8ShapesAColourSurfaceByRule) {
  const LaidOut out = LayOut(*Engine8(4, 8), Picture(MacroThin, 32, {.colour = true}));
  EXPECT_EQ(out.shape, (PlotrixTileInfo{8, 1, 1, 1, 2048}));
  // An Extent serves only as three numbers to compare here. The base alignment equals one macro
  // tile: 32 * 64 pixels of four bytes, or 4 pipes * 8 banks * 256 bytes.
  EXPECT_EQ((Extent{out.pitchAlignment, out.heightAlignment, out.baseAlignment}), (Extent{32, 64, 8192}));
  // The width is already 60 units of 32. The height grows from 1080 to 17 * 64 = 1088.
  EXPECT_EQ(out.surfaceBytes, 1920 * 1088 * 4u);
}

TEST(TiledLayouts, ModeGivesWayWhereItDoesNotSuit) {
  const auto engine6 = Engine6(4, 8);
  const auto engine8 = Engine8(4, 8);
  const auto twoPipes = Engine8(2, 4);
  const auto family110 = Engine10({110});
  const auto family120 = Engine10({120});
  // Works on its own copy of the request and returns it after the change, so a case can adjust
  // fields that Picture and Level do not take.
  const auto with = [](Request in, auto change) { return change(in), in; };
  const struct {
    const char* what;
    // Held by reference, so the libraries created above must outlive the table.
    const TileModeLib& lib;
    Request in;
    TileMode mode;
  } kCases[] = {
      {"samples need macro tiles", *engine6, Picture(MicroThin, 32, {}, 2), MacroThin},
      {"depth is thin", *engine6, Picture(MacroThick, 32, {.depth = true}), MacroThin},
      {"tall tiles need a large split", *engine6, Picture(SwappedTall2, 32), SwappedThin},
      {"no conversion for masks", *engine6, Picture(SwappedTall2, 32, {.fragmentMask = true}), MacroTall2},
      {"few slices", *engine6, Level(MacroThick, 512, 2), MacroThin},
      {"small level", *engine6, Level(MacroThin, 64, 1), MicroThin},
      {"thick tile above a row", *engine8, Picture(MacroThick, 128), MacroThin},
      {"half of it fits", *engine8, Picture(RotatedExtraThick, 64), RotatedThick},
      {"small level", *engine8, Level(MacroThin, 16, 1), MicroThin},
      {"small thick level", *engine8, Level(MacroThick, 16, 4), MicroThick},
      {"a display pitch only pads a level", *twoPipes,
       with(Level(MacroThin, 16, 1),
            [](Request& in) {
              in.height = 64;
              in.flags.displayPitch = true;
            }),
       MacroThin},
      {"few slices", *engine8, Level(MacroExtraThick, 512, 4), MacroThick},
      {"wasteful padding", *engine8,
       with(Picture(MacroThin, 32, {.saveSpace = true}), [](Request& in) { in.height = 17; }), MicroThin},
      {"any padding", *engine8, Picture(MacroThin, 32, {.minimisePadding = true}), MicroThin},
      {"base alignment", *engine8, with(Picture(MacroThin, 32), [](Request& in) { in.maxBaseAlignment = 4096; }),
       MicroThin},
      {"one row", *family110, with(Picture(MacroThin, 32, {.saveSpace = true}), [](Request& in) { in.height = 1; }),
       LinearAligned},
      {"no sparse modes", *family110, Picture(SparseThick, 32), MacroThick},
      {"slices with an equation", *family110,
       with(Picture(MacroThin, 32, {.needsEquation = true}), [](Request& in) { in.slices = 2; }), MicroThin},
      {"slices with an equation", *family120,
       with(Picture(MacroThin, 32, {.needsEquation = true}), [](Request& in) { in.slices = 2; }), SparseThin},
      {"volume", *family120, with(Picture(Automatic, 32, {.volume = true}), [](Request& in) { in.slices = 8; }),
       MacroExtraThick},
      {"partially resident", *family120, Picture(Automatic, 32, {.partiallyResident = true}), SparseThin},
      {"compressed is thin", *family120, with(Picture(MacroThick, 0), [](Request& in) { in.format = Format{49}; }),
       MacroThin},
  };
  for (const auto& [what, lib, in, mode] : kCases) {
    const LaidOut out = LayOut(lib, in);
    // A mode that does not suit is replaced and not refused, so the result is Ok throughout, and a
    // caller has to read the mode from the output.
    EXPECT_EQ(out.result, Result::Ok) << what;
    EXPECT_EQ(out.tileMode, mode) << what;
  }
}

TEST(TiledLayouts, PolicyPicksTheTileIndex) {
  const struct {
    // The expected index belongs to a family as much as to a request: the same depth picture with
    // two samples and texture access gets index 1 on family 120 and 3 on family 130.
    uint32_t family;
    Request in;
    uint32_t tileIndex;
  } kCases[] = {
      {110, Picture(LinearUnaligned, 8), kLinearTileIndex},
      {110, Picture(LinearAligned, 8), 8},
      {110, Picture(MicroThin, 8), 9},
      {110, Picture(MacroThin, 64), 12},
      {110, Picture(MacroThin, 128), 17},
      {110, Picture(MacroThin, 32, {.depth = true, .splitBySamples = true}, 8), 2},
      {110, Picture(SparseThin, 16, {.depth = true}, 2), 5},
      {110, Picture(SparseThick, 64), 29},
      {120, Picture(MacroThin, 32), 10},
      {120, Picture(MicroThick, 32), 19},
      {120, Picture(Automatic, 32, {.rotatedDisplay = true}), 28},
      {120, Picture(MacroThin, 32, {.depth = true, .textureCompatible = true}, 2), 1},
      {130, Picture(MacroThin, 32, {.depth = true, .textureCompatible = true}, 2), 3},
  };
  for (const auto& test : kCases)
    EXPECT_EQ(LayOut(*Engine10({test.family}), test.in).tileIndex, test.tileIndex) << &test - kCases;
}

TEST(TiledLayouts, MacroModeFollowsTheTileBytes) {
  const auto lib = Engine10({130}, {.useTileIndex = true});
  // The mode given here is a decoy. The library was created with useTileIndex, so index 10 decides
  // and the surface comes out as MacroThin.
  Request byIndex = Picture(LinearUnaligned, 32, {}, 4);
  byIndex.tileIndex = 10;
  const LaidOut out = LayOut(*lib, byIndex);
  EXPECT_EQ(out.tileMode, MacroThin);
  EXPECT_EQ(out.shape.tileSplit, 512u);
  // Four samples of 8 * 8 * 4 bytes make a tile of 1024 bytes, which the split limits to 512. That
  // is 64 * 2^3, hence index 3.
  EXPECT_EQ(out.macroModeIndex, 3u);

  PlotrixModeEntry entry;
  // Reading the two indices back must give the shape that was used for the layout, since a client
  // may keep only the indices.
  ASSERT_EQ(lib->ReadTileIndex(32, out.tileIndex, out.macroModeIndex, entry), Result::Ok);
  EXPECT_EQ(entry.info, out.shape);
  // A tile of one sample has 256 bytes, 64 * 2^2, which gives 2. The sparse modes use a second
  // group of entries that starts at 8.
  EXPECT_EQ(LayOut(*Engine10({130}), Picture(SparseThin, 32)).macroModeIndex, 8u + 2);
  byIndex.tileIndex = 32;
  // An index of 32 is an error; the library does not fall back on the mode in the request.
  EXPECT_EQ(LayOut(*lib, byIndex).result, Result::InvalidParameters);
}

TEST(TiledLayouts, DepthGivesUpTextureAccessToMatchItsStencil) {
  const auto lib = Engine10({130});
  // With one sample, texture access and a matching stencil go together. With eight, below, the
  // hint is withdrawn although the request still asks for it, while compatibleIndex remains 2.
  const LaidOut matching =
      LayOut(*lib, Picture(MacroThin, 32, {.depth = true, .textureCompatible = true, .matchStencil = true}));
  EXPECT_TRUE(matching.hints.textureCompatible);
  EXPECT_EQ(matching.compatibleIndex, 2u);
  const LaidOut redone =
      LayOut(*lib, Picture(MacroThin, 32, {.depth = true, .textureCompatible = true, .matchStencil = true}, 8));
  EXPECT_FALSE(redone.hints.textureCompatible);
  EXPECT_EQ(redone.compatibleIndex, 2u);
}

TEST(TiledLayouts, MicroTiledDepthThatWidensKeepsAllItsRows) {
  const LaidOut out = LayOut(*Engine10({110}), Picture(MicroThin, 32, {.depth = true}));
  EXPECT_EQ(out.pitch, 2048u);
  // The pitch grows from 1920 to 2048, but the height has to stay at 1080. Size and pitch must
  // change together, or the last rows would lie beyond the end.
  EXPECT_EQ(out.surfaceBytes, 2048 * 1080 * 4u);
}

TEST(TiledLayouts, FragmentMaskHasACodeForEverySample) {
  const struct {
    // The bits for a pixel are the samples times the bits of one code, stored in at least a byte.
    // Sixteen samples of one fragment need one bit each, 16; eight of two fragments take two each,
    // 16; sixteen of eight fragments take four each, 64.
    uint32_t samples, fragments, bitsPerPixel;
  } kCases[] = {{2, 0, 8}, {4, 4, 8}, {8, 8, 32}, {16, 1, 16}, {8, 2, 16}, {8, 4, 32}, {16, 8, 64}};
  for (const auto& lib : {Engine8(4, 8), Engine10({110}), Engine10({120})}) {
    for (const auto& [samples, fragments, bitsPerPixel] : kCases) {
      for (bool resolved : {false, true}) {
        PlotrixSurfaceInfoOutput out;
        ASSERT_EQ(lib->FragmentMaskLayout({MacroThin, 1024, 1024, 1, samples, fragments, resolved}, out), Result::Ok);
        // Sides of 1024 need no padding, so the size follows from the bits for a pixel alone. The
        // answer must be the same whether or not the resolved form is asked for.
        EXPECT_EQ(out.surfaceBytes, 1024 * 1024 * bitsPerPixel / 8)
            << samples << " samples, " << fragments << " fragments";
      }
    }
    // Resolved, three fragments of eight samples take 64 bits, where a code for each sample would take 32.
    for (const auto& [resolved, bitsPerPixel] : {std::pair{false, 32}, std::pair{true, 64}}) {
      PlotrixSurfaceInfoOutput out;
      ASSERT_EQ(lib->FragmentMaskLayout({MacroThin, 1024, 1024, 1, 8, 3, resolved}, out), Result::Ok);
      EXPECT_EQ(out.surfaceBytes, 1024 * 1024 * bitsPerPixel / 8) << resolved;
    }
  }
}

void ExpectMetaAddressesInvert(const TileModeLib& lib, uint32_t pipeConfig) {
  for (MetaForm form : {MetaForm::Tiled, MetaForm::Linear}) {
    for (bool smallBlocks : {false, true}) {
      const MetaSurface surface{1100, 600, 2, form, smallBlocks, {}, {.banks = 8, .pipeConfig = pipeConfig}};
      for (const Coord& at : Probes({1100, 600, 2}, {24, 24})) {
        BitAddress address;
        Coord back;
        ASSERT_EQ(lib.MetaCoordToAddress(surface, at, address), Result::Ok);
        ASSERT_EQ(lib.MetaAddressToCoord(surface, address, back), Result::Ok) << pipeConfig;
        // The pixels of an 8 by 8 tile share one metadata element, so the address leads back to
        // the tile's corner and not to the pixel.
        ASSERT_EQ(back, (Coord{at.x / 8 * 8, at.y / 8 * 8, at.slice}))
            << pipeConfig << (smallBlocks ? ", small blocks" : "");
      }
    }
  }
}

TEST(TiledMetadata, AddressesInvert) {
  for (uint32_t pipes : {1, 2, 4, 8}) {
    // These two engines pass 0 as the pipe configuration, while Engine10 below passes each chip's
    // own.
    ExpectMetaAddressesInvert(*Engine6(pipes, 8), 0);
    ExpectMetaAddressesInvert(*Engine8(pipes, 8), 0);
  }
  for (const Engine10Chip& chip : kEveryPipeConfig) ExpectMetaAddressesInvert(*Engine10(chip), chip.pipeConfig);
}

TEST(TiledMetadata, TextureMetadataKeepsThePipeOfItsTile) {
  const PlotrixTileInfo shape{16, 1, 1, 2, 256, 6};
  const auto lib = Engine10({130});
  BitAddress address;
  // The second tile of bank 3 in pipe 2 is element 16 + 3 of that pipe.
  const TextureMetaAddressRequest tile{
      .surfaceOffset = 16384 + 3 * 1024 + 2 * 256, .bitsPerElement = 32, .tileInfo = shape};
  ASSERT_EQ(lib->TextureDepthMetaAddress(tile, address), Result::Ok);
  // The metadata keeps pipe 2, in chunks of 256 bytes. Word 19 starts at byte 76 of the chunk, so
  // it does not spill over into the next pipe.
  EXPECT_EQ(address.byte, 2 * 256 + 19 * 4u);
  ASSERT_EQ(lib->TextureColourMetaAddress(tile, address), Result::Ok);
  // Colour has four bits for a tile, so the address is compared in bits: the same chunk start
  // times eight, plus 19 nibbles.
  EXPECT_EQ(address.InBits(), 2 * 256 * 8 + 19 * 4u);
  EXPECT_EQ(Engine10({120})->TextureDepthMetaAddress(tile, address), Result::NotSupported);

  // The split holds less than one sample of these elements.
  TextureMetaLayout layout;
  ASSERT_EQ(lib->LayOutTextureMeta({128, 4, 4096 * 256, MacroThin, shape}, layout), Result::Ok);
  // A tile of one sample is 64 * 16 = 1024 bytes, more than the split of 256. The surface has 4096
  // * 256 bytes; at one metadata byte for each 256 that is 4096, and a quarter of it, for one of
  // four samples, is 1024.
  EXPECT_EQ(layout.sampleBase, 1024u);
  // Being aligned to chunks and being fully aligned are separate answers, and here only the first
  // holds.
  EXPECT_TRUE(layout.chunkAligned && !layout.aligned);
}

}  // namespace
}  // namespace zyl::plotrix
