// Makes frames of the fields that an overlay is flipped to. The application gives no references, so it keeps copies.
#pragma once

#include <memory>
#include <vector>

#include "vp/pipeline/video_process.h"

namespace zyl {

class OverlayDeinterlacer {
 public:
  ~OverlayDeinterlacer();

  // After a failure, too, the caller releases, in the order of these three.
  Status Initialize(Device& device, const Surface& source, SurfaceFormatId overlayFormat);
  void ReleaseEngine(Device& device);
  void ReleaseReferences() { m_references.clear(); }
  void ReleaseOutput() { m_pOutput.reset(); }

  bool IsOn() const { return m_mode != DeinterlaceMode::Weave; }
  // The frame goes into GetOutput.
  Status Deinterlace(Device& device, Surface& source, bool bottomField);
  Surface& GetOutput() const { return *m_pOutput; }
  void ForgetReferences();

 private:
  Status Remember(Device& device, Surface& source);

  DeinterlaceMode m_mode = DeinterlaceMode::Weave;
  std::unique_ptr<VideoProcess> m_pEngine;
  SurfacePtr m_pOutput;
  std::vector<SurfacePtr> m_references;  // the newest is last
  size_t m_referenceCount = 0;           // that hold a picture
  const Surface* m_pLastSource = nullptr;
};

}  // namespace zyl
