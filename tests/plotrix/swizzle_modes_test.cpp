/*
 * Checks layouts, addresses, mode choice and metadata for chips of families 141 to 149, through
 * the library's public calls. Most address tests first ask the library which surfaces it accepts,
 * take the block size from a layout, size the surface in whole blocks and then look at addresses.
 * Uniqueness is shown either by the independence of single-bit steps or by marking the places
 * taken in an Occupancy. Other tests hold values worked out by hand, and the metadata tests also
 * compare metadata addresses with those of the surface.
 */
#include <map>

#include "library.h"
#include "plotrix/swizzled/family143_lib.h"

namespace zyl::plotrix {
namespace {

using enum ResourceKind;

constexpr uint32_t kElementBits[] = {8, 16, 32, 64, 128};

// Few channels and many, for each implementation.
constexpr Engine13Chip kChips[] = {{141, 2, 512, 4}, {142, 8, 256, 16, 2, 2}, {143, 2, 1024}, {149, 32, 256}};

// Finds the supported combinations by asking for the address of the origin and keeping those that
// succeed. The size stays empty, so callers must set it before they use other coordinates. A
// combination refused by mistake would just be absent, which is why one test checks the number
// returned.
std::vector<SwizzledSurface> EveryTiledSurface(const SwizzleModeLib& lib, uint32_t samples = 1) {
  std::vector<SwizzledSurface> surfaces;
  for (ResourceKind kind : {Flat, Volume}) {
    for (uint32_t mode = 1; mode < kSwizzleModeCount; ++mode) {
      for (uint32_t bits : kElementBits) {
        // The sample count is given twice, as samples and as fragments, so that each sample has
        // its own storage.
        const SwizzledSurface surface{{}, SwizzleMode{mode}, kind, bits, {}, 1, samples, samples};
        uint64_t address;
        if (lib.TiledCoordToAddress({surface}, address) == Result::Ok) surfaces.push_back(surface);
      }
    }
  }
  return surfaces;
}

// A fatal assertion can leave only a function without a result, so this helper and AddressOf use
// EXPECT. After a failure the caller goes on with a default layout or address 0.
SwizzledLayout LayoutOf(const SwizzleModeLib& lib, const SwizzledSurface& surface) {
  SwizzledLayout layout;
  EXPECT_EQ(lib.LayOutTiledSurface(surface, layout), Result::Ok);
  return layout;
}

uint64_t AddressOf(const SwizzleModeLib& lib, const SwizzledAddressRequest& in) {
  uint64_t address = 0;
  EXPECT_EQ(lib.TiledCoordToAddress(in, address), Result::Ok);
  return address;
}

testing::Message Describe(const Engine13Chip& chip, const SwizzledSurface& surface) {
  return testing::Message() << "family " << chip.family << (surface.kind == Volume ? ", volume" : "") << ", mode "
                            << surface.mode << ", " << surface.bitsPerElement << " bits, " << surface.samples
                            << " samples, " << testing::PrintToString(surface.size);
}

// Inside a block an address is an XOR of coordinate bits. So a picture's elements have addresses of their own when the
// steps that single bits make are independent.
void ExpectIndependentSteps(const SwizzleModeLib& lib, SwizzledAddressRequest in, const Extent& size) {
  std::vector<uint64_t> basis;
  // The XOR with this address removes whatever the block's position and the pipe and bank XOR
  // contribute, and leaves the effect of the one coordinate bit.
  const uint64_t origin = AddressOf(lib, in);
  // The pointers lead into this function's own copy of the request, so flipping bits through them
  // does not disturb the caller. An axis of length 1 has no bits to flip.
  const std::pair<uint32_t*, uint32_t> axes[] = {
      {&in.at.x, size.width}, {&in.at.y, size.height}, {&in.at.slice, size.depth}, {&in.at.sample, in.surface.samples}};
  for (const auto& [coordinate, length] : axes) {
    for (uint32_t bit = 1; bit < length; bit *= 2) {
      *coordinate ^= bit;
      uint64_t step = AddressOf(lib, in) ^ origin;
      *coordinate ^= bit;
      // A step must stay inside the block, whose bytes are its elements times samples times
      // element size, and must move by whole elements. In a 64 KiB block of four-byte elements
      // there are 14 such steps; if they are independent, they reach all 16384 places.
      ASSERT_LT(step, CountOf(size) * in.surface.samples * in.surface.bitsPerElement / 8);
      ASSERT_EQ(step % (in.surface.bitsPerElement / 8), 0u);
      // Clears from the step the top bit of each earlier step. A result of zero would mean that it
      // is a XOR of those, so two elements would share an address.
      for (uint64_t vector : basis) step = std::min(step, step ^ vector);
      ASSERT_NE(step, 0u);
      basis.push_back(step);
    }
  }
}

TEST(SwizzledAddresses, FillEveryBlockOneToOne) {
  for (const Engine13Chip& chip : kChips) {
    const auto lib = Engine13(chip);
    // Flat and volume modes at five sizes; the older families lack R for the largest.
    EXPECT_EQ(EveryTiledSurface(*lib).size(), chip.family < 143 ? (31 + 21) * 5 - 8 : (14 + 8) * 5u);
    for (uint32_t samples : {1, 2, 4, 8}) {
      for (SwizzledSurface surface : EveryTiledSurface(*lib, samples)) {
        // The block is known only from a layout, so a surface of empty size is laid out first.
        // Sizing it in whole blocks then rules out padding.
        const Extent block = LayoutOf(*lib, surface).block;
        surface.size = Times({3, 2, 2}, block);
        SCOPED_TRACE(Describe(chip, surface));
        // The first element of the block at column 2, row 1 and layer 1 of 3 by 2 by 2, so its
        // index is 2 + 3 + 6 = 11. Modes that take a pipe and bank XOR get the value 1, which may
        // move elements within a block but must not change the index.
        const SwizzledAddressRequest lastBlock{
            surface, {2 * block.width, block.height, block.depth}, 0, HasXor(surface.mode)};
        const uint64_t blockBytes = CountOf(block) * samples * surface.bitsPerElement / 8;
        ASSERT_EQ(AddressOf(*lib, lastBlock) / blockBytes, 11u);
        ASSERT_EQ(LayoutOf(*lib, surface).totalBytes, 12 * blockBytes);
        // A fatal failure in the helper ends only the helper. The wrapper passes it on, so the
        // loops stop at the first bad surface.
        ASSERT_NO_FATAL_FAILURE(ExpectIndependentSteps(*lib, lastBlock, block));
      }
    }
  }
}

TEST(SwizzledAddresses, MipLevelsDoNotOverlap) {
  for (const Engine13Chip& chip : {kChips[1], kChips[3]}) {
    const auto lib = Engine13(chip);
    for (SwizzledSurface surface : EveryTiledSurface(*lib)) {
      if (surface.bitsPerElement != 128 && surface.bitsPerElement != 16) continue;
      const Extent block = LayoutOf(*lib, surface).block;
      // One shape is wider than high and one higher than wide. The second also has two blocks in
      // depth.
      for (const Extent& blocks : {Extent{3, 2, 1}, Extent{1, 3, 2}}) {
        surface.size = Times(blocks, block);
        surface.mipLevels = 1 + Log2(std::max(surface.size.width, surface.size.height));
        // Not every mode can hold such a chain; 256-byte blocks, for example, are refused with a
        // second level on family 141.
        if (lib->CheckSurfaceRequest(surface) != Result::Ok) continue;
        SCOPED_TRACE(Describe(chip, surface));

        // One record serves the whole chain, so it notices collisions between levels as well as
        // within one.
        Occupancy occupancy(LayoutOf(*lib, surface).totalBytes, surface.bitsPerElement);
        for (uint32_t level = 0; level < surface.mipLevels; ++level) {
          const Extent size = LevelOf(surface.size, level);
          // The spacing grows with the level, which keeps the number of probes small for large
          // levels while tiny ones, where a tail packs levels closely, are covered densely.
          for (const Coord& at : Probes(size, DivideUp(size, {5, 5, 2})))
            ASSERT_TRUE(occupancy.Take({AddressOf(*lib, {surface, at, level})})) << "level " << level;
        }
      }
    }
  }
}

TEST(SwizzledAddresses, EquationsAgreeWithAddressesAndPatterns) {
  for (const Engine13Chip& chip : kChips) {
    const auto lib = Engine13(chip);
    for (SwizzledSurface surface : EveryTiledSurface(*lib)) {
      if (lib->EquationIndexFor(surface) == kNoEquation) continue;
      surface.size = {4096, 4096, 256};
      const PlotrixEquation& equation = lib->DescribeEquations()[lib->EquationIndexFor(surface)];
      const uint32_t log2Bytes = Log2(surface.bitsPerElement / 8);
      for (const Coord& at : Probes(surface.size, {2048, 2048, 128})) {
        // For the older families the equation is held against real addresses, reduced to the
        // offset within a block of 2^bitCount bytes. From family 143 on it is held against the
        // pattern table. The cast relies on Engine13 returning that class for these families.
        const uint32_t expected = chip.family < 143 ? AddressOf(*lib, {surface, at}) % (1u << equation.bitCount)
                                                    : Evaluate(static_cast<const PlotrixFamily143Lib&>(*lib).PatternFor(
                                                                   surface.kind, surface.mode, log2Bytes, 1),
                                                               at);
        // An equation takes x in bytes: element 3 of a four-byte surface goes in as 12. y and
        // slice go in unscaled.
        ASSERT_EQ(equation.Evaluate(at.x << log2Bytes, at.y, at.slice), expected) << Describe(chip, surface);
      }
    }
  }
}

TEST(SwizzledAddresses, MatchValuesWorkedOutByHand) {
  const auto lib = Engine13({141, 8, 256, 4, 1, 1, 40});
  // x0 x1 y0 y1 y2 x2
  EXPECT_EQ(AddressOf(*lib, {{{}, SwizzleMode256bS, Flat, 32, {8, 8}}, {0b101, 0b010}}), 0b101001 * 4u);
  // Z order alternates x and y from the lowest bit. x2 lands on bit 4 and y1 on bit 3, so this is
  // element 24, of 16 bytes.
  EXPECT_EQ(AddressOf(*lib, {{{}, SwizzleMode64kZ, Flat, 128, {64, 64}}, {0b100, 0b010}}), 0b011000 * 16u);
  // Three pipe bits and two bank bits, each field taking the slice in reverse.
  const SwizzledSurface surface{{}, SwizzleMode64kSX, Flat, 32, {128, 128, 16}};
  // The low three slice bits, 001, reverse to pipe 100. The next two, 01, reverse to bank 10.
  // Together they are 10100, placed above the 256-byte chunk, on top of nine whole blocks for the
  // slices before.
  EXPECT_EQ(AddressOf(*lib, {surface, {.slice = 0b01001}}), 9 * 65536 + (0b10100 << 8u));
  // The same 10100, now combined with the base XOR 1.
  EXPECT_EQ(lib->XorForSlice(SwizzleMode64kSX, 0b01001, 1), 0b10101u);
  EXPECT_EQ(lib->XorForSurfaceIndex(SwizzleMode64kSX, 7, 32), 3u << 3);
  EXPECT_EQ(lib->GetAlignmentLimits(), 1u << 13);
  uint64_t address;
  // Three pipe and two bank bits allow XOR values up to 31, so 32 is the first to be refused.
  EXPECT_EQ(lib->TiledCoordToAddress({surface, {}, 0, 1 << 5}, address), Result::InvalidParameters);
}

TEST(SwizzledLayouts, KnownBlocksAndTails) {
  for (uint32_t family : {141, 143}) {
    const auto lib = Engine13({family});
    // 64 KiB hold 16384 elements of four bytes, a square of 128. Four samples leave a quarter of
    // them, a square of 64, and 4 KiB hold 1024 elements as 8 * 16 * 8.
    EXPECT_EQ(LayoutOf(*lib, {{}, SwizzleMode64kZX, Flat, 32}).block, (Extent{128, 128}));
    EXPECT_EQ(LayoutOf(*lib, {{}, SwizzleMode64kZX, Flat, 32, {}, 1, 4, 4}).block, (Extent{64, 64}));
    EXPECT_EQ(LayoutOf(*lib, {{}, SwizzleMode4kS, Volume, 32}).block, (Extent{8, 16, 8}));

    SwizzledSurface surface{{}, SwizzleMode64kS, Flat, 32, {256, 256}, 14};
    SwizzledLayout layout = LayoutOf(*lib, surface);
    // Level 0 takes four blocks and level 1 takes one. Level 2, 64 by 64, is the first to fit the
    // shared tail block, which brings the total to six.
    EXPECT_EQ(layout.firstTailLevel, 2u);
    // The tail is filled from its upper half downwards: its largest level starts in the middle,
    // and the last one ends at offset 0.
    EXPECT_EQ(layout.levels[2].tailOffset, 32768u);
    EXPECT_EQ(layout.levels[13].tailOffset, 0u);
    EXPECT_EQ(layout.totalBytes, 6 * 65536u);
    // Family 141 stores level 0 first. Family 143 stores the chain in reverse, so the tail block
    // and the block of level 1 come before level 0.
    EXPECT_EQ(layout.levels[0].sliceOffset, family == 141 ? 0 : 2 * 65536u);
    surface.mipLevels = 15;
    EXPECT_EQ(lib->LayOutTiledSurface(surface, layout), Result::InvalidParameters);
  }
}

TEST(SwizzledLayouts, AliasingGuardLetsASecondPictureFollow) {
  const auto lib = Engine13({143, 32});
  SwizzledSurface surface{{.aliasingGuard = true}, SwizzleMode64kSX, Flat, 32, {128, 100}};
  const SwizzledLayout layout = LayoutOf(*lib, surface);
  EXPECT_NE(layout.aliasingXor, 0u);
  // Twice the padded height makes room for a second picture directly below the first. Its rows
  // must then have the same addresses as a separate surface that starts after the first and uses
  // aliasingXor.
  surface.size.height = 2 * layout.size.height;
  EXPECT_EQ(AddressOf(*lib, {surface, {5, layout.size.height + 9}}),
            layout.totalBytes + AddressOf(*lib, {surface, {5, 9}, 0, layout.aliasingXor}));
}

TEST(SwizzledLayouts, RefuseWhatTheChipCannotDo) {
  // These go through the address call with empty sizes at the origin, so a refusal comes from the
  // combination itself and not from a coordinate out of range.
  const std::pair<Engine13Chip, SwizzledSurface> kCases[] = {
      {{143}, {{}, SwizzleMode4kZ, Flat, 32}},
      {{143}, {{}, SwizzleMode64kS, Flat, 4}},
      {{143}, {{}, SwizzleMode64kZX, Flat, 32, {}, 1, 16, 16}},
      {{143}, {{.depth = true}, SwizzleMode64kSX, Flat, 32}},
      {{143}, {{}, SwizzleMode64kSX, Flat, 32, {}, 1, 4, 4}},  // no place for the fragment
      {{143, 4, 2048}, {{}, SwizzleMode64kSX, Flat, 32}},      // no patterns for this interleave
      {{141}, {{}, SwizzleModeLinearUnaligned, Flat, 32}},
      {{141}, {{}, SwizzleMode256bS, Flat, 32, {}, 2}},
      {{141}, {{}, SwizzleMode64kR, Flat, 128}},
      {{141}, {{.scanOut = true}, SwizzleMode64kS, Flat, 32}},
      {{.revision = 40}, {{.scanOut = true}, SwizzleMode64kD, Flat, 32}},
      {{141}, {.mode = SwizzleMode64kS, .bitsPerElement = 32, .pitch = 192}},
  };
  uint64_t address;
  for (const auto& [chip, surface] : kCases)
    EXPECT_EQ(Engine13(chip)->TiledCoordToAddress({surface}, address), Result::InvalidParameters)
        << Describe(chip, surface);
  // The two accepted requests narrow down the refusals above. The wide interleave is a problem
  // only for modes with an XOR, and the unaligned linear mode passes the general check although
  // the tiled address call turns it down.
  EXPECT_EQ(Engine13({143, 4, 2048})->TiledCoordToAddress({{{}, SwizzleMode64kS, Flat, 32}}, address), Result::Ok);
  EXPECT_EQ(Engine13({141})->CheckSurfaceRequest({{}, SwizzleModeLinearUnaligned, Flat, 32}), Result::Ok);
}

TEST(SwizzleModeChoice, FollowsUseAndSize) {
  const struct {
    // With elements of four bytes, 8 by 8 fills a 256-byte block exactly. A picture of 40 by 40
    // would pad to 16384 elements in 64 KiB blocks but to 4096 in 4 KiB blocks. One of 100 by 100
    // pads to 16384 in either.
    uint32_t family;
    ModeChoiceRequest in;
    SwizzleMode mode;
  } kCases[] = {
      {141, {.size = {100, 100}}, SwizzleMode64kSX},
      {141, {.size = {100, 100}, .withoutXor = true}, SwizzleMode64kS},
      {141, {.flags = {.uniformBlocks = true}, .size = {100, 100}}, SwizzleMode64kST},
      {141, {.flags = {.smallestBlock = true}, .size = {100, 100}}, SwizzleMode256bS},
      {141, {.size = {40, 40}}, SwizzleMode4kSX},
      {141, {.size = {8, 8}}, SwizzleMode256bS},
      {141, {.kind = Line, .size = {100}}, SwizzleModeLinear},
      {141, {.flags = {.depth = true, .sampled = true}, .size = {512, 512}, .samples = 2}, SwizzleMode64kZ},
      {141, {.flags = {.rotatedScanOut = true}, .size = {512, 512}}, SwizzleMode64kRX},
      {142, {.flags = {.scanOut = true}, .size = {512, 512}}, SwizzleMode64kSX},
      {142, {.flags = {.colour = true}, .kind = Volume, .size = {512, 512, 64}}, SwizzleMode64kDX},
      {143, {.size = {100, 100}}, SwizzleMode64kDX},
      {143, {.flags = {.colour = true}, .size = {100, 100}}, SwizzleMode64kRX},
      {143, {.flags = {.saveSpace = true}, .size = {100, 100}}, SwizzleMode256bD},
      {143, {.flags = {.uniformBlocks = true}, .size = {100, 100}}, SwizzleMode64kDT},
      {143, {.flags = {.fragmentMask = true}, .size = {100, 100}, .samples = 8}, SwizzleMode64kZX},
      {143, {.format = Format::PairedPixels, .size = {512, 512}, .largestBlockBytes = 8192}, SwizzleMode4kSX},
      {143, {.size = {100, 100}, .allowedOrders = {Order::S}}, SwizzleMode64kSX},
      {143, {.flags = {.depth = true}, .size = {100, 100}, .forbiddenBlocks = {Block::KiB64}}, SwizzleModeLinear},
  };
  for (const auto& test : kCases) {
    ModeChoiceRequest in = test.in;
    // Set here for the whole list, since the cases differ in other things than element size.
    in.bitsPerElement = 32;
    ModeChoice choice;
    EXPECT_EQ(Engine13({test.family})->ChooseSwizzleMode(in, choice), Result::Ok) << &test - kCases;
    EXPECT_EQ(choice.mode, test.mode) << &test - kCases;
  }
}

TEST(SwizzledMetadata, KnownBlocks) {
  const auto lib = Engine13({.clusters = 2});
  MetaLayout layout;
  MetaRequest in{.mode = SwizzleMode64kZX, .size = {100, 100}};
  ASSERT_EQ(lib->LayOutDepthMeta(in, layout), Result::Ok);
  EXPECT_EQ(layout.size, (Extent{256, 256}));
  // Depth metadata has four bytes for each 8 by 8 tile: 32 * 32 tiles make 4096 bytes. Colour has
  // half a byte, so its 128 * 64 tiles come to the same.
  EXPECT_EQ(layout.totalBytes, 4096u);
  ASSERT_EQ(lib->LayOutColourMeta(in, layout), Result::Ok);
  EXPECT_EQ(layout.size, (Extent{1024, 512}));
  EXPECT_EQ(layout.totalBytes, 4096u);

  in = {.flags = {.unitAligned = true}, .mode = SwizzleMode64kZX, .size = {1024, 1024}, .mipLevels = 4};
  ASSERT_EQ(lib->LayOutDepthMeta(in, layout), Result::Ok);
  EXPECT_EQ(layout.block, (Extent{256, 512}));
  // The levels share one plane. Level 1 lies below level 0 and level 2 to the right of level 1, so
  // the chain adds 512 rows and no width.
  EXPECT_EQ(layout.size, (Extent{1024, 1536}));
  EXPECT_EQ(layout.levels[1].origin, (Coord{0, 1024}));
  EXPECT_EQ(layout.levels[2].origin, (Coord{512, 1024}));
  EXPECT_TRUE(layout.levels[2].inTail);

  in = {.flags = {.pipeAligned = true},
        .mode = SwizzleMode64kZX,
        .size = {1024, 1024},
        .mipLevels = 4,
        .firstTailLevel = 2};
  ASSERT_EQ(Engine13({143})->LayOutDepthMeta(in, layout), Result::Ok);
  EXPECT_EQ(layout.block, (Extent{512, 256}));
  // A block of 512 by 256 holds 64 * 32 tiles of four bytes, 8192 bytes. The tail takes one block
  // and level 1 two, and both precede level 0, which takes 2 * 4 = 8.
  EXPECT_EQ(layout.levels[0].offset, (1 + 2) * 8192u);
  EXPECT_EQ(layout.totalBytes, (1 + 2 + 8) * 8192u);

  BitAddress address;
  Coord at;
  // The request still has four mip levels. The result is Refused, unlike the empty picture below,
  // which counts as InvalidParameters.
  EXPECT_EQ(lib->DepthMetaAddress({in}, address), Result::Refused);
  EXPECT_EQ(lib->DepthMetaCoord({{.mode = SwizzleMode64kZX, .bitsPerElement = 32, .size = {0, 0}}}, 0, at),
            Result::InvalidParameters);
}

TEST(SwizzledMetadata, EveryTileHasItsOwnElement) {
  for (const Engine13Chip& chip : kChips) {
    const auto lib = Engine13(chip);
    for (const MetaFlags flags : {MetaFlags{}, MetaFlags{.pipeAligned = true, .unitAligned = true}}) {
      const MetaRequest surface{flags, Flat, SwizzleMode64kZX, 32, {1100, 300, 2}, 1, 2};
      MetaLayout depth, colour;
      // A chip may lack depth metadata for one of the flag sets. Once depth has a layout, colour
      // must have one too.
      if (lib->LayOutDepthMeta(surface, depth) != Result::Ok) continue;
      ASSERT_EQ(lib->LayOutColourMeta(surface, colour), Result::Ok);
      Occupancy words(depth.totalBytes, 32), nibbles(colour.totalBytes, 4);
      // Steps of at least eight put each probe in a tile of its own, so a place taken twice is a
      // real collision.
      for (const Coord& at : Probes(surface.size, {16, 8})) {
        const MetaAddressRequest in{surface, at, 3};
        BitAddress address;
        ASSERT_EQ(lib->ColourMetaAddress(in, address), Result::Ok);
        ASSERT_TRUE(nibbles.Take(address)) << chip.family;
        ASSERT_EQ(lib->DepthMetaAddress(in, address), Result::Ok);
        ASSERT_TRUE(words.Take(address)) << chip.family;
        if (chip.family >= 143) continue;
        Coord back;
        ASSERT_EQ(lib->DepthMetaCoord(in, address.byte, back), Result::Ok);
        // The way back can only name the tile, since its pixels share the element. It returns the
        // tile's first pixel: x = 21 would come back as 16.
        ASSERT_EQ(back, (Coord{at.x / 8 * 8, at.y / 8 * 8, at.slice}));
      }
    }
  }
}

// Two elements share a byte of compression metadata exactly when they share 256 bytes of the surface.
TEST(SwizzledMetadata, CompressionFollowsTheSurfaceAndItsPipes) {
  for (const Engine13Chip& chip : kChips) {
    const auto lib = Engine13(chip);
    for (uint32_t bits : {8, 64}) {
      const SwizzledSurface surface{{}, SwizzleMode64kRX, Flat, bits, {300, 140, 2}};
      const MetaRequest meta{{.pipeAligned = true, .unitAligned = true}, Flat, surface.mode, bits, surface.size};
      MetaLayout layout;
      ASSERT_EQ(lib->LayOutCompressionMeta(meta, layout), Result::Ok);
      // The first probe of a block or byte records its partner and later probes must agree with
      // it. One map alone would miss half of the claim: byteOfBlock finds a block split over two
      // bytes, blockOfByte finds two blocks merged into one byte.
      std::map<uint64_t, uint64_t> byteOfBlock, blockOfByte;
      for (const Coord& at : Probes(surface.size, {11, 7})) {
        BitAddress address;
        ASSERT_EQ(lib->CompressionMetaAddress({meta, at}, address), Result::Ok);
        const uint64_t data = AddressOf(*lib, {surface, at});
        ASSERT_LT(address.byte, layout.totalBytes);
        ASSERT_EQ(byteOfBlock.try_emplace(data / 256, address.byte).first->second, address.byte)
            << Describe(chip, surface);
        ASSERT_EQ(blockOfByte.try_emplace(address.byte, data / 256).first->second, data / 256)
            << Describe(chip, surface);
        // The pipe is the chunk number modulo the pipe count. With chunks of 256 bytes and 8
        // pipes, byte 4864 is in chunk 19 and so in pipe 3.
        ASSERT_EQ(address.byte / chip.chunkBytes % chip.pipes, data / chip.chunkBytes % chip.pipes)
            << Describe(chip, surface);
      }
    }
  }
}

}  // namespace
}  // namespace zyl::plotrix
