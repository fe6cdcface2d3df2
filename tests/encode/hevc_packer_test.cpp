// The HEVC packages of the four engines, as their firmware reads them: ids, sizes, the values each word carries and
// the values a package refuses.
#include <gmock/gmock.h>

#include <array>
#include <cstring>
#include <functional>

#include "core/surface/surface_srv.h"
#include "encode/backend/hevc_command_packer.h"
#include "encode/packer_packages.h"
#include "support/device_fixture.h"
#include "support/surfaces.h"

namespace zyl::test {
namespace {

using testing::ElementsAre;

// The one package a packer holds.
Package Only(const SarnCommandPacker& packer) {
  // The count is checked with EXPECT because gtest's ASSERT macros need a function that returns
  // void. A wrong count therefore marks the test failed but lets it run on: with no package the
  // caller gets an empty Package, and with several it gets the first.
  const std::vector<Package> packages = PackagesOf(packer);
  EXPECT_EQ(packages.size(), 1u);
  return packages.empty() ? Package{} : packages[0];
}

// The order is part of the tests: the four-entry arrays of the tables below are indexed by
// position here, and a check on the configuration package takes index 0 to 2 as video cores and
// index 3 as the decode engine. Moving an entry means moving a column in every such table.
constexpr const SarnEngine* kEngines[] = {&kOrvaHevc, &kOrva2Hevc, &kOrva3Hevc, &kKestoHevc};

// The firmware's ids and payload sizes in bytes, as each engine reads them.
struct EnginePackages {
  // One row holds what the tests need to know about an engine without asking the packer, so a
  // change in the packer cannot change the expected value with it.
  const SarnEngine* pEngine;
  uint32_t sessionInitBytes;
  uint32_t contextId, contextBytes;
  bool convertsInput;  // has the conversion set-up package
};
// Sizes are in bytes and packages are compared in words of four. The session initialisation of 32
// bytes is 8 words, the third generation's 36 is 9, and the decode engine's 24 is 6, since it has
// neither the leading codec word nor the word at the end.
constexpr EnginePackages kPackages[] = {{&kOrvaHevc, 32, 13, 588, false},
                                        {&kOrva2Hevc, 32, 17, 600, true},
                                        {&kOrva3Hevc, 36, 17, 604, true},
                                        {&kKestoHevc, 24, 16, 588, false}};

class HevcPackerTest : public DeviceTest {
 protected:
  // A buffer is an X8 picture 256 bytes wide, so its size sets the number of rows: the default
  // 4096 gives 16. The division drops a remainder, so a size should be a multiple of 256.
  Surface& Buffer(uint32_t bytes = 4096) { return Picture(SurfaceFormatId::X8, 256, bytes / 256); }
  // The reference stays valid while more surfaces are made, because the vector holds pointers:
  // growing it moves the pointers and not the surfaces. Tests rely on this when they hold several
  // pictures at once.
  Surface& Picture(SurfaceFormatId format, uint32_t width = 64, uint32_t height = 32) {
    return *m_surfaces.emplace_back(MakeSurface(device(), width, height, format, {.pool = MemoryPool::Visible}));
  }
  // The surfaces go at the end of each test, before the fixture object and the device it gives out
  // are destroyed.
  void TearDown() override { m_surfaces.clear(); }

 private:
  // Owns every surface made through Buffer and Picture. The table lambdas make surfaces in the
  // middle of a call and pass only their address, so something must keep them alive while the
  // packer's addresses and copy lists are examined.
  std::vector<SurfacePtr> m_surfaces;
};

// Every package writer of the HEVC interface, on each of the four engines: the ids it adds with their payload
// sizes, and the usage and plane of each address it names. A writer with no package on an engine adds nothing and
// answers 1.
struct WriterRow {
  // Shown in the failure trace together with the engine's name, as one loop runs all the rows.
  const char* name;
  // Takes the packer as an argument, so the same call can be repeated on a new packer for each
  // engine.
  std::function<Status(HevcPacker&)> write;
  // The first list has the packages as id and payload bytes, the second the addresses as usage,
  // plane and the word where the address starts. For the session package the first generation has
  // one word before the address, so it starts at word 1; the decode engine has two, so it starts
  // at word 2.
  Added added[4];  // first, second, third generation, decode engine
};

// Mostly default records are packed here, since only ids, sizes and addresses matter; the values
// in the words are left to the tests that follow. A new writer needs a row with an entry for all
// four engines.
TEST_F(HevcPackerTest, EveryWriterAddsItsEnginesPackagesAndAddresses) {
  using P = PatchPlane;
  // Expected where an engine has no such package: no id and no address, while the writer must
  // still return Ok, so a caller can run the same sequence of writers on each engine.
  const Added none{};
  // An empty layout is enough, because the package has a fixed size on each engine whatever the
  // layout holds: 588 bytes on the first generation here and also with values filled in further
  // down.
  const H264ContextLayout layout{};
  // One word of unit gives a header package of 12 bytes: the kind, the byte count and the word
  // itself.
  const std::vector<uint32_t> unit(1, 0x01000000);
  const WriterRow rows[] = {
      {"session",
       [this](HevcPacker& p) { return p.PackSessionInfo(0, &Buffer(), 4096); },
       {{{{1, 16}}, {{1, P::Buffer, 1}}},
        {{{1, 16}}, {{1, P::Buffer, 1}}},
        {{{1, 12}}, {{1, P::Buffer, 1}}},
        {{{1, 16}}, {{1, P::Buffer, 2}}}}},
      {"task",
       [](HevcPacker& p) { return p.PackTaskInfo(1, 1); },
       {{{{2, 12}}}, {{{2, 12}}}, {{{2, 12}}}, {{{2, 12}}}}},
      {"context buffer",
       [&](HevcPacker& p) { return p.PackEncodeContextBuffer(&Buffer(), 4096, layout); },
       {{{{13, 588}}, {{4, P::Buffer, 0}}},
        {{{17, 600}}, {{4, P::Buffer, 0}}},
        {{{17, 604}}, {{4, P::Buffer, 0}}},
        {{{16, 588}}, {{4, P::Buffer, 0}}}}},
      {"feedback ring",
       [this](HevcPacker& p) {
         // The slot size is read from the engine under test, so the ring length passed, four
         // slots, agrees with the slot size and count on each engine. The call adds two packages,
         // one of 20 bytes with the address and one of 256 bytes.
         const FeedbackLayout& slot = p.Engine().feedback;
         return p.AddIbParamFeedbackBuffer(&Buffer(), slot.FullSize(), 4, 4 * slot.FullSize());
       },
       {{{{16, 20}, {17, 256}}, {{3, P::Buffer, 1}}},
        {{{21, 20}, {22, 256}}, {{3, P::Buffer, 1}}},
        {{{21, 20}, {22, 256}}, {{3, P::Buffer, 1}}},
        {{{18, 20}, {20, 256}}, {{3, P::Buffer, 1}}}}},
      {"bitstream",
       [this](HevcPacker& p) { return p.PackBitstreamBuffer(&Buffer(), 4096); },
       {{{{14, 20}}, {{2, P::Buffer, 1}}},
        {{{18, 20}}, {{2, P::Buffer, 1}}},
        {{{18, 20}}, {{2, P::Buffer, 1}}},
        {{{17, 20}}, {{2, P::Buffer, 1}}}}},
      {"conversion buffer",
       [this](HevcPacker& p) { return p.PackEfcBuffer(&Buffer(), 4096); },
       {none, {{{14, 28}}, {{9, P::Buffer, 0}}}, {{{14, 28}}, {{9, P::Buffer, 0}}}, none}},
      {"initialise",
       [](HevcPacker& p) { return p.PackInitialize(); },
       {{{{0x1000001, 0}}}, {{{0x1000001, 0}}}, {{{0x1000001, 0}}}, {{{0x8000001, 0}}}}},
      {"close",
       [](HevcPacker& p) { return p.PackClose(); },
       {{{{0x1000002, 0}}}, {{{0x1000002, 0}}}, {{{0x1000002, 0}}}, {{{0x8000002, 0}}}}},
      {"session initialisation",
       [this](HevcPacker& p) { return p.PackSessionInit(device(), {}); },
       {{{{3, 32}}}, {{{3, 32}}}, {{{3, 36}}}, {{{3, 24}}}}},
      {"layer control",
       [](HevcPacker& p) { return p.PackLayerControl({}); },
       {{{{4, 8}}}, {{{4, 8}}}, {{{4, 8}}}, {{{4, 8}}}}},
      {"layer select",
       [](HevcPacker& p) { return p.PackRateControlLayerSelect(0); },
       {{{{5, 4}}}, {{{5, 4}}}, {{{5, 4}}}, {{{5, 4}}}}},
      {"slice control",
       [](HevcPacker& p) { return p.PackSliceControl({}); },
       {{{{0x100001, 12}}}, {{{0x100001, 12}}}, {{{0x100001, 12}}}, {{{6, 12}}}}},
      {"coding tools",
       [](HevcPacker& p) { return p.PackCodingTools({}); },
       {{{{0x100002, 28}}}, {{{0x100002, 32}}}, {{{0x100002, 36}}}, {{{7, 28}}}}},
      {"rate-control method",
       [](HevcPacker& p) { return p.PackRateControlMethod({}); },
       {{{{6, 8}}}, {{{6, 8}}}, {{{6, 8}}}, {{{8, 8}}}}},
      {"layer initialisation",
       [](HevcPacker& p) { return p.PackRateControlLayerInit({}); },
       {{{{7, 32}}}, {{{7, 32}}}, {{{7, 32}}}, {{{9, 32}}}}},
      {"rate-control session",
       [](HevcPacker& p) { return p.PackRateControlSessionInit({}); },
       {{{{9, 16}}}, {{{9, 20}}}, {{{9, 20}}}, {{{13, 12}}}}},
      {"per-picture rate control",
       [](HevcPacker& p) { return p.PackRateControlPerPicture({}); },
       {{{{8, 28}}}, {{{8, 28}}}, {{{8, 32}}}, {{{10, 28}}}}},
      {"pre-analysis",
       [](HevcPacker& p) { return p.PackPreAnalysis(0); },
       {{{{0x10000006, 4}}}, {{{0x10000006, 4}}}, {{{0x10000006, 4}}}, none}},
      {"configuration",
       [](HevcPacker& p) { return p.PackConfiguration({}); },
       {{{{0x10000002, 16}, {0x10100001, 64}}},
        {{{0x10000002, 16}, {0x10100001, 64}}},
        {{{0x10000002, 16}, {0x10100001, 64}}},
        {{{0x10000002, 108}}}}},
      {"header unit",
       [&](HevcPacker& p) { return p.PackHeaderUnit(0, unit, 4); },
       {{{{32, 12}}}, {{{10, 12}}}, {{{10, 12}}}, {{{19, 12}}}}},
      {"slice header",
       [](HevcPacker& p) { return p.PackSliceHeaderTemplate({}); },
       {{{{10, 192}}}, {{{11, 192}}}, {{{11, 192}}}, {{{11, 192}}}}},
      {"encode picture",
       [this](HevcPacker& p) {
         // The size 3072 is that of a 64 by 32 NV12 picture at a pitch of 64 bytes: 2048 bytes of
         // luma and 1024 of chroma. One surface gives two addresses, luma from word 2 and chroma
         // from word 4.
         return p.PackEncodePicture({.pInput = &Picture(SurfaceFormatId::Nv12), .inputSize = 3072});
       },
       {{{{11, 44}}, {{5, P::Luma, 2}, {5, P::Chroma, 4}}},
        {{{15, 44}}, {{5, P::Luma, 2}, {5, P::Chroma, 4}}},
        {{{15, 44}}, {{5, P::Luma, 2}, {5, P::Chroma, 4}}},
        {{{12, 76}}, {{5, P::Luma, 2}, {5, P::Chroma, 4}}}}},
      {"encode",
       [](HevcPacker& p) { return p.PackEncode(); },
       {{{{0x1000003, 0}}}, {{{0x1000003, 0}}}, {{{0x1000003, 0}}}, {{{0x8000003, 0}}}}},
      {"presets",
       [](HevcPacker& p) {
         // The preset is carried by the package id alone, with no payload: presets 0, 1 and 2 give
         // 0x1000006, 0x1000007 and 0x1000008 on the video cores, and the same steps from
         // 0x8000006 on the decode engine.
         for (uint32_t preset = 0; preset < 3; ++preset) ZYL_TRY(p.PackPreset(preset));
         return Status::Ok;
       },
       {{{{0x1000006, 0}, {0x1000007, 0}, {0x1000008, 0}}},
        {{{0x1000006, 0}, {0x1000007, 0}, {0x1000008, 0}}},
        {{{0x1000006, 0}, {0x1000007, 0}, {0x1000008, 0}}},
        {{{0x8000006, 0}, {0x8000007, 0}, {0x8000008, 0}}}}},
      {"deblocking",
       [](HevcPacker& p) { return p.PackDeblocking({}); },
       {{{{0x100003, 24}}}, {{{0x100003, 28}}}, {{{0x100003, 28}}}, {{{14, 24}}}}},
      {"intra refresh",
       [](HevcPacker& p) { return p.PackIntraRefresh({}); },
       {{{{12, 12}}}, {{{16, 12}}}, {{{16, 12}}}, {{{15, 12}}}}},
      {"extra output picture",
       [this](HevcPacker& p) { return p.PackExtraOutputPicture(1, &Picture(SurfaceFormatId::Nv12), 3072); },
       {{{{0x10000003, 24}}, {{6, P::Luma, 1}}},
        {{{0x10000003, 24}}, {{6, P::Luma, 1}}},
        {{{0x10000003, 24}}, {{6, P::Luma, 1}}},
        {{{0x10000003, 24}}, {{6, P::Luma, 1}}}}},
      {"extra input picture",
       [this](HevcPacker& p) { return p.PackExtraInputPicture(1, &Picture(SurfaceFormatId::Nv12), 3072); },
       {{{{0x10000009, 24}}, {{10, P::Luma, 1}}},
        {{{0x1000000A, 24}}, {{11, P::Luma, 1}}},
        {{{0x1000000A, 28}}, {{11, P::Luma, 1}, {11, P::Chroma, 3}}},
        none}},
      {"extra input buffer",
       [this](HevcPacker& p) { return p.PackExtraInputBuffer(1, &Buffer(), 4096); },
       {{{{15, 12}}, {{7, P::Buffer, 1}}}, {{{19, 12}}, {{7, P::Buffer, 1}}}, {{{19, 12}}, {{7, P::Buffer, 1}}}, none}},
      {"QP map",
       [this](HevcPacker& p) { return p.PackQpMap(1, &Buffer(), 4096); },
       {{{{33, 16}}, {{8, P::Buffer, 1}}}, {{{20, 16}}, {{8, P::Buffer, 1}}}, {{{20, 16}}, {{8, P::Buffer, 1}}}, none}},
      {"extra output buffer",
       [this](HevcPacker& p) { return p.PackExtraOutputBuffer(1, &Buffer(), 4096); },
       {{{{36, 12}}, {{9, P::Buffer, 1}}},
        {{{25, 12}}, {{10, P::Buffer, 1}}},
        {{{25, 12}}, {{10, P::Buffer, 1}}},
        none}},
      {"engine option",
       [](HevcPacker& p) { return p.PackEngineOption(0); },
       {{{{34, 4}}}, {{{24, 4}}}, {{{24, 4}}}, {{{21, 4}}}}},
      {"conversion set-up",
       [](HevcPacker& p) { return p.PackConversionSetup({}); },
       {none, {{{12, 28}}}, {{{12, 28}}}, none}},
      {"colour set-up", [](HevcPacker& p) { return p.PackColorSetup({}); }, {none, {{{13, 28}}}, {{{13, 28}}}, none}},
  };
  // Both loops run inside one test, so the surfaces of all rows stay in the fixture until the end.
  for (const WriterRow& row : rows) {
    for (size_t engine = 0; engine < std::size(kEngines); ++engine) {
      SCOPED_TRACE(std::string(row.name) + " on " + kEngines[engine]->name);
      // A new packer for each pair of writer and engine, so that what is found in it comes from
      // this one call.
      HevcPacker packer(*kEngines[engine]);
      // A refused writer ends the test here, since comparing its packages would only add failures
      // that follow from the first.
      ASSERT_EQ(row.write(packer), Status::Ok);
      ExpectAdded(packer, row.added[engine]);
    }
  }
}

// The record writers place each value of their record in its own word, on every engine; the values differ, so a
// word taken from the wrong field shows. Only the first package of a writer and its leading words are compared; the
// address words are the ring's to fill.
TEST_F(HevcPackerTest, EachRecordValueLandsInItsWord) {
  using testing::_;
  using Words = std::vector<testing::Matcher<uint32_t>>;
  // The numbers 10 to 22 occur once each, so a word shows which field and which index it came
  // from. The flags can only be 0 or 1 and are told apart by their pattern instead, which is why
  // flagsB is not a run of equal values.
  const SarnHevcEncodeTuningPackage tuning{.mode = 2,
                                           .parameter67 = 1,
                                           .flags = {1, 0, 1},
                                           .valuesA = {10, 11, 12, 13},
                                           .valuesB = {14, 15},
                                           .valuesC = {16, 17, 18, 19, 20},
                                           .flagsB = {0, 1, 1, 0, 0, 1},
                                           .valuesD = {21, 22},
                                           .flagsC = {1, 0}};
  // The second configuration package of the video cores, in its own order: valuesA, valuesD,
  // valuesB, then valuesC from its second value on, then the first four of flagsB. The 16 that
  // leads valuesC is not in it, while the decode engine's single package does carry it.
  const Words tuningWords = {10, 11, 12, 13, 21, 22, 14, 15, 17, 18, 19, 20, 0, 1, 1, 0};
  // The rows are matched by engine position like those of the test above, but hold matchers, so a
  // word whose value is not the subject can be left open with an underscore.
  const struct {
    const char* name;
    std::function<Status(HevcPacker&)> write;
    Words words[4];  // first, second, third generation, decode engine; none: nothing packed
  } rows[] = {
      {"task", [](HevcPacker& p) { return p.PackTaskInfo(5, 3); }, {{_, 5, 3}, {_, 5, 3}, {_, 5, 3}, {_, 5, 3}}},
      {"feedback ring",
       [this](HevcPacker& p) {
         // The slot size differs with the engine's feedback layout, so it is read from the packer
         // and not written in the row.
         const uint32_t slot = p.Engine().feedback.FullSize();
         return p.AddIbParamFeedbackBuffer(&Buffer(), slot, 4, 4 * slot);
       },
       {{1, _, _, 4, 48}, {1, _, _, 4, 60}, {1, _, _, 4, 60}, {1, _, _, 4, 40}}},
      {"bitstream",
       [this](HevcPacker& p) { return p.PackBitstreamBuffer(&Buffer(), 4096); },
       {{1, _, _, 4096, 0}, {1, _, _, 4096, 0}, {1, _, _, 4096, 0}, {1, _, _, 4096, 0}}},
      {"session initialisation",
       [this](HevcPacker& p) {
         // The two pitches have values that occur in no other field, and neither 2048 nor 2047 is
         // among the expected words: the package does not carry them. The trailing zeros differ by
         // engine, one word on the first two generations, two on the third and none on the decode
         // engine.
         return p.PackSessionInit(device(), {.valid = 1,
                                             .alignedWidth = 1920,
                                             .alignedHeight = 1088,
                                             .lumaPitch = 2048,
                                             .chromaPitch = 2047,
                                             .extraColumns = 3,
                                             .extraRows = 8,
                                             .preencodeMode = 2,
                                             .preencodeChroma = 1});
       },
       {{0, 1920, 1088, 3, 8, 2, 1, 0},
        {0, 1920, 1088, 3, 8, 2, 1, 0},
        {0, 1920, 1088, 3, 8, 2, 1, 0, 0},
        {1920, 1088, 3, 8, 2, 1}}},
      {"layer control",
       [](HevcPacker& p) {
         return p.PackLayerControl({3, 2});
       },
       {{3, 2}, {3, 2}, {3, 2}, {3, 2}}},
      {"layer select", [](HevcPacker& p) { return p.PackRateControlLayerSelect(3); }, {{3}, {3}, {3}, {3}}},
      {"slice control",
       [](HevcPacker& p) {
         return p.PackSliceControl({1, 40, 50});
       },
       {{1, 40, 50}, {1, 40, 50}, {1, 40, 50}, {1, 40, 50}}},
      {"coding tools",
       [](HevcPacker& p) {
         // The flag for asymmetric partitions is written inverted: ampEnabled 0 gives 1 in word 1.
         // The other values go in as they are, though in the order of the package. The second
         // generation has one more word and the third two, left open here.
         return p.PackCodingTools({.log2MinCuSizeMinus3 = 2,
                                   .ampEnabled = 0,
                                   .strongIntraSmoothingEnabled = 1,
                                   .constrainedIntraPred = 0,
                                   .parameter37 = 2,
                                   .parameter68 = 1,
                                   .parameter69 = 0});
       },
       {{2, 1, 1, 0, 2, 1, 0}, {2, 1, 1, 0, 2, 1, 0, _}, {2, 1, 1, 0, 2, 1, 0, _, _}, {2, 1, 1, 0, 2, 1, 0}}},
      {"coding tools, the other flags",
       [](HevcPacker& p) {
         // With flags of 0 and 1 one row cannot tell all the words apart. Here ampEnabled 1 must
         // turn word 1 into 0, and constrainedIntraPred 1 must show in word 3, which was 0 in the
         // row before.
         return p.PackCodingTools({.log2MinCuSizeMinus3 = 1,
                                   .ampEnabled = 1,
                                   .strongIntraSmoothingEnabled = 1,
                                   .constrainedIntraPred = 1,
                                   .parameter37 = 0,
                                   .parameter68 = 0,
                                   .parameter69 = 0});
       },
       {{1, 0, 1, 1, 0, 0, 0}, {1, 0, 1, 1, 0, 0, 0, _}, {1, 0, 1, 1, 0, 0, 0, _, _}, {1, 0, 1, 1, 0, 0, 0}}},
      {"rate-control method",
       [](HevcPacker& p) {
         return p.PackRateControlMethod({3, 44});
       },
       {{3, 44}, {3, 44}, {3, 44}, {3, 44}}},
      {"layer initialisation",
       [](HevcPacker& p) {
         // The record is filled by position, so the row also fixes the order of its fields:
         // swapping two of them in the declaration would swap two words here.
         return p.PackRateControlLayerInit({1, 2, 3, 4, 5, 6, 7, 8});
       },
       {{1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}}},
      {"rate-control session",
       [](HevcPacker& p) {
         // The search mode is translated, 15 becoming 255, and not copied. Mode 1 keeps modeValue,
         // so 9 appears as the fifth word on the second and third generations; the first has no
         // such word, and the decode engine stops after the first three.
         return p.PackRateControlSessionInit(
             {.mode = 1, .first = 5, .second = 6, .searchCentreMapMode = 15, .modeValue = 9});
       },
       {{1, 5, 6, 255}, {1, 5, 6, 255, 9}, {1, 5, 6, 255, 9}, {1, 5, 6}}},
      {"per-picture rate control",
       [](HevcPacker& p) {
         // The nested list fills the last four words in order. The third generation's package is
         // one word longer, 32 bytes against 28, and that word is left open.
         return p.PackRateControlPerPicture({30, 20, 40, {1, 2, 3, 4}});
       },
       {{30, 20, 40, 1, 2, 3, 4}, {30, 20, 40, 1, 2, 3, 4}, {30, 20, 40, 1, 2, 3, 4, _}, {30, 20, 40, 1, 2, 3, 4}}},
      {"pre-analysis", [](HevcPacker& p) { return p.PackPreAnalysis(1); }, {{1}, {1}, {1}, {}}},
      {"configuration",
       [&](HevcPacker& p) { return p.PackConfiguration(tuning); },
       {{2, 1, 0, 0}, {2, 1, 0, 0}, {2, 1, 0, 0}, {2,  1,  1,  0,  1,  10, 11, 12, 13, 21, 22, 14, 15, 0,
                                                   16, 17, 18, 19, 20, 0,  1,  1,  0,  0,  1,  1,  0}}},
      {"deblocking",
       [](HevcPacker& p) {
         // Negative offsets are given as their 32-bit two's complement, 0xFFFFFFFE for -2 and
         // 0xFFFFFFF4 for -12, and must reach the package unchanged. The word for saoDisabled
         // exists on the second and third generations only, which makes their package 28 bytes and
         // not 24.
         return p.PackDeblocking({.loopFilterAcrossSlicesEnabled = 0,
                                  .deblockingFilterDisabled = 1,
                                  .betaOffsetDiv2 = 0xFFFFFFFE,
                                  .tcOffsetDiv2 = 3,
                                  .cbQpOffset = 0xFFFFFFF4,
                                  .crQpOffset = 11,
                                  .saoDisabled = 1});
       },
       {{0, 1, 0xFFFFFFFE, 3, 0xFFFFFFF4, 11},
        {0, 1, 0xFFFFFFFE, 3, 0xFFFFFFF4, 11, 1},
        {0, 1, 0xFFFFFFFE, 3, 0xFFFFFFF4, 11, 1},
        {0, 1, 0xFFFFFFFE, 3, 0xFFFFFFF4, 11}}},
      {"intra refresh",
       [](HevcPacker& p) {
         return p.PackIntraRefresh({2, 9, 10});
       },
       {{2, 9, 10}, {2, 9, 10}, {2, 9, 10}, {2, 9, 10}}},
      {"engine option",
       [](HevcPacker& p) { return p.PackEngineOption(0xABCD); },
       {{0xABCD}, {0xABCD}, {0xABCD}, {0xABCD}}},
  };
  for (const auto& row : rows) {
    for (size_t engine = 0; engine < std::size(kEngines); ++engine) {
      SCOPED_TRACE(std::string(row.name) + " on " + kEngines[engine]->name);
      // Each row starts from an empty packer, so the package at index 0 below is the first one of
      // this writer.
      HevcPacker packer(*kEngines[engine]);
      ASSERT_EQ(row.write(packer), Status::Ok);
      const std::vector<Package> packages = PackagesOf(packer);
      // An empty word list stands for an engine without the package, such as pre-analysis on the
      // decode engine. It has to be handled before the first package is indexed.
      if (row.words[engine].empty()) {
        EXPECT_TRUE(packages.empty());
        continue;
      }
      ASSERT_FALSE(packages.empty());
      // The matcher compares the number of words as well, so a row needs an entry for each word of
      // the package, an underscore where the value is open. A package that grows by a word fails
      // here even if its known words are right.
      EXPECT_THAT(packages[0].words, testing::ElementsAreArray(row.words[engine]));
      // The video cores' configuration goes on in a second package.
      if (std::string_view(row.name) == "configuration" && engine < 3) {
        // This check is tied to the row by its name and to the video cores by their place in
        // kEngines. If the row is renamed the condition is no longer met, and the second package
        // goes unchecked without any failure.
        ASSERT_EQ(packages.size(), 2u);
        EXPECT_THAT(packages[1].words, testing::ElementsAreArray(tuningWords));
      }
    }
  }
}

// Checks the same record on all engines by position relative to the codec word, and then a value
// that must be refused.
TEST_F(HevcPackerTest, SessionInitialisationCarriesTheCodedSizeAndItsPadding) {
  // The numbers fit a picture of 1080 rows: 1080 and 8 extra rows make the 1088 that are coded. No
  // extra columns are given, so that word is expected as 0.
  const SarnHevcSessionPackage record{.alignedWidth = 1920, .alignedHeight = 1088, .extraRows = 8, .preencodeMode = 2};
  for (const EnginePackages& row : kPackages) {
    const SarnEngine* pEngine = row.pEngine;
    SCOPED_TRACE(pEngine->name);
    HevcPacker packer(*pEngine);
    ASSERT_EQ(packer.PackSessionInit(device(), record), Status::Ok);
    const Package package = Only(packer);
    EXPECT_EQ(package.id, 3u);
    EXPECT_EQ(package.words.size() * 4, row.sessionInitBytes);
    // The video cores lead with the codec, 0 for HEVC; the decode engine has no such word.
    const std::vector<uint32_t> size = {1920, 1088, 0, 8, 2};
    // The five words are the same on all engines and only their start moves, to word 1 after the
    // codec or to word 0 on the decode engine.
    const size_t first = pEngine->generation == SarnGeneration::Kesto ? 0 : 1;
    // The vector is built with parentheses on purpose: with braces the two iterators would become
    // the elements of the vector in place of the range between them.
    EXPECT_EQ(std::vector(package.words.begin() + first, package.words.begin() + first + 5), size);
    if (first) EXPECT_EQ(package.words[0], 0u);
  }
  HevcPacker packer(kOrvaHevc);
  // Mode 3 is one above the highest pre-encode mode packed in these tests. The size checked after
  // it must be 0, so a refused call leaves no half-written package behind.
  EXPECT_EQ(packer.PackSessionInit(device(), {.preencodeMode = 3}), Status::Fail);
  EXPECT_EQ(packer.GetIBSize(), 0u);
}

// One packer per engine takes all the calls, and the packages are then told apart by their place:
// conversion first, colour second, then one for each packing.
TEST_F(HevcPackerTest, TheSetUpPackagesReorderTheirWordsOnTheLaterGenerationsOnly) {
  for (const EnginePackages& row : kPackages) {
    const SarnEngine* pEngine = row.pEngine;
    SCOPED_TRACE(pEngine->name);
    HevcPacker packer(*pEngine);
    // The firmware numbers packings 5 and 8 the other way round, and knows none from 9 on.
    ASSERT_EQ(packer.PackConversionSetup({.values = {1, 2, 3, 4, 5, 6}, .packingFormat = 5}), Status::Ok);
    // Four different values make the order visible: 11, 12, 13, 14 go out as 11, 14, 12, 13, with
    // the last value moved to second place.
    ASSERT_EQ(packer.PackColorSetup({11, 12, 13, 14}), Status::Ok);
    for (uint32_t packing = 0; packing <= 8; ++packing)
      ASSERT_EQ(packer.PackConversionSetup({.packingFormat = packing}), Status::Ok) << packing;
    // Only the engines that have the package look at the packing. The others return Ok even for 9,
    // since they add nothing in any case.
    EXPECT_EQ(packer.PackConversionSetup({.packingFormat = 9}), row.convertsInput ? Status::Fail : Status::Ok);
    const std::vector<Package> packages = PackagesOf(packer);
    // These engines accepted all the calls above and must still hold no package.
    if (!row.convertsInput) {
      EXPECT_TRUE(packages.empty());
      continue;
    }
    // One conversion, one colour and nine packings from 0 to 8 make 11. The refused packing 9 must
    // not have added a twelfth.
    ASSERT_EQ(packages.size(), 11u);
    EXPECT_EQ(packages[0].id, 12u);
    // The six values keep their order and the packing comes last, here 5 translated to 8.
    EXPECT_EQ(packages[0].words, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 8}));
    EXPECT_EQ(packages[1].id, 13u);
    EXPECT_EQ(packages[1].words.size(), 7u);
    EXPECT_EQ(std::vector(packages[1].words.begin(), packages[1].words.begin() + 4),
              (std::vector<uint32_t>{11, 14, 12, 13}));
    std::vector<uint32_t> codes;
    // Starts at 2 to pass over the two set-up packages above; word 6 is the packing code. The
    // result counts up from 0 except that positions 5 and 8 have changed places.
    for (size_t i = 2; i < packages.size(); ++i) codes.push_back(packages[i].words[6]);
    EXPECT_EQ(codes, (std::vector<uint32_t>{0, 1, 2, 3, 4, 8, 6, 7, 5}));
  }
}

TEST_F(HevcPackerTest, HeaderUnitsTakeEachEnginesKindCodes) {
  // Seven words hold 28 bytes, but the tests pass a length of 27. The byte left over is the lowest
  // of the last word, the one that holds the 1, so the last word must come out as 0.
  const std::vector<uint32_t> unit(7, 0x00000001);
  struct Case {
    const SarnEngine* pEngine;
    uint32_t id;
    // The position in the list is the kind passed to the packer. The value 0xFF is a mark of this
    // table for a refusal and is compared before any package is read.
    std::vector<uint32_t> codes;  // of kinds 0 to 6; 0xFF refused
  };
  // The video cores give kind 4 the code 5, and only the second and third generations take kinds 5
  // and 6, as 6 and 7. The decode engine's codes are one above the kind, from 1 for kind 0 to 5
  // for kind 4.
  const Case cases[] = {{&kOrvaHevc, 32, {0, 1, 2, 3, 5, 0xFF, 0xFF}},
                        {&kOrva2Hevc, 10, {0, 1, 2, 3, 5, 6, 7}},
                        {&kOrva3Hevc, 10, {0, 1, 2, 3, 5, 6, 7}},
                        {&kKestoHevc, 19, {1, 2, 3, 4, 5, 0xFF, 0xFF}}};
  for (const Case& c : cases) {
    for (uint32_t kind = 0; kind < c.codes.size(); ++kind) {
      SCOPED_TRACE(std::string(c.pEngine->name) + " kind " + std::to_string(kind));
      HevcPacker packer(*c.pEngine);
      const Status status = packer.PackHeaderUnit(kind, unit, 27);
      if (c.codes[kind] == 0xFF) {
        EXPECT_EQ(status, Status::Fail);
        // A refused kind must leave the buffer empty, with neither an id nor a size written.
        EXPECT_EQ(packer.GetIBSize(), 0u);
        continue;
      }
      ASSERT_EQ(status, Status::Ok);
      const Package package = Only(packer);
      EXPECT_EQ(package.id, c.id);
      // 27 bytes take seven words after the kind and the count.
      EXPECT_EQ(package.words.size(), 9u);
      EXPECT_EQ(package.words[0], c.codes[kind]);
      EXPECT_EQ(package.words[1], 27u);
      EXPECT_EQ(package.words[8], 0u) << "the bytes past the unit are zero";
    }
  }
}

TEST_F(HevcPackerTest, TheSliceHeaderOperationsThatAnEngineLacksRefuseTheTemplate) {
  // An empty template is accepted on all engines, as the first test shows, so a refusal here comes
  // from the entries filled in below.
  SarnHevcSliceHeaderTemplate header;
  using Template = SarnHevcSliceHeaderTemplate;
  // An entry is an operation with a count of bits. Only the copy operation is given one, 16; for
  // the other three the count stays 0.
  header.entries[0] = {Template::kCopyBits, 16};
  header.entries[1] = {Template::kFirstSliceSegmentInPic};
  header.entries[2] = {Template::kSaoFlags};
  header.entries[3] = {Template::kSliceQpDelta};
  for (const SarnEngine* pEngine : kEngines) {
    SCOPED_TRACE(pEngine->name);
    HevcPacker packer(*pEngine);
    // Only the second and third generations know all four operations. The test does not say which
    // of them the others refuse, just that the template as a whole is turned down.
    const bool later = pEngine == &kOrva2Hevc || pEngine == &kOrva3Hevc;
    ASSERT_EQ(packer.PackSliceHeaderTemplate(header), later ? Status::Ok : Status::Fail);
    if (!later) continue;
    const Package package = Only(packer);
    EXPECT_EQ(package.words.size(), 48u);
    // The entries begin at word 16 as pairs of operation and count: 1 with 16, then 0x10001,
    // 0x10004 and 0x10003, each with 0. The order is that of the template and not of the codes,
    // and the zeros after the fourth pair mark where the entries end.
    EXPECT_THAT(std::vector(package.words.begin() + 16, package.words.begin() + 26),
                ElementsAre(1, 16, 0x10001, 0, 0x10004, 0, 0x10003, 0, 0, 0));
  }
}

TEST_F(HevcPackerTest, RateControlSessionTranslatesTheSearchModeAndDropsTheValueWithoutTwoPasses) {
  HevcPacker packer(kOrva2Hevc);
  // In mode 0 the 9 given as modeValue must not reach the package, so the last word is 0. The same
  // record in mode 1 keeps it in the test above.
  ASSERT_EQ(packer.PackRateControlSessionInit(
                {.mode = 0, .first = 5, .second = 6, .searchCentreMapMode = 15, .modeValue = 9}),
            Status::Ok);
  EXPECT_THAT(Only(packer).words, ElementsAre(0, 5, 6, 255, 0));
  // Empties the packer so that the size of 0 checked below speaks for the refused calls alone.
  packer.Reset();
  // Each of the four calls has one value out of range and the rest at their defaults, which the
  // first test packs without a refusal. The search mode is not a plain range: 15 is taken and 2 is
  // not.
  EXPECT_EQ(packer.PackRateControlSessionInit({.searchCentreMapMode = 2}), Status::InvalidArgument);
  EXPECT_EQ(packer.PackRateControlSessionInit({.mode = 2}), Status::InvalidArgument);
  EXPECT_EQ(packer.PackRateControlMethod({.method = 4}), Status::InvalidArgument);
  EXPECT_EQ(packer.PackPreset(3), Status::InvalidArgument);
  EXPECT_EQ(packer.GetIBSize(), 0u);

  HevcPacker kesto(kKestoHevc);
  // Even in mode 1 the decode engine gets no modeValue, since its package ends after three words.
  ASSERT_EQ(kesto.PackRateControlSessionInit({.mode = 1, .first = 5, .second = 6, .modeValue = 9}), Status::Ok);
  const Package package = Only(kesto);
  EXPECT_EQ(package.id, 13u);
  EXPECT_THAT(package.words, ElementsAre(1, 5, 6));
  // Packed into the same packer as the session, so the count staying at 1 shows that the call
  // returned Ok and added nothing.
  ASSERT_EQ(kesto.PackPreAnalysis(1), Status::Ok);
  EXPECT_EQ(PackagesOf(kesto).size(), 1u) << "the decode engine has no pre-analysis";
}

TEST_F(HevcPackerTest, CodingToolsAndConfigurationFollowEachEnginesLayout) {
  HevcPacker first(kOrvaHevc);
  // Setting ampEnabled clears word 1, so the only 1 left is the smoothing flag in word 2.
  ASSERT_EQ(first.PackCodingTools({.ampEnabled = 1, .strongIntraSmoothingEnabled = 1}), Status::Ok);
  EXPECT_THAT(Only(first).words, ElementsAre(0, 0, 1, 0, 0, 0, 0));
  HevcPacker third(kOrva3Hevc);
  // With an all-default record the inverted flag makes word 1 the one that is not 0 by default.
  ASSERT_EQ(third.PackCodingTools({}), Status::Ok);
  EXPECT_EQ(Only(third).words.size(), 9u);
  EXPECT_EQ(Only(third).words[1], 1u) << "asymmetric partitions off";

  for (const SarnEngine* pEngine : kEngines) {
    SCOPED_TRACE(pEngine->name);
    HevcPacker packer(*pEngine);
    // Mode 3 is the value that the engines take differently. The decode engine gets 1 for it,
    // while mode 2 reaches it unchanged in the record test above.
    ASSERT_EQ(packer.PackConfiguration({.mode = 3, .parameter67 = 1, .flags = {0, 1, 0}}), Status::Ok);
    const std::vector<Package> packages = PackagesOf(packer);
    // The decode engine has all the values in one package of 27 words; the video cores split them
    // into 4 words and 16.
    if (pEngine->generation == SarnGeneration::Kesto) {
      ASSERT_EQ(packages.size(), 1u);
      EXPECT_EQ(packages[0].words.size(), 27u);
      EXPECT_EQ(packages[0].words[0], 1u) << "the decode engine takes mode 3 as 1";
      EXPECT_THAT(std::vector(packages[0].words.begin() + 1, packages[0].words.begin() + 5), ElementsAre(1, 0, 1, 0))
          << "the truth of parameters 67, 70, 71 and 72";
    } else {
      ASSERT_EQ(packages.size(), 2u);
      EXPECT_EQ(packages[0].id, 0x10000002u);
      EXPECT_EQ(packages[0].words[0], 3u);
      EXPECT_EQ(packages[1].id, 0x10100001u);
      EXPECT_EQ(packages[1].words.size(), 16u);
    }
  }
}

// Packs a layout with pitches but no slots first, to see that the tables stay empty, and then one
// with distinct values in the later fields, to see where each engine reads them.
TEST_F(HevcPackerTest, TheContextBufferPackageHoldsOnlyTheSlotsInUse) {
  H264ContextLayout layout;
  layout.values = layout.secondValues = {2048, 2048};
  // Three regions are given so that the layout is not empty apart from its pitches. Their words
  // lie past the range checked for zeros, and are compared further down.
  layout.further = {11, 12, 13, 0, 0, 0};
  for (const EnginePackages& row : kPackages) {
    const SarnEngine* pEngine = row.pEngine;
    SCOPED_TRACE(pEngine->name);
    HevcPacker packer(*pEngine);
    ASSERT_EQ(packer.PackEncodeContextBuffer(&Buffer(), 4096, layout), Status::Ok);
    const Package package = Only(packer);
    EXPECT_EQ(package.id, row.contextId);
    EXPECT_EQ(package.words.size() * 4, row.contextBytes);
    const bool kesto = pEngine->generation == SarnGeneration::Kesto;
    // Word 2 follows the two address words and is 1 on one generation only.
    EXPECT_EQ(package.words[2], pEngine->generation == SarnGeneration::Orva ? 1u : 0u);
    // The first pitch is one word later on the decode engine, and the table range below starts one
    // word later there for the same reason.
    EXPECT_EQ(package.words[kesto ? 4 : 3], 2048u);
    // With no slot, every table word stays 0.
    EXPECT_TRUE(std::all_of(package.words.begin() + 6 + (kesto ? 1 : 0), package.words.begin() + 74,
                            [](uint32_t word) { return word == 0; }));
  }
  // Where each engine reads the second pitches, the extra regions and the reserved word: regions 11 to 13,
  // reserved 14, second pitches 1024 and 512.
  layout.secondValues = {1024, 512};
  // All values now differ from one another, so a region read in place of the reserved word, or one
  // second pitch in place of the other, would show.
  layout.further = {11, 12, 13, 14, 0, 0};
  struct Tail {
    const SarnEngine* pEngine;
    // Both are word positions in the package: where the two second pitches start, and where the
    // regions and the reserved word start.
    uint32_t secondPitches, from;
    std::vector<uint32_t> words;
  };
  // The lists end with the package on three engines: 588 bytes are 147 words, so the first
  // generation's three words from 144 and the decode engine's two from 145 are the last ones, as
  // are the second generation's four from 146 of 150. The third has two more words after its four.
  const Tail tails[] = {{&kOrvaHevc, 74, 144, {11, 12, 14}},
                        {&kOrva2Hevc, 74, 146, {14, 11, 12, 13}},
                        {&kOrva3Hevc, 75, 145, {11, 12, 13, 14}},
                        {&kKestoHevc, 75, 145, {11, 12}}};
  for (const Tail& tail : tails) {
    SCOPED_TRACE(tail.pEngine->name);
    HevcPacker packer(*tail.pEngine);
    ASSERT_EQ(packer.PackEncodeContextBuffer(&Buffer(), 4096, layout), Status::Ok);
    const std::vector<uint32_t> words = Only(packer).words;
    EXPECT_THAT(std::vector(words.begin() + tail.secondPitches, words.begin() + tail.secondPitches + 2),
                ElementsAre(1024, 512));
    EXPECT_EQ(std::vector(words.begin() + tail.from, words.begin() + tail.from + tail.words.size()), tail.words);
  }
}

TEST_F(HevcPackerTest, TheEncodePictureNamesItsTypeOnEveryEngine) {
  Surface& nv12 = Picture(SurfaceFormatId::Nv12);
  // Indexed by picture type: type 0 is written as 2, type 1 as 1, type 2 as 3 and type 3 as 0. As
  // type 3 gives 0, a word of 0 is a real code and does not mean that nothing was written.
  constexpr uint32_t kTypeCodes[] = {2, 1, 3, 0};
  for (const SarnEngine* pEngine : kEngines) {
    SCOPED_TRACE(pEngine->name);
    for (uint32_t type = 0; type < std::size(kTypeCodes); ++type) {
      HevcPacker packer(*pEngine);
      ASSERT_EQ(packer.PackEncodePicture({.pictureType = type, .pInput = &nv12}), Status::Ok);
      EXPECT_EQ(Only(packer).words[0], kTypeCodes[type]) << type;
    }
    HevcPacker packer(*pEngine);
    // The first value past the table is refused on all the engines, so the type is checked before
    // it is translated.
    EXPECT_EQ(packer.PackEncodePicture({.pictureType = 4, .pInput = &nv12}), Status::InvalidArgument);
  }
}

// The second and third generations take each input format by its own planes, with the pitches counted in elements
// of the format each one names (1, 2, 4 or 8 bytes); the first takes every picture as luma in bytes and chroma in
// two-byte elements.
TEST_F(HevcPackerTest, EachInputFormatHasItsPlanesAndPitchUnit) {
  const struct {
    SurfaceFormatId format;
    bool twoPlanes;
    // The second size is 0 for the formats of one plane, where it is never used as a divisor
    // because their second pitch is derived from the first.
    uint32_t firstElement, secondElement;  // bytes; of one plane, the second pitch is half the first
  } cases[] = {{SurfaceFormatId::Argb8888, false, 4, 0},
               {SurfaceFormatId::Abgr8888, false, 4, 0},
               {SurfaceFormatId::Nv12, true, 1, 2},
               {SurfaceFormatId::P010, true, 2, 4},
               {SurfaceFormatId::R16G16B16A16F, false, 8, 0}};
  for (const auto& c : cases) {
    Surface& input = Picture(c.format);
    for (const SarnEngine* pEngine : {&kOrvaHevc, &kOrva2Hevc, &kOrva3Hevc}) {
      if (pEngine == &kOrvaHevc && !c.twoPlanes) continue;  // it has no chroma plane to name
      SCOPED_TRACE(std::string(pEngine->name) + " format " + std::to_string(static_cast<uint32_t>(c.format)));
      const bool first = pEngine == &kOrvaHevc;
      HevcPacker packer(*pEngine);
      ASSERT_EQ(packer.PackEncodePicture({.pInput = &input, .inputSize = 3072}), Status::Ok);
      const std::vector<uint32_t> words = Only(packer).words;
      // With a P010 pitch of 128 bytes, the later generations get 128 / 2 = 64 for luma and 128 /
      // 4 = 32 for chroma. The first generation gets 128 and 128 / 2 = 64, whatever the format's
      // samples are.
      const uint32_t pitch = input.GetPlane(0)->GetBytePitch() / (first ? 1 : c.firstElement);
      EXPECT_EQ(words[6], pitch);
      if (c.twoPlanes) {
        EXPECT_EQ(words[7], input.GetPlane(1)->GetBytePitch() / (first ? 2 : c.secondElement));
        ASSERT_EQ(packer.Patches().size(), 2u);
        EXPECT_EQ(packer.Patches()[0].plane, PatchPlane::Luma);
        EXPECT_EQ(packer.Patches()[1].plane, PatchPlane::Chroma);
      } else {
        // A picture of one plane still fills the second pitch word, with half of the first, and
        // names a single address whose plane is Buffer and not Luma. A code path that looks for a
        // luma address would find none for these formats.
        EXPECT_EQ(words[7], pitch / 2);
        ASSERT_EQ(packer.Patches().size(), 1u);
        EXPECT_EQ(packer.Patches()[0].plane, PatchPlane::Buffer);
      }
    }
  }
}

TEST_F(HevcPackerTest, TheEncodePictureTakesOnlyTheSwizzleModesItsEngineReads) {
  // The first generation reads the 4 KiB X-ored mode (21) where the later ones read the 64 KiB rotated one (27).
  Surface& nv12 = Picture(SurfaceFormatId::Nv12);
  // The pitch, allocation and base address of this plane are given back to SetupPlanes for each
  // mode.
  const Plane& luma = *nv12.GetPlane(0);
  const struct {
    uint32_t mode;
    // Whether the first generation takes the mode, and whether the second and third do. The two
    // columns differ only for 21 and 27.
    bool first, later;
  } cases[] = {{0, true, true},    {1, true, true},    {5, true, true},   {9, true, true},   {21, true, false},
               {25, true, true},   {27, false, true},  {2, false, false}, {6, false, false}, {20, false, false},
               {22, false, false}, {26, false, false}, {28, false, false}};
  for (const auto& c : cases) {
    // Describes the same memory again with only the swizzle mode changed, so a refusal can only
    // come from the mode.
    ASSERT_EQ(nv12.SetupPlanes(device(), {.pitch = luma.GetBytePitch(),
                                          .allocation = luma.GetAllocation(),
                                          .gpuBase = luma.Layout().gpuBase,
                                          .swizzleMode = c.mode}),
              Status::Ok);
    for (const SarnEngine* pEngine : {&kOrvaHevc, &kOrva2Hevc, &kOrva3Hevc}) {
      SCOPED_TRACE(std::string(pEngine->name) + " mode " + std::to_string(c.mode));
      HevcPacker packer(*pEngine);
      const bool accepted = pEngine == &kOrvaHevc ? c.first : c.later;
      ASSERT_EQ(packer.PackEncodePicture({.pInput = &nv12}), accepted ? Status::Ok : Status::InvalidArgument);
      // An accepted mode is written as it is, with no translation, so the word can be compared
      // with the mode itself.
      if (accepted) EXPECT_EQ(Only(packer).words[8], c.mode);
    }
  }
}

// The decode engine told of swizzled inputs takes its own four modes and names the mode in word 9, not word 8.
TEST_F(HevcPackerTest, TheDecodeEngineNamesASwizzledInputsModeInItsOwnWord) {
  Surface& nv12 = Picture(SurfaceFormatId::Nv12);
  const Plane& luma = *nv12.GetPlane(0);
  // The accepted modes share only 0 with those of the video cores: 1, 5, 9 and 25, which all three
  // generations take, are refused here.
  const struct {
    uint32_t mode;
    bool accepted;
  } cases[] = {{0, true}, {2, true}, {6, true}, {10, true}, {1, false}, {5, false}, {9, false}, {25, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(nv12.SetupPlanes(device(), {.pitch = luma.GetBytePitch(),
                                          .allocation = luma.GetAllocation(),
                                          .gpuBase = luma.Layout().gpuBase,
                                          .swizzleMode = c.mode}),
              Status::Ok);
    HevcPacker packer(kKestoHevc);
    // Has to come before the picture is packed, because it decides both whether the mode is
    // checked and which word names it.
    packer.SetSwizzledInput(true);
    ASSERT_EQ(packer.PackEncodePicture({.pInput = &nv12, .referenceSlot = 3, .currentSlot = 4}),
              c.accepted ? Status::Ok : Status::InvalidArgument);
    if (!c.accepted) continue;
    const std::vector<uint32_t> words = Only(packer).words;
    // Word 8 stays 0 and word 9 has the mode. The two slots follow in words 10 and 11, with
    // different numbers so that an exchange of reference and current would show.
    EXPECT_THAT(std::vector(words.begin() + 8, words.begin() + 12), ElementsAre(0, c.mode, 3, 4));
  }
  // Untold, it takes any mode and names none.
  HevcPacker untold(kKestoHevc);
  // The surface still has the last mode of the table, 25, which was refused a moment ago. Without
  // the setting the same picture is accepted, and both words stay 0.
  ASSERT_EQ(untold.PackEncodePicture({.pInput = &nv12}), Status::Ok);
  const std::vector<uint32_t> words = Only(untold).words;
  EXPECT_THAT(std::vector(words.begin() + 8, words.begin() + 10), ElementsAre(0, 0));
}

// A device that lays pictures out as the decode engine does, tiled NV12.
class HevcDecodeEnginePackerTest : public HevcPackerTest {
 protected:
  // The options are set in the constructor because gtest runs it before SetUp, so they are in
  // place by the time the test is set up.
  HevcDecodeEnginePackerTest() {
    options.chip = {130, 80};
    options.settings = {{Setting::HWKESTO_OverrideTiling, 1}};
  }
};

TEST_F(HevcDecodeEnginePackerTest, TheEncodePictureNamesATiledLayoutWithoutSwizzledInput) {
  // Without swizzled input the decode engine is told the tiled NV12 layout in words 8 and 9, and nothing for others.
  Surface& nv12 = Picture(SurfaceFormatId::Nv12);
  const SurfacePtr pTiled = ToSurface(device(), sim::Picture(sim::Format::Nv12, 64, 32), SurfaceFormatId::Nv12Tiled);
  // Makes sure that the picture really is tiled; if it came out as plain NV12, the words compared
  // below would say nothing about the tiled case.
  ASSERT_EQ(pTiled->GetFormat(), SurfaceFormatId::Nv12Tiled);
  HevcPacker kesto(kKestoHevc);
  ASSERT_EQ(kesto.PackEncodePicture({.pInput = pTiled.get()}), Status::Ok);
  // The plain picture goes into the same packer after the tiled one, so the zeros expected for it
  // also show that the first picture's layout does not carry over.
  ASSERT_EQ(kesto.PackEncodePicture({.pInput = &nv12}), Status::Ok);
  const std::vector<Package> packages = PackagesOf(kesto);
  ASSERT_EQ(packages.size(), 2u);
  EXPECT_THAT(std::vector(packages[0].words.begin() + 8, packages[0].words.begin() + 10), ElementsAre(2, 4));
  EXPECT_THAT(std::vector(packages[1].words.begin() + 8, packages[1].words.begin() + 10), ElementsAre(0, 0));
}

TEST_F(HevcPackerTest, TheExtraOutputPicturesPitchIsInTheUnitOfItsSamples) {
  // A P010 picture's pitch goes in 16-bit units on the later generations, in bytes on the first.
  Surface& p010 = Picture(SurfaceFormatId::P010);
  // The expected values are worked out from the surface's real pitch, which may be wider than the
  // picture. At 128 bytes the later generations would get 64 and the first 128.
  const uint32_t bytes = p010.GetPlane(0)->GetBytePitch();
  for (const auto& [pEngine, pitch] :
       {std::pair{&kOrva2Hevc, bytes / 2}, {&kOrva3Hevc, bytes / 2}, {&kOrvaHevc, bytes}}) {
    SCOPED_TRACE(pEngine->name);
    HevcPacker packer(*pEngine);
    ASSERT_EQ(packer.PackExtraOutputPicture(1, &p010, 3072), Status::Ok);
    const std::vector<uint32_t> words = Only(packer).words;
    // The range runs to the end of the package, so this also checks that the two pitches are its
    // last words. Both hold the luma pitch.
    EXPECT_THAT(std::vector(words.begin() + 4, words.end()), ElementsAre(pitch, pitch));
  }
}

// The optional buffers of a picture on each video-core generation: what each word carries when the buffer is there
// (the address words are the ring's to fill), and that an absent one says so in word 0 and names no address.
TEST_F(HevcPackerTest, TheOptionalBuffersCarryTheirLayout) {
  using testing::_;
  using Words = std::vector<testing::Matcher<uint32_t>>;
  Surface& nv12 = Picture(SurfaceFormatId::Nv12);
  Surface& map = Buffer();
  // The chroma pitch goes in elements of two bytes, one pair of chroma samples.
  const uint32_t luma = nv12.GetPlane(0)->GetBytePitch(), chroma = nv12.GetPlane(1)->GetBytePitch() / 2;
  // Where a package names only the luma address, the chroma plane is found by this distance in
  // bytes from the start of luma.
  const uint32_t distance = nv12.GetPlane(1)->Layout().offset - nv12.GetPlane(0)->Layout().offset;
  // A distance of 0 could not be told from a word that was never written, so the comparisons below
  // need it to differ from 0.
  ASSERT_NE(distance, 0u);
  // The map's pitch goes in elements of four bytes: a pitch of 256 bytes is written as 64.
  const uint32_t mapPitch = map.GetPlane(0)->GetBytePitch() / 4;
  for (const SarnEngine* pEngine : {&kOrvaHevc, &kOrva2Hevc, &kOrva3Hevc}) {
    // The third generation names the chroma plane of the extra input picture with an address of
    // its own. Its package has two more address words and no distance, and two patches in place of
    // one.
    const bool third = pEngine == &kOrva3Hevc;
    const struct {
      const char* name;
      std::function<Status(HevcPacker&)> write;
      Words words;
      // The number of addresses that the ring has to fill in. It is the only sign of an absent
      // buffer besides word 0, since the address words are left open in the rows.
      size_t patches;
    } rows[] = {
        {"output picture",
         [&](HevcPacker& p) { return p.PackExtraOutputPicture(1, &nv12, 3072); },
         {1, _, _, distance, luma, luma},
         1},
        {"input picture", [&](HevcPacker& p) { return p.PackExtraInputPicture(1, &nv12, 3072); },
         third ? Words{1, _, _, _, _, luma, chroma} : Words{1, _, _, distance, luma, chroma}, third ? 2u : 1u},
        {"input buffer", [&](HevcPacker& p) { return p.PackExtraInputBuffer(1, &map, 4096); }, {1, _, _}, 1},
        {"QP map", [&](HevcPacker& p) { return p.PackQpMap(3, &map, 4096); }, {3, _, _, mapPitch}, 1},
        {"output buffer", [&](HevcPacker& p) { return p.PackExtraOutputBuffer(1, &map, 4096); }, {1, _, _}, 1},
        {"no output picture",
         [&](HevcPacker& p) { return p.PackExtraOutputPicture(0, nullptr, 0); },
         {0, _, _, _, _, _},
         0},
        {"no input picture", [&](HevcPacker& p) { return p.PackExtraInputPicture(0, nullptr, 0); },
         third ? Words{0, _, _, _, _, _, _} : Words{0, _, _, _, _, _}, 0},
        {"no input buffer", [&](HevcPacker& p) { return p.PackExtraInputBuffer(0, nullptr, 0); }, {0, _, _}, 0},
        {"no QP map", [&](HevcPacker& p) { return p.PackQpMap(0, &map, 4096); }, {0, _, _, _}, 0},
        {"no output buffer", [&](HevcPacker& p) { return p.PackExtraOutputBuffer(0, &map, 4096); }, {0, _, _}, 0},
    };
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(row.name) + " on " + pEngine->name);
      // A new packer per row keeps the patch count below to the addresses of this one buffer.
      HevcPacker packer(*pEngine);
      ASSERT_EQ(row.write(packer), Status::Ok);
      EXPECT_THAT(Only(packer).words, testing::ElementsAreArray(row.words));
      // Two of the absent rows pass a real surface with a first argument of 0, so this also shows
      // that the argument decides and that the surface is then not named.
      EXPECT_EQ(packer.Patches().size(), row.patches);
    }
  }
}

TEST_F(HevcPackerTest, AnExtraOutputBufferWithoutASurfaceIsAbsent) {
  HevcPacker packer(kOrvaHevc);
  ASSERT_EQ(packer.PackExtraOutputBuffer(1, nullptr, 0), Status::Ok);
  EXPECT_EQ(Only(packer).id, 36u);
  // Word 0 keeps the 1 that was passed although there is no surface. What makes the buffer absent
  // is the zero address and the missing patch, so word 0 alone does not tell the two cases apart.
  EXPECT_THAT(Only(packer).words, ElementsAre(1, 0, 0));
  EXPECT_TRUE(packer.Patches().empty());
  // The first argument is checked even when no surface is given: 1 was accepted just before and 2
  // is refused.
  EXPECT_EQ(packer.PackExtraOutputBuffer(2, nullptr, 0), Status::InvalidArgument);
  // The first generation names the buffer with usage 9, one below the later ones.
  ASSERT_EQ(packer.PackExtraOutputBuffer(1, &Buffer(), 4096), Status::Ok);
  EXPECT_EQ(packer.Patches().back().usage, 9u);
  HevcPacker later(kOrva3Hevc);
  ASSERT_EQ(later.PackExtraOutputBuffer(1, &Buffer(), 4096), Status::Ok);
  EXPECT_EQ(later.Patches().back().usage, 10u);
}

// The copy lists name what the engine reads and what it writes; the session and context buffers are its own and in
// neither. On the first generation the extra output buffer and the extra input picture are numbered one lower, yet
// land in the same lists as on the later ones.
TEST_F(HevcPackerTest, CopyListsSortEveryBufferByWhetherTheEngineReadsOrWritesIt) {
  // Each role has a surface of its own, because the lists are compared by pointer: with a shared
  // surface a buffer in the wrong list could not be seen.
  Surface& session = Buffer();
  Surface& context = Buffer();
  Surface& bitstream = Buffer();
  Surface& input = Picture(SurfaceFormatId::Nv12);
  Surface& outputPicture = Picture(SurfaceFormatId::Nv12);
  Surface& inputBuffer = Buffer();
  Surface& qpMap = Buffer();
  Surface& conversion = Buffer();
  Surface& outputBuffer = Buffer();
  Surface& inputPicture = Picture(SurfaceFormatId::Nv12);
  const struct {
    const SarnEngine* pEngine;
    // The order counts, as whole vectors are compared; it follows the order of the calls in the
    // loop below. The decode engine's lists are short because it has no package for the other
    // buffers.
    std::vector<Surface*> reads, writes;
  } rows[] = {
      {&kOrvaHevc, {&input, &inputBuffer, &qpMap, &inputPicture}, {&bitstream, &outputPicture, &outputBuffer}},
      {&kOrva2Hevc,
       {&input, &inputBuffer, &qpMap, &conversion, &inputPicture},
       {&bitstream, &outputPicture, &outputBuffer}},
      {&kOrva3Hevc,
       {&input, &inputBuffer, &qpMap, &conversion, &inputPicture},
       {&bitstream, &outputPicture, &outputBuffer}},
      {&kKestoHevc, {&input}, {&bitstream, &outputPicture}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pEngine->name);
    HevcPacker packer(*row.pEngine);
    ASSERT_EQ(packer.PackSessionInfo(0, &session, 4096), Status::Ok);
    ASSERT_EQ(packer.PackEncodeContextBuffer(&context, 4096, {}), Status::Ok);
    ASSERT_EQ(packer.PackBitstreamBuffer(&bitstream, 4096), Status::Ok);
    // Names two addresses of one surface, luma and chroma, yet the input is expected only once in
    // the list of reads.
    ASSERT_EQ(packer.PackEncodePicture({.pInput = &input, .inputSize = 3072}), Status::Ok);
    ASSERT_EQ(packer.PackExtraOutputPicture(1, &outputPicture, 3072), Status::Ok);
    ASSERT_EQ(packer.PackExtraInputBuffer(1, &inputBuffer, 4096), Status::Ok);
    ASSERT_EQ(packer.PackQpMap(1, &qpMap, 4096), Status::Ok);
    // The first generation and the decode engine return Ok here without naming the buffer, so the
    // same calls can run for all rows and only the expected lists differ.
    ASSERT_EQ(packer.PackEfcBuffer(&conversion, 4096), Status::Ok);
    ASSERT_EQ(packer.PackExtraOutputBuffer(1, &outputBuffer, 4096), Status::Ok);
    ASSERT_EQ(packer.PackExtraInputPicture(1, &inputPicture, 3072), Status::Ok);
    // Room for 80 entries each, far more than the few buffers packed here; the counts returned say
    // how many are filled.
    std::array<CopyListEntry, 80> reads{};
    std::array<CopyListEntry, 80> writes{};
    uint32_t readCount = 0;
    uint32_t writeCount = 0;
    ASSERT_EQ(packer.GetCopyLists(reads, readCount, writes, writeCount), Status::Ok);
    std::vector<Surface*> read, written;
    // Goes by the count and not by the array's size, so the empty entries at the end are left out.
    for (uint32_t i = 0; i < readCount; ++i) read.push_back(reads[i].pResource);
    for (uint32_t i = 0; i < writeCount; ++i) written.push_back(writes[i].pResource);
    EXPECT_EQ(read, row.reads);
    EXPECT_EQ(written, row.writes);
  }
}

// The second and third generations take the conversion buffer in package 14: its address, its size and the table's
// 1,728 words; the others have no such package.
TEST_F(HevcPackerTest, TheConversionBufferCarriesItsSizeAndTheTablesWordCount) {
  for (const EnginePackages& row : kPackages) {
    SCOPED_TRACE(row.pEngine->name);
    HevcPacker packer(*row.pEngine);
    // All four engines return Ok; whether there is a package is decided by the convertsInput
    // column.
    ASSERT_EQ(packer.PackEfcBuffer(&Buffer(), 4096), Status::Ok);
    const std::vector<Package> packages = PackagesOf(packer);
    if (!row.convertsInput) {
      EXPECT_TRUE(packages.empty());
      continue;
    }
    ASSERT_EQ(packages.size(), 1u);
    EXPECT_EQ(packages[0].id, 14u);
    EXPECT_EQ(packages[0].words.size() * 4, 28u);
    EXPECT_EQ(packages[0].words[2], 4096u);
    // The word count does not follow from the size passed: 4096 bytes would be 1024 words. The
    // size in word 2 is the argument, while this one is a constant of the table.
    EXPECT_EQ(packages[0].words[3], 1728u);
  }
}

// The session package opens each submission: the interface version, where the decode engine puts it after a 0,
// and the session buffer's address.
TEST_F(HevcPackerTest, TheSessionPackageNamesEachEnginesInterfaceVersion) {
  const struct {
    const SarnEngine* pEngine;
    uint32_t bytes;
    // Its length also tells where the address starts: after one word on the video cores and after
    // two on the decode engine. With two address words that makes 3 words, or 12 bytes, on the
    // third generation and 4 words, or 16 bytes, on the decode engine.
    std::vector<uint32_t> leading;  // the words before the address
  } cases[] = {{&kOrvaHevc, 16, {0x1000E}},
               {&kOrva2Hevc, 16, {0x10014}},
               {&kOrva3Hevc, 12, {0x1001A}},
               {&kKestoHevc, 16, {0, 0x10003}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pEngine->name);
    HevcPacker packer(*c.pEngine);
    ASSERT_EQ(packer.PackSessionInfo(0, &Buffer(), 4096), Status::Ok);
    const Package package = Only(packer);
    EXPECT_EQ(package.id, 1u);
    EXPECT_EQ(package.words.size() * 4, c.bytes);
    // Only as many words are compared as the row lists, so the address words, which the ring fills
    // in, are left out.
    EXPECT_EQ(std::vector(package.words.begin(), package.words.begin() + c.leading.size()), c.leading);
  }
}

}  // namespace
}  // namespace zyl::test
