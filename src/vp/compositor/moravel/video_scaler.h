// Scales a two-plane video that has a block to itself with four taps, and converts it to RGB in the same launch.
#pragma once

#include <optional>

#include "vp/compositor/pass.h"
#include "vp/filters/base/work_surface.h"

namespace zyl {

class PcomScalerState {
 public:
  // For every such pass, whichever kernel then draws it.
  Status Update(Device& device, const PcomPass& pass);
  bool ShouldScale(const Device& device, const PcomOutput& output, const PcomPass& pass) const;
  Status Scale(Device& device, const PcomOutput& output, const PcomPass& pass) const;

  void ReleaseResources(Device& device);

 private:
  Status CheckScalerState(Device& device);
  Status SetupScaler(Device& device, const CscMatrix& matrix);

  WorkSurface m_coefSurface;
  WorkSurface m_cscSurface;
  std::optional<PointF> m_scale;      // source steps for each output pixel; none where an extent is a single pixel
  std::optional<float> m_tableScale;  // what the coefficients were made for
  std::optional<std::array<float, 12>> m_writtenCsc;
};

}  // namespace zyl
