// The power states of the decode and encode engines, as the kernel-mode driver is told of them.
#pragma once

#include <span>

#include "core/power/kesto_power_states.h"
#include "core/power/lanth_power_states.h"

namespace zyl {

// For a kernel-mode driver that manages the decode engine's power by itself.
class MultiKestoPowerStatesInterfaceNull : public MultiKestoPowerStatesInterface {
 public:
  Status SetDelayedKestoPowerState(Device&, KestoPowerState) override { return Status::Ok; }

 protected:
  Status GetClocks(Device&, KestoPowerState, KestoClocks&) override { return Status::Ok; }
  Status SetKestoPowerStateInternal(Device&, KestoPowerState) override { return Status::Ok; }
};

class MultiKestoPowerStatesInterfaceVista final : public MultiKestoPowerStatesInterface {
 protected:
  Status GetClocks(Device& device, KestoPowerState state, KestoClocks& clocks) override;
  Status SetKestoPowerStateInternal(Device& device, KestoPowerState state) override;
};

class LANTHPowerStatesVista final : public LANTHPowerStates {
 public:
  using ClockTable = std::array<LanthClockLevel, 6>;

  // Spreads encode clocks, slowest first, over the levels, fastest first. All get the other two clocks of `defaults`.
  static ClockTable Spread(std::span<const LanthClockLevel> entries, const LanthClockLevel& defaults);

 protected:
  Status LoadClockTable(Device& device) override;
  Status RequestClocksPassThrough(Device& device, const LanthClockLevel& clocks, Engine engine) override;
  Status RequestClocksEscape(Device& device, uint8_t instance, const LanthClockLevel& clocks,
                             uint32_t& handle) override;

 private:
  void TakeAdapterLevels(const Device& device);
  Status QueryLevels(Device& device);
};

}  // namespace zyl
