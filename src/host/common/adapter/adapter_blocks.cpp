/*
 * Builds the driver's description of an adapter from two reports, one of the host and one of the
 * kernel driver. Each helper copies one subject, and most only rename or convert fields. Two do
 * more: the shader core is read in layers, each newer family adding to or replacing what the
 * earlier layer wrote, and the engine slots start from defaults that the kernel's queue list then
 * changes through a table of rules. Both reports are only read, and the result is returned by
 * value.
 */
#include "host/common/adapter/adapter_blocks.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <span>

#include "core/adapter/chip_family.h"
#include "runtime/text.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

using enum EngineType;

// What each engine slot stands for until the chip's own list says otherwise.
constexpr std::array<EngineType, kEngineCount> kDefaultEngineTypes = {
    Graphics,
    None,
    Copy,
    Auxiliary,
    Encode,
    Encode,
    Encode,
    AuxiliaryLowLatency,
    None,
    Encode,
    Encode,
    Encode,
    HevcEncode,
    HevcEncode,
    UnifiedEncode,
    UnifiedEncode,
    UnifiedEncode,
    UnifiedEncodeJobs,
    UnifiedDecode,
    UnifiedJpeg,
    SecondUnifiedEncode,
    SecondUnifiedEncode,
    SecondUnifiedEncode,
    Graphics,
};

// Relies on the rings of one engine having consecutive numbers in Engine.
constexpr Engine RingOf(Engine first, uint32_t ring) { return Engine{ToUnderlying(first) + ring}; }

// What a queue in the chip's list means: a slot that it takes, and what it shows its video core to have.
struct EngineRule {
  enum Gives : uint32_t { kDecoder = 1, kEncoder = 2, kJpeg = 4 };

  EngineType type;
  uint32_t instance;
  // Left empty when the queue only tells something about its video core and takes over no slot.
  std::optional<Engine> slot;
  uint32_t gives = 0;
  // One bit for each ring: 0x1 is ring 0, 0x2 ring 1 and 0x4 ring 2. They are added to the
  // instance's mask.
  uint32_t encodeRings = 0;
};

// Several types may claim one slot, as Decode and SecondDecode do. The one later in the kernel's
// list then keeps it, since the rules are applied in that list's order and not in the order of
// these rows.
constexpr EngineRule kEngineRules[] = {
    {Decode, 0, Engine::Decode, EngineRule::kDecoder},
    {SecondDecode, 1, Engine::Decode, EngineRule::kDecoder},
    {Jpeg, 0, Engine::Jpeg, EngineRule::kJpeg},
    {SecondJpeg, 1, Engine::Jpeg, EngineRule::kJpeg},
    {EncodeLowLatency, 0, RingOf(Engine::Lanth, 1), 0, 0x2},
    {HevcEncode, 0, Engine::KestoEncode, 0, 0x1},
    {SecondHevcEncode, 0, Engine::KestoEncode, 0, 0x1},
    {HevcEncodeLowLatency, 0, Engine::KestoEncodeAlternate, 0, 0x2},
    {SecondHevcEncodeLowLatency, 1, Engine::KestoEncodeAlternate, 0, 0x2},
    {UnifiedDecode, 0, std::nullopt, EngineRule::kDecoder},
    {SecondUnifiedDecode, 1, std::nullopt, EngineRule::kDecoder},
    {UnifiedJpeg, 0, std::nullopt, EngineRule::kJpeg},
    {UnifiedEncode, 0, std::nullopt, EngineRule::kEncoder, 0x1},
    {SecondUnifiedEncode, 1, std::nullopt, EngineRule::kEncoder, 0x1},
    {UnifiedEncodeLowLatency, 0, RingOf(Engine::OrvaEncode, 1), EngineRule::kEncoder, 0x2},
    {SecondUnifiedEncodeLowLatency, 1, RingOf(Engine::SecondOrvaEncode, 1), EngineRule::kEncoder, 0x2},
    {UnifiedEncodeRealTime, 0, RingOf(Engine::OrvaEncode, 2), EngineRule::kEncoder, 0x4},
    {SecondUnifiedEncodeRealTime, 1, RingOf(Engine::SecondOrvaEncode, 2), EngineRule::kEncoder, 0x4},
    {SharedQueue, 0, Engine::SecondDecode, EngineRule::kDecoder | EngineRule::kEncoder},
    {SecondSharedQueue, 1, Engine::SecondDecode, EngineRule::kDecoder | EngineRule::kEncoder},
};

// Applies one queue to the description. The general part comes from the rule's fields; the
// decoder's instance, the second HEVC encoder and the shared queues need the extra steps after it.
void ApplyEngineRule(const EngineRule& rule, AdapterDescription& adapter) {
  constexpr uint32_t kSharedQueueRing = 0x8;
  const auto typeOf = [&adapter](Engine slot) -> EngineType& { return adapter.engineTypes[ToUnderlying(slot)]; };

  // The instance number is used as an index unchecked, so a new row must name an existing
  // instance.
  EngineInstance& instance = adapter.engineInstances[rule.instance];
  if (rule.slot) typeOf(*rule.slot) = rule.type;
  if (rule.gives & EngineRule::kDecoder) instance.lacksDecoder = false;
  if (rule.gives & EngineRule::kEncoder) instance.lacksEncoder = false;
  if (rule.gives & EngineRule::kJpeg) instance.lacksJpeg = false;
  instance.encodeRingMask |= rule.encodeRings;

  if (rule.type == Decode || rule.type == SecondDecode) adapter.decoderInstance = static_cast<int32_t>(rule.instance);
  // As long as the alternate slot still reads HevcEncode, it follows the main slot to the second
  // encoder, and instance 1 gets the ring as well. A low-latency queue that has already claimed
  // the slot keeps it.
  if (rule.type == SecondHevcEncode && typeOf(Engine::KestoEncodeAlternate) == HevcEncode) {
    typeOf(Engine::KestoEncodeAlternate) = SecondHevcEncode;
    adapter.engineInstances[1].encodeRingMask |= rule.encodeRings;
  }
  if (rule.type == SharedQueue || rule.type == SecondSharedQueue) {
    adapter.sharedQueue = true;
    // Assigned, not added: ring bits that earlier queues gave this instance are dropped, while
    // queues later in the list can still add theirs.
    instance.encodeRingMask = kSharedQueueRing;
    // The three encode rings are renamed together, so that the availability test looks for the
    // shared queue's types in the kernel's list.
    typeOf(Engine::OrvaEncode) = SharedQueueEncode;
    typeOf(RingOf(Engine::OrvaEncode, 1)) = SharedQueueEncodeLowLatency;
    typeOf(RingOf(Engine::OrvaEncode, 2)) = SharedQueueEncodeRealTime;
  }
}

// Looks up the first entry of this type; a later duplicate is not considered. The node at the same
// position must have both halves set, so low 5 with high 0 counts as no engine.
bool HasEngine(const KernelAdapterInfo& kernel, EngineType type) {
  const auto found = std::find(kernel.engineTypes.begin(), kernel.engineTypes.end(), type);
  if (found == kernel.engineTypes.end()) return false;
  const SplitU64& node = kernel.engineNodes[found - kernel.engineTypes.begin()];
  return node.low != 0 && node.high != 0;
}

void DescribeEngines(const KernelAdapterInfo& kernel, AdapterDescription& adapter) {
  // Defaults come first because the rules overwrite single slots, and one rule reads a slot's
  // present type. Availability has to wait until all rules have run, as it is asked for the final
  // types.
  adapter.engineTypes = kDefaultEngineTypes;
  for (EngineType type : kernel.engineTypes) {
    for (const EngineRule& rule : kEngineRules) {
      if (rule.type == type) ApplyEngineRule(rule, adapter);
    }
  }
  for (uint32_t slot = 0; slot < kEngineCount; ++slot)
    adapter.engineAvailable[slot] = HasEngine(kernel, adapter.engineTypes[slot]);

  adapter.engineInstanceCount = kernel.engineInstanceCount;
  // The count is passed on as reported, but beyond the limit no records are copied, which keeps
  // the loop inside the arrays.
  if (kernel.engineInstanceCount > kMaxEngineInstances) return;
  for (uint32_t index = 0; index < kernel.engineInstanceCount; ++index) {
    // Only info and policy are written, so the flags and ring masks set by the rules above
    // survive.
    adapter.engineInstances[index].info = kernel.engineInstances[index];
    adapter.engineInstances[index].policy = kernel.codecPolicies[index];
  }
}

// Fills the shader core's fields by family, oldest first. Each early return leaves the fields of
// newer families at their defaults, so the tests must stay in ascending order.
void DescribeShaderCore(const HostAdapterInfo& host, const GraphicsInfo& graphics, AdapterDescription& adapter) {
  adapter.addressEngine = host.addressEngine;
  adapter.shaderEngineCount = host.shaderEngineCount;
  adapter.shaderArrayCount = host.shaderArrayCount;
  adapter.needsComputeRegReset = host.capabilities.needsComputeRegReset;

  const auto countUnits = [&adapter](std::span<const uint32_t> masks) {
    // Starting from 0 lets a later call replace the count instead of adding to it. Masks 0xFF and
    // 0x0F give 8 + 4 = 12 units.
    adapter.activeComputeUnits = 0;
    for (uint32_t mask : masks) adapter.activeComputeUnits += std::popcount(mask);
  };
  // The oldest families report their masks in a block of their own, and nothing more is read for
  // them.
  if (host.family < family::kNw) return countUnits(graphics.early.computeUnitMasks);

  adapter.computeUnitMasks = graphics.computeUnitMasks;
  countUnits(graphics.computeUnitMasks);
  adapter.rasterConfig = graphics.rasterConfig;
  adapter.tileModeRegisters = graphics.tileModes;
  adapter.indexedRasterConfig = graphics.flags.indexedRasterConfig;
  adapter.extendedDecodeConfig = graphics.flags.extendedDecodeConfig;
  if (host.family < family::kKq) return;

  adapter.rasterConfig1 = graphics.rasterConfig1;
  adapter.macroModeRegisters = graphics.macroModes;
  if (host.family < family::kOstvald) return;

  // From here on the swizzled block is the source: its count and its extendedDecodeConfig replace
  // those written above.
  countUnits(graphics.swizzled.computeUnitMasks);
  adapter.extendedDecodeConfig = graphics.swizzled.flags.extendedDecodeConfig;
  adapter.protectedMemory = graphics.swizzled.flags.protectedMemory;
  adapter.decodeEngineState = graphics.swizzled.flags.decodeEngineState;
}

void DescribeIdentity(const HostAdapterInfo& host, const KernelAdapterInfo& kernel, AdapterDescription& adapter) {
  adapter.vendorId = host.vendorId;
  adapter.deviceId = host.deviceId;
  adapter.subsystemVendorId = host.subsystemVendorId;
  adapter.subsystemId = host.subsystemId;
  adapter.familyId = host.family;
  adapter.revisionId = host.revision;
  adapter.pciRevision = kernel.boardRevision;
  adapter.location = {kernel.location.bus, kernel.location.device, kernel.location.function};
  adapter.guid = kernel.adapterGuid;
  adapter.modelName = TerminatedText(kernel.modelName);
  adapter.oem = kernel.platform.oem;
}

void DescribeKernelDriver(const HostAdapterInfo& host, const KernelAdapterInfo& kernel, AdapterDescription& adapter) {
  adapter.driverYear = kernel.driverYear;
  adapter.driverUpdate = kernel.driverUpdate;
  adapter.virtualised = kernel.system.virtualised;
  adapter.escapesSuppressed = kernel.system.escapesSuppressed;
  adapter.enginesUsable = kernel.scheduler.enginesUsable;
  adapter.supportsFences = kernel.scheduler.completionFence;
  adapter.supportsSyncObjects = host.capabilities.syncObjects;
  // The value itself is not kept; anything other than 0 means yes.
  adapter.schedulerSetsClocks = kernel.cachedClocks != 0;
  adapter.registryPath = TerminatedText(host.registryPath);
  adapter.driverDirectory = TerminatedText(kernel.driverFolder);

  adapter.jpegEnginePresent = kernel.scheduler.separateJpegEngine;
  adapter.arrayOfTextures = kernel.decode.arrayOfTextures;
  adapter.decodeTargetsInSystemMemory = kernel.memory.decodeTargetsInSystemMemory;
  adapter.decodeBuffersInSystemMemory = kernel.memory.decodeBuffersInSystemMemory;
}

void DescribeMemory(const HostAdapterInfo& host, const KernelAdapterInfo& kernel, AdapterDescription& adapter) {
  // The visible and invisible parts are added, and the host's minimum is a floor: 256 MiB + 768
  // MiB with a minimum of 2048 MiB gives 2048 MiB.
  adapter.memorySize =
      std::max<uint64_t>(kernel.visibleMemorySize.Value() + kernel.invisibleMemorySize.Value(), host.minimumMemorySize);
  adapter.apertureSize = kernel.apertureSize;
  adapter.memoryNodeCount = kernel.memoryNodeCount;
  adapter.unifiedMemory = kernel.platform.unifiedMemory;
  adapter.coherentSystemMemory = kernel.system.coherentSystemMemory;
  adapter.defaultClocks = {host.engineClock, host.memoryClock};
  adapter.maxClocks = {kernel.maxEngineClock, kernel.maxMemoryClock};
  // Levels keep their positions. The target array must be at least as long as the kernel's,
  // because transform does not check its end.
  std::transform(kernel.powerLevels.begin(), kernel.powerLevels.end(), adapter.powerLevels.begin(),
                 [](const PowerLevel& level) {
                   return ClockLevel{level.engineClock, level.memoryClock};
                 });
}

void DescribeDisplay(const HostAdapterInfo& host, const KernelAdapterInfo& kernel, AdapterDescription& adapter) {
  adapter.overlaySupported = kernel.platform.overlay;
  adapter.flipMode = kernel.platform.flipMode;
  adapter.stereoDisplay = host.capabilities.stereoDisplay;
  adapter.underlayPresent = kernel.underlayCount > 0;
  adapter.maxHorizontalTaps = kernel.horizontalScalerTaps;
  adapter.maxVerticalTaps = kernel.verticalScalerTaps;
  adapter.connectionWidth = host.connectionWidth;
  adapter.connectionSpeed = host.connectionSpeed;
}

}  // namespace

// The helpers write separate fields, so their order here is free. A field that none of them sets
// keeps the default of AdapterDescription.
AdapterDescription FillAdapterDescription(const HostAdapterInfo& host, const KernelAdapterInfo& kernel) {
  AdapterDescription adapter;
  DescribeIdentity(host, kernel, adapter);
  DescribeKernelDriver(host, kernel, adapter);
  DescribeMemory(host, kernel, adapter);
  DescribeShaderCore(host, kernel.graphics, adapter);
  DescribeEngines(kernel, adapter);
  DescribeDisplay(host, kernel, adapter);
  return adapter;
}

}  // namespace zyl
