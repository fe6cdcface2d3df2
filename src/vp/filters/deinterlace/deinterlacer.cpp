/*
 * Picks the deinterlacing mode that a blit can use and lends out the intermediate surfaces that
 * the work needs. The mode is lowered step by step until the capabilities accept it for the
 * input's format. The two temporary surfaces live as long as the deinterlacer and are looked up
 * again for each blit, so a change of the input's size or format takes effect at the next request.
 */
#include "vp/filters/deinterlace/deinterlacer.h"

#include <algorithm>

#include "core/caps/capabilities.h"
#include "vp/vp_capabilities.h"

namespace zyl {

// A value with several bits set matches no case and so gives weave.
DeinterlaceMode DeinterlaceModeOf(uint32_t capabilityBit) {
  switch (capabilityBit) {
    case mode::kDeinterlaceBob: return DeinterlaceMode::Bob;
    case mode::kDeinterlaceAdaptive: return DeinterlaceMode::Adaptive;
    case mode::kDeinterlaceMotionAdaptive: return DeinterlaceMode::MotionAdaptive;
    case mode::kDeinterlaceDirMotionAdaptive: return DeinterlaceMode::VectorAdaptive;
    case mode::kDeinterlaceDirectional: return DeinterlaceMode::EnhancedVectorAdaptive;
    default: return DeinterlaceMode::Weave;
  }
}
namespace {

using enum SurfaceFormatId;

// The last rule lets a surface be used again after its format has moved away from the input's: an
// NV12 surface made for P010, or one that was tiled and now has stacked fields.
bool ServesAsTemporary(const Surface& temp, const Surface& input) {
  if (temp.GetSize() != input.GetSize()) return false;
  if (temp.GetFormat() == input.GetFormat()) return true;
  // A plain NV12 input needs both the frame and the fields; the other two-plane inputs make do with any layout.
  return temp.IsNv12Format() && input.IsTwoPlaneFormat() && input.GetFormat() != Nv12;
}

}  // namespace

void Deinterlacer::ReleaseResources(Device& device) {
  for (auto& filter : m_filters) filter.ReleaseResources(device);
  ReleaseAll(device, m_cadenceFilter, m_motionEstimation, m_temp, m_secondTemp);
}

Surface* Deinterlacer::GetTempSurface(Device& device, const VideoProcessParamsBlt& blt) {
  const Surface& input = *blt.GetMainSample()->surface;
  if (!m_temp || !ServesAsTemporary(*m_temp, input)) {
    const SurfaceFormatId format = input.GetFormat() == P010 ? Nv12 : input.GetFormat();
    if (!ZYL_CHECK(m_temp.Ensure(device, input.GetSize(), format))) return nullptr;
  }
  // A surface that must stay tiled is still good for a filter that writes whole frames.
  if (m_temp->GetFormat() == Nv12Tiled) static_cast<void>(ChangeNv12Layout(device, *m_temp, Nv12Stacked));
  return m_temp.Get();
}

// No layout change follows here, so a tiled input gets a tiled surface.
Surface* Deinterlacer::Get2ndTempSurface(Device& device, const VideoProcessParamsBlt& blt) {
  ZYL_CHECK(m_secondTemp.EnsureLike(device, *blt.GetMainSample()->surface));
  return m_secondTemp.Get();
}

DeinterlaceMode Deinterlacer::SelectMode(const VideoProcessParamsBlt& blt, DeinterlaceMode requested) {
  const Surface& input = *blt.GetMainSample()->surface;
  const SurfaceFormatId format = input.IsNv12Format() ? Nv12 : input.GetFormat();

  // The cap keeps the result within the range that the table of filters is sized for.
  DeinterlaceMode mode = std::min({blt.effectiveMode, requested, DeinterlaceMode::EnhancedVectorAdaptive});
  // Each step down subtracts one, so the numeric order of the modes is also the order of fallback.
  // Weave ends the loop without being asked about.
  while (mode != DeinterlaceMode::Weave && !VpCapabilities::IsDeinterlaceModeSupported(mode, format)) {
    mode = DeinterlaceMode{static_cast<uint32_t>(mode) - 1};
  }
  return mode;
}

}  // namespace zyl
