// Runs a Direct3D 9 compositor's video through the pipeline, and keeps the past frames that the application does not.
#pragma once

#include <deque>

#include "vp/compositor/plane_queue.h"
#include "vp/compositor/stream_engines.h"
#include "vp/filters/base/work_surface.h"

namespace zyl {

class PCOMVideoProcessor {
 public:
  struct Input {
    Surface& surface;
    PresentationTimes times;
    bool isLaced = false;
    bool isOddField = false;
    uint32_t cadence = 0;
    float frcStrength = 0;
  };

  explicit PCOMVideoProcessor(DeinterlaceMode level) : m_level(level) {}

  // On success `processed` is a progressive picture of the input's size and format, valid until the next call.
  PcomResult Process(Device& device, const Input& input, Surface*& processed);
  // The next frame does not follow the last.
  void RequestReset() { m_resetRequested = true; }
  void ReleaseResources(Device& device);

 private:
  struct PastFrame {
    SurfacePtr copy;
    VideoSample sample;
  };

  Status VideoProcessInternal(Device& device, const Input& input, Surface& destination);
  Status UpdateHistory(Device& device, const Input& input);
  Status Remember(Device& device, const Input& input);
  void DropHistory(Device& device);

  const DeinterlaceMode m_level;
  StreamEngines m_engines;
  WorkSurface m_output;

  std::deque<PastFrame> m_history;  // oldest first
  size_t m_historyValid = 0;        // how many of the newest the next blit may use
  PresentationTimes m_lastTimes{-1, -1};
  bool m_lastOddField = false;
  bool m_resetRequested = false;
};

}  // namespace zyl
