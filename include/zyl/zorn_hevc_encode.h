// The second HEVC encoder of the extension channel (code 106): its functions and the parameters a client sets.
#pragma once

#include "zyl/encoder_channel.h"

namespace zyl::zorn_hevc {

using Request = encoder_channel::ParserRequest;
using encoder_channel::Result;

inline constexpr uint32_t kParserCode = 106;
inline constexpr uint32_t kInterfaceVersion = 0x40007;

enum class Function : uint32_t {
  InterfaceVersion = 1,  // first.pointer: u32 that receives the version
  Create = 2,            // first.create (the instance word is the usage); rest.pointers.second: u64 for the handle
  SetState = 3,          // first.word: 0 idle, 1 running, 2 held
  GetParameter = 4,      // first.parameter.id; rest.pointers.second: the value
  SetParameter = 5,      // first.parameter.id; rest.value, with the surface as the request's one resource
  GetLimits = 6,         // first.parameter {id, 1 as built}; rest.pointers.second (maximum), third (minimum)
  GetValueList = 7,      // first.parameter; rest.pointers.second: u32 count in and out, third: the values
  IsSupported = 8,       // first.parameter.id; rest.pointers.second: u32
  Preset = 9,            // first.word: 0 or 5 quality, 10 speed
  Reserved = 10,
  GetVps = 11,  // first.pointer: u32 size, in capacity, out length; rest.pointers.second: the buffer
  GetSps = 12,
  GetPps = 13,
  Encode = 14,  // first.pointer: u32 that receives the task id
  NextOutput = 15,
  Destroy = 16,
};

enum class State : uint32_t { Idle = 0, Running = 1, Held = 2 };

// Usages of Create: 2 is the low-latency ring.
inline constexpr uint32_t kLowLatencyUsage = 2;

// Parameter ids. Those in banks exist once per temporal layer, chosen by kLayerSelector.
namespace parameter {
inline constexpr uint32_t kWidth = 1;
inline constexpr uint32_t kHeight = 2;
inline constexpr uint32_t kTier = 4;
inline constexpr uint32_t kLevel = 5;
inline constexpr uint32_t kAuxiliaryPictures = 9;
inline constexpr uint32_t kSliceCtbs = 11;
inline constexpr uint32_t kFeedbackEntriesPerPicture = 13;
inline constexpr uint32_t kKeyByTimeStamp = 14;
inline constexpr uint32_t kIdrFirst = 15;
inline constexpr uint32_t kKeyPeriod = 16;
inline constexpr uint32_t kKeyInterval = 17;
inline constexpr uint32_t kHeaderRepetition = 19;
inline constexpr uint32_t kMaxTemporalLayers = 20;
inline constexpr uint32_t kTemporalLayers = 21;
inline constexpr uint32_t kLayerSelector = 24;
inline constexpr uint32_t kLongTermCount = 25;
inline constexpr uint32_t kMarkLongTerm = 26;
inline constexpr uint32_t kLongTermIndex = 27;
inline constexpr uint32_t kLongTermKeepMask = 28;
inline constexpr uint32_t kLongTermMode = 29;
inline constexpr uint32_t kIntraRefreshMode = 30;
inline constexpr uint32_t kIntraRefreshPeriod = 31;
inline constexpr uint32_t kAmp = 32;
inline constexpr uint32_t kStrongIntraSmoothing = 33;
inline constexpr uint32_t kConstrainedIntra = 34;
inline constexpr uint32_t kParallelMergeLevel = 35;
inline constexpr uint32_t kCabacInit = 36;
inline constexpr uint32_t kMaxMergeCandidates = 37;
inline constexpr uint32_t kRateControlMethod = 38;
inline constexpr uint32_t kFrameRateNumerator = 39;    // per layer
inline constexpr uint32_t kFrameRateDenominator = 40;  // per layer
inline constexpr uint32_t kTargetBitRate = 41;         // per layer
inline constexpr uint32_t kPeakBitRate = 42;           // per layer
inline constexpr uint32_t kIntraMaxQp = 46;            // per layer
inline constexpr uint32_t kIntraMinQp = 47;            // per layer
inline constexpr uint32_t kIntraQp = 48;               // per layer
inline constexpr uint32_t kInterMaxQp = 49;            // per layer
inline constexpr uint32_t kInterMinQp = 50;            // per layer
inline constexpr uint32_t kInterQp = 51;               // per layer
inline constexpr uint32_t kDeblockingDisabled = 58;
inline constexpr uint32_t kLoopFilterAcrossSlices = 59;
inline constexpr uint32_t kBetaOffsetDiv2 = 60;
inline constexpr uint32_t kTcOffsetDiv2 = 61;
inline constexpr uint32_t kCbQpOffset = 62;
inline constexpr uint32_t kCrQpOffset = 63;
inline constexpr uint32_t kInputSurface = 90;
inline constexpr uint32_t kTimeStamp = 91;
inline constexpr uint32_t kSecondInputSurface = 92;
inline constexpr uint32_t kPictureRequest = 93;  // 1 IDR, 2 intra
inline constexpr uint32_t kRepeatHeaders = 94;
inline constexpr uint32_t kCount = 110;  // every id is below

// Output parameters: the piece that the last next-output call handed out.
inline constexpr uint32_t kOutputTaskId = 96;
inline constexpr uint32_t kOutputData = 97;
inline constexpr uint32_t kOutputLength = 98;
inline constexpr uint32_t kOutputFirst = 99;
inline constexpr uint32_t kOutputLast = 100;
inline constexpr uint32_t kOutputKind = 101;
inline constexpr uint32_t kOutputLongTermSlot = 102;
inline constexpr uint32_t kOutputLongTermReference = 103;
inline constexpr uint32_t kOutputFrameTime = 104;
inline constexpr uint32_t kOutputKeyPicture = 109;  // 2 for a key picture, else 1
}  // namespace parameter

inline constexpr uint32_t kPictureRequestIdr = 1;
inline constexpr uint32_t kPictureRequestIntra = 2;

}  // namespace zyl::zorn_hevc
