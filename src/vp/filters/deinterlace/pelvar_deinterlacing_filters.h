// The four deinterlacing filters of the pixel-shader lineage.
#pragma once

#include "vp/filters/deinterlace/field_draws.h"

namespace zyl {

// Makes each missing line from the lines above and below it.
class PelvarBOBDeinterlacingFilter final : public DeinterlacingFilter {
 public:
  PelvarBOBDeinterlacingFilter() : DeinterlacingFilter(Window::Current) {}

  Status Execute(Device& device, const FieldJob& job) override;
  void ReleaseResources(Device&) override {}
};

// Takes the luma from the previous field wherever that fits between the current one's lines.
class PelvarAdaptiveDeinterlacingFilter final : public DeinterlacingFilter {
 public:
  PelvarAdaptiveDeinterlacingFilter() : DeinterlacingFilter(Window::PreviousAndCurrent) {}

  Status Execute(Device& device, const FieldJob& job) override;
  void ReleaseResources(Device&) override {}
};

// Weaves what has been still for a while, and interpolates the rest.
class PelvarMotionAdaptiveDeinterlacingFilter : public MotionAdaptiveDeinterlacingFilter {
 public:
  explicit PelvarMotionAdaptiveDeinterlacingFilter(MotionPass lumaPass = MotionPass::Luma) : m_lumaPass(lumaPass) {}

  Status Execute(Device& device, const FieldJob& job) override;
  Status UpdateHistory(Device& device, const FieldJob& job) override;

 private:
  Status PrepareHistory(Device& device, const FieldJob& job);
  // Null for the chroma of a three-plane format, which has no history.
  const History* HistoryOf(const FieldPlanes& planes) const;
  Status Run(Device& device, MotionPass pass, const FieldPlanes& planes, const History& history) const;

  MotionPass m_lumaPass;
};

// The same, but moving luma is interpolated along its edges.
class PelvarDirMotionAdaptiveDeinterlacingFilter final : public PelvarMotionAdaptiveDeinterlacingFilter {
 public:
  PelvarDirMotionAdaptiveDeinterlacingFilter() : PelvarMotionAdaptiveDeinterlacingFilter(MotionPass::DirectionalLuma) {}

  Status Execute(Device& device, const FieldJob& job) override;
};

}  // namespace zyl
