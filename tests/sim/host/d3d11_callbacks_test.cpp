/*
 * Locks and unlocks buffers through the host's callback table, as a driver would, and compares
 * each pointer with the picture's own mapping. The handles come from live resources, and the last
 * check uses one whose resource has been destroyed.
 */
#include "sim/host/d3d11/d3d11_callbacks.h"

#include <memory>
#include <vector>

#include "support/device_fixture.h"

namespace zyl::test {
namespace {

using D3d11CallbacksTest = DeviceTest;

TEST_F(D3d11CallbacksTest, ALockFindsEachResourceByItsWholeHandleAndNoneOnceItIsGone) {
  sim::D3d11Device& host = ddi();
  const ZylDxxHostCallbacks callbacks = sim::D3d11Device::Callbacks::Table();
  // More buffers than the host keeps recent lookups for, so that handles that share their low bits meet.
  std::vector<std::unique_ptr<sim::D3d11Resource>> buffers;
  for (uint32_t i = 0; i < 80; ++i) {
    buffers.push_back(std::make_unique<sim::D3d11Resource>(
        host, dxx::CreateResourceInput{.width = 64 + i, .height = 1, .bufferType = dxx::BufferType::Bitstream}));
  }
  const auto lock = [&](dxx::ResourceHandle resource) {
    const dxx::ResourceLock record{.resource = resource};
    return static_cast<uint8_t*>(callbacks.lock(&host, &record));
  };
  const auto unlock = [&](dxx::ResourceHandle resource) {
    const dxx::ResourceUnlock record{.resource = resource};
    return callbacks.unlock(&host, &record);
  };

  // By the second round the later buffers have pushed the earlier ones out of the recent lookups,
  // so handles must be found afresh.
  for (int round = 0; round < 2; ++round) {
    for (const auto& pBuffer : buffers) {
      EXPECT_EQ(lock(pBuffer->Handle()), (*pBuffer)[0].pPicture->MapIdle().planes.front().pData);
      EXPECT_EQ(unlock(pBuffer->Handle()), HResult::Ok);
    }
  }

  // The handle must be read first, as pop_back() destroys the buffer.
  const dxx::ResourceHandle gone = buffers.back()->Handle();
  buffers.pop_back();
  // The expected assertion must be announced before the lock that raises it; the lock then still
  // returns null.
  ExpectAssertion("resource " + sim::Hex(gone) + " with subresource 0 does not exist");
  EXPECT_EQ(lock(gone), nullptr);
}

}  // namespace
}  // namespace zyl::test
