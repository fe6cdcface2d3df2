// What the host and the kernel driver tell the driver about a chip.

#include "sim/kernel/chip.h"
#include "sim/kernel/power_management.h"
#include "sim/kernel/tiling_registers.h"

namespace zyl::sim {
namespace {

constexpr uint16_t kVendorId = 0x1E5A;
// From this family on a chip is described by the swizzled part of the graphics block instead of
// the tile mode tables, and gets address engine 13 and cached clocks.
constexpr uint32_t kFirstSwizzlingFamily = 141;
constexpr uint64_t kMebibyte = 1 << 20;
// 268,435,456 bytes, which still fits 32 bits. No chip may have less memory than this, because
// DescribeForKernel subtracts it from the total without a check for wrapping.
constexpr uint32_t kApertureBytes = 256 * kMebibyte;
// The driver only hands these back in its preamble.
constexpr uint32_t kRasterConfig = 0x12;
constexpr uint32_t kRasterConfig1 = 0x2;
// The two display controllers' frame counters: a 24-bit count under status bits that a reader masks off.
constexpr uint32_t kFirstFrameCount = 0xC5000123, kSecondFrameCount = 0xC5000456;

// The indices that ReadRegister answers. The raster values are also reported by DescribeGraphics
// from the same constants, so that the two ways of asking agree.
enum class Register : uint32_t {
  MemoryConfig = 0x9D8,
  BackendDisable = 0x263D,
  AddressConfig = 0x263E,
  BackendMap = 0x263F,
  RasterConfig = 0xA0D4,
  RasterConfig1 = 0xA0D5,
  FirstFrameCounter = 0x1829,
  SecondFrameCounter = 0x1A29,
};

bool Swizzles(const Chip& chip) { return chip.family >= kFirstSwizzlingFamily; }
// Not a plain range: 143 lies between 142 and 146 but does not share. A new family above 146
// shares unless this test is changed.
bool SharesSystemMemory(const Chip& chip) {
  return chip.family == 125 || chip.family == 135 || chip.family == 142 || chip.family >= 146;
}

// One shader engine of two arrays, or two where that would be more than a mask holds.
uint32_t ShaderEngineCount(const Chip& chip) { return chip.computeUnits > 32 ? 2 : 1; }

// Deals the units out to the arrays in turn, so the masks in use differ by at most one unit. 10
// units make one engine with two arrays and give 0x1F twice; 44 units make two engines with four
// arrays and give 0x7FF four times. Masks of arrays that the chip lacks stay 0.
std::array<uint32_t, 4> ComputeUnitMasks(const Chip& chip) {
  const uint32_t arrays = 2 * ShaderEngineCount(chip);
  std::array<uint32_t, 4> masks{};
  // The division binds before the shift: with four arrays, unit 9 sets bit 2 of mask 1.
  for (uint32_t unit = 0; unit < chip.computeUnits; ++unit) masks[unit % arrays] |= 1u << unit / arrays;
  return masks;
}

GraphicsInfo DescribeGraphics(const Chip& chip) {
  const TilingRegisters tiling = TilingRegistersOf(chip.family);
  GraphicsInfo graphics{};
  graphics.rasterConfig = kRasterConfig;
  graphics.rasterConfig1 = kRasterConfig1;
  graphics.computeUnitMasks = ComputeUnitMasks(chip);
  if (Swizzles(chip)) {
    graphics.swizzled = {};
    // A swizzling chip reports its masks in two places, and both must hold the same values.
    graphics.swizzled.computeUnitMasks = graphics.computeUnitMasks;
  } else {
    graphics.tileModes = tiling.tileModes;
    graphics.macroModes = tiling.macroModes;
  }
  return graphics;
}

void DescribeEngines(const Chip& chip, KernelAdapterInfo& info) {
  // Entries past the chip's own list stay None. Some lists also hold a None at index 2, so the
  // first None does not mark the end.
  info.engineTypes.fill(EngineType::None);
  for (uint32_t i = 0; i < chip.engines.size(); ++i) {
    info.engineTypes[i] = chip.engines[i];
    // Entry i of both arrays describes the same engine, but the number in the node starts at 1.
    info.engineNodes[i] = {i + 1, 1};
  }
  info.scheduler.enginesUsable = 1;
  info.scheduler.completionFence = 1;
  // ClassOf counts UnifiedJpeg as JPEG too, so this is also set for chips with the unified
  // engines.
  info.scheduler.separateJpegEngine = chip.Has(EngineClass::Jpeg);
  info.engineInstanceCount = 1;
  info.engineInstances[0] = {.type = 3, .version = 1, .state = 1, .firmwareVersion = 1, .reserved = {}};
  info.codecPolicies[0] = {
      .codecMask = 3, .level = 52, .maxWidth = 4096, .maxHeight = 2304, .maxSessions = 16, .reserved = {}};
}

}  // namespace

// The record starts zeroed and the registry path is copied with one byte held back, because copy
// writes no terminator of its own.
HostAdapterInfo DescribeForHost(const Chip& chip) {
  HostAdapterInfo info{};
  info.deviceId = info.subsystemId = chip.deviceId;
  info.vendorId = info.subsystemVendorId = kVendorId;
  info.family = chip.family;
  info.revision = chip.revision;
  info.addressEngine = Swizzles(chip) ? 13 : 10;
  info.engineClock = chip.engineMegahertz;
  info.memoryClock = chip.memoryMegahertz;
  info.connectionWidth = 16;
  info.connectionSpeed = 3;
  info.shaderEngineCount = ShaderEngineCount(chip);
  info.shaderArrayCount = 2;
  info.displayCount = 1;
  info.waveSize = 64;
  info.features.tilingAllowed = 1;
  info.capabilities.syncObjects = 1;
  info.capabilities.stereoDisplay = 1;
  ("\\REGISTRY\\MACHINE\\" + std::string(kAdapterKey)).copy(info.registryPath, sizeof(info.registryPath) - 1);
  return info;
}

KernelAdapterInfo DescribeForKernel(const Chip& chip) {
  KernelAdapterInfo info{};
  info.location = {.bus = 3, .device = 2, .function = 0, .reserved = 0};
  info.boardRevision = chip.revision;
  info.apertureSize = kApertureBytes;
  info.visibleMemorySize = SplitU64::Of(kApertureBytes);
  // kMebibyte makes the product 64 bits wide; in 32 bits the 4096 MiB of a chip would wrap to 0. A
  // chip with 8192 MiB reports 7936 MiB here.
  info.invisibleMemorySize = SplitU64::Of(chip.memoryMebibytes * kMebibyte - kApertureBytes);
  info.platform.unifiedMemory = SharesSystemMemory(chip);
  info.powerLevels = PowerLevelsOf(chip);
  info.cachedClocks = Swizzles(chip);
  info.maxEngineClock = chip.engineMegahertz;
  info.maxMemoryClock = chip.memoryMegahertz;
  info.graphics = DescribeGraphics(chip);
  DescribeEngines(chip, info);

  info.platform.overlay = 1;
  info.platform.flipMode = 1;
  info.horizontalScalerTaps = info.verticalScalerTaps = 4;
  info.driverYear = 2020;
  chip.name.copy(info.modelName.data(), info.modelName.size() - 1);
  std::string_view("./").copy(info.driverFolder, sizeof(info.driverFolder) - 1);
  return info;
}

std::optional<uint32_t> ReadRegister(const Chip& chip, uint32_t index) {
  // The enum has a fixed underlying type, so any index may be converted; one without a case falls
  // through to the empty answer.
  switch (Register{index}) {
    case Register::MemoryConfig: return TilingRegistersOf(chip.family).memoryConfig;
    case Register::AddressConfig: return TilingRegistersOf(chip.family).addressConfig;
    case Register::BackendDisable:
    // Zero is a real value here, distinct from the empty answer for a register that cannot be
    // read.
    case Register::BackendMap: return 0;
    case Register::RasterConfig: return kRasterConfig;
    case Register::RasterConfig1: return kRasterConfig1;
    case Register::FirstFrameCounter: return kFirstFrameCount;
    case Register::SecondFrameCounter: return kSecondFrameCount;
  }
  return std::nullopt;
}

}  // namespace zyl::sim
