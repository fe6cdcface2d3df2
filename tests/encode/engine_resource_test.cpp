/*
 * Checks how the encode engine's working buffers are sized, placed, handed out and released for
 * several chip generations. A size per picture comes from PerPictureBytes and goes into an
 * EngineResource before Initialize, which makes the session buffer, the feedback ring and the
 * bitstream buffer. The resource then creates packers, output handlers and further buffers, which
 * the tests release through the surface service. DestroyResources has to run before the resource
 * is deleted, or an assertion reports what is still held. Chip and settings are put into the
 * options before the device is first asked for.
 */
#include "encode/backend/engine_resource.h"

#include <gmock/gmock.h>

#include "core/config/encoder_configs.h"
#include "core/device.h"
#include "core/surface/surface_srv.h"
#include "encode/backend/h264_command_packer.h"
#include "support/device_fixture.h"

namespace zyl::test {
namespace {

// A size is width times height times 3/2, rounded up to 256 bytes: 1000 by 1000 gives 1,500,000
// and so 1,500,160. With the last argument true it is twice that before rounding, 3,000,000, which
// gives 3,000,064. The third argument divides a limit of 0x4000000 bytes: 8192 by 8192 would need
// 100,663,296, so one picture gets the whole limit and each of three gets a third, rounded down to
// 256 so that the three together stay within it.
TEST(PerPictureBytes, AreAPictureAndAHalfUnderTheBufferLimit) {
  EXPECT_EQ(PerPictureBytes(1920, 1080, 3), 3110400u);
  EXPECT_EQ(PerPictureBytes(1920, 1088, 3), 3133440u);
  EXPECT_EQ(PerPictureBytes(1000, 1000, 3), 1500160u);
  EXPECT_EQ(PerPictureBytes(1000, 1000, 3, true), 3000064u);
  EXPECT_EQ(PerPictureBytes(8192, 8192, 1), 0x4000000u);
  EXPECT_EQ(PerPictureBytes(8192, 8192, 3), 0x4000000u / 3 / 256 * 256);
}

// A null engine means that the chip is expected to have none for that codec.
struct EngineCase {
  ChipId chip;
  const SarnEngine* h264;
  const SarnEngine* hevc;
};

class EngineChoice : public DeviceTest, public testing::WithParamInterface<EngineCase> {
 protected:
  EngineChoice() { options.chip = GetParam().chip; }
};

TEST_P(EngineChoice, FollowsTheGenerationFlags) {
  const SarnConfig& config = *device().GetSarnConfig();
  EXPECT_EQ(SelectSarnEngine(config, SarnCodec::H264), GetParam().h264);
  EXPECT_EQ(SelectSarnEngine(config, SarnCodec::Hevc), GetParam().hevc);
}

INSTANTIATE_TEST_SUITE_P(On, EngineChoice,
                         testing::Values(EngineCase{{142, 1}, &kOrvaH264, &kOrvaHevc},
                                         EngineCase{{142, 145}, &kOrva2H264, &kOrva2Hevc},
                                         EngineCase{{143, 40}, &kOrva3H264, &kOrva3Hevc},
                                         EngineCase{{141, 1}, nullptr, &kKestoHevc}));

class ResourceTest : public DeviceTest {
 protected:
  // The size per picture has to be set before Initialize, which makes the buffers from it. The
  // caller owes the result a DestroyResources.
  std::unique_ptr<EngineResource> Built(const SarnEngine& engine) {
    auto pResource = EngineResource::Create(engine);
    pResource->SetPerPictureBytes(PerPictureBytes(64, 64, device().GetSarnConfig()->GetWorstCaseOutputCount()));
    EXPECT_EQ(pResource->Initialize(device()), Status::Ok);
    return pResource;
  }
};

TEST_F(ResourceTest, HoldsTheEnginesBuffersUntilTheyAreDestroyed) {
  auto pResource = Built(kOrvaH264);
  EXPECT_EQ(pResource->GetSessionBufferSize(), 0x20000u);
  EXPECT_EQ(pResource->GetFeedbackSlotSize(), 48u);
  EXPECT_EQ(pResource->GetFeedbackSlotCount(), 16u);
  // Eight bytes come before the 16 slots: 8 + 16 * 48 = 776.
  EXPECT_EQ(pResource->GetFeedbackRingSize(), 8u + 16 * 48);
  // A 64 by 64 picture takes 4096 * 3/2 = 6144 bytes, a multiple of 256 already, and there is room
  // for three.
  EXPECT_EQ(pResource->GetBitstreamBufferSize(), 3 * 6144u);
  EXPECT_EQ(pResource->GetSessionBuffer()->GetPlane()->GetSize(), 0x20000u);
  EXPECT_TRUE(pResource->GetFeedbackRing()->IsLocked());
  EXPECT_TRUE(pResource->GetBitstreamBuffer()->IsLocked());

  auto pPacker = pResource->CreateCommandPacker();
  ASSERT_NE(pPacker, nullptr);
  EXPECT_NE(pPacker->GetH264Interface(), nullptr);
  EXPECT_EQ(pPacker->GetHevcInterface(), nullptr);
  // A handler made with true reserves one picture's worth of the bitstream buffer; one made with
  // false, for a task without a picture, reserves nothing.
  auto pHandler = pResource->CreateOutputHandler(true);
  ASSERT_NE(pHandler, nullptr);
  EXPECT_EQ(pHandler->GetReservedBitstreamSize(), 6144u);
  EXPECT_EQ(pResource->CreateOutputHandler(false)->GetReservedBitstreamSize(), 0u);

  Surface* pBuffer = nullptr;
  ASSERT_EQ(pResource->CreateBuffer(device(), 1000, pBuffer), Status::Ok);
  EXPECT_EQ(pBuffer->GetHeight(), 4u);
  device().GetSurfaceSrv().Release(device(), pBuffer);
  // The pointer still holds the surface released above, so the null afterwards shows that the
  // failing call clears it.
  EXPECT_EQ(pResource->CreateAuxiliaryBuffer(device(), pBuffer, 1000), Status::Fail);
  EXPECT_EQ(pBuffer, nullptr);

  pResource->DestroyResources(device());
  EXPECT_EQ(pResource->GetSessionBuffer(), nullptr);
  // A second call finds nothing left to release and has to be harmless.
  pResource->DestroyResources(device());
}

TEST_F(ResourceTest, ReportsWhatIsStillHeldWhenDeleted) {
  ExpectAssertion("Some resources are not released when destroy SarnResource.");
  Built(kOrva2H264).reset();
}

TEST_F(ResourceTest, FullSlotsWhenTheLogIsDumped) {
  options.settings.emplace_back("SarnEnableLogDump", 1);
  auto pResource = Built(kOrvaH264);
  // The larger slots carry the ring along: 8 + 16 * 424 = 6792 bytes.
  EXPECT_EQ(pResource->GetFeedbackSlotSize(), 424u);
  EXPECT_EQ(pResource->GetFeedbackRingSize(), 6792u);
  EXPECT_EQ(pResource->GetFeedbackRing()->GetHeight(), 27u);
  pResource->DestroyResources(device());
}

TEST_F(ResourceTest, TheThirdGenerationMakesAFurtherBuffer) {
  options.chip = {143, 40};
  auto pResource = Built(kOrva3H264);
  Surface* pBuffer = nullptr;
  ASSERT_EQ(pResource->CreateAuxiliaryBuffer(device(), pBuffer, 512), Status::Ok);
  device().GetSurfaceSrv().Release(device(), pBuffer);
  pResource->SetThirdInstance(true);
  ASSERT_EQ(pResource->CreateBuffer(device(), 512, pBuffer), Status::Ok);
  device().GetSurfaceSrv().Release(device(), pBuffer);
  pResource->DestroyResources(device());
}

// Where each generation places its buffers: the session buffer, the feedback ring, the bitstream buffer and a
// pipeline node's buffer, which an H.264 encoder on the engine's third instance keeps protected. The second
// generation's depend on an adapter answer and are left out.
struct PlacementCase {
  const char* name;
  ChipId chip;
  const SarnEngine* pEngine;
  int localPreferred;  // the third generation's setting for its nodes' buffers; -1 leaves it to the chip
  MemoryPool session, ring, bitstream, buffer;
  // Expected of the second buffer in the test, the one made after SetThirdInstance(true); the
  // first is expected unprotected in each case.
  bool protectedOnThirdInstance;
};

// Lets GoogleTest print a case by its name instead of by its raw bytes.
void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class BufferPlacement : public ResourceTest, public testing::WithParamInterface<PlacementCase> {
 protected:
  BufferPlacement() {
    options.chip = GetParam().chip;
    // At -1 the setting is left out altogether, which is not the same as setting it to 0.
    if (GetParam().localPreferred >= 0)
      options.settings.emplace_back(Setting::SarnOrva3EncodeMemoryLocalPreferable, GetParam().localPreferred);
  }
};

TEST_P(BufferPlacement, EachBufferIsInItsPool) {
  const PlacementCase& c = GetParam();
  auto pResource = Built(*c.pEngine);
  EXPECT_EQ(pResource->GetSessionBuffer()->GetPool(), c.session);
  EXPECT_EQ(pResource->GetFeedbackRing()->GetPool(), c.ring);
  EXPECT_EQ(pResource->GetBitstreamBuffer()->GetPool(), c.bitstream);
  Surface* pBuffer = nullptr;
  ASSERT_EQ(pResource->CreateBuffer(device(), 1000, pBuffer), Status::Ok);
  EXPECT_EQ(pBuffer->GetPool(), c.buffer);
  EXPECT_FALSE(pBuffer->Traits().isProtected);
  device().GetSurfaceSrv().Release(device(), pBuffer);
  // The switch affects buffers made after it, so the same request is repeated to compare the two.
  // The pool has to stay the same.
  pResource->SetThirdInstance(true);
  ASSERT_EQ(pResource->CreateBuffer(device(), 1000, pBuffer), Status::Ok);
  EXPECT_EQ(pBuffer->GetPool(), c.buffer);
  EXPECT_EQ(pBuffer->Traits().isProtected, c.protectedOnThirdInstance);
  device().GetSurfaceSrv().Release(device(), pBuffer);
  pResource->DestroyResources(device());
}

using enum MemoryPool;
// The setting changes one pool among these rows: with it on, the third generation's HEVC buffer
// moves from Local to PreferVisible. The H.264 buffer is Local with either value.
INSTANTIATE_TEST_SUITE_P(
    On, BufferPlacement,
    testing::Values(
        PlacementCase{"FirstH264", {142, 1}, &kOrvaH264, -1, Visible, Cached, Cached, Visible, true},
        PlacementCase{"FirstHevc", {142, 1}, &kOrvaHevc, -1, Visible, Cached, Cached, Visible, false},
        PlacementCase{"ThirdH264", {143, 40}, &kOrva3H264, 0, Local, Cached, Cached, Local, true},
        PlacementCase{"ThirdH264LocalPreferred", {143, 40}, &kOrva3H264, 1, Local, Cached, Cached, Local, true},
        PlacementCase{"ThirdHevc", {143, 40}, &kOrva3Hevc, 0, Local, Cached, Cached, Local, false},
        PlacementCase{
            "ThirdHevcLocalPreferred", {143, 40}, &kOrva3Hevc, 1, Local, Cached, Cached, PreferVisible, false},
        PlacementCase{"DecodeEngine", {141, 1}, &kKestoHevc, -1, Visible, Cached, Cached, Visible, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zyl::test
