// Power management through the kernel-mode driver's escapes.
#pragma once

#include "core/power/voltrane_interface.h"

namespace zyl {

class VoltraneInterfaceVista final : public VoltraneInterface {
 public:
  Status Initialize(Device& device) override;

  Status CacRequest(Device& device, CacRequestKind kind, CacResult* result) override;
  // A clock request whose escape fails is reported and succeeds: the work goes on with the clocks as they are.
  Status RequestHardwareClocksKq(Device& device, const ClockRequest& clocks, ClockRequestKind kind, Engine engine,
                                 ClockLevel* granted) override;
  Status RequestHardwareClocksKqExt(Device& device, const ClockRequest& clocks, ClockRequestKind kind, Engine engine,
                                    bool notify) override;
  Status RequestHardwareFloorAndCeilingJorvale(Device& device, const ClockLimits& limits, ClockRequestKind kind,
                                               Engine engine) override;
  bool MultiKestoStateSupported(Device& device) override;
};

}  // namespace zyl
