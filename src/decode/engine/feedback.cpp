/*
 * Prepares the blank feedback that accompanies a frame, reads the filled one back and turns it
 * into status reports for the application. The constructor picks the form once from the traits,
 * and both the template and Parse follow that choice. A frame's outcome is patched into the end of
 * its StatusReport, which then waits in a bounded queue until Drain copies it out.
 */
#include "decode/engine/feedback.h"

#include <algorithm>

#include "zyl/bits.h"

namespace zyl {
namespace {

using namespace engine;

constexpr uint32_t kHighestFirmwareLogValue = 4;

// In the order in which a container packs them. The driver reads only the named ones.
constexpr struct {
  // Also the number of the bit that selects this part in LayOutContainer's mask.
  FeedbackPartType type;
  uint32_t size;
} kContainerParts[] = {
    {FeedbackPartType::Counters, sizeof(FeedbackCountersPart)},
    {FeedbackPartType::Power, sizeof(FeedbackPowerPart)},
    {FeedbackPartType{2}, 8800},
    {FeedbackPartType{3}, 65536},
    {FeedbackPartType{4}, 1024},
    {FeedbackPartType{5}, 4192},
    {FeedbackPartType{6}, 36},
    {FeedbackPartType::FirmwareLog, 512},
    {FeedbackPartType{8}, 1072},
};

constexpr size_t EntryOffset(size_t index) { return sizeof(FeedbackContainerHeader) + index * sizeof(FeedbackEntry); }

std::optional<FrameFeedback> ParseFlat(std::span<const std::byte> buffer) {
  const auto flat = ReadRecord<FlatFeedback>(buffer);
  if (!flat) return std::nullopt;
  return FrameFeedback{flat->status, flat->feedbackNumber, flat->affectedBlocks, flat->counters};
}

// Follows the entry table found in the buffer, not the template's. Entries of other types are
// passed over, while one unreadable entry or part rejects the whole feedback.
std::optional<FrameFeedback> ParseFeedbackContainer(std::span<const std::byte> buffer) {
  const auto header = ReadRecord<FeedbackContainerHeader>(buffer);
  if (!header) return std::nullopt;

  FrameFeedback feedback{header->status, header->feedbackNumber, header->affectedBlocks};
  for (uint32_t i = 0; i < header->entryCount; ++i) {
    const auto entry = ReadRecord<FeedbackEntry>(buffer, EntryOffset(i));
    if (!entry) return std::nullopt;
    if (entry->type == FeedbackPartType::Counters) {
      const auto part = ReadRecord<FeedbackCountersPart>(buffer, entry->offset);
      if (!part) return std::nullopt;
      feedback.counters = part->counters;
    } else if (entry->type == FeedbackPartType::Power) {
      const auto part = ReadRecord<FeedbackPowerPart>(buffer, entry->offset);
      if (!part) return std::nullopt;
      feedback.power = *part;
    }
  }
  return feedback;
}

}  // namespace

FeedbackFormat::FeedbackFormat(const DecodeEngineTraits& traits)
    : m_container(traits.feedbackContainer && !traits.largeFeedback) {
  if (m_container) {
    LayOutContainer(traits.feedbackParts);
    return;
  }
  const uint32_t size = traits.largeFeedback ? kLargeFeedbackSize : kFeedbackSize;
  m_template.resize(size);
  // The other bytes stay zero. The large form gets no log offset, so SetFirmwareLogValue does
  // nothing for it.
  WriteRecord(m_template, size, offsetof(FlatFeedback, size));
  if (!traits.largeFeedback) m_firmwareLogOffset = offsetof(FlatFeedback, firmwareLogLevel);
}

void FeedbackFormat::LayOutContainer(uint32_t partMask) {
  std::vector<FeedbackEntry> entries;
  for (const auto& part : kContainerParts) {
    if (Bits(partMask, ToUnderlying(part.type), 1)) entries.push_back({part.type, 0, part.size, 0});
  }
  // The first offset depends on the number of entries, so they are gathered before any is placed.
  // With just bits 2 and 6 set and the table ending at T, the parts lie at T and T + 8800, and the
  // total is T + 8836.
  uint32_t offset = Low32(FeedbackContainerHeader::kSize + entries.size() * sizeof(FeedbackEntry));
  for (FeedbackEntry& entry : entries) {
    entry.offset = offset;
    offset += entry.size;
    if (entry.type == FeedbackPartType::FirmwareLog) m_firmwareLogOffset = entry.offset;
  }

  m_template.resize(offset);
  WriteRecord(m_template,
              FeedbackContainerHeader{FeedbackContainerHeader::kSize, offset, Low32(entries.size()), 0, 0, 0, 0});
  for (size_t i = 0; i < entries.size(); ++i) WriteRecord(m_template, entries[i], EntryOffset(i));
}

void FeedbackFormat::SetFirmwareLogValue(uint32_t value) {
  // Values above 4 are stored as 4. The change reaches the frames that copy the template
  // afterwards.
  if (m_firmwareLogOffset) WriteRecord(m_template, std::min(value, kHighestFirmwareLogValue), *m_firmwareLogOffset);
}

std::optional<FrameFeedback> FeedbackFormat::Parse(std::span<const std::byte> buffer) const {
  return m_container ? ParseFeedbackContainer(buffer) : ParseFlat(buffer);
}

// Needs a report made from a record, because the outcome is placed by counting back from its end.
// The block count saturates: 70,000 becomes 65,535.
void StatusReport::SetOutcome(const FrameFeedback& feedback) {
  dxva::StatusOutcome outcome;
  outcome.status = static_cast<uint8_t>(feedback.status);
  outcome.numMbsAffected = static_cast<uint16_t>(std::min<uint32_t>(feedback.affectedBlocks, UINT16_MAX));
  WriteRecord(m_bytes, outcome, m_size - sizeof(outcome));
}

void DxvaStatusReportQueue::Push(const StatusReport& report) {
  if (m_reports.IsFull()) m_reports.Take();
  m_reports.Push(report);
}

void DxvaStatusReportQueue::Drain(std::span<std::byte> buffer) {
  std::ranges::fill(buffer, std::byte{});
  // The oldest report's size stands for the newest one's, so a queue must hold reports of one
  // size. A 100-byte buffer takes two 40-byte reports and ends in 20 zero bytes; the remaining
  // reports wait for a later call.
  while (!m_reports.IsEmpty() && m_reports[0].GetBytes().size() <= buffer.size()) {
    const StatusReport newest = m_reports.Take(m_reports.Count() - 1);
    std::ranges::copy(newest.GetBytes(), buffer.begin());
    buffer = buffer.subspan(newest.GetBytes().size());
  }
}

}  // namespace zyl
