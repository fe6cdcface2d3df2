#include "decode/submit/gart_surface_pool.h"

#include <algorithm>

#include "core/surface/surface_srv.h"
#include "decode/decode_device.h"
#include "runtime/fixed_list.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

// The planes in the order in which a saved picture keeps them (YV12: luma, U, V); none for a format that cannot be
// evicted.
FixedList<uint32_t, 3> GetPlaneOrder(SurfaceFormatId format) {
  if (format == SurfaceFormatId::Nv12) return {0, 1};
  if (format == SurfaceFormatId::Yv12) return {0, 2, 1};
  if (format == SurfaceFormatId::Yuy2) return {0};
  return {};
}

}  // namespace

Status KESTOGartSurfacePool::Allocate(uint32_t width, uint32_t height) {
  for (Slot& slot : m_slots) {
    if (slot.pOwner) ZYL_TRY(Evict(slot));
  }
  m_slots.clear();
  m_nextFree = m_roundRobin = 0;

  const SurfaceControlData control{MemoryPool::Cached, DecodeSurfaceFlagsOf(m_device) | surface_flag::kLockable};
  for (uint32_t i = 0; i < m_wantedCount; ++i) {
    if (SurfacePtr pSurface = MakeSurface(m_device, width, height, m_format, control)) {
      m_slots.push_back({std::move(pSurface)});
    }
  }
  for (Slot& slot : m_slots) ZYL_TRY(slot.pSurface->CreateSync(m_device));
  return m_slots.empty() ? Status::OutOfMemory : Status::Ok;
}

Status KESTOGartSurfacePool::Claim(const Surface& target, uint32_t& slot) {
  const auto isIdle = [](const Slot& candidate) { return !candidate.pSurface->IsLocked(); };
  if (slot >= m_slots.size() || (!IsOwner(target, slot) && !isIdle(m_slots[slot]))) {
    const auto idle = std::ranges::find_if(m_slots, isIdle);
    if (idle == m_slots.end()) return Status::Fail;
    slot = Low32(idle - m_slots.begin());
  }

  if (m_slots[slot].pOwner && !IsOwner(target, slot)) ZYL_TRY(Evict(m_slots[slot]));
  DropEvicted(&target);
  m_slots[slot].pOwner = &target;
  if (m_nextFree == slot) ChooseNextFreeSlot();
  return Status::Ok;
}

void KESTOGartSurfacePool::ChooseNextFreeSlot() {
  m_nextFree = Low32(std::ranges::find(m_slots, nullptr, &Slot::pOwner) - m_slots.begin());
  if (m_nextFree < m_slots.size()) return;
  m_nextFree = m_roundRobin;
  m_roundRobin = (m_roundRobin + 1) % m_slots.size();
}

void KESTOGartSurfacePool::GiveUp(const Surface& target, uint32_t slot) {
  DropEvicted(&target);
  if (!IsOwner(target, slot)) return;
  m_slots[slot].pOwner = nullptr;
  m_nextFree = slot;
}

void KESTOGartSurfacePool::DropEvicted(const Surface* pTarget) {
  std::erase_if(m_evictions, [pTarget](const Eviction& eviction) { return eviction.pOwner == pTarget; });
}

std::optional<SavedPicture> KESTOGartSurfacePool::FindEvicted(const Surface& target) const {
  const auto eviction = std::ranges::find(m_evictions, &target, &Eviction::pOwner);
  if (eviction == m_evictions.end()) return std::nullopt;
  return SavedPicture{eviction->picture.data(), eviction->pitch};
}

Status KESTOGartSurfacePool::Evict(Slot& slot) {
  Surface& surface = *slot.pSurface;
  if (surface.IsLocked()) {  // its reader already has it
    slot.pOwner = nullptr;
    return Status::Ok;
  }

  const auto planes = GetPlaneOrder(m_format);
  size_t size = 0;
  for (uint32_t plane : planes) size += surface.GetPlane(plane)->GetSize();
  if (size == 0) return Status::Fail;
  HeapArray<std::byte> picture(size);
  if (!picture) return Status::OutOfMemory;

  const SurfaceLock lock(m_device, surface, lock_flag::kNoFlush);
  ZYL_TRY(lock.GetStatus());
  std::byte* pOut = picture.data();
  for (uint32_t index : planes) {
    const Plane& plane = *surface.GetPlane(index);
    pOut = std::copy_n(plane.GetRow<std::byte>(0), plane.GetSize(), pOut);
  }
  m_evictions.push_back({slot.pOwner, std::move(picture), surface.GetPlane()->GetBytePitch()});
  slot.pOwner = nullptr;
  return Status::Ok;
}

}  // namespace zyl
