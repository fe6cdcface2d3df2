// Brightness, contrast, hue and saturation as a linear map of samples from 0 to 1. Pixel programs are handed it, and
// kernels work it out themselves.
#pragma once

#include <cmath>

namespace zyl {

//   Y' = gain Y + lumaOffset,  U' = cosine U + sine V + uOffset,  V' = cosine V - sine U + vOffset.
struct ProcAmpMap {
  ProcAmpMap(float brightness, float contrast, float hueDegrees, float saturation) {
    constexpr float kRadiansPerDegree = 0.017453292f;
    constexpr float kBlack = 16;
    constexpr float kGrey = 128;
    const double angle = hueDegrees * kRadiansPerDegree;
    gain = contrast;
    lumaOffset = (brightness + kBlack - kBlack * gain) / 255;
    cosine = static_cast<float>(std::cos(angle)) * gain * saturation;
    sine = static_cast<float>(std::sin(angle)) * gain * saturation;
    uOffset = (kGrey - kGrey * sine - kGrey * cosine) / 255;
    vOffset = (kGrey + kGrey * sine - kGrey * cosine) / 255;
  }

  float gain, lumaOffset;
  float cosine, sine;
  float uOffset, vOffset;
};

}  // namespace zyl
