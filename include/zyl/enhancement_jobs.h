// The picture-enhancement jobs of the extension channel: a client opens a session on the encode hardware's
// enhancement engine for a picture size and submits jobs on three surfaces, numbered from 1.
#pragma once

#include "zyl/layout.h"

namespace zyl::enhancement_jobs {

inline constexpr uint32_t kParserCode = 104;

enum class Function : uint32_t {
  Handshake = 100,       // version
  CreateProcess = 101,   // pProcess receives the process's handle
  DestroyProcess = 102,  // subject: the process
  QueryCapabilities = 103,
  OpenSession = 104,  // session
  SubmitJob = 105,    // job, with the surfaces as resources: input, second input, output
  QueryJob = 106,     // jobNumber
};

enum class Result : uint32_t {
  Ok = 0,
  Failed = 0x80000001,  // also a job that does not exist
  InvalidArgument = 0x80000003,
  Busy = 0x80000005,  // also a job that is still running
  OutOfMemory = 0x80000009,
  UnsupportedVersion = 0x8000000A,
};

struct Version {
  uint16_t minor;  // must be 0
  uint16_t major;
};

struct Capabilities {
  uint32_t reserved;
  uint32_t maxWidth;
  uint32_t maxHeight;
  uint32_t maxFrameRate;
};

inline constexpr Capabilities kCapabilities{.reserved = 0, .maxWidth = 1920, .maxHeight = 1080, .maxFrameRate = 30};

struct Session {
  uint32_t reserved0;
  uint32_t mode;  // passed on, unread
  uint32_t width;
  uint32_t height;
  uint32_t options;  // passed on, unread
};
ZYL_SIZE(Session, 20);

struct Job {
  uint32_t kind;
  uint32_t reserved0;
  uint8_t parameters[64];
  double strength;
  uint64_t* pJobNumber;  // receives the job's number
  uint64_t reserved1;
};
ZYL_SIZE(Job, 96);

struct Request {
  Function function;
  uint32_t reserved0;
  uint64_t process;
  Result result;  // written by the driver
  uint32_t reserved1;
  union {
    Version version;
    uint64_t* pProcess;
    uint64_t subject;
    Capabilities* pCapabilities;
    Session session;
    Job job;
    uint64_t jobNumber;
  };
};
ZYL_SIZE(Request, 120);
ZYL_OFFSET(Request, session, 24);
ZYL_OFFSET(Request, job, 24);

}  // namespace zyl::enhancement_jobs
