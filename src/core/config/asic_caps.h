// What a chip's newer encoders can do.
#pragma once

#include <cstdint>
#include <span>

#include "core/adapter/adapter_description.h"

namespace zyl {

class ResourceCollector;

struct EncodeCapabilities {
  bool hevc = false;
  bool h264 = false;
  // The generation of the video core. With none of them, HEVC is encoded on the decode engine.
  bool orva = false;
  bool orva2 = false;
  bool orva3 = false;
  bool swizzledInput = false;
  uint32_t hevcThroughput = 0;
  uint32_t h264Throughput = 0;

  bool virtualFunction = false;
  bool preEncode = false;
  bool extendedRateControl = true;
  bool asw = false;  // block-map encoding
  bool extendedParameters = false;
  bool qpMap = false;
  bool encode8K = false;
  bool prefersLocalMemory = false;
  bool selectsInstance = false;
  bool fullParameterRange = false;
  bool perPictureRegions = false;
  bool formatConversion = false;
  bool earlyRevision = false;

  bool operator==(const EncodeCapabilities&) const = default;
};

// Which boards of a chip need their capabilities corrected.
enum class AsicWorkarounds { None, VirtualFunctionId, CorvashLateIds, LussenRevisions };

class AsicCaps {
 public:
  AsicCaps(const EncodeCapabilities& encode, AsicWorkarounds workarounds, bool remapsMemoryKinds)
      : m_encode(encode), m_workarounds(workarounds), m_remapsMemoryKinds(remapsMemoryKinds) {}

  const EncodeCapabilities& GetEncodeCapabilities() const { return m_encode; }
  void ApplyWorkarounds(const ResourceCollector& collector);

  // The memory pool that a buffer of the given kind gets in place of `pool`.
  uint32_t MapMemoryKind(int32_t kind, uint32_t pool) const;

  // Picks the first video core that can encode, on the chips that have a choice.
  void SelectInstance(std::span<const EngineInstance> instances);
  uint32_t GetSelectedInstance() const { return m_selectedInstance; }

 private:
  EncodeCapabilities m_encode;
  AsicWorkarounds m_workarounds;
  bool m_remapsMemoryKinds;
  uint32_t m_selectedInstance = 0;
};

// What a chip's second HEVC encoder can do.
struct AsicCaps2 {
  bool hevcEncode = false;
  bool swizzledInput = false;
};

// The device id of the virtual function of a family-141 chip.
inline constexpr uint16_t kVirtualFunctionDeviceId = 0x686C;

}  // namespace zyl
