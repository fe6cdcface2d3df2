/*
 * Copies planes from system memory into two cached surfaces, found again by the application's
 * buffer id. Loading first collects the system-memory planes, then finds or picks a slot for each,
 * refreshes it and hands out its surface. A slot gets its id back only after a successful refresh,
 * so a failed one leads to a full copy next time.
 */
#include "vp/compositor/system_planes.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "runtime/fixed_list.h"
#include "vp/compositor/rectangles.h"

namespace zyl {
namespace {

constexpr uint32_t kBytesPerPixel = 4;

SurfaceFormatId FormatOf(PcomFourCc code) {
  switch (code) {
    case PcomFourCc::Nv12: return SurfaceFormatId::Nv12;
    case PcomFourCc::Yuy2: return SurfaceFormatId::Yuy2;
    case PcomFourCc::Argb: return SurfaceFormatId::Xrgb8888;
    case PcomFourCc::Ayuv: return SurfaceFormatId::Ayuv8888;
  }
  return SurfaceFormatId::Invalid;
}

PcomResult CopySystemBufferToSurface(Device& device, Surface& surface, const PcomSystemBuffer& buffer, Rect area) {
  if (surface.GetFormat() != SurfaceFormatId::Xrgb8888) return PcomResult::Fail;
  // Dividing the pitch avoids the overflow that width * 4 could have. A width of 100 needs a pitch
  // of 400, since 399 / 4 gives 99.
  if (!buffer.data || buffer.pitch / kBytesPerPixel < buffer.width) return PcomResult::InvalidArgument;
  area = area.Intersection(Rect::Of(surface.GetSize()));
  if (area.IsEmpty()) return PcomResult::Ok;

  const SurfaceLock lock(device, surface);
  if (!lock) return PcomResult::Fail;
  const size_t skipped = static_cast<size_t>(area.left) * kBytesPerPixel;
  for (int32_t y = area.top; y < area.bottom; ++y) {
    std::memcpy(surface.GetPlane()->GetRow(y) + skipped, buffer.data + static_cast<size_t>(y) * buffer.pitch + skipped,
                static_cast<size_t>(area.Width()) * kBytesPerPixel);
  }
  return PcomResult::Ok;
}

}  // namespace

PcomResult SystemPlaneCache::LoadSystemMemoryPlanes(Device& device, std::span<const PcomPlaneRecord> records,
                                                    std::span<Surface*> surfaces) {
  FixedList<size_t, std::tuple_size_v<decltype(m_slots)>> planes;
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i].planeKind != PcomPlaneKind::SystemMemory) continue;
    if (!(records[i].flags & pcom_plane::kBufferId)) return PcomResult::Fail;
    if (!planes.push_back(i)) return PcomResult::InvalidArgument;
  }

  for (size_t n = 0; n < planes.size(); ++n) {
    const PcomPlaneRecord& record = records[planes[n]];
    Slot* slot = FindSlot(record.bufferId);
    if (!slot) {
      // A new buffer must not evict the one that the other plane still needs. With 7 and 9 cached
      // and planes 5 and 7 asked for, slot 0 holds 7, so 5 goes to slot 1 and the second plane
      // then finds 7 in place.
      const bool taken = planes.size() == 2 && m_slots[n].bufferId == records[planes[1 - n]].bufferId;
      slot = &m_slots[taken ? 1 - n : n];
    }
    ZYL_TRY(Load(device, record, *slot));
    surfaces[planes[n]] = slot->surface.Get();
  }
  return PcomResult::Ok;
}

void SystemPlaneCache::ReleaseResources(Device& device) {
  for (Slot& slot : m_slots) {
    slot.surface.ReleaseResources(device);
    slot.bufferId.reset();
  }
}

SystemPlaneCache::Slot* SystemPlaneCache::FindSlot(uint32_t bufferId) {
  const auto found = std::ranges::find(m_slots, bufferId, &Slot::bufferId);
  return found == m_slots.end() ? nullptr : &*found;
}

PcomResult SystemPlaneCache::Load(Device& device, const PcomPlaneRecord& record, Slot& slot) {
  if (record.surface == 0) return PcomResult::InvalidArgument;
  const auto buffer = *reinterpret_cast<const PcomSystemBuffer*>(static_cast<uintptr_t>(record.surface));
  const Size size{buffer.width, buffer.height};
  const SurfaceFormatId format = FormatOf(buffer.format);

  // The id is taken out before anything can fail, and the surface must still fit for its old
  // pixels to count.
  const bool known = std::exchange(slot.bufferId, std::nullopt) == record.bufferId && slot.surface.Fits(size, format);
  if (!slot.surface.Ensure(device, size, format, kCpuVisible) &&
      !slot.surface.Ensure(device, size, format, {.pool = MemoryPool::System})) {
    return PcomResult::Fail;
  }
  // An unknown buffer is copied whole, a known one only inside its dirty rectangle, and a known
  // one without the changed flag not at all.
  if (!known || record.flags & pcom_plane::kBufferChanged)
    ZYL_TRY(
        CopySystemBufferToSurface(device, *slot.surface, buffer, known ? ToRect(record.dirtyRect) : Rect::Of(size)));
  slot.bufferId = record.bufferId;
  return PcomResult::Ok;
}

}  // namespace zyl
