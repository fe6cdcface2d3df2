// The kinds of work that a graphics submission is tagged with, for the kernel-mode driver's accounting.
#pragma once

#include <cstdint>

namespace zyl::job_tag {

// A launch carries its tags in a JobTagList, which holds at most two, and they are written to the
// graphics command buffer ahead of the draw or dispatch. The numbers are an agreement with the
// driver that does the accounting, so a changed value would book the work under another kind.
inline constexpr uint32_t kCadenceDetection = 12;
inline constexpr uint32_t kDenoise = 13;
inline constexpr uint32_t kBobDeinterlace = 14;
inline constexpr uint32_t kAdaptiveDeinterlace = 15;
inline constexpr uint32_t kMotionAdaptiveDeinterlace = 16;
inline constexpr uint32_t kDirectionalDeinterlace = 17;
inline constexpr uint32_t kContrastPasses = 18;
inline constexpr uint32_t kColorEnhance = 19;
inline constexpr uint32_t kDetailEnhance = 20;
inline constexpr uint32_t kBicubicScaling = 21;
inline constexpr uint32_t kMotionSearch = 22;
inline constexpr uint32_t kComposeYuv = 23;
inline constexpr uint32_t kComposeRgb = 24;
inline constexpr uint32_t kGamma = 25;
inline constexpr uint32_t kBlueStretch = 26;
inline constexpr uint32_t kMosquitoPasses = 27;
inline constexpr uint32_t kMosquitoBlockPasses = 28;
inline constexpr uint32_t kMotionHistory = 29;
inline constexpr uint32_t kMotionEstimation = 30;
inline constexpr uint32_t kWarpFuse = 31;
// The sequence goes from 31 to 33. Values are spelled out one by one so that the gap stays and an
// insertion shifts nothing.
inline constexpr uint32_t kUcaMosquito = 33;
inline constexpr uint32_t kMotionCompDenoise = 34;
inline constexpr uint32_t kSuperResolution = 35;
inline constexpr uint32_t kNoiseEstimation = 36;
inline constexpr uint32_t kMosquitoNoise = 37;
inline constexpr uint32_t kDeblocking = 38;
inline constexpr uint32_t kFalseContour = 39;
inline constexpr uint32_t kDynamicContrast = 40;
// Separate from kDirectionalDeinterlace, 17, just as kColorEnhanceCompute, 42, is from
// kColorEnhance, 19.
inline constexpr uint32_t kDirectionalCompute = 41;
inline constexpr uint32_t kColorEnhanceCompute = 42;
inline constexpr uint32_t kFrameRateConversion = 43;
inline constexpr uint32_t kSceneChange = 44;
inline constexpr uint32_t kContentAdaptiveScaling = 45;

}  // namespace zyl::job_tag
