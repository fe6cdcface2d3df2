// The older encode engine's encoders on the extension channel (code 101): the functions, and the records that a
// client passes. Records are arrays of u32 words: word 0 their size in bytes, word 1 a mask of the optional fields
// present (of an input) or filled (of an output).
#pragma once

#include "zyl/encoder_channel.h"

namespace zyl::lanth_encode {

inline constexpr uint32_t kParserCode = 101;
inline constexpr uint32_t kFullInterfaceVersion = 0x120003;
inline constexpr uint32_t kDisplayInterfaceVersion = 0x60000;

// The request of every function: the handle at `object`, the input record at `first.pointer` (for a few functions
// an inline value), the output record at `rest.pointers.second`.
using Request = encoder_channel::ParserRequest;

enum class Result : uint32_t {
  Ok = 0,
  Failed = 0x80000000,
  OutOfMemory = 0x80000001,
  InvalidArgument = 0x80000002,
  UnknownFunction = 0x80000004,
  Busy = 0x80000005,  // the client tries again
  IncompatibleVersion = 0x80000007,
  ListTooSmall = 0x80000008,
};

enum class Function : uint32_t {
  Version = 1,
  CountCodecs = 2,
  ListCodecs = 3,
  CodecCapabilities = 4,
  Create = 5,
  Destroy = 6,  // the handle in the input slot
  SetState = 7,
  GetPictureControl = 8,
  GetBaseRates = 9,
  GetMotionSearch = 10,
  GetSection11 = 11,
  SetConfiguration = 12,
  Encode = 13,
  CountOutputs = 14,
  GetOutputs = 15,
  ReleaseOutput = 16,
  ReInitialize = 17,
  GetVui = 18,
  GetBufferingPeriod = 19,
  GetPictureTiming = 20,
  GetRegions = 21,
  GetSection17 = 22,
  GetLayering = 23,
  GetLayerRates = 24,
  PerformanceCapabilities = 25,
  DisplayVersion = 49,
  CreateDisplay = 50,
  DestroyDisplay = 51,
  GetDisplayConfiguration = 52,
  SetDisplayConfiguration = 53,
  Start = 54,
  Stop = 55,
  CountDisplayOutputs = 56,
  GetDisplayOutputs = 57,
  ReleaseDisplayOutput = 58,
  DisplayCapabilities = 59,
  EngineVersion = 60,
};

// The client's codec numbers.
namespace codec {
inline constexpr uint32_t kH264 = 1;
inline constexpr uint32_t kThird = 2;
inline constexpr uint32_t kScalable = 3;
}  // namespace codec

// Words of the creation request (function 5) and of the creation record it points to at byte 16.
namespace create {
inline constexpr uint32_t kType = 2;  // 1 full, 3 scalable
inline constexpr uint32_t kRecordAt = 16;
inline constexpr uint32_t kCallbackAt = 32;  // with mask bit 0: {u64 reserved, u64 context, u64 function}

inline constexpr uint32_t kWidth = 2;
inline constexpr uint32_t kHeight = 3;
inline constexpr uint32_t kProfile = 4;
inline constexpr uint32_t kLevel = 5;
inline constexpr uint32_t kUsage = 6;  // 1 to 4
inline constexpr uint32_t kNumerator = 7;
inline constexpr uint32_t kDenominator = 8;
inline constexpr uint32_t kLayers = 9;            // above 0: scalable, before interface revision 4 only
inline constexpr uint32_t kPreset = 10;           // 1, 5 or 10
inline constexpr uint32_t kStructure = 11;        // 2: field pictures
inline constexpr uint32_t kClientFlag = 12;       // mask bit 0
inline constexpr uint32_t kReferenceFrames = 13;  // mask bit 1
inline constexpr uint32_t kLongTermOn = 14;       // mask bit 2: 1, with the count in the next word
inline constexpr uint32_t kLongTermCount = 15;
inline constexpr uint32_t kSingleInstance = 16;  // mask bit 3
inline constexpr uint32_t kClientMode = 17;
inline constexpr uint32_t kStreamEnable = 18;  // mask bit 5: the four stream words
inline constexpr uint32_t kStreamSecond = 19;
inline constexpr uint32_t kStreamMode = 20;
inline constexpr uint32_t kStreamStrength = 21;
inline constexpr uint32_t kStreamExtra = 22;  // mask bit 6
inline constexpr uint32_t kWords = 23;
}  // namespace create

// Words of the scalable encoder's creation record (function 5, type 3), at byte 16 of the request.
namespace layered {
inline constexpr uint32_t kWidth = 2;
inline constexpr uint32_t kHeight = 3;
inline constexpr uint32_t kProfile = 4;
inline constexpr uint32_t kLevel = 5;
inline constexpr uint32_t kUsage = 6;
inline constexpr uint32_t kNumerator = 7;
inline constexpr uint32_t kDenominator = 8;
inline constexpr uint32_t kClientFlag = 9;          // 1: on
inline constexpr uint32_t kTemporalStructure = 10;  // 0 to 3
inline constexpr uint32_t kFirstClientWord = 11;
inline constexpr uint32_t kSecondClientWord = 12;
inline constexpr uint32_t kPreset = 13;
inline constexpr uint32_t kStructure = 14;        // 2: field pictures
inline constexpr uint32_t kReferenceFrames = 15;  // mask bit 0, revision 5 on
inline constexpr uint32_t kLayerCount = 16;       // mask bit 1, revision 5 on; 4 without
inline constexpr uint32_t kLongTermOn = 17;       // mask bit 2: 1, with the count in the next word
inline constexpr uint32_t kLongTermCount = 18;
inline constexpr uint32_t kWords = 19;
}  // namespace layered

// Words of the picture-control record of an encode item of kind 1.
namespace picture {
inline constexpr uint32_t kHeaders = 2;
inline constexpr uint32_t kStructure = 3;  // 1 frame, 2 top field, 3 bottom field
inline constexpr uint32_t kType = 4;       // 0 the encoder decides, 1 non-reference P, 2 IDR, 3 I, 4 P, 5 B
inline constexpr uint32_t kTimingHeaders = 5;
inline constexpr uint32_t kNoB = 6;
inline constexpr uint32_t kFlush = 7;
inline constexpr uint32_t kFlushContent = 8;
inline constexpr uint32_t kLongTermUse = 9;  // with the index in the next word
inline constexpr uint32_t kLongTermIndex = 10;
inline constexpr uint32_t kLongTermReset = 11;  // with the mask in the next word
inline constexpr uint32_t kLongTermMask = 12;
inline constexpr uint32_t kControlA = 13;
inline constexpr uint32_t kControlB = 14;
inline constexpr uint32_t kAllowDirect = 15;
inline constexpr uint32_t kDeviceOption = 16;
inline constexpr uint32_t kPictureOption = 17;
inline constexpr uint32_t kWords = 18;
}  // namespace picture

// One item of an encode list, and of a configuration list.
struct Item {
  uint32_t kind;
  uint32_t reserved;
  uint64_t pRecord;
};
ZYL_SIZE(Item, 16);

// Item kinds of an encode list. Kinds 2 to 5, 7 and 8 each take the next surface of the request; no encoder takes
// kinds 3 and 4.
namespace encode_item {
inline constexpr uint32_t kPicture = 1;
inline constexpr uint32_t kInput = 2;
inline constexpr uint32_t kOutput = 5;           // receives the picture's reconstruction as well
inline constexpr uint32_t kMacroblockMap = 6;    // a side-buffer record, below
inline constexpr uint32_t kConvertedInput = 7;   // the engine reads the picture from it in place of the input
inline constexpr uint32_t kConvertedChroma = 8;  // the converted input's chroma, on a surface of its own
inline constexpr uint32_t kLastKind = 8;
}  // namespace encode_item

// The side-buffer record of an encode item of kind 6, word by word.
namespace side_buffer {
inline constexpr uint32_t kCount = 2;    // macroblocks
inline constexpr uint32_t kMode = 3;     // 0 no map, 1 the map itself, 2 added into the second map; others refused
inline constexpr uint32_t kDataAt = 16;  // u64: one byte a macroblock
}  // namespace side_buffer

// One client output entry of function 15, word by word; entries follow each other by their size. Word 1 names the
// parts wanted on the way in (bits 1 and 2) and those filled on the way out (bits 0 to 2).
namespace output {
inline constexpr uint32_t kTaskId = 2;
inline constexpr uint32_t kStatus = 3;  // 1 done, 2 failed, 3 rejected
inline constexpr uint32_t kDataAt = 16;
inline constexpr uint32_t kSize = 6;
inline constexpr uint32_t kValueA = 7;  // with filled bit 0, of the full encoder
inline constexpr uint32_t kValueB = 8;
inline constexpr uint32_t kPicturePartAt = 40;  // bit 1: the picture part, below
inline constexpr uint32_t kBlockPartAt = 48;    // bit 2: the second block part, below
inline constexpr uint32_t kWords = 14;

inline constexpr uint32_t kValuesFilled = 1 << 0;
inline constexpr uint32_t kPicturePart = 1 << 1;
inline constexpr uint32_t kBlockPart = 1 << 2;

// The picture part: {size, filled mask, picture type, flags, optional value A, optional value B}. The type is 0 IDR,
// 1 I, 2 P, 3 B. Flags bits 0 to 2 are the engine's picture flags, bit 3 that value A is present; the two values and
// bit 3 come from revision 5 on, for an encoder that reports them, and set mask bit 0.
namespace picture_part {
inline constexpr uint32_t kType = 2;
inline constexpr uint32_t kFlags = 3;
inline constexpr uint32_t kOptionalA = 4;
inline constexpr uint32_t kOptionalB = 5;  // its low 16 bits
inline constexpr uint32_t kBaseBytes = 16;
inline constexpr uint32_t kExtendedBytes = 24;
}  // namespace picture_part

// The second block part, from revision 8: {size, reserved, u64 the second block's address, its size}.
namespace block_part {
inline constexpr uint32_t kAddressAt = 8;
inline constexpr uint32_t kSize = 4;
inline constexpr uint32_t kBytes = 24;
}  // namespace block_part
}  // namespace output

// The side data of functions 15 and 57: item 1 of the package at input byte 16. Each output's block of engine
// statistics is appended at the destination, scrambled word by word: XORed with a running key that starts at the seed
// when the channel opens and grows by the addend after each word, over every block and every call. A block whose size
// is not a multiple of 4 comes as it is, and leaves the key where it was.
namespace side_data {
inline constexpr uint32_t kItem = 1;
inline constexpr uint32_t kFilled = 0;          // of the item's payload: set once the blocks are written
inline constexpr uint32_t kExpected = 1;        // the outputs asked for; another count gets nothing
inline constexpr uint32_t kWritten = 2;         // the outputs whose blocks came
inline constexpr uint32_t kDestinationAt = 16;  // u64, after a reserved word
inline constexpr uint32_t kPayloadBytes = 24;
inline constexpr uint32_t kSeed = 0x5A3C96E1;
inline constexpr uint32_t kAddend = 0x9E3779B9;
}  // namespace side_data

// The display interface (functions 49 to 60).
namespace display {

// Words of the creation record (function 50).
namespace create {
inline constexpr uint32_t kTableKind = 3;  // 0 and 2 the Blu-ray style program table, 1 the Wi-Fi Display table
inline constexpr uint32_t kWidth = 4;
inline constexpr uint32_t kHeight = 5;
inline constexpr uint32_t kProfile = 6;
inline constexpr uint32_t kLevel = 7;
inline constexpr uint32_t kNumerator = 8;
inline constexpr uint32_t kDenominator = 9;
inline constexpr uint32_t kMode = 11;            // 1 to 6: the streams and their layout
inline constexpr uint32_t kStartValue = 14;      // mask bit 0, interface revision 3 on
inline constexpr uint32_t kBufferCount = 15;     // mask bit 2, revision 4 on
inline constexpr uint32_t kReserved = 16;        // mask bit 3, revision 6
inline constexpr uint32_t kStartParameter = 17;  // mask bit 4, revision 6; 1 without
inline constexpr uint32_t kWords = 18;
}  // namespace create

// One client output entry of function 57; entries follow each other by their size.
namespace output {
inline constexpr uint32_t kTaskId = 2;
inline constexpr uint32_t kStatus = 3;  // 1 done, 2 failed
inline constexpr uint32_t kType = 4;    // 1 to 5
inline constexpr uint32_t kDataAt = 24;
inline constexpr uint32_t kSize = 8;
inline constexpr uint32_t kTimeStampAt = 40;
inline constexpr uint32_t kPicturePartAt = 48;    // with wanted bit 0: {size, reserved, picture type, flags}
inline constexpr uint32_t kSidePartAt = 56;       // bit 1: {size, reserved, value, flags}
inline constexpr uint32_t kFirstRegionsAt = 64;   // bit 2: four words from word 2
inline constexpr uint32_t kSecondRegionsAt = 72;  // bit 3: five words from word 2
inline constexpr uint32_t kWords = 20;
}  // namespace output

}  // namespace display

}  // namespace zyl::lanth_encode
