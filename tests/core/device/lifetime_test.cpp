#include <thread>

#include "core/caps/cap_manager.h"
#include "core/device.h"
#include "core/resource_collector.h"
#include "core/surface/surface_srv.h"
#include "platform/control.h"
#include "support/device_fixture.h"

namespace zyl::test {
namespace {

using EveryVariant = EveryChipTest;
INSTANTIATE_CHIPS(EveryVariant, AllChips());

// The fixture judges the stop: no assertion, and nothing left in the kernel driver.
TEST_P(EveryVariant, StartsAndStopsCleanly) {
  EXPECT_EQ(device().GetResourceCollector().GetFamilyId(), GetParam().family);
  EXPECT_EQ(device().GetResourceCollector().GetActiveComputeUnits(), kernel().GetChip().computeUnits);
  EXPECT_EQ(device().GetSurfaceSrv().GetAllocationStats(), AllocationStats{});
  EXPECT_NE(device().GetDeviceCapsInfo(), nullptr);
}

// One chip with the queued feature manager and the tile tables, and one with neither.
class FailingStart : public EveryChipTest {
 protected:
  // Whether the device started.
  bool TryStart() {
    return ResultOf([this] { host(); }) == HResult::Ok;
  }
};
INSTANTIATE_CHIPS(FailingStart, (std::vector<ChipId>{{120, 20}, {143, 40}}));

TEST_P(FailingStart, AnyFailedAllocationEndsInACleanRelease) {
  AllowAssertions();
  machine();
  const uint64_t before = platform::control::AllocationCount();
  ASSERT_TRUE(TryStart());
  const uint64_t allocations = platform::control::AllocationCount() - before;
  Stop();

  uint32_t refusals = 0;
  for (uint64_t n = 1; n <= allocations; ++n) {
    SCOPED_TRACE(n);
    machine();
    platform::control::FailAllocation(n);
    refusals += !TryStart();
    platform::control::FailAllocation(0);
    Stop();
  }
  EXPECT_GT(refusals, allocations / 3);
}

TEST_P(FailingStart, AnyFailedCallbackEndsInACleanRelease) {
  AllowAssertions();
  uint32_t n = 0;
  for (bool struck = true; struck; ++n) {
    SCOPED_TRACE(n);
    kernel().Failures().FailCallback(n);
    const bool started = TryStart();
    struck = kernel().Failures().HasStruck();
    kernel().Failures().Disarm();
    EXPECT_TRUE(started || struck);
    Stop();
  }
  EXPECT_GT(n, 10u);
}

using DeviceStart = DeviceTest;

TEST_F(DeviceStart, IsRefusedWithMoreVideoCoresThanTheDriverKnows) {
  kernel().KernelInfo().engineInstanceCount = 5;
  AllowAssertions();
  EXPECT_NE(ResultOf([this] { host(); }), HResult::Ok);
}

TEST_F(DeviceStart, GoesOnWhenTheKernelDriverKeepsItsFactsToItself) {
  kernel().GetEscapes().Refuse(ServiceFunction::BiosInfo);
  kernel().GetEscapes().Refuse(EscapeCode::DisplayState);
  ExpectAssertion("Failed to load BIOS info");
  ExpectAssertion("Failed to load desktop info");
  EXPECT_EQ(device().GetResourceCollector().GetMemoryType(), MemoryType::Unknown);
}

TEST_F(DeviceStart, NeedsNoFeatureManagerOnTheEmulator) {
  options.settings = {{Setting::Palladium, 1}};
  AllowAssertions("EventsVista::HandleEvent");  // a power notice finds no core
  CapManager& caps = device().GetCapManager();
  EXPECT_EQ(caps.GetCore(), nullptr);
  EXPECT_EQ(caps.UpdateDecodeDownsampling(device(), {}, 1), Status::Ok);
  EXPECT_EQ(caps.QueryCurrent(Capability::Deinterlace), 0u);
}

using DeviceThreads = DeviceTest;

TEST_F(DeviceThreads, AWaiterSeesAnOperationThroughToItsEnd) {
  Device& driver = device();
  EXPECT_TRUE(driver.WaitWhileProcessing(DeviceLock::DecodeEndFrame, 0));
  driver.SetOperationPhase({EventType::DecoderEndFrame, &driver, ZylEvent::kBefore});
  EXPECT_FALSE(driver.WaitWhileProcessing(DeviceLock::DecodeEndFrame, 0));
  EXPECT_TRUE(driver.WaitWhileProcessing(DeviceLock::VideoProcess, 0));

  std::jthread decoder([&] { driver.SetOperationPhase({EventType::DecoderEndFrame, &driver, ZylEvent::kAfter}); });
  EXPECT_TRUE(driver.WaitWhileProcessing(DeviceLock::DecodeEndFrame, kInfinite));
}

}  // namespace
}  // namespace zyl::test
