// The two blocks of facts that describe an adapter: one from the host's display driver, one from the kernel driver.
#pragma once

#include <array>

#include "zyl/guid.h"
#include "zyl/layout.h"
#include "zyl/split_u64.h"

namespace zyl {

// The kernel driver's names for the queues of a chip. "Second" engines belong to the second video instance.
enum class EngineType : uint8_t {
  // The numbers are the kernel driver's and have gaps, so they are written out and must not be
  // renumbered. Since 0 is Graphics, a zeroed entry in an engine list reads as a graphics queue
  // and not as None.
  Graphics = 0,
  Decode = 3,
  Copy = 4,
  Auxiliary = 8,
  Encode = 9,
  EncodeLowLatency = 10,
  AuxiliaryLowLatency = 19,
  Jpeg = 20,
  HevcEncode = 22,
  HevcEncodeLowLatency = 23,
  UnifiedDecode = 28,
  UnifiedJpeg = 29,
  UnifiedEncode = 30,
  UnifiedEncodeLowLatency = 31,
  UnifiedEncodeRealTime = 32,
  UnifiedEncodeJobs = 33,
  SecondDecode = 35,
  SecondHevcEncode = 36,
  SecondHevcEncodeLowLatency = 37,
  SecondJpeg = 38,
  SharedQueue = 41,  // one queue for decode and encode, fed with register blocks
  SecondUnifiedDecode = 44,
  SecondUnifiedEncode = 45,
  SecondUnifiedEncodeLowLatency = 46,
  SecondUnifiedEncodeRealTime = 47,
  SecondSharedQueue = 48,
  // Not the highest value: the shared queue's encode types follow at 61 to 63, so a comparison
  // with None can't serve as a range check.
  None = 51,
  SharedQueueEncode = 61,
  SharedQueueEncodeLowLatency = 62,
  SharedQueueEncodeRealTime = 63,
};

// Sizes both engineTypes and engineNodes, which are read by the same index. They take 64 and 512
// bytes of a fixed layout, so a change here moves everything behind them.
inline constexpr size_t kEngineListLength = 64;
// Sizes both engineInstances and codecPolicies, at 32 bytes an entry.
inline constexpr size_t kMaxEngineInstances = 4;
inline constexpr size_t kPowerLevelCount = 18;
inline constexpr size_t kTileModeCount = 32;
inline constexpr size_t kMacroModeCount = 16;

// The layout is shared with the host's display driver, so every field has to stay at its offset.
// The reserved fields hold the places between the named ones; naming part of one means splitting
// it without changing the total.
struct HostAdapterInfo {
  struct Features {
    uint32_t reserved0 : 16;
    uint32_t tilingAllowed : 1;
    uint32_t reserved1 : 15;
  };
  // Counted from the low end, as the usual x86 compilers lay out bit fields, the named flags are
  // bits 4, 7 and 16. The widths add up to 32.
  struct Capabilities {
    uint32_t reserved0 : 4;
    uint32_t needsComputeRegReset : 1;
    uint32_t reserved1 : 2;
    uint32_t syncObjects : 1;
    uint32_t reserved2 : 8;
    uint32_t stereoDisplay : 1;
    uint32_t reserved3 : 15;
  };

  uint32_t reserved0[11];
  uint16_t deviceId;
  uint16_t vendorId;
  uint32_t family;
  uint32_t revision;
  uint16_t subsystemId;
  uint16_t subsystemVendorId;
  uint32_t addressEngine;  // which implementation of the address library fits; 0 leaves the choice to the family
  uint32_t pixelPipeCount;
  uint32_t engineClock;
  uint32_t memoryClock;
  uint32_t minimumMemorySize;
  uint32_t reserved1[2];
  uint32_t memoryBusWidth;
  uint16_t connectionWidth;  // with connectionSpeed, stands in when the connection query fails
  uint16_t connectionSpeed;
  uint32_t shaderEngineCount;
  uint32_t shaderArrayCount;
  uint32_t reserved2[21];
  uint32_t displayCount;
  uint32_t reserved3[8];
  uint32_t driverBuild;
  uint32_t reserved4;
  // Its 256 bytes run from 232 up to the features at 488.
  char registryPath[256];
  Features features;
  uint32_t reserved5[2];
  Capabilities capabilities;
  uint32_t reserved6;
  uint32_t waveSize;
  uint32_t reserved7;
  uint32_t scalarRegisterCount;
  uint32_t vectorRegisterCount;
  uint32_t reserved8[18];
  uint32_t textureUnitCount;
  uint32_t reserved9;
  uint32_t memoryChannelCount;
};
// The checks pin the total size and one field after most reserved runs, so that a wrong length
// shows up close to where it was made.
ZYL_SIZE(HostAdapterInfo, 608);
ZYL_OFFSET(HostAdapterInfo, deviceId, 44);
ZYL_OFFSET(HostAdapterInfo, family, 48);
ZYL_OFFSET(HostAdapterInfo, addressEngine, 60);
ZYL_OFFSET(HostAdapterInfo, minimumMemorySize, 76);
ZYL_OFFSET(HostAdapterInfo, memoryBusWidth, 88);
ZYL_OFFSET(HostAdapterInfo, shaderArrayCount, 100);
ZYL_OFFSET(HostAdapterInfo, displayCount, 188);
ZYL_OFFSET(HostAdapterInfo, driverBuild, 224);
ZYL_OFFSET(HostAdapterInfo, registryPath, 232);
ZYL_OFFSET(HostAdapterInfo, features, 488);
ZYL_OFFSET(HostAdapterInfo, capabilities, 500);
ZYL_OFFSET(HostAdapterInfo, waveSize, 508);
ZYL_OFFSET(HostAdapterInfo, scalarRegisterCount, 516);
ZYL_OFFSET(HostAdapterInfo, textureUnitCount, 596);

// The graphics block as families 90 to 105 describe it.
struct EarlyGraphicsInfo {
  // Six words put the masks 24 bytes into the union, where tileModes[6] and [7] lie in the general
  // view.
  uint32_t reserved[6];
  std::array<uint32_t, 2> computeUnitMasks;
};

// The graphics block as families from 141 on describe it; they have no tile modes.
struct SwizzledGraphicsInfo {
  // Not the same bits as GraphicsInfo::Flags: hasLocalMemorySizes is bit 0 here and bit 1 there,
  // and extendedDecodeConfig is bit 1 here and bit 2 there. A word read through the wrong type
  // gives plausible but wrong answers.
  struct Flags {
    uint32_t hasLocalMemorySizes : 1;
    uint32_t extendedDecodeConfig : 1;
    uint32_t reserved0 : 4;
    uint32_t decodeEngineState : 3;
    uint32_t reserved1 : 8;
    uint32_t protectedMemory : 1;
    uint32_t reserved2 : 14;
  };

  // These members take 92 bytes of the union's 128, so this view doesn't change the size of the
  // block.
  uint32_t reserved0[4];
  std::array<uint32_t, 4> computeUnitMasks;
  uint32_t reserved1[4];
  uint32_t cacheSize;
  Flags flags;
  uint32_t reserved2[6];
  uint32_t localMemorySize;
  uint32_t reserved3;
  uint32_t sharedMemorySize;
};

// The chip's family decides which member of the union has meaning; nothing in the block itself
// says so. Compute unit masks, cache size, flags and memory sizes exist both here and in the
// swizzled view at other offsets, so a reader has to settle the family before reading any of them.
struct GraphicsInfo {
  struct Flags {
    uint32_t preemption : 1;
    uint32_t hasLocalMemorySizes : 1;
    uint32_t extendedDecodeConfig : 1;
    uint32_t indexedRasterConfig : 1;
    uint32_t reserved : 28;
  };

  uint32_t rasterConfig;
  uint32_t reserved0;
  union {
    std::array<uint32_t, kTileModeCount> tileModes;
    EarlyGraphicsInfo early;
    SwizzledGraphicsInfo swizzled;
  };
  uint32_t reserved1[6];
  std::array<uint32_t, 4> computeUnitMasks;
  uint32_t reserved2[7];
  std::array<uint32_t, kMacroModeCount> macroModes;  // families from 120 on, as is rasterConfig1
  uint32_t rasterConfig1;
  uint32_t reserved3[4];
  uint32_t cacheSize;
  Flags flags;
  uint32_t reserved4[6];
  uint32_t localMemorySize;
  uint32_t reserved5;
  uint32_t sharedMemorySize;
};

struct PowerLevel {
  uint32_t engineClock;
  uint32_t memoryClock;
};

// An instance whose type and version are both 0 is absent.
struct EngineInstanceInfo {
  uint32_t type;
  uint32_t version;
  uint32_t state;
  uint32_t firmwareVersion;
  // Fills the entry up to 32 bytes, the stride of the array.
  uint32_t reserved[4];
};

// What an instance is allowed to encode.
struct CodecPolicy {
  uint32_t codecMask;
  uint32_t level;
  uint32_t maxWidth;
  uint32_t maxHeight;
  uint32_t maxSessions;
  uint32_t reserved[3];
};

// Shared with the kernel driver and pinned to 14848 bytes. The 64-bit values are SplitU64 because
// some lie at offsets that are not multiples of 8: a plain uint64_t in place of visibleMemorySize
// would be padded from 2580 to 2584 and push all later fields along.
struct KernelAdapterInfo {
  struct SystemFlags {
    uint32_t coherentSystemMemory : 1;
    uint32_t virtualised : 1;
    uint32_t escapesSuppressed : 1;
    uint32_t reserved : 29;
  };
  // The bus is in the low byte, unlike the usual PCI form with the function lowest. Bus 3, device
  // 2, function 1 reads as 0x2203 here, where the usual form would be 0x0311.
  struct PciLocation {
    uint32_t bus : 8;
    uint32_t device : 5;
    uint32_t function : 3;
    uint32_t reserved : 16;
  };
  struct MemoryFlags {
    uint32_t reserved0 : 2;
    uint32_t decodeTargetsInSystemMemory : 1;
    uint32_t decodeBuffersInSystemMemory : 1;
    uint32_t reserved1 : 28;
  };
  // From the low end, the named flags are bits 1, 6 and 27.
  struct SchedulerFlags {
    uint32_t reserved0 : 1;
    uint32_t completionFence : 1;
    uint32_t reserved1 : 4;
    uint32_t separateJpegEngine : 1;
    uint32_t reserved2 : 20;
    uint32_t enginesUsable : 1;
    uint32_t reserved3 : 4;
  };
  struct DecodeFlags {
    uint32_t reserved0 : 14;
    uint32_t arrayOfTextures : 1;
    uint32_t reserved1 : 17;
  };
  // The kind takes the top two bits, so 0x40000005 is kind 1, version 5. Versions have to be
  // compared through the field, since the whole word would order by kind first.
  struct Firmware {
    uint32_t version : 30;
    uint32_t kind : 2;
  };
  struct PlatformFlags {
    uint32_t overlay : 1;
    uint32_t flipMode : 1;
    uint32_t unifiedMemory : 1;
    uint32_t oem : 1;
    uint32_t reserved : 28;
  };
  struct HostFlags {
    uint32_t hybridGraphics : 1;
    uint32_t reserved : 31;
  };

  uint8_t reserved0[520];
  SystemFlags system;
  uint8_t reserved1[1672];
  PciLocation location;
  uint32_t reserved2;
  // Entry i goes with engineNodes[i], more than 10,000 bytes further on. The bytes come from
  // outside, so an entry may hold a number that the enum doesn't name.
  std::array<EngineType, kEngineListLength> engineTypes;
  uint8_t reserved3[312];
  SplitU64 visibleMemorySize;
  SplitU64 invisibleMemorySize;
  uint32_t apertureSize;
  uint8_t reserved4[24];
  uint32_t boardRevision;
  uint8_t reserved5[8];
  MemoryFlags memory;
  // Takes 144 bytes, from 2640 to 2784. Whether the entries can be used depends on cachedClocks,
  // far below.
  std::array<PowerLevel, kPowerLevelCount> powerLevels;
  uint8_t reserved6[296];
  GraphicsInfo graphics;
  uint8_t reserved7[8364];
  SchedulerFlags scheduler;
  uint32_t underlayCount;
  uint32_t reserved8;
  DecodeFlags decode;
  uint8_t reserved9[20];
  Firmware firmware;
  uint8_t reserved10[512];
  uint32_t horizontalScalerTaps;
  uint32_t verticalScalerTaps;
  PlatformFlags platform;
  std::array<char, 32> modelName;
  Guid adapterGuid;
  uint8_t reserved11[68];
  uint32_t driverYear;
  uint32_t driverUpdate;
  uint8_t reserved12[120];
  // Because of that separator, a file name can be appended as it is.
  char driverFolder[100];  // ends in a path separator
  // One per entry of engineTypes. The engine is available when neither half is 0.
  std::array<SplitU64, kEngineListLength> engineNodes;
  uint8_t reserved13[20];
  uint32_t memoryNodeCount;
  uint8_t reserved14[556];
  uint32_t cachedClocks;  // non-zero: powerLevels can be trusted and the scheduler manages the clocks
  uint8_t reserved15[120];
  uint32_t maxEngineClock;
  uint32_t maxMemoryClock;
  HostFlags host;
  uint8_t reserved16[20];
  std::array<EngineInstanceInfo, kMaxEngineInstances> engineInstances;
  // Lies directly behind the four instances, at 14060, so an index of 4 into engineInstances would
  // land on this count.
  uint32_t engineInstanceCount;
  uint8_t reserved17[92];
  std::array<CodecPolicy, kMaxEngineInstances> codecPolicies;
  uint8_t reserved18[564];
};
ZYL_SIZE(KernelAdapterInfo, 14848);
ZYL_OFFSET(KernelAdapterInfo, system, 520);
ZYL_OFFSET(KernelAdapterInfo, location, 2196);
ZYL_OFFSET(KernelAdapterInfo, engineTypes, 2204);
ZYL_OFFSET(KernelAdapterInfo, visibleMemorySize, 2580);
ZYL_OFFSET(KernelAdapterInfo, apertureSize, 2596);
ZYL_OFFSET(KernelAdapterInfo, boardRevision, 2624);
ZYL_OFFSET(KernelAdapterInfo, memory, 2636);
ZYL_OFFSET(KernelAdapterInfo, powerLevels, 2640);
// Offsets through a nested member count from the start of the whole block, so these lines check
// the inside of GraphicsInfo as well as its place.
ZYL_OFFSET(KernelAdapterInfo, graphics.rasterConfig, 3080);
ZYL_OFFSET(KernelAdapterInfo, graphics.tileModes, 3088);
ZYL_OFFSET(KernelAdapterInfo, graphics.early.computeUnitMasks, 3112);
// Eight bytes before the early view's masks, so the two can't stand in for each other although
// both are compute unit masks.
ZYL_OFFSET(KernelAdapterInfo, graphics.swizzled.computeUnitMasks, 3104);
ZYL_OFFSET(KernelAdapterInfo, graphics.swizzled.cacheSize, 3136);
ZYL_OFFSET(KernelAdapterInfo, graphics.swizzled.localMemorySize, 3168);
ZYL_OFFSET(KernelAdapterInfo, graphics.computeUnitMasks, 3240);
ZYL_OFFSET(KernelAdapterInfo, graphics.macroModes, 3284);
ZYL_OFFSET(KernelAdapterInfo, graphics.cacheSize, 3368);
ZYL_OFFSET(KernelAdapterInfo, graphics.localMemorySize, 3400);
ZYL_OFFSET(KernelAdapterInfo, scheduler, 11776);
ZYL_OFFSET(KernelAdapterInfo, decode, 11788);
ZYL_OFFSET(KernelAdapterInfo, firmware, 11812);
ZYL_OFFSET(KernelAdapterInfo, horizontalScalerTaps, 12328);
ZYL_OFFSET(KernelAdapterInfo, adapterGuid, 12372);
ZYL_OFFSET(KernelAdapterInfo, driverYear, 12456);
ZYL_OFFSET(KernelAdapterInfo, driverFolder, 12584);
ZYL_OFFSET(KernelAdapterInfo, engineNodes, 12684);
ZYL_OFFSET(KernelAdapterInfo, memoryNodeCount, 13216);
ZYL_OFFSET(KernelAdapterInfo, cachedClocks, 13776);
ZYL_OFFSET(KernelAdapterInfo, maxEngineClock, 13900);
ZYL_OFFSET(KernelAdapterInfo, host, 13908);
ZYL_OFFSET(KernelAdapterInfo, engineInstances, 13932);
ZYL_OFFSET(KernelAdapterInfo, engineInstanceCount, 14060);
ZYL_OFFSET(KernelAdapterInfo, codecPolicies, 14156);

}  // namespace zyl
