// The compute-generation compositor, which draws each pass with one kernel.
#pragma once

#include "vp/compositor/moravel/video_scaler.h"
#include "vp/compositor/pcom.h"

namespace zyl {

// Supplies the steps that differ from the base Pcom: how passes are drawn, what counts as video
// and which route a stream takes.
class MoravelPcom final : public Pcom {
 public:
  MoravelPcom();

  void ReleaseResources(Device& device) override;

 private:
  Status DrawPasses(Device& device, const PcomOutput& output, std::span<const PcomPass> passes) override;
  bool IsVideo(const Surface& stream) const override;
  StreamRoute ChooseRoute(Device& device, const PcomStreamBlt& blt, const PcomStream& stream) const override;

  Status Compose(Device& device, const PcomOutput& output, const PcomPass& pass);

  // Kept between passes, so its coefficient table and matrix are rewritten only when the scale or
  // matrix changes.
  PcomScalerState m_scaler;
};

}  // namespace zyl
