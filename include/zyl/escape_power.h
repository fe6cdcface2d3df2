// The escapes that read and request clocks and power states. Clocks are in units of 10 kHz unless said.
#pragma once

#include <array>

#include "zyl/escape.h"

namespace zyl {

// Lays out the records that read clocks, sensors and power support from the kernel driver, and
// those that ask it for clocks and release them. Plain queries only return numbers, while
// PowerRequest and ClockRequestRecord change state and report a status that must be checked.
// PowerRequest also spans several calls, because the handle from its reply goes into the client's
// next request. Units differ between replies, so convert before comparing them: 80000 in a clock
// field and 800 in a megahertz field are the same speed.
struct PowerQueryRecord {
  static constexpr EscapeCode kCode = EscapeCode::Service;
  enum class Topic : uint32_t { VoltraneSupport = 0, MultiKestoStates = 9, KernelManagesPower = 14 };
  struct Reply {
    uint32_t size = 20;
    uint32_t dataSize = 20;
    uint32_t supported = 0;
    uint32_t reserved[2]{};
    // Separate from supported: the two words are answered independently in the record, so read the
    // one that the question is about.
    uint32_t enabled = 0;
  };
  ServiceHeader header = ServiceHeader::For(ServiceFunction::PowerQuery, 28);
  // Counts itself and topic, the 8 bytes that follow the 20-byte header.
  uint32_t dataSize = 8;
  Topic topic = Topic::VoltraneSupport;
};
ZYL_SIZE(PowerQueryRecord, 28);
ZYL_SIZE(PowerQueryRecord::Reply, 24);

struct ClocksReply {
  uint32_t size = 20;
  uint32_t dataSize = 20;
  uint32_t reserved0 = 0;
  uint32_t engineClock = 0;
  uint32_t reserved1 = 0;
  uint32_t memoryClock = 0;
};
ZYL_SIZE(ClocksReply, 24);
using ClocksQuery = ServiceQuery<ServiceFunction::Clocks, ClocksReply>;

// Asked where ClocksQuery is not supported.
struct ClockSensorsReply {
  uint32_t size = 768;
  // In megahertz, as is memoryMegahertz. Multiply by 100 to compare with the 10 kHz fields of
  // ClocksReply: 800 becomes 80000.
  uint32_t engineMegahertz = 0;
  uint32_t reserved0[9]{};
  uint32_t memoryMegahertz = 0;
  uint32_t reserved1[181]{};
};
ZYL_SIZE(ClockSensorsReply, 772);
ZYL_OFFSET(ClockSensorsReply, memoryMegahertz, 44);
using ClockSensorsQuery = ServiceQuery<ServiceFunction::ClockSensors, ClockSensorsReply>;

struct ClockLimitsReply {
  uint32_t size = 36;
  uint32_t dataSize = 36;
  uint32_t engineClock = 0;
  uint32_t memoryClock = 0;
  uint32_t reserved[6]{};
};
ZYL_SIZE(ClockLimitsReply, 40);
using ClockLimitsQuery = ServiceQuery<ServiceFunction::ClockLimits, ClockLimitsReply>;

// A kernel driver fills either the first pair or, leaving it 0, the three words after it.
struct CurrentClocksReply {
  uint32_t size = 32;
  uint32_t dataSize = 32;
  // Test this for 0 to choose the set to read. With engineClock 0 and averageEngineClock 60000,
  // the engine runs at 600 MHz on average and activity must be ignored in favour of
  // averageActivity. The first pair has no memory clock to go with it.
  uint32_t engineClock = 0;
  uint32_t activity = 0;
  uint32_t averageEngineClock = 0;
  uint32_t averageMemoryClock = 0;
  uint32_t averageActivity = 0;
  uint32_t reserved[2]{};
};
ZYL_SIZE(CurrentClocksReply, 36);
using CurrentClocksQuery = ServiceQuery<ServiceFunction::CurrentClocks, CurrentClocksReply>;

// The order is not symmetrical: minimum comes first for memory, but maximum comes first for the
// engine. Assign by name, since a positional initializer easily swaps limits without an error.
struct PowerStateClocks {
  uint32_t minMemoryClock = 0;
  uint32_t maxEngineClock = 0;
  uint32_t minEngineClock = 0;
  uint32_t maxMemoryClock = 0;
  uint32_t videoClock = 0;
  uint32_t decodeClock = 0;
};

struct ClockLevelsQuery {
  static constexpr EscapeCode kCode = EscapeCode::Service;
  struct Reply {
    uint32_t size = 32;
    uint32_t dataSize = 32;
    PowerStateClocks clocks;
    uint32_t reserved = 0;
  };
  ServiceHeader header = ServiceHeader::For(ServiceFunction::ClockLevels, 36);
  // 36 - 20 = 16: this word, powerState and the two reserved words.
  uint32_t dataSize = 16;
  uint32_t powerState = 0;  // 0 is the state in force
  uint32_t reserved[2]{};
};
ZYL_SIZE(ClockLevelsQuery, 36);
ZYL_SIZE(ClockLevelsQuery::Reply, 36);

// Has no reply.
struct DecodePowerStateRequest {
  // The record has no escape code and no size word, so the sender must supply both from elsewhere.
  uint32_t enter = 0;
  uint32_t powerState = 0;
};

// Asks for clocks on behalf of a client, which the reply names by a handle for its next requests.
struct PowerRequest {
  static constexpr EscapeCode kCode = EscapeCode::Service;
  // Goes into client. kEngineAndMemoryClocks is also 3 but belongs in clockMask, so the two
  // constants are not interchangeable.
  static constexpr uint32_t kDecodeClient = 3;
  static constexpr uint32_t kFirstEncodeClient = 9;
  static constexpr uint32_t kEngineAndMemoryClocks = 3;
  struct Reply {
    uint32_t size = 136;
    uint32_t dataSize = 0;
    uint32_t reserved0 = 0;
    uint32_t handle = 0;
    uint32_t reserved1[7]{};
    uint32_t status = 0;
    uint32_t reserved2[23]{};
  };
  ServiceHeader header = ServiceHeader::For(ServiceFunction::PowerRequest, 156);
  uint32_t dataSize = 136;
  uint32_t client = 0;
  // Stays 0 on a client's first request, when no reply has named a handle yet. Keep one handle for
  // each client and pass it back afterwards.
  uint32_t handle = 0;
  uint32_t clockMask = 0;
  uint32_t engineClock = 0;
  uint32_t memoryClock = 0;
  uint32_t firstEncodeClock = 0;
  uint32_t secondEncodeClock = 0;
  uint32_t reserved0[5]{};
  uint32_t chooseNode = 0;
  uint32_t reserved1[20]{};
};
ZYL_SIZE(PowerRequest, 156);
ZYL_OFFSET(PowerRequest, chooseNode, 72);
ZYL_SIZE(PowerRequest::Reply, 140);
ZYL_OFFSET(PowerRequest::Reply, status, 44);

struct EncodeClockCountReply {
  uint32_t size = 4;
  uint32_t count = 0;
};
using EncodeClockCountQuery = ServiceQuery<ServiceFunction::EncodeClockCount, EncodeClockCountReply>;

// Followed by room for the entries.
struct EncodeClockListReply {
  struct Entry {
    // Entries have no default values, unlike the other records here, so zero the room for them
    // when it is allocated.
    uint32_t firstEncodeClock;
    uint32_t secondEncodeClock;
    uint32_t engineClock;
    uint32_t memoryClock;
    uint32_t reserved[4];
  };
  // Matches a reply with room for one entry: 20 + 32 - 4 = 48. The entries lie behind the struct
  // and sizeof does not include them, so three of them need a buffer of 20 + 3 * 32 = 116 bytes.
  uint32_t size = 48;
  uint32_t dataSize = 48;
  uint32_t count = 0;
  uint32_t reserved[2]{};
};
ZYL_SIZE(EncodeClockListReply, 20);
ZYL_SIZE(EncodeClockListReply::Entry, 32);
using EncodeClockListQuery = ServiceQuery<ServiceFunction::EncodeClockList, EncodeClockListReply>;

// Sent in the context of the engine that needs the clocks; it also reads the power counters.
struct ClockRequestRecord {
  static constexpr EscapeCode kCode = EscapeCode::Service;
  // One record serves both clock requests and counters, so the operation decides which of the
  // other fields matter.
  enum class Operation : uint32_t { Request = 1, Release = 2, StartCounters = 3, StopCounters = 4, ReadCounters = 5 };
  static constexpr uint32_t kNotify = 1;
  static constexpr uint32_t kLowLatency = 2;

  struct Reply {
    static constexpr uint32_t kGranted = 0;
    static constexpr uint32_t kCounterOffer = 20;
    uint32_t size = 64;
    uint32_t reserved0[3]{};
    uint32_t dataSize = 0;
    // Starts out as kGranted, which is 0, so an untouched reply reads as a success. Look at it
    // only after the escape itself has succeeded.
    uint32_t status = kGranted;
    uint32_t reserved1 = 0;
    uint32_t offeredEngineClock = 0;
    uint32_t offeredMemoryClock = 0;
    uint32_t totalPower = 0;
    uint32_t gpuPower = 0;
    uint32_t decodePower = 0;
    uint32_t engineClock = 0;
    uint32_t decodeClock = 0;
    uint32_t videoClock = 0;
    // The high half comes first, so the pair cannot be read as one little-endian 64-bit integer.
    // Combine them as high << 32 | low: 1 and 2 give 4294967298.
    uint32_t startTimeHigh = 0;
    uint32_t startTimeLow = 0;
  };

  ServiceHeader header = ServiceHeader::For(ServiceFunction::ClockRequest, 148);
  // The record less its header, 148 - 20 = 128.
  uint32_t dataSize = 128;
  uint32_t clocksSize = 92;
  uint32_t reserved0[2]{};
  uint32_t node = 0;
  Operation operation = Operation::Request;
  // Takes kNotify and kLowLatency, which are separate bits: both together are 3.
  uint32_t options = 0;
  uint32_t reserved1 = 0;
  uint32_t engineClock = 0;
  uint32_t memoryClock = 0;
  uint32_t firstEncodeClock = 0;
  uint32_t secondEncodeClock = 0;
  uint32_t reserved2 = 0;
  uint32_t engineClockFloor = 0;
  uint32_t videoClockCeiling = 0;
  uint32_t decodeClock = 0;
  uint32_t decodeClockCeiling = 0;
  uint32_t reserved3 = 0;
  uint32_t computeUnitFloor = 0;
  uint32_t unifiedDecodeClock = 0;
  uint32_t reserved4 = 0;
  uint32_t softEngineClock = 0;
  uint32_t softMemoryClock = 0;
  uint32_t softUnifiedDecodeClock = 0;
  uint32_t reserved5[8]{};
};
ZYL_SIZE(ClockRequestRecord, 148);
ZYL_OFFSET(ClockRequestRecord, node, 36);
ZYL_OFFSET(ClockRequestRecord, engineClockFloor, 72);
ZYL_OFFSET(ClockRequestRecord, softEngineClock, 104);
ZYL_SIZE(ClockRequestRecord::Reply, 68);

// The encode engine's limits.
struct ClockInformationQuery {
  static constexpr EscapeCode kCode = EscapeCode::ClockInformation;
  struct Reply {
    static constexpr uint32_t kTwoInstances = 1u << 0;
    uint32_t size = 64;
    uint32_t reserved0 = 0;
    // Kept as raw words, without names or units, so the 10 kHz rule must not be assumed for them.
    std::array<uint32_t, 8> words{};
    uint32_t reserved1[4]{};
    uint32_t flags = 0;
    uint32_t reserved2[2]{};
  };
  uint32_t size = 64;
  uint32_t dataSize = 64;
  uint32_t reserved[15]{};
};
ZYL_SIZE(ClockInformationQuery, 68);
ZYL_SIZE(ClockInformationQuery::Reply, 68);
ZYL_OFFSET(ClockInformationQuery::Reply, flags, 56);

}  // namespace zyl
