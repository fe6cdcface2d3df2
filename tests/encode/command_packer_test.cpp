/*
 * Checks what the H.264 command packer writes for three engine generations, down to the single
 * payload word. A test builds a packer for one engine, calls its writers, and reads the result
 * back as package ids, payload words and address patches. A package is an 8-byte header, holding
 * its total size and its id, followed by the payload; a patch records where in the buffer a
 * surface's address belongs. Several tests also check that a refused call leaves the buffer size
 * as it was. Some calls depend on order: the task information must be packed before it is
 * finalized, and a session header is opened, filled and then finalized.
 */
#include <gmock/gmock.h>

#include <cstring>
#include <functional>
#include <string>

#include "core/surface/surface_srv.h"
#include "encode/backend/h264_command_packer.h"
#include "encode/packer_packages.h"
#include "support/device_fixture.h"

namespace zyl::test {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

// Holds the surfaces a test names until TearDown, because packers, patches and copy lists refer to
// them by pointer while the test runs.
class PackerTest : public DeviceTest {
 protected:
  // The reference stays good when later calls grow the vector, since growth moves the owning
  // pointers and not the surfaces they point to. Tests can therefore hold several pictures and
  // buffers at once.
  Surface& Picture(SurfaceFormatId format = SurfaceFormatId::Nv12, uint32_t width = 64, uint32_t height = 32) {
    return *m_surfaces.emplace_back(MakeSurface(device(), width, height, format, {.pool = MemoryPool::Visible}));
  }
  // Makes a linear buffer out of a surface 256 wide: 4096 bytes give 16 rows and 0x20000 give 512.
  // The division drops a remainder, so sizes should be multiples of 256, and one below 256 would
  // ask for no rows.
  Surface& Buffer(uint32_t bytes = 4096) { return Picture(SurfaceFormatId::X8, 256, bytes / 256); }

  void TearDown() override { m_surfaces.clear(); }

 private:
  std::vector<SurfacePtr> m_surfaces;
};

// The order matters: the tables below hold their expectations by generation and are read with the
// index of this array.
constexpr const SarnEngine* kH264Engines[] = {&kOrvaH264, &kOrva2H264, &kOrva3H264};

// Every package writer of the H.264 interface, on each generation: the ids it adds with their payload sizes, and the
// usage and plane of each address it names. A writer with no package on a generation adds nothing and answers 1.
struct WriterRow {
  const char* name;
  std::function<Status(VideoCoreH264Packer&)> write;
  // Each entry lists packages as id and payload size in bytes, without the 8-byte header, then
  // addresses as usage, plane and the payload word where the address starts. The bitstream
  // buffer's address has word 1, which agrees with the byte offset 8 + 4 that the append test
  // finds within the same package.
  Added added[3];  // first, second, third generation
};

TEST_F(PackerTest, EveryWriterAddsItsGenerationsPackagesAndAddresses) {
  using P = PatchPlane;
  // Stands for a generation that has no such package. The writer must still answer Ok there,
  // because the loop below asserts the status before it compares what was added.
  const Added none{};
  // One word is the smallest unit that fills its payload without padding: kind, size and this word
  // make the 12 bytes expected in the header unit row.
  const std::vector<uint32_t> unit(1, 0x01000000);
  // A row reads across the generations. For the extra input picture the id is 0x10000009 and then
  // 0x1000000a twice, the payload grows from 24 to 28 bytes on the third, and there a second
  // address appears for the chroma plane at word 3. An NV12 picture of 64 by 32 takes 2048 luma
  // and 1024 chroma bytes, hence the 3072 passed as input size.
  const WriterRow rows[] = {
      {"session",
       [this](VideoCoreH264Packer& p) { return p.PackSessionInfo(0, &Buffer(), 4096); },
       {{{{1, 16}}, {{1, P::Buffer, 1}}}, {{{1, 16}}, {{1, P::Buffer, 1}}}, {{{1, 12}}, {{1, P::Buffer, 1}}}}},
      {"task", [](VideoCoreH264Packer& p) { return p.PackTaskInfo(1, 1); }, {{{{2, 12}}}, {{{2, 12}}}, {{{2, 12}}}}},
      {"context buffer",
       [this](VideoCoreH264Packer& p) { return p.PackEncodeContextBuffer(&Buffer(), 4096, {}); },
       {{{{13, 588}}, {{4, P::Buffer, 0}}}, {{{17, 600}}, {{4, P::Buffer, 0}}}, {{{17, 604}}, {{4, P::Buffer, 0}}}}},
      {"feedback ring",
       [this](VideoCoreH264Packer& p) {
         // The slot size comes from the engine under test, because a full slot is what brings the
         // second package of this row; a smaller slot adds the ring package alone, as the
         // statistics layout test shows.
         const uint32_t slot = p.Engine().feedback.FullSize();
         return p.AddIbParamFeedbackBuffer(&Buffer(), slot, 4, 4 * slot);
       },
       {{{{16, 20}, {17, 256}}, {{3, P::Buffer, 1}}},
        {{{21, 20}, {22, 256}}, {{3, P::Buffer, 1}}},
        {{{21, 20}, {22, 256}}, {{3, P::Buffer, 1}}}}},
      {"bitstream",
       [this](VideoCoreH264Packer& p) { return p.PackBitstreamBuffer(&Buffer(), 4096); },
       {{{{14, 20}}, {{2, P::Buffer, 1}}}, {{{18, 20}}, {{2, P::Buffer, 1}}}, {{{18, 20}}, {{2, P::Buffer, 1}}}}},
      {"conversion buffer",
       [this](VideoCoreH264Packer& p) { return p.PackEfcBuffer(&Buffer(), 4096); },
       {none, {{{14, 28}}, {{9, P::Buffer, 0}}}, {{{14, 28}}, {{9, P::Buffer, 0}}}}},
      {"initialise",
       [](VideoCoreH264Packer& p) { return p.PackInitialize(); },
       {{{{0x1000001, 0}}}, {{{0x1000001, 0}}}, {{{0x1000001, 0}}}}},
      {"close",
       [](VideoCoreH264Packer& p) { return p.PackClose(); },
       {{{{0x1000002, 0}}}, {{{0x1000002, 0}}}, {{{0x1000002, 0}}}}},
      {"session initialisation",
       [](VideoCoreH264Packer& p) { return p.PackSessionInit({}); },
       {{{{3, 32}}}, {{{3, 32}}}, {{{3, 36}}}}},
      {"layer count",
       [](VideoCoreH264Packer& p) { return p.PackParameterPairA({}); },
       {{{{4, 8}}}, {{{4, 8}}}, {{{4, 8}}}}},
      {"layer select",
       [](VideoCoreH264Packer& p) { return p.PackRateControlLayerSelect(0); },
       {{{{5, 4}}}, {{{5, 4}}}, {{{5, 4}}}}},
      {"slice control",
       [](VideoCoreH264Packer& p) { return p.PackParameterPairB({}); },
       {{{{0x200001, 8}}}, {{{0x200001, 8}}}, {{{0x200001, 8}}}}},
      {"codec tools",
       [](VideoCoreH264Packer& p) { return p.PackParameterRecord({}); },
       {{{{0x200002, 28}}}, {{{0x200002, 28}}}, {{{0x200002, 36}}}}},
      {"rate-control method",
       [](VideoCoreH264Packer& p) { return p.PackRateControlMethod({}); },
       {{{{6, 8}}}, {{{6, 8}}}, {{{6, 8}}}}},
      {"layer initialisation",
       [](VideoCoreH264Packer& p) { return p.PackRateControlLayerInit({}); },
       {{{{7, 32}}}, {{{7, 32}}}, {{{7, 32}}}}},
      {"rate-control session",
       [](VideoCoreH264Packer& p) { return p.PackRateControlSessionInit({}); },
       {{{{9, 16}}}, {{{9, 20}}}, {{{9, 20}}}}},
      {"per-picture rate control",
       [](VideoCoreH264Packer& p) { return p.PackRateControlPerPicture({}); },
       {{{{8, 28}}}, {{{8, 28}}}, {{{8, 32}}}}},
      {"pre-analysis",
       [](VideoCoreH264Packer& p) { return p.PackPreAnalysis(0); },
       {{{{0x10000006, 4}}}, {{{0x10000006, 4}}}, {{{0x10000006, 4}}}}},
      {"configuration",
       [](VideoCoreH264Packer& p) { return p.PackConfiguration({}); },
       {{{{0x10000002, 16}, {0x10200001, 64}}},
        {{{0x10000002, 16}, {0x10200001, 68}}},
        {{{0x10000002, 16}, {0x10200001, 76}}}}},
      {"header unit",
       [&](VideoCoreH264Packer& p) { return p.PackHeaderUnit(0, unit, 4); },
       {{{{32, 12}}}, {{{10, 12}}}, {{{10, 12}}}}},
      {"slice header",
       [](VideoCoreH264Packer& p) { return p.PackSliceHeaderTemplate({}); },
       {{{{10, 192}}}, {{{11, 192}}}, {{{11, 192}}}}},
      {"encode picture",
       [this](VideoCoreH264Packer& p) { return p.PackEncodePicture({.pInput = &Picture(), .inputSize = 3072}); },
       {{{{11, 44}, {0x200003, 16}}, {{5, P::Luma, 2}, {5, P::Chroma, 4}}},
        {{{15, 44}, {0x200003, 16}}, {{5, P::Luma, 2}, {5, P::Chroma, 4}}},
        {{{15, 44}, {0x200003, 72}}, {{5, P::Luma, 2}, {5, P::Chroma, 4}}}}},
      {"encode",
       [](VideoCoreH264Packer& p) { return p.PackEncode(); },
       {{{{0x1000003, 0}}}, {{{0x1000003, 0}}}, {{{0x1000003, 0}}}}},
      {"presets",
       [](VideoCoreH264Packer& p) {
         // The three presets share one row, so their packages must appear in this order; ZYL_TRY
         // ends the writer at the first one refused.
         for (uint32_t preset = 0; preset < 3; ++preset) ZYL_TRY(p.PackPreset(preset));
         return Status::Ok;
       },
       {{{{0x1000006, 0}, {0x1000007, 0}, {0x1000008, 0}}},
        {{{0x1000006, 0}, {0x1000007, 0}, {0x1000008, 0}}},
        {{{0x1000006, 0}, {0x1000007, 0}, {0x1000008, 0}}}}},
      {"loop filter",
       [](VideoCoreH264Packer& p) { return p.PackParameterTriple({}); },
       {{{{0x200004, 20}}}, {{{0x200004, 20}}}, {{{0x200004, 20}}}}},
      {"picture-management values",
       [](VideoCoreH264Packer& p) { return p.PackPictureManagementValues({}); },
       {{{{12, 12}}}, {{{16, 12}}}, {{{16, 12}}}}},
      {"extra output picture",
       [this](VideoCoreH264Packer& p) { return p.PackExtraOutputPicture(1, &Picture(), 3072); },
       {{{{0x10000003, 24}}, {{6, P::Luma, 1}}},
        {{{0x10000003, 24}}, {{6, P::Luma, 1}}},
        {{{0x10000003, 24}}, {{6, P::Luma, 1}}}}},
      {"extra input picture",
       [this](VideoCoreH264Packer& p) { return p.PackExtraInputPicture(1, &Picture(), 3072); },
       {{{{0x10000009, 24}}, {{11, P::Luma, 1}}},
        {{{0x1000000a, 24}}, {{11, P::Luma, 1}}},
        {{{0x1000000a, 28}}, {{11, P::Luma, 1}, {11, P::Chroma, 3}}}}},
      {"extra input buffer",
       [this](VideoCoreH264Packer& p) { return p.PackExtraInputBuffer(1, &Buffer(), 4096); },
       {{{{15, 12}}, {{7, P::Buffer, 1}}}, {{{19, 12}}, {{7, P::Buffer, 1}}}, {{{19, 12}}, {{7, P::Buffer, 1}}}}},
      {"QP map",
       [this](VideoCoreH264Packer& p) { return p.PackQpMap(1, &Buffer(), 4096); },
       {{{{33, 16}}, {{8, P::Buffer, 1}}}, {{{20, 16}}, {{8, P::Buffer, 1}}}, {{{20, 16}}, {{8, P::Buffer, 1}}}}},
      {"extra output buffer",
       [this](VideoCoreH264Packer& p) { return p.PackExtraOutputBuffer(1, &Buffer(), 4096); },
       {{{{36, 12}}, {{10, P::Buffer, 1}}}, {{{25, 12}}, {{10, P::Buffer, 1}}}, {{{25, 12}}, {{10, P::Buffer, 1}}}}},
      {"engine value",
       [](VideoCoreH264Packer& p) { return p.PackParameterValue(0); },
       {{{{34, 4}}}, {{{24, 4}}}, {{{24, 4}}}}},
      {"conversion set-up",
       [](VideoCoreH264Packer& p) { return p.PackConversionSetup({}); },
       {none, {{{12, 28}}}, {{{12, 28}}}}},
      {"colour set-up",
       [](VideoCoreH264Packer& p) { return p.PackColorSetup({}); },
       {none, {{{13, 28}}}, {{{13, 28}}}}},
  };
  for (const WriterRow& row : rows) {
    for (size_t engine = 0; engine < std::size(kH264Engines); ++engine) {
      SCOPED_TRACE(std::string(row.name) + " on " + kH264Engines[engine]->name);
      // A new packer for each pair of row and engine, so ids, sizes and word positions are
      // compared against a buffer that started empty.
      VideoCoreH264Packer packer(*kH264Engines[engine]);
      ASSERT_EQ(row.write(packer), Status::Ok);
      ExpectAdded(packer, row.added[engine]);
    }
  }
}

// The record writers place each value of their record in its own word, on every generation; the values are all
// different, so a word taken from the wrong field shows.
TEST_F(PackerTest, EachRecordValueLandsInItsWord) {
  // The lists are prefixes, so a payload may be longer than what is listed. The third generation's
  // per-picture rate control has 32 bytes, or 8 words, and 7 are named; the colour set-up has 7
  // words and 4 are named. An empty list means that the generation adds no package.
  const struct {
    const char* name;
    std::function<Status(VideoCoreH264Packer&)> write;
    std::vector<uint32_t> words[3];  // the payload's leading words, by generation
  } rows[] = {
      {"session initialisation",
       [](VideoCoreH264Packer& p) {
         // The two pitches and the engine instance do not turn up as given among the expected
         // words. The third generation has one more zero ahead of the closing 1, which makes 9
         // words instead of 8.
         return p.PackSessionInit({.valid = 1,
                                   .alignedWidth = 1920,
                                   .alignedHeight = 1088,
                                   .lumaPitch = 2048,
                                   .chromaPitch = 2047,
                                   .extraColumns = 3,
                                   .extraRows = 8,
                                   .preencodeMode = 2,
                                   .preencodeChroma = 0,
                                   .engineInstance = 9});
       },
       {{1, 1920, 1088, 3, 8, 2, 0, 1}, {1, 1920, 1088, 3, 8, 2, 0, 1}, {1, 1920, 1088, 3, 8, 2, 0, 0, 1}}},
      {"layer count",
       [](VideoCoreH264Packer& p) {
         return p.PackParameterPairA({3, 2});
       },
       {{3, 2}, {3, 2}, {3, 2}}},
      {"slice control",
       [](VideoCoreH264Packer& p) {
         return p.PackParameterPairB({1, 77});
       },
       {{1, 77}, {1, 77}, {1, 77}}},
      {"codec tools",
       [](VideoCoreH264Packer& p) {
         // The values are not all copied: parameter61 goes in as 3 and comes out as 1, while 5
         // stays 5 in the first word. The last two fields, 1 and 6, reach a word on the third
         // generation and are left out on the first two.
         return p.PackParameterRecord({.constrainedIntraPred = 5,
                                       .cabac = 1,
                                       .cabacInitIdc = 2,
                                       .parameter60 = 0,
                                       .parameter61 = 3,
                                       .profile = 100,
                                       .level = 51,
                                       .bPictures = 1,
                                       .bPictureWeightedPrediction = 6});
       },
       {{5, 1, 2, 0, 1, 100, 51}, {5, 1, 2, 0, 1, 100, 51}, {5, 1, 2, 0, 1, 100, 51, 1, 6}}},
      {"loop filter",
       [](VideoCoreH264Packer& p) {
         // The disabling value 4 is reduced to 1. The offset 0xFFFFFFFE is -2 in two's complement
         // and passes unchanged, so a negative offset keeps its sign bits. The two words after the
         // record's values are expected to be zero.
         return p.PackParameterTriple(
             {.deblockingFilterDisabled = 4, .alphaC0OffsetDiv2 = 0xFFFFFFFE, .betaOffsetDiv2 = 3});
       },
       {{1, 0xFFFFFFFE, 3, 0, 0}, {1, 0xFFFFFFFE, 3, 0, 0}, {1, 0xFFFFFFFE, 3, 0, 0}}},
      {"picture-management values",
       [](VideoCoreH264Packer& p) {
         return p.PackPictureManagementValues({2, 9, 10});
       },
       {{2, 9, 10}, {2, 9, 10}, {2, 9, 10}}},
      {"rate-control method",
       [](VideoCoreH264Packer& p) {
         return p.PackRateControlMethod({3, 44});
       },
       {{3, 44}, {3, 44}, {3, 44}}},
      {"layer initialisation",
       [](VideoCoreH264Packer& p) {
         return p.PackRateControlLayerInit({1, 2, 3, 4, 5, 6, 7, 8});
       },
       {{1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}}},
      {"per-picture rate control",
       [](VideoCoreH264Packer& p) {
         // The nested array is laid out directly behind the first three values, so its four
         // elements become words 3 to 6.
         return p.PackRateControlPerPicture({30, 20, 40, {1, 2, 3, 4}});
       },
       {{30, 20, 40, 1, 2, 3, 4}, {30, 20, 40, 1, 2, 3, 4}, {30, 20, 40, 1, 2, 3, 4}}},
      {"layer select", [](VideoCoreH264Packer& p) { return p.PackRateControlLayerSelect(3); }, {{3}, {3}, {3}}},
      {"pre-analysis", [](VideoCoreH264Packer& p) { return p.PackPreAnalysis(1); }, {{1}, {1}, {1}}},
      {"engine value",
       [](VideoCoreH264Packer& p) { return p.PackParameterValue(0xABCD); },
       {{0xABCD}, {0xABCD}, {0xABCD}}},
      {"colour set-up",
       [](VideoCoreH264Packer& p) {
         // The second and third values change places on the way: 11, 12, 13 becomes 11, 13, 12,
         // followed by a zero. The first generation has no such package and therefore an empty
         // list.
         return p.PackColorSetup({11, 12, 13});
       },
       {{}, {11, 13, 12, 0}, {11, 13, 12, 0}}},
  };
  for (const auto& row : rows) {
    for (size_t engine = 0; engine < std::size(kH264Engines); ++engine) {
      SCOPED_TRACE(std::string(row.name) + " on " + kH264Engines[engine]->name);
      VideoCoreH264Packer packer(*kH264Engines[engine]);
      ASSERT_EQ(row.write(packer), Status::Ok);
      const std::vector<Package> packages = PackagesOf(packer);
      // Goes on to the next engine here, since there is no first package to look into; the check
      // is that the accepted call really added nothing.
      if (row.words[engine].empty()) {
        EXPECT_TRUE(packages.empty());
        continue;
      }
      ASSERT_EQ(packages.size(), 1u);
      const std::vector<uint32_t>& words = packages[0].words;
      // Must come before the comparison: a payload shorter than the list would otherwise make the
      // iterator range below run past its end.
      ASSERT_GE(words.size(), row.words[engine].size());
      EXPECT_EQ(std::vector(words.begin(), words.begin() + row.words[engine].size()), row.words[engine]);
    }
  }
}

TEST_F(PackerTest, APackageMayEndExactlyAtTheBufferEndButNotPastIt) {
  VideoCoreH264Packer packer(kOrvaH264);
  // 1000 words are the 4000 bytes of each unit below. With the kind, the size and the package
  // header, 16 bytes more, a package takes 4,016 bytes.
  const std::vector<uint32_t> unit(1000, 0x5A5A5A5A);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(packer.PackHeaderUnit(1, unit, 4000), Status::Ok);
  // Four packages of 4,016 bytes leave 320: a unit of 304 bytes fills them.
  ASSERT_EQ(packer.PackHeaderUnit(1, unit, 304), Status::Ok);
  EXPECT_EQ(packer.GetIBSize(), kIndirectBufferBytes);
  // An initialise package has no payload and needs just its 8-byte header, yet even that finds no
  // room. The size checked next shows that the refusal wrote nothing.
  EXPECT_EQ(packer.PackInitialize(), Status::OutOfMemory);
  EXPECT_EQ(packer.GetIBSize(), kIndirectBufferBytes);
}

TEST_F(PackerTest, TheSixtyFourthPatchIsTheLast) {
  VideoCoreH264Packer packer(kOrvaH264);
  Surface& buffer = Buffer();
  // Each package takes 8 + 12 = 20 bytes, so the 64 of them use 1280 bytes. The buffer is far from
  // full when the next call is refused, which means that the limit met here is the number of
  // patches and not the space.
  for (int i = 0; i < 64; ++i) ASSERT_EQ(packer.PackExtraInputBuffer(1, &buffer, 4096), Status::Ok);
  const uint32_t used = packer.GetIBSize();
  EXPECT_EQ(packer.PackExtraInputBuffer(1, &buffer, 4096), Status::OutOfMemory);
  // The refused package must leave neither its bytes nor a patch, or the buffer would carry an
  // address that is not filled in.
  EXPECT_EQ(packer.GetIBSize(), used);
  EXPECT_EQ(packer.Patches().size(), 64u);
  // A package without an address still fits.
  EXPECT_EQ(packer.PackExtraInputBuffer(0, nullptr, 0), Status::Ok);
}

// Patch offsets count from the start of the buffer, so appending has to raise the source's offsets
// by what the destination already holds.
TEST_F(PackerTest, AppendMovesTheSourcePatchesBehindWhatIsThere) {
  VideoCoreH264Packer packer(kOrvaH264);
  VideoCoreH264Packer source(kOrvaH264);
  Surface& bitstream = Buffer();
  ASSERT_EQ(packer.PackTaskInfo(7, 1), Status::Ok);
  ASSERT_EQ(source.PackBitstreamBuffer(&bitstream, 4096), Status::Ok);
  ASSERT_EQ(packer.Append(source), Status::Ok);
  EXPECT_THAT(IdsOf(packer), ElementsAre(2, 14));
  ASSERT_EQ(packer.Patches().size(), 1u);
  // The 20 bytes are the task information package in front (8 of header and 12 of payload), the 8
  // is the bitstream package's own header, and the 4 skips its first payload word. The low half of
  // the address follows one word later.
  EXPECT_EQ(packer.Patches()[0].highOffset, 20u + 8 + 4);
  EXPECT_EQ(packer.Patches()[0].lowOffset, 20u + 8 + 8);

  // Patches without bytes move all the same.
  VideoCoreH264Packer full(kOrvaH264);
  // Sized to fill the buffer to the last byte: the unit together with 16 bytes for the header, the
  // kind and the size comes to kIndirectBufferBytes, which leaves no space for the append.
  const std::vector<uint32_t> unit((kIndirectBufferBytes - 16) / 4);
  ASSERT_EQ(full.PackHeaderUnit(1, unit, kIndirectBufferBytes - 16), Status::Ok);
  // The source's package takes 8 + 20 = 28 bytes and there is no room for it. Its patch is not
  // taken over either, so the destination ends with no patch that points at bytes it does not
  // hold.
  EXPECT_EQ(full.Append(source), Status::OutOfMemory);
  EXPECT_EQ(full.Patches().size(), 0u);
}

TEST_F(PackerTest, TheTaskInformationCountsFromItsOwnStart) {
  VideoCoreH264Packer packer(kOrvaH264);
  // There is no task information package yet whose size word could be filled in, so finalizing
  // fails.
  EXPECT_EQ(packer.FinalizeTaskInfo(), Status::Fail);
  ASSERT_EQ(packer.PackTaskInfo(9, 3), Status::Ok);
  ASSERT_EQ(packer.FinalizeTaskInfo(), Status::Ok);
  // The first word is the byte count from the start of this package to the end of the buffer, here
  // its own 8 + 12 = 20. The two arguments follow it.
  EXPECT_THAT(PackagesOf(packer)[0].words, ElementsAre(20, 9, 3));
  ASSERT_EQ(packer.PackInitialize(), Status::Ok);
  ASSERT_EQ(packer.FinalizeTaskInfo(), Status::Ok);
  // Finalizing again overwrites the same word: the initialise package added 8 bytes, so 20 becomes
  // 28. The call therefore belongs after the last package that the count should cover.
  EXPECT_EQ(PackagesOf(packer)[0].words[0], 28u);
  packer.Reset();
  EXPECT_EQ(packer.GetIBSize(), 0u);
  // Reset also forgets where the task information stood; otherwise this call would write a size
  // into a buffer that holds nothing.
  EXPECT_EQ(packer.FinalizeTaskInfo(), Status::Fail);
}

TEST_F(PackerTest, TheSessionPackagesFollowTheGeneration) {
  Surface& session = Buffer(0x20000);
  VideoCoreH264Packer first(kOrvaH264);
  // The first generation accepts opening and finalizing the session header but adds no package for
  // either, so callers can run the same three steps on both engines. The session information is
  // then the single package.
  ASSERT_EQ(first.OpenSessionHeader(), Status::Ok);
  ASSERT_EQ(first.PackSessionInfo(1, &session, 0x20000), Status::Ok);
  ASSERT_EQ(first.FinalizeSessionHeader(), Status::Ok);
  ASSERT_THAT(IdsOf(first), ElementsAre(1));
  EXPECT_EQ(PackagesOf(first)[0].words[0], 0x1000Eu);
  EXPECT_EQ(PackagesOf(first)[0].words[3], 1u);

  VideoCoreH264Packer third(kOrva3H264);
  ASSERT_EQ(third.OpenSessionHeader(), Status::Ok);
  ASSERT_EQ(third.PackSessionInfo(1, &session, 0x20000), Status::Ok);
  ASSERT_EQ(third.FinalizeSessionHeader(), Status::Ok);
  const std::vector<Package> packages = PackagesOf(third);
  ASSERT_THAT(IdsOf(third), ElementsAre(0x30000001, 1));
  // The second word is the total that finalizing fills in: 16 bytes for this header package (8 +
  // 8) and 20 for the session information (8 + 12). It can be known only once the session
  // information has been packed.
  EXPECT_THAT(packages[0].words, ElementsAre(2, 16 + 20));
  // The third generation's payload ends after the address. The fourth word, which the first
  // generation sets to 1, does not exist here.
  EXPECT_EQ(packages[1].words.size(), 3u);
  EXPECT_EQ(packages[1].words[0], 0x1001Au);
  EXPECT_EQ(third.Patches()[0].usage, 1u);
  EXPECT_EQ(third.Patches()[0].size, 0x20000u);
}

TEST_F(PackerTest, FullSlotsBringTheStatisticsLayout) {
  Surface& ring = Buffer();
  VideoCoreH264Packer basic(kOrvaH264);
  // The ring's size is 8 leading bytes and 16 slots of 48 bytes. A slot this small brings the ring
  // package alone, 8 + 20 = 28 bytes, whose last two words are the slot count and the slot size.
  ASSERT_EQ(basic.AddIbParamFeedbackBuffer(&ring, 48, 16, 8 + 16 * 48), Status::Ok);
  EXPECT_EQ(basic.GetIBSize(), 28u);
  EXPECT_THAT(PackagesOf(basic)[0].words, ElementsAre(1, testing::_, testing::_, 16, 48));

  VideoCoreH264Packer full(kOrva3H264);
  ASSERT_EQ(full.AddIbParamFeedbackBuffer(&ring, 464, 16, 8 + 16 * 464), Status::Ok);
  ASSERT_THAT(IdsOf(full), ElementsAre(21, 22));
  const std::vector<uint32_t> layout = PackagesOf(full)[1].words;
  // The layout starts with pairs of an identifier and a number; the first two pairs are enough to
  // show that the statistics layout follows the ring package.
  EXPECT_THAT(std::vector(layout.begin(), layout.begin() + 4), ElementsAre(0x8000001, 224, 0x8000002, 180));

  VideoCoreH264Packer inconsistent(kOrvaH264);
  // A slot of 436 bytes on the first generation raises this assertion, but the writer goes on: the
  // call still answers Ok and both packages are added.
  ExpectAssertion("Feedback slot structure is not consistent.");
  ASSERT_EQ(inconsistent.AddIbParamFeedbackBuffer(&ring, 436, 16, 8 + 16 * 436), Status::Ok);
  EXPECT_THAT(IdsOf(inconsistent), ElementsAre(16, 17));
}

// The ring is packed first on purpose, so its place at the end of both lists comes from the list
// building and not from the order of the calls.
TEST_F(PackerTest, CopyListsNameEachBufferOnceAndTheRingLast) {
  VideoCoreH264Packer packer(kOrva2H264);
  Surface& ring = Buffer();
  Surface& bitstream = Buffer();
  Surface& input = Picture();
  ASSERT_EQ(packer.AddIbParamFeedbackBuffer(&ring, 60, 16, 968), Status::Ok);
  ASSERT_EQ(packer.PackEncodePicture({.pInput = &input, .inputSize = 3072}), Status::Ok);
  ASSERT_EQ(packer.PackBitstreamBuffer(&bitstream, 4096), Status::Ok);
  // 80 entries leave room beyond the 64 patches a packer can hold, since the ring alone takes two
  // entries in the write list.
  std::array<CopyListEntry, 80> reads{};
  std::array<CopyListEntry, 80> writes{};
  uint32_t readCount = 0;
  uint32_t writeCount = 0;
  ASSERT_EQ(packer.GetCopyLists(reads, readCount, writes, writeCount), Status::Ok);
  // The picture has two patches, luma and chroma, but it is one resource and so is listed once;
  // the ring is the other entry.
  ASSERT_EQ(readCount, 2u);
  EXPECT_EQ(reads[0].pResource, &input);
  EXPECT_EQ(reads[1].pResource, &ring);
  ASSERT_EQ(writeCount, 3u);
  EXPECT_EQ(writes[0].pResource, &bitstream);
  // The ring is written in two ranges. The first is the slots, 16 of 60 bytes = 960, starting
  // behind the 8 leading bytes, which together make the 968 passed above; the second starts at
  // byte 4 within those leading bytes.
  EXPECT_EQ(writes[1].offset, 8u);
  EXPECT_EQ(writes[1].size, 960u);
  EXPECT_EQ(writes[2].offset, 4u);
  EXPECT_EQ(packer.GetInputPictureResource(), &input);

  std::array<PatchListEntry, 64> patches{};
  // Patches keep the order of packing, unlike the copy lists: the ring at 0, the picture's two
  // planes at 1 and 2, the bitstream at 3.
  ASSERT_EQ(packer.GetAddressPatches(patches), 4u);
  EXPECT_EQ(patches[1].pPlane, input.GetPlane(0));
  EXPECT_EQ(patches[2].pPlane, input.GetPlane(1));
}

TEST(PackageFraming, AnEmptyPayloadNeedsNoPayloadPointer) {
  std::array<uint8_t, 8> bytes{};
  // The size counts the header itself, so an empty payload gives 8. Both words are stored with the
  // low byte first, which puts the id 0x1000003 in memory as 3, 0, 0, 1.
  EXPECT_EQ(IBPackagingRoutine(bytes.data(), 0x1000003, 0, nullptr), 8u);
  EXPECT_THAT(bytes, ElementsAre(8, 0, 0, 0, 3, 0, 0, 1));
}

TEST_F(PackerTest, AHeaderUnitIsPaddedToAWordWithZeros) {
  VideoCoreH264Packer packer(kOrvaH264);
  // 00 00 00 01 09 in the word form, with bytes past the unit's end that are not zero.
  const uint32_t unit[] = {0x00000001, 0x09ABCDEF};
  // The 5 bytes take two words, and the 3 bytes left over in the second are cleared: 0x09ABCDEF
  // becomes 0x09000000. The size word keeps the true 5, while the package takes 8 + 8 + 8 = 24
  // bytes.
  ASSERT_EQ(packer.PackHeaderUnit(0, unit, 5), Status::Ok);
  EXPECT_EQ(packer.GetIBSize(), 24u);
  const Package package = PackagesOf(packer)[0];
  EXPECT_EQ(package.id, 32u);
  EXPECT_THAT(package.words, ElementsAre(0, 5, 0x00000001, 0x09000000));
  // Kinds run from 0 to 4, so 5 is refused. In the next call 9 bytes would need a third word and
  // the unit has two, so the size is checked against the words supplied. Neither call changes the
  // buffer.
  EXPECT_EQ(packer.PackHeaderUnit(5, unit, 5), Status::Fail);
  EXPECT_EQ(packer.PackHeaderUnit(1, unit, 9), Status::InvalidArgument);
  EXPECT_EQ(packer.GetIBSize(), 24u);
}

// Picture management numbers its units AUD, SPS, PPS, prefix and one more; the engine knows them by codes that skip 1.
TEST_F(PackerTest, HeaderUnitsTakeTheEnginesKindCodes) {
  constexpr uint32_t kCodes[] = {0, 2, 3, 4, 5};
  const uint32_t unit[] = {0x00000001, 0x09F00000};
  for (const SarnEngine* pEngine : {&kOrvaH264, &kOrva2H264, &kOrva3H264}) {
    for (uint32_t kind = 0; kind < std::size(kCodes); ++kind) {
      SCOPED_TRACE(std::string(pEngine->name) + " kind " + std::to_string(kind));
      VideoCoreH264Packer packer(*pEngine);
      ASSERT_EQ(packer.PackHeaderUnit(kind, unit, 6), Status::Ok);
      // The bounds-checked at() throws if no package was added, so a fault shows as a failed test
      // and not as a read past the end.
      const Package package = PackagesOf(packer).at(0);
      EXPECT_THAT(package.words, ElementsAre(kCodes[kind], 6, 0x00000001, 0x09F00000));
    }
  }
}

// The payload is 48 words: 16 of header bits, then 16 entries of two words each, the operation's
// engine code and its bit count. The copy operation becomes 1, the first macroblock 0x20000, the
// quantizer difference 0x20001 and the end 0.
TEST_F(PackerTest, TheSliceHeaderTemplateCarriesItsOperations) {
  using Template = SarnH264SliceHeaderTemplate;
  VideoCoreH264Packer packer(kOrva2H264);
  Template header;
  header.bits[0] = 0x65000000;
  header.entries = {{{Template::kCopyBits, 8},
                     {Template::kFirstMbInSlice},
                     {Template::kCopyBits, 13},
                     {Template::kSliceQpDelta},
                     {Template::kCopyBits, 1},
                     {Template::kEnd}}};
  ASSERT_EQ(packer.PackSliceHeaderTemplate(header), Status::Ok);
  const Package package = PackagesOf(packer)[0];
  EXPECT_EQ(package.id, 11u);
  ASSERT_EQ(package.words.size(), 48u);
  EXPECT_EQ(package.words[0], 0x65000000u);
  // Entry 0 starts at word 16, and the range covers the six entries set above. The operations that
  // copy nothing carry a count of 0.
  EXPECT_THAT(std::vector(package.words.begin() + 16, package.words.begin() + 28),
              ElementsAre(1, 8, 0x20000, 0, 1, 13, 0x20001, 0, 1, 1, 0, 0));

  Template full;
  // All 16 entries may be copies: a list without an end entry is accepted when it fills the table,
  // and its last count lands in the last word.
  full.entries.fill({Template::kCopyBits, 32});
  ASSERT_EQ(packer.PackSliceHeaderTemplate(full), Status::Ok);
  EXPECT_EQ(PackagesOf(packer)[1].words.back(), 32u);

  // One unknown operation in the middle refuses the whole template, and the package count below
  // shows that the entries before it were not written.
  full.entries[3].operation = 4;
  EXPECT_EQ(packer.PackSliceHeaderTemplate(full), Status::Fail);
  EXPECT_EQ(PackagesOf(packer).size(), 2u);
}

// The status is part of what is checked: some writers answer Fail and others InvalidArgument for a
// value they do not take, so callers cannot rely on one of them alone.
TEST_F(PackerTest, ValuesOutsideAPackagesTableAreRefused) {
  VideoCoreH264Packer first(kOrvaH264);
  VideoCoreH264Packer second(kOrva2H264);
  EXPECT_EQ(first.PackConfiguration({.mode = 6}), Status::Fail);
  EXPECT_EQ(first.PackRateControlMethod({.method = 4}), Status::InvalidArgument);
  // The same method value that the first generation refuses is valid from the second, which is why
  // the tables are held per engine.
  EXPECT_EQ(second.PackRateControlMethod({.method = 4}), Status::Ok);
  EXPECT_EQ(first.PackRateControlSessionInit({.mode = 2}), Status::InvalidArgument);
  EXPECT_EQ(first.PackRateControlSessionInit({.searchCentreMapMode = 2}), Status::InvalidArgument);
  EXPECT_EQ(first.PackSessionInit({.preencodeMode = 3}), Status::Fail);
  EXPECT_EQ(first.PackParameterPairB({.mode = 2}), Status::Fail);
  EXPECT_EQ(first.PackPreAnalysis(2), Status::InvalidArgument);
  EXPECT_EQ(first.PackPreset(3), Status::InvalidArgument);
  EXPECT_EQ(first.PackPictureManagementValues({.mode = 3}), Status::InvalidArgument);
  EXPECT_EQ(first.PackExtraOutputBuffer(2, nullptr, 0), Status::InvalidArgument);
  EXPECT_EQ(second.PackConversionSetup({.packingFormat = 9}), Status::Fail);
  EXPECT_EQ(second.PackEfcBuffer(nullptr, 16), Status::Fail);
  EXPECT_EQ(first.GetIBSize(), 0u);
  // Just the accepted method package is there, 8 bytes of header and 8 of payload; the two
  // refusals after it added nothing.
  EXPECT_EQ(second.GetIBSize(), 8u + 8);
}

TEST_F(PackerTest, TheConfigurationIsTwoPackagesLaidOutByGeneration) {
  // Most fields have values that can be told apart in the output, while mode, parameter80 and
  // parameter85 have values that are translated rather than copied.
  const SarnH264EncodeTuningPackage tuning{.mode = 5,
                                           .parameter80 = 7,
                                           .values = {1, 2, 3, 4, 5, 6, 7, 8, 9},
                                           .parameter82 = 1,
                                           .parameter83 = 83,
                                           .parameter84 = 0,
                                           .parameter85 = 2,
                                           .parameter86 = 0xFFFFFFFF,
                                           .parameter87 = 87,
                                           .parameter88 = 1};
  VideoCoreH264Packer first(kOrvaH264);
  ASSERT_EQ(first.PackConfiguration(tuning), Status::Ok);
  std::vector<Package> packages = PackagesOf(first);
  ASSERT_EQ(packages.size(), 2u);
  EXPECT_THAT(packages[0].words, ElementsAre(9, 1, 0, 0));
  // The nine values come first, then the parameters from 82 on in order. Parameter85 goes in as 2
  // and comes out as 1; the 0xFFFFFFFF of parameter86 passes as it is.
  EXPECT_THAT(packages[1].words, ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 83, 0, 1, 0xFFFFFFFF, 87, 1));

  VideoCoreH264Packer third(kOrva3H264);
  ASSERT_EQ(third.PackConfiguration(tuning), Status::Ok);
  packages = PackagesOf(third);
  // The third generation puts a zero between the nine values and the parameters and two more at
  // the end: 16 words become 19, or 64 bytes become 76.
  EXPECT_THAT(packages[1].words, ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 83, 0, 1, 0xFFFFFFFF, 87, 1, 0, 0));
}

TEST_F(PackerTest, RateControlSessionValuesMapTheSearchCentreMode) {
  VideoCoreH264Packer first(kOrvaH264);
  ASSERT_EQ(first.PackRateControlSessionInit({.mode = 1, .first = 2, .second = 3, .searchCentreMapMode = 15}),
            Status::Ok);
  // The search-centre mode is translated and not copied: 15 becomes 255. The first generation's
  // package ends with it, at four words.
  EXPECT_THAT(PackagesOf(first)[0].words, ElementsAre(1, 2, 3, 255));
  VideoCoreH264Packer second(kOrva2H264);
  // The mode value is written with mode 2 and dropped otherwise. This call leaves the mode at its
  // default and gives five zeros in spite of the 5; the next one sets mode 2 and the 5 reaches the
  // last word.
  ASSERT_EQ(second.PackRateControlSessionInit({.modeValue = 5}), Status::Ok);
  ASSERT_EQ(second.PackRateControlSessionInit({.mode = 2, .modeValue = 5}), Status::Ok);
  EXPECT_THAT(PackagesOf(second)[0].words, ElementsAre(0, 0, 0, 0, 0));
  EXPECT_THAT(PackagesOf(second)[1].words, ElementsAre(2, 0, 0, 0, 5));
}

TEST_F(PackerTest, AQpMapWithoutASurfaceIsNotAddressed) {
  VideoCoreH264Packer packer(kOrvaH264);
  ASSERT_EQ(packer.PackQpMap(2, nullptr, 0), Status::Ok);
  EXPECT_THAT(PackagesOf(packer)[0].words, ElementsAre(2, 0, 0, 0));
  // With no surface there is no address to fill in, so the address words stay zero and none of the
  // limited patches is used up.
  EXPECT_TRUE(packer.Patches().empty());
  Surface& map = Buffer();
  ASSERT_EQ(packer.PackQpMap(1, &map, 4096), Status::Ok);
  // The pitch is given in units of 4 bytes, so a byte pitch of 256 would be written as 64.
  EXPECT_EQ(PackagesOf(packer)[1].words[3], map.GetPlane()->GetBytePitch() / 4);
  EXPECT_EQ(packer.Patches()[0].usage, 8u);
}

// The later generations take each input format by its own planes and pitch unit: one plane with the second pitch
// half the first, or luma and chroma, in bytes or in 2-byte units.
TEST_F(PackerTest, EachInputFormatHasItsPlanesAndPitchUnit) {
  const struct {
    SurfaceFormatId format;
    bool twoPlanes;
    uint32_t unit;  // bytes
  } cases[] = {{SurfaceFormatId::Argb8888, false, 1}, {SurfaceFormatId::Abgr8888, false, 1},
               {SurfaceFormatId::Nv12Tiled, true, 1}, {SurfaceFormatId::Nv12, true, 1},
               {SurfaceFormatId::P010, true, 2},      {SurfaceFormatId::R16G16B16A16F, false, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<uint32_t>(c.format));
    Surface& input = Picture(c.format);
    // A byte pitch of 128 would be written as 64 for a format with a unit of 2, and as 128 for one
    // with a unit of 1.
    const uint32_t first = input.GetPlane(0)->GetBytePitch() / c.unit;
    // The first generation is left out because it does not use these units: it takes the P010
    // pitch in bytes, as the next test shows.
    for (const SarnEngine* pEngine : {&kOrva2H264, &kOrva3H264}) {
      VideoCoreH264Packer packer(*pEngine);
      ASSERT_EQ(packer.PackEncodePicture({.pInput = &input, .inputSize = 3072}), Status::Ok);
      const std::vector<uint32_t> words = PackagesOf(packer)[0].words;
      EXPECT_EQ(words[6], first);
      if (c.twoPlanes) {
        EXPECT_EQ(words[7], input.GetPlane(1)->GetBytePitch() / c.unit);
        ASSERT_EQ(packer.Patches().size(), 2u);
        EXPECT_EQ(packer.Patches()[0].plane, PatchPlane::Luma);
        EXPECT_EQ(packer.Patches()[1].plane, PatchPlane::Chroma);
      } else {
        // A format with one plane has no second pitch of its own, so the word holds half the
        // first, already divided by the unit. Its single address is named as a buffer, not as
        // luma.
        EXPECT_EQ(words[7], first / 2);
        ASSERT_EQ(packer.Patches().size(), 1u);
        EXPECT_EQ(packer.Patches()[0].plane, PatchPlane::Buffer);
      }
    }
  }
}

TEST_F(PackerTest, TheEncodePictureTakesItsPlanesByFormat) {
  Surface& p010 = Picture(SurfaceFormatId::P010);
  // P010 stores two bytes a sample, so 64 by 32 needs 6144 bytes, twice the NV12 size. The other
  // values differ from their neighbours so that a swapped word would show.
  const H264EncodePictureRecord record{.pictureType = 1,
                                       .reservedBytes = 3072,
                                       .pInput = &p010,
                                       .inputSize = 6144,
                                       .currentSlot = 2,
                                       .referenceSlot = 1};
  const Plane& luma = *p010.GetPlane(0);

  VideoCoreH264Packer second(kOrva2H264);
  ASSERT_EQ(second.PackEncodePicture(record), Status::Ok);
  std::vector<Package> packages = PackagesOf(second);
  ASSERT_THAT(IdsOf(second), ElementsAre(15, 0x200003));
  EXPECT_EQ(packages[0].words[0], 1u);
  EXPECT_EQ(packages[0].words[1], 3072u);
  EXPECT_EQ(packages[0].words[6], luma.GetBytePitch() / 2);
  // The reference slot comes before the current one, the reverse of the record's order: word 9
  // holds 1 and word 10 holds 2.
  EXPECT_EQ(packages[0].words[9], 1u);
  EXPECT_EQ(packages[0].words[10], 2u);
  ASSERT_EQ(second.Patches().size(), 2u);
  EXPECT_EQ(second.Patches()[1].plane, PatchPlane::Chroma);

  VideoCoreH264Packer first(kOrvaH264);
  ASSERT_EQ(first.PackEncodePicture(record), Status::Ok);
  packages = PackagesOf(first);
  EXPECT_EQ(packages[0].id, 11u);
  // The first generation writes the byte pitch undivided, where the second halves it for the same
  // surface.
  EXPECT_EQ(packages[0].words[6], luma.GetBytePitch());

  VideoCoreH264Packer third(kOrva3H264);
  ASSERT_EQ(third.PackEncodePicture(record), Status::Ok);
  EXPECT_EQ(PackagesOf(third)[1].words.size(), 18u);
  // Picture type 4 exists only on the later generations; a format outside the table nowhere.
  EXPECT_EQ(first.PackEncodePicture({.pictureType = 4, .pInput = &p010}), Status::InvalidArgument);
  EXPECT_EQ(third.PackEncodePicture({.pictureType = 4, .pInput = &p010}), Status::Ok);
  // The structure, the field layout and the third further value each name one of three selectors, 0 to 2.
  for (VideoCoreH264Packer* pPacker : {&first, &third}) {
    // Emptying the packer makes the picture packed next start at package 0, so its control package
    // is at index 1 in the check below.
    pPacker->Reset();
    // Starts from the highest value that each of the three selectors accepts, so that raising a
    // single one is enough to cause a refusal.
    H264EncodePictureRecord fields{.pInput = &p010, .structure = 2, .fieldLayout = 2, .further = {0, 0, 2}};
    ASSERT_EQ(pPacker->PackEncodePicture(fields), Status::Ok);
    if (pPacker == &first) EXPECT_THAT(PackagesOf(first)[1].words, ElementsAre(2, 2, 2, 0));
    // One selector at a time goes to 3 and is then set back to 2. Without setting it back, the
    // following rounds would be refused because of the earlier selector and would prove nothing
    // about their own.
    for (uint32_t* pSelector : {&fields.structure, &fields.fieldLayout, &fields.further[2]}) {
      *pSelector = 3;
      EXPECT_EQ(pPacker->PackEncodePicture(fields), Status::InvalidArgument);
      *pSelector = 2;
    }
  }
  Surface& yuy2 = Picture(SurfaceFormatId::Yuy2);
  EXPECT_EQ(second.PackEncodePicture({.pInput = &yuy2}), Status::InvalidArgument);
  EXPECT_EQ(second.PackEncodePicture({.pInput = nullptr}), Status::InvalidArgument);
}

// The picture-control package that follows the encode picture: the first two generations take the structure, the
// field layout, one further selector and one further value; the third takes every further value, mapping selectors,
// picture-type codes and flags.
TEST_F(PackerTest, ThePictureControlPackageCarriesTheRecordsFurtherValues) {
  // The first two generations pick further[2] = 2 and further[4] = 41 and leave out the picture
  // control 77. The third writes 1, 77, 2 and then all fourteen further values, some of them
  // translated: 3 becomes 0, 5 becomes 1 and 7 becomes 1, with a zero at the end to make 18 words.
  const H264EncodePictureRecord record{.pInput = &Picture(),
                                       .structure = 1,
                                       .pictureControl = 77,
                                       .fieldLayout = 2,
                                       .further = {3, 5, 2, 40, 41, 1, 0, 1, 50, 51, 4, 7, 0, 60}};
  const struct {
    const SarnEngine* pEngine;
    std::vector<uint32_t> words;
  } cases[] = {{&kOrvaH264, {1, 2, 2, 41}},
               {&kOrva2H264, {1, 2, 2, 41}},
               {&kOrva3H264, {1, 77, 2, 0, 1, 2, 40, 41, 1, 0, 1, 50, 51, 4, 1, 0, 60, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pEngine->name);
    VideoCoreH264Packer packer(*c.pEngine);
    ASSERT_EQ(packer.PackEncodePicture(record), Status::Ok);
    const std::vector<Package> packages = PackagesOf(packer);
    ASSERT_EQ(packages.size(), 2u);
    EXPECT_EQ(packages[1].words, c.words);
  }
}

TEST_F(PackerTest, AnInputWithoutItsPlanesIsRefused) {
  Surface& buffer = Buffer();
  VideoCoreH264Packer first(kOrvaH264);
  // A plain buffer has no luma and chroma for the engine to read. The refusal comes before the
  // first byte is written, as the size of 0 shows.
  EXPECT_EQ(first.PackEncodePicture({.pInput = &buffer}), Status::InvalidArgument);
  EXPECT_EQ(first.GetIBSize(), 0u);
}

TEST_F(PackerTest, TheExtraOutputPictureMustHaveAPitchTheEngineKnows) {
  VideoCoreH264Packer second(kOrva2H264);
  Surface& nv12 = Picture(SurfaceFormatId::Nv12);
  ASSERT_EQ(second.PackExtraOutputPicture(1, &nv12, 3072), Status::Ok);
  const Package package = PackagesOf(second)[0];
  // The chroma plane gets no address of its own: the package has one address, for luma, and this
  // word gives the distance from there to chroma.
  EXPECT_EQ(package.words[3], nv12.GetPlane(1)->Layout().offset - nv12.GetPlane(0)->Layout().offset);
  EXPECT_EQ(package.words[4], nv12.GetPlane(0)->GetBytePitch());
  Surface& argb = Picture(SurfaceFormatId::Argb8888);
  EXPECT_EQ(second.PackExtraOutputPicture(1, &argb, 3072), Status::InvalidArgument);
  // The disabled form takes no surface. It still adds a package of full length, with all six words
  // zero.
  ASSERT_EQ(second.PackExtraOutputPicture(0, nullptr, 0), Status::Ok);
  EXPECT_THAT(PackagesOf(second)[1].words, ElementsAre(0, 0, 0, 0, 0, 0));
}

TEST_F(PackerTest, TheContextBufferKeepsEveryEntry) {
  // Sets two of the entries in the first set and just the second entry of the other, so the checks
  // can tell whether an unset entry keeps its place.
  H264ContextLayout layout{.values = {5, 6}, .entryCount = 2, .secondValues = {7, 8}};
  layout.entries[0] = {0x100, 0x200};
  layout.entries[1] = {0x300, 0x400};
  layout.secondEntries[1] = {0x500, 0x600};
  layout.further = {11, 12, 13, 14, 15, 16};
  Surface& context = Buffer();
  VideoCoreH264Packer first(kOrvaH264);
  ASSERT_EQ(first.PackEncodeContextBuffer(&context, 4096, layout), Status::Ok);
  const std::vector<uint32_t> words = PackagesOf(first)[0].words;
  // The words are 2 of address, 1 fixed, 2 values, the count, 34 entries of two words, 2 second
  // values, again 34 entries, and 3 further values: 6 + 68 + 2 + 68 + 3 = 147.
  ASSERT_EQ(words.size(), 147u);
  EXPECT_THAT(std::vector(words.begin() + 2, words.begin() + 10), ElementsAre(1, 5, 6, 2, 0x100, 0x200, 0x300, 0x400));
  // The second set starts at 6 + 2 * 34 = 74 whatever the entry count is. Its first entry was not
  // set and stays as two zeros, so the second entry keeps its position.
  EXPECT_THAT(std::vector(words.begin() + 74, words.begin() + 80), ElementsAre(7, 8, 0, 0, 0x500, 0x600));
  // The first generation has room for three of the six further values and takes the first, the
  // second and the fourth.
  EXPECT_THAT(std::vector(words.begin() + 144, words.end()), ElementsAre(11, 12, 14));

  // The second generation moves the further values up, the fourth ahead of the first three; the third leads the
  // second set with a value of its own and keeps all six in order.
  VideoCoreH264Packer second(kOrva2H264);
  ASSERT_EQ(second.PackEncodeContextBuffer(&context, 4096, layout), Status::Ok);
  const std::vector<uint32_t> secondWords = PackagesOf(second)[0].words;
  ASSERT_EQ(secondWords.size(), 150u);
  EXPECT_EQ(secondWords[2], 0u);
  EXPECT_THAT(std::vector(secondWords.begin() + 146, secondWords.end()), ElementsAre(14, 11, 12, 13));
  layout.secondSetLead = 9;
  VideoCoreH264Packer third(kOrva3H264);
  ASSERT_EQ(third.PackEncodeContextBuffer(&context, 4096, layout), Status::Ok);
  const std::vector<uint32_t> thirdWords = PackagesOf(third)[0].words;
  ASSERT_EQ(thirdWords.size(), 151u);
  // The lead value moves the rest of the second set one word along, so the same entries end one
  // word later than on the first generation.
  EXPECT_THAT(std::vector(thirdWords.begin() + 74, thirdWords.begin() + 81), ElementsAre(9, 7, 8, 0, 0, 0x500, 0x600));
  EXPECT_THAT(std::vector(thirdWords.begin() + 145, thirdWords.end()), ElementsAre(11, 12, 13, 14, 15, 16));
  // The table holds 34 entries; one more would run into the second set, so the call is refused.
  layout.entryCount = 35;
  EXPECT_EQ(first.PackEncodeContextBuffer(&context, 4096, layout), Status::InvalidArgument);
}

}  // namespace
}  // namespace zyl::test
