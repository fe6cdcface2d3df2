// From the queues of a frame to the passes that the back end draws.
#include <algorithm>
#include <cmath>

#include "core/blt/blt_srv.h"
#include "core/caps/cap_manager.h"
#include "core/caps/cm_strategy.h"
#include "core/device.h"
#include "core/factory.h"
#include "runtime/settings.h"
#include "vp/compositor/pcom.h"
#include "vp/compositor/rectangles.h"
#include "vp/filters/base/tuning.h"

namespace zyl {
namespace {

using enum PcomResult;
using enum PcomPlaneKind;

PcomResult ToResult(Status status) { return status == Status::Ok ? Ok : Fail; }

// The pointer leads into the queue itself, so ProcessVideo's changes reach the planes that are
// composed. It holds only until the queue is next added to.
PcomQueueNode* FirstOf(PcomPlaneQueue& queue, PcomPlaneKind kind) {
  const auto found = std::ranges::find(queue, kind, &PcomQueueNode::kind);
  return found == queue.end() ? nullptr : &*found;
}

void MapQueue(PcomPlaneQueue& queue, const RectF& from, const RectF& to) {
  const Rect shift = Truncate(to.Moved(-from.left, -from.top));
  for (PcomQueueNode& node : queue) {
    const RectF scaled = ToRectF(node.dstRect).Scaled(to.Width() / from.Width(), to.Height() / from.Height());
    node.dstRect = Truncate(scaled).Moved(shift.left, shift.top);
  }
}

// Tells the engine that made the picture, if one did, what it has become.
void ReportRole(Device& device, const Surface& surface, PcomPlaneKind kind) {
  constexpr uint32_t kSubVideoRole = 1, kMainVideoRole = 2;
  // A surface without a record, such as one no engine of ours wrote, is passed over.
  if (const auto* record = surface.Records().Find<VpOutputRecord>())
    device.GetValueList().ListUpdateValue(record->engineId, kind == MainVideo ? kMainVideoRole : kSubVideoRole);
}

// Each plane as a block of its own, at its place in the target.
std::vector<PcomBlock> OneBlockPerPlane(const PcomPlaneQueue& queue, Size target, uint32_t displayRotation) {
  std::vector<PcomBlock> blocks;
  for (const PcomQueueNode& node : queue) {
    if (node.dstRect.IsEmpty()) continue;
    // The block points at the node in the caller's queue, so that queue must not change until the
    // passes are planned. Only the destination is turned; the source stays in the surface's own
    // coordinates.
    blocks.push_back(
        {RotatedRectangle(ToRectF(node.dstRect), target, displayRotation), {{&node, ToRectF(node.srcRect)}}});
  }
  return blocks;
}

uint32_t CadenceCodeOf(uint32_t cadence) {
  constexpr uint32_t k24In60 = 2460, k30In60 = 3060;
  const CadenceState state = CadenceStateOf(cadence);
  return state == CadenceState::ThreeTwo ? k24In60 : state == CadenceState::TwoTwo ? k30In60 : 0;
}

}  // namespace

PcomResult Pcom::ComposeFrame(Device& device) {
  if (m_stereoFormat == PcomStereoFormat::None) return ComposeView(device, 0, *m_pTarget, m_targetRect);

  // A frame that names one view shows it to both eyes.
  size_t second = m_beginFlags & pcom_begin::kView0 ? 0 : 1;
  size_t first = m_beginFlags & pcom_begin::kView1 ? 1 : second;
  if (m_beginFlags & pcom_begin::kSwapViews) std::swap(first, second);
  if (!IsFrameSequential(m_stereoFormat)) return ComposePackedViews(device, first, second);

  // Without a ring both eyes are drawn into m_pTarget. The second target is checked before the
  // first eye is drawn, so a missing back buffer leaves the frame untouched.
  Surface* secondTarget = m_ring ? m_ring->GetBackBuffer(1) : m_pTarget;
  if (!secondTarget) return Fail;
  ZYL_TRY(ComposeView(device, first, *m_pTarget, m_targetRect));
  return ComposeView(device, second, *secondTarget, m_targetRect);
}

PcomResult Pcom::ComposePackedViews(Device& device, size_t first, size_t second) {
  const Factory& factory = device.GetFactory();
  const bool anaglyph = m_stereoFormat == PcomStereoFormat::Anaglyph;
  // Only the filter that the format needs is made, at first use, and kept. Doing it first means a
  // failure costs no composition.
  if (anaglyph ? !m_anaglyphFilter.GetOrCreate([&] { return factory.CreateAnaglyphFilter(device); })
               : !m_composeViewsFilter.GetOrCreate([&] { return factory.CreateComposeViewsFilter(device); })) {
    return OutOfMemory;
  }

  // The views are composed at the same place in their own surfaces as the result has in the
  // target, hence one origin for both.
  const PointF origin{m_targetRect.left, m_targetRect.top};
  const StereoPair pair{*m_stereoViewSurfaces[0], *m_stereoViewSurfaces[1], origin, origin};
  // Both eyes have to be complete before a filter merges them into m_pTarget.
  ZYL_TRY(ComposeView(device, first, pair.left, m_targetRect));
  ZYL_TRY(ComposeView(device, second, pair.right, m_targetRect));
  if (anaglyph) return ToResult(m_anaglyphFilter->Execute(device, *m_pTarget, pair, m_targetRect));

  using Layout = ComposeViewsFilter::Layout;
  // Whatever is neither row nor column interleaved is laid out as a checkerboard.
  const Layout layout = m_stereoFormat == PcomStereoFormat::RowInterleaved      ? Layout::Rows
                        : m_stereoFormat == PcomStereoFormat::ColumnInterleaved ? Layout::Columns
                                                                                : Layout::Checkerboard;
  return ToResult(m_composeViewsFilter->Execute(device, *m_pTarget, pair, m_targetRect, layout));
}

PcomResult Pcom::ComposeView(Device& device, size_t view, Surface& target, RectF rect) {
  const bool tossed = device.GetBltProfilingSettings().tossPoints & BltProfilingSettings::kTossComposition;
  if (tossed || rect.IsEmpty()) return Ok;

  PcomPlaneQueue queue = m_views[view];  // a copy, as both eyes may see this view
  // An empty view is still painted, with colour 0, so the target does not keep its old content. It
  // is added before MapQueue so that it moves with the view.
  if (queue.empty()) queue.push_back(PcomQueueNode::Background(m_outputRect, 0));
  if (view == 1) rect = rect.Moved(0, static_cast<float>(target.Traits().rightViewOffset));
  MapQueue(queue, m_targetRect, rect);

  DecodeSyncScope decodeSync(device);
  for (PcomQueueNode& node : queue) {
    if (node.surface) node.surface->InvalidateShadowOnWrite(device, gpu_access::kRead);
    if (!node.IsVideo()) continue;
    const ProcAmp* procAmp = node.procAmp ? &*node.procAmp : nullptr;
    // Rebuilt from its colour space at each composition, so that a control panel setting changed
    // after queueing still counts.
    node.yuvMatrix = CscMatrix(device, node.yuvMatrix.colorSpace, procAmp, ProcAmpSource::ControlPanel);
    decodeSync.WaitForDecode(*node.surface);
  }

  PcomQueueNode* mainVideo = FirstOf(queue, MainVideo);
  // Comes after the waits above, since the processor reads the decoded pictures. The main video
  // has a processor for each view, while the sub-video uses the same one whichever view is
  // composed.
  if (mainVideo) ZYL_TRY(ProcessVideo(device, *mainVideo, view));
  if (PcomQueueNode* subVideo = FirstOf(queue, SubVideo)) ZYL_TRY(ProcessVideo(device, *subVideo, kSubVideoProcessor));
  // Has to precede ComposeQueue, where AnnounceWork reports m_frameRate and where a translucent
  // main video changes its kind.
  NoteFrameRate(mainVideo);

  const PcomOutputColors colors;
  // The frame's target is written in m_outputFormat, which may differ from the surface's own; a
  // stereo view surface is written in its own format.
  return ComposeQueue(device, {target, &target == m_pTarget ? m_outputFormat : target.GetFormat(), colors}, rect,
                      queue);
}

PcomResult Pcom::ProcessVideo(Device& device, PcomQueueNode& node, size_t processor) {
  const bool isLaced = node.field != SampleIndex::Frame;
  if (!m_videoProcessors[processor] || !node.surface->IsYuvFormat()) return Ok;
  // A single field goes to the processor regardless, as it has to become a frame. A progressive
  // picture goes only if some processing is active.
  if (!isLaced && !device.GetCapManager().IsVideoProcessingActive()) return Ok;
  // Reported ahead of the next test, so that a picture processed earlier still learns its present
  // role.
  ReportRole(device, *node.surface, node.kind);
  if (IsProcessed(*node.surface)) return Ok;

  const bool isMain = node.kind == MainVideo;
  const std::optional<uint32_t> forcedOdd = device.GetRegistry().Get(Setting::PcomForceFieldSelection);
  // The setting replaces the field that counts as odd, for the main video alone; otherwise that is
  // the bottom field.
  const SampleIndex oddField = isMain && forcedOdd ? SampleIndex{*forcedOdd} : SampleIndex::BottomField;
  const PCOMVideoProcessor::Input input{.surface = *node.surface,
                                        .times = node.times,
                                        .isLaced = isLaced,
                                        .isOddField = node.field == oddField,
                                        .cadence = isMain ? node.cadence : 0,
                                        .frcStrength = isMain ? m_frcStrength : 0};
  ZYL_TRY(m_videoProcessors[processor]->Process(device, input, node.surface));
  // Process has put its result into node.surface, so this second report is about the new picture.
  ReportRole(device, *node.surface, node.kind);
  // The result is a whole frame; leaving the field set would have the composition sample it as
  // one. The node is in ComposeView's copy, so the queued plane keeps its field.
  node.field = SampleIndex::Frame;
  return Ok;
}

void Pcom::NoteFrameRate(const PcomQueueNode* mainVideo) {
  // True only for the composition that brings a new rate. From a stored 60, rates of 24, 24, 0 and
  // 60 give true, false, false, true; a missing video or a rate of 0 leaves the stored one in
  // place.
  m_frameRateChanged = mainVideo && mainVideo->frameRate > 0 && mainVideo->frameRate != m_frameRate;
  if (m_frameRateChanged) m_frameRate = mainVideo->frameRate;
}

PcomResult Pcom::ComposeQueue(Device& device, const PcomOutput& output, const RectF& rect, PcomPlaneQueue& queue) {
  const std::optional<Composition::Output> kind = OutputKindOf(output.format);
  if (!kind || !output.surface.GetPlane() || ConvertStackedPlane(device, queue) != Status::Ok) return Fail;
  // A translucent main video counts as a sub-video from here on, so AnnounceWork adds its area to
  // the other planes. The nodes are settled before blocks are made of them.
  for (PcomQueueNode& node : queue)
    if (node.kind == MainVideo && node.alpha != kOpaqueAlpha) node.kind = SubVideo;

  // Blocks are used only for an unturned display and a queue that can be cut into them. Otherwise,
  // or if the setting asks for it, the planes are drawn one by one in queue order.
  const bool planeByPlane = QuarterTurns(m_displayRotation) != 0 || !CanBuildBlocks(queue, rect) ||
                            device.GetRegistryValue(Setting::VForcePCOMMultipass) == 1;
  // Declared out here because `blocks` may refer to it until the passes are planned.
  std::vector<PcomBlock> planes;
  if (planeByPlane) planes = OneBlockPerPlane(queue, output.surface.GetSize(), m_displayRotation);
  const std::span<const PcomBlock> blocks =
      planeByPlane ? std::span<const PcomBlock>(planes) : m_blocks.BlocksOf(queue);
  AnnounceWork(device, blocks);

  PassPlanner planner(output, *kind, m_backEnd.canDraw);
  for (const PcomBlock& block : blocks)
    ZYL_TRY(ToResult(planeByPlane ? planner.AddPlane(block) : planner.AddBlock(block)));
  // Left until planning has succeeded, just ahead of the drawing that changes the surface.
  output.surface.InvalidateShadowOnWrite(device, gpu_access::kWrite);
  return ToResult(DrawPasses(device, output, planner.GetPasses()));
}

// A stacked surface has no frame to sample, so its fields are woven into a copy.
Status Pcom::ConvertStackedPlane(Device& device, PcomPlaneQueue& queue) {
  // Counts the copies taken in this call, as two stacked planes must not share one. If the first
  // and third of three planes are stacked, they get copies 0 and 1. The list grows when it runs
  // out and serves later calls again.
  size_t used = 0;
  for (PcomQueueNode& node : queue) {
    if (!node.surface || node.surface->GetFormat() != SurfaceFormatId::Nv12Stacked) continue;
    if (used == m_stackedCopies.size()) m_stackedCopies.emplace_back();
    Surface* copy = m_stackedCopies[used++].Ensure(device, node.surface->GetSize(), SurfaceFormatId::Nv12Tiled);
    if (!copy) return Status::OutOfMemory;
    ZYL_TRY(device.GetBltSrv().Copy(device, *copy, *node.surface));
    node.surface = copy;
    // The copy holds both fields woven together, so it is sampled as a frame even if the plane had
    // named one field.
    node.field = SampleIndex::Frame;
  }
  return Status::Ok;
}

void Pcom::AnnounceWork(Device& device, std::span<const PcomBlock> blocks) const {
  // A mirrored plane's source runs backward and has a negative width or height, which would
  // otherwise subtract from the sum.
  const auto areaOf = [](const RectF& rect) { return std::abs(rect.Width() * rect.Height()); };
  PcomStreamInfo info{.stereo = m_stereoFormat != PcomStereoFormat::None,
                      .stereoFormat = static_cast<uint32_t>(m_stereoFormat),
                      .frameRate = m_frameRate};
  for (const PcomBlock& block : blocks) {
    // Source areas are added for each member, the block's own area once for each sort. A 100x100
    // block with a main video and two graphics planes adds 10000 to either block area, not 20000
    // to the second.
    bool hasVideo = false, hasOther = false;
    for (const auto& [node, source] : block.members) {
      const bool isMain = node->kind == MainVideo;
      (isMain ? hasVideo : hasOther) = true;
      (isMain ? info.videoSourceArea : info.otherSourceArea) += areaOf(source);
      if (!isMain) continue;
      // ProcessVideo sets the field of a processed picture to Frame, so its record is asked first
      // whether it came from fields. The node's field answers only for a picture without a record.
      const auto* record = node->surface->Records().Find<VpOutputRecord>();
      info.interlaced = record ? record->multiSample : node->field != SampleIndex::Frame;
      info.cadenceCode = CadenceCodeOf(node->cadence);
    }
    if (hasVideo) info.videoBlockArea += areaOf(block.rect);
    if (hasOther) info.otherBlockArea += areaOf(block.rect);
  }
  device.GetCmStrategy().SetStreamInfoPCOM(device, info);
}

}  // namespace zyl
