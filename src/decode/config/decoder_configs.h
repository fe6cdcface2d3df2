// The decoder configurations that applications are offered, by capability bit.
#pragma once

#include <cstdint>
#include <optional>

#include "zyl/decoder_config.h"

namespace zyl {

// Nothing for a bit that names no configuration.
std::optional<DecoderConfig> FindDecoderConfig(uint32_t capabilityBit, uint32_t mvcViewCount);

}  // namespace zyl
