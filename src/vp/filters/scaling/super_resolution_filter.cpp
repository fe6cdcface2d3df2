/*
 * Sharpens the 8-bit luma of a picture in compute stages and writes the outcome back into the same
 * surface. Execute settles the parameters, makes the buffers, runs the stages and leaves the
 * write-back to Present. The surface stays unchanged while the stages run, so a later stage can
 * read the first picture beside the handover of the stage before it. Each stage overwrites
 * m_result, from which the final pass makes the luma plane.
 */
#include "vp/filters/scaling/super_resolution_filter.h"

#include <algorithm>
#include <cmath>

#include "core/adapter/pavo_manager.h"
#include "core/blt/blt_srv.h"
#include "core/blt/csc_matrix.h"
#include "core/device.h"
#include "core/performance.h"
#include "gpu/launch.h"
#include "vp/filters/base/lazy_filter.h"
#include "vp/filters/base/tuning.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

constexpr int32_t kLevels = 10;
constexpr float kOvershoot = 0.25f;

// A row of gains serves one strength level and a column serves one stage. The last column of the
// first table is 0 throughout, which leaves out the third stage unless a tweak raises its gain.
struct StrengthTable {
  float gains[kLevels][3];
  float maxChange;
};

// The second serves small pictures that were enlarged more than twice.
constexpr StrengthTable kSuperResolutionParamTable[] = {
    {{{1, 1, 0},
      {1.5f, 1, 0},
      {2, 1, 0},
      {2.2f, 1.2f, 0},
      {2.5f, 1.5f, 0},
      {2.7f, 1.7f, 0},
      {3, 2, 0},
      {3.3f, 2.3f, 0},
      {3.6f, 2.6f, 0},
      {4, 3, 0}},
     12},
    {{{2, 2, 2}, {2, 3, 3}, {2, 4, 4}, {2, 5, 5}, {2, 6, 6}, {2, 7, 7}, {2, 8, 8}, {4, 9, 9}, {6, 10, 10}, {8, 12, 12}},
     64},
};

constexpr struct {
  ShaderId id;
  const char* gain;
  const char* overshoot;
  const char* maxChange;
} kStageNames[] = {
    {ShaderId::SuperResolutionFirst, "SuperResGain1", "SuperResOvershoot1", "SuperResMaxChange1"},
    {ShaderId::SuperResolutionSecond, "SuperResGain2", "SuperResOvershoot2", "SuperResMaxChange2"},
    {ShaderId::SuperResolutionThird, "SuperResGain3", "SuperResOvershoot3", "SuperResMaxChange3"},
};

SuperResolutionPicture PictureOf(const Surface& surface) {
  const Rect rect = Rect::Of(surface.GetSize());
  // A row is counted in words, rounded up, so that a width that is no multiple of kPixelsPerWord
  // still has its last pixels covered.
  return {{rect.right, rect.bottom},
          DivideRoundUp(rect.right, kPixelsPerWord),
          static_cast<int32_t>(surface.GetPlane()->GetPitch() / kPixelsPerWord)};
}

// A work buffer has an element for each pixel, and only grows.
Status AllocateTmpSurface(Device& device, WorkSurface& buffer, const Surface& picture, SurfaceFormatId format) {
  // The buffer is a single row, so its pitch shows how much it can hold. A smaller picture keeps
  // the larger buffer.
  const uint32_t count = AlignUp(picture.GetWidth(), kPixelsPerWord) * picture.GetHeight();
  return ToStatus((buffer && buffer->GetPlane()->GetPitch() >= count) || buffer.Ensure(device, {count, 1}, format));
}

Float2 LimitsOf(NominalRange range) {
  switch (range) {
    case NominalRange::Full: return {0, 255};
    case NominalRange::Reduced: return {48, 208};
    default: return {16, 235};
  }
}

enum class Strip { Left, Right, Centre };

// Half is rounded down and Right runs to the edge, so Right takes an odd column: a plane 1921 wide
// has Left 0 to 960, Centre 480 to 1440 and Right 960 to 1921. The plane's own width is used,
// which keeps the strips of a narrower chroma plane in line with the luma.
RectF RectOf(Strip strip, const Plane& plane) {
  const RectF whole = plane.GetRect();
  const auto half = std::floor(static_cast<float>(plane.GetWidth()) / 2);
  if (strip == Strip::Centre) return {half * 0.5f, 0, half * 1.5f, whole.bottom};
  return strip == Strip::Left ? RectF{0, 0, half, whole.bottom} : RectF{half, 0, whole.right, whole.bottom};
}

// A comparison display goes on even where a copy fails.
void CopyStrip(Device& device, uint32_t planeIndex, Surface& dst, Strip to, Surface& src, Strip from) {
  Plane& dstPlane = *dst.GetPlane(planeIndex);
  Plane& srcPlane = *src.GetPlane(planeIndex);
  static_cast<void>(
      device.GetBltSrv().BltPlane(device, dstPlane, srcPlane, RectOf(to, dstPlane), RectOf(from, srcPlane)));
}

}  // namespace

Status OldivarSuperResolutionFilter::Execute(Device& device, Surface& surface, float scale, NominalRange range) {
  const FilterScope scope(device, FilterId::SuperResolution);
  if (!surface.GetPlane()) return Status::Fail;
  if (surface.GetPlane()->GetBytesPerPixel() != 1) return Status::Ok;

  ChooseParameters(device, surface, scale);
  ZYL_TRY(AllocateResources(device, surface));
  // No stage would have written m_result, so presenting it would put stale contents over the
  // picture.
  if (m_stageCount == 0) return Status::Ok;

  // A third stage without gain is left out. Whichever stage then runs last has written m_result,
  // which is all that the final pass reads.
  const int32_t stages = m_strengths.back().gain > 0 ? m_stageCount : std::min(m_stageCount, kStages - 1);
  for (int32_t stage = 0; stage < stages; ++stage) ZYL_TRY(RunStage(device, surface, stage));
  return Present(device, surface, range);
}

void OldivarSuperResolutionFilter::ChooseParameters(const Device& device, const Surface& surface, float scale) {
  constexpr uint32_t kSmallWidth = 720;
  // The count is kept from call to call, so outside this mode the last value is the default that
  // the tweak may replace.
  if (CurrentMode(device, Capability::DetailEnhance) == mode::kDetailSuperResolution) m_stageCount = kStages;
  m_stageCount = std::clamp(Tweak(device, "SuperResStages", m_stageCount), 0, kStages);

  // The condition is the index of the table. A picture enlarged 2.5 times to a width of 700 takes
  // the second table; at a width of 1280 it takes the first.
  const StrengthTable& table = kSuperResolutionParamTable[scale > 2 && surface.GetWidth() <= kSmallWidth];
  // A strength of 3.9 becomes level 3, whose gains in the first table are 2, 1 and 0. A strength
  // of 0 is raised to 1 and 12 is held at 10, so level - 1 stays inside the table.
  const int32_t level = std::clamp(Truncate(device.GetPavoManager().GetSuperResolutionStrength()), 1, kLevels);
  for (int32_t stage = 0; stage < kStages; ++stage) {
    const auto& names = kStageNames[stage];
    m_strengths[stage] = {Tweak(device, names.gain, table.gains[level - 1][stage]),
                          Tweak(device, names.overshoot, kOvershoot), Tweak(device, names.maxChange, table.maxChange)};
  }
  m_display = Display{CurrentMode(device, Capability::DemoMode) != 0 ? 0 : Tweak(device, "SuperResDisplay", 0u)};
}

Status OldivarSuperResolutionFilter::AllocateResources(Device& device, const Surface& surface) {
  ZYL_TRY(AllocateTmpSurface(device, m_result, surface, SurfaceFormatId::Xrgb8888));
  ZYL_TRY(m_handovers[0].Allocate(device, surface));
  // The second stage writes this handover even where the third is left out for want of gain, so it
  // is needed from two stages on.
  if (m_stageCount > 1) ZYL_TRY(m_handovers[1].Allocate(device, surface));
  return ToStatus(m_display == Display::Normal || m_copy.EnsureLike(device, surface));
}

Status OldivarSuperResolutionFilter::RunStage(Device& device, const Surface& surface, int32_t stage) {
  const StageShape shape = kStageShapes[stage];
  const SuperResolutionPicture picture = PictureOf(surface);
  // Neighbouring groups share shape.overlap words, so a group moves on by its threads less the
  // overlap. With 64 threads and an overlap of 2, say, 480 words would take 478 / 62, rounded up
  // to 8 groups. A row no longer than the overlap still gets one group.
  const int32_t groups =
      std::max(DivideRoundUp(std::max(picture.words - shape.overlap, 0), kStageThreads - shape.overlap), 1);
  const int32_t rows = DivideRoundUp(picture.size.y, shape.rowsPerGroup);

  Pass& pass = m_stagePasses[stage];
  ZYL_TRY(FillBlockGridConstantBuffer(device, pass.grid, groups * kStageThreads, rows, GridHeader::kDimensions,
                                      kStageThreads, 1));
  ZYL_TRY(pass.constants.Write(device, StageConstants{picture, m_strengths[stage]}, shape.constantsOffset));

  // The order of this list matters: the result, the handover being written, the surface, then the
  // handover being read. The last stage writes no handover, so there the surface comes second
  // instead of fifth.
  DispatchCall call{.constants = {pass.grid.GetPlane(), pass.constants.GetPlane()},
                    .buffers = {Writes(*m_result)},
                    .groups = {static_cast<uint32_t>(groups), static_cast<uint32_t>(rows)},
                    .threads = {kStageThreads, 1},
                    .jobTags = {job_tag::kSuperResolution}};
  const auto bind = [&](const Handover& handover, auto access) {
    for (const WorkSurface* pBuffer : {&handover.luma, &handover.low, &handover.high})
      call.buffers.push_back(access(**pBuffer, (*pBuffer)->GetPlane()->GetBytesPerPixel(), {}));
  };
  if (stage + 1 < kStages) bind(m_handovers[stage], Writes);
  call.buffers.push_back(Reads(surface, 1));
  if (stage > 0) bind(m_handovers[stage - 1], Reads);
  return Dispatch(device, kStageNames[stage].id, call);
}

Status OldivarSuperResolutionFilter::RunFinalPass(Device& device, const Surface& dest, NominalRange range) {
  const SuperResolutionPicture picture = PictureOf(dest);
  // The rows are laid end to end in one dimension, so a group may end one row and begin the next:
  // 480 words by 1080 rows make 518400 threads.
  const int32_t groups = DivideRoundUp(picture.words * picture.size.y, kStageThreads);
  ZYL_TRY(FillBlockGridConstantBuffer(device, m_finalPass.grid, groups * kStageThreads, 1, GridHeader::kDimensions,
                                      kStageThreads, 1));
  ZYL_TRY(m_finalPass.constants.Write(device, OutputConstants{picture, LimitsOf(range)}, OutputConstants::kOffset));
  return Dispatch(device, ShaderId::SuperResolutionOutput,
                  {.constants = {m_finalPass.grid.GetPlane(), m_finalPass.constants.GetPlane()},
                   .buffers = {Writes(dest, 1), Reads(*m_result)},
                   .groups = {static_cast<uint32_t>(groups)},
                   .threads = {kStageThreads, 1},
                   .jobTags = {job_tag::kSuperResolution}});
}

// The comparison displays keep unprocessed luma in one half of the surface. Chroma is not
// sharpened, but it must follow wherever luma moves to another place.
Status OldivarSuperResolutionFilter::Present(Device& device, Surface& surface, NominalRange range) {
  using enum Strip;
  const auto luma = [&](Surface& dst, Strip to, Surface& src, Strip from) { CopyStrip(device, 0, dst, to, src, from); };
  const auto chroma = [&](Surface& dst, Strip to, Surface& src, Strip from) {
    for (uint32_t plane = 1; src.GetPlane(plane); ++plane) CopyStrip(device, plane, dst, to, src, from);
  };

  switch (m_display) {
    case Display::Normal: return RunFinalPass(device, surface, range);
    case Display::RightHalf:
      ZYL_TRY(RunFinalPass(device, *m_copy, range));
      luma(surface, Right, *m_copy, Right);
      break;
    case Display::LeftBesideItself:
      ZYL_TRY(RunFinalPass(device, *m_copy, range));
      luma(surface, Right, *m_copy, Left);
      chroma(surface, Right, surface, Left);
      break;
    case Display::RightBesideItself:
      // The unprocessed right half is saved first, because the final pass overwrites the luma of
      // the whole surface.
      luma(*m_copy, Left, surface, Right);
      ZYL_TRY(RunFinalPass(device, surface, range));
      luma(surface, Left, *m_copy, Left);
      chroma(surface, Left, surface, Right);
      break;
    case Display::CentreBesideItself:
      // Centre overlaps both halves, so it goes through the copy: writing the left half directly
      // would change part of its own source. The saved luma must be back in the surface before the
      // final pass, which overwrites the luma of the copy.
      luma(*m_copy, Left, surface, Centre);
      chroma(*m_copy, Left, surface, Centre);
      luma(surface, Left, *m_copy, Left);
      chroma(surface, Left, *m_copy, Left);
      chroma(surface, Right, *m_copy, Left);
      ZYL_TRY(RunFinalPass(device, *m_copy, range));
      luma(surface, Right, *m_copy, Centre);
      break;
  }
  return Status::Ok;
}

void OldivarSuperResolutionFilter::ReleaseResources(Device& device) {
  for (Pass& pass : m_stagePasses) pass.ReleaseResources(device);
  for (Handover& handover : m_handovers) handover.ReleaseResources(device);
  ReleaseAll(device, m_finalPass, m_result, m_copy);
}

void OldivarSuperResolutionFilter::Pass::ReleaseResources(Device& device) { ReleaseAll(device, grid, constants); }

Status OldivarSuperResolutionFilter::Handover::Allocate(Device& device, const Surface& picture) {
  ZYL_TRY(AllocateTmpSurface(device, luma, picture, SurfaceFormatId::Xrgb8888));
  ZYL_TRY(AllocateTmpSurface(device, low, picture, SurfaceFormatId::X8));
  return AllocateTmpSurface(device, high, picture, SurfaceFormatId::X8);
}

void OldivarSuperResolutionFilter::Handover::ReleaseResources(Device& device) { ReleaseAll(device, luma, low, high); }

}  // namespace zyl
