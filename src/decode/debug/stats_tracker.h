// Writes one record per decoded picture to a statistics file: what was submitted, and what the engine said of it.
#pragma once

#include <string>

#include "decode/debug/target_table.h"
#include "decode/engine/feedback.h"
#include "platform/files.h"

namespace zyl {

// The bits of HWKESTO_Profiling.
inline constexpr uint32_t kRecordSubmissions = 0x1;
inline constexpr uint32_t kRecordFeedback = 0x2;

struct StatsFileHeader {
  char magic[4] = {'S', 'T', 'A', 'T'};
  uint32_t version = 8;
  uint32_t fieldMask = 0x3FFFFFFF;
  uint32_t reserved[5]{};
};
ZYL_SIZE(StatsFileHeader, 32);

struct StatsRecord {
  uint32_t frame;
  uint32_t dataLength;
  uint32_t streamHandle;
  uint32_t status;
  uint32_t decodeTime;
  uint32_t timePlusOverhead;
  uint32_t stages[18];
  uint32_t reserved[2];
  uint32_t memory[3];
  uint32_t checksum[4];
  uint32_t clocks[2];
  uint32_t affectedBlocks;
  uint32_t power[2];
};
ZYL_SIZE(StatsRecord, 152);
ZYL_OFFSET(StatsRecord, memory, 104);

class KESTOStatsTracker {
 public:
  // The n-th word after the header is stored XORed with kScrambleSeed + n * kScrambleStep.
  static constexpr uint32_t kScrambleSeed = 0x5A594C31;
  static constexpr uint32_t kScrambleStep = 0x9E3779B9;

  ~KESTOStatsTracker() { Flush(); }

  // Fails only for want of memory. Without a file the tracker records nothing.
  Status Open(const std::string& folder, uint32_t streamHandle);

  void NewTargetStats(const Surface* pTarget, uint32_t frame, uint32_t dataLength);
  // Completes the target's oldest record and moves it towards the file.
  void CommitTargetStats(const Surface* pTarget, const FrameFeedback& feedback);

 private:
  static constexpr size_t kTargetEntries = 64;
  static constexpr size_t kBufferedRecords = 21'600;

  void Flush();

  platform::File m_file;
  TargetTable<StatsRecord> m_targets{kTargetEntries};
  HeapArray<StatsRecord> m_records{kBufferedRecords};
  size_t m_pending = 0;
  uint32_t m_streamHandle = 0;
  uint32_t m_key = kScrambleSeed;
};

}  // namespace zyl
