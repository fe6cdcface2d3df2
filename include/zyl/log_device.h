// The kernel-mode driver's log device: its control codes and the records that they carry.
#pragma once

#include <array>
#include <cstdint>

#include "zyl/layout.h"

namespace zyl {

inline constexpr char kLogDeviceName[] = R"(\\.\VandrelLog)";
inline constexpr uint32_t kLogQueryCode = 0xDC7FE404;
inline constexpr uint32_t kLogRequestCode = 0xDC7FE40C;

#pragma pack(push, 4)

// Queries. Each reply fills kLogQueryReplySize bytes; a status other than 0 is a failure.

struct LogQuery {
  enum class Kind : uint32_t { ListAdapters = 1, Adapter = 2, Source = 3 };

  Kind kind = Kind::ListAdapters;
  uint64_t logAdapter = 0;
  uint64_t logSource = 0;
  std::array<uint32_t, 8> reserved{};
};
ZYL_SIZE(LogQuery, 52);

inline constexpr size_t kLogQueryReplySize = 824;

struct LogAdapterList {
  static constexpr uint32_t kCapacity = 32;

  uint32_t status = 0;
  uint32_t count = 0;
  uint64_t logAdapters[kCapacity]{};
};

struct LogAdapterInfo {
  enum class Kind : uint32_t { Graphics = 1, Compute = 7 };
  static constexpr uint32_t kCapacity = 30;

  uint32_t status = 0;
  Kind adapterKind = Kind::Graphics;
  std::array<uint32_t, 133> reserved0{};
  uint32_t active = 0;  // 1 when its sources may be used
  std::array<uint32_t, 9> reserved1{};
  uint32_t sourceCount = 0;
  uint64_t logSources[kCapacity]{};
};
ZYL_SIZE(LogAdapterInfo, kLogQueryReplySize);
ZYL_OFFSET(LogAdapterInfo, active, 4 + 536);
ZYL_OFFSET(LogAdapterInfo, sourceCount, 4 + 576);

struct LogSourceInfo {
  static constexpr uint32_t kVideoDriver = 17;

  uint32_t status = 0;
  std::array<uint32_t, 4> reserved0{};
  uint32_t bus = 0;
  uint32_t device = 0;
  uint32_t function = 0;
  std::array<uint32_t, 2> reserved1{};
  uint64_t adapterCookie = 0;
  uint32_t sourceKind = 0;
  std::array<uint32_t, 11> reserved2{};
};
ZYL_SIZE(LogSourceInfo, 4 + 92);
ZYL_OFFSET(LogSourceInfo, adapterCookie, 4 + 36);

// Requests: this header, then a LogRegistration, or a LogSubmission and its batch.

struct LogRequestHeader {
  enum class Kind : uint32_t { Register = 1, Submit = 2 };
  static constexpr uint32_t kPackaged = 1;

  uint32_t headerSize = 76;
  uint32_t payloadSize = 0;
  uint32_t flagsOffset = 68;
  Kind kind = Kind::Register;
  uint64_t logAdapter = 0;
  uint64_t logSource = 0;
  uint32_t registrationValue = 0;
  std::array<uint32_t, 8> reserved{};
  uint32_t flags = 0;
  uint32_t answer = 0;
};
ZYL_SIZE(LogRequestHeader, 76);
ZYL_OFFSET(LogRequestHeader, flags, 68);

struct LogRegistration {
  static constexpr uint32_t kRecordLimit = 0x200000;

  uint32_t size = 128;
  uint32_t version = 1;
  uint32_t flags = 2;
  uint32_t providerCount = 1;
  std::array<uint32_t, 5> reserved0{};
  uint64_t adapterCookie = 0;
  uint32_t largestRecord = 0;  // 0: not checked
  uint32_t recordSize = 0;
  std::array<uint32_t, 19> reserved1{};
};
ZYL_SIZE(LogRegistration, 128);
ZYL_OFFSET(LogRegistration, adapterCookie, 36);
ZYL_OFFSET(LogRegistration, recordSize, 48);

struct LogRegistrationReply {
  static constexpr uint32_t kLeastSize = 64;

  uint32_t status = 0;
  uint32_t size = 0;
  uint32_t reserved0 = 0;
  uint32_t registrationValue = 0;
  std::array<uint32_t, 14> reserved1{};
};
ZYL_SIZE(LogRegistrationReply, 72);

struct LogSubmission {
  uint32_t size = 24;
  uint32_t version = 20000;
  uint32_t code = 0x80240201;
  std::array<uint32_t, 3> reserved{};
};
ZYL_SIZE(LogSubmission, 24);

enum class LogDriverStatus : uint32_t {
  Ok = 0,
  Refused = 2,
  CallFailed = 8,
  BadArgument = 10,
  Busy = 11,
  OutOfMemory = 12,
  TryAgain = 16,
  Overflow = 34,
};

struct LogSubmissionReply {
  LogDriverStatus status = LogDriverStatus::Ok;
  uint32_t reserved = 0;
};

// A batch is this header and its entries.
struct LogBatchHeader {
  static constexpr uint32_t kFormat = 17;

  uint32_t format = kFormat;
  uint32_t entryCount = 1;
};

struct LogEntryHeader {
  uint32_t flags = 1;
  uint32_t size = 0;  // with this header
};

// What the driver puts in an entry: this, then the payload.
struct TelemetryRecord {
  static constexpr uint32_t kTag = 0xD3;

  uint32_t header = 0;
  uint32_t payloadSize = 0;

  static constexpr uint32_t Header(uint32_t category, uint32_t id) {
    return kTag | (id >> 8 & 0xF) << 16 | (category & 0xF) << 20 | (id & 0xFF) << 24;
  }
  constexpr bool IsWellFormed() const { return (header & 0xFFF) == kTag; }
  constexpr uint32_t Category() const { return header >> 20 & 0xF; }
  constexpr uint32_t Id() const { return (header >> 16 & 0xF) << 8 | header >> 24; }
};
ZYL_SIZE(TelemetryRecord, 8);

// A packaged application cannot open the device. It has this written to the registry, and waits for an answer there.
struct LogHandleRequest {
  static constexpr char kKeySuffix[] = R"(\UMD\VANDRELLOG)";

  uint32_t processId = 0;
  std::array<uint32_t, 2> reserved{};
  uint64_t deviceHandle = 0;
  uint32_t answer = 0;
};
ZYL_SIZE(LogHandleRequest, 24);

#pragma pack(pop)

}  // namespace zyl
