/*
 * Manages a surface's samples, its CPU addresses, its shadow copy and its share of the allocation
 * statistics. An indirect lock creates the shadow when there is none, refreshes it when stale and
 * maps it; the last unlock copies it back unless the lock was read-only. The lock count and the
 * valid flag carry that state between calls. Size and pool changes both pass through Recount,
 * which reports only differences.
 */
#include "core/surface/surface.h"

#include <algorithm>

#include "core/blt/blt_srv.h"
#include "core/cmd/cmd_buf.h"
#include "core/device.h"
#include "core/surface/bitmap.h"
#include "core/surface/surface_srv.h"
#include "runtime/check.h"
#include "zyl/bits.h"

namespace zyl {

void SurfaceDeleter::operator()(Surface* surface) const { device->GetSurfaceSrv().Release(*device, surface); }

// Planes fill the array from the front, so the position of the first null is the count; with no
// null it is 4.
uint32_t Sample::CountPlanes() const {
  return static_cast<uint32_t>(std::find(m_planes.begin(), m_planes.end(), nullptr) - m_planes.begin());
}

// The samples must stand in the order of SampleIndex, whose values GetSample uses as array
// indices.
Surface::Surface(uint32_t width, uint32_t height, SurfaceFormatId format)
    : m_size{width, height},
      m_format(format),
      m_samples{Sample(*this, SampleIndex::Frame), Sample(*this, SampleIndex::TopField),
                Sample(*this, SampleIndex::BottomField)} {}

// The size must be counted down beforehand, since a destructor has no device to report to.
Surface::~Surface() { ZYL_CHECK(m_allocationSize == 0); }

Status Surface::CreateFromBitmaps(Device& device, std::span<SurfacePtr> surfaces, std::span<const uint8_t> bitmaps) {
  for (SurfacePtr& surface : surfaces) {
    const std::optional<Bitmap> bitmap = Bitmap::Parse(bitmaps);
    if (!bitmap) return Status::Fail;
    // The size of each file leads to the start of the next. A failure later on leaves the surfaces
    // already made in the caller's span.
    bitmaps = bitmaps.subspan(bitmap->GetFileSize());

    const Size size = bitmap->GetSize();
    surface = MakeSurface(device, size.width, size.height, SurfaceFormatId::Argb8888, {MemoryPool::PreferVisible});
    if (!surface) return Status::Fail;
    const SurfaceLock lock(device, *surface);
    if (!lock) return Status::Fail;
    for (uint32_t y = 0; y < size.height; ++y) {
      uint32_t* row = surface->GetPlane()->GetRow<uint32_t>(y);
      for (uint32_t x = 0; x < size.width; ++x) row[x] = bitmap->GetArgb(x, y);
    }
  }
  return Status::Ok;
}

Sample* Surface::GetSample(SampleIndex index) const {
  if (!ZYL_CHECK(ToUnderlying(index) < m_samples.size())) return nullptr;
  // Each index has one format that lacks it; plain Nv12 matches neither and has all three samples.
  const auto lackingFormat = index == SampleIndex::Frame ? SurfaceFormatId::Nv12Stacked : SurfaceFormatId::Nv12Tiled;
  return m_format == lackingFormat ? nullptr : &m_samples[ToUnderlying(index)];
}

Plane* Surface::GetPlaneOfSample(uint32_t index, SampleIndex sample) const {
  const Sample* owner = GetSample(sample);
  return owner ? owner->GetPlane(index) : nullptr;
}

// Samples report the new size at once, while existing planes keep their old layout until they are
// set up again.
void Surface::Redescribe(Size size, SurfaceFormatId format) {
  m_size = size;
  m_format = format;
}

Status Surface::Unlock(Device&) {
  ClearLockedAddresses();
  return Status::Ok;
}

void Surface::SetLockedAddress(void* base) {
  m_locked = base != nullptr;
  auto* pBytes = static_cast<uint8_t*>(base);
  for (Plane* pPlane : std::span(m_allPlanes).first(m_planeCount))
    pPlane->SetCpuAddress(pBytes ? pBytes + pPlane->Layout().offset : nullptr);
}

void Surface::ClearLockedAddresses() {
  m_locked = false;
  for (Plane* pPlane : std::span(m_allPlanes).first(m_planeCount)) pPlane->SetCpuAddress(nullptr);
}

Status Surface::IndirectLock(Device& device, uint32_t lockFlags, LockedImage& image) {
  if (!m_pShadow) ZYL_TRY(CreateShadow(device));
  // Only the outermost lock copies and maps. Nested locks share its mapping, and their flags are
  // ignored. The count rises after success, so a failed lock needs no unlock.
  if (m_indirectLockCount == 0) ZYL_TRY(LockShadow(device, lockFlags));

  const Plane& plane = *m_pShadow->GetPlane();
  image = {plane.GetCpuAddress(), plane.GetBytePitch()};
  ++m_indirectLockCount;
  return Status::Ok;
}

Status Surface::CreateShadow(Device& device) {
  if (!IsShadowKeptFormat()) return Status::Fail;
  m_pShadow = MakeSurface(device, m_size.width, m_size.height, m_format, {MemoryPool::PreferCached});
  if (!m_pShadow) return Status::Fail;
  // A new shadow holds no picture yet, which makes LockShadow fill it first.
  m_shadowValid = false;
  static_cast<void>(Build(device));  // a surface that cannot be built fails the copy that follows
  return Status::Ok;
}

Status Surface::LockShadow(Device& device, uint32_t lockFlags) {
  // IndirectUnlock receives no flags and reads them from this record. The record is replaced
  // whole, so its decoded value is carried over.
  ZYL_TRY(m_records.SetRecord(UsageRecord{m_records.Get<UsageRecord>().decoded, lockFlags}));
  if (!m_shadowValid) {
    ZYL_TRY(CopySynchronized(device, *m_pShadow, *this));
    m_shadowValid = true;
  }
  const Status status = m_pShadow->Lock(device, lockFlags);
  ZYL_CHECK(status == Status::Ok, "failed to lock indirect surface");
  return status;
}

Status Surface::IndirectUnlock(Device& device) {
  // From a count of 2, the first unlock leaves 1 and fails, and the second goes on. Testing for 0
  // first keeps the unsigned count from wrapping.
  if (m_indirectLockCount == 0 || --m_indirectLockCount > 0) return Status::Fail;
  ZYL_TRY(m_pShadow->Unlock(device));
  if (m_records.Get<UsageRecord>().lockFlags & lock_flag::kReadOnly) return Status::Ok;

  // The shadow stays stale even if the copy back succeeds, so the next outermost lock fetches the
  // picture again.
  m_shadowValid = false;
  const Status status = CopySynchronized(device, *this, *m_pShadow);
  device.GetGraphicsCmdBuf().Flush();
  return status;
}

// Every unlock lowers the count even when it fails, so the loop ends. Written data is copied back
// before the shadow is dropped.
void Surface::ReleaseIndirectSurface(Device& device) {
  while (m_indirectLockCount > 0) static_cast<void>(IndirectUnlock(device));
  m_pShadow.reset();
}

void Surface::InvalidateShadowOnWrite(Device&, uint32_t gpuAccess) {
  if (gpuAccess & gpu_access::kWrite) m_shadowValid = false;
}

Status Surface::CopySynchronized(Device& device, Surface& destination, Surface& source) {
  CmdBufSrv& service = device.GetGraphicsCmdBuf().GetService();
  // The wait and the signal are on this surface in both copy directions, and the signal follows a
  // failed copy too, so they stay paired.
  service.WaitSurfaceSync1(*this);
  const Status status = device.GetBltSrv().Copy(device, destination, source);
  service.SignalSurfaceSync1(*this);
  return status;
}

void Surface::UpdateAllocationSize(Device& device, uint32_t bytes) {
  if (bytes != m_allocationSize) Recount(device, bytes, m_pool);
}

void Surface::UpdateAllocationLocation(Device& device, MemoryPool pool) { Recount(device, m_allocationSize, pool); }

// Counts the surface afresh under its present traits and reports the difference from the last
// count. If 4096 local bytes become 6144 tiled ones, local loses 4096, tiled gains 6144 and the
// total gains 2048. Tiled takes precedence when both traits are set.
void Surface::Recount(Device& device, uint32_t bytes, MemoryPool pool) {
  AllocationStats counted{.total = bytes};
  (m_traits.tiled ? counted.tiled : m_traits.local ? counted.local : counted.other) = bytes;
  counted.OfPool(pool) = bytes;
  AllocationStats delta{.total = counted.total - m_counted.total,
                        .tiled = counted.tiled - m_counted.tiled,
                        .local = counted.local - m_counted.local,
                        .other = counted.other - m_counted.other};
  for (size_t i = 0; i < delta.pools.size(); ++i) delta.pools[i] = counted.pools[i] - m_counted.pools[i];
  if (delta != AllocationStats{}) device.GetSurfaceSrv().UpdateAllocationStats(delta);
  m_counted = counted;
  m_allocationSize = bytes;
  m_pool = pool;
}

}  // namespace zyl
