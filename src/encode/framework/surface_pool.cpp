/*
 * Moves surfaces through reusable wrappers. Depending on ownsSurfaces, a pool either wraps the
 * surfaces passed to it and empties each wrapper on return, or creates surfaces itself and caches
 * them still attached. Release has to empty the cache before the pool is destroyed, otherwise the
 * destructor reports.
 */
#include "encode/framework/surface_pool.h"

#include "core/surface/surface_srv.h"
#include "runtime/check.h"
#include "runtime/memory.h"

namespace zyl {
namespace {

constexpr char kNotDetached[] = "Internal surface is not detached.";

}  // namespace

SarnSurface::~SarnSurface() {
  if (GetSurface()) ReportAssertion({"SarnSurface::~SarnSurface", __FILE__, __LINE__}, kNotDetached);
}

void SarnSurface::Attach(Surface* pSurface) {
  if (GetSurface()) ReportAssertion({"SarnSurface::Attach", __FILE__, __LINE__}, kNotDetached);
  // GetSurface prefers the owned surface, so one left here would hide the lent one.
  m_pOwned.reset();
  m_pLent = pSurface;
}

void SarnSurface::AttachOwned(SurfacePtr pSurface) {
  if (GetSurface()) ReportAssertion({"SarnSurface::Attach", __FILE__, __LINE__}, kNotDetached);
  m_pLent = nullptr;
  m_pOwned = std::move(pSurface);
}

Surface* SarnSurface::Detach() { return std::exchange(m_pLent, nullptr); }

SarnSurfacePool::~SarnSurfacePool() {
  if (!m_cache.IsEmpty()) {
    ReportAssertion({"SarnSurfacePool::~SarnSurfacePool", __FILE__, __LINE__},
                    "Memory of the surface pool is not released.");
  }
}

SarnSurfacePtr SarnSurfacePool::AcquireSurface(Surface* pSurface) {
  if (m_options.ownsSurfaces) return nullptr;
  SarnSurfacePtr pWrapper = m_cache.Take();
  if (!pWrapper) pWrapper = Make<SarnSurface>(this);
  if (pWrapper) pWrapper->Attach(pSurface);
  return pWrapper;
}

SarnSurfacePtr SarnSurfacePool::AcquireOwnedSurface(Device& device) {
  if (!m_options.ownsSurfaces) return nullptr;
  if (!m_cache.IsEmpty()) {
    SarnSurfacePtr pWrapper = m_cache.Take();
    return pWrapper->GetSurface() ? std::move(pWrapper) : nullptr;
  }
  const SurfaceControlData control{
      .pool = MemoryPool::Visible,
      .flags = surface_flag::kUsePool | surface_flag::kExplicitTiling |
               (m_options.protectedContent ? surface_flag::kProtected : 0),
      .tiling = 1,
      .hostValue = 256,
  };
  SurfacePtr pSurface = MakeSurface(device, m_options.width, m_options.height, m_options.format, control);
  if (!pSurface) return nullptr;
  // The surface is made first, so a wrapper is never handed out empty; if the wrapper cannot be
  // made, pSurface still holds the surface and destroys it on return.
  SarnSurfacePtr pWrapper = Make<SarnSurface>(this);
  if (pWrapper) pWrapper->AttachOwned(std::move(pSurface));
  return pWrapper;
}

void SarnSurfacePool::ReturnSurface(Device&, SarnSurfacePtr pWrapper) {
  if (!pWrapper) return;
  if (!m_cache.IsFull()) {
    // A lent surface has to leave before caching, because the next Attach reports a wrapper that
    // still has one. An owned surface stays for AcquireOwnedSurface to hand out again.
    if (!m_options.ownsSurfaces) pWrapper->Detach();
    m_cache.Put(std::move(pWrapper));
    return;
  }
  // With the cache full the wrapper dies with this call, and its destructor reports any surface
  // still attached, so both kinds are taken out first.
  pWrapper->Detach();
  pWrapper->DetachOwned();  // destroyed with its deleter
}

Status SarnSurfacePool::Release(Device&) {
  m_cache.ForEach([this](SarnSurfacePtr& pWrapper) {
    if (m_options.ownsSurfaces) {
      if (!pWrapper->GetSurface()) {
        ReportAssertion({"SarnSurfacePool::Release", __FILE__, __LINE__},
                        "NULL is unexpected for a internally created surface.");
      }
      pWrapper->DetachOwned();  // the surface service unlocks it, drops its shadow and destroys it
    }
    if (pWrapper->GetSurface()) {
      ReportAssertion({"SarnSurfacePool::Release", __FILE__, __LINE__},
                      "It is unexpected that there is still surface attached.");
      pWrapper->Detach();
    }
  });
  // Comes after the loop because clearing destroys the wrappers, which must be empty by then.
  m_cache.Clear();
  return Status::Ok;
}

}  // namespace zyl
