// CPU-visible surfaces that a decoder's targets take turns to be copied into.
#pragma once

#include <optional>
#include <vector>

#include "core/surface/surface.h"
#include "decode/submit/target_lock.h"
#include "runtime/memory.h"

namespace zyl {

// When a slot is taken over while its picture may still be asked for, the picture is evicted into system memory.
// Targets are only ever compared, so one may be destroyed while it owns a slot.
class KESTOGartSurfacePool {
 public:
  KESTOGartSurfacePool(Device& device, uint32_t count, SurfaceFormatId format)
      : m_device(device), m_wantedCount(count), m_format(format) {}

  // Makes as many of the surfaces as it can, after evicting from the present ones. OutOfMemory when that is none.
  Status Allocate(uint32_t width, uint32_t height);

  uint32_t GetPitch() const { return m_slots.front().pSurface->GetPlane()->GetBytePitch(); }
  uint32_t GetNextFreeSlot() const { return m_nextFree; }
  // Null for a slot that the pool does not have.
  Surface* GetSurface(uint32_t slot) const { return slot < m_slots.size() ? m_slots[slot].pSurface.get() : nullptr; }
  bool IsOwner(const Surface& target, uint32_t slot) const {
    return slot < m_slots.size() && m_slots[slot].pOwner == &target;
  }

  // Makes the target the owner of `slot`, or of another one if the application is reading from that.
  Status Claim(const Surface& target, uint32_t& slot);
  // Frees the target's slot, or its evicted picture.
  void GiveUp(const Surface& target, uint32_t slot);
  std::optional<SavedPicture> FindEvicted(const Surface& target) const;

 private:
  struct Slot {
    SurfacePtr pSurface;
    const Surface* pOwner = nullptr;
  };
  struct Eviction {
    const Surface* pOwner;
    HeapArray<std::byte> picture;
    uint32_t pitch;
  };

  Status Evict(Slot& slot);
  void DropEvicted(const Surface* pTarget);
  void ChooseNextFreeSlot();

  Device& m_device;
  const uint32_t m_wantedCount;
  const SurfaceFormatId m_format;
  std::vector<Slot> m_slots;
  std::vector<Eviction> m_evictions;
  uint32_t m_nextFree = 0;
  uint32_t m_roundRobin = 0;
};

}  // namespace zyl
