// The second constant buffer of the two-frame luma pass: recursive denoising, detail and the contrast table in one
// pass over the stored frame and the new one. Positions count words of four samples and rows.
#pragma once

#include <cstdint>

#include "shaders/vectors.h"
#include "zyl/layout.h"

namespace zyl {

struct TemporalLumaArguments {
  static constexpr uint32_t kDenoise = 0x1;
  static constexpr uint32_t kDetail = 0x2;
  static constexpr uint32_t kContrast = 0x4;

  Int4 reserved[11] = {};
  Int4 region;  // left and right in words, top and bottom in rows
  // The new frame's weight grows with the difference d between the frames, from 0 to 1 in full scale:
  // weight = max(blendSlope * d + blendOffset, leastWeight), at most 1.
  float blendSlope = 0;
  float blendOffset = 0;
  float leastWeight = 0;
  float reserved1 = 0;
  // The unsharp mask's gain fades out over local contrasts from `fadeStart` to `fadeEnd` (full scale); `curveShare`
  // is how much of the contrast table's change is taken.
  float detailGain = 0;
  float fadeStart = 0;
  float fadeEnd = 0;
  float curveShare = 0;
  // Detail below `coring` (full scale) is noise and left out; the result may pass the neighbourhood's brightest and
  // darkest samples by these shares of its range.
  float coring = 0;
  float overshoot = 0;
  float undershoot = 0;
  float reserved2 = 0;
  // `kDenoise`, `kDetail` and `kContrast`; the half-width in samples and the half-height in rows over which the frame
  // difference is averaged; and, when not 0, the new frame's weight shown in place of the picture.
  uint32_t switches = 0;
  uint32_t differenceHalfWidth = 0;
  uint32_t differenceHalfHeight = 0;
  uint32_t showWeight = 0;
};
ZYL_OFFSET(TemporalLumaArguments, region, 11 * 16);
ZYL_OFFSET(TemporalLumaArguments, detailGain, 13 * 16);
ZYL_OFFSET(TemporalLumaArguments, switches, 15 * 16);

}  // namespace zyl
