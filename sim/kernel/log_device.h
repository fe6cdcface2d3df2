// The kernel-mode driver's log device. It keeps what it is sent, which is how assertions become visible.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/control.h"
#include "zyl/log_device.h"

namespace zyl::sim {

struct LoggedRecord {
  uint32_t category = 0;
  uint32_t id = 0;
  std::string payload;
};

// Serves one adapter. Devices that exist at the same time share the name, and the oldest answers for all of them.
class LogDevice final : public platform::control::DeviceDriver {
 public:
  explicit LogDevice(platform::PciLocation location);
  LogDevice(const LogDevice&) = delete;
  LogDevice& operator=(const LogDevice&) = delete;
  ~LogDevice() override;

  // The texts of the failed checks since the last call. A malformed request shows up here too.
  std::vector<std::string> TakeAssertions();
  // The latest other records since the last call.
  std::vector<LoggedRecord> TakeRecords();

  void RefuseRegistrations(bool refuse);
  void AnswerSubmissionsWith(LogDriverStatus status);

  bool Control(uint32_t code, std::span<const std::byte> input, std::span<std::byte> output) override;

 private:
  bool AnswerQuery(std::span<const std::byte> input, std::span<std::byte> output) const;
  bool Register(std::span<const std::byte> payload, std::span<std::byte> output);
  bool Submit(const LogRequestHeader& header, std::span<const std::byte> payload, std::span<std::byte> output);
  void Keep(LoggedRecord record);

  std::mutex m_mutex;
  platform::PciLocation m_location;
  std::vector<std::string> m_assertions;
  std::vector<LoggedRecord> m_records;
  bool m_refuseRegistrations = false;
  LogDriverStatus m_submissionStatus = LogDriverStatus::Ok;
};

}  // namespace zyl::sim
