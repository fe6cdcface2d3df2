/*
 * Starts D3D11 hosts whose device creation call is replaced or altered, and checks what
 * ZylDxxCreateDevice accepts, writes and keeps. StartThrough is the common path: it hands the
 * simulated host a creation function, which changes the input or output record and then calls the
 * real entry. The callbacks that the entry stores outlive the call and are shared between devices,
 * so several tests start one device first and then watch what a second start does to it. The
 * sweeps at the end repeat a start with injected failures.
 */
#include <cstring>
#include <vector>

#include "core/blt/blt_srv.h"
#include "core/device.h"
#include "host/d3d11/host_callbacks.h"
#include "host/d3d11/resources/surface_dxx.h"
#include "runtime/telemetry.h"
#include "sim/host/d3d11/d3d11_device.h"
#include "sim/host/d3d11/d3d11_surface.h"
#include "support/device_fixture.h"
#include "support/failure_sweep.h"

namespace zyl::test {
namespace {

using Input = ZylDxxCreateDeviceInput;
using Output = ZylDxxCreateDeviceOutput;

// Bytes before the callback block, and the place where the fields behind the block begin in this
// build's layout. Reshape needs both to cut the record into head, block and tail.
constexpr size_t kBlockStart = offsetof(Input, callbacks);
constexpr size_t kTailStart = offsetof(Input, pHostAdapterInfo);

// The record as a host of another version would pass it, in exactly as many bytes as it says.
std::vector<std::byte> Reshape(Input input, uint32_t blockSize, uint32_t tailSize) {
  // The input is a copy, so the host's own record keeps its sizes. The tail is put right behind
  // the shortened block, not at kTailStart, so its place can only be found through callbacks.size.
  input.callbacks.size = blockSize;
  input.size = kBlockStart + blockSize + tailSize;
  const auto* pBytes = reinterpret_cast<const std::byte*>(&input);
  // Bytes that this build has no data for stay 0xEE: a tail of 400 gets 104 real bytes and 296 of
  // filler, which a reader must not take for fields.
  std::vector<std::byte> record(input.size, std::byte{0xEE});
  std::memcpy(record.data(), pBytes, kBlockStart + blockSize);
  std::memcpy(record.data() + kBlockStart + blockSize, pBytes + kTailStart, std::min<size_t>(tailSize, 104));
  return record;
}

class CreateDeviceTest : public DeviceTest {
 protected:
  // Only the creation function is replaced. Its type also takes lambdas with captures, which the
  // tests use to pass shapes and sweeps along.
  HResult StartThrough(decltype(sim::DriverExports::createDevice) createDevice) {
    return ResultOf([&] { machine().StartHost(sim::HostKind::D3d11, {.createDevice = createDevice}); });
  }
};

TEST_F(CreateDeviceTest, FindsTheAdapterInRecordsOfOtherVersions) {
  // The tail begins with pHostAdapterInfo, so even one of 16 bytes holds that pointer.
  for (const auto& shape : {std::pair{368u, 16u}, {368u, 400u}, {296u, 16u}, {168u, 296u}}) {
    EXPECT_EQ(StartThrough([&](const Input* pInput, Output* pOutput) {
                // The record is freed when the lambda returns, so the driver may not keep a
                // pointer into it past the call.
                const auto record = Reshape(*pInput, shape.first, shape.second);
                return ZylDxxCreateDevice(reinterpret_cast<const Input*>(record.data()), pOutput);
              }),
              HResult::Ok)
        << "block of " << shape.first << ", tail of " << shape.second;
  }
}

TEST_F(CreateDeviceTest, RefusesARecordThatEndsInsideItsCallbackBlock) {
  EXPECT_EQ(StartThrough([](const Input* pInput, Output* pOutput) {
              auto record = Reshape(*pInput, 296, 0);
              // The record is cut to 64 bytes and its leading size rewritten to match, low byte
              // first, while the callback block was shaped as 296 bytes long. Creation must
              // compare the two before it reads the block.
              record = {record.begin(), record.begin() + 64};
              record[0] = std::byte{64};
              record[1] = std::byte{0};
              return ZylDxxCreateDevice(reinterpret_cast<const Input*>(record.data()), pOutput);
            }),
            HResult::InvalidArgument);
}

TEST_F(CreateDeviceTest, GivesAShortOutputTheSlotsThatFit) {
  // The host's record is really of full size, so the slot past byte 800 can be read here to show
  // that it was left null.
  constexpr uint32_t kHostSize = 800;
  EXPECT_EQ(StartThrough([&](const Input* pInput, Output* pOutput) {
              pOutput->size = kHostSize;
              const HResult result = ZylDxxCreateDevice(pInput, pOutput);
              EXPECT_EQ(pOutput->size, kHostSize);
              EXPECT_NE(pOutput->funcs.notifyInputViewHazard, nullptr);
              EXPECT_EQ(pOutput->funcs.getDecoderHandle, nullptr);
              return result;
            }),
            HResult::Ok);
}

TEST_F(CreateDeviceTest, WritesExactlyTheSlotsThatItServes) {
  // The table is copied as plain pointers, so slots can be walked by number. The first entry is
  // slot 3, which makes slot 17 element 14; the loop covers 130 entries, of which 37 must be null.
  std::array<void*, sizeof(ZylDxxDeviceFuncs) / sizeof(void*)> slots;
  std::memcpy(slots.data(), &ddi().Funcs(), sizeof slots);
  for (size_t slot = 3; slot <= 132; ++slot) {
    const bool reserved = slot == 17 || slot == 23 || slot == 24 || (slot >= 83 && slot <= 101) || slot == 103 ||
                          (slot >= 105 && slot <= 107) || slot == 118 || slot >= 123;
    EXPECT_EQ(slots[slot - 3] == nullptr, reserved) << "slot " << slot;
  }
}

TEST_F(CreateDeviceTest, AMissingRequiredCallbackStoresNothingAndAMissingOptionalOneKeepsTheLast) {
  // A first device has to exist, or there would be no earlier callbacks to compare with.
  host();
  const ZylDxxHostCallbacks before = DxxCallbacks();
  const auto without = [&](auto... callbacks) {
    return StartThrough([=](const Input* pInput, Output* pOutput) {
      Input input = *pInput;
      ((input.callbacks.*callbacks = nullptr), ...);
      return ZylDxxCreateDevice(&input, pOutput);
    });
  };
  using C = ZylDxxHostCallbacks;
  // blit is taken away as well, as a probe: if it is still the earlier one afterwards, the refusal
  // came before anything was stored.
  EXPECT_EQ(without(&C::unused4, &C::blit), HResult::InvalidArgument);
  EXPECT_EQ(DxxCallbacks().blit, before.blit);

  EXPECT_EQ(without(&C::registerSession, &C::blit), HResult::Ok);
  EXPECT_EQ(DxxCallbacks().registerSession, before.registerSession);
  EXPECT_EQ(DxxCallbacks().blit, nullptr);
}

// Those two callbacks are stored as they come, so a later host may take them away from a running device.
TEST_F(CreateDeviceTest, WithoutTheHostsBlitAndFillTheirUsersFail) {
  const auto pSurface = host().Upload(Noise(Format::Argb, 16, 16));
  SurfaceDxx& resource = *sim::D3d11Surface::Of(*pSurface).Resource();
  // The second start replaces the stored callbacks while the first device and its surface live on.
  ASSERT_EQ(StartThrough([](const Input* pInput, Output* pOutput) {
              Input input = *pInput;
              input.callbacks.blit = nullptr;
              input.callbacks.fill = nullptr;
              return ZylDxxCreateDevice(&input, pOutput);
            }),
            HResult::Ok);
  const RectF whole{0, 0, 16, 16};
  BltSrv& blits = device().GetBltSrv();
  EXPECT_EQ(blits.OSFill(device(), resource, whole, 0), Status::Fail);
  EXPECT_EQ(blits.OSBlt(device(), resource, resource, whole, whole, {}), Status::Fail);
  // The surface must still hold the uploaded noise, so neither failed call touched a pixel.
  EXPECT_THAT(pSurface->ReadBack(), SamePixels(Noise(Format::Argb, 16, 16)));
}

TEST_F(CreateDeviceTest, EveryFailingCallbackEndsInADeviceOrInACleanRefusal) {
  AllowAssertions();
  // The sweep spans the whole start, the host's part included, and a failed callback may surface
  // only as Fail.
  for (FailureSweep sweep(Failing::Callbacks); sweep.Next();) {
    EXPECT_THAT(sweep.Run(kernel(), [&] { return StartThrough(ZylDxxCreateDevice); }),
                testing::AnyOf(HResult::Ok, HResult::Fail));
  }
}

TEST_F(CreateDeviceTest, ADeviceThatFailsToStartLeavesTheLogChannelOfAnotherOpen) {
  host();
  AllowAssertions();
  // Writing an empty record is the probe: it answers Ok only while the channel is open.
  const auto channelIsOpen = [] {
    return TelemetryLog::WriteRecord(TelemetryCategory::Decode, 0, {}) == LogStatus::Ok;
  };
  ASSERT_TRUE(channelIsOpen());
  for (const Failing failing : {Failing::Allocations, Failing::Callbacks}) {
    for (FailureSweep sweep(failing); sweep.Next();) {
      // Either outcome of the start will do here; only the channel of the first device matters.
      static_cast<void>(sweep.Run(kernel(), [&] { return StartThrough(ZylDxxCreateDevice); }));
      ASSERT_TRUE(channelIsOpen());
    }
  }
}

TEST_F(CreateDeviceTest, EveryFailingAllocationEndsInADeviceOrInACleanRefusal) {
  AllowAssertions();
  uint32_t refusals = 0;
  for (FailureSweep sweep(Failing::Allocations); sweep.Next();) {
    // The sweep wraps the driver's entry alone, so that allocations made by the simulated host do
    // not fail.
    const HResult result = StartThrough([&](const Input* pInput, Output* pOutput) {
      return sweep.Run(kernel(), [&] { return ZylDxxCreateDevice(pInput, pOutput); });
    });
    refusals += result != HResult::Ok;
  }
  // Guards against a sweep that strikes nothing, with which each start would succeed and the test
  // prove little.
  EXPECT_GT(refusals, 20u);
}

}  // namespace
}  // namespace zyl::test
