/*
 * Keeps one copy of the host's callbacks for the process and replaces four overlay callbacks in
 * the host's own block with forwarders. A forwarder looks its slot up in the kept copy through
 * HostCalls, and so ends in the function that the host supplied.
 */
#include "host/d3d9/host_callbacks.h"

#include <mutex>

#include "host/common/callback_slots.h"

namespace zyl {
namespace {

using C = VistaHostCallbacks;

// Guards storing only; VistaCallbacks reads without it.
std::mutex g_storeMutex;
CallbackSlots<C> g_slots;

template <auto kSlot>
d3d9::Error Forward(d3d9::HostDevice device, uint32_t overlay, const void* pRecord, OverlayReply* pReply) {
  return HostCalls(device).Call(kSlot, overlay, pRecord, pReply);
}

// A block that comes a second time holds the forwarder already, which must not be made to call itself.
template <auto kSlot>
void StoreAndForward(C& block) {
  // A callback that the host left out stays null in its block. The original must be stored before
  // the slot is overwritten, or the kept copy would hold the forwarder.
  if (!(block.*kSlot) || block.*kSlot == &Forward<kSlot>) return;
  g_slots.Store<kSlot>(block);
  block.*kSlot = &Forward<kSlot>;
}

}  // namespace

void StoreVistaCallbacks(VistaHostCallbacks& block) {
  std::scoped_lock lock(g_storeMutex);
  g_slots.Store<&C::getDevice, &C::escape>(block);
  g_slots
      .StoreIfGiven<&C::createSurface, &C::destroySurface, &C::lock, &C::unlock, &C::fill, &C::blit, &C::querySurface,
                    &C::setColorConversion, &C::allocateCommands, &C::flush, &C::addPatch, &C::advanceCommands,
                    &C::createContext, &C::destroyContext, &C::createSemaphore, &C::destroySemaphore,
                    &C::waitForSemaphores, &C::markSurface, &C::addPatchEx, &C::getFreeWords, &C::acquireSurface,
                    &C::query, &C::addWidePatch, &C::createContextEx, &C::convertColors, &C::sendEngineHints>(block);
  // Here the presence of one callback decides whether others are taken: destroyContext for the
  // semaphore signal, query for the two session calls.
  if (block.destroyContext) g_slots.Store<&C::signalSemaphores>(block);
  if (block.query) g_slots.Store<&C::openSession, &C::closeSession>(block);

  StoreAndForward<&C::createOverlay>(block);
  StoreAndForward<&C::destroyOverlay>(block);
  StoreAndForward<&C::updateOverlay>(block);
  StoreAndForward<&C::flipOverlay>(block);
}

const VistaHostCallbacks& VistaCallbacks() { return g_slots.Get(); }

}  // namespace zyl
