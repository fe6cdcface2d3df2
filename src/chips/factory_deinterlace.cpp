// The factory's deinterlacer, and the filters that work across fields and frames.

#include "chips/chip_factory.h"
#include "runtime/memory.h"
#include "vp/filters/color/pelvar_lrtc_filter.h"
#include "vp/filters/deinterlace/moravel_cadence_detection_filter.h"
#include "vp/filters/deinterlace/pelvar_deinterlacer.h"
#include "vp/filters/deinterlace/pelvar_deinterlacing_filters.h"
#include "vp/filters/denoise/pelvar_denoise_filter.h"

namespace zyl {

Owned<Deinterlacer> ChipFactory::CreateDeinterlacer() const { return Make<PelvarDeinterlacer>(); }

Owned<DeinterlacingFilter> ChipFactory::CreateBobDeinterlacingFilter(Device&) const {
  return Make<PelvarBOBDeinterlacingFilter>();
}

Owned<DeinterlacingFilter> ChipFactory::CreateAdaptiveDeinterlacingFilter(Device&) const {
  return Make<PelvarAdaptiveDeinterlacingFilter>();
}

Owned<DeinterlacingFilter> ChipFactory::CreateMotionAdaptiveDeinterlacingFilter(Device&) const {
  return Make<PelvarMotionAdaptiveDeinterlacingFilter>();
}

Owned<DeinterlacingFilter> ChipFactory::CreateDirMotionAdaptiveDeinterlacingFilter(Device&) const {
  return Make<PelvarDirMotionAdaptiveDeinterlacingFilter>();
}

Owned<DeinterlacingFilter> ChipFactory::CreatePelvarBobDeinterlacingFilter() const {
  return Make<PelvarBOBDeinterlacingFilter>();
}

Owned<CadenceDetectionFilter> ChipFactory::CreateCadenceDetectionFilter() const {
  return Make<MoravelCadenceDetectionFilter>();
}

Owned<DenoiseFilter> ChipFactory::CreateDenoiseFilter(Device&) const { return Make<PelvarDenoiseFilter>(); }

Owned<LrtcFilter> ChipFactory::CreateLrtcFilter() const { return Make<PelvarLrtcFilter>(); }

}  // namespace zyl
