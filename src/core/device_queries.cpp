/*
 * Keeps one process-wide table from adapter to query handler. A mutex guards each change and
 * lookup, but is released before a caller uses the handler.
 */
#include "core/device_queries.h"

#include <map>
#include <mutex>

namespace zyl {
namespace {

struct Handlers {
  std::mutex mutex;
  std::map<const Adapter*, DeviceQueryHandler*> byAdapter;
};

Handlers& TheHandlers() {
  // Built on the first call, which C++ guarantees to happen once even when threads race.
  static Handlers handlers;
  return handlers;
}

}  // namespace

void SetDeviceQueryHandler(const Adapter& adapter, DeviceQueryHandler* pHandler) {
  Handlers& handlers = TheHandlers();
  std::scoped_lock lock(handlers.mutex);
  if (pHandler)
    handlers.byAdapter[&adapter] = pHandler;
  else
    handlers.byAdapter.erase(&adapter);
}

DeviceQueryHandler* GetDeviceQueryHandler(const Adapter& adapter) {
  Handlers& handlers = TheHandlers();
  std::scoped_lock lock(handlers.mutex);
  const auto found = handlers.byAdapter.find(&adapter);
  return found != handlers.byAdapter.end() ? found->second : nullptr;
}

}  // namespace zyl
