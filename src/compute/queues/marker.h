// How the runtime knows that the GPU has come to a point: by the end time stamp of the last launch before it.
#pragma once

#include "diagnostics/shader_timer.h"

namespace zyl {

class CompletionMarker {
 public:
  struct Times {
    double start = 0;  // seconds
    double end = 0;
  };

  // Reached from the start.
  CompletionMarker() = default;
  // After all the draws and dispatches written so far.
  static CompletionMarker Now(const Device& device);
  // The ring's first pair, which an event that nothing stamped names.
  static CompletionMarker First(const Device& device);

  bool IsReached() const;
  // Submits the graphics command buffer unless the marker is reached, and polls without a limit.
  void Wait(Device& device, uint32_t pollMilliseconds = 1) const;
  // Zeros until the GPU has written them.
  Times GetTimes() const;

 private:
  const ShaderTimer* m_pTimer = nullptr;
  ShaderTimer::Position m_position;
};

}  // namespace zyl
