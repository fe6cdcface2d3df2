// The records that the encoder parsers of the extension channel share: the request, the result codes, the loader's
// request and the tagged block of items that some calls carry.
#pragma once

#include "zyl/encode_parameter.h"
#include "zyl/layout.h"

namespace zyl::encoder_channel {

// The parser that a channel serves, named by its code when the channel is opened.
inline constexpr uint32_t kLoaderCode = 1;
inline constexpr uint32_t kHevcCode = 102;
inline constexpr uint32_t kH264Code = 103;
inline constexpr uint32_t kBlockMapCode = 108;

enum class Result : uint32_t {
  Ok = 0,
  NothingReady = 1,  // an output that is not there yet; not an error
  Failed = 0x80000000,
  OutOfMemory = 0x80000001,
  InvalidArgument = 0x80000002,
  UnknownLoaderFunction = 0x80000004,
  IncompatibleVersion = 0x80000006,
  NotAllowedNow = 0x80000009,
  Unknown = 0x40000000,  // an unknown function or parameter of an encoder parser
};

// The version word that create functions carry: what the client was built against.
struct ClientVersion {
  uint16_t minor;
  uint16_t major;
};

// The client's half of asynchronous output: called with `context` when output is ready.
struct OutputCallback {
  uint64_t context;
  uint64_t callback;  // void (*)(void* context), or 0 for polled output
};
ZYL_SIZE(OutputCallback, 16);

// One call of an encoder parser. What the argument words mean depends on the function.
struct ParserRequest {
  uint32_t function;
  uint32_t reserved0;
  uint64_t object;  // the handle that a create function returned
  Result result;    // written by the driver
  uint32_t reserved1;
  union {
    struct {
      ClientVersion version;
      uint32_t instance;  // the engine instance selector
    } create;
    struct {
      uint32_t id;
      uint32_t selector;  // of limits and value lists: 1 asks for the second pair
    } parameter;
    uint32_t word;  // a state, a preset or a VUI group
    uint64_t pointer;
  } first;
  union {
    struct {
      uint64_t second;
      uint64_t third;
      uint64_t fourth;
    } pointers;
    SarnParameterValue value;  // of set parameter
  } rest;
};
ZYL_SIZE(ParserRequest, 56);
ZYL_OFFSET(ParserRequest, object, 8);
ZYL_OFFSET(ParserRequest, result, 16);
ZYL_OFFSET(ParserRequest, first, 24);
ZYL_OFFSET(ParserRequest, rest, 32);

// The one request of the loader, which loads the companion encoder library.
struct LoaderAnswer {
  uint64_t reserved;
  uint64_t module;  // the library's module handle, or 0; the client owns it
};

struct LoaderRequest {
  uint32_t function;  // 1 is the only one
  Result result;
  uint64_t reserved;
  LoaderAnswer* pAnswer;
};
ZYL_SIZE(LoaderRequest, 24);

// A block of tagged items: this header, then items of {u32 size with its header, u32 id, payload}.
struct PrivateDataPackage {
  uint32_t totalSize;  // header included
  uint32_t tag;
};
inline constexpr uint32_t kPrivateDataTag = 0xD7BC85E9;

struct PrivateDataItem {
  uint32_t size;  // with this header
  uint32_t id;
};

}  // namespace zyl::encoder_channel
