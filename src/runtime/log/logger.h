// Keeps the places of failed checks and writes them to the system's event log.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/event_log.h"
#include "runtime/log/log_levels.h"
#include "runtime/ring.h"

namespace zyl {

class ZylLogger {
 public:
  // The logger lives from the first attach of the library to the last detach; outside that it is null.
  static void CreateInstance();
  static void DestroyInstance();
  static ZylLogger* GetInstance();

  ZylLogger();

  void OpenEventLog();
  // Writes what is queued first.
  void CloseEventLog();

  void ApplySettings(const Registry& settings);
  void Log(uint32_t category, uint8_t level, uint32_t fileTag, uint32_t line);

 private:
  struct ZylLogRecord {
    uint32_t fileTag = 0;
    uint32_t line = 0;
  };

  void QueueRecord(ZylLogRecord record);
  void WriteQueue();

  std::mutex m_mutex;
  LogLevelTable m_levels;
  bool m_emptyQueueOnFull = false;
  std::unique_ptr<platform::EventLog> m_pEventLog;
  Ring<ZylLogRecord> m_records;
};

}  // namespace zyl
