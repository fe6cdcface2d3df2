// Histories of whole pictures: a plain ring, and the queue of frame-rate conversion.
#pragma once

#include <bitset>
#include <cstdint>
#include <vector>

#include "vp/filters/base/work_surface.h"

namespace zyl {

class RingSurfaceBuffer {
 public:
  explicit RingSurfaceBuffer(uint32_t capacity) : m_slots(capacity) {}

  // These advance the ring to a surface of the given kind, for the caller to fill.
  Status AddSurfaceEx(Device& device, Size size, SurfaceFormatId format);
  Status AddSurface(Device& device, const Surface& model) {
    return AddSurfaceEx(device, model.GetSize(), model.GetFormat());
  }

  // The newest has age 0. Null from the count on.
  Surface* Get(uint32_t age = 0) const;
  uint32_t GetCount() const { return m_count; }

  // Empties the ring, but keeps its surfaces for reuse.
  void Reset();
  void ReleaseResources(Device& device);

 private:
  std::vector<WorkSurface> m_slots;
  uint32_t m_next = 0;
  uint32_t m_count = 0;
};

// The last input frames, and which of the output frames repeated one.
class FrameQueue {
 public:
  static constexpr uint32_t kFrames = 6;

  // Records one output frame. For a new input frame the caller then copies the picture into `GetFrame(0)`.
  Status Execute(Device& device, const Surface& frame, bool newFrame);

  // Offsets are 0 or negative. The first counts input frames, the second output frames. Null when there is none.
  Surface* GetFrame(int32_t offset) const;
  Surface* GetUniqueFrame(int32_t offset) const;
  uint32_t GetCount() const { return m_ring.GetCount(); }

  void Reset();
  void ReleaseResources(Device& device);

 private:
  static constexpr uint32_t kHistory = 256;

  RingSurfaceBuffer m_ring{kFrames};
  std::bitset<kHistory> m_wasNew;  // bit 0 is the latest output frame
  uint32_t m_historyCount = 0;
};

}  // namespace zyl
