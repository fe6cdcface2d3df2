/*
 * Turns one field of an overlay's source into a full frame in an output surface of its own.
 * Initialize picks the mode and creates the engine, the reference surfaces and the output, and
 * must succeed before Deinterlace is called. The modes above Bob work from copies of recent
 * sources, which Remember keeps in a ring, and the source alone is used until that ring is full.
 */
#include "host/d3d9/overlay/overlay_deinterlacer.h"

#include <algorithm>

#include "core/blt/blt_srv.h"
#include "core/caps/cap_manager.h"
#include "core/caps/cm_strategy.h"
#include "core/device.h"
#include "core/surface/surface_srv.h"
#include "host/d3d9/vp/video_process_vista.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

using enum DeinterlaceMode;

constexpr uint32_t kMostReferences = 3;

// Falls from the best mode to the plainest. The two best need a YV12 or NV12 source, and Weave,
// the last resort, is what IsOn reports as off.
DeinterlaceMode ChooseMode(const Device& device, const Surface& source) {
  const uint32_t modes = device.GetCapManager().QueryCurrent(Capability::Deinterlace);
  const bool planar = source.GetFormat() == SurfaceFormatId::Yv12 || source.IsNv12Format();
  if (planar && modes & mode::kDeinterlaceDirMotionAdaptive) return VectorAdaptive;
  if (planar && modes & mode::kDeinterlaceMotionAdaptive) return MotionAdaptive;
  if (modes & mode::kDeinterlaceAdaptive) return Adaptive;
  return modes & mode::kDeinterlaceBob ? Bob : Weave;
}

// Source and destination rectangles are equal, so the sample itself asks for no scaling.
VideoSample SampleOf(Surface& surface) {
  return {.surface = &surface,
          .srcRect = surface.GetRect(),
          .dstRect = surface.GetRect(),
          .format = {.kind = SampleKind::TopFieldFirst}};
}

}  // namespace

// Destroying the engine takes a device, which a destructor does not have, so ReleaseEngine must
// come first.
OverlayDeinterlacer::~OverlayDeinterlacer() { ZYL_CHECK(!m_pEngine); }

Status OverlayDeinterlacer::Initialize(Device& device, const Surface& source, SurfaceFormatId overlayFormat) {
  m_mode = ChooseMode(device, source);
  m_pEngine = CreateVideoProcessEngine(device, {source, overlayFormat, ToUnderlying(m_mode)});
  if (!m_pEngine) return Status::Fail;

  const auto make = [&] { return MakeSurface(device, source.GetWidth(), source.GetHeight(), source.GetFormat()); };
  // The number of the mode doubles as the number of references it needs, capped at three: mode 2
  // would get two surfaces, mode 5 three.
  while (m_references.size() < std::min(ToUnderlying(m_mode), kMostReferences))
    if (!m_references.emplace_back(make())) return Status::Fail;
  m_pOutput = make();
  return ToStatus(m_pOutput != nullptr);
}

void OverlayDeinterlacer::ReleaseEngine(Device& device) { DestroyVideoProcessEngine(device, m_pEngine); }

void OverlayDeinterlacer::ForgetReferences() {
  // The surfaces stay allocated and merely count as empty. Clearing the last source makes the next
  // one be copied even if it is the same surface.
  m_referenceCount = 0;
  m_pLastSource = nullptr;
}

Status OverlayDeinterlacer::Remember(Device& device, Surface& source) {
  // Moves the oldest surface to the back, where the copy overwrites it, so no allocation is needed
  // per frame. The list must not be empty. If the copy fails, the count does not rise.
  std::rotate(m_references.begin(), m_references.begin() + 1, m_references.end());
  ZYL_TRY(device.GetBltSrv().Copy(device, *m_references.back(), source));
  m_referenceCount = std::min(m_referenceCount + 1, m_references.size());
  return Status::Ok;
}

Status OverlayDeinterlacer::Deinterlace(Device& device, Surface& source, bool bottomField) {
  // A source that comes twice running, as for its second field, is already held and is not copied
  // again. The last source is noted only once the references are full; until then every call in
  // these modes copies.
  if (m_mode > Bob && &source != m_pLastSource) ZYL_TRY(Remember(device, source));

  FixedList<VideoSample, kMostReferences> samples;
  // Bob never remembers anything, so its count stays 0 and it works from the source directly.
  if (m_referenceCount < m_references.size()) {
    samples.push_back(SampleOf(source));
  } else {
    for (const SurfacePtr& pReference : m_references) samples.push_back(SampleOf(*pReference));
    m_pLastSource = &source;
  }

  VideoProcessParamsBlt params;
  params.requestedMode = m_mode;
  // The samples are all labelled top field first; bottomField says which field this frame is made
  // for.
  ZYL_TRY(params.InitFromSamples({samples.data(), samples.size()}, bottomField));
  device.GetCmStrategy().SetStreamInfoDX9(device, params, *m_pOutput);
  ZYL_TRY(m_pEngine->SetDestination(m_pOutput.get()));
  return m_pEngine->Blt(device, params);
}

}  // namespace zyl
