// The launches of the HDR scaling kernels: each binds its images and tables and builds its flag word.
#pragma once

#include <array>

#include "core/geometry.h"
#include "core/surface/surface.h"
#include "shaders/vectors.h"
#include "vp/filters/base/constant_buffer.h"
#include "vp/filters/hdr/hdr_tables.h"

namespace zyl {

// The GPU tables of one HDR scaling filter.
struct HdrGpuTables {
  ConstantBuffer coefficients;                              // four-tap Lanczos weights, phase by phase
  ConstantBuffer chromaFilter;                              // 32 phases of the four-tap chroma filter
  ConstantBuffer sourceMatrix{256};                         // YUV to RGB, or RGB to YUV, of the source
  ConstantBuffer outputMatrixA{256};                        // RGB to YUV of the destination
  ConstantBuffer outputMatrixB{256};                        // of the destination, on the path from RGB
  ConstantBuffer bt709To2020Matrix{256};                    // for half-float sources
  ConstantBuffer lmsMatrix{256};                            // the LMS working space to the destination's RGB
  ConstantBuffer gamutMatrix{256};                          // the source's primaries to the destination's
  std::array<ConstantBuffer, std::size(kHdrTables)> fixed;  // by `HdrTable`
  ConstantBuffer toneCurve;

  const ConstantBuffer& Fixed(HdrTable table) const { return fixed[static_cast<size_t>(table)]; }
  void ReleaseResources(Device& device);
};

// What the flag word holds, bit by bit.
struct HdrFlagInputs {
  uint32_t outputTransfer = 0;
  bool toneMap = false;
  uint32_t mode = 0;
  uint32_t streamTransfer = 0;
  bool gamut = false;
  bool sourceStudio = false;
  bool destStudio = false;
};

struct HdrLaunch {
  const Surface& src;
  const Surface& dst;
  RectF srcRect;
  RectF dstRect;
  Float2 scale;
  Uint2 globalSize;
  Uint2 localSize;
  uint32_t localBytes = 0;
  uint32_t localBytesCopy = 0;
  uint32_t rowsPerItem = 4;
  float sourceSpan = 0;
  float displayMax = 0;
  float displayMin = 0;
  HdrFlagInputs flags;
  uint32_t flip = 0;
  uint32_t destTransfer = 0;
  uint32_t sourceTransfer = 0;  // of the RGB source's description
};

namespace HdrKernelLauncher {

Status RunCombined(Device& device, const HdrGpuTables& tables, const HdrLaunch& launch);
Status RunCombinedMinify(Device& device, const HdrGpuTables& tables, const HdrLaunch& launch);
Status RunP010ToYuv(Device& device, const HdrGpuTables& tables, const HdrLaunch& launch);
Status RunP010ToYuvBilinear(Device& device, const HdrGpuTables& tables, const HdrLaunch& launch);
Status RunRgbFp16ToYuv(Device& device, const HdrGpuTables& tables, const HdrLaunch& launch);
Status RunRgb101010ToYuv(Device& device, const HdrGpuTables& tables, const HdrLaunch& launch);

// The flag words of the launches, by kernel.
uint32_t CombinedFlags(const HdrFlagInputs& flags, const Surface& dst);
uint32_t P010ToYuvFlags(const HdrFlagInputs& flags, const Surface& dst, bool bilinear);
uint32_t RgbToYuvFlags(const HdrFlagInputs& flags, const Surface& dst);

}  // namespace HdrKernelLauncher

}  // namespace zyl
