/*
 * Sends log records to the kernel driver's device for registered clients. Registering binds a slot
 * to the adapter's PCI location, finds the matching source by querying the device and stores the
 * value the device returns; later requests carry that source and value in their header. A handle
 * is a client in a linked list and is honoured only while the list holds it. Clients of one
 * adapter share its slot, and unpackaged clients share one device handle. Registering, submitting
 * and unregistering take the process lock, and the helpers rely on it.
 */
#include "runtime/log/log_channel.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/device_io.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "runtime/bytes.h"
#include "runtime/log/packaged_handle.h"
#include "runtime/memory.h"
#include "runtime/text.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

using platform::DeviceHandle;
using platform::PciLocation;

// Where the device takes one adapter's records.
struct LogSource {
  uint64_t logAdapter = 0;
  uint64_t logSource = 0;
  uint64_t adapterCookie = 0;
};

// A slot stays bound to its location; it is in use while it has clients.
struct AdapterSlot {
  PciLocation location;
  LogSource source;
  uint32_t clientCount = 0;
  uint32_t registrationValue = 0;
};

}  // namespace

struct LogClient {
  LogClient* next = nullptr;
  AdapterSlot* slot = nullptr;
  DeviceHandle device = DeviceHandle::None;
  bool packaged = false;  // then the handle is the client's own
  // Comes with a packaged client's handle and goes back in each request header; otherwise 0.
  uint32_t answer = 0;
};

namespace {

// All of this is guarded by the ProcessLock.
std::array<AdapterSlot, 30> g_slots;
LogClient* g_clients = nullptr;
DeviceHandle g_sharedDevice = DeviceHandle::None;

// The mutex is named, so that every module of the process that uses the device takes turns.
class ProcessLock {
 public:
  ProcessLock() {
    // Just long enough: 7 characters of prefix, at most 8 hexadecimal digits and the final zero
    // make 16.
    std::array<char, 16> name;
    m_pMutex = platform::NamedMutex::Open(FormatText(name, "qmtx_0x%x", platform::CurrentProcessId()).data());
    if (m_pMutex) m_lock = std::unique_lock(*m_pMutex);
  }
  explicit operator bool() const { return m_lock.owns_lock(); }

 private:
  // Declared before the lock, so the lock is released before the mutex goes away.
  std::unique_ptr<platform::NamedMutex> m_pMutex;
  std::unique_lock<platform::NamedMutex> m_lock;
};

// The link that points at the client, or null for a handle that is none.
LogClient** FindLink(const LogClient* handle) {
  // Only the handle's address is compared, so a stale handle is not read. Returning the link lets
  // the caller unlink without a search for the predecessor.
  for (LogClient** link = &g_clients; *link; link = &(*link)->next)
    if (*link == handle) return link;
  return nullptr;
}

// A slot already bound to the location wins, then the first free one, which still holds the
// default location. Bound slots are not freed, so once all 30 are bound a new location gets null.
AdapterSlot* FindSlot(PciLocation location) {
  auto slot = std::ranges::find(g_slots, location, &AdapterSlot::location);
  if (slot == g_slots.end()) slot = std::ranges::find(g_slots, PciLocation(), &AdapterSlot::location);
  return slot == g_slots.end() ? nullptr : &*slot;
}

// Reply must fit in kLogQueryReplySize, since the record is used without a test. A failed call and
// a nonzero status look alike to the caller.
template <typename Reply>
std::optional<Reply> Query(DeviceHandle device, const LogQuery& query) {
  std::array<std::byte, kLogQueryReplySize> output{};
  if (!platform::ControlDevice(device, kLogQueryCode, BytesOf(query), output)) return std::nullopt;
  std::optional<Reply> reply = ReadRecord<Reply>(output);
  return reply->status == 0 ? reply : std::nullopt;
}

std::optional<LogSource> FindSourceOfAdapter(DeviceHandle device, uint64_t logAdapter, PciLocation location) {
  using Kind = LogAdapterInfo::Kind;
  auto adapter = Query<LogAdapterInfo>(device, {LogQuery::Kind::Adapter, logAdapter});
  if (!adapter || adapter->active != 1) return std::nullopt;
  if (adapter->adapterKind != Kind::Graphics && adapter->adapterKind != Kind::Compute) return std::nullopt;

  // The clamp keeps the index inside the reply's array even if the device counts more. A source
  // that fails to answer is skipped and the search goes on.
  for (uint32_t i = 0; i < std::min(adapter->sourceCount, LogAdapterInfo::kCapacity); ++i) {
    const uint64_t logSource = adapter->logSources[i];
    auto source = Query<LogSourceInfo>(device, {LogQuery::Kind::Source, logAdapter, logSource});
    if (source && source->sourceKind == LogSourceInfo::kVideoDriver &&
        PciLocation{source->bus, source->device, source->function} == location)
      return LogSource{logAdapter, logSource, source->adapterCookie};
  }
  return std::nullopt;
}

std::optional<LogSource> FindSource(DeviceHandle device, PciLocation location) {
  auto list = Query<LogAdapterList>(device, {LogQuery::Kind::ListAdapters});
  for (uint32_t i = 0; list && i < std::min(list->count, LogAdapterList::kCapacity); ++i)
    if (auto source = FindSourceOfAdapter(device, list->logAdapters[i], location)) return source;
  return std::nullopt;
}

// A packaged process asks for a handle of its own; other clients share one, opened by the first. A
// failed open leaves the shared handle at None, so the next client tries again.
bool OpenDeviceFor(LogClient& client, PciLocation location) {
  client.packaged = platform::PackageName().has_value();
  if (!client.packaged) {
    if (g_sharedDevice == DeviceHandle::None) g_sharedDevice = platform::OpenDevice(kLogDeviceName);
    client.device = g_sharedDevice;
  } else if (auto answered = RequestLogHandle(location)) {
    client.device = DeviceHandle{answered->deviceHandle};
    client.answer = answered->answer;
  }
  return client.device != DeviceHandle::None;
}

// For a client that is not, or no longer, in the list.
void CloseDeviceOf(const LogClient& client) {
  if (client.packaged) platform::CloseDevice(client.device);
  // The shared handle is closed only when the list is empty, so the last client must already be
  // out of it. Setting it to None makes the next client open it afresh.
  if (!g_clients && g_sharedDevice != DeviceHandle::None)
    platform::CloseDevice(std::exchange(g_sharedDevice, DeviceHandle::None));
}

LogClient* OpenAdapter(PciLocation location) {
  // The default location marks a free slot, so it can't stand for an adapter.
  AdapterSlot* slot = location == PciLocation() ? nullptr : FindSlot(location);
  auto client = slot ? Make<LogClient>() : nullptr;
  if (!client || !OpenDeviceFor(*client, location)) return nullptr;

  // The first client looks up the source and later ones reuse it. A location whose clients have
  // all gone is looked up again, and the assignment also clears its old registration value.
  if (slot->clientCount == 0) {
    std::optional<LogSource> source = FindSource(client->device, location);
    if (!source) {
      CloseDeviceOf(*client);
      return nullptr;
    }
    *slot = {location, *source};
  }
  ++slot->clientCount;
  client->slot = slot;
  client->next = g_clients;
  return g_clients = client.release();
}

LogRequestHeader RequestHeader(const LogClient& client, LogRequestHeader::Kind kind, size_t payloadSize) {
  return {.payloadSize = Low32(payloadSize),
          .kind = kind,
          .logAdapter = client.slot->source.logAdapter,
          .logSource = client.slot->source.logSource,
          .registrationValue = client.slot->registrationValue,
          .flags = client.packaged ? LogRequestHeader::kPackaged : 0,
          .answer = client.answer};
}

bool SendRegistration(const LogClient& client, const LogRegistration& registration) {
  struct {
    LogRequestHeader header;
    LogRegistration record;
  } request{RequestHeader(client, LogRequestHeader::Kind::Register, sizeof registration), registration};
  // The caller's cookie gives way to the one the device reported for this source.
  request.record.adapterCookie = client.slot->source.adapterCookie;

  LogRegistrationReply reply;
  if (!platform::ControlDevice(client.device, kLogRequestCode, BytesOf(request), WritableBytesOf(reply))) return false;
  if (reply.status != 0 || reply.size < LogRegistrationReply::kLeastSize) return false;
  // Kept in the slot for all its clients: a second one on the same adapter sends this value when
  // it registers, then replaces it with the new reply.
  client.slot->registrationValue = reply.registrationValue;
  return true;
}

bool IsValidBatch(std::span<const std::byte> batch) {
  constexpr uint64_t kLeastEntrySize = sizeof(LogEntryHeader) + 1;
  auto header = ReadRecord<LogBatchHeader>(batch);
  if (!header || header->format < LogBatchHeader::kFormat || header->entryCount == 0) return false;
  if (batch.size() < kLeastEntrySize * header->entryCount) return false;

  size_t offset = sizeof(LogBatchHeader);
  // Each entry's size leads to the next. One at offset 60 that claims 50 bytes in a batch of 100
  // moves the offset to 110, which ends the loop and fails the final test.
  for (uint32_t i = 0; i < header->entryCount && offset < batch.size(); ++i) {
    auto entry = ReadRecord<LogEntryHeader>(batch, offset);
    if (!entry) return false;
    offset += entry->size;
  }
  return offset <= batch.size();
}

LogDriverStatus SendBatch(const LogClient& client, std::span<const std::byte> batch) {
  const struct {
    LogRequestHeader header;
    LogSubmission submission;
  } head{RequestHeader(client, LogRequestHeader::Kind::Submit, batch.size())};

  HeapArray<std::byte> request(sizeof head + batch.size());
  if (!request) return LogDriverStatus::OutOfMemory;
  // The inner copy returns the place where the head ends, so the batch follows it directly in one
  // buffer.
  std::ranges::copy(batch, std::ranges::copy(BytesOf(head), request.begin()).out);

  LogSubmissionReply reply;
  const bool sent = platform::ControlDevice(client.device, kLogRequestCode, request, WritableBytesOf(reply));
  return sent ? reply.status : LogDriverStatus::CallFailed;
}

}  // namespace

LogStatus LogChannelRegister(PciLocation adapter, const LogRegistration& registration, LogClient*& handle) {
  handle = nullptr;
  if (registration.size < sizeof registration) return LogStatus::BadArgument;
  // A largestRecord of 0 skips both tests. With 100 and a recordSize of 120 the answer is
  // RecordTooLarge, before the limit itself is looked at.
  if (registration.largestRecord != 0) {
    if (registration.recordSize > registration.largestRecord) return LogStatus::RecordTooLarge;
    if (registration.largestRecord > LogRegistration::kRecordLimit) return LogStatus::LimitTooLarge;
  }

  ProcessLock lock;
  LogClient* client = lock ? OpenAdapter(adapter) : nullptr;
  if (!client) return LogStatus::NoAdapter;
  if (!SendRegistration(*client, registration)) {
    // The client is already in the list, so this undoes the whole opening. It takes the process
    // lock again on the same thread, which the mutex must allow.
    LogChannelUnregister(client);
    return LogStatus::BadArgument;
  }
  handle = client;
  return LogStatus::Ok;
}

LogStatus LogChannelSubmit(const LogClient* handle, std::span<const std::byte> batch) {
  ProcessLock lock;
  // The handle is looked up before it is read, and the lock is held through the send, so another
  // thread can't unregister it meanwhile.
  if (!lock || !FindLink(handle) || !IsValidBatch(batch)) return LogStatus::BadArgument;
  return LogChannelMapStatus(SendBatch(*handle, batch));
}

void LogChannelUnregister(const LogClient* handle) {
  ProcessLock lock;
  LogClient** link = lock ? FindLink(handle) : nullptr;
  if (!link) return;

  // The handle was found in the list, so its next may be read. The client is freed on return,
  // after the last use of its slot.
  const std::unique_ptr<LogClient> client(std::exchange(*link, handle->next));
  CloseDeviceOf(*client);
  // A packaged process withdraws its request with the adapter's last client; the slot keeps its
  // location for the next one.
  if (--client->slot->clientCount == 0 && client->packaged) WithdrawLogHandleRequest(client->slot->location);
}

// Busy and TryAgain become one, and a status without a case of its own, such as CallFailed,
// becomes Failed.
LogStatus LogChannelMapStatus(LogDriverStatus status) {
  switch (status) {
    case LogDriverStatus::Ok: return LogStatus::Ok;
    case LogDriverStatus::Refused: return LogStatus::Refused;
    case LogDriverStatus::BadArgument: return LogStatus::BadArgument;
    case LogDriverStatus::Busy:
    case LogDriverStatus::TryAgain: return LogStatus::Busy;
    case LogDriverStatus::OutOfMemory: return LogStatus::OutOfMemory;
    case LogDriverStatus::Overflow: return LogStatus::Overflow;
    default: return LogStatus::Failed;
  }
}

}  // namespace zyl
