// The escapes that ask about the adapter and its displays, reach the registry, and keep engine sessions.
#pragma once

#include <array>

#include "zyl/escape.h"
#include "zyl/guid.h"
#include "zyl/split_u64.h"

namespace zyl {

// Lays out, byte for byte, the records that pass between the library and the kernel driver for
// adapter queries, registry access, display state, tracing and shared buffers. A request type
// carries its escape code and names its Reply. A caller default-constructs it, sets the few words
// that vary and reads the reply, because the defaults already hold the sizes. Queries built with
// ServiceQuery write out only their reply here. The sizes are literals that follow no single rule:
// some count their own word and some do not. To name a new field, take it out of a reserved array,
// so that later offsets and the size checks still hold.
struct RegisterReadRequest {
  static constexpr EscapeCode kCode = EscapeCode::ReadRegister;
  struct Reply {
    uint32_t size = 8;
    uint32_t value = 0;
  };
  uint32_t size = 8;
  uint32_t index = 0;
};

struct BiosInfoReply {
  static constexpr uint32_t kHasMemoryType = 1u << 5;
  // Leaves out its own four bytes: the struct is 196 bytes and 196 - 4 = 192.
  uint32_t size = 192;
  uint32_t reserved0 = 0;
  uint32_t flags = 0;
  uint32_t reserved1 = 0;
  // This and the other text fields have a fixed width, and the type promises no terminating zero.
  // Bound each read by the array's size instead of treating it as a C string.
  std::array<char, 24> version{};
  std::array<char, 64> partNumber{};
  std::array<char, 24> date{};
  uint32_t reserved2[5]{};
  std::array<char, 48> memoryType{};
};
ZYL_SIZE(BiosInfoReply, 196);
ZYL_OFFSET(BiosInfoReply, date, 104);
ZYL_OFFSET(BiosInfoReply, memoryType, 148);
using BiosInfoQuery = ServiceQuery<ServiceFunction::BiosInfo, BiosInfoReply>;

struct ChipsetReply {
  static constexpr uint32_t kLevel1 = 1u << 0;
  static constexpr uint32_t kLevel2 = 1u << 1;
  uint32_t size = 88;
  uint32_t reserved0[10]{};
  uint32_t chipsetId = 0;
  uint32_t reserved1 = 0;
  // Holds the kLevel bits. The ten reserved words before chipsetId and the one after it put this
  // word at 4 + 40 + 4 + 4 = 52.
  uint32_t flags = 0;
  uint32_t reserved2[9]{};
};
ZYL_SIZE(ChipsetReply, 92);
ZYL_OFFSET(ChipsetReply, flags, 52);
using ChipsetQuery = ServiceQuery<ServiceFunction::ChipsetInfo, ChipsetReply>;

struct MemoryUsageReply {
  static constexpr uint32_t kHasLocal = 1u << 0;
  static constexpr uint32_t kHasSystem = 1u << 1;
  uint32_t size = 32;
  uint32_t dataSize = 32;
  // Tells which of the two amounts below hold an answer. Test the bit first, since an amount left
  // at its initial 0 looks the same as a real 0.
  uint32_t flags = 0;
  uint32_t reserved0 = 0;
  uint32_t localMebibytes = 0;
  uint32_t systemMebibytes = 0;
  uint32_t reserved1[3]{};
};
ZYL_SIZE(MemoryUsageReply, 36);
using MemoryUsageQuery = ServiceQuery<ServiceFunction::MemoryUsage, MemoryUsageReply>;

struct ProfileSupportReply {
  uint32_t size = 32;
  uint32_t dataSize = 32;
  uint32_t supported = 0;
  uint32_t reserved[6]{};
};
ZYL_SIZE(ProfileSupportReply, 36);
using ProfileSupportQuery = ServiceQuery<ServiceFunction::ProfileSupport, ProfileSupportReply>;

struct ConnectionQuery {
  static constexpr EscapeCode kCode = EscapeCode::Service;
  struct Reply {
    uint32_t size = 28;
    uint32_t dataSize = 28;
    uint32_t reserved0 = 0;
    uint32_t width = 0;
    uint32_t reserved1 = 0;
    uint32_t speed = 0;
    uint32_t reserved2[2]{};
  };
  ServiceHeader header = ServiceHeader::For(ServiceFunction::Connection, 32);
  // Counts the body after the 20-byte header, this word included: three words, so 12. The header's
  // own figure is the whole record, 20 + 12 = 32.
  uint32_t dataSize = 12;
  uint32_t current = 1;
  uint32_t reserved = 0;
};
ZYL_SIZE(ConnectionQuery, 32);
ZYL_SIZE(ConnectionQuery::Reply, 32);

// Request and reply share one buffer.
struct DecodeRefusalQuery {
  static constexpr EscapeCode kCode = EscapeCode::DecodeRefusal;
  static constexpr uint32_t kRestricted = 1u << 0;
  static constexpr uint32_t kDecodeRefused = 1u << 1;
  struct Reply {
    // Matches the whole 36-byte query less one word, not the 16 bytes of this struct, because the
    // reply lies in the request's buffer behind the header.
    uint32_t size = 32;
    uint32_t reserved = 0;
    uint32_t validFlags = 0;
    uint32_t flags = 0;
  };
  // Announces only the 20 header bytes although the query is 36 bytes long. The remaining 16 are
  // the reply.
  ServiceHeader header = ServiceHeader::For(ServiceFunction::DecodeRefusal, sizeof(ServiceHeader));
  Reply reply;
};
ZYL_SIZE(DecodeRefusalQuery, 36);

// Reads or writes one value under the adapter's key.
struct RegistryRequest {
  static constexpr EscapeCode kCode = EscapeCode::Service;
  static constexpr uint32_t kLocalMachine = 0x80000002;
  using Reply = EmptyReply<84, 80>;
  // The default asks for a read, so a write needs a header made for another function.
  ServiceHeader header = ServiceHeader::For(ServiceFunction::RegistryRead, 100);
  uint32_t dataSize = 80;
  uint32_t valueType = 0;
  // Starts at offset 28, which is not a multiple of 8. A plain uint64_t would be aligned to 32 and
  // push root from 60 to 64, so the 64-bit values here are kept as SplitU64.
  SplitU64 valueName{};
  uint32_t valueSize = 0;
  uint32_t reserved0 = 0;
  SplitU64 value{};
  SplitU64 keySuffix{};
  uint32_t root = kLocalMachine;
  uint32_t reserved1[9]{};
};
ZYL_SIZE(RegistryRequest, 100);
ZYL_OFFSET(RegistryRequest, root, 60);

struct DisplayLimitsQuery {
  static constexpr EscapeCode kCode = EscapeCode::DisplayLimits;
  struct Reply {
    uint32_t size = 416;
    uint32_t reserved0[2]{};
    uint32_t displayCount = 0;
    uint32_t overlayCount = 0;
    uint32_t reserved1[100]{};
  };
  uint32_t kind = 5;
  uint32_t reserved[19]{};
};
ZYL_SIZE(DisplayLimitsQuery, 80);
ZYL_SIZE(DisplayLimitsQuery::Reply, 420);

struct DisplayStateQuery {
  static constexpr EscapeCode kCode = EscapeCode::DisplayState;
  struct Reply {
    // Unlike the 416 in DisplayLimitsQuery::Reply, this counts itself: 24 words of 4 bytes are 96.
    uint32_t size = 96;
    uint32_t active = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t quarterTurns = 0;
    uint32_t pixelFormat = 0;
    uint32_t reserved[18]{};
  };
  uint32_t size = 32;
  uint32_t display = 0;
  uint32_t reserved[6]{};
};
ZYL_SIZE(DisplayStateQuery, 32);
ZYL_SIZE(DisplayStateQuery::Reply, 96);

struct MultiGpuQuery {
  static constexpr EscapeCode kCode = EscapeCode::MultiGpuState;
  static constexpr uint32_t kLinkedDevice = 1u << 0;
  struct Reply {
    // The reply has no size word, so its first word is already an answer. The 140 bytes are 3 + 32
    // words.
    uint32_t enabled = 0;
    uint32_t role = 0;
    uint32_t gpuCount = 0;
    uint32_t reserved[32]{};
  };
  uint32_t flags = 0;
  uint32_t reserved[15]{};
};
ZYL_SIZE(MultiGpuQuery, 64);
ZYL_SIZE(MultiGpuQuery::Reply, 140);

struct HybridStateQuery {
  static constexpr EscapeCode kCode = EscapeCode::HybridState;
  using Reply = HybridStateQuery;
  // Here size covers the full 68 bytes and dataSize is the one that leaves out a word. The same
  // layout serves in both directions, so a reply overwrites these fields if it lands in the
  // request.
  uint32_t size = 68;
  uint32_t dataSize = 64;
  uint32_t active = 0;
  uint32_t reserved[14]{};
};
ZYL_SIZE(HybridStateQuery, 68);

// Tells the display how a video surface is laid out and how finely to scale it.
struct ScalerTapsRequest {
  static constexpr EscapeCode kCode = EscapeCode::ScalerTaps;
  using Reply = EmptyReply<132, 128>;
  // Four less than the 132 bytes of the record, as this word is not counted.
  uint32_t size = 128;
  uint32_t version = 2;
  uint32_t surface = 0;
  uint32_t horizontalTaps = 0;
  uint32_t verticalTaps = 0;
  uint32_t state = 0;
  uint32_t swizzle = 0;
  uint32_t lumaTileInfo = 0;
  uint32_t chromaTileInfo = 0;
  uint32_t reserved0 = 0;
  uint32_t lumaOffset = 0;
  uint32_t lumaPitch = 0;
  uint32_t chromaOffset = 0;
  uint32_t chromaPitch = 0;
  uint32_t reserved1[19]{};
};
ZYL_SIZE(ScalerTapsRequest, 132);

// The reply of RegisterSession, which has no request, and the request of UnregisterSession, which has no reply.
struct SessionRecord {
  uint32_t size = 64;
  uint32_t sessionId = 0;
  uint32_t reserved[14]{};
};
ZYL_SIZE(SessionRecord, 64);

// Tells a tracing tool what kinds of work a submission holds. The last byte of the record is not sent.
template <typename Payload>
struct TraceEvent {
  // The fields before the payload take 4 + 16 + 2 + 2 = 24 bytes, and the 3 covers all but the
  // last byte of reserved1. A 40-byte JobTagPayload gives 67 while the struct itself is 68, so
  // send kBytes and not sizeof. The sum holds only while the payload needs no more than 4-byte
  // alignment.
  static constexpr uint32_t kBytes = 24 + sizeof(Payload) + 3;

  uint32_t size = kBytes;
  Guid provider = Payload::kProvider;
  uint16_t reserved0 = 0;
  uint16_t payloadSize = sizeof(Payload);
  Payload payload;
  uint32_t reserved1 = 0;
};

struct JobTagPayload {
  // Being static, the provider takes no room in the payload. TraceEvent copies it into its own
  // provider field.
  static constexpr Guid kProvider = MakeGuid("853ebdf2-4160-421d-8893-63dcea4faaaa");
  uint32_t engineType = 0;
  uint32_t reserved0[3]{};
  std::array<uint32_t, 2> tags{};
  uint32_t reserved1[4]{};
};
static_assert(TraceEvent<JobTagPayload>::kBytes == 67);

struct ShaderTagPayload {
  static constexpr Guid kProvider = MakeGuid("783ed5d0-292b-11de-8c30-0008200c9a66");
  uint32_t reserved0[4]{};
  std::array<uint32_t, 8> tags{};
  uint32_t reserved1[6]{};
};
static_assert(TraceEvent<ShaderTagPayload>::kBytes == 99);

struct ThroughputRequest {
  static constexpr EscapeCode kCode = EscapeCode::Throughput;
  enum class Operation : uint32_t { Require = 0, Release = 1, Query = 2 };
  struct Reply {
    uint32_t total = 0;
    uint32_t available = 0;
    uint32_t reserved[14]{};
  };
  uint32_t size = 64;
  // A requirement names its throughput and then its session to the Direct3D 11 kernel driver, and its session and
  // then its throughput to the Direct3D 9 one. A release names its session first to both.
  uint32_t first = 0;
  // To require 500 for session 7, set first = 500 and second = 7 for the Direct3D 11 driver, but
  // first = 7 and second = 500 for the Direct3D 9 one. To release, set first = 7 for either.
  // Swapped words still make a well-formed record, so nothing here catches the mistake.
  uint32_t second = 0;
  uint32_t engineType = 0;
  Operation operation = Operation::Require;
  uint32_t reserved[11]{};
};
ZYL_SIZE(ThroughputRequest, 64);
ZYL_SIZE(ThroughputRequest::Reply, 64);

// The buffer that the display half of the kernel driver keeps with the display-mode encoder: its size, and the
// registration of the allocation that holds it. Only one is registered at a time, so the unregistration names none.
struct SharedBufferSizeQuery {
  static constexpr EscapeCode kCode = EscapeCode::DisplayService;
  struct Reply {
    uint32_t size = 16;
    uint32_t dataSize = 16;
    uint32_t bufferSize = 0;
    uint32_t reserved[2]{};
  };
  ServiceHeader header = ServiceHeader::For(ServiceFunction::SharedBufferSize, sizeof(ServiceHeader));
};
ZYL_SIZE(SharedBufferSizeQuery, 20);
ZYL_SIZE(SharedBufferSizeQuery::Reply, 20);
ZYL_OFFSET(SharedBufferSizeQuery::Reply, bufferSize, 8);

struct SharedBufferRegistration {
  static constexpr EscapeCode kCode = EscapeCode::DisplayService;
  struct Reply {
    uint32_t reserved = 0;
  };
  ServiceHeader header = ServiceHeader::For(ServiceFunction::RegisterSharedBuffer, 52);
  // Takes 8 bytes here, where the unregistration has a 4-byte dataSize, and so puts allocation at
  // 20 + 8 = 28. The value is the 52-byte record less its 20-byte header.
  SplitU64 dataSize = SplitU64::Of(32);
  SplitU64 allocation = SplitU64::Of(0);
  uint32_t reserved[4]{};
};
ZYL_SIZE(SharedBufferRegistration, 52);
ZYL_OFFSET(SharedBufferRegistration, allocation, 28);

struct SharedBufferUnregistration {
  static constexpr EscapeCode kCode = EscapeCode::DisplayService;
  using Reply = SharedBufferRegistration::Reply;
  ServiceHeader header = ServiceHeader::For(ServiceFunction::UnregisterSharedBuffer, 36);
  // 36 - 20 = 16: this word, the 8 bytes of reserved0 and reserved1.
  uint32_t dataSize = 16;
  SplitU64 reserved0 = SplitU64::Of(0);
  uint32_t reserved1 = 0;
};
ZYL_SIZE(SharedBufferUnregistration, 36);

}  // namespace zyl
