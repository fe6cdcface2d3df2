// Takes the plane records of a Direct3D 9 application, or of a self-test, into a view's queue.
#include <algorithm>

#include "core/adapter/pavo_manager.h"
#include "core/blt/blt_srv.h"
#include "core/device.h"
#include "vp/compositor/pcom.h"
#include "vp/compositor/rectangles.h"
#include "vp/filters/base/tuning.h"

namespace zyl {
namespace {

using enum PcomResult;
using enum PcomPlaneKind;

constexpr Size kStandardDefinition = {720, 480};

// The control panel's range overrides the application's.
void CompleteColorDescription(Device& device, PcomPlaneRecord& record) {
  // Without a colour description the source rectangle decides: one that IsHighDefinitionArea
  // accepts gets Bt709, another Bt601, both at full range. Setting the flag makes the record read
  // as described. QueuePlane passes its own copy, so the application's record is not changed.
  if (!(record.flags & pcom_plane::kColorSpace)) {
    const bool large = IsHighDefinitionArea(ToRectF(ToRect(record.srcRect)));
    record.colorStandard = large ? PcomColorStandard::Bt709 : PcomColorStandard::Bt601;
    record.colorRange = PcomColorRange::Full;
    record.flags |= pcom_plane::kColorSpace;
  }
  const DynamicRangeMode panel = device.GetPavoManager().GetDynamicRangeMode();
  if (HasMode(device, Capability::ColorRange) && panel != DynamicRangeMode::NotSet)
    record.colorRange = panel == DynamicRangeMode::Full ? PcomColorRange::Studio : PcomColorRange::Full;
}

// QueuePlane has turned SystemMemory into Graphics before this runs. A record without a surface
// passes only as a solid Graphics plane, and one whose surface was not resolved is refused. The
// last comparison relies on the video kinds being declared ahead of Graphics.
bool IsValid(const PcomPlaneRecord& record, const Surface* surface) {
  if (record.surface == 0) return record.planeKind == Graphics && record.flags & pcom_plane::kSolid;
  if (!surface) return false;
  if (record.planeKind == Graphics) return IsRgb32Format(surface->GetFormat());
  return record.planeKind < Graphics && (surface->IsYuvFormat() || surface->IsNv12Format());
}

// Hands back a copy, not a pointer, because QueueSubRects goes on to push onto the same queue.
std::optional<PcomQueueNode> LastOfCaller(const PcomPlaneQueue& queue, PcomPlaneKind kind) {
  const auto found =
      std::find_if(queue.rbegin(), queue.rend(), [&](const auto& node) { return node.kind == kind && !node.derived; });
  return found == queue.rend() ? std::nullopt : std::optional(*found);
}

}  // namespace

PcomResult Pcom::QueuePlanes(Device& device, const PcomPlaneRequest& request, std::span<Surface* const> surfaces,
                             uint32_t view) {
  if (request.size != sizeof request) return InvalidArgument;
  if (m_state != State::FrameBegun && m_state != State::PlanesQueued) return Fail;
  const uint32_t count = request.planeCount;
  if (count == 0 || count > PcomPlaneRequest::kMaxPlanes || view >= kViews) return InvalidArgument;

  const std::span records(request.views[view], count);
  // Slots past the end of `surfaces` start as null, which IsValid refuses for a record that names
  // a surface.
  std::array<Surface*, PcomPlaneRequest::kMaxPlanes> resolved{};
  std::copy_n(surfaces.begin(), std::min<size_t>(surfaces.size(), count), resolved.begin());
  // Has to come before the loop: QueuePlane treats a system memory record as Graphics and so
  // expects a surface for it in `resolved`.
  ZYL_TRY(m_systemPlanes.LoadSystemMemoryPlanes(device, records, resolved));
  for (uint32_t i = 0; i < count; ++i)
    ZYL_TRY(QueuePlane(device, records[i], records[i].surface != 0 ? resolved[i] : nullptr, m_views[view]));
  m_state = State::PlanesQueued;
  return Ok;
}

PcomResult Pcom::QueuePlane(Device& device, PcomPlaneRecord record, Surface* surface, PcomPlaneQueue& queue) {
  if (record.planeKind == SystemMemory) record.planeKind = Graphics;
  if (!IsValid(record, surface)) return InvalidArgument;
  if (record.planeKind != Graphics) CompleteColorDescription(device, record);

  PcomQueueNode node = PcomQueueNode::FromRecord(device, record, surface);
  // A plane that would not show is accepted without being queued, and its sub-rectangles are
  // skipped with it.
  if (node.alpha == 0 || !ClipToOutput(node, node.dstRect)) return Ok;
  node.rotation = m_displayRotation;
  if (surface) MarkForComposition(*surface);
  if (record.options & pcom_plane::kShrinkToStandardDefinition) ZYL_TRY(ShrinkToStandardDefinition(device, node));

  const bool coversOutput = node.alpha == kOpaqueAlpha && ToRectF(node.dstRect).Contains(m_outputRect);
  if (queue.empty() && !coversOutput) queue.push_back(PcomQueueNode::Background(m_outputRect, node.fillColor));
  queue.push_back(node);
  return record.flags & pcom_plane::kSubRects ? QueueSubRects(record, queue) : Ok;
}

// Cuts the plane down to what of `wanted` lies on the output. False when nothing does.
bool Pcom::ClipToOutput(PcomQueueNode& node, const Rect& wanted) const {
  // `wanted` may be node.dstRect itself, so it is read before that is overwritten. The source is
  // cut in proportion, from the old destination: source 0 to 1920 shown at -100 to 860 becomes 200
  // to 1920 once the destination starts at 0.
  const Rect visible = ClampRectangle2Rectangle(wanted, m_outputRect);
  node.srcRect = UpdateSrcRectangle(node.srcRect, node.dstRect, visible);
  node.dstRect = visible;
  return !visible.IsEmpty();
}

// There is one copy, for the first plane of a frame that asks.
PcomResult Pcom::ShrinkToStandardDefinition(Device& device, PcomQueueNode& node) {
  if (node.kind != MainVideo) return InvalidArgument;
  // A later plane that asks still succeeds, but keeps its own surface.
  if (m_sdCopyTaken) return Ok;
  Surface* copy = m_sdCopy.Ensure(device, kStandardDefinition, node.surface->GetFormat());
  if (!copy || device.GetBltSrv().Copy(device, *copy, *node.surface) != Status::Ok) return OutOfMemory;

  // The whole surface was scaled, so the rectangle is scaled likewise: from 1920x1080, (960, 540,
  // 1920, 1080) becomes (360, 240, 720, 480). This needs the old surface's size, hence its place
  // before the swap.
  node.srcRect = UpdateSrcRectangle(Rect::Of(kStandardDefinition), Rect::Of(node.surface->GetSize()), node.srcRect);
  node.surface = copy;
  m_sdCopyTaken = true;
  return Ok;
}

PcomResult Pcom::QueueSubRects(const PcomPlaneRecord& record, PcomPlaneQueue& queue) const {
  if (record.subRectCount > PcomPlaneRecord::kMaxSubRects) return InvalidArgument;
  const auto queueCopy = [&](PcomPlaneKind kind, const PcomRect& window) {
    std::optional<PcomQueueNode> copy = LastOfCaller(queue, kind);
    if (!copy) return InvalidArgument;
    // LastOfCaller skips derived nodes, so the next window is again cut from the caller's plane
    // and not from this copy.
    copy->derived = true;
    if (ClipToOutput(*copy, ToRect(window))) queue.push_back(*copy);
    return Ok;
  };
  for (const auto& [source, window] : std::span(record.subRects, record.subRectCount)) {
    // BothVideos queues two copies, the main video first and the sub-video after it. A source
    // above BothVideos queues nothing and is no error.
    if (source <= PcomSubRect::Source::BothVideos) ZYL_TRY(queueCopy(MainVideo, window));
    if (source == PcomSubRect::Source::BothVideos) ZYL_TRY(queueCopy(SubVideo, window));
  }
  return Ok;
}

PcomResult Pcom::AddPlanes(Device& device, std::span<const PcomPlaneRecord> records, std::span<Surface* const> surfaces,
                           Surface& target, const RectF& rect) {
  if (surfaces.size() < records.size()) return Fail;
  PcomPlaneQueue queue;
  for (size_t i = 0; i < records.size(); ++i) {
    if (!surfaces[i]) return Fail;
    queue.push_back(PcomQueueNode::FromRecord(device, records[i], surfaces[i]));
  }
  // ComposeQueue turns its planes by this member, so it is cleared to draw the records upright.
  m_displayRotation = 0;
  const PcomOutputColors colors;
  return ComposeQueue(device, {target, target.GetFormat(), colors}, rect, queue);
}

}  // namespace zyl
