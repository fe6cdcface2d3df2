// One call of each host's compute channel. Device ids and shared surfaces differ between the hosts and are answered
// here; all else goes to the dispatcher. A call that was handled is `Ok`, also when its record tells of a failure.
#pragma once

#include <functional>

#include "zyl/compute/calls.h"
#include "zyl/result.h"

namespace zyl {

class Device;
class Surface;

struct D3d11ComputeCall {
  cl::Function function{};
  void* pRecord = nullptr;
  uint32_t recordSize = 0;
  // Finds a subresource of the call's resource; empty unless the call lists exactly one.
  std::function<Surface*(uint32_t subresource)> findSurface;
};

// A record too short for its function is an invalid argument here, and a plain failure on the other host.
HResult RunD3d11ComputeCall(Device& device, const D3d11ComputeCall& call);
// `pListed` is the surface of the call's resource list, if there is one.
HResult RunD3d9ComputeCall(Device& device, const cl::ChannelPackage* pPackage, Surface* pListed);

}  // namespace zyl
