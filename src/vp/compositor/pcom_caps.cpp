// What the compositor tells an application that it can do.
#include <algorithm>
#include <bit>

#include "core/caps/cap_manager.h"
#include "core/device.h"
#include "core/resource_collector.h"
#include "core/surface/surface_srv.h"
#include "vp/compositor/pcom.h"
#include "vp/filters/deinterlace/deinterlacer.h"

namespace zyl {
namespace {

constexpr uint32_t kMaxGraphicsPlanes = 4;
constexpr uint32_t kThreadsPerComputeUnit = 64;
constexpr uint32_t kMotionCompensatedConversion = 1;

constexpr Capability kEnhancements[] = {Capability::Denoise,   Capability::DetailEnhance, Capability::ColorVibrance,
                                        Capability::Fleshtone, Capability::BlueStretch,   Capability::MosquitoNR,
                                        Capability::Deblocking};

// Makes the current modes those of full high-definition video. False when there is no memory for the trial.
bool TryFullHighDefinition(Device& device) {
  const SurfacePtr pSurface = MakeSurface(device, 1920, 1080, SurfaceFormatId::Nv12);
  if (!pSurface) return false;
  VideoSample sample;
  sample.surface = pSurface.get();
  // One surface serves as source and target, and both rectangles cover it whole, so the trial
  // involves no scaling.
  sample.srcRect = sample.dstRect = pSurface->GetRect();
  // Interlaced, because progressive video would give no reason to deinterlace, and GetCaps asks
  // for that capability too.
  sample.format.kind = SampleKind::TopFieldFirst;
  const auto params = VideoProcessParamsBlt::ForSingleSample(DeinterlaceMode::EnhancedVectorAdaptive, sample);
  return device.GetCapManager().SetStreamInfoFromBlt(device, params, *pSurface) == Status::Ok;
}

}  // namespace

// Keeps the highest bit set, so a capability of binary 0110 counts as 0100; zero stays zero.
// Create uses the same reading to choose the level of its video processors.
DeinterlaceMode Pcom::LevelOf(uint32_t deinterlaceCapability) {
  return DeinterlaceModeOf(std::bit_floor(deinterlaceCapability));
}

PcomResult Pcom::GetCaps(Device& device, const PcomCapsRequest& request, PcomCaps& caps) {
  if (request.size != sizeof request || caps.size != sizeof caps) return PcomResult::InvalidArgument;
  const ResourceCollector& collector = device.GetResourceCollector();
  const CapManager& capManager = device.GetCapManager();
  // The current modes mean something here only after the trial has set them. If it fails, the
  // offered ones are reported instead. GetCaps does not put the earlier modes back.
  const auto query = TryFullHighDefinition(device) ? &CapManager::QueryCurrent : &CapManager::QueryOffered;
  const auto modeOf = [&](Capability capability) { return (capManager.*query)(capability); };

  // Waits until both sizes have been checked. The loop over the stereo formats relies on the count
  // being zero.
  caps = {};
  caps.version = PcomCaps::kVersion;
  // An enhancement counts as soon as its mode is not zero; for deinterlacing, any level other than
  // Bob will do.
  const bool processes =
      LevelOf(modeOf(Capability::Deinterlace)) != DeinterlaceMode::Bob || std::ranges::any_of(kEnhancements, modeOf);
  caps.flags = pcom_cap::kAlways | (processes ? pcom_cap::kVideoProcessing : pcom_cap::kNoVideoProcessing);
  if (collector.SupportsFlipMode()) caps.flags |= pcom_cap::kPresentationRing;
  if (m_backEnd.composesTenBitYuv && modeOf(Capability::DeepColorComposition) == mode::kOn)
    caps.flags |= pcom_cap::kDeepColor;

  // Sets no limit on the planes as a whole, while graphics planes are limited to 4 below.
  caps.maxPlanes = UINT32_MAX;
  caps.shaderEngines = collector.GetShaderEngineCount();
  // Ten active units, for example, are reported as 640 threads.
  caps.computeThreads = collector.GetActiveComputeUnits() * kThreadsPerComputeUnit;
  caps.maxGraphicsPlanes = kMaxGraphicsPlanes;
  caps.mainVideoFormats = caps.subVideoFormats = {2, {PcomFourCc::Nv12, PcomFourCc::Yuy2}};
  caps.graphicsFormats = caps.systemMemoryFormats = {1, {PcomFourCc::Argb}};
  // Starts at 1 to leave out the value 0 and packs the accepted formats without gaps. Create
  // applies the same test, so a format missing from this list is refused there.
  for (uint32_t code = 1; code <= static_cast<uint32_t>(PcomStereoFormat::Anaglyph); ++code)
    if (IsStereoFormatSupported(PcomStereoFormat{code}))
      caps.stereoFormats.items[caps.stereoFormats.count++] = PcomStereoFormat{code};

  const uint32_t conversion = modeOf(Capability::FrameRateConversion);
  // The motion-compensated bit is enough by itself, whereas the `kFrcVer2` bit also needs a
  // supported platform.
  if (conversion & mode::kFrcMotionCompensated || (conversion & mode::kFrcVer2 && capManager.IsPlatformSupported()))
    caps.rateConversions = {1, {kMotionCompensatedConversion}};
  return PcomResult::Ok;
}

}  // namespace zyl
