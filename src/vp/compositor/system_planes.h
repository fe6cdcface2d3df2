// Keeps video-memory copies of the planes that an application holds in system memory.
#pragma once

#include <array>
#include <optional>
#include <span>

#include "vp/filters/base/work_surface.h"
#include "zyl/pcom.h"

namespace zyl {

class SystemPlaneCache {
 public:
  // Brings the copies up to date, and puts each at its plane's place in `surfaces`.
  PcomResult LoadSystemMemoryPlanes(Device& device, std::span<const PcomPlaneRecord> records,
                                    std::span<Surface*> surfaces);
  void ReleaseResources(Device& device);

 private:
  struct Slot {
    WorkSurface surface;
    std::optional<uint32_t> bufferId;
  };

  Slot* FindSlot(uint32_t bufferId);
  static PcomResult Load(Device& device, const PcomPlaneRecord& record, Slot& slot);

  std::array<Slot, 2> m_slots;
};

}  // namespace zyl
