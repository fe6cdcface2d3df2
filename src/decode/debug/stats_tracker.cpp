/*
 * Collects one record per picture and writes them in large batches. NewTargetStats starts a zeroed
 * record under the decode target, CommitTargetStats completes it from the feedback and moves it to
 * an array, and Flush scrambles and writes the array when it is full or the tracker is destroyed.
 * Open must come first, because the other two do nothing without a file.
 */
#include "decode/debug/stats_tracker.h"

#include <array>
#include <bit>

#include "runtime/check.h"
#include "runtime/text.h"
#include "runtime/utility.h"

namespace zyl {
namespace {

// Leaves the frame, data length and stream handle from the submission as they are. The source
// arrays must not be longer than the record's, since the copies check no bounds.
void FillTargetStats(StatsRecord& record, const FrameFeedback& feedback) {
  record.status = feedback.status;
  record.decodeTime = feedback.counters.decodeTime;
  record.timePlusOverhead = feedback.counters.timePlusOverhead;
  std::ranges::copy(feedback.counters.stages, record.stages);
  std::ranges::copy(feedback.counters.memory, record.memory);
  std::ranges::copy(feedback.counters.checksum, record.checksum);
  std::ranges::copy(feedback.counters.clocks, record.clocks);
  record.affectedBlocks = feedback.affectedBlocks;
  std::ranges::copy(feedback.power.readings, record.power);
}

}  // namespace

Status KESTOStatsTracker::Open(const std::string& folder, uint32_t streamHandle) {
  if (!m_targets || !m_records) return Status::Fail;
  m_streamHandle = streamHandle;
  m_file = Utility::OpenFile(FormatTextUnbounded("%s/KESTOStats.%08X.bin", folder.c_str(), streamHandle),
                             Utility::kFileWrite);
  constexpr StatsFileHeader kHeader;
  // The header is written as it is, and the scrambling starts with the first record.
  if (m_file) std::fwrite(&kHeader, sizeof(kHeader), 1, m_file.get());
  return Status::Ok;
}

void KESTOStatsTracker::NewTargetStats(const Surface* pTarget, uint32_t frame, uint32_t dataLength) {
  if (!m_file || !ZYL_CHECK(pTarget, "pTarget should not be NULL for stats lookup!")) return;
  StatsRecord& record = m_targets.New(pTarget);
  record.frame = frame;
  record.dataLength = dataLength;
  record.streamHandle = m_streamHandle;
}

void KESTOStatsTracker::CommitTargetStats(const Surface* pTarget, const FrameFeedback& feedback) {
  if (!m_file || !ZYL_CHECK(pTarget, "Should not lookup NULL pTarget in stats table")) return;
  StatsRecord* pRecord = m_targets.Lookup(pTarget);
  // Feedback without a submitted record is ignored.
  if (!pRecord) return;
  FillTargetStats(*pRecord, feedback);
  m_records[m_pending++] = *pRecord;
  m_targets.Remove(pTarget);
  // Flushing as soon as the array is full keeps the next index in range. A full batch is 21,600 *
  // 152 = 3,283,200 bytes.
  if (m_pending == kBufferedRecords) Flush();
}

// Records that the file does not take are dropped.
void KESTOStatsTracker::Flush() {
  // Records are pending only if a file is open, so this test also covers the destructor of a
  // tracker without one.
  if (m_pending == 0) return;
  for (StatsRecord& record : std::span(m_records.data(), m_pending)) {
    auto words = std::bit_cast<std::array<uint32_t, sizeof(StatsRecord) / sizeof(uint32_t)>>(record);
    for (uint32_t& word : words) {
      word ^= m_key;
      // The key wraps at 32 bits and runs on across records and flushes. A record has 152 / 4 = 38
      // words, so the second one starts 38 steps after the seed.
      m_key += kScrambleStep;
    }
    record = std::bit_cast<StatsRecord>(words);
  }
  std::fwrite(m_records.data(), sizeof(StatsRecord), m_pending, m_file.get());
  m_pending = 0;
}

}  // namespace zyl
