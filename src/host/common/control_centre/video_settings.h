// The filter settings that a preset of the newer control centre, or an application's profile, comes down to.
#pragma once

#include <cstdint>

namespace zyl {

// Switches are words, 0 or 1, so that each can be changed without its neighbours.
struct VideoSettings {
  struct Filter {
    uint32_t on = 0;
    uint32_t strength = 0;
  };

  uint32_t useApplicationColors = 1;
  float brightness = 0;
  float saturation = 100;  // percent
  float contrast = 100;    // percent
  float tint = 0;          // tenths of a degree

  Filter denoise;
  Filter mosquitoNoise;
  Filter deblocking;
  Filter falseContour;
  Filter detail;
  Filter superResolution;
  Filter colorStretch;
  Filter colorVibrance;
  Filter fleshtone;
  Filter staticGamma;
  uint32_t dynamicContrast = 0;
  float dynamicContrastStrength = 0;
  uint32_t dynamicRange = 0;

  uint32_t deinterlaceAutoDetect = 0;
  uint32_t deinterlaceMethod = 0;
  uint32_t pullDown = 0;
  uint32_t stabilization = 0;
  uint32_t frameRateConversion = 0;

  uint32_t onDirect3D11 = 0;
  uint32_t onInternetVideo = 0;
  uint32_t onBattery = 0;
  uint32_t overridePA = 0;
  uint32_t demoMode = 0;
};

}  // namespace zyl
