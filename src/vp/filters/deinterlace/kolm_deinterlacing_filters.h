// The four deinterlacing filters of the compute lineage.
#pragma once

#include "vp/filters/deinterlace/field_kernels.h"

namespace zyl {

// Makes each missing line from the lines above and below it.
class MoravelKolmBOBDeinterlacingFilter final : public DeinterlacingFilter {
 public:
  MoravelKolmBOBDeinterlacingFilter() : DeinterlacingFilter(Window::Current) {}

  Status Execute(Device& device, const FieldJob& job) override;
  void ReleaseResources(Device&) override {}
};

// Takes the luma from the previous field wherever that fits between the current one's lines.
class MoravelKolmAdaptiveDeinterlacingFilter final : public DeinterlacingFilter {
 public:
  MoravelKolmAdaptiveDeinterlacingFilter() : DeinterlacingFilter(Window::PreviousAndCurrent) {}

  Status Execute(Device& device, const FieldJob& job) override;
  void ReleaseResources(Device&) override {}
};

// Weaves what is still, and interpolates as far as the motion asks for. The three histories of a plane are a ring that
// turns with every field.
class MoravelKolmMotionAdaptiveDeinterlacingFilter : public MotionAdaptiveDeinterlacingFilter {
 public:
  using Kernel = Status (*)(Device&, const FieldPlanes&, const HistoryRoles&);

  explicit MoravelKolmMotionAdaptiveDeinterlacingFilter(Kernel lumaKernel = MoravelKolmMA2DeintKernel::Execute)
      : m_lumaKernel(lumaKernel) {}

  Status Execute(Device& device, const FieldJob& job) override;
  Status UpdateHistory(Device& device, const FieldJob& job) override;

 private:
  enum class Work { Deinterlace, UpdateHistory };

  Status RunPasses(Device& device, const FieldJob& job, Work work);
  HistoryRoles TurnHistory(const FieldPlanes& planes);

  Kernel m_lumaKernel;
  uint32_t m_lumaTurn = 0;
  uint32_t m_chromaTurn = 0;
};

// The same, but moving luma is interpolated along its edges.
class MoravelKolmDirMotionAdaptiveDeinterlacingFilter final : public MoravelKolmMotionAdaptiveDeinterlacingFilter {
 public:
  MoravelKolmDirMotionAdaptiveDeinterlacingFilter()
      : MoravelKolmMotionAdaptiveDeinterlacingFilter(MoravelKolmCafDeinterlacingFilter::Execute) {}

  Status Execute(Device& device, const FieldJob& job) override;
};

}  // namespace zyl
