// One GPU allocation seen as a picture: a frame and two fields, each of up to four planes. The hosts subclass it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "core/geometry.h"
#include "core/surface/allocation_stats.h"
#include "core/surface/formats.h"
#include "core/surface/plane.h"
#include "core/surface/surface_control_data.h"
#include "core/surface/surface_records.h"
#include "runtime/status.h"

namespace zyl {

class CscMatrix;
class Device;
class Surface;
struct SurfaceLayout;

namespace lock_flag {
inline constexpr uint32_t kDiscard = 0x1;
inline constexpr uint32_t kDoNotWait = 0x2;  // answers `Status::Busy` while the GPU uses the surface
inline constexpr uint32_t kReadOnly = 0x4;
inline constexpr uint32_t kWriteOnly = 0x8;
inline constexpr uint32_t kNoFlush = 0x20;       // leaves the graphics engine's pending work unsubmitted
inline constexpr uint32_t kWriteDiscard = 0x40;  // `kDiscard` for a dynamic surface
}  // namespace lock_flag

// What the GPU is about to do with a surface.
namespace gpu_access {
inline constexpr uint32_t kRead = 0x1;
inline constexpr uint32_t kWrite = 0x2;
}  // namespace gpu_access

// Hands a surface back to its device's surface service.
struct SurfaceDeleter {
  Device* device = nullptr;
  void operator()(Surface* surface) const;
};
using SurfacePtr = std::unique_ptr<Surface, SurfaceDeleter>;

// The frame, or one field, of a surface.
class Sample {
 public:
  static constexpr uint32_t kMaxPlanes = 4;

  Sample(Surface& surface, SampleIndex index) : m_surface(surface), m_index(index) {}

  Surface& GetSurface() const { return m_surface; }
  SampleIndex GetIndex() const { return m_index; }
  SurfaceFormatId GetFormat() const;
  uint32_t GetWidth() const;
  uint32_t GetHeight() const;  // of a field: half the surface's
  RectF GetRect() const { return RectF::Of({GetWidth(), GetHeight()}); }

  // Null from the first missing plane on.
  Plane* GetPlane(uint32_t index) const { return index < kMaxPlanes ? m_planes[index].get() : nullptr; }
  uint32_t CountPlanes() const;

 private:
  friend class Surface;
  struct SurfaceLayout;

  Surface& m_surface;
  SampleIndex m_index;
  std::array<std::unique_ptr<Plane>, kMaxPlanes> m_planes;
};

// How the host laid an allocation out. A padded height, chroma pitch or chroma offset of 0 follows from the rest.
struct HostLayout {
  uint32_t pitch = 0;  // bytes
  uint32_t chromaPitch = 0;
  const Allocation* allocation = nullptr;
  uint64_t gpuBase = 0;
  uint32_t tileMode = 0;
  uint32_t swizzleMode = 0;
  uint32_t pipeBankSwizzle = 0;
  uint32_t tileInfo = 0;
  uint32_t chromaTileInfo = 0;
  uint32_t tileIndex = 0;
  uint32_t paddedHeight = 0;
  uint32_t chromaPaddedHeight = 0;
  uint64_t chromaOffset = 0;
};

// Where the chroma sample of a block of four pixels lies.
enum class ChromaSiting : uint32_t { Center = 0, Left = 1, TopLeft = 2 };

// What the host knows about an allocation.
struct SurfaceTraits {
  bool local = false;  // `tiled` and `local` choose the counter of the allocation statistics
  bool tiled = false;
  bool lockable = true;
  bool indirectLockable = true;
  bool allowLocalLayout = false;
  bool dynamic = false;
  bool shared = false;
  bool accessedPhysically = false;
  bool noCpuAccess = false;
  bool isProtected = false;
  bool needsClear = true;     // until a decoder first takes it as its target
  bool encoderReady = false;  // laid out so that the older encode engine reads it in place
  ChromaSiting chromaSiting = ChromaSiting::Center;
  uint32_t rightViewOffset = 0;  // of a stereo surface, which stacks its views: the first row of the second
};

struct LockedImage {
  uint8_t* address = nullptr;
  uint32_t pitch = 0;  // bytes
};

class Surface {
 public:
  Surface(uint32_t width, uint32_t height, SurfaceFormatId format);
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;
  virtual ~Surface();

  // Makes one ARGB surface of each of the bitmap files that follow each other in `bitmaps`.
  static Status CreateFromBitmaps(Device& device, std::span<SurfacePtr> surfaces, std::span<const uint8_t> bitmaps);

  SurfaceFormatId GetFormat() const { return m_format; }
  uint32_t GetWidth() const { return m_size.width; }
  uint32_t GetHeight() const { return m_size.height; }
  Size GetSize() const { return m_size; }
  RectF GetRect() const { return RectF::Of(m_size); }
  MemoryPool GetPool() const { return m_pool; }

  bool IsYuvFormat() const { return zyl::IsYuvFormat(m_format); }
  bool IsRgbFormat() const { return zyl::IsRgbFormat(m_format); }
  bool IsNv12Format() const { return zyl::IsNv12Format(m_format); }
  bool IsTwoPlaneFormat() const { return zyl::IsTwoPlaneFormat(m_format); }
  bool IsVideoFormat() const { return zyl::IsVideoFormat(m_format); }
  bool IsShadowKeptFormat() const { return zyl::IsShadowKeptFormat(m_format); }
  bool IsLocalNv12Format() const { return zyl::IsLocalNv12Format(m_format); }

  // Null for the frame of a stacked surface and for the fields of a tiled one.
  Sample* GetSample(SampleIndex index = SampleIndex::Frame) const;
  // Null when the surface has no such sample or plane.
  Plane* GetPlane(uint32_t index = 0, SampleIndex sample = SampleIndex::Frame) const {
    // Buffers are asked for their frame's planes many times a frame.
    if (sample == SampleIndex::Frame && index < Sample::kMaxPlanes && m_format != SurfaceFormatId::Nv12Stacked)
      return m_samples[0].m_planes[index].get();
    return GetPlaneOfSample(index, sample);
  }

  SurfaceRecordTable& Records() { return m_records; }
  const SurfaceRecordTable& Records() const { return m_records; }
  SurfaceTraits& Traits() { return m_traits; }
  const SurfaceTraits& Traits() const { return m_traits; }

  // CPU access. While the surface is locked its planes have CPU addresses; `SurfaceLock` is the usual way.
  virtual Status Lock(Device& device, uint32_t lockFlags) = 0;
  virtual Status Unlock(Device& device);
  bool IsLocked() const { return m_locked; }
  bool IsLockable() const { return m_traits.lockable; }

  // CPU access through a shadow copy, for allocations that cannot be mapped. These locks nest; an inner unlock
  // answers `Fail`.
  Status IndirectLock(Device& device, uint32_t lockFlags, LockedImage& image);
  Status IndirectUnlock(Device& device);
  void ReleaseIndirectSurface(Device& device);
  virtual void InvalidateShadowOnWrite(Device& device, uint32_t gpuAccess);
  virtual bool KeepsShadow() const { return false; }

  // Whether the planes lie in the decode engine's own layout, which the host cannot read.
  bool IsLocalLayout() const { return m_localLayout; }
  // Whether the decode engine made the picture, so that a lock should take the accelerated path.
  bool GetLocalLayoutBuilt() const { return m_localLayoutBuilt; }
  void SetLocalLayoutBuilt(bool built) { m_localLayoutBuilt = built; }

  // The host's side. A host that has no use for an operation leaves it as it is here.
  virtual Status Build(Device& device) = 0;  // asks the host for the layout and sets the planes up
  virtual Status AllocateResources(Device&) { return Status::Ok; }
  virtual void ReleaseResources(Device& device) { ReleaseIndirectSurface(device); }
  virtual Status CreateSync(Device&) { return Status::Ok; }
  virtual void SetColorConversion(Device&, const CscMatrix*) {}  // for the host's blits from this surface
  virtual void NotifyHost(Device&) {}                            // marks the surface as a decoder's output
  virtual void SetPartner(Device&, Surface*) {}
  virtual void UpdateUnderlayStatus(Device&, bool /*force*/) {}
  virtual uint32_t GetHostValue(Device&) { return 0; }
  virtual void BeginAccess(Device&) {}  // bracket the graphics engine's use of the surface
  virtual void EndAccess(Device&) {}
  bool CanBeUnderlay() const { return m_traits.shared && m_traits.accessedPhysically; }

  Status SetupPlanes(Device& device, const HostLayout& host);
  // As `SetupPlanes`, but a tiled NV12 surface is laid out by the tiling manager alone.
  Status SetupLocalPlanes(Device& device, const HostLayout& host);
  void DestroyPlanes();
  // Takes effect with the next layout.
  void Redescribe(Size size, SurfaceFormatId format);

  // The device's allocation statistics. A surface must be counted down to 0 before it is deleted.
  void UpdateAllocationSize(Device& device, uint32_t bytes);
  void UpdateAllocationLocation(Device& device, MemoryPool pool);

 protected:
  // From the driver's tiling codes to the host's.
  virtual uint32_t ToHostTileMode(Device&, uint32_t tileMode) const { return tileMode; }
  virtual uint32_t ToHostSwizzleMode(Device&, uint32_t swizzleMode) const { return swizzleMode; }

  // These also keep `IsLocked`.
  void SetLockedAddress(void* base);
  void ClearLockedAddresses();

 private:
  Plane* GetPlaneOfSample(uint32_t index, SampleIndex sample) const;
  Status InstallPlanes(Device& device, const SurfaceLayout& layout);
  void ListPlanes();
  Status InstallLocalPlanes(Device& device, Status layoutStatus, const SurfaceLayout& layout);
  Status CreateShadow(Device& device);
  Status LockShadow(Device& device, uint32_t lockFlags);
  Status CopySynchronized(Device& device, Surface& destination, Surface& source);
  void Recount(Device& device, uint32_t bytes, MemoryPool pool);

  Size m_size;
  SurfaceFormatId m_format;
  mutable std::array<Sample, 3> m_samples;
  // Every plane of every sample, so that a lock gives each its address without looking through the samples.
  std::array<Plane*, 3 * Sample::kMaxPlanes> m_allPlanes{};
  uint32_t m_planeCount = 0;
  SurfaceTraits m_traits;
  SurfaceRecordTable m_records;
  MemoryPool m_pool = MemoryPool::Any;
  uint32_t m_allocationSize = 0;
  // What the allocation adds to the adapter's counts, kept so that it is taken back from the counters that it went
  // into, though the surface's traits may have changed since.
  AllocationStats m_counted;
  bool m_locked = false;
  bool m_localLayout = false;
  bool m_localLayoutBuilt = false;

  SurfacePtr m_pShadow;
  uint32_t m_indirectLockCount = 0;
  bool m_shadowValid = false;
};

// Holds a surface's lock for a scope.
class SurfaceLock {
 public:
  SurfaceLock(Device& device, Surface& surface, uint32_t lockFlags = 0)
      : m_device(device), m_surface(surface), m_status(surface.Lock(device, lockFlags)) {}
  SurfaceLock(const SurfaceLock&) = delete;
  SurfaceLock& operator=(const SurfaceLock&) = delete;
  ~SurfaceLock() {
    if (*this) static_cast<void>(m_surface.Unlock(m_device));
  }

  explicit operator bool() const { return m_status == Status::Ok; }
  Status GetStatus() const { return m_status; }

  // The start of the frame's first plane.
  template <typename Element = uint8_t>
  Element* Data() const {
    return m_surface.GetPlane()->GetRow<Element>(0);
  }

 private:
  Device& m_device;
  Surface& m_surface;
  Status m_status;
};

inline SurfaceFormatId Sample::GetFormat() const { return m_surface.GetFormat(); }
inline uint32_t Sample::GetWidth() const { return m_surface.GetWidth(); }
inline uint32_t Sample::GetHeight() const {
  return m_index == SampleIndex::Frame ? m_surface.GetHeight() : m_surface.GetHeight() / 2;
}

}  // namespace zyl
