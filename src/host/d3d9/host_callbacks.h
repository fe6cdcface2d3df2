// The Direct3D 9 host's callbacks. All adapters and devices of the process share one set.
#pragma once

#include <type_traits>

#include "runtime/check.h"
#include "zyl/d3d9/callbacks.h"

namespace zyl {

// Keeps the callbacks that the block brings, and puts the driver's forwarders for the overlay callbacks into it.
void StoreVistaCallbacks(VistaHostCallbacks& block);
const VistaHostCallbacks& VistaCallbacks();

// Calls the host on behalf of one of its devices. A callback that the host left out fails.
class HostCalls {
 public:
  template <typename Result, typename... Params>
  using Slot = Result (*VistaHostCallbacks::*)(d3d9::HostDevice, Params...);

  explicit HostCalls(d3d9::HostDevice device) : m_device(device) {}

  d3d9::HostDevice GetHandle() const { return m_device; }

  template <typename Result, typename... Params>
  Result Call(Slot<Result, Params...> slot, std::type_identity_t<Params>... args) const {
    if (const auto callback = VistaCallbacks().*slot) return callback(m_device, args...);
    if constexpr (std::is_same_v<Result, d3d9::Error>) {
      return d3d9::Error::NotImplemented;
    } else {
      return Result();
    }
  }

  // For a callback that the driver cannot do without: its absence is reported in the caller's name.
  template <typename Result, typename... Params>
  Result Require(ReportSite caller, Slot<Result, Params...> slot, std::type_identity_t<Params>... args) const {
    if (!(VistaCallbacks().*slot)) ReportAssertion(caller);
    return Call(slot, args...);
  }

 private:
  d3d9::HostDevice m_device;
};

}  // namespace zyl
