/*
 * Holds one process-wide set of host callbacks, filled by StoreDxxCallbacks under a mutex and read
 * through DxxCallbacks.
 */
#include "host/d3d11/host_callbacks.h"

#include <mutex>

#include "host/common/callback_slots.h"

namespace zyl {
namespace {

using Callbacks = ZylDxxHostCallbacks;

std::mutex g_storeMutex;
CallbackSlots<Callbacks> g_slots;

}  // namespace

bool StoreDxxCallbacks(const Callbacks& callbacks) {
  using C = Callbacks;
  std::scoped_lock lock(g_storeMutex);
  // The required group goes first, so a missing entry ends the call before the other groups are
  // touched. The slots named unused are required as well.
  if (!g_slots
           .StoreIfAllGiven<&C::escape, &C::unused1, &C::queryDeviceState, &C::unused2, &C::unused3,
                            &C::createAllocation, &C::destroyAllocation, &C::unused4, &C::unused5, &C::createResource,
                            &C::destroyResource, &C::lock, &C::unlock, &C::createContext, &C::destroyContext, &C::flush,
                            &C::makeRoom, &C::allocateCommands, &C::advanceCommands, &C::addPatchEntry>(callbacks))
    return false;
  // No check is made on these five, so code that calls them has to test for null first, as the
  // blit, fill and access helpers do.
  g_slots.Store<&C::blit, &C::fill, &C::beginAccess, &C::endAccess, &C::placeAllocations>(callbacks);
  g_slots
      .StoreIfGiven<&C::queryCommandBuffer, &C::createSyncObject, &C::signalSyncObject, &C::waitForSyncObject,
                    &C::destroySyncObject, &C::registerSession, &C::releaseSharedContext, &C::sendSchedulerParameters>(
          callbacks);
  return true;
}

const Callbacks& DxxCallbacks() { return g_slots.Get(); }

}  // namespace zyl
