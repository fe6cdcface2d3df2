// The deinterlacer of every chip. Around the filter of the chosen mode it runs pull-down detection, denoising, motion
// estimation and the consolidated enhancement pass.
#pragma once

#include <string_view>

#include "vp/filters/base/surface_copy.h"
#include "vp/filters/base/surface_ring.h"
#include "vp/filters/color_filters.h"
#include "vp/filters/deinterlace/deinterlacer.h"

namespace zyl {

// The tuning tool's switches that only the deinterlacer reads.
namespace tweak {
inline constexpr std::string_view kPreferDirectional = "PreferDirectionalDeinterlacing";
inline constexpr std::string_view kPreferBob = "PreferBobDeinterlacing";
inline constexpr std::string_view kConsolidatedStages = "ConsolidatedStages";
inline constexpr std::string_view kStabilizationMotion = "EstimateMotionForStabilization";
inline constexpr std::string_view kAlwaysEstimateMotion = "AlwaysEstimateMotion";
}  // namespace tweak

class PelvarDeinterlacer final : public Deinterlacer {
 public:
  Status Initialize(Device& device) override;
  Status Deinterlace(Device& device, const Context& context, Surface*& output, bool toDestination,
                     VideoProcessParamsBlt& blt) override;
  void ReleaseResources(Device& device) override;

  // Brings a phase into 1 to the cadence's period. 0 for all but 3:2 and 2:2.
  static uint32_t WrapCadencePhase(Cadence cadence, int32_t phase);

 private:
  struct Call;
  struct FieldRoute;

  static constexpr uint32_t kCadenceFrames = 5;

  bool PrepareConsolidatedPass(Device& device, const Surface& input);
  Status EstimateMotion(Call& call, Surface& picture);

  Status ProcessFrame(Call& call);
  Surface* UnstackFields(Call& call);
  bool DenoiseFrame(Call& call, Surface& frame);
  Status DetectFrameCadence(Call& call, Surface& frame);

  Status ProcessField(Call& call, DeinterlacingFilter& filter);
  Status ChooseRoute(Call& call, DeinterlacingFilter& filter, FieldRoute& route);
  Status RouteAroundTiling(Call& call, DeinterlacingFilter& filter, FieldRoute& route);
  void DenoiseFields(Call& call, DeinterlaceSampleSet& samples);
  Status BuildFrame(Call& call, DeinterlacingFilter& filter, const FieldJob& job);
  Status Deliver(Call& call, const FieldRoute& route);

  LazyFilter<DynamicContrastGainFilter> m_consolidatedPass;
  bool m_consolidatedActive = false;

  // For finding film in progressive 60 Hz video.
  RingSurfaceBuffer m_frames{kCadenceFrames};
  LazyFilter<CopyFilter> m_copyFilter;
  uint64_t m_runAt60Hz = 0;
  bool m_cadenceConfirmed = false;
};

}  // namespace zyl
