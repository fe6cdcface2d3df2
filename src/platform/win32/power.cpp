#include "platform/power.h"

#include <bit>
#include "platform/win32/win32.h"

namespace zyl::platform {
namespace {

constexpr char kPowerLibrary[] = "powrprof.dll";

class Win32PowerNotification final : public PowerNotification {
 public:
  Win32PowerNotification(Callback callback, void* context) : m_callback(callback), m_context(context) {}
  ~Win32PowerNotification() override {
    if (m_registration) m_unregister(m_registration);
  }

  bool Register(const Guid& setting) {
    constexpr DWORD kByCallback = 2;
    const SystemFunction<DWORD WINAPI(const Guid*, DWORD, void*, void**)> subscribe(kPowerLibrary,
                                                                                    "PowerSettingRegisterNotification");
    return subscribe && m_unregister &&
           subscribe(&setting, kByCallback, &m_recipient, &m_registration) == ERROR_SUCCESS;
  }

 private:
  static ULONG CALLBACK OnNotice(void* context, ULONG /*kind*/, const POWERBROADCAST_SETTING* notice) {
    const auto* self = static_cast<Win32PowerNotification*>(context);
    if (self && notice) {
      self->m_callback(self->m_context, std::bit_cast<Guid>(notice->PowerSetting),
                       std::as_bytes(std::span(notice->Data, notice->DataLength)));
    }
    return ERROR_SUCCESS;
  }

  struct Recipient {
    decltype(&OnNotice) callback;
    void* context;
  };

  Callback m_callback;
  void* m_context;
  Recipient m_recipient{&OnNotice, this};
  SystemFunction<DWORD WINAPI(void*)> m_unregister{kPowerLibrary, "PowerSettingUnregisterNotification"};
  void* m_registration = nullptr;
};

}  // namespace

PowerStatus QueryPowerStatus() {
  SYSTEM_POWER_STATUS status{};
  return GetSystemPowerStatus(&status) ? PowerStatus{status.ACLineStatus, status.BatteryLifePercent} : PowerStatus();
}

std::optional<Guid> ActivePowerScheme() {
  const SystemFunction<DWORD WINAPI(HKEY, Guid**)> getScheme(kPowerLibrary, "PowerGetActiveScheme");
  Guid* active = nullptr;
  if (!getScheme || getScheme(nullptr, &active) != ERROR_SUCCESS) return std::nullopt;
  const Guid scheme = *active;
  LocalFree(active);
  return scheme;
}

std::optional<uint32_t> ReadPowerValueIndex(const Guid& scheme, const Guid& subgroup, const Guid& setting,
                                            bool onAcPower) {
  const SystemFunction<DWORD WINAPI(HKEY, const Guid*, const Guid*, const Guid*, uint32_t*)> read(
      kPowerLibrary, onAcPower ? "PowerReadACValueIndex" : "PowerReadDCValueIndex");
  uint32_t index = 0;
  if (!read || read(nullptr, &scheme, &subgroup, &setting, &index) != ERROR_SUCCESS) return std::nullopt;
  return index;
}

std::unique_ptr<PowerNotification> PowerNotification::Register(const Guid& setting, Callback callback, void* context) {
  auto notification = std::make_unique<Win32PowerNotification>(callback, context);
  return notification->Register(setting) ? std::move(notification) : nullptr;
}

}  // namespace zyl::platform
