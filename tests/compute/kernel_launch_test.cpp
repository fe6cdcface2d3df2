// The launcher that the filters use, and the objects behind it.
#include "compute/kernel_launch.h"

#include "compute/object_manager.h"
#include "core/device.h"
#include "core/surface/surface_srv.h"
#include "gpu/shading/shader_manager.h"
#include "shaders/kernels/utility.h"
#include "support/device_fixture.h"

namespace zyl {
namespace {

using test::DeviceTest;

// Integer channels hand each byte over as it is, with no scaling, so the test can compare texels
// exactly.
constexpr cl::ImageFormat kRg8Uint = {cl::ChannelOrder::Rg, cl::ChannelType::UnsignedInt8};

SurfacePtr MakeLockable(Device& device, uint32_t width, uint32_t height, SurfaceFormatId format) {
  return MakeSurface(device, width, height, format, {.pool = MemoryPool::Cached});
}

class KernelLaunch : public test::EveryChipTest {
 protected:
  // Where this is false, the launch has to answer with the failure that ToStatus(false) stands
  // for, and the test ends without looking at the destination.
  bool HasUtilityKernels() { return !IsLussen(ShaderManager::Of(device()).GetGeneration()); }
};
INSTANTIATE_CHIPS(KernelLaunch, test::OnePerGeneration());

TEST_P(KernelLaunch, CopiesARectangleOfTheChromaPlane) {
  const SurfacePtr source = MakeLockable(device(), 32, 16, SurfaceFormatId::Nv12);
  const SurfacePtr dest = MakeLockable(device(), 10, 5, SurfaceFormatId::Xx88);
  {
    const SurfaceLock lock(device(), *source);
    // Each texel spells its own position, row in the high byte: (3, 2) holds 0x0203. A shifted or
    // transposed copy therefore shows up.
    for (uint32_t y = 0; y < 8; ++y)
      for (uint32_t x = 0; x < 16; ++x) source->GetPlane(1)->GetRow<uint16_t>(y)[x] = static_cast<uint16_t>(y << 8 | x);
  }

  // A field's plane stands for the frame's.
  const Status status =
      LaunchKernel<CopyImageArguments>(device(), KernelId::CopyImage,
                                       {.source = {*source->GetPlane(1, SampleIndex::BottomField), kRg8Uint},
                                        .dest = {*dest, kRg8Uint},
                                        .sourceOrigin = {3, 2},
                                        .region = {10, 5}},
                                       Items(10, 5).InGroupsOf(8, 8));
  ASSERT_EQ(status, ToStatus(HasUtilityKernels()));
  if (status != Status::Ok) return;

  const SurfaceLock lock(device(), *dest);
  // Pixel (9, 4) comes from (12, 6) and holds 6 << 8 | 12 = 1548. Ten by five items don't fill
  // groups of 8 by 8, so groups that are cut short are covered too.
  for (uint32_t y = 0; y < 5; ++y)
    for (uint32_t x = 0; x < 10; ++x) ASSERT_EQ(dest->GetPlane()->GetRow<uint16_t>(y)[x], (y + 2) << 8 | (x + 3));
}

TEST_P(KernelLaunch, EveryKernelOfTheChipsTableIsInItsBinary) {
  AllowAssertions("Failed to create KOLM kernel");
  MoravelKolmObjectManager& manager = MoravelKolmObjectManager::Of(device());
  std::vector<uint32_t> missing;
  for (uint32_t number = 1; number < kKernelIdCount; ++number) {
    const auto id = static_cast<KernelId>(number);
    const auto entry = DescribeKernel(KernelTable::Moravel, id);
    // A number counts as missing only if the table has an entry for it and the entry's name leads
    // back to the same number.
    if (entry && manager.FindKernelNumber(entry->name) == id && !manager.GetKernel(device(), id))
      missing.push_back(number);
  }
  // The first generation names one kernel that it has no binary for.
  EXPECT_THAT(missing, testing::IsSubsetOf({168u}));
}

TEST_F(DeviceTest, LaunchesBeyondTheConstantRingKeepTheirOwnValues) {
  constexpr uint32_t kLaunches = 1100;  // of two chunks each
  const SurfacePtr dest = MakeLockable(device(), kLaunches, 1, SurfaceFormatId::Xrgb8888);
  for (uint32_t i = 0; i < kLaunches; ++i) {
    // Launch i writes pixel i alone, in color i, and nothing is read until all are queued. If a
    // later launch overwrote constants still in use, an earlier pixel would show the wrong number.
    ASSERT_EQ(
        LaunchKernel<FillImageUintArguments>(
            device(), KernelId::FillImageUint,
            {.dest = {*dest, {cl::ChannelOrder::R, cl::ChannelType::UnsignedInt32}}, .end = {i + 1, 1}, .color = {i}},
            Items(1, 1).From(i)),
        Status::Ok);
  }
  const SurfaceLock lock(device(), *dest);
  for (uint32_t i = 0; i < kLaunches; ++i) ASSERT_EQ(lock.Data<uint32_t>()[i], i);
}

}  // namespace
}  // namespace zyl
