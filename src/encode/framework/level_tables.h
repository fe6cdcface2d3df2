// The limits of the H.264 and HEVC levels that the encoders size pictures and buffers by. Level numbers are as the
// streams code them (level_idc, general_level_idc); any other number gives 0.
#pragma once

#include <bit>
#include <cstdint>

namespace zyl {

struct H264LevelLimits {
  uint32_t level;
  uint32_t maxFrameSize;  // macroblocks (MaxFS)
  uint32_t maxDpbMbs;     // macroblocks (MaxDpbMbs)
};

// H.264 Table A-1.
inline constexpr H264LevelLimits kH264Levels[] = {
    {10, 99, 396},     {11, 396, 900},      {12, 396, 2376},     {13, 396, 2376},
    {20, 396, 2376},   {21, 792, 4752},     {22, 1620, 8100},    {30, 1620, 8100},
    {31, 3600, 18000}, {32, 5120, 20480},   {40, 8192, 32768},   {41, 8192, 32768},
    {42, 8704, 34816}, {50, 22080, 110400}, {51, 36864, 184320}, {52, 36864, 184320},
};

// Whatever the level allows, a decoder keeps at most this many frames (H.264 A.3.1's MaxDpbFrames).
inline constexpr uint32_t kH264MaxDpbFrames = 16;

constexpr const H264LevelLimits* FindH264Level(uint32_t level) {
  for (const H264LevelLimits& limits : kH264Levels) {
    if (limits.level == level) return &limits;
  }
  return nullptr;
}

constexpr uint32_t H264LevelToMaxFrameSize(uint32_t level) {
  const H264LevelLimits* pLimits = FindH264Level(level);
  return pLimits ? pLimits->maxFrameSize : 0;
}

constexpr uint32_t H264LevelToMaxDpbMbs(uint32_t level) {
  const H264LevelLimits* pLimits = FindH264Level(level);
  return pLimits ? pLimits->maxDpbMbs : 0;
}

// The HEVC general level limits' MaxLumaPs, in luma samples.
constexpr uint32_t HevcEncLevelToMaxLumaPictureSize(uint32_t level) {
  switch (level) {
    case 30: return 36864;
    case 60: return 122880;
    case 63: return 245760;
    case 90: return 552960;
    case 93: return 983040;
    case 120:
    case 123: return 2228224;
    case 150:
    case 153:
    case 156: return 8912896;
    case 180:
    case 183:
    case 186: return 35651584;
    default: return 0;
  }
}

// The number of one bits in x - 1: for a power of two, its base-2 logarithm.
constexpr uint32_t HevcEncLog2OfPowerOfTwo(uint32_t x) { return static_cast<uint32_t>(std::popcount(x - 1)); }

}  // namespace zyl
