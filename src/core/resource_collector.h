// The adapter's one source of facts about the chip, the system and the displays.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "core/adapter/adapter_description.h"
#include "core/adapter/chip_family.h"
#include "runtime/status.h"

namespace zyl {

class Device;
enum class PlaneFormat : uint32_t;

enum class OsVersion : uint32_t { Windows6_0 = 3, Windows6_1 = 4, Windows6_2 = 5, Windows10 = 6 };

enum class MemoryType : uint32_t {
  Unknown = 0,
  Ddr2 = 1,
  Ddr3 = 2,
  Gddr2 = 4,
  Gddr3 = 8,
  Gddr4 = 16,
  Gddr5 = 32,
  Hbm = 64,
  Ddr4 = 128,
};

struct BiosInfo {
  std::string version;
  std::string date;
  std::string partNumber;
};

struct DisplayInfo {
  uint32_t flags = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bitsPerPixel = 0;
  uint32_t rotation = 0;  // degrees
  bool valid = true;
};

struct DisplaySize {
  uint32_t width = 0;
  uint32_t height = 0;
};

// The clocks that belong to one power state of the decode engine, in units of 10 kHz.
struct StateClocks {
  uint32_t engine = 0;
  uint32_t memory = 0;
  uint32_t video = 0;
  uint32_t decode = 0;
};

// The base answers from the adapter's description. What must be asked of the kernel-mode driver or the operating
// system is the host layer's.
class ResourceCollector {
 public:
  static constexpr uint32_t kMaxDisplays = 6;

  explicit ResourceCollector(AdapterDescription description) : m_description(std::move(description)) {}
  virtual ~ResourceCollector() = default;

  const AdapterDescription& GetDescription() const { return m_description; }

  // Identity.
  uint32_t GetFamilyId() const { return m_description.familyId; }
  uint32_t GetRevisionId() const { return m_description.revisionId; }
  uint16_t GetHardwareId() const { return m_description.deviceId; }
  uint32_t GetPciRevision() const { return m_description.pciRevision; }
  platform::PciLocation GetPciLocation() const { return m_description.location; }
  // The adapter's bus, device and function numbers, which the older encoder's clients read as its version word.
  std::array<uint32_t, 3> GetVersionTriple() const {
    return {m_description.location.bus, m_description.location.device, m_description.location.function};
  }
  bool IsOem() const { return m_description.oem; }

  // The kernel-mode driver.
  uint32_t GetDriverYear() const { return m_description.driverYear; }
  bool AreEscapesSuppressed() const { return m_description.escapesSuppressed; }
  bool AreEnginesUsable() const { return m_description.enginesUsable; }
  bool SupportsFences() const { return m_description.supportsFences; }
  bool SupportsSyncObjects() const { return m_description.supportsSyncObjects; }
  bool SchedulerSetsClocks() const { return m_description.schedulerSetsClocks; }
  const std::string& GetDriverDirectory() const { return m_description.driverDirectory; }  // ends in a separator

  // Memory and clocks.
  uint64_t GetMemorySize() const { return m_description.memorySize; }
  uint32_t GetApertureSize() const { return m_description.apertureSize; }
  const PowerLevelTable& GetPowerLevels() const { return m_description.powerLevels; }
  // The first revisions of family 141 give them in units of 10 kHz.
  bool HasPowerLevelsInMegahertz() const { return GetFamilyId() != family::kOstvald || GetRevisionId() >= 20; }

  // The shader core.
  bool UsesSwizzleModes() const { return GetFamilyId() >= family::kOstvald; }
  uint32_t GetShaderEngineCount() const { return m_description.shaderEngineCount; }
  uint32_t GetActiveComputeUnits() const { return m_description.activeComputeUnits; }
  uint32_t GetComputeUnitMask(uint32_t shaderEngine, uint32_t shaderArray) const {
    return m_description.computeUnitMasks[2 * shaderEngine + shaderArray];
  }
  uint32_t GetRasterConfig() const { return m_description.rasterConfig; }
  uint32_t GetRasterConfig1() const { return m_description.rasterConfig1; }
  bool UsesIndexedRasterConfig() const { return m_description.indexedRasterConfig; }
  bool NeedsComputeRegReset() const { return m_description.needsComputeRegReset; }

  // The video engines.
  bool IsEngineAvailable(Engine engine) const {
    const auto slot = static_cast<size_t>(engine);
    return slot < m_description.engineAvailable.size() && m_description.engineAvailable[slot];
  }
  EngineType GetEngineType(Engine engine) const {
    const auto slot = static_cast<size_t>(engine);
    return slot < m_description.engineTypes.size() ? m_description.engineTypes[slot] : EngineType::None;
  }
  uint32_t GetEngineInstanceCount() const { return m_description.engineInstanceCount; }
  // An index beyond the last record gives one that has no flag set.
  EngineInstance GetEngineInstanceInfo(uint32_t index) const {
    if (index < kMaxEngineInstances) return m_description.engineInstances[index];
    return {.lacksDecoder = false, .lacksEncoder = false, .lacksJpeg = false};
  }
  // Whether the encode queue's clients may use the second entry of each engine's codec policy.
  bool EnablesSecondCodecPolicyEntry() const { return m_description.secondCodecPolicyEntry; }
  bool IsJpegEnginePresent() const { return m_description.jpegEnginePresent; }
  // Decode submissions are register blocks, or start with the engine preamble.
  bool UsesSharedQueue() const { return m_description.sharedQueue; }
  bool HasExtendedDecodeConfig() const { return m_description.extendedDecodeConfig; }
  uint32_t GetDecodeEngineState() const { return m_description.decodeEngineState; }
  bool SupportsHevc() const { return true; }
  bool CanCreateDecoder(Device&) const { return true; }
  bool AllowsDecodeTiling() const { return GetFamilyId() == family::kVennick; }
  PlaneFormat GetDecodeYPlaneFormat() const { return PlaneFormat{1}; }
  PlaneFormat GetDecodeUVPlaneFormat() const { return PlaneFormat{7}; }

  // The display.
  bool SupportsOverlay() const { return m_description.overlaySupported; }
  bool SupportsFlipMode() const { return m_description.flipMode; }
  bool SupportsStereoDisplay() const { return m_description.stereoDisplay; }
  bool IsUnderlaySupported(const Device& device) const;
  uint32_t GetMaxHorizontalTaps() const { return m_description.maxHorizontalTaps; }
  uint32_t GetMaxVerticalTaps() const { return m_description.maxVerticalTaps; }

  // Asked anew of the kernel-mode driver at every device start, and the displays whenever they change.
  virtual Status UpdateStaticDeviceInfo(Device& device) = 0;
  virtual Status UpdateDynamicDeviceInfo(Device& device) = 0;
  virtual BiosInfo GetBiosInfo() const = 0;
  virtual MemoryType GetMemoryType() const = 0;
  virtual bool IsVoltraneSupported() const = 0;
  virtual std::optional<DisplayInfo> GetDisplayInfo(uint32_t display) const = 0;
  std::optional<DisplaySize> GetDisplayMode(uint32_t display) const;
  virtual DisplaySize GetLargestDisplaySize() const = 0;
  virtual uint32_t GetRefreshRate(Device& device, uint32_t display) const = 0;
  virtual uint32_t GetTotalPixels(Device& device) const = 0;
  virtual uint32_t GetTotalPixelRate(Device& device) const = 0;  // pixels per sixtieth of a second
  virtual bool HasStereoDisplay(Device& device) const = 0;

  // Asked anew on every call.
  virtual std::optional<ClockLevel> GetClocks(Device& device) const = 0;  // in units of 10 kHz
  virtual std::optional<StateClocks> GetHighDefinitionClocks(Device& device) const = 0;
  virtual std::optional<StateClocks> GetDualStreamClocks(Device& device) const = 0;
  virtual uint32_t GetOverlayCount(Device& device) const = 0;
  virtual OsVersion GetOsVersion() const = 0;
  virtual bool IsWow64() const = 0;
  virtual bool IsXenHypervisor() const = 0;
  virtual bool IsDwmCompositionEnabled() const = 0;
  virtual uint32_t GetProcessId() const = 0;
  virtual const std::string& GetProcessImagePath() const = 0;

 private:
  const AdapterDescription m_description;
};

}  // namespace zyl
