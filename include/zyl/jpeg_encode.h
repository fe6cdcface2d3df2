// The requests by which an application encodes JPEG pictures through the extension channel.
#pragma once

#include "zyl/layout.h"

namespace zyl::jpeg_encode {

inline constexpr uint32_t kParserCode = 107;

enum class Function : uint32_t {
  Configure = 100,
  CreateProcess = 101,
  DestroyProcess = 102,
  QueryCapabilities = 103,
  Submit = 104,
  QueryStatus = 105,
};

enum class Result : uint32_t {
  Ok = 0,
  Failed = 0x80000001,
  InvalidArgument = 0x80000003,
  SchedulerFailure = 0x80000005,
  OutOfMemory = 0x80000009,
  UnsupportedVersion = 0x8000000A,
};

struct Version {
  uint16_t major;  // must be 0
  uint16_t minor;
};

struct Capabilities {
  uint32_t reserved;
  uint32_t maxWidth;
  uint32_t maxHeight;
  uint32_t maxFrameRate;
};

// The engine's own parameters, named for the register fields that they go into.
struct JobParameters {
  uint32_t reserved;
  uint32_t pictureSize[2];    // low and high half
  uint32_t pictureFormat[3];  // bits 0 to 2, bit 3, bits 4 and up
  uint32_t scanOptions[2];    // bit 2, bits 3 and up
  uint32_t restartInterval;   // 0 for none
  uint32_t sourceFormat[2];   // bits 0 to 8, bits 9 and up
  uint32_t outputSize;        // in bytes, as are the pitches
  uint32_t lumaPitch;
  uint32_t chromaPitch;
  uint32_t outputRange[2];
  uint32_t planeOffsets[2];
};
ZYL_SIZE(JobParameters, 72);

// The surfaces that come with a Submit request, in their order.
enum SurfaceRole : uint32_t {
  kSource = 0,
  kFirstQuantisationTable = 1,  // of three
  kFirstHuffmanTable = 4,       // of four: DC and AC for luma, then for chroma
  kOutput = 8,
  kStatistics = 9,
  kFeedback = 10,
  kSurfaceCount = 11,
};

struct Request {
  Function function;
  uint32_t reserved0;
  uint64_t process;
  Result status;  // written by the driver
  uint32_t reserved1;
  union {
    Version version;              // Configure
    uint64_t subject;             // the process that CreateProcess has made, or DestroyProcess shall destroy
    Capabilities* pCapabilities;  // QueryCapabilities
    JobParameters job;            // Submit
  };
};
ZYL_SIZE(Request, 96);
ZYL_OFFSET(Request, job, 24);

}  // namespace zyl::jpeg_encode
