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

// Keeps the table. The frame that changes the settings still shows the last, which at first changes nothing; the
// frames after it show the new one.
class PelvarColorEnchanceFilter : public ColorEnhanceFilter {
 public:
  void ReleaseResources(Device& device) override;

 protected:
  // Makes the surface, starts a build when the settings have changed, and uploads one that an earlier call began.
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
