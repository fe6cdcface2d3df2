// The records of the video-processor entries of the Direct3D 11 device function table.
#pragma once

#include <cstdint>

#include "zyl/d3d11/types.h"
#include "zyl/layout.h"

namespace zyl::dxx {

// Describes a video processor to the host and carries the settings and frames of its blits. The
// capability records say what the processor can do for a given content, and CreateProcessorArgs
// then picks one of its rate conversions by index. Views tie a surface to an enumerator, and a
// blit's Stream records refer to input views by handle. None of these records has a size field, so
// their layout must agree on both sides without any check at run time.
inline constexpr uint32_t kMaxStreams = 52;

enum class FrameFormat : uint32_t { Progressive = 0, TopFieldFirst = 1, BottomFieldFirst = 2 };
enum class ContentUsage : uint32_t { Playback = 0, OptimalSpeed = 1, OptimalQuality = 2 };

struct ContentDescription {
  FrameFormat frameFormat = FrameFormat::Progressive;
  Rational inputRate = {};
  uint32_t inputWidth = 0;
  uint32_t inputHeight = 0;
  Rational outputRate = {};
  uint32_t outputWidth = 0;
  uint32_t outputHeight = 0;
  ContentUsage usage = ContentUsage::Playback;
};
ZYL_SIZE(ContentDescription, 40);
ZYL_OFFSET(ContentDescription, outputRate, 20);

// Capabilities

enum FormatSupport : uint32_t { kSupportsInput = 0x1, kSupportsOutput = 0x2 };

// Has no default values, so a plain declaration leaves the fields unset; value-initialise it
// before adding bits. The gaps in the enumerations are bits of the public Direct3D 11 API that
// have no name here.
struct ProcessorCaps {
  enum DeviceCaps : uint32_t { kLinearSpace = 0x1, kMatrixConversion = 0x8, kNominalRange = 0x10 };
  enum FeatureCaps : uint32_t {
    kConstriction = 0x2,
    kLumaKey = 0x4,
    kStereo = 0x20,
    kRotation = 0x40,
    kAlphaStream = 0x80,
    kMirror = 0x200,
    kHdr10Metadata = 0x800,
  };
  enum AutoStreamCaps : uint32_t { kDenoise = 0x1, kEdgeEnhancement = 0x4, kColorCorrection = 0x8, kFleshTone = 0x10 };

  uint32_t deviceCaps;
  uint32_t featureCaps;
  // NoiseReduction is 4 and so sets 0x10; all eight filters together give 0xFF.
  uint32_t filterCaps;  // bit n stands for Filter n
  uint32_t inputFormatCaps;
  uint32_t autoStreamCaps;
  uint32_t stereoCaps;
  uint32_t rateConversionCount;
  uint32_t maxInputStreams;
  uint32_t maxStreamStates;
};
ZYL_SIZE(ProcessorCaps, 36);

struct RateConversionCaps {
  enum ConversionCaps : uint32_t {
    kBob = 0x2,
    kAdaptive = 0x4,
    kMotionCompensation = 0x8,
    kInverseTelecine = 0x10,
    kFrameRateConversion = 0x20,
  };
  // Bits 0 to 8, the nine named telecine cadences of the public API, for inverseTelecineCaps.
  static constexpr uint32_t kEveryCadence = 0x1FF;

  uint32_t pastFrames;
  uint32_t futureFrames;
  uint32_t conversionCaps;
  uint32_t inverseTelecineCaps;
  uint32_t customRateCount;
};
ZYL_SIZE(RateConversionCaps, 20);

// Says how many output frames come from how many input frames, or fields if the input is
// interlaced. Five output frames for two input frames turn 24 frames a second into 60.
struct CustomRate {
  Rational rate;
  uint32_t outputFrames;
  Bool inputInterlaced;
  uint32_t inputFramesOrFields;
};
ZYL_SIZE(CustomRate, 20);

enum class Filter : uint32_t {
  Brightness,
  Contrast,
  Hue,
  Saturation,
  NoiseReduction,
  EdgeEnhancement,
  AnamorphicScaling,
  StereoAdjustment,
};
// Must grow with Filter, whose values run from 0 without gaps.
inline constexpr uint32_t kFilterCount = 8;

// Levels are integers, and level times multiplier is the real value: with a multiplier of 0.01,
// level 50 means 0.5.
struct FilterRange {
  int32_t minimum;
  int32_t maximum;
  int32_t defaultLevel;
  float multiplier;
};
ZYL_SIZE(FilterRange, 16);

struct FormatConversion {
  DxgiFormat inputFormat;
  DxgiColorSpace inputColorSpace;
  DxgiFormat outputFormat;
  DxgiColorSpace outputColorSpace;
  Bool supported;  // out
};
ZYL_SIZE(FormatConversion, 20);

enum BehaviorHints : uint32_t { kOverlayRotation = 0x1, kOverlayResize = 0x2, kOverlayColorConversion = 0x4 };

// State

struct CreateProcessorArgs {
  EnumeratorHandle enumerator;
  // Counts from 0 and must stay below ProcessorCaps::rateConversionCount.
  uint32_t rateConversionIndex;
};

struct Size {
  uint32_t width, height;
};

struct Color {
  float components[4];  // R, G, B, A or Y, Cb, Cr, A
};

// The older way to name a colour space.
enum ColorSpaceBits : uint32_t {
  kRgbStudioRange = 1 << 1,
  kMatrixBt709 = 1 << 2,
  kNominalRangeStudio = 0x10,
  kNominalRangeFull = 0x20,
  // The nominal range is a two-bit field, not two switches: mask first, then compare with Studio
  // or Full. Zero in both bits names neither.
  kNominalRangeMask = 0x30,
};

enum class OutputRate : uint32_t { Normal, Half, Custom };
// Quarter turns, so the value times 90 gives the degrees.
enum class Rotation : uint32_t { None, By90, By180, By270 };
enum class StereoFormat : uint32_t { Mono, SideBySide, TopAndBottom, Separate };
enum class StereoFlip : uint32_t { None, Frame0, Frame1 };
enum class HdrMetadataType : uint32_t { None, Hdr10 };

struct Hdr10Metadata {
  // A white point x of 0.3127 is stored as 15,635.
  uint16_t chromaticities[8];      // x and y of red, green, blue and white, in 1/50,000
  uint32_t maxMasteringLuminance;  // nits
  // A finer unit than the maximum's: 50 here means 0.005 nit.
  uint32_t minMasteringLuminance;  // 1/10,000 nit
  uint16_t maxContentLightLevel;
  uint16_t maxFrameAverageLightLevel;
};
ZYL_SIZE(Hdr10Metadata, 28);

// Views and the blit

struct InputViewDescription {
  SurfaceDxx* pResource = nullptr;
  EnumeratorHandle enumerator = nullptr;
  uint32_t fourCc = 0;
  uint32_t mipSlice = 0;
  uint32_t firstSlice = 0;
  uint32_t sliceCount = 1;
};
ZYL_OFFSET(InputViewDescription, fourCc, 16);
ZYL_OFFSET(InputViewDescription, sliceCount, 28);

struct OutputViewDescription {
  SurfaceDxx* pResource = nullptr;
  EnumeratorHandle enumerator = nullptr;
  uint32_t mipSlice = 0;
  uint32_t firstSlice = 0;
  uint32_t sliceCount = 1;
};
ZYL_OFFSET(OutputViewDescription, mipSlice, 16);
ZYL_OFFSET(OutputViewDescription, sliceCount, 24);

// The frames of one eye. Both arrays are in the order of time.
struct StreamFrames {
  const InputViewHandle* pPast = nullptr;
  InputViewHandle current = nullptr;
  const InputViewHandle* pFuture = nullptr;
};

struct Stream {
  Bool enable = 0;
  uint32_t outputIndex = 0;
  uint32_t inputFrameOrField = 0;
  // Both counts hold for either eye. With a pastCount of 2, pPast[1] is the frame just before the
  // current one, and pFuture[0] the one just after it.
  uint32_t pastCount = 0;
  uint32_t futureCount = 0;
  StreamFrames left;
  // Filled in for StereoFormat::Separate, where each eye has surfaces of its own.
  StreamFrames right;
};
ZYL_SIZE(Stream, 72);
ZYL_OFFSET(Stream, left, 24);
ZYL_OFFSET(Stream, right, 48);

}  // namespace zyl::dxx
