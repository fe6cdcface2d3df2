#include "runtime/log/logger.h"

#include <span>

#include "platform/thread.h"
#include "runtime/memory.h"
#include "runtime/settings.h"
#include "runtime/text.h"
#include "runtime/utility.h"

namespace zyl {
namespace {

constexpr size_t kQueueCapacity = 2048;

struct EventLogRow {
  uint32_t marker = 0xDEADBEEF;
  uint32_t version = 0x03040001;
  uint32_t fileTag = 0;
  uint32_t line = 0;
};
static_assert(kQueueCapacity * sizeof(EventLogRow) < 61440, "A full queue must fit one entry of the event log");

// Owned; only the loader changes it.
ZylLogger* g_pLogger = nullptr;

}  // namespace

void ZylLogger::CreateInstance() {
  if (!g_pLogger) g_pLogger = Make<ZylLogger>().release();
}

void ZylLogger::DestroyInstance() { delete std::exchange(g_pLogger, nullptr); }

ZylLogger* ZylLogger::GetInstance() { return g_pLogger; }

// Without memory for the queue, records are not kept.
ZylLogger::ZylLogger() { (void)m_records.Grow(kQueueCapacity); }

void ZylLogger::OpenEventLog() {
  std::scoped_lock lock(m_mutex);
  m_pEventLog = platform::EventLog::Open(FormatTextUnbounded("ZYL%d", platform::CurrentThreadId()));
}

void ZylLogger::CloseEventLog() {
  std::scoped_lock lock(m_mutex);
  if (m_pEventLog) WriteQueue();
  m_pEventLog.reset();
}

void ZylLogger::ApplySettings(const Registry& settings) {
  const bool emptyQueueOnFull = settings.Raw(Setting::EmptyLogQueueOnFull) != 0;
  std::scoped_lock lock(m_mutex);
  m_emptyQueueOnFull = emptyQueueOnFull;
  if (auto text = settings.GetString(StringSetting::DebugLogLevels)) ParseHexString(*text, m_levels.components);
}

void ZylLogger::Log(uint32_t category, uint8_t level, uint32_t fileTag, uint32_t line) {
  std::scoped_lock lock(m_mutex);
  if (m_levels.GetCategoryLevel(category) & level) QueueRecord({fileTag, line});
}

void ZylLogger::QueueRecord(ZylLogRecord record) {
  if (!m_pEventLog || m_records.Capacity() == 0) return;
  if (m_records.IsFull() && m_emptyQueueOnFull) WriteQueue();
  if (m_records.IsFull()) m_records.Take();
  m_records.Push(record);
}

void ZylLogger::WriteQueue() {
  HeapArray<EventLogRow> rows(m_records.Count());
  if (!rows) return;
  for (EventLogRow& row : rows) {
    const ZylLogRecord record = m_records.Take();
    row = {.fileTag = record.fileTag, .line = record.line & 0xFFFF};
  }
  ReportEventLogEntry(*m_pEventLog, platform::EventSeverity::Information, std::as_bytes(std::span(rows)));
}

}  // namespace zyl
