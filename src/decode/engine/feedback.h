// The engine's feedback on a frame, in its three forms, and the DXVA status reports that are made of it.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "core/decode_hw_config.h"
#include "runtime/bytes.h"
#include "runtime/ring.h"
#include "zyl/decode_message.h"
#include "zyl/dxva_av1.h"

namespace zyl {

struct FrameFeedback {
  uint32_t status = 0;
  uint32_t feedbackNumber = 0;
  uint32_t affectedBlocks = 0;
  engine::EngineCounters counters{};
  engine::FeedbackPowerPart power{};

  // Otherwise the status is not a picture's but a failure of the engine.
  bool HasPictureStatus() const { return status < engine::kFeedbackStreamLost; }
};

// The empty feedback that goes to the engine with each frame, and the reader of what comes back.
class FeedbackFormat {
 public:
  explicit FeedbackFormat(const DecodeEngineTraits& traits);

  std::span<const std::byte> GetTemplate() const { return m_template; }
  void SetFirmwareLogValue(uint32_t value);

  // Nothing when the buffer does not hold feedback of this form.
  std::optional<FrameFeedback> Parse(std::span<const std::byte> buffer) const;

 private:
  void LayOutContainer(uint32_t partMask);

  std::vector<std::byte> m_template;
  std::optional<size_t> m_firmwareLogOffset;
  bool m_container = false;
};

// One of the codecs' DXVA status records. Each ends in a dxva::StatusOutcome, which the feedback fills in.
class StatusReport {
 public:
  StatusReport() = default;
  template <typename Record>
  explicit StatusReport(const Record& record) : m_size(sizeof(Record)) {
    static_assert(sizeof(Record) <= kMaxSize && offsetof(Record, outcome) + sizeof(record.outcome) == sizeof(Record));
    WriteRecord(m_bytes, record);
  }

  void SetOutcome(const FrameFeedback& feedback);
  std::span<const std::byte> GetBytes() const { return std::span(m_bytes).first(m_size); }

 private:
  static constexpr size_t kMaxSize = sizeof(dxva::StatusAv1);
  std::array<std::byte, kMaxSize> m_bytes{};
  size_t m_size = 0;
};

// The reports that the application has not fetched yet. When it is full the oldest gives way.
class DxvaStatusReportQueue {
 public:
  static constexpr size_t kCapacity = 512;

  Status Create() { return ToStatus(m_reports.Grow(kCapacity)); }
  bool IsCreated() const { return m_reports.Capacity() != 0; }
  void Push(const StatusReport& report);

  // Takes as many reports as fit, newest first, and zeroes the rest of the buffer.
  void Drain(std::span<std::byte> buffer);

 private:
  Ring<StatusReport> m_reports;
};

}  // namespace zyl
