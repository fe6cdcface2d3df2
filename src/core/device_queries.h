// Where the devices of an adapter send their answers to a debugging tool's queries.
#pragma once

namespace zyl {

class Adapter;
struct ZylEvent;

// Hears an answer with its value filled in. It runs under the event dispatcher's lock, so it must not send an event.
class DeviceQueryHandler {
 public:
  virtual ~DeviceQueryHandler() = default;
  virtual void HandleDeviceQuery(const ZylEvent& event) = 0;
};

// One handler for each adapter; null takes it away, which its owner does before either goes.
void SetDeviceQueryHandler(const Adapter& adapter, DeviceQueryHandler* pHandler);
// Null when nobody listens.
DeviceQueryHandler* GetDeviceQueryHandler(const Adapter& adapter);

}  // namespace zyl
