// The thin path of the extension channel to the older encode engine: one engine session, and jobs that name three
// surfaces and three parameter words. Direct3D 11 only.
#pragma once

#include "zyl/layout.h"

namespace zyl::encr {

inline constexpr uint32_t kParserCode = 105;
inline constexpr uint32_t kVersion = 0x10000;  // 1.0

enum class Function : uint32_t {
  Version = 1,       // first: ClientVersion; second: u32 that receives the driver's version
  WriteJobData = 2,  // first: WriteJobData
  ReadJobData = 3,   // first: u64 value; second: ReadJobAnswer
  OpenSession = 4,   // first receives the session's handle
  CloseSession = 5,  // first: the session's handle
  SubmitJob = 6,     // session; first: the descriptor count; second: JobDescriptor[count]
};

enum class Result : uint32_t {
  Ok = 0,
  Failed = 0x80000000,
  OutOfMemory = 0x80000001,
  InvalidArgument = 0x80000002,
  Unknown = 0x80000004,
  VersionRefused = 0x80000006,
};

struct ClientVersion {
  uint16_t minor;
  uint16_t major;
};

// What the two escapes carry to the kernel driver and back.
struct WriteJobData {
  uint64_t value;
  uint32_t* pValue;
  uint32_t last;
  uint32_t reserved;
};
ZYL_SIZE(WriteJobData, 24);

struct ReadJobAnswer {
  uint64_t* pAnswer;
};

// Of a kind-1 descriptor; the engine takes words 1 to 3.
struct JobParameters {
  uint32_t reserved;
  uint32_t words[3];
};
ZYL_SIZE(JobParameters, 16);

enum class DescriptorKind : uint32_t { Parameters = 1, Output = 2, FirstInput = 3, SecondInput = 4 };

// A surface descriptor points at nothing: it takes the call's next resource.
struct JobDescriptor {
  DescriptorKind kind;
  uint32_t reserved;
  const JobParameters* pParameters;
};
ZYL_SIZE(JobDescriptor, 16);

struct Request {
  Function function;
  uint32_t reserved0;
  uint64_t session;
  Result result;  // written by the driver
  uint32_t reserved1;
  uint64_t first;
  uint64_t second;
};
ZYL_SIZE(Request, 40);

}  // namespace zyl::encr
