#include <cstring>

#include "core/blt/blt_srv.h"
#include "core/device.h"
#include "core/surface/surface_srv.h"
#include "host/d3d11/resources/surface_dxx.h"
#include "host/d3d11/resources/tiling_codes.h"
#include "sim/host/d3d11/d3d11_device.h"
#include "sim/host/d3d11/d3d11_surface.h"
#include "support/device_fixture.h"

namespace zyl::test {
namespace {

using Creation = dxx::CreateResourceInput;
using Funcs = ZylDxxDeviceFuncs;
using sim::D3d11Resource;
using sim::D3d11Surface;
using testing::ElementsAre;

using ResourcesTest = DeviceTest;

TEST_F(ResourcesTest, TheFormatFollowsFromFormatFlagsAndBufferKind) {
  const std::pair<Creation, SurfaceFormatId> kCases[] = {
      {{.format = DxgiFormat::Opaque420}, SurfaceFormatId::Nv12},
      {{.miscFlags = Creation::kShared, .format = DxgiFormat::Nv12}, SurfaceFormatId::Nv12},
      {{.miscFlags = Creation::kShared | Creation::kSwapChain, .format = DxgiFormat::Nv12}, SurfaceFormatId::Nv12Tiled},
      {{.bufferType = dxx::BufferType::PictureParameters}, SurfaceFormatId::PictureParamsData},
      {{.isPlainBuffer = true}, SurfaceFormatId::X8},
  };
  for (auto [creation, format] : kCases) {
    creation.width = creation.height = 64;
    EXPECT_EQ(D3d11Resource(ddi(), creation).Surface()->GetFormat(), format);
  }
  ExpectAssertion("ZylDxxCreateResourceInternal");
  EXPECT_EQ(ResultOf([&] { D3d11Resource(ddi(), {.width = 64, .height = 64}); }), HResult::Fail);
}

TEST_F(ResourcesTest, ADecodeTargetOf4KLeavesTheMemoryThatTheCpuCanReach) {
  options.settings = {{"HWKESTO_DecodeTargetMemoryRegion", 2}};
  const auto segmentsFor = [&](uint32_t width, uint32_t height) {
    const D3d11Resource target(
        ddi(), {.width = width, .height = height, .bindFlags = Creation::kBindDecoder, .format = DxgiFormat::P010});
    const dxx::MemoryPreference& preference = target.DriverAnswer().preference;
    return std::vector(preference.segments, preference.segments + preference.count);
  };
  EXPECT_THAT(segmentsFor(1920, 1080), ElementsAre(1));
  EXPECT_THAT(segmentsFor(3840, 2160), ElementsAre(2, 1));
}

TEST_F(ResourcesTest, ASubresourceOutOfRangeOrDestroyedIsNoSurface) {
  const D3d11Resource array(ddi(), {.width = 32, .height = 32, .subresourceCount = 3, .format = DxgiFormat::Nv12});
  const dxx::CreateSubresourceInput beyond{.pParent = array.Surface(), .subresource = 3, .width = 32, .height = 32};
  dxx::CreateSubresourceOutput output;
  EXPECT_EQ(ddi().Call(&Funcs::createSubresource, &beyond, &output), HResult::Fail);

  ddi().Call(&Funcs::destroySubresource, array.Surface(), 2);
  for (uint32_t index : {2u, 3u, UINT32_MAX}) {
    const dxx::SubresourceState state{.pResource = array.Surface(), .subresource = index};
    const dxx::LockInput lock{.pResource = array.Surface(), .subresource = index};
    dxx::LockOutput locked;
    EXPECT_EQ(ddi().Call(&Funcs::updateSubresourceState, &state), HResult::Fail);
    EXPECT_EQ(ddi().Call(&Funcs::lock, &lock, &locked), dxx::Handled::No);
  }
}

TEST_F(ResourcesTest, ALockAnswersBusyOnlyWhenItMayNotWait) {
  const SurfacePtr pSurface = MakeSurface(device(), 64, 1, SurfaceFormatId::X8, {.pool = MemoryPool::Visible});
  for (const auto& [flags, status] : {std::pair{0u, Status::Fail}, {lock_flag::kDoNotWait, Status::Busy}}) {
    kernel().Failures().FailCallback(0);
    EXPECT_EQ(pSurface->Lock(device(), flags), status);
  }
  ExpectAssertion("WriteDiscard locking for a not dynamic surface was used.");
  const SurfaceLock lock(device(), *pSurface, lock_flag::kWriteDiscard);
  EXPECT_TRUE(lock);
  EXPECT_EQ(pSurface->Lock(device(), 0), Status::Fail);
}

TEST_F(ResourcesTest, TheHostFillsTheTruncatedRectangleWithTheColoursBytes) {
  const auto pSurface = host().Upload(Picture(Format::Argb, 48, 48));
  ASSERT_EQ(device().GetBltSrv().OSFill(device(), *D3d11Surface::Of(*pSurface).Resource(),
                                        {10.9f, 20.2f, 30.5f, 40.99f}, 0x80FF4001),
            Status::Ok);
  EXPECT_THAT(pSurface->ReadBack(), SamePixels(Picture::Paint(Format::Argb, 48, 48, [](uint32_t x, uint32_t y) {
                return x >= 10 && x < 30 && y >= 20 && y < 40 ? Pixel{255, 64, 1, 128} : Pixel{};
              })));
}

TEST_F(ResourcesTest, ALargeBufferIsPiecedTogetherAndNoFailureLeavesAPieceBehind) {
  options.settings = {{Setting::EnableDynamicMapping, 1}};
  host();
  const size_t before = kernel().Memory().LiveAllocations().size();
  const auto make = [&] {
    return MakeSurface(device(), 10'000, 500, SurfaceFormatId::X8, {}, {.dynamicMapping = true});
  };
  {
    const SurfacePtr pBuffer = make();
    ASSERT_TRUE(pBuffer);
    const auto handles = pBuffer->GetPlane()->GetAllocation()->Handles();
    ASSERT_EQ(handles.size(), 3u);  // two pieces and their range
    const auto pSecond = kernel().Memory().Get(static_cast<sim::AllocationHandle>(handles[1]));
    EXPECT_EQ(pSecond->Address(), pBuffer->GetPlane()->GetGpuAddress() + 4'096'000);
  }
  for (uint32_t call = 0; call < 4; ++call) {
    kernel().Failures().FailCallback(call);
    EXPECT_FALSE(make());
  }
  EXPECT_EQ(kernel().Memory().LiveAllocations().size(), before);
}

TEST(TilingCodesTest, ModesSurviveTheWayToTheHostAndBack) {
  for (uint32_t mode = 0; mode <= 16; ++mode) EXPECT_EQ(dxx::FromHostTileMode(dxx::ToHostTileMode(mode)), mode);
  for (uint32_t hostMode : {1u, 15u, 16u, 17u, 21u}) EXPECT_EQ(dxx::FromHostTileMode(hostMode), 0u);
  EXPECT_EQ(dxx::FromHostTileMode(8), 3u);
  EXPECT_EQ(dxx::ToHostTileModes(0xFFFE0009), 1u << 16 | 1u << 7);
  EXPECT_EQ(dxx::DxxToZylTileInfo(0xF0'1ABCDE | 0x11u << 23), 0xABCDE | 1u << 25 | 0x11u << 20);
}

}  // namespace
}  // namespace zyl::test
