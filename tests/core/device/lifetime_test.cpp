#include <thread>

#include "core/caps/cap_manager.h"
#include "core/device.h"
#include "core/resource_collector.h"
#include "core/surface/surface_srv.h"
#include "runtime/events.h"
#include "support/device_fixture.h"
#include "support/failure_sweep.h"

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
using FailingStart = EveryChipTest;
INSTANTIATE_CHIPS(FailingStart, (std::vector<ChipId>{{120, 20}, {143, 40}}));

TEST_P(FailingStart, AnyFailedAllocationOrCallbackEndsInACleanRelease) {
  AllowAssertions();
  uint32_t refusals = 0;
  for (const Failing failing : {Failing::Allocations, Failing::Callbacks}) {
    for (FailureSweep sweep(failing); sweep.Next(); Stop()) {
      const HResult result = sweep.Run(kernel(), [this] { return ResultOf([this] { host(); }); });
      EXPECT_TRUE(result == HResult::Ok || sweep.HasStruck());
      refusals += result != HResult::Ok;
    }
  }
  EXPECT_GT(refusals, 20u);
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

// An escape's notice takes the device's escape lock before the escape and gives it back after. The notices go to
// the device's handler straight: through the dispatcher, whose lock is held while handlers run, the after notice
// takes the dispatcher's lock while holding the escape lock, the reverse of the before notice's order.
TEST_F(DeviceThreads, AnEscapeHoldsTheEscapeLockBetweenItsNotices) {
  Device& driver = device();
  const auto heldElsewhere = [&] {
    bool held = false;
    std::jthread([&] {
      Mutex& lock = driver.GetMutex(DeviceLock::Escape);
      held = !lock.try_lock();
      if (!held) lock.unlock();
    }).join();
    return held;
  };
  driver.HandleEvent({EventType::Escape, &driver, ZylEvent::kBefore});
  EXPECT_TRUE(heldElsewhere());
  driver.HandleEvent({EventType::Escape, &driver, ZylEvent::kAfter});
  EXPECT_FALSE(heldElsewhere());
}

}  // namespace
}  // namespace zyl::test
