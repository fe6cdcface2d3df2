// Asks the kernel-mode driver and the operating system for the facts that the adapter's description lacks.
#pragma once

#include <array>
#include <mutex>
#include <optional>
#include <string>

#include "core/resource_collector.h"

namespace zyl {

struct ChipsetInfo {
  uint32_t id = 0;
  uint32_t level = 0;
};

// The adapter's link to the system bus.
struct ConnectionInfo {
  uint32_t width = 0;
  uint32_t speed = 0;
  bool measured = false;  // false: the host's nominal values
};

struct MemoryUsage {
  std::optional<uint32_t> localMebibytes;
  std::optional<uint32_t> systemMebibytes;
};

struct MultiGpuInfo {
  bool enabled = false;
  uint32_t role = 0;  // 1 or 2, or 0 for none
  uint32_t gpuCount = 0;
};

class ResourceCollectorVista final : public ResourceCollector {
 public:
  explicit ResourceCollectorVista(AdapterDescription description);

  Status UpdateStaticDeviceInfo(Device& device) override;
  Status UpdateDynamicDeviceInfo(Device& device) override;
  BiosInfo GetBiosInfo() const override { return Read(m_bios); }
  MemoryType GetMemoryType() const override { return Read(m_memoryType); }
  bool IsVoltraneSupported() const override { return Read(m_voltraneSupported); }
  ChipsetInfo GetChipsetInfo() const { return Read(m_chipset); }

  std::optional<DisplayInfo> GetDisplayInfo(uint32_t display) const override;
  DisplaySize GetLargestDisplaySize() const override;
  uint32_t GetRefreshRate(Device& device, uint32_t display) const override;
  uint32_t GetTotalPixels(Device& device) const override;
  uint32_t GetTotalPixelRate(Device& device) const override;
  bool HasStereoDisplay(Device& device) const override;
  uint32_t GetDisplayCount(Device& device) const;
  uint32_t GetOverlayCount(Device& device) const override;

  std::optional<ClockLevel> GetClocks(Device& device) const override;
  std::optional<ClockLevel> GetClockLimits(Device& device) const;
  std::optional<StateClocks> GetHighDefinitionClocks(Device& device) const override;
  std::optional<StateClocks> GetDualStreamClocks(Device& device) const override;

  // Without a device it goes through the maker's escape library.
  ConnectionInfo GetConnection(Device* device) const;
  std::optional<MemoryUsage> GetMemoryUsage(Device& device) const;
  std::optional<MultiGpuInfo> GetMultiGpuInfo(Device& device) const;
  bool IsHybridActive(Device& device) const;
  bool SupportsProfiles(Device& device) const;

  OsVersion GetOsVersion() const override;
  bool IsServicePackZero() const;
  bool IsWow64() const override;
  bool IsXenHypervisor() const override;
  bool IsDwmCompositionEnabled() const override;
  uint32_t GetProcessId() const override { return m_processId; }
  const std::string& GetProcessImagePath() const override { return m_imagePath; }

 private:
  struct Display {
    DisplayInfo info;
    uint32_t order = 0;  // its place among the active displays
  };
  using Displays = std::array<Display, kMaxDisplays>;

  template <typename Value>
  Value Read(const Value& member) const {
    std::scoped_lock lock(m_mutex);
    return member;
  }

  Status CopyBiosInfo(Device& device);
  Status CacheVoltraneSupported(Device& device);
  Status CacheChipsetInfo(Device& device);
  Status RefreshDisplays(Device& device);
  uint32_t SumDisplayPixels() const;

  const uint32_t m_processId;
  const std::string m_imagePath;

  // Every device start, and the feature manager's thread, may renew these.
  mutable std::mutex m_mutex;
  BiosInfo m_bios;
  MemoryType m_memoryType = MemoryType::Unknown;
  bool m_voltraneSupported = false;
  ChipsetInfo m_chipset;
  Displays m_displays{};
};

// Of a host's pixel format; 0 for one that is not known.
uint32_t GetBitsPerPixel(uint32_t hostFormat);

}  // namespace zyl
