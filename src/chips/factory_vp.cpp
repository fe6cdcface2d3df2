// The factory's video-processing objects.

#include "chips/chip_factory.h"
#include "core/adapter/chip_family.h"
#include "runtime/memory.h"
#include "vp/filters/convert/oldivar_yuy2_to_nv12_filter.h"
#include "vp/pipeline/pelvar_video_process.h"
#include "vp/vp_capabilities.h"

namespace zyl {

// Makes the video process, the format converters and the capability object, of which only the
// sample converter can be absent on a chip.
Owned<VideoProcess> ChipFactory::CreateVideoProcess() const { return Make<PelvarVideoProcess>(); }

// Null on chips before Ruskel, so callers must test the result before using it.
Owned<VideoSampleConverter> ChipFactory::CreateVideoSampleConverter() const {
  return m_chip.IsRuskelOrLater() ? Make<VideoSampleConverter>() : nullptr;
}

Owned<Yuy2ToNv12CsFilter> ChipFactory::CreateYuy2ToNv12Filter() const { return Make<OldivarYuy2ToNv12CsFilter>(); }

// The flag turns true at kOstvald and stays true for higher families.
Owned<VpCapabilities> ChipFactory::CreateProcAmpCaps() const {
  return Make<VpCapabilities>(/*takesP010=*/m_chip.family >= family::kOstvald);
}

}  // namespace zyl
