// The first-generation compositor, which draws its passes with pixel programs.
#pragma once

#include "vp/compositor/pcom.h"

namespace zyl {

class PelvarPcom final : public Pcom {
 public:
  PelvarPcom();

  void ReleaseResources(Device& device) override;

 private:
  Status DrawPasses(Device& device, const PcomOutput& output, std::span<const PcomPass> passes) override;
  bool IsVideo(const Surface& stream) const override;
  StreamRoute ChooseRoute(Device& device, const PcomStreamBlt& blt, const PcomStream& stream) const override;

  WorkSurface m_vertexBuffer;
};

}  // namespace zyl
