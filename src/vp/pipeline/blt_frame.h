// One blit on its way through the engine, and a picture as one stage hands it to the next.
#pragma once

#include "core/surface/surface.h"
#include "core/video/video_process_params.h"

namespace zyl {

struct BltFrame {
  Device& device;
  VideoProcessParamsBlt& blt;
  Surface& destination;

  bool HasVideo() const { return blt.GetVideoCount() != 0; }
  // For a blit with video only. The input converters may change the surface between two calls.
  const VideoSample& Main() const { return *blt.GetMainSample(); }
  Surface& Input() const { return *Main().surface; }
};

struct PlacedPicture {
  Surface* surface = nullptr;
  RectF rect;

  friend bool operator==(const PlacedPicture&, const PlacedPicture&) = default;
};

}  // namespace zyl
