// Colour enhancement by pixel programs, through a chroma table that a worker thread builds.
#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include "runtime/threads/thread_object.h"
#include "vp/filters/base/work_surface.h"
#include "vp/filters/color/chroma_table.h"
#include "vp/filters/color_filters.h"

namespace zyl {

// Keeps the table. Until a new one is complete the surface shows the last, which at first changes nothing.
class PelvarColorEnchanceFilter : public ColorEnhanceFilter {
 public:
  void ReleaseResources(Device& device) override;

 protected:
  // Makes the surface, starts a build when the settings have changed, and uploads one that has finished.
  Status PrepareLut(Device& device, bool vibrance, bool fleshTone);
  const Plane& GetLut() const { return *m_lutSurface->GetPlane(); }

 private:
  Status AllocateResources(Device& device);
  Status UpdateLut(const ChromaTableParameters& parameters);
  Status UploadLutToSurface(Device& device);

  WorkSurface m_lutSurface;
  std::optional<ChromaTableParameters> m_parameters;  // of the last build that started
  std::unique_ptr<ChromaTable> m_pTable;              // the worker's, until it is ready
  std::atomic<bool> m_readyToUpload = false;
  ThreadObjectVista m_worker;
};

// Vibrance and flesh tone from the table, and blue stretch in the program.
class TamsikColorEnhanceFilter final : public PelvarColorEnchanceFilter {
 public:
  Status Execute(Device& device, Surface& dst, Surface& src, Surface& denoised, const RectF& rect) override;
};

}  // namespace zyl
