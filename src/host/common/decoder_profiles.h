// The decoder profiles and configurations that a host offers to applications.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/decode_types.h"
#include "zyl/decoder_config.h"
#include "zyl/guid.h"

namespace zyl {

class Adapter;
class DecodeHWConfig;

// Each host lists the profiles in its own order. Only Direct3D 11 lists the shader-test channel.
enum class ProfileOrder { D3d9, D3d11 };

std::vector<Guid> ListDecoderProfiles(Adapter& adapter, ProfileOrder order);

// Nothing when the engine cannot decode that mode at that size.
std::optional<std::vector<PictureDecodeConfig>> ListDecoderConfigs(const DecodeHWConfig& engine, DecodeMode mode,
                                                                   uint32_t width, uint32_t height);

}  // namespace zyl
