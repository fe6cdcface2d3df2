#include "host/common/adapter/resource_collector_vista.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/adapter/host_services.h"
#include "core/device.h"
#include "core/power/voltrane_interface.h"
#include "platform/displays.h"
#include "platform/process.h"
#include "runtime/check.h"
#include "runtime/text.h"
#include "runtime/utility.h"
#include "zyl/bits.h"
#include "zyl/escape_adapter.h"
#include "zyl/escape_power.h"

namespace zyl {
namespace {

constexpr size_t kMaxImagePath = 1023;

// A shorter text matches the first name that it begins.
MemoryType ParseMemoryType(std::string_view text) {
  constexpr std::pair<std::string_view, MemoryType> kNames[] = {
      {"DDR2", MemoryType::Ddr2},   {"DDR3", MemoryType::Ddr3},   {"DDR4", MemoryType::Ddr4},
      {"GDDR2", MemoryType::Gddr2}, {"GDDR3", MemoryType::Gddr3}, {"GDDR4", MemoryType::Gddr4},
      {"GDDR5", MemoryType::Gddr5}, {"HBM", MemoryType::Hbm},
  };
  for (auto [name, type] : kNames) {
    if (name.starts_with(text)) return type;
  }
  return MemoryType::Unknown;
}

// The field's last byte counts as its terminator.
std::string TextOf(std::span<const char> field) { return std::string(TerminatedText(field.first(field.size() - 1))); }

std::optional<ClockLevel> GetCachedClocks(const Device& device) {
  return GetAdapterClockLevel(device, device.GetAdapter().GetEvents().GetPowerLevel());
}

std::optional<StateClocks> QueryStateClocks(Device& device, KestoPowerState state) {
  const auto reply = device.Query(ClockLevelsQuery{.powerState = ToUnderlying(state)});
  if (!reply) return std::nullopt;
  const PowerStateClocks& clocks = reply->clocks;
  return StateClocks{clocks.maxEngineClock, clocks.maxMemoryClock, clocks.videoClock, clocks.decodeClock};
}

std::optional<ConnectionQuery::Reply> QueryConnectionWithoutDevice() {
  using ExtEscape =
      int32_t(const char* display, uint32_t inputSize, const void* input, uint32_t outputSize, void* output);
  const auto library = Utility::LoadDynamicLibrary("quendal64.dll");
  ExtEscape* escape = library ? library->Find<ExtEscape>("Dravmon_ExtEscapeExA") : nullptr;
  if (!escape) return std::nullopt;

  // This road takes the records without their first word.
  for (const platform::DisplayDevice& display : platform::EnumerateDisplays()) {
    if (!display.attachedToDesktop) continue;
    const ConnectionQuery request;
    ConnectionQuery::Reply reply;
    const auto input = BytesOf(request).subspan(kUncountedEscapeBytes);
    const auto output = WritableBytesOf(reply).subspan(kUncountedEscapeBytes);
    const int32_t result =
        escape(display.name.c_str(), Low32(input.size()), input.data(), Low32(output.size()), output.data());
    if (result == 0) return reply;
    if (result > 0) break;
  }
  return std::nullopt;
}

// Sums over the paths up to the first that has no refresh rate.
template <typename Measure>
uint32_t SumOverPaths(const Device& device, Measure measure) {
  uint64_t sum = 0;
  for (const DisplayPath& path : device.GetAdapter().GetEvents().GetDisplayPaths()) {
    if (path.refreshRate == 0) break;
    sum += measure(uint64_t{path.width} * path.height, path.refreshRate);
  }
  return Low32(sum);
}

}  // namespace

ResourceCollectorVista::ResourceCollectorVista(AdapterDescription description)
    : ResourceCollector(std::move(description)),
      m_processId(platform::CurrentProcessId()),
      m_imagePath(Utility::GetProcessImageName().substr(0, kMaxImagePath)) {}

Status ResourceCollectorVista::UpdateStaticDeviceInfo(Device& device) {
  ZYL_CHECK(CopyBiosInfo(device) == Status::Ok, "Failed to load BIOS info");
  SupportsProfiles(device);
  ZYL_CHECK(CacheVoltraneSupported(device) == Status::Ok, "Failed to load Voltrane support flag");
  return ToStatus(ZYL_CHECK(CacheChipsetInfo(device) == Status::Ok, "Failed to load chipset info"));
}

Status ResourceCollectorVista::UpdateDynamicDeviceInfo(Device& device) {
  return ToStatus(ZYL_CHECK(RefreshDisplays(device) == Status::Ok, "Failed to load desktop info"));
}

Status ResourceCollectorVista::CopyBiosInfo(Device& device) {
  const auto reply = device.Query(BiosInfoQuery{});
  if (!reply) return Status::Fail;
  std::scoped_lock lock(m_mutex);
  m_bios = {TextOf(reply->version), TextOf(reply->date), TextOf(reply->partNumber)};
  if (reply->flags & BiosInfoReply::kHasMemoryType) m_memoryType = ParseMemoryType(TerminatedText(reply->memoryType));
  return Status::Ok;
}

Status ResourceCollectorVista::CacheVoltraneSupported(Device& device) {
  const auto reply = device.Query(PowerQueryRecord{.topic = PowerQueryRecord::Topic::VoltraneSupport});
  if (!reply) return Status::Fail;
  std::scoped_lock lock(m_mutex);
  m_voltraneSupported = reply->supported == 1;
  return Status::Ok;
}

Status ResourceCollectorVista::CacheChipsetInfo(Device& device) {
  const auto reply = device.Query(ChipsetQuery{});
  if (!reply) return Status::Fail;
  std::scoped_lock lock(m_mutex);
  m_chipset.id = reply->chipsetId;
  if (reply->flags & ChipsetReply::kLevel1) m_chipset.level = 1;
  if (reply->flags & ChipsetReply::kLevel2) m_chipset.level = 2;
  return Status::Ok;
}

// The result is that of the last display that answered.
Status ResourceCollectorVista::RefreshDisplays(Device& device) {
  constexpr uint32_t kAllFieldsAsked = 0x1F;
  Displays displays = Read(m_displays);
  Status status = Status::Fail;
  uint32_t activeCount = 0;
  for (uint32_t index = 0; index < kMaxDisplays; ++index) {
    auto& [info, order] = displays[index];
    order = 0;
    info.flags |= kAllFieldsAsked;
    const auto reply = device.Query(DisplayStateQuery{.display = index});
    if (!reply) continue;
    if (reply->active) order = activeCount++;
    status = ToStatus(reply->quarterTurns < 4);
    if (status == Status::Ok) info.rotation = 90 * reply->quarterTurns;
    info.width = reply->width;
    info.height = reply->height;
    if (reply->pixelFormat != 0) info.bitsPerPixel = GetBitsPerPixel(reply->pixelFormat);
  }
  std::scoped_lock lock(m_mutex);
  m_displays = displays;
  return status;
}

std::optional<DisplayInfo> ResourceCollectorVista::GetDisplayInfo(uint32_t display) const {
  return display < kMaxDisplays ? std::optional(Read(m_displays[display].info)) : std::nullopt;
}

DisplaySize ResourceCollectorVista::GetLargestDisplaySize() const {
  DisplaySize size;
  for (const Display& display : Read(m_displays))
    size = {std::max(size.width, display.info.width), std::max(size.height, display.info.height)};
  return size;
}

uint32_t ResourceCollectorVista::GetRefreshRate(Device& device, uint32_t display) const {
  if (display >= kMaxDisplays) return 0;
  const std::vector<DisplayPath> paths = device.GetAdapter().GetEvents().GetDisplayPaths();
  const uint32_t order = Read(m_displays[display].order);
  return order < paths.size() ? paths[order].refreshRate : 0;
}

uint32_t ResourceCollectorVista::SumDisplayPixels() const {
  uint32_t sum = 0;
  for (const Display& display : Read(m_displays)) sum += display.info.width * display.info.height;
  return sum;
}

uint32_t ResourceCollectorVista::GetTotalPixels(Device& device) const {
  const uint32_t sum = SumOverPaths(device, [](uint64_t pixels, uint32_t) { return pixels; });
  return sum != 0 ? sum : SumDisplayPixels();
}

uint32_t ResourceCollectorVista::GetTotalPixelRate(Device& device) const {
  const uint32_t sum = SumOverPaths(device, [](uint64_t pixels, uint32_t rate) { return pixels * rate / 60; });
  return sum != 0 ? sum : SumDisplayPixels();
}

bool ResourceCollectorVista::HasStereoDisplay(Device& device) const {
  const std::vector<DisplayPath> paths = device.GetAdapter().GetEvents().GetDisplayPaths();
  return std::any_of(paths.begin(), paths.end(),
                     [](const DisplayPath& path) { return path.flags & DisplayPath::kStereo; });
}

uint32_t ResourceCollectorVista::GetDisplayCount(Device& device) const {
  const auto reply = device.Query(DisplayLimitsQuery{});
  return reply ? reply->displayCount : 0;
}

uint32_t ResourceCollectorVista::GetOverlayCount(Device& device) const {
  const auto reply = device.Query(DisplayLimitsQuery{});
  return reply ? reply->overlayCount : 0;
}

std::optional<ClockLevel> ResourceCollectorVista::GetClocks(Device& device) const {
  if (device.UsesCachedClocks()) {
    const auto level = GetCachedClocks(device);
    if (!level) return std::nullopt;
    AFSDebugPrint("GetCachedClocks provided value pEngClk : %ldMHz\n", static_cast<long>(level->engine));
    AFSDebugPrint("GetCachedClocks provided valu pMemClk: %ldMHz\n", static_cast<long>(level->memory));
    const uint32_t factor = HasPowerLevelsInMegahertz() ? kClockUnitsPerMegahertz : 1;
    return ClockLevel{level->engine * factor, level->memory * factor};
  }

  ClocksReply reply;
  const uint32_t result = device.Send(ClocksQuery{}, reply);
  if (result == kEscapeOk) return ClockLevel{reply.engineClock, reply.memoryClock};
  const auto sensors = result == kEscapeNotSupported ? device.Query(ClockSensorsQuery{}) : std::nullopt;
  if (!sensors) return std::nullopt;
  return ClockLevel{sensors->engineMegahertz * kClockUnitsPerMegahertz,
                    sensors->memoryMegahertz * kClockUnitsPerMegahertz};
}

std::optional<ClockLevel> ResourceCollectorVista::GetClockLimits(Device& device) const {
  const auto reply = device.Query(ClockLimitsQuery{});
  return reply ? std::optional(ClockLevel{reply->engineClock, reply->memoryClock}) : std::nullopt;
}

std::optional<StateClocks> ResourceCollectorVista::GetHighDefinitionClocks(Device& device) const {
  return QueryStateClocks(device, KestoPowerState::HighDefinition);
}

// A kernel-mode driver that manages the power itself gives no more than the clocks in force.
std::optional<StateClocks> ResourceCollectorVista::GetDualStreamClocks(Device& device) const {
  auto clocks = QueryStateClocks(device, KestoPowerState::DualStream);
  if (!clocks || !PowerEscapeQuerySupport(device)) return clocks;

  std::optional<ClockLevel> limit;
  if (device.UsesCachedClocks())
    limit = GetCachedClocks(device);
  else if (const auto current = QueryStateClocks(device, KestoPowerState::None))
    limit = {current->engine, current->memory};
  if (limit) {
    clocks->engine = std::min(clocks->engine, limit->engine);
    clocks->memory = std::min(clocks->memory, limit->memory);
  }
  return clocks;
}

ConnectionInfo ResourceCollectorVista::GetConnection(Device* device) const {
  if (const auto reply = device ? device->Query(ConnectionQuery{}) : QueryConnectionWithoutDevice())
    return {reply->width, reply->speed, true};
  return {GetDescription().connectionWidth, GetDescription().connectionSpeed, false};
}

std::optional<MemoryUsage> ResourceCollectorVista::GetMemoryUsage(Device& device) const {
  const auto reply = device.Query(MemoryUsageQuery{});
  if (!reply) return std::nullopt;
  MemoryUsage usage;
  if (reply->flags & MemoryUsageReply::kHasLocal) usage.localMebibytes = reply->localMebibytes;
  if (reply->flags & MemoryUsageReply::kHasSystem) usage.systemMebibytes = reply->systemMebibytes;
  return usage;
}

std::optional<MultiGpuInfo> ResourceCollectorVista::GetMultiGpuInfo(Device& device) const {
  const auto reply = device.Query(MultiGpuQuery{.flags = device.IsLinkedDevice() ? MultiGpuQuery::kLinkedDevice : 0});
  if (!reply) return std::nullopt;
  return MultiGpuInfo{reply->enabled == 1, reply->role <= 2 ? reply->role : 0, reply->gpuCount};
}

bool ResourceCollectorVista::IsHybridActive(Device& device) const {
  const auto reply = device.Query(HybridStateQuery{});
  return reply && reply->active == 1;
}

bool ResourceCollectorVista::SupportsProfiles(Device& device) const {
  const auto reply = device.Query(ProfileSupportQuery{});
  return reply && reply->supported != 0;
}

OsVersion ResourceCollectorVista::GetOsVersion() const {
  if (platform::IsWindowsVersion(6, 0)) return OsVersion::Windows6_0;
  if (platform::IsWindowsVersion(6, 1)) return OsVersion::Windows6_1;
  if (platform::IsWindowsVersion(6, 2)) return OsVersion::Windows6_2;
  return platform::IsWindowsVersion(10, 0) ? OsVersion::Windows10 : OsVersion::Windows6_2;
}

bool ResourceCollectorVista::IsServicePackZero() const { return platform::IsServicePackZero(); }

bool ResourceCollectorVista::IsWow64() const { return platform::IsWow64(); }

bool ResourceCollectorVista::IsDwmCompositionEnabled() const { return platform::IsDesktopCompositionEnabled(); }

// A hypervisor that poses as another moves its own leaves further up.
bool ResourceCollectorVista::IsXenHypervisor() const {
  constexpr std::string_view kSignature = "XenVMMXenVMM";
  for (uint32_t leaf = 0x40000000; leaf < 0x40010000; leaf += 0x100) {
    const std::array<uint32_t, 4> answer = platform::Cpuid(leaf);
    if (answer[0] >= leaf + 2 && std::memcmp(&answer[1], kSignature.data(), kSignature.size()) == 0) return true;
  }
  return false;
}

}  // namespace zyl
