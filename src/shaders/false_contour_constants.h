// What the false-contour filters and their programs agree on: the second constant buffers, by byte offset, the
// quarter-resolution map, and the test that tells a banded histogram, which the CPU and the analysis program share.
#pragma once

#include <cstdint>
#include <span>

#include "zyl/layout.h"

namespace zyl {

struct FalseContourAnalyzeConstants {
  uint32_t reserved[4];
  uint32_t slider;  // 0 to 100
};
ZYL_OFFSET(FalseContourAnalyzeConstants, slider, 16);

// Widths and heights count the plane's bytes and rows: pixels of luma, and bytes of the interleaved chroma.
struct FalseContourDetectConstants {
  uint32_t reserved0[8];
  uint32_t width;
  uint32_t reserved1[3];
  uint32_t height;
  uint32_t reserved2[7];
  uint32_t mapPitch;  // bytes
};
ZYL_OFFSET(FalseContourDetectConstants, width, 32);
ZYL_OFFSET(FalseContourDetectConstants, height, 48);
ZYL_OFFSET(FalseContourDetectConstants, mapPitch, 80);

struct FalseContourLowPassConstants {
  uint32_t reserved0[4];
  uint32_t cellsAcross;
  uint32_t reserved1[3];
  uint32_t cellsDown;
  uint32_t reserved2[3];
  uint32_t mapPitch;  // bytes
};
ZYL_OFFSET(FalseContourLowPassConstants, cellsAcross, 16);
ZYL_OFFSET(FalseContourLowPassConstants, cellsDown, 32);
ZYL_OFFSET(FalseContourLowPassConstants, mapPitch, 48);

// The interior whose edges lie on multiples of 4 is filtered; the input's byte at (x, y) lands at y × pitch + x +
// offset of the output. The columns count words: four pixels of luma, two pairs of chroma.
struct FalseContourRemoveConstants {
  uint32_t reserved0[12];
  uint32_t mapPitch;  // bytes
  uint32_t reserved1[7];
  uint32_t width;
  uint32_t reserved2[3];
  uint32_t height;
  uint32_t reserved3[3];
  uint32_t strength;  // the chroma filter's; the luma filter's is in the slider buffer
  uint32_t reserved4[7];
  uint32_t outputPitch;  // bytes
  uint32_t reserved5[3];
  uint32_t leftWord;
  uint32_t reserved6[3];
  uint32_t rightWord;
  uint32_t reserved7[3];
  uint32_t top;
  uint32_t reserved8[3];
  uint32_t bottom;
  uint32_t reserved9[3];
  int32_t offset;
  uint32_t reserved10[3];
  uint32_t switches;  // (second & 0xFF) << 8 | (first & 0xFF), for the tuning tool
};
ZYL_OFFSET(FalseContourRemoveConstants, mapPitch, 48);
ZYL_OFFSET(FalseContourRemoveConstants, width, 80);
ZYL_OFFSET(FalseContourRemoveConstants, height, 96);
ZYL_OFFSET(FalseContourRemoveConstants, strength, 112);
ZYL_OFFSET(FalseContourRemoveConstants, outputPitch, 144);
ZYL_OFFSET(FalseContourRemoveConstants, leftWord, 160);
ZYL_OFFSET(FalseContourRemoveConstants, rightWord, 176);
ZYL_OFFSET(FalseContourRemoveConstants, top, 192);
ZYL_OFFSET(FalseContourRemoveConstants, bottom, 208);
ZYL_OFFSET(FalseContourRemoveConstants, offset, 224);
ZYL_OFFSET(FalseContourRemoveConstants, switches, 240);

// A map cell covers 4 x 4 bytes of its plane and holds how flat that part is, from 0 to kFalseContourFlat.
inline constexpr uint32_t kFalseContourCell = 4;
inline constexpr uint32_t kFalseContourFlat = 256;
// Bins below this are too dark for the banding test.
inline constexpr uint32_t kFirstBandingBin = 17;
inline constexpr uint32_t kBandingRuns = 4;  // banded analyses in a row before the strength drops

// Whether a 256-bin histogram looks like the comb of narrow peaks that coarse quantisation leaves, and the share of
// the strength to keep then.
struct BandingVerdict {
  bool banded = false;
  float share = 1;
};

constexpr BandingVerdict JudgeBanding(std::span<const uint32_t, 256> histogram) {
  constexpr float kRatio = 0.075f;
  uint32_t largest = 0;
  for (uint32_t bin = kFirstBandingBin; bin < 256; ++bin) largest = histogram[bin] > largest ? histogram[bin] : largest;
  const auto count = [&](uint32_t bin) {
    const uint32_t value = bin < 256 ? histogram[bin] : 0;
    return static_cast<float>(value > 1 ? value : 1);
  };
  const float least = static_cast<float>(largest > 1 ? largest : 1) * kRatio;

  bool inPeak = false;
  uint32_t peaks = 0, start = 0, previousStart = 0;
  float widths = 0;
  for (uint32_t i = kFirstBandingBin; i <= 256; ++i) {
    const float current = count(i), previous = count(i - 1);
    if (!inPeak) {
      if (i < 256 && current > least && current * kRatio > previous) {
        previousStart = start;
        start = i;
        ++peaks;
        inPeak = true;
      }
    } else if (i == 256 || (start - previousStart > 7 && previous > current / kRatio)) {
      widths += static_cast<float>(i - start);
      inPeak = false;
    }
  }
  if (peaks < 2) return {};
  const float width = widths / static_cast<float>(peaks);
  if (width < 1.0f || width > 2.0f) return {};
  return {true, width - 1.0f < 1.0f ? width - 1.0f : 1.0f};
}

}  // namespace zyl
