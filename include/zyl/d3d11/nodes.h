// The Direct3D 11 host's names for the queues of a chip.
#pragma once

#include <cstdint>

namespace zyl::dxx {

// "Second" nodes belong to the second video instance.
enum class Node : uint32_t {
  Copy = 0,
  Decode = 2,
  Auxiliary = 3,
  EncodeGeneral = 4,
  Encode = 5,
  EncodeLowLatency = 6,
  Graphics = 7,
  AuxiliaryLowLatency = 8,
  Jpeg = 9,
  EncodeQueue = 10,
  HevcEncode = 11,
  HevcEncodeLowLatency = 12,
  UnifiedDecode = 13,
  UnifiedJpeg = 14,
  UnifiedEncode = 15,
  UnifiedEncodeLowLatency = 16,
  UnifiedEncodeRealTime = 17,
  UnifiedEncodeJobs = 18,
  SecondDecode = 19,
  SecondHevcEncode = 20,
  SecondHevcEncodeLowLatency = 21,
  JpegEncode = 22,
  SecondJpeg = 23,
  SharedDecode = 24,
  SharedEncode = 25,
  SharedEncodeLowLatency = 26,
  SharedEncodeRealTime = 27,
  SecondUnifiedDecode = 30,
  SecondUnifiedEncode = 31,
  SecondUnifiedEncodeLowLatency = 32,
  SecondUnifiedEncodeRealTime = 33,
  SecondSharedDecode = 34,
  SecondSharedEncode = 35,
  SecondSharedEncodeLowLatency = 36,
  SecondSharedEncodeRealTime = 37,
  None = 38,
};

}  // namespace zyl::dxx
