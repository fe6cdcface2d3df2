// The facts about an adapter that are fixed when it starts.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/cmd/engine.h"
#include "platform/graphics_kernel.h"
#include "zyl/adapter_info.h"

namespace zyl {

// The kernel-mode driver counts clocks in units of 10 kHz.
inline constexpr uint32_t kClockUnitsPerMegahertz = 100;

struct ClockLevel {
  uint32_t engine = 0;
  uint32_t memory = 0;
};
using PowerLevelTable = std::array<ClockLevel, kPowerLevelCount>;

// One video core of the chip.
struct EngineInstance {
  EngineInstanceInfo info{};
  CodecPolicy policy{};
  bool lacksDecoder = true;
  bool lacksEncoder = true;
  bool lacksJpeg = true;
  uint32_t encodeRingMask = 0;
};

struct AdapterDescription {
  // Identity.
  uint16_t vendorId = 0;
  uint16_t deviceId = 0;
  uint16_t subsystemVendorId = 0;
  uint16_t subsystemId = 0;
  uint32_t familyId = 0;
  uint32_t revisionId = 0;
  uint32_t pciRevision = 0;
  platform::PciLocation location;
  Guid guid{};
  std::string modelName;
  bool oem = false;

  // The kernel-mode driver.
  uint32_t driverYear = 0;
  uint32_t driverUpdate = 0;
  bool virtualised = false;
  bool escapesSuppressed = false;
  bool enginesUsable = false;
  bool supportsFences = false;
  bool supportsSyncObjects = false;
  bool schedulerSetsClocks = false;
  std::string registryPath;
  std::string driverDirectory;

  // Memory and clocks.
  uint64_t memorySize = 0;
  uint32_t apertureSize = 0;
  uint32_t memoryNodeCount = 0;
  bool unifiedMemory = false;
  bool coherentSystemMemory = false;
  bool protectedMemory = false;
  ClockLevel defaultClocks;
  ClockLevel maxClocks;
  PowerLevelTable powerLevels{};

  // The shader core.
  uint32_t addressEngine = 0;
  uint32_t shaderEngineCount = 0;
  uint32_t shaderArrayCount = 0;
  uint32_t activeComputeUnits = 0;
  std::array<uint32_t, 4> computeUnitMasks{};  // by shader engine, then by shader array
  uint32_t rasterConfig = 0;
  uint32_t rasterConfig1 = 0;
  bool indexedRasterConfig = false;
  bool needsComputeRegReset = false;
  std::array<uint32_t, kTileModeCount> tileModeRegisters{};
  std::array<uint32_t, kMacroModeCount> macroModeRegisters{};

  // The video engines.
  std::array<EngineType, kEngineCount> engineTypes{};  // the kernel-mode driver's name for each slot
  std::array<bool, kEngineCount> engineAvailable{};
  int32_t decoderInstance = -1;
  bool sharedQueue = false;
  bool jpegEnginePresent = false;
  bool arrayOfTextures = false;
  bool extendedDecodeConfig = false;
  bool decodeTargetsInSystemMemory = false;
  bool decodeBuffersInSystemMemory = false;
  uint32_t decodeEngineState = 0;    // while it is not 0 the engine needs no destroy message
  uint32_t engineInstanceCount = 0;  // as reported; the records are filled only when they can hold that many
  std::array<EngineInstance, kMaxEngineInstances> engineInstances{};
  bool secondCodecPolicyEntry = true;

  // The display.
  bool overlaySupported = false;
  bool flipMode = false;
  bool stereoDisplay = false;
  bool underlayPresent = false;
  uint32_t maxHorizontalTaps = 0;
  uint32_t maxVerticalTaps = 0;
  uint32_t connectionWidth = 0;
  uint32_t connectionSpeed = 0;
};

}  // namespace zyl
