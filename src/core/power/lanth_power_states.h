// Keeps the open sessions of the older encode engine, and asks for the clocks that the hungriest of them needs.
#pragma once

#include <array>
#include <cstdint>

#include "core/cmd/cmd_buf_srv.h"
#include "runtime/status.h"

namespace zyl {

class Device;

struct LanthClockLevel {
  uint32_t encodeClock1 = 0;
  uint32_t encodeClock2 = 0;
  uint32_t engineClock = 0;
  uint32_t memoryClock = 0;
};

class LANTHPowerStates {
 public:
  static constexpr uint32_t kMaxSessions = 100;

  struct Registration {
    uint32_t index = 0;
    EngineSession session;  // filled when the registration made a scheduler context
  };

  virtual ~LANTHPowerStates() = default;

  // `usage`, from 0 to 4, picks the session's clock level.
  Status RegisterEncodeSession(Device& device, uint32_t usage, Engine engine, Registration& registration);
  Status UnregisterEncodeSession(Device& device, const Registration& registration);
  // A session's usage changed: its instance asks again for the clocks of its hungriest session.
  Status UpdateEncodeSession(Device& device, const Registration& registration, uint32_t usage);
  const std::array<LanthClockLevel, 6>& GetClockTable() const { return m_clockTable; }
  // The levels depend on the power source.
  void NotifyPowerEvent(Device& device);
  // Reads the levels of the power source that the machine runs on now.
  virtual Status LoadClockTable(Device& device) = 0;

 protected:
  virtual Status RequestClocksPassThrough(Device& device, const LanthClockLevel& clocks, Engine engine) = 0;
  virtual Status RequestClocksEscape(Device& device, uint8_t instance, const LanthClockLevel& clocks,
                                     uint32_t& handle) = 0;

  std::array<LanthClockLevel, 6> m_clockTable{};

 private:
  struct Session {
    bool active = false;
    uint32_t usage = 0;
    Engine engine{};
    uint8_t instance = 0;
  };

  Status OpenSession(Device& device, const Session& session, Registration& registration);
  Status RequestClocks(Device& device, uint8_t instance);
  Status SendClocks(Device& device, const Session& session, const LanthClockLevel& clocks);
  static void TellScheduler(Device& device, Engine engine, const LanthClockLevel& clocks);
  bool HasSessions(uint8_t instance) const;

  std::array<Session, kMaxSessions> m_sessions{};
  std::array<uint32_t, 2> m_clockHandles{};  // by engine instance; 0 while it has asked for no clocks
  bool m_initialized = false;
};

}  // namespace zyl
