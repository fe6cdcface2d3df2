// The HEVC encoder of the extension channel: its functions, the parameters a client sets, the VUI groups and the
// HDR metadata of SEI messages.
#pragma once

#include "zyl/h264_encode.h"

namespace zyl::hevc_encode {

using Request = encoder_channel::ParserRequest;
using encoder_channel::Result;
using h264_encode::OutputKind;
using h264_encode::State;

inline constexpr uint32_t kInterfaceVersion = 0x100000;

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
  GetVps = 11,  // first.pointer: the buffer; rest.pointers.second: u32 size, in capacity, out length
  GetSps = 12,  // as GetVps
  GetPps = 13,  // as GetVps
  Encode = 14,  // first.pointer: u32 that receives the task id
  NextOutput = 15,
  Destroy = 16,
  SetVui = 17,              // first.word: the group; rest.pointers.second: its record, or 0 to clear it
  SetSei = 18,              // first.word: the kind; rest.pointers.second: its record or 0; third: the repeat flag
  SchedulerIds = 19,        // first.pointer: two u32
  CreateWithCallback = 20,  // as Create; rest.pointers.second: OutputCallback or 0; third: the handle
};

// Parameter ids. Those in banks exist once per temporal layer, chosen by kLayerSelector.
namespace parameter {
inline constexpr uint32_t kInputFormat = 0;  // 1: RGB, which the driver converts
inline constexpr uint32_t kWidth = 1;
inline constexpr uint32_t kHeight = 2;
inline constexpr uint32_t kTier = 4;
inline constexpr uint32_t kLevel = 5;       // general_level_idc
inline constexpr uint32_t kSliceMode = 11;  // 1: slices of kSliceSize coding tree units
inline constexpr uint32_t kSliceSize = 12;
inline constexpr uint32_t kMaxSliceOutputs = 14;
inline constexpr uint32_t kIdrInterval = 16;      // in intra points; 0 makes every periodic intra picture a CRA
inline constexpr uint32_t kIntraPeriod = 17;      // in pictures; 0 none
inline constexpr uint32_t kHeaderInsertion = 20;  // 1 parameter sets at every intra point, 2 at every IDR
inline constexpr uint32_t kMaxTemporalLayers = 21;
inline constexpr uint32_t kTemporalLayers = 22;
inline constexpr uint32_t kLayerSelector = 25;
inline constexpr uint32_t kLongTermCount = 26;
inline constexpr uint32_t kMarkLongTerm = 27;
inline constexpr uint32_t kLongTermIndex = 28;
inline constexpr uint32_t kConstrainedIntra = 35;
inline constexpr uint32_t kParallelMergeLevel = 36;  // 4 to 64
inline constexpr uint32_t kMaxMergeCandidates = 38;
inline constexpr uint32_t kRateControlMethod = 39;
inline constexpr uint32_t kFrameRateNumerator = 40;    // per layer
inline constexpr uint32_t kFrameRateDenominator = 41;  // per layer
inline constexpr uint32_t kTargetBitRate = 42;         // per layer
inline constexpr uint32_t kPeakBitRate = 43;           // per layer
inline constexpr uint32_t kIntraMaxQp = 48;            // per layer
inline constexpr uint32_t kIntraMinQp = 49;            // per layer
inline constexpr uint32_t kIntraQp = 50;               // per layer
inline constexpr uint32_t kInterMaxQp = 51;            // per layer
inline constexpr uint32_t kInterMinQp = 52;            // per layer
inline constexpr uint32_t kInterQp = 53;               // per layer
inline constexpr uint32_t kDeblockingDisabled = 60;
inline constexpr uint32_t kInputSurface = 94;
inline constexpr uint32_t kPictureRequest = 97;   // 1 forces an IDR picture
inline constexpr uint32_t kInputBitDepth = 117;   // 1 for 10 bits
inline constexpr uint32_t kOutputBitDepth = 121;  // 1 for Main 10
inline constexpr uint32_t kLongTermMode = 132;
inline constexpr uint32_t kCount = 133;  // every id is below

// Output parameters: the piece that the last next-output call handed out.
inline constexpr uint32_t kOutputTaskId = 100;
inline constexpr uint32_t kOutputData = 101;
inline constexpr uint32_t kOutputLength = 102;
inline constexpr uint32_t kOutputFirst = 103;
inline constexpr uint32_t kOutputLast = 104;
inline constexpr uint32_t kOutputKind = 105;
inline constexpr uint32_t kOutputValueA = 106;   // the long-term index the picture was marked at, -1 none
inline constexpr uint32_t kOutputValueB = 107;   // the long-term index it predicts from, 0xFFFF none
inline constexpr uint32_t kOutputPicture = 108;  // 1 intra, 2 inter
inline constexpr uint32_t kOutputNalKind = 110;  // 1 IDR, 2 CRA, 3 to 6 the other kinds
}  // namespace parameter

// The VUI groups of SetVui, in the words of ITU-T H.265 Annex E.
enum class VuiGroup : uint32_t {
  AspectRatio = 0,
  Overscan = 1,
  VideoSignal = 2,
  ChromaLocation = 3,
  DisplayWindow = 4,
  Timing = 5,
};

using h264_encode::VuiAspectRatio;
using h264_encode::VuiChromaLocation;
using h264_encode::VuiOverscan;
using h264_encode::VuiVideoSignal;

struct VuiDisplayWindow {
  uint32_t left;
  uint32_t right;
  uint32_t top;
  uint32_t bottom;
};

struct VuiTiming {
  uint32_t numUnitsInTick;
  uint32_t timeScale;
  uint32_t pocProportionalToTiming;
  uint32_t numTicksPocDiffOneMinus1;
};

// The SEI messages of SetSei.
enum class SeiKind : uint32_t { MasteringDisplayColourVolume = 0, ContentLightLevel = 1 };

// Primaries in the order the message carries them, in units of 0.00002; luminances in units of 0.0001 cd/m2.
struct MasteringDisplayColourVolume {
  uint32_t displayPrimariesX[3];
  uint32_t displayPrimariesY[3];
  uint32_t whitePointX;
  uint32_t whitePointY;
  uint32_t maxLuminance;
  uint32_t minLuminance;
};

struct ContentLightLevel {
  uint32_t maxContentLightLevel;
  uint32_t maxPictureAverageLightLevel;
};

ZYL_SIZE(VuiDisplayWindow, 16);
ZYL_SIZE(VuiTiming, 16);
ZYL_SIZE(MasteringDisplayColourVolume, 40);
ZYL_SIZE(ContentLightLevel, 8);

}  // namespace zyl::hevc_encode
