// Escapes, the private calls from the driver to the kernel driver: their codes and their envelope.
//
// Every request record names its code (`kCode`) and its reply (`Reply`), and both start out as they must be sent.
// Most records are four bytes longer than their own size word says.
#pragma once

#include <concepts>

#include "zyl/layout.h"

namespace zyl {

enum class EscapeCode : uint32_t {
  DecodeRefusal = 20,
  DisplayLimits = 0x1000B03,
  DecodePowerState = 0x1001603,
  SurfaceOnDisplay = 0x1001803,
  DisplayState = 0x1002203,
  ScalerTaps = 0x1003703,
  DisplayService = 0x2000000,  // a ServiceRequest for the display half of the kernel driver
  Service = 0x3000000,         // a ServiceRequest
  ReadRegister = 0x3000301,
  ProfileLookup = 0x3002903,
  ProfileRead = 0x3002A03,
  HybridState = 0x3003D03,
  RegisterSession = 0x3004D03,
  UnregisterSession = 0x3004E03,
  ClockInformation = 0x3004F03,
  EncodeJobWrite = 0x3005603,
  EncodeJobRead = 0x3005703,
  Throughput = 0x300AC03,
  TraceEvent = 0x5000603,
  OverlayNotice = 0x6000A03,
  OverlayCreate = 0x6000D03,
  OverlayDestroy = 0x6000E03,
  OverlayUpdate = 0x6000F03,
  OverlayInitialize = 0x6001103,
  FullScreenOptimisation = 0x6001203,
  OverlayFlipStatus = 0x6001303,
  OverlayFlip = 0x6001403,
  VideoCapabilities = 0x6001A03,
  FeatureNames = 0x6003203,
  FeatureCapabilities = 0x6003503,
  WriteFeatureValues = 0x6003703,
  ReadFeatureValues = 0x6003803,
  MultiGpuState = 0x8000103,
};

enum class ServiceFunction : uint32_t {
  RegisterSharedBuffer = 0x150050,
  UnregisterSharedBuffer = 0x150051,
  SharedBufferSize = 0x150052,
  ProfileNotice = 0x22000D,
  ProfileSupport = 0x22000F,
  ChipsetInfo = 0x400105,
  RegistryRead = 0x40010D,
  RegistryWrite = 0x400116,
  BiosInfo = 0x400132,
  MemoryUsage = 0x40013F,
  DecodeRefusal = 0x400144,
  ClockRequest = 0x400160,
  ColorControls = 0xA00004,
  AdjustDisplay = 0xA00005,
  SetColorControls = 0xA00008,
  PowerQuery = 0xC00001,
  Clocks = 0xC00003,
  Connection = 0xC0001F,
  ClockLevels = 0xC00028,
  PowerRequest = 0xC00033,
  EncodeClockCount = 0xC00035,
  EncodeClockList = 0xC00036,
  ClockLimits = 0xC0003F,
  CurrentClocks = 0xC00066,
  ClockSensors = 0xC0009B,
};

// What the kernel driver answers.
inline constexpr uint32_t kEscapeOk = 0;
inline constexpr uint32_t kEscapeFailed = 1;
inline constexpr uint32_t kEscapeBadSize = 2;
inline constexpr uint32_t kEscapeNotSupported = 3;

// Starts an escape that travels as one buffer; the request and then the reply area follow it without a gap.
struct EscapeHeader {
  uint32_t size = sizeof(EscapeHeader);
  uint32_t version = 0x10000;
  EscapeCode code{};
  uint32_t reserved0[15]{};
  uint32_t status = kEscapeOk;
  uint32_t reserved1[13]{};
};
ZYL_SIZE(EscapeHeader, 128);
ZYL_OFFSET(EscapeHeader, status, 72);

// Stands before the header when an escape goes straight through the graphics kernel to an adapter with private data.
struct DirectEscapePrefix {
  uint32_t kind = 2;
  uint32_t version = 0x10002;
  uint32_t reserved[16]{};
  uint32_t totalSize = 0;
};
ZYL_SIZE(DirectEscapePrefix, 76);

inline constexpr uint32_t kUncountedEscapeBytes = 4;

// Starts every request of the two service codes.
struct ServiceHeader {
  uint32_t size = 0;
  uint32_t headerSize = 16;
  ServiceFunction function{};
  uint32_t reserved[2]{};

  static constexpr ServiceHeader For(ServiceFunction function, size_t requestBytes) {
    return {.size = static_cast<uint32_t>(requestBytes) - kUncountedEscapeBytes, .function = function};
  }
};
ZYL_SIZE(ServiceHeader, 20);

// A service request without arguments.
template <ServiceFunction Function, typename ReplyRecord>
struct ServiceQuery {
  static constexpr EscapeCode kCode = EscapeCode::Service;
  using Reply = ReplyRecord;
  ServiceHeader header = ServiceHeader::For(Function, sizeof(ServiceHeader));
};

// The reply of a request that has nothing to tell.
template <uint32_t Bytes, uint32_t SizeWord = Bytes>
struct EmptyReply {
  uint32_t size = SizeWord;
  uint32_t reserved[Bytes / 4 - 1]{};
};

template <typename T>
concept EscapeRequest = requires {
  { T::kCode } -> std::convertible_to<EscapeCode>;
  typename T::Reply;
};

}  // namespace zyl
