// The views through which decoders and video processors are given their surfaces.
#pragma once

#include <cstdint>

#include "host/d3d11/resources/surface_dxx.h"
#include "runtime/recycled.h"
#include "zyl/d3d11/types.h"

namespace zyl {

struct SurfaceView {
  // Hosts may make views for each frame.
  ZYL_RECYCLED_MEMORY;

  SurfaceDxx* pResource = nullptr;
  uint32_t firstSlice = 0;
  uint32_t sliceCount = 1;

  // Null when the resource has no such slice.
  SurfaceDxx* GetSurface(uint32_t slice = 0) const {
    return slice <= UINT32_MAX - firstSlice ? SurfaceDxx::Find(pResource, firstSlice + slice) : nullptr;
  }
};

struct DecoderOutputView : SurfaceView {};
struct ProcessorOutputView : SurfaceView {};

// In units of 100 ns.
struct FrameTimes {
  int64_t start = 0;
  int64_t end = 0;
};

struct ProcessorInputView : SurfaceView {
  dxx::Rational outputRate = {};  // of the content that the view was made for

  // Both 0 for content without a rate.
  FrameTimes GetFrameTimes(uint32_t outputFrame, bool isField) const;
};

}  // namespace zyl
