// The H.264 encoder of the extension channel: its functions, the parameters a client sets, and the VUI groups.
#pragma once

#include "zyl/encoder_channel.h"

namespace zyl::h264_encode {

using Request = encoder_channel::ParserRequest;
using encoder_channel::Result;

inline constexpr uint32_t kInterfaceVersion = 0x110002;

enum class Function : uint32_t {
  InterfaceVersion = 1,  // first.pointer: u32 that receives the version
  Create = 2,            // first.create; rest.pointers.second: u64 that receives the handle
  SetState = 3,          // first.word: 0 idle, 1 encoding, 2 draining
  GetParameter = 4,      // first.parameter.id; rest.pointers.second: the value
  SetParameter = 5,      // first.parameter.id; rest.value
  GetLimits = 6,         // first.parameter; rest.pointers.second and third: two values
  GetValueList = 7,      // as GetLimits
  IsSupported = 8,       // first.parameter.id; rest.pointers.second: u32
  Preset = 9,            // first.word: 0, 5 or 10
  Reserved = 10,
  GetSps = 11,  // first.pointer: the buffer; rest.pointers.second: u32 size, in capacity, out length
  GetPps = 12,  // as GetSps
  Encode = 13,  // first.pointer: u32 that receives the task id
  NextOutput = 14,
  Destroy = 15,
  SetVui = 16,              // first.word: the group; rest.pointers.second: its record, or 0 to clear it
  SchedulerIds = 17,        // first.pointer: two u32
  CreateWithCallback = 18,  // as Create; rest.pointers.second: OutputCallback or 0; third: the handle
};

enum class State : uint32_t { Idle = 0, Encoding = 1, Draining = 2 };

// Parameter ids. Those in banks exist once per temporal layer, chosen by kLayerSelector.
namespace parameter {
inline constexpr uint32_t kInputFormat = 0;
inline constexpr uint32_t kInterlaced = 1;
inline constexpr uint32_t kWidth = 2;
inline constexpr uint32_t kHeight = 3;
inline constexpr uint32_t kProfile = 4;
inline constexpr uint32_t kLevel = 5;
inline constexpr uint32_t kConstraintFlags = 6;
inline constexpr uint32_t kMaxReferenceFrames = 7;
inline constexpr uint32_t kPicOrderCountType = 8;
inline constexpr uint32_t kSliceMacroblocks = 12;
inline constexpr uint32_t kGopType = 14;
inline constexpr uint32_t kIdrPeriod = 15;
inline constexpr uint32_t kHeaderInsertion = 18;  // 1 parameter sets at every IDR decision, 2 at every IDR picture
inline constexpr uint32_t kMaxTemporalLayers = 19;
inline constexpr uint32_t kTemporalLayers = 20;
inline constexpr uint32_t kLayerSelector = 21;
inline constexpr uint32_t kLongTermCount = 22;
inline constexpr uint32_t kMarkLongTerm = 23;   // the picture replaces a long-term picture
inline constexpr uint32_t kLongTermIndex = 24;  // the one it replaces
inline constexpr uint32_t kConstrainedIntra = 29;
inline constexpr uint32_t kCabac = 30;
inline constexpr uint32_t kCabacInit = 31;
inline constexpr uint32_t kRateControlMethod = 32;
inline constexpr uint32_t kFrameRateNumerator = 33;    // per layer
inline constexpr uint32_t kFrameRateDenominator = 34;  // per layer
inline constexpr uint32_t kTargetBitRate = 35;         // per layer
inline constexpr uint32_t kPeakBitRate = 36;           // per layer
inline constexpr uint32_t kIntraMaxQp = 41;            // per layer
inline constexpr uint32_t kIntraMinQp = 42;            // per layer
inline constexpr uint32_t kIntraQp = 43;               // per layer
inline constexpr uint32_t kInterMaxQp = 44;            // per layer
inline constexpr uint32_t kInterMinQp = 45;            // per layer
inline constexpr uint32_t kInterQp = 46;               // per layer
inline constexpr uint32_t kDeblockingDisabled = 53;
inline constexpr uint32_t kInputSurface = 89;
inline constexpr uint32_t kBottomField = 90;  // of an interlaced stream: the picture is its bottom field
inline constexpr uint32_t kForceIdr = 93;
inline constexpr uint32_t kInputColorVolume = 109;  // of an input that the engine converts
inline constexpr uint32_t kEngineOption = 120;
inline constexpr uint32_t kPocSizing = 124;
inline constexpr uint32_t kLongTermMode = 132;
inline constexpr uint32_t kCount = 133;  // every id is below

// Output parameters: the piece that the last next-output call handed out.
inline constexpr uint32_t kOutputTaskId = 96;
inline constexpr uint32_t kOutputData = 97;
inline constexpr uint32_t kOutputLength = 98;
inline constexpr uint32_t kOutputFirst = 99;
inline constexpr uint32_t kOutputLast = 100;
inline constexpr uint32_t kOutputKind = 101;
inline constexpr uint32_t kOutputValueA = 102;
inline constexpr uint32_t kOutputValueB = 103;
inline constexpr uint32_t kOutputPicture = 104;  // 0 IDR, 1 other intra, 2 inter
inline constexpr uint32_t kOutputExtras = 117;
inline constexpr uint32_t kOutputExtraA = 118;
inline constexpr uint32_t kOutputExtraB = 119;
}  // namespace parameter

// What an output piece holds.
enum class OutputKind : uint32_t { Header = 0, Bitstream = 1, Trailer = 100 };

// The VUI groups of SetVui, in the words of ITU-T H.264 Annex E.
enum class VuiGroup : uint32_t { AspectRatio = 0, Overscan = 1, VideoSignal = 2, ChromaLocation = 3, Timing = 4 };

struct VuiAspectRatio {
  uint32_t aspectRatioIdc;
  uint32_t sarWidth;  // with aspectRatioIdc 255
  uint32_t sarHeight;
};
struct VuiOverscan {
  uint32_t overscanAppropriate;
};
struct VuiVideoSignal {
  uint32_t videoFormat;
  uint32_t fullRange;
  uint32_t colourDescriptionPresent;
  uint32_t colourPrimaries;
  uint32_t transferCharacteristics;
  uint32_t matrixCoefficients;
};
struct VuiChromaLocation {
  uint32_t topField;
  uint32_t bottomField;
};
struct VuiTiming {
  uint32_t numUnitsInTick;
  uint32_t timeScale;
  uint32_t fixedFrameRate;
};
ZYL_SIZE(VuiAspectRatio, 12);
ZYL_SIZE(VuiOverscan, 4);
ZYL_SIZE(VuiVideoSignal, 24);
ZYL_SIZE(VuiChromaLocation, 8);
ZYL_SIZE(VuiTiming, 12);

}  // namespace zyl::h264_encode
