/*
 * Opens the kernel log channel for the first opener, unregisters it with the last, and submits
 * each telemetry record as a batch holding one entry. The opener count and the channel change
 * under one lock, while writers load the channel pointer atomically without taking it. A record
 * travels as the fixed headers followed by its payload in one contiguous allocation.
 */
#include "runtime/telemetry.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "runtime/bytes.h"
#include "runtime/memory.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

constexpr uint32_t kRecordSize = 2048;

struct BatchOfOne {
  LogBatchHeader batch;
  LogEntryHeader entry;
  TelemetryRecord record;
};
ZYL_SIZE(BatchOfOne, 24);

std::mutex g_openMutex;
uint32_t g_openerCount = 0;
// Writers do not wait for an opener: the channel itself refuses a handle that has just been closed.
std::atomic<LogClient*> g_channel = nullptr;

}  // namespace

LogStatus TelemetryLog::Open(platform::PciLocation adapter) {
  std::scoped_lock lock(g_openMutex);
  // Counted before registration is tried, so an Open that fails still owes its Close. The next
  // Open finds no channel and registers again.
  ++g_openerCount;
  if (g_channel) return LogStatus::Ok;

  LogClient* channel = nullptr;
  LogStatus status =
      LogChannelRegister(adapter, {.largestRecord = LogRegistration::kRecordLimit, .recordSize = kRecordSize}, channel);
  g_channel = channel;
  return MapStatus(status);
}

void TelemetryLog::Close() {
  std::scoped_lock lock(g_openMutex);
  if (g_openerCount > 0) --g_openerCount;
  if (g_openerCount == 0 && g_channel) LogChannelUnregister(g_channel.exchange(nullptr));
}

LogStatus TelemetryLog::WriteRecord(TelemetryCategory category, uint32_t id, std::span<const std::byte> payload) {
  const LogClient* channel = g_channel;
  if (!channel) return LogStatus::BadArgument;

  HeapArray<std::byte> batch(sizeof(BatchOfOne) + payload.size());
  if (!batch) return LogStatus::Failed;
  // The entry's size covers everything after the batch header, payload included, while the record
  // carries the payload's size alone.
  const BatchOfOne head{.entry = {.size = Low32(batch.size() - sizeof(LogBatchHeader))},
                        .record = {TelemetryRecord::Header(ToUnderlying(category), id), Low32(payload.size())}};
  std::ranges::copy(payload, std::ranges::copy(BytesOf(head), batch.begin()).out);
  return MapStatus(LogChannelSubmit(channel, batch));
}

// A status that orders above Unknown comes back as Unknown; the lower ones pass unchanged.
LogStatus TelemetryLog::MapStatus(LogStatus channelStatus) { return std::min(channelStatus, LogStatus::Unknown); }

}  // namespace zyl
