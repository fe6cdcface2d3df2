// What the parsers of the encoder channels share: reading the client's pointers, the surface rule of set parameter,
// and the engine scheduler's ids.
#pragma once

#include <span>

#include "encode/framework/parameter_range.h"
#include "zyl/encoder_channel.h"

namespace zyl {

class Device;
class Surface;

template <typename T>
T* PointerAt(uint64_t address) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(address));
}

// A surface reaches an encoder only as a resource of the call; the client's own bytes may only clear it.
// InvalidArgument for a surface value without a resource that is not 0.
encoder_channel::Result TakeParameterValue(const encoder_channel::ParserRequest& request,
                                           std::span<Surface* const> surfaces, SarnParameterValue& value);

// The two ids of the encode engine's scheduler, 0 when the command-buffer service does not know them.
encoder_channel::Result GetSchedulerIds(Device& device, const encoder_channel::ParserRequest& request);

}  // namespace zyl
