/*
 * Answers power queries from the system facts and passes power notices to listeners. A
 * notification object enters itself in a shared, locked list when built and leaves it when
 * destroyed.
 */
#include "platform/power.h"

#include <algorithm>
#include <vector>

#include "platform/posix/stand_in.h"

namespace zyl::platform {
namespace {

class PosixPowerNotification;
using Listeners = Locked<std::vector<const PosixPowerNotification*>>;

class PosixPowerNotification final : public PowerNotification {
 public:
  PosixPowerNotification(const Guid& setting, Callback callback, void* context)
      : m_setting(setting), m_callback(callback), m_context(context) {
    Listeners()->push_back(this);
  }
  // Waits for the list's lock, so the object cannot go while another thread is sending it a
  // notice.
  ~PosixPowerNotification() override { std::erase(*Listeners(), this); }

  void Tell(const Guid& setting, std::span<const std::byte> data) const {
    if (setting == m_setting) m_callback(m_context, setting, data);
  }

 private:
  Guid m_setting;
  Callback m_callback;
  void* m_context;
};

}  // namespace

PowerStatus QueryPowerStatus() { return Facts()->power; }

std::optional<Guid> ActivePowerScheme() { return Facts()->powerScheme; }

std::optional<uint32_t> ReadPowerValueIndex(const Guid&, const Guid&, const Guid&, bool onAcPower) {
  Facts facts;
  // The GUIDs are ignored: one index per power source answers for any setting.
  return onAcPower ? facts->acPowerValueIndex : facts->dcPowerValueIndex;
}

std::unique_ptr<PowerNotification> PowerNotification::Register(const Guid& setting, Callback callback, void* context) {
  // An empty optional equals no GUID, so by default nothing is refused.
  if (Facts()->refusedPowerSetting == setting) return nullptr;
  return std::make_unique<PosixPowerNotification>(setting, callback, context);
}

void control::SendPowerNotice(const Guid& setting, std::span<const std::byte> data) {
  Listeners listeners;
  // Callbacks run under the list's lock, so they must not register or drop a notification.
  for (const PosixPowerNotification* listener : *listeners) listener->Tell(setting, data);
}

}  // namespace zyl::platform
