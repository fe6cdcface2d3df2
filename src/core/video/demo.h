// The video-quality demo, through which every video-process blit passes. When it is on, it shows the picture without
// enhancements: all of it, or its left half beside the processed right half.
#pragma once

#include <cstdint>
#include <optional>

#include "core/geometry.h"
#include "core/video/demo_logo.h"
#include "runtime/status.h"

namespace zyl {

class Device;
class VideoProcessEngine;
class VideoProcessParamsBlt;

class Demo {
 public:
  enum class Side { Left, Right };

  // The tuning value that makes both halves show the same part of the source.
  enum class SplitView : int32_t { Continuous = 0, LeftTwice = 2, RightTwice = 3, MiddleTwice = 4 };

  struct Placement {
    RectF src;
    RectF dst;

    friend bool operator==(const Placement&, const Placement&) = default;
  };

  void ReleaseResources(Device&) { m_logo.Release(); }

  // Whether the next blit is a demo, whole-frame or split, and so needs a second engine with the same destination.
  static bool IsSplitScreenActive(Device& device, const VideoProcessEngine& engine,
                                  const VideoProcessParamsBlt& params);
  Status BltWithDemo(Device& device, VideoProcessEngine& engine, VideoProcessEngine* baselineEngine,
                     VideoProcessParamsBlt& params);

  // The part of a sample that falls on one half of the target.
  static Placement ComputeSplitRectangles(const Placement& whole, const RectF& half, Side side, SplitView view);

 private:
  enum class Mode { Off, WholeFrame, Split };

  Status BltSplit(Device& device, VideoProcessEngine& engine, VideoProcessEngine& baselineEngine,
                  VideoProcessParamsBlt& params);
  Status DrawOverlay(Device& device, Surface& target, const RectF& targetRect);
  void NoteTime(Device& device);

  DemoLogo m_logo;
  Mode m_lastMode = Mode::Off;
  std::optional<uint64_t> m_startTimeMs;
};

}  // namespace zyl
