/*
 * Plays the device through which the driver registers for logging and submits telemetry records,
 * and keeps what arrives. The driver has to go in order: it queries for the adapter, the source
 * and the cookie, registers with the cookie, and submits with the registration value it got back.
 * Control holds m_mutex for the whole request, so the private methods it calls run under it. A
 * request that breaks the format is itself kept as an assertion.
 */
#include "sim/kernel/log_device.h"

#include <cstring>
#include <optional>
#include <utility>

namespace zyl::sim {
namespace {

// These identifiers have no meaning beyond this file: AnswerQuery and Register hand them out, and
// later requests must bring them back unchanged.
constexpr uint64_t kLogAdapter = 0xADA0'0000'0001;
constexpr uint64_t kLogSource = 0x5000'0000'0002;
constexpr uint64_t kAdapterCookie = 0xC00C'0000'0003;
constexpr uint32_t kRegistrationValue = 0x7E6;
constexpr size_t kKeptRecords = 4096;

// The driver has one channel for the whole process, so it must keep talking to the same device.
void SetLive(LogDevice* device, bool live) {
  // The device that has lived longest is the one installed. With A and then B alive, A answers;
  // when A goes, B takes over, and when B goes too, null is installed. Installing under the lock
  // keeps the list and the installed device in step.
  static std::mutex mutex;
  static std::vector<LogDevice*> devices;
  std::scoped_lock lock(mutex);
  std::erase(devices, device);
  if (live) devices.push_back(device);
  platform::control::InstallDevice(kLogDeviceName, devices.empty() ? nullptr : devices.front());
}

// Takes a record off the front.
template <typename T>
std::optional<T> Take(std::span<const std::byte>& bytes) {
  // On failure the span stays as it was; on success it begins after the record, so a run of calls
  // reads the records in sequence.
  if (bytes.size() < sizeof(T)) return std::nullopt;
  T record;
  std::memcpy(&record, bytes.data(), sizeof(T));
  bytes = bytes.subspan(sizeof(T));
  return record;
}

template <typename T>
bool Reply(std::span<std::byte> output, const T& record) {
  // A larger output is fine; the bytes behind the record are left alone.
  if (output.size() < sizeof(T)) return false;
  std::memcpy(output.data(), &record, sizeof(T));
  return true;
}

}  // namespace

LogDevice::LogDevice(platform::PciLocation location) : m_location(location) { SetLive(this, true); }

LogDevice::~LogDevice() { SetLive(this, false); }

std::vector<std::string> LogDevice::TakeAssertions() {
  std::scoped_lock lock(m_mutex);
  return std::exchange(m_assertions, {});
}

std::vector<LoggedRecord> LogDevice::TakeRecords() {
  std::scoped_lock lock(m_mutex);
  return std::exchange(m_records, {});
}

void LogDevice::RefuseRegistrations(bool refuse) {
  std::scoped_lock lock(m_mutex);
  m_refuseRegistrations = refuse;
}

void LogDevice::AnswerSubmissionsWith(LogDriverStatus status) {
  std::scoped_lock lock(m_mutex);
  m_submissionStatus = status;
}

bool LogDevice::Control(uint32_t code, std::span<const std::byte> input, std::span<std::byte> output) {
  std::scoped_lock lock(m_mutex);
  bool understood = false;
  if (code == kLogQueryCode) {
    understood = AnswerQuery(input, output);
  } else if (auto header = Take<LogRequestHeader>(input); header && code == kLogRequestCode &&
                                                          header->logAdapter == kLogAdapter &&
                                                          header->logSource == kLogSource) {
    understood =
        header->kind == LogRequestHeader::Kind::Register ? Register(input, output) : Submit(*header, input, output);
  }
  // Kernel::TakeFaults turns this into a fault, unless the test has allowed such a text.
  if (!understood) m_assertions.emplace_back("The log device got a malformed request");
  return understood;
}

bool LogDevice::AnswerQuery(std::span<const std::byte> input, std::span<std::byte> output) const {
  const std::optional<LogQuery> query = Take<LogQuery>(input);
  // The output must have exactly this size for every kind of query, although the replies are
  // different records.
  if (!query || output.size() != kLogQueryReplySize) return false;
  switch (query->kind) {
    case LogQuery::Kind::ListAdapters: return Reply(output, LogAdapterList{.count = 1, .logAdapters = {kLogAdapter}});
    case LogQuery::Kind::Adapter:
      return query->logAdapter == kLogAdapter &&
             Reply(output, LogAdapterInfo{.active = 1, .sourceCount = 1, .logSources = {kLogSource}});
    case LogQuery::Kind::Source:
      return query->logSource == kLogSource && Reply(output, LogSourceInfo{.bus = m_location.bus,
                                                                           .device = m_location.device,
                                                                           .function = m_location.function,
                                                                           .adapterCookie = kAdapterCookie,
                                                                           .sourceKind = LogSourceInfo::kVideoDriver});
  }
  // Reached by a kind that the switch does not know.
  return false;
}

bool LogDevice::Register(std::span<const std::byte> payload, std::span<std::byte> output) {
  const std::optional<LogRegistration> registration = Take<LogRegistration>(payload);
  if (!registration || registration->adapterCookie != kAdapterCookie) return false;
  // A refusal is a well-formed reply with status 1. The request still counts as understood, so it
  // adds no assertion.
  return Reply(output, LogRegistrationReply{.status = m_refuseRegistrations,
                                            .size = sizeof(LogRegistrationReply),
                                            .registrationValue = kRegistrationValue});
}

bool LogDevice::Submit(const LogRequestHeader& header, std::span<const std::byte> payload,
                       std::span<std::byte> output) {
  if (header.registrationValue != kRegistrationValue) return false;
  // The payload size in the header counts what follows the LogSubmission record, and must match to
  // the byte.
  if (!Take<LogSubmission>(payload) || payload.size() != header.payloadSize) return false;

  const auto batch = Take<LogBatchHeader>(payload);
  // Measured after the batch header and before the entry header, because an entry's size includes
  // its own header. If 100 bytes are left here, entry->size must be 100. The record's payloadSize,
  // in contrast, counts just the text behind both headers.
  const size_t entrySize = payload.size();
  const auto entry = Take<LogEntryHeader>(payload);
  const auto record = Take<TelemetryRecord>(payload);
  if (!batch || batch->format != LogBatchHeader::kFormat || batch->entryCount != 1) return false;
  if (!entry || entry->size != entrySize) return false;
  if (!record || !record->IsWellFormed() || record->payloadSize != payload.size()) return false;

  Keep({record->Category(), record->Id(), {reinterpret_cast<const char*>(payload.data()), payload.size()}});
  // The record has been kept by now, even when the test has chosen a status that tells the driver
  // otherwise.
  return Reply(output, LogSubmissionReply{m_submissionStatus});
}

void LogDevice::Keep(LoggedRecord record) {
  // The job tag has no bit for the programs from 256 on. The driver says so whenever it loads one, and nothing is
  // wrong.
  const bool isRoutine = record.payload.starts_with("CmdBuf::SetShaderJobTag");
  // An assertion is a record of category 0 with this text in it. A routine one is not dropped but
  // goes to the ordinary records.
  if (record.category == 0 && record.payload.find("Assertion failed") != std::string::npos && !isRoutine) {
    m_assertions.push_back(std::move(record.payload));
    return;
  }
  // At 4096 records the oldest 2048 go in one step, and the new one makes 2049. Dropping one at a
  // time would shift the whole vector for every record after the limit.
  if (m_records.size() == kKeptRecords) m_records.erase(m_records.begin(), m_records.begin() + kKeptRecords / 2);
  m_records.push_back(std::move(record));
}

}  // namespace zyl::sim
