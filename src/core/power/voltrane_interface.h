// The adapter's power management: clock requests, and the power states of the decode and encode engines.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/adapter/adapter_description.h"
#include "core/power/kesto_power_states.h"
#include "core/power/lanth_power_states.h"
#include "runtime/status.h"

namespace zyl {

class Device;
enum class Engine : uint32_t;
struct PowerPolicyEvent;

// A clock request may be answered with the clocks that were granted in its place.
inline constexpr Status kClocksAdjusted{8};

enum class ClockRequestKind : uint32_t { Require = 0, Release = 1 };
enum class CacRequestKind : uint32_t { Start = 0, Stop = 1, Read = 2 };
enum class PowerSourceOverride : int32_t { None = 0, SavePower = 1, Balanced = 2, FavourQuality = 3 };

// In units of 10 kHz. Chips below family 142 take the decode engine's clock as `decodeA`, later ones as `decodeB`.
struct ClockRequest {
  uint32_t engine = 0;
  uint32_t memory = 0;
  uint32_t decodeA = 0;
  uint32_t decodeB = 0;
};

struct ClockLimits {
  uint32_t engineFloor = 0;
  uint8_t computeUnitFloor = 0;
  uint32_t videoCeiling = 0;
  uint32_t decodeCeiling = 0;
};

// One reading of the chip's power counters.
struct CacResult {
  uint32_t totalPower = 0;
  uint32_t gpuPower = 0;
  uint32_t decodePower = 0;
  uint32_t engineClock = 0;
  uint32_t decodeClock = 0;
  uint32_t videoClock = 0;
  uint64_t startTimestamp = 0;
  uint64_t endTimestamp = 0;
};

struct CurrentClocks {
  uint32_t engine = 0;  // MHz
  uint32_t activity = 0;
  uint32_t memory = 0;  // MHz
};

class VoltraneInterface {
 public:
  virtual ~VoltraneInterface();

  // Makes the two power-state objects, unless an earlier device has.
  virtual Status Initialize(Device& device) = 0;
  void ReleaseResources();

  virtual Status CacRequest(Device&, CacRequestKind, CacResult*) { return Status::NotSupported; }
  // `granted`, which may be null, is filled with kClocksAdjusted and when nothing was sent.
  virtual Status RequestHardwareClocksKq(Device&, const ClockRequest&, ClockRequestKind, Engine,
                                         ClockLevel* /*granted*/) {
    return Status::Ok;
  }
  virtual Status RequestHardwareClocksKqExt(Device&, const ClockRequest&, ClockRequestKind, Engine, bool /*notify*/) {
    return Status::Ok;
  }
  virtual Status RequestHardwareFloorAndCeilingJorvale(Device&, const ClockLimits&, ClockRequestKind, Engine) {
    return Status::Ok;
  }
  virtual bool MultiKestoStateSupported(Device&) { return false; }

  Status GetCurrentClocks(Device& device, CurrentClocks& clocks) const;

  // Lowering the state waits for `delaySeconds`, so that a pause between two videos does not toggle the clocks.
  Status RequestKestoPowerState(Device& device, KestoPowerState state, uint32_t delaySeconds, bool applyNow);
  KestoPowerState GetKestoPowerState() const;
  // Lets queued changes finish and drops a delayed one, so that nothing refers to the device afterwards.
  void ForgetDevice(Device& device);

  void SetPollEventData(Device& device, const PowerPolicyEvent& record);
  void SetPowerSourceOverride(PowerSourceOverride source) { m_sourceOverride = source; }
  bool IsOnMainsPower(const Device& device) const;

  // Null until the first device has started.
  MultiKestoPowerStatesInterface* GetKestoPowerStates() const;
  LANTHPowerStates* GetLanthPowerStates() const;

 protected:
  mutable Mutex m_statesMutex;  // the feature manager's queue is already running when the two are made
  std::unique_ptr<MultiKestoPowerStatesInterface> m_pKestoPowerStates;
  std::unique_ptr<LANTHPowerStates> m_pLanthPowerStates;

 private:
  std::atomic<bool> m_reportedMainsPower = true;
  std::atomic<PowerSourceOverride> m_sourceOverride = PowerSourceOverride::None;
};

// Whether the kernel-mode driver manages the engines' power by itself.
bool PowerEscapeQuerySupport(Device& device);
// Asks for two clocks. `handle` names the request: 0 at first, and what the last call gave afterwards.
Status PowerEscapeRequest(Device& device, uint32_t engineClock, uint32_t memoryClock, uint32_t& handle);
// Nothing for a level beyond the table.
std::optional<ClockLevel> GetAdapterClockLevel(const Device& device, uint32_t level);

}  // namespace zyl
