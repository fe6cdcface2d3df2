// Tells the kernel-mode driver with how many taps the display should scale a surface, and how its planes lie.
#pragma once

#include <cstdint>

#include "runtime/status.h"

namespace zyl {

class Device;
class Surface;

class ScalerTapsNotifier final {
 public:
  // Chips from family 142 on need no notice. `value` is passed through.
  Status NotifyScaling(Device& device, Surface& surface, uint32_t value) const;

  static constexpr uint32_t MapSwizzleMode(uint32_t mode) { return mode < kSwizzleModes ? mode : 0; }

 private:
  static constexpr uint32_t kSwizzleModes = 32;
};

}  // namespace zyl
