// The encode queue of the extension channel: a client that builds its own encode-engine instructions hands them
// over with the surfaces they use, and hears of each submission's completion through a callback.
#pragma once

#include "zyl/layout.h"

namespace zyl::encode_queue {

inline constexpr uint32_t kParserCode = 201;

enum class Function : uint32_t {
  GetCaps = 1,                // first: u32 that receives the capability bits
  QueryProperties = 2,        // first: Properties
  CreateQueue = 3,            // first: QueueParams; second: u64 that receives the queue's handle
  DestroyQueue = 4,           // first: the queue
  Submit = 5,                 // first: the queue; second: Submission of SurfaceEntry
  LoadLibrary = 6,            // first: u64 that receives the companion library's module handle
  FreeLibrary = 7,            // first: that module handle
  SubmitEx = 8,               // first: the queue; second: Submission of SurfaceEntryEx
  QueryEngineFigures = 9,     // first: u32 engine index; second: EngineFigures
  WaitEngineContext = 10,     // first: EngineContextRecord; second: its low half is the value to wait for
  ReleaseEngineContext = 11,  // first: EngineContextRecord
  QueryCodecPolicy = 12,      // first: CodecPolicyTable
  SubmitSessionInfo = 13,     // first: the queue; second: SessionInfo
  Nop = 14,
};

enum class Result : uint32_t {
  Ok = 0,
  Failed = 0x80000001,
  InvalidArgument = 0x80000002,  // also an unknown function
  OutOfMemory = 0x80000003,
  Busy = 0x80000005,
};

// Bits 0 to 4 of what GetCaps answers.
inline constexpr uint32_t kCapabilities = 0x1F;

struct Request {
  Function function;
  Result result;  // written by the driver
  uint64_t first;
  uint64_t second;
};
ZYL_SIZE(Request, 24);

// Called on the queue's own thread with the client's context and the number of the submission that completed;
// a queue numbers its submissions from 1.
using CompletionCallback = void (*)(uint64_t context, uint64_t submission);

// Which bit of `codecKind` chooses which ring of the engine.
inline constexpr uint32_t kFirstRing = 1;
inline constexpr uint32_t kSecondRing = 2;
inline constexpr uint32_t kThirdRing = 4;
inline constexpr uint32_t kFirstRingAlso = 8;

struct QueueParams {
  uint32_t engine;     // an index into the engines that QueryProperties lists
  uint32_t codecKind;  // one of the ring bits
  uint64_t context;
  CompletionCallback callback;
};
ZYL_SIZE(QueueParams, 24);

// `instructions` is the client's memory, copied at submission.
struct Submission {
  uint64_t instructions;
  uint32_t size;        // bytes, a multiple of 4
  uint32_t entryCount;  // at most kMaxSurfaces; entry i goes with the call's resource i
  uint64_t entries;
};
ZYL_SIZE(Submission, 24);

inline constexpr uint32_t kMaxSurfaces = 64;
inline constexpr uint32_t kSyncSurfaceKind = 5;

struct SurfaceEntry {
  uint64_t handle;  // the client's own
  uint32_t reserved0;
  uint32_t reserved1;
  uint32_t slot;  // the instructions' name for the surface, passed to the engine
  uint32_t kind;  // kSyncSurfaceKind marks the surface that the submission is ordered against
};
ZYL_SIZE(SurfaceEntry, 24);

inline constexpr uint32_t kSyncSurfaceFlag = 1;
inline constexpr uint32_t kBufferRangeFlag = 2;  // the engine gets the address at `offset`, not the planes

struct SurfaceEntryEx {
  uint64_t handle;
  uint32_t offset;  // bytes into the first plane, for a buffer range
  uint32_t reserved0;
  uint32_t slot;
  uint32_t reserved1;
  uint32_t flags;
  uint32_t reserved2;
};
ZYL_SIZE(SurfaceEntryEx, 32);

inline constexpr uint32_t kMaxEngines = 4;
inline constexpr uint32_t kEngineMarker = 3;

// The kernel driver's description of one engine instance.
struct EngineProperties {
  uint32_t marker;  // kEngineMarker
  uint32_t values[5];
};

struct Properties {
  uint32_t family;
  uint32_t revision;
  uint32_t hardwareId;
  uint32_t engineCount;
  EngineProperties engines[kMaxEngines];
};
ZYL_SIZE(Properties, 112);

struct EngineFigures {
  uint32_t first;
  uint32_t second;
};

struct EngineContextRecord {
  uint64_t reserved0;
  uint64_t context;
  uint32_t reserved1;
  uint32_t value;
};
ZYL_SIZE(EngineContextRecord, 24);

// One row per engine instance that can encode, eight entries a row; the driver writes only the first four words of
// each entry and leaves the rest as the client had them.
struct CodecPolicyEntry {
  uint32_t disabled;  // only entry 1 can be disabled
  uint32_t maxSessions;
  uint32_t maxWidth;
  uint32_t maxHeight;
  uint32_t reserved[16];
};
ZYL_SIZE(CodecPolicyEntry, 80);

inline constexpr uint32_t kPolicyEntriesPerRow = 8;

struct CodecPolicyRow {
  CodecPolicyEntry entries[kPolicyEntriesPerRow];
};
ZYL_SIZE(CodecPolicyRow, 640);

struct CodecPolicyTable {
  CodecPolicyRow rows[kMaxEngines];
};

struct SessionInfo {
  uint32_t mode;  // 1, 2 or 3
  uint32_t first;
  uint32_t second;
};

}  // namespace zyl::encode_queue
