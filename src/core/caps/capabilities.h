// The video-quality features, and the record that says how each of them is to run.
#pragma once

#include <cstdint>

namespace zyl {

// The numbers are those that an override hook sees.
enum class Capability : uint32_t {
  Deinterlace = 1,
  Denoise = 2,
  Pulldown = 3,
  DetailEnhance = 4,
  ColorVibrance = 5,
  Fleshtone = 6,
  DynamicContrast = 7,
  ColorCorrection = 8,
  CompressionArtifacts = 9,
  LcdOverdrive = 10,
  FrameRateConversion = 11,
  Encode = 12,
  DeepColorComposition = 13,
  BlueStretch = 14,
  StaticGamma = 15,
  ColorRange = 16,
  DemoMode = 17,
  MosquitoNR = 18,
  Deblocking = 19,
  Reserved = 20,
  Scaling = 21,
  CameraShake = 22,
  ShakeDetection = 23,
  FalseContour = 24,
  YuvPcomShaders = 25,
  Smrhd = 26,
  Decode = 27,
  Yuy2ToNv12 = 28,
  ColorStretch = 30,
  HolisticAdapt = 31,
};

// The bits of a capability's value. A feature that has one form only uses kOn.
namespace mode {

inline constexpr uint32_t kOn = 0x1;

inline constexpr uint32_t kDeinterlaceBob = 0x1;
inline constexpr uint32_t kDeinterlaceAdaptive = 0x2;
inline constexpr uint32_t kDeinterlaceMotionAdaptive = 0x4;
inline constexpr uint32_t kDeinterlaceDirMotionAdaptive = 0x8;
inline constexpr uint32_t kDeinterlaceDirectional = 0x40;

inline constexpr uint32_t kDenoiseMotionCompensated = 0x2;
inline constexpr uint32_t kDenoiseConsolidated = 0x4;  // "consolidated": done by the one pass that does all three

inline constexpr uint32_t kDetailVer2 = 0x2 | 0x4;
inline constexpr uint32_t kDetailSuperResolution = 0x8;
inline constexpr uint32_t kDetailConsolidated = 0x10;

inline constexpr uint32_t kDynamicContrastConsolidated = 0x4;

inline constexpr uint32_t kFrcMotionCompensated = 0x1;
inline constexpr uint32_t kFrcVer2 = 0x2;

inline constexpr uint32_t kDemoSplit = 0x2;

// For mosquito noise and false contours: by the filter that removes both.
inline constexpr uint32_t kCombinedRemover = 0x2;

inline constexpr uint32_t kScalingTwoTaps = 0;
inline constexpr uint32_t kScalingFourTaps = 0x1;
inline constexpr uint32_t kScalingDirectional = 0x40;

inline constexpr uint32_t kCameraShakeVer2 = 0x2;
inline constexpr uint32_t kCameraShakeVer3 = 0x4;

}  // namespace mode

// In a record of current modes each field is the form that runs; in the others, all the forms that could.
struct ModeRecord {
  uint32_t decode1stStream = 0;
  uint32_t decode2ndStream = 0;
  uint32_t deinterlace = 0;
  uint32_t denoise = 0;
  uint32_t pulldown = 0;
  uint32_t scaling = 0;
  uint32_t detailEnhance = 0;
  uint32_t colorVibrance = 0;
  uint32_t dynamicContrast = 0;
  uint32_t fleshtone = 0;
  uint32_t colorCorrection = 0;
  uint32_t yuy2ToNv12 = 0;
  uint32_t compressionArtifacts = 0;
  uint32_t lcdOverdrive = 0;
  uint32_t frameRateConversion = 0;
  uint32_t encode = 0;
  uint32_t deepColorComposition = 0;
  uint32_t maxPcomWidth = 0;
  uint32_t maxPcomHeight = 0;
  uint32_t maxPcomDepth = 0;
  uint32_t maxPcomFrameRate = 0;
  uint32_t yuvPcomShaders = 0;
  uint32_t blueStretch = 0;
  uint32_t staticGamma = 0;
  uint32_t colorRange = 0;
  uint32_t smrhd = 0;
  uint32_t demoMode = 0;
  uint32_t mosquitoNR = 0;
  uint32_t deblocking = 0;
  uint32_t reserved = 0;
  uint32_t cameraShake = 0;
  uint32_t shakeDetection = 0;
  uint32_t falseContour = 0;
  uint32_t superResolution = 0;
  uint32_t holisticAdapt = 0;
  uint32_t holisticAdaptOptions = 0;
  uint32_t colorStretch = 0;
  uint32_t featureSet = 0;  // the generation of the colour and contrast filters
  uint32_t consolidate = 0;

  // The field that belongs to a capability.
  uint32_t Get(Capability capability) const;

  bool operator==(const ModeRecord&) const = default;
};

}  // namespace zyl
