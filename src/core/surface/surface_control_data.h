// How a caller asks for a surface's memory, and what the hosts derive from the request.
#pragma once

#include <cstdint>

#include "core/surface/formats.h"

namespace zyl {

class Device;

// The `Prefer` pools fall back to another kind of memory when theirs is full.
enum class MemoryPool : uint32_t {
  Any = 0,
  System = 1,   // system memory that the GPU can reach
  Visible = 2,  // video memory that the CPU can reach
  Local = 3,    // any video memory
  PreferSystem = 4,
  PreferVisible = 5,
  PreferLocal = 6,  // cannot be locked
  Cached = 7,       // system memory that the CPU reads quickly
  PreferCached = 8,
};

namespace surface_flag {
inline constexpr uint32_t kUsePool = 0x1;          // without it, the adapter's default pool is taken
inline constexpr uint32_t kExplicitTiling = 0x10;  // `tiling` holds the modes to choose from
inline constexpr uint32_t kLockable = 0x20;
inline constexpr uint32_t kHostValue = 0x80;  // `hostValue` is valid
inline constexpr uint32_t kDriverTiling = 0x100;
inline constexpr uint32_t kShared = 0x800;
inline constexpr uint32_t kExactPool = 0x1000;  // as `kUsePool`, and the device may not override the pool
inline constexpr uint32_t kDecodeAccess = 0x2000;
inline constexpr uint32_t kProtected = 0x4000;
}  // namespace surface_flag

enum class SurfaceUsage : uint32_t { Default = 0, Immutable = 1, Dynamic = 2, Staging = 3 };

struct SurfaceControlData {
  MemoryPool pool = MemoryPool::PreferLocal;
  uint32_t flags = surface_flag::kUsePool;
  uint32_t tiling = 0;
  uint32_t hostValue = 0;
  SurfaceUsage usage = SurfaceUsage::Default;
};

// The part of a host's creation descriptor that does not depend on the host.
class HostSurfaceControlData {
 public:
  MemoryPool SetupSurfaceControlDataFlag(const Device& device, const SurfaceControlData& request);
  void SetAllocationWidth(uint32_t width, SurfaceFormatId format);
  static void Validate(const SurfaceControlData& request);

  uint32_t GetAllocationWidth() const { return m_allocationWidth; }
  MemoryPool GetPool() const { return m_pool; }
  // The host's kind of memory for the pool.
  uint32_t GetSegment() const;

  bool IsLockable() const { return m_flags & surface_flag::kLockable; }
  bool IsDynamic() const { return m_dynamic; }
  bool HasExactPool() const { return m_flags & surface_flag::kExactPool; }
  bool HasDecodeAccess() const { return m_flags & surface_flag::kDecodeAccess; }
  bool IsProtected() const { return m_flags & surface_flag::kProtected; }

 private:
  uint32_t m_allocationWidth = 0;
  MemoryPool m_pool = MemoryPool::Any;
  uint32_t m_flags = 0;
  bool m_dynamic = false;
};

}  // namespace zyl
