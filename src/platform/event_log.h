// The system's event log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace zyl::platform {

enum class EventSeverity { Error, Warning, Information };

class EventLog {
 public:
  // Null on failure.
  static std::unique_ptr<EventLog> Open(const std::string& source);
  // Open hands out the base type, so deleting through it has to reach the back end's own
  // destructor.
  virtual ~EventLog() = default;

  virtual void Report(EventSeverity severity, uint16_t category, uint32_t eventId, const char* text,
                      std::span<const std::byte> data) = 0;
};

}  // namespace zyl::platform
