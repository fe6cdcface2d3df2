#include "platform/graphics_kernel.h"

#include "platform/win32/win32.h"
// It needs the Windows headers before it.
#include <setupapi.h>

#include <algorithm>
#include <array>

namespace zyl::platform {
namespace {

// The toolchain has no header for the graphics kernel, so its few records are declared here.
using AdapterHandle = uint32_t;

struct AdapterList {
  struct Entry {
    AdapterHandle adapter;
    LUID luid;
    uint32_t sourceCount;
    BOOL precisePresentRegions;
  };
  uint32_t count = 0;
  std::array<Entry, 16> entries{};
};

struct OpenByLuid {
  LUID luid;
  AdapterHandle adapter = 0;
};

struct OpenByDisplayName {
  std::array<char16_t, 32> name{};
  AdapterHandle adapter = 0;
  LUID luid{};
  uint32_t sourceId = 0;
};

struct AdapterQuery {
  enum class Kind : uint32_t { PrivateInfo = 0, Address = 6 };
  AdapterHandle adapter;
  Kind kind;
  void* data;
  uint32_t size;
};

struct DriverEscape {
  AdapterHandle adapter;
  uint32_t device = 0;
  uint32_t kind = 0;  // private to the driver
  uint32_t flags = 0;
  void* data;
  uint32_t size;
  uint32_t context = 0;
};

template <typename Record>
bool Call(const char* name, Record&& record) {
  const SystemFunction<LONG WINAPI(void*)> function("gdi32.dll", name);
  return function && function(&record) >= 0;
}

bool Query(AdapterHandle adapter, AdapterQuery::Kind kind, void* data, size_t size) {
  return Call("D3DKMTQueryAdapterInfo", AdapterQuery{adapter, kind, data, static_cast<uint32_t>(size)});
}

bool Close(AdapterHandle adapter) { return Call("D3DKMTCloseAdapter", adapter); }

std::optional<LUID> FindAdapter(PciLocation location) {
  AdapterList list;
  if (!Call("D3DKMTEnumAdapters", list)) return std::nullopt;
  std::optional<LUID> found;
  for (const auto& entry : std::span(list.entries).first(std::min<size_t>(list.count, list.entries.size()))) {
    PciLocation address;
    if (!found && Query(entry.adapter, AdapterQuery::Kind::Address, &address, sizeof address) && address == location)
      found = entry.luid;
    Close(entry.adapter);
  }
  return found;
}

class Win32KernelAdapter final : public KernelAdapter {
 public:
  explicit Win32KernelAdapter(AdapterHandle adapter) : m_adapter(adapter) {}
  ~Win32KernelAdapter() override { Close(m_adapter); }

  bool QueryPrivateInfo(std::span<std::byte> info) override {
    return Query(m_adapter, AdapterQuery::Kind::PrivateInfo, info.data(), info.size());
  }
  bool Escape(std::span<std::byte> data) override {
    return Call("D3DKMTEscape",
                DriverEscape{.adapter = m_adapter, .data = data.data(), .size = static_cast<uint32_t>(data.size())});
  }

 private:
  AdapterHandle m_adapter;
};

}  // namespace

std::optional<std::string> FindDisplayDriverKey(PciLocation location) {
  constexpr GUID kDisplayClass = {0x4D36E968, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
  HDEVINFO devices = SetupDiGetClassDevsA(&kDisplayClass, nullptr, nullptr, DIGCF_PRESENT);
  if (devices == INVALID_HANDLE_VALUE) return std::nullopt;

  SP_DEVINFO_DATA device{.cbSize = sizeof device};
  auto read = [&](DWORD property, auto& value) {
    return SetupDiGetDeviceRegistryPropertyA(devices, &device, property, nullptr, reinterpret_cast<BYTE*>(&value),
                                             sizeof value, nullptr);
  };
  std::optional<std::string> found;
  for (DWORD index = 0; !found && SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
    uint32_t bus = 0;
    uint32_t address = 0;
    std::array<char, 200> key{};
    if (read(SPDRP_BUSNUMBER, bus) && read(SPDRP_ADDRESS, address) &&
        location == PciLocation{bus, address >> 16, address & 0xFFFF} && read(SPDRP_DRIVER, key))
      found.emplace(key.begin(), std::ranges::find(key, '\0'));
  }
  SetupDiDestroyDeviceInfoList(devices);
  return found;
}

std::unique_ptr<KernelAdapter> KernelAdapter::Open(PciLocation location) {
  const std::optional<LUID> luid = FindAdapter(location);
  if (!luid) return nullptr;
  OpenByLuid open{*luid};
  return Call("D3DKMTOpenAdapterFromLuid", open) ? std::make_unique<Win32KernelAdapter>(open.adapter) : nullptr;
}

std::optional<DisplaySource> QueryDisplaySource(const std::string& displayName) {
  OpenByDisplayName open;
  std::copy_n(displayName.begin(), std::min(displayName.size(), open.name.size() - 1), open.name.begin());
  if (!Call("D3DKMTOpenAdapterFromGdiDisplayName", open)) return std::nullopt;
  return DisplaySource{open.sourceId, Close(open.adapter)};
}

}  // namespace zyl::platform
