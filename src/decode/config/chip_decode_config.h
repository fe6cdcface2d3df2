// Makes the DecodeHWConfig of a chip from its row of facts.
#pragma once

#include <cstdint>
#include <memory>

#include "core/decode_hw_config.h"

namespace zyl {

class Registry;
class ResourceCollector;

// Null for an unknown chip or without memory. The settings and the collector must outlive the object.
std::unique_ptr<DecodeHWConfig> MakeDecodeHWConfig(uint32_t family, uint32_t revision, const Registry& settings,
                                                   const ResourceCollector& collector);

}  // namespace zyl
