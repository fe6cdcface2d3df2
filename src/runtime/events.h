// Broadcasts of state changes to those who registered for them.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "runtime/mutex.h"
#include "runtime/table.h"

namespace zyl {

class Device;

enum class EventType : uint32_t {
  VideoProcessorBlt = 0,
  DecoderEndFrame = 1,
  DecoderCreateDestroy = 3,
  Escape = 4,
  // From a debugging tool; the data is the value.
  SetDecodeTossPoints = 16,
  SetEncodeTossPoints = 17,
  SetBltTossPoints = 18,
  GetDecodeTossPoints = 19,
  GetEncodeTossPoints = 20,
  GetBltTossPoints = 21,
  SetFirmwareLog = 22,
  GetFirmwareLog = 23,
  ToolAttached = 28,
  ControlNotice = 30,  // from the control centre or the underlay
  CapabilityNotice = 31,
  PowerNotice = 32,
};
inline constexpr uint32_t kEventTypeCount = 33;

struct ZylEvent {
  // The data of a host call's two events.
  static constexpr uint64_t kBefore = 1;
  static constexpr uint64_t kAfter = 0;

  EventType type = EventType::VideoProcessorBlt;
  Device* device = nullptr;  // null reaches every registration, with that registration's device filled in
  uint64_t data = 0;
};

// Whoever registers must unregister before it is destroyed.
class ZylEventReceiver {
 public:
  static constexpr uint32_t kNoId = 0xFFFFFFFF;

  ZylEventReceiver() { m_ids.fill(kNoId); }
  ZylEventReceiver(const ZylEventReceiver&) = delete;
  ZylEventReceiver& operator=(const ZylEventReceiver&) = delete;
  virtual ~ZylEventReceiver() = default;

  // Runs on the sender's thread under the dispatcher's lock, so it must not wait for another sender.
  virtual void HandleEvent(const ZylEvent& event) = 0;

  // The receiver's place in the dispatcher's table for that type.
  uint32_t GetReceiverId(EventType type) const;
  void SetReceiverId(uint32_t id, EventType type);

 private:
  std::array<uint32_t, kEventTypeCount> m_ids{};
};

// One per process, from the first attach of the library to the last detach.
class ZylEventDispatcher {
 public:
  static void CreateInstance();
  static void DestroyInstance();

  static void RegisterEvent(ZylEventReceiver& receiver, Device* device, EventType type);
  static void UnRegisterEvent(ZylEventReceiver& receiver, Device* device, EventType type);
  static void DispatchEvent(const ZylEvent& event);

 private:
  struct ReceiverEntry {
    ZylEventReceiver* receiver = nullptr;
    ZylTable<Device*> registrations;
  };
  using ReceiverTable = ZylTable<ReceiverEntry>;

  static ZylEventDispatcher* GetInstance();
  static ReceiverTable* FindTable(EventType type);
  static ReceiverEntry* FindEventReciever(ReceiverTable& table, const ZylEventReceiver& receiver, EventType type);

  std::array<ReceiverTable, kEventTypeCount> m_tables;
};

// Brackets a host call: holds the device's lock, and sends the event before and after when `dispatch` is set.
class [[nodiscard]] HostCallEvent {
 public:
  HostCallEvent(Mutex& deviceLock, EventType type, Device* device, bool dispatch = true);
  ~HostCallEvent();

 private:
  std::scoped_lock<Mutex> m_lock;
  ZylEvent m_event;
  bool m_dispatch;
};

}  // namespace zyl
