#include "core/surface/surface_srv.h"

#include <atomic>

#include "core/device.h"
#include "runtime/check.h"
#include "zyl/bits.h"

namespace zyl {

int64_t& AllocationStats::OfPool(MemoryPool pool) {
  const uint32_t index = ToUnderlying(pool) - 1;
  return index < kCountedPools ? pools[index] : pools.back();
}

SurfaceSrv::~SurfaceSrv() {
  for (int64_t counter : {m_stats.total, m_stats.tiled, m_stats.local, m_stats.other}) ZYL_CHECK(counter == 0);
  for (int64_t counter : m_stats.pools) ZYL_CHECK(counter == 0);
}

void SurfaceSrv::Release(Device& device, Surface* surface) {
  if (!surface) return;
  if (surface->IsLocked()) static_cast<void>(surface->Unlock(device));
  if (!surface->KeepsShadow()) surface->ReleaseIndirectSurface(device);
  DestroySurface(device, *surface);
}

// A new decoder makes its buffers on a thread of its own, while the host's thread goes on.
void SurfaceSrv::UpdateAllocationStats(const AllocationStats& delta) {
  const auto add = [](int64_t& counter, int64_t change) { return (std::atomic_ref(counter) += change) >= 0; };
  ZYL_CHECK(add(m_stats.total, delta.total));
  ZYL_CHECK(add(m_stats.tiled, delta.tiled));
  ZYL_CHECK(add(m_stats.local, delta.local));
  ZYL_CHECK(add(m_stats.other, delta.other));
  for (size_t i = 0; i < delta.pools.size(); ++i) ZYL_CHECK(add(m_stats.pools[i], delta.pools[i]));
}

SurfacePtr MakeSurface(Device& device, uint32_t width, uint32_t height, SurfaceFormatId format,
                       const SurfaceControlData& control, const SurfaceOptions& options) {
  // The hardware counts a surface's sides from one, so a side of 0 would be read as one row or column too many.
  if (width == 0 || height == 0) return nullptr;
  Surface* surface = nullptr;
  if (device.GetSurfaceSrv().CreateSurface(device, surface, width, height, format, control, options) != Status::Ok) {
    return nullptr;
  }
  return SurfacePtr(surface, {&device});
}

}  // namespace zyl
