// The device's service through which every surface is made and destroyed, with its allocation statistics.
#pragma once

#include <array>
#include <cstdint>

#include "core/cmd/engine.h"
#include "core/surface/surface.h"

namespace zyl {

struct SurfaceOptions {
  bool dynamicMapping = false;       // a buffer may be pieced together from several allocations...
  Engine engine = Engine::Graphics;  // ...in the address space of this engine's context
};

class SurfaceSrv {
 public:
  virtual ~SurfaceSrv();

  virtual Status CreateSurface(Device& device, Surface*& surface, uint32_t width, uint32_t height,
                               SurfaceFormatId format, const SurfaceControlData& control,
                               const SurfaceOptions& options) = 0;
  // Ends what still goes on with the surface, its lock and its shadow, and destroys it. Null is fine.
  void Release(Device& device, Surface* surface);

  void UpdateAllocationStats(const AllocationStats& delta);
  const AllocationStats& GetAllocationStats() const { return m_stats; }

 protected:
  virtual void DestroySurface(Device& device, Surface& surface) = 0;

 private:
  AllocationStats m_stats;
};

// Null on failure. The default pool cannot be locked.
SurfacePtr MakeSurface(Device& device, uint32_t width, uint32_t height, SurfaceFormatId format,
                       const SurfaceControlData& control = {}, const SurfaceOptions& options = {});

}  // namespace zyl
