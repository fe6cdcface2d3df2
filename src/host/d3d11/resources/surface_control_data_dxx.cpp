/*
 * Builds the description by which the Direct3D 11 host creates a surface: format, size, usage,
 * flags, allowed tilings and an ordered list of memory segments. The constructor fills in the
 * plain values first, then the tilings, and last the memory list, which depends on the pool and
 * decode access of the object itself. FillMemoryPreference also serves callers that have only a
 * pool.
 */
#include "host/d3d11/resources/surface_control_data_dxx.h"

#include "core/decode_hw_config.h"
#include "core/device.h"
#include "core/resource_collector.h"
#include "host/common/memory_segments.h"
#include "host/d3d11/resources/dxgi_formats.h"
#include "host/d3d11/resources/tiling_codes.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

using Description = dxx::ResourceDescription;

// This host counts the segments from 1.
uint32_t NumberOf(MemorySegment segment) { return ToUnderlying(segment) + 1; }

DxgiFormat CreationFormatOf(SurfaceFormatId format) {
  if (IsNv12Format(format)) return DxgiFormat::Nv12;
  return format == SurfaceFormatId::R16G16B16A16 ? DxgiFormat::Unknown : ToDxgiFormat(format);
}

uint32_t HostFlagsOf(const SurfaceControlData& request) {
  uint32_t flags = Description::kDriverOwned;
  // Usages past Staging also get the CPU flag, since only Immutable and Dynamic are left out.
  if (request.usage != SurfaceUsage::Immutable && request.usage != SurfaceUsage::Dynamic)
    flags |= Description::kCpuAccess;
  if (request.flags & surface_flag::kShared) flags |= Description::kShareable;
  if (request.flags & surface_flag::kHostValue) flags |= Description::kHasHostValue;
  if (request.flags & surface_flag::kDecodeAccess) flags |= Description::kDecodeAccess;
  if (request.flags & surface_flag::kProtected) flags |= Description::kProtected;
  return flags;
}

}  // namespace

// A usage past Staging goes to the host as 0, and hostValue counts only together with its flag.
SurfaceControlDataDxx::SurfaceControlDataDxx(const Device& device, uint32_t width, uint32_t height,
                                             SurfaceFormatId format, const SurfaceControlData& request)
    : m_description{.format = CreationFormatOf(format),
                    .width = width,
                    .height = height,
                    .usage = request.usage <= SurfaceUsage::Staging ? ToUnderlying(request.usage) : 0,
                    .flags = HostFlagsOf(request),
                    .hostValue = request.flags & surface_flag::kHostValue ? request.hostValue : 0} {
  SetupSurfaceControlDataFlag(device, request);
  // Chips with swizzle modes take the set as it is. For the others each bit is renumbered: driver
  // mode 2, bit 1 << 2, becomes 1 << 17.
  if (request.flags & (surface_flag::kExplicitTiling | surface_flag::kDriverTiling)) {
    const bool swizzled = device.GetResourceCollector().UsesSwizzleModes();
    m_description.allowedTiling = swizzled ? request.tiling : dxx::ToHostTileModes(request.tiling);
  }
  const bool keepsPool = HasDecodeAccess() || HasExactPool();
  m_description.preference = MemoryManagerDxx::FillMemoryPreference(
      device, keepsPool ? GetPool() : MemoryManager::GetHeapType(device, GetPool()), HasDecodeAccess());
  Validate(request);
}

dxx::MemoryPreference MemoryManagerDxx::FillMemoryPreference(const Device& device, MemoryPool pool, bool forDecoder) {
  // Without a decoder configuration nothing is filtered, even with forDecoder.
  const DecodeHWConfig* pDecoder = forDecoder ? device.GetDecodeHWConfig() : nullptr;
  const auto isUsable = [pDecoder](MemorySegment segment) {
    if (pDecoder && segment == MemorySegment::System) return pDecoder->Traits().allowsSystemSegment;
    if (pDecoder && segment == MemorySegment::CachedSystem) return pDecoder->Traits().allowsCachedSystemSegment;
    return true;
  };

  dxx::MemoryPreference preference;
  // The order of the pool's segments is kept, as it is the order of preference.
  for (MemorySegment segment : SegmentsOf(pool))
    if (isUsable(segment)) preference.segments[preference.count++] = NumberOf(segment);
  // The list must not be empty, so Visible stands in when the filter drops every segment.
  if (preference.count == 0) preference.segments[preference.count++] = NumberOf(MemorySegment::Visible);
  return preference;
}

}  // namespace zyl
