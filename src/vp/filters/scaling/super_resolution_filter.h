// Restores detail in the luma of a picture that has just been enlarged: up to three sharpening stages, in place.
#pragma once

#include <array>

#include "shaders/super_resolution_constants.h"
#include "vp/filters/base/constant_buffer.h"
#include "vp/filters/noise_filters.h"

namespace zyl {

class OldivarSuperResolutionFilter : public SuperResolutionFilter {
 public:
  // A picture without a plane of 8-bit luma is left as it is.
  Status Execute(Device& device, Surface& surface, float scale, NominalRange range) override;
  void ReleaseResources(Device& device) override;

 private:
  static constexpr int32_t kStages = 3;

  // For the tuning tool: which part of the picture is shown processed, beside what.
  enum class Display : uint32_t { Normal, RightHalf, LeftBesideItself, RightBesideItself, CentreBesideItself };

  struct Pass {
    void ReleaseResources(Device& device);

    ConstantBuffer grid;
    ConstantBuffer constants;
  };

  // What a stage hands to the next: its result, and the range of each pixel's neighbours in the first picture.
  struct Handover {
    Status Allocate(Device& device, const Surface& picture);
    void ReleaseResources(Device& device);

    WorkSurface luma;
    WorkSurface low;
    WorkSurface high;
  };

  void ChooseParameters(const Device& device, const Surface& surface, float scale);
  Status AllocateResources(Device& device, const Surface& surface);
  Status RunStage(Device& device, const Surface& surface, int32_t stage);
  Status RunFinalPass(Device& device, const Surface& dest, NominalRange range);
  Status Present(Device& device, Surface& surface, NominalRange range);

  int32_t m_stageCount = kStages;
  std::array<SharpeningStrength, kStages> m_strengths{};
  Display m_display = Display::Normal;

  std::array<Pass, kStages> m_stagePasses;
  Pass m_finalPass;
  WorkSurface m_result;  // of the last stage that ran
  std::array<Handover, kStages - 1> m_handovers;
  WorkSurface m_copy;
};

}  // namespace zyl
