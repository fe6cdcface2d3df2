// Passes a surface's underlay state on to the kernel-mode driver, for both hosts.
#pragma once

#include "core/surface/underlay.h"

namespace zyl {

class UnderlayVista final : public Underlay {
 public:
  void UpdateUnderlayInfo(Device& device, Surface& surface, bool force) override;
};

}  // namespace zyl
