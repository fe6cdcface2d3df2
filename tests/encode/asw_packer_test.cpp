// The block-map packages of the four engine rows: their words, their patches, and what a package that cannot be
// written leaves behind.
#include <gmock/gmock.h>

#include <cstring>

#include "core/surface/surface_srv.h"
#include "encode/backend/asw_command_packer.h"
#include "encode/backend/asw_processer.h"
#include "encode/backend/engine_resource.h"
#include "support/device_fixture.h"

namespace zyl::test {
namespace {

using testing::ElementsAre;

// The words of the buffer from `at` on.
std::vector<uint32_t> WordsFrom(const SarnCommandPacker& packer, uint32_t at) {
  // Both `at` and the buffer's size are in bytes, the result in words. An `at` past the end would
  // make the unsigned difference wrap.
  std::vector<uint32_t> words((packer.GetIBSize() - at) / 4);
  std::memcpy(words.data(), packer.GetIBAddress() + at, words.size() * 4);
  return words;
}

class AswPackerTest : public DeviceTest {
 protected:
  // The chip serves the surfaces and the device argument. Each test picks its engine rows itself,
  // so one chip is enough for the packages of both generations.
  AswPackerTest() { options.chip = {143, 40}; }

  // Gives 256 bytes a row: 512 rows make the session buffer of 131,072 bytes, 16 rows the 4,096 of
  // a context or frame buffer.
  SurfacePtr Buffer(uint32_t rows = 1) {
    return MakeSurface(device(), 256, rows, SurfaceFormatId::X8,
                       {.pool = MemoryPool::Visible, .flags = surface_flag::kUsePool});
  }
  SurfacePtr Nv12(uint32_t width, uint32_t height) {
    return MakeSurface(device(), width, height, SurfaceFormatId::Nv12,
                       {.pool = MemoryPool::Visible, .flags = surface_flag::kUsePool});
  }
};

TEST_F(AswPackerTest, SessionAndTaskPackagesOpenTheBuffer) {
  const SurfacePtr pSession = Buffer(512);
  for (const SarnAswEngine* pRow : {&kOrva3AswHevc, &kOrva2AswH264}) {
    SCOPED_TRACE(pRow->name);
    VideoCoreAswPacker packer(*pRow);
    const bool third = pRow == &kOrva3AswHevc;
    ASSERT_EQ(packer.PackSessionInfo(7, pSession.get(), 131'072), Status::Ok);
    // Size, id, version and the two address words are 5 x 4 = 20 bytes, which puts the address at
    // offsets 12 and 16. The second generation has a sixth word, which is zero.
    const uint32_t length = third ? 20 : 24;
    EXPECT_EQ(packer.GetIBSize(), length);
    const std::vector<uint32_t> session = WordsFrom(packer, 0);
    EXPECT_EQ(session[0], length);
    EXPECT_EQ(session[1], 1u);
    EXPECT_EQ(session[2], third ? 0x1001Au : 0x10014u);
    if (!third) EXPECT_EQ(session[5], 0u);
    ASSERT_EQ(packer.Patches().size(), 1u);
    const AddressPatch& patch = packer.Patches()[0];
    EXPECT_EQ(patch.usage, 1u);
    EXPECT_EQ(patch.plane, PatchPlane::Buffer);
    EXPECT_EQ(patch.size, 131'072u);
    EXPECT_EQ(patch.highOffset, 12u);
    EXPECT_EQ(patch.lowOffset, 16u);

    ASSERT_EQ(packer.PackTaskInfo(kAswTaskId, 0), Status::Ok);
    ASSERT_EQ(packer.FinalizeTaskInfo(), Status::Ok);
    // The third word counts the bytes from the task package on. It is 20 here, as nothing follows
    // that package and the session package before it is left out.
    EXPECT_THAT(WordsFrom(packer, length), ElementsAre(20, 2, 20, 1, 0));
    EXPECT_EQ(packer.GetInputPictureResource(), nullptr) << "the session pass names no picture";
  }
}

TEST_F(AswPackerTest, RefusedValuesAndFullBuffersLeaveNothing) {
  VideoCoreAswPacker hevc(kOrva2AswHevc);
  EXPECT_EQ(hevc.PackPreset(1), Status::InvalidArgument);
  EXPECT_EQ(hevc.GetIBSize(), 0u);
  ASSERT_EQ(hevc.PackPreset(0), Status::Ok);
  EXPECT_THAT(WordsFrom(hevc, 0), ElementsAre(8, 0x1000009));
  // The HEVC row accepts modes 0, 1, 3 and 4. After a refusal the size is still the 8 bytes of the
  // preset package, so no half-written package can reach the engine.
  for (uint32_t mode : {2u, 5u, 6u}) {
    EXPECT_EQ(hevc.PackConfiguration({.engineMode = mode}), Status::Fail) << mode;
    EXPECT_EQ(hevc.GetIBSize(), 8u);
  }
  EXPECT_EQ(hevc.PackSessionInit({.codec = 2}, device()), Status::Fail);
  EXPECT_EQ(hevc.PackOutputBuffer({}, 0), Status::Fail) << "no output surface";
  EXPECT_EQ(hevc.GetIBSize(), 8u);

  // The HEVC firmware numbers the four modes it has in its own order.
  for (const auto& [mode, code] : {std::pair{0u, 0u}, {1u, 2u}, {3u, 1u}, {4u, 3u}}) {
    VideoCoreAswPacker packer(kOrva2AswHevc);
    ASSERT_EQ(packer.PackConfiguration({.engineMode = mode}), Status::Ok) << mode;
    // Word 2 is the first after size and id. The modes here are the packer's own numbers and not
    // the parameter's values: the channel test writes engine mode 3 in HEVC mode and finds code 3,
    // which here belongs to mode 4.
    EXPECT_EQ(WordsFrom(packer, 0)[2], code) << mode;
  }
  VideoCoreAswPacker h264(kOrva2AswH264);
  ASSERT_EQ(h264.PackConfiguration({.engineMode = 5}), Status::Ok);
  EXPECT_EQ(WordsFrom(h264, 0)[2], 9u);

  // The four session packages of the second generation's HEVC row take 136 bytes: they fit when they end at the
  // buffer's end, not one word later.
  for (const auto& [operations, result] : {std::pair{2031u, Status::Ok}, {2032u, Status::OutOfMemory}}) {
    VideoCoreAswPacker packer(kOrva2AswHevc);
    // An encode operation is a bare header of 8 bytes, so 2,031 of them take 16,248 and the
    // session packages (40 + 20 + 36 + 40) end at 16,384. After 2,032 only 128 bytes remain.
    for (uint32_t i = 0; i < operations; ++i) ASSERT_EQ(packer.PackEncode(), Status::Ok);
    const uint32_t used = packer.GetIBSize();
    EXPECT_EQ(packer.PackSessionInit({.codec = 1, .alignedWidth = 1920, .alignedHeight = 1088}, device()), result);
    // In those 128 bytes the first three packages, 96 bytes, would still fit. None of them may
    // stay: the four go in together or the size is what it was before the call.
    EXPECT_EQ(packer.GetIBSize(), result == Status::Ok ? kIndirectBufferBytes : used);
  }
}

TEST_F(AswPackerTest, APicturePassNamesItsPicturesForTheCopiesAndTheRing) {
  const SurfacePtr pContext = Buffer(16);
  const SurfacePtr pFrame = Buffer(16);
  const SurfacePtr pPicture = Nv12(1920, 1080);
  const SurfacePtr pOutput = Nv12(256, 192);
  // The pitch is asked of the surface, as its rows may be longer than the 1,920 visible bytes.
  const uint32_t pitch = pPicture->GetPlane(0)->GetPitchInFormat(PlaneFormat::R8);
  for (const SarnAswEngine* pRow : {&kOrva2AswH264, &kOrva3AswH264}) {
    SCOPED_TRACE(pRow->name);
    VideoCoreAswPacker packer(*pRow);
    const uint32_t size = packer.CalculatePictureBufferSize(pPicture.get());
    EXPECT_EQ(size, 1080 * pitch * 3 / 2);
    ASSERT_EQ(packer.PackEncodeContextBuffer(pContext.get(), 4096), Status::Ok);
    ASSERT_EQ(packer.PackPictureBuffer(pFrame.get(), 4096, {.lumaPitch = 2048}), Status::Ok);
    const uint32_t before = packer.GetIBSize();
    ASSERT_EQ(packer.PackInputPicture({.perOutputSize = 77, .pPicture = pPicture.get(), .inputSize = size}, device()),
              Status::Ok);
    const std::vector<uint32_t> input = WordsFrom(packer, before);
    EXPECT_EQ(input[1], 0xFu);
    EXPECT_EQ(input[3], 77u);
    EXPECT_EQ(input[8], pitch);
    EXPECT_EQ(input[11], 0xFFFFu);
    // The input picture's package is 13 words long, so word 13 is the size of the next package and
    // word 14 its id.
    EXPECT_EQ(input[14], 0x200003u) << "H.264 mode adds its package";
    const size_t patches = packer.Patches().size();
    ASSERT_EQ(packer.PackOutputBuffer({.pSecondPicture = pPicture.get(),
                                       .inputSize = size,
                                       .pOutput = pOutput.get(),
                                       .outputFlags = 3,
                                       .blockMode = 2},
                                      4096),
              Status::Ok);
    // Counting before and after singles out the patches of the output package, where the third
    // generation carries one address more.
    EXPECT_EQ(packer.Patches().size() - patches, pRow == &kOrva3AswH264 ? 3u : 2u);
    EXPECT_EQ(packer.GetInputPictureResource(), pPicture.get());

    std::array<CopyListEntry, kMaxCopyListEntries> reads{}, writes{};
    uint32_t readCount = 0, writeCount = 0;
    ASSERT_EQ(packer.GetCopyLists(reads, readCount, writes, writeCount), Status::Ok);
    ASSERT_EQ(readCount, 1u) << "the second picture is the input itself";
    EXPECT_EQ(reads[0].pResource, pPicture.get());
    EXPECT_EQ(reads[0].size, size);
    ASSERT_EQ(writeCount, 2u) << "the context and the output; the frame buffer is the engine's own";
    EXPECT_EQ(writes[0].pResource, pContext.get());
    EXPECT_EQ(writes[1].pResource, pOutput.get());
    // An empty span has no room for the one read, so the call must fail instead of writing past
    // it.
    EXPECT_EQ(packer.GetCopyLists({}, readCount, writes, writeCount), Status::Fail);
  }
  ExpectAssertion("Unexpected picture surface format");
  VideoCoreAswPacker packer(kOrva3AswHevc);
  EXPECT_EQ(packer.CalculatePictureBufferSize(pContext.get()), 16 * 256 * 3 / 2) << "reported, and the same formula";
}

TEST(AswLayoutTest, RegionsFollowTheBlockModeAndTheFlags) {
  struct Case {
    SarnAswStaticSubset frame;
    uint32_t codec;
    std::vector<std::array<uint32_t, 3>> regions;  // kind, offset, size
  };
  const SarnAswStaticSubset hd{.alignedWidth = 1920, .alignedHeight = 1088};
  const auto with = [](SarnAswStaticSubset frame, uint32_t mode, uint32_t flags) {
    frame.blockMode = mode;
    frame.outputFlags = flags;
    return frame;
  };
  // At 1920 x 1088 a map has 120 x 68 blocks of four bytes, 32,640 in mode 1, and a quarter of
  // that with each further mode: 8,160, 2,040, 510. Flag bit 0 makes the first region kind 1, bit
  // 1 adds a second map when bit 0 is set too, and bit 2 adds one byte at the end. Flags 0 give a
  // single region of two maps, 65,280 bytes. Mode 5 still gives a region, of size 0.
  const Case cases[] = {
      {with(hd, 1, 1), 1, {{1, 0, 32'640}}},
      {with(hd, 2, 3), 0, {{1, 0, 8'160}, {2, 8'160, 8'160}}},
      {with(hd, 1, 0), 0, {{0, 0, 65'280}}},
      {with(hd, 3, 4), 0, {{0, 0, 2'040}, {4, 2'040, 1}}},
      {with(hd, 4, 2), 1, {{0, 0, 510}}},
      {with(hd, 1, 15), 1, {{1, 0, 32'640}, {2, 32'640, 32'640}, {4, 65'280, 1}}},
      {with({.alignedWidth = 192, .alignedHeight = 128}, 4, 1), 1, {{1, 0, 6}}},
      {with(hd, 5, 1), 0, {{1, 0, 0}}},
  };
  for (const Case& c : cases) {
    std::array<SarnAswOutputBufferDescriptor, block_map::kMaxOutputRegions> regions{};
    const uint32_t count = LayOutBlockMap(c.frame, c.codec, regions);
    std::vector<std::array<uint32_t, 3>> got;
    for (uint32_t i = 0; i < count; ++i)
      got.push_back({static_cast<uint32_t>(regions[i].kind), regions[i].offset, regions[i].size});
    EXPECT_EQ(got, c.regions) << "mode " << c.frame.blockMode << " flags " << c.frame.outputFlags;
  }
  // One output slot of the largest picture stays below the 64 MiB that three slots may take.
  EXPECT_EQ(PerPictureBytes(4096, 2176, 3), 13'369'344u);
  // 1920 x 1088 x 3 / 2. Three of these slots are the size that the channel test finds in package
  // 0x12.
  EXPECT_EQ(PerPictureBytes(1920, 1088, 3), 3'133'440u);
}

}  // namespace
}  // namespace zyl::test
