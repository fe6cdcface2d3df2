#include "host/d3d11/host_callbacks.h"

#include <mutex>

namespace zyl {
namespace {

using Callbacks = ZylDxxHostCallbacks;

std::mutex g_storeMutex;
Callbacks g_callbacks;

// Other devices may be calling the host meanwhile, so a slot is written only when it changes.
template <auto... kSlots>
void Store(const Callbacks& from) {
  const auto store = [](auto& slot, auto callback) {
    if (slot != callback) slot = callback;
  };
  (store(g_callbacks.*kSlots, from.*kSlots), ...);
}

template <auto... kSlots>
void StoreIfGiven(const Callbacks& from) {
  ((from.*kSlots ? Store<kSlots>(from) : void()), ...);
}

template <auto... kSlots>
bool StoreIfAllGiven(const Callbacks& from) {
  if (!(... && (from.*kSlots))) return false;
  Store<kSlots...>(from);
  return true;
}

}  // namespace

bool StoreDxxCallbacks(const Callbacks& callbacks) {
  using C = Callbacks;
  std::scoped_lock lock(g_storeMutex);
  if (!StoreIfAllGiven<&C::escape, &C::unused1, &C::queryDeviceState, &C::unused2, &C::unused3, &C::createAllocation,
                       &C::destroyAllocation, &C::unused4, &C::unused5, &C::createResource, &C::destroyResource,
                       &C::lock, &C::unlock, &C::createContext, &C::destroyContext, &C::flush, &C::makeRoom,
                       &C::allocateCommands, &C::advanceCommands, &C::addPatchEntry>(callbacks))
    return false;
  Store<&C::blit, &C::fill, &C::beginAccess, &C::endAccess, &C::placeAllocations>(callbacks);
  StoreIfGiven<&C::queryCommandBuffer, &C::createSyncObject, &C::signalSyncObject, &C::waitForSyncObject,
               &C::destroySyncObject, &C::registerSession, &C::releaseSharedContext, &C::sendSchedulerParameters>(
      callbacks);
  return true;
}

const Callbacks& DxxCallbacks() { return g_callbacks; }

}  // namespace zyl
