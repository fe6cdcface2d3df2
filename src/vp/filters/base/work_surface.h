// A surface that a filter keeps from frame to frame, and makes anew when it no longer fits.
#pragma once

#include "core/surface/surface.h"

namespace zyl {

// For what the CPU writes or reads: constants, coefficients, tables and small results.
inline constexpr SurfaceControlData kCpuVisible = {.pool = MemoryPool::PreferVisible};
// For what is drawn into and then read in another format, such as a field history: the host may not tile it.
inline constexpr SurfaceControlData kLinearWork = {.flags = surface_flag::kUsePool | surface_flag::kExplicitTiling};

class WorkSurface {
 public:
  enum class Match { SizeAndFormat, Size };

  WorkSurface() = default;
  WorkSurface(WorkSurface&&) = default;
  WorkSurface& operator=(WorkSurface&&) = default;
  ~WorkSurface();

  bool Fits(Size size, SurfaceFormatId format, Match match = Match::SizeAndFormat) const;

  // The surface held, if it fits; else a new one, whose content is undefined. Null when none can be made.
  Surface* Ensure(Device& device, Size size, SurfaceFormatId format, const SurfaceControlData& control = {},
                  Match match = Match::SizeAndFormat);
  Surface* EnsureLike(Device& device, const Surface& model) {
    return Ensure(device, model.GetSize(), model.GetFormat());
  }

  void ReleaseResources(Device&) { m_pSurface.reset(); }

  Surface* Get() const { return m_pSurface.get(); }
  Surface* operator->() const { return m_pSurface.get(); }
  Surface& operator*() const { return *m_pSurface; }
  explicit operator bool() const { return m_pSurface != nullptr; }

 private:
  SurfacePtr m_pSurface;
};

// Gives a surface of the NV12 family another of that family's layouts, in place; its content is lost. Fails for a
// surface that is locked or may not use the driver's own layout.
Status ChangeNv12Layout(Device& device, Surface& surface, SurfaceFormatId format);

}  // namespace zyl
