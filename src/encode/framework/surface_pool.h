// Pictures as they move through an encoder: wrappers taken from a pool that either owns their surfaces or lends
// wrappers around the application's.
#pragma once

#include <cstdint>
#include <memory>

#include "core/surface/formats.h"
#include "core/surface/surface.h"
#include "encode/framework/object_cache.h"
#include "runtime/status.h"

namespace zyl {

class SarnSurfacePool;

class SarnSurface {
 public:
  explicit SarnSurface(SarnSurfacePool* pPool) : m_pPool(pPool) {}
  SarnSurface(const SarnSurface&) = delete;
  SarnSurface& operator=(const SarnSurface&) = delete;
  ~SarnSurface();

  // A surface of the application's, which the wrapper only names.
  void Attach(Surface* pSurface);
  // A surface of the pool's own.
  void AttachOwned(SurfacePtr pSurface);
  Surface* Detach();
  SurfacePtr DetachOwned() { return std::move(m_pOwned); }

  Surface* GetSurface() const { return m_pOwned ? m_pOwned.get() : m_pLent; }
  SarnSurfacePool* GetPool() const { return m_pPool; }

 private:
  void ReportAttached(const char* operation, uint32_t line) const;

  SarnSurfacePool* m_pPool;
  Surface* m_pLent = nullptr;
  SurfacePtr m_pOwned;
};

using SarnSurfacePtr = std::unique_ptr<SarnSurface>;

struct SarnSurfacePoolOptions {
  bool ownsSurfaces = false;
  uint32_t width = 0;
  uint32_t height = 0;
  SurfaceFormatId format = SurfaceFormatId::Invalid;
  bool protectedContent = false;  // the surfaces it makes
};

class SarnSurfacePool {
 public:
  explicit SarnSurfacePool(const SarnSurfacePoolOptions& options) : m_options(options) {}
  SarnSurfacePool(const SarnSurfacePool&) = delete;
  SarnSurfacePool& operator=(const SarnSurfacePool&) = delete;
  ~SarnSurfacePool();

  // Wraps an application's surface; an owning pool answers null.
  SarnSurfacePtr AcquireSurface(Surface* pSurface);
  // An owning pool's wrapper with its surface: a cached one, or one made now. Null on failure.
  SarnSurfacePtr AcquireOwnedSurface(Device& device);
  // Keeps up to sixteen wrappers; an owning pool keeps their surfaces too.
  void ReturnSurface(Device& device, SarnSurfacePtr pWrapper);
  // Destroys every cached wrapper, with the surfaces the pool owns.
  Status Release(Device& device);

  bool OwnsSurfaces() const { return m_options.ownsSurfaces; }
  uint32_t GetCachedCount() const { return m_cache.Count(); }

 private:
  SarnSurfacePoolOptions m_options;
  SarnObjectCache<SarnSurface> m_cache;
};

}  // namespace zyl
