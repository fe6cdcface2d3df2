// The factory's deinterlacer, and the filters that work across fields and frames.

#include "chips/chip_factory.h"
#include "runtime/memory.h"
#include "vp/filters/color/pelvar_lrtc_filter.h"
#include "vp/filters/deinterlace/directional_deinterlacing_filter.h"
#include "vp/filters/deinterlace/kolm_deinterlacing_filters.h"
#include "vp/filters/deinterlace/moravel_cadence_detection_filter.h"
#include "vp/filters/deinterlace/pelvar_deinterlacer.h"
#include "vp/filters/deinterlace/pelvar_deinterlacing_filters.h"
#include "vp/filters/denoise/kolm_denoise_filter.h"

namespace zyl {

// Chooses the concrete classes behind the deinterlacing, cadence detection, denoise and LRTC
// interfaces, and returns a new owned object from each call. The methods that use their Device ask
// UsesComputeFilters about it and return a MoravelKolm class when it says yes and a Pelvar class
// otherwise. The methods without a Device have a single answer. The factory keeps no reference to
// what it makes, so the caller decides how long a filter lives.
Owned<Deinterlacer> ChipFactory::CreateDeinterlacer() const { return Make<PelvarDeinterlacer>(); }

Owned<DeinterlacingFilter> ChipFactory::CreateBobDeinterlacingFilter(Device& device) const {
  if (UsesComputeFilters(device)) return Make<MoravelKolmBOBDeinterlacingFilter>();
  return Make<PelvarBOBDeinterlacingFilter>();
}

Owned<DeinterlacingFilter> ChipFactory::CreateAdaptiveDeinterlacingFilter(Device& device) const {
  if (UsesComputeFilters(device)) return Make<MoravelKolmAdaptiveDeinterlacingFilter>();
  return Make<PelvarAdaptiveDeinterlacingFilter>();
}

Owned<DeinterlacingFilter> ChipFactory::CreateMotionAdaptiveDeinterlacingFilter(Device& device) const {
  if (UsesComputeFilters(device)) return Make<MoravelKolmMotionAdaptiveDeinterlacingFilter>();
  return Make<PelvarMotionAdaptiveDeinterlacingFilter>();
}

Owned<DeinterlacingFilter> ChipFactory::CreateDirMotionAdaptiveDeinterlacingFilter(Device& device) const {
  if (UsesComputeFilters(device)) return Make<MoravelKolmDirMotionAdaptiveDeinterlacingFilter>();
  return Make<PelvarDirMotionAdaptiveDeinterlacingFilter>();
}

// There is one class for this filter, so no device is needed to choose. It is the same even on a
// device whose other deinterlacing filters are the MoravelKolm ones.
Owned<DeinterlacingFilter> ChipFactory::CreateDirectionalDeinterlacingFilter() const {
  return Make<OldivarDirectionalDeinterlacingFilter>();
}

// Gives the Pelvar class without asking UsesComputeFilters, so a caller can have it on a device
// where CreateBobDeinterlacingFilter would return the MoravelKolm one.
Owned<DeinterlacingFilter> ChipFactory::CreatePelvarBobDeinterlacingFilter() const {
  return Make<PelvarBOBDeinterlacingFilter>();
}

Owned<CadenceDetectionFilter> ChipFactory::CreateCadenceDetectionFilter() const {
  return Make<MoravelCadenceDetectionFilter>();
}

Owned<DenoiseFilter> ChipFactory::CreateDenoiseFilter(Device& device) const {
  if (UsesComputeFilters(device)) return Make<MoravelKOLMDenoiseFilter>();
  return Make<PelvarDenoiseFilter>();
}

Owned<LrtcFilter> ChipFactory::CreateLrtcFilter() const { return Make<PelvarLrtcFilter>(); }

}  // namespace zyl
