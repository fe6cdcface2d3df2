// The facts about an adapter that are fixed when it starts.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "zyl/guid.h"

namespace zyl {

struct PciLocation {
  uint32_t bus = 0;
  uint32_t device = 0;
  uint32_t function = 0;
};

struct ClockLevel {
  uint32_t engine = 0;
  uint32_t memory = 0;
};
using PowerLevelTable = std::array<ClockLevel, 18>;

// One video core of the chip.
struct EngineInstance {
  uint32_t majorVersion = 0;
  uint32_t minorVersion = 0;
  uint32_t state = 0;
  uint32_t revision = 0;
  bool lacksDecoder = true;
  bool lacksEncoder = true;
  bool lacksJpeg = true;
  uint32_t encodeRingMask = 0;
  std::array<uint32_t, 5> codecPolicy{};
};

struct AdapterDescription {
  static constexpr uint32_t kMaxEngineInstances = 4;

  // Identity.
  uint16_t vendorId = 0;
  uint16_t deviceId = 0;
  uint16_t subsystemVendorId = 0;
  uint16_t subsystemId = 0;
  uint32_t familyId = 0;
  uint32_t revisionId = 0;
  uint32_t pciRevision = 0;
  PciLocation location;
  Guid guid{};
  std::string modelName;
  bool oem = false;

  // The kernel-mode driver.
  uint32_t driverYear = 0;
  bool driverMidYearUpdate = false;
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
  uint32_t largePageSize = 0;
  uint32_t videoMemoryNode = 0;
  ClockLevel defaultClocks;
  PowerLevelTable powerLevels{};

  // The shader core.
  uint32_t addressEngine = 0;
  uint32_t shaderEngineCount = 0;
  uint32_t activeComputeUnits = 0;
  std::array<uint32_t, 4> computeUnitMasks{};  // by shader engine, then by shader array
  std::array<uint32_t, 4> laterComputeUnitMasks{};
  uint32_t rasterConfig = 0;
  uint32_t rasterConfig1 = 0;
  bool indexedRasterConfig = false;
  bool needsComputeRegReset = false;
  std::array<uint32_t, 32> tileModeRegisters{};
  std::array<uint32_t, 16> macroModeRegisters{};

  // The video engines.
  std::array<bool, 24> engineAvailable{};
  int32_t decoderInstance = -1;
  bool unifiedVideoQueue = false;
  bool jpegEnginePresent = false;
  bool hevcDisabled = false;
  bool arrayOfTextures = false;
  bool secureDecode = false;
  bool thirdPlane = false;
  bool systemMemoryDecode = false;
  bool prefersSegment3 = false;
  bool prefersSegment4 = false;
  uint32_t engineInstanceCount = 0;  // as reported; the records are filled only when they can hold that many
  std::array<EngineInstance, kMaxEngineInstances> engineInstances{};

  // The display.
  bool overlaySupported = false;
  bool underlayPresent = false;
  uint32_t maxHorizontalTaps = 0;
  uint32_t maxVerticalTaps = 0;
};

}  // namespace zyl
