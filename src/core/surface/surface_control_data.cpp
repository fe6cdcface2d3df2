/*
 * Turns a caller's request for surface memory into the values that a host's creation descriptor
 * needs. SetupSurfaceControlDataFlag has to run before the flag getters and GetSegment, which read
 * the flags and pool it stores. The allocation width is set on its own, and Validate works on the
 * request alone.
 */
#include "core/surface/surface_control_data.h"

#include "core/device.h"
#include "core/resource_collector.h"
#include "runtime/check.h"
#include "runtime/settings.h"

namespace zyl {
namespace {

MemoryPool GetDefaultPool(const Device& device) {
  // A pool set in the registry wins over the choice by chip family.
  if (const auto pool = device.GetRegistry().Get(Setting::DefaultMemoryHeapType)) return MemoryPool{*pool};
  const bool sharesSystemMemory = device.GetResourceCollector().GetFamilyId() == family::kVennick;
  return sharesSystemMemory ? MemoryPool::PreferSystem : MemoryPool::PreferVisible;
}

}  // namespace

MemoryPool HostSurfaceControlData::SetupSurfaceControlDataFlag(const Device& device,
                                                               const SurfaceControlData& request) {
  m_flags = request.flags;
  m_dynamic = request.usage == SurfaceUsage::Dynamic;
  // Either flag makes the request's pool count; with neither, request.pool is ignored and the
  // device default is taken.
  m_pool = m_flags & (surface_flag::kUsePool | surface_flag::kExactPool) ? request.pool : GetDefaultPool(device);
  ZYL_CHECK(!HasExactPool() || IsAnyOf(m_pool, MemoryPool::Visible, MemoryPool::Cached));
  return m_pool;
}

// Formats of fewer than four bytes that the hosts do not know are allocated as 32-bit pixels.
void HostSurfaceControlData::SetAllocationWidth(uint32_t width, SurfaceFormatId format) {
  const bool packed = IsAnyOf(format, SurfaceFormatId::X8, SurfaceFormatId::Xx88);
  m_allocationWidth =
      packed ? ConvertWidthBetweenFormats(width, PlaneFormat::Rgba8, GetFirstPlaneFormat(format)) : width;
}

void HostSurfaceControlData::Validate(const SurfaceControlData& request) {
  ZYL_CHECK(!(request.flags & surface_flag::kExplicitTiling && request.flags & surface_flag::kDriverTiling));
}

// A Prefer pool gives the same segment as its strict twin, so PreferVisible yields 3 just as
// Visible does. Any yields 0.
uint32_t HostSurfaceControlData::GetSegment() const {
  using enum MemoryPool;
  constexpr uint32_t kSystemSegment = 2;
  constexpr uint32_t kVisibleSegment = 3;
  constexpr uint32_t kLocalSegment = 6;
  if (IsAnyOf(m_pool, System, PreferSystem, Cached, PreferCached)) return kSystemSegment;
  if (IsAnyOf(m_pool, Visible, PreferVisible)) return kVisibleSegment;
  return IsAnyOf(m_pool, Local, PreferLocal) ? kLocalSegment : 0;
}

}  // namespace zyl
