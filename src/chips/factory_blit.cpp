// The factory's filters that copy, convert and blend.

#include "chips/chip_factory.h"
#include "runtime/memory.h"
#include "vp/filters/blend/moravel_substream_blend_filters.h"
#include "vp/filters/blend/pelvar_substream_blend_filters.h"
#include "vp/filters/blit/kolm_blt_filter.h"
#include "vp/filters/color/kolm_proc_amp_filter.h"
#include "vp/filters/color/pelvar_proc_amp_filter.h"
#include "vp/filters/scaling/pelvar_hq_scaling_filter.h"
#include "vp/filters/stereo/kolm_stereo_filters.h"
#include "vp/filters/stereo/oldivar_stereo_filters.h"

namespace zyl {

// The compute filter is tested for first, and the pixel-shader one is the fallback. The setting is
// read again on each call, so nothing here remembers an earlier choice.
Owned<BltFilter> ChipFactory::CreateBltFilter(Device& device) const {
  if (UsesComputeFilters(device)) return Make<MoravelKOLMBltFilter>();
  return Make<TamsikBltFilter>();
}

// The same class for every chip and setting, so Lussen and later chips get it too.
Owned<SurfaceScaler> ChipFactory::CreateHQScalingFilter() const { return Make<PelvarHQScalingFilter>(); }

Owned<ProcAmpFilter> ChipFactory::CreateProcAmpFilter(Device& device) const {
  if (UsesComputeFilters(device)) return Make<MoravelKOLMProcAmpFilter>();
  return Make<PelvarProcAmpFilter>();
}

// Uses the same test as CreateBltFilter, so for unchanged settings both filters come from one
// lineage.
Owned<SubstreamBlendFilter> ChipFactory::CreateSubstreamBlendFilter(Device& device) const {
  if (UsesComputeFilters(device)) return Make<MoravelSubStreamBlendFilter>();
  return Make<PelvarSubstreamBlendFilter>();
}

// Blends and converts in one filter; its lineage follows the same test as the plain blend.
Owned<SubstreamBlendAndCscFilter> ChipFactory::CreateSubstreamBlendAndCscFilter(Device& device) const {
  if (UsesComputeFilters(device)) return Make<MoravelSubstreamBlendAndCscFilter>();
  return Make<PelvarSubstreamBlendAndCscFilter>();
}

// Has no compute branch, and EnableOCLShaders has no effect on it.
Owned<PelvarNv12SubstreamBlendFilter> ChipFactory::CreateNv12SubstreamBlendFilter() const {
  return Make<PelvarNv12SubstreamBlendFilter>();
}

// Here the pixel-shader side is an Oldivar class and not a Pelvar one.
Owned<ComposeViewsFilter> ChipFactory::CreateComposeViewsFilter(Device& device) const {
  if (UsesComputeFilters(device)) return Make<MoravelKOLMComposeViewsFilter>();
  return Make<OldivarComposeViewsFilter>();
}

// Pairs the same two lineages as CreateComposeViewsFilter, so the stereo filters switch together.
Owned<AnaglyphFilter> ChipFactory::CreateAnaglyphFilter(Device& device) const {
  if (UsesComputeFilters(device)) return Make<MoravelKOLMAnaglyphFilter>();
  return Make<OldivarAnaglyphFilter>();
}

}  // namespace zyl
