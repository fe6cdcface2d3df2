/*
 * Softens block edges in two steps that share maps with one element to a block. ExecuteDetectors
 * picks a strength, from a setting or from a measured and smoothed blockiness, then fills maps of
 * edge flags and weights from the luma. ExecuteRemovers copies luma and chroma to the output and,
 * if a strength was chosen, filters the output in place with those maps, first the vertical pass,
 * then the horizontal. Both begin with AllocateDBResources, which rebuilds everything when the
 * size changes, so both need a rectangle of the same size for the maps to reach the removers.
 */
#include "vp/filters/noise/deblocking_filter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <tuple>

#include "core/adapter/pavo_manager.h"
#include "core/caps/cap_manager.h"
#include "core/device.h"
#include "core/performance.h"
#include "gpu/launch.h"
#include "vp/filters/base/lazy_filter.h"
#include "vp/filters/base/tuning.h"
#include "vp/qad_visualizer.h"

namespace zyl {
namespace {

constexpr uint32_t kFeatureFlagBlockiness = 0x4;

// Planes are bound to the shaders as arrays of 32-bit words, so pitches are counted in words too:
// 2048 bytes make 512.
uint32_t Words(const Plane& plane) { return plane.GetPitchInFormat(PlaneFormat::R32); }
uint32_t WordCount(const Plane& plane) { return Words(plane) * plane.GetHeight(); }

DispatchCall BlockPass(const ConstantBuffer& grid, const ConstantBuffer& constants, uint32_t groupsX,
                       uint32_t groupsY) {
  return {.constants = {grid.GetPlane(), constants.GetPlane()},
          .groups = {groupsX, groupsY},
          .threads = {8, 8},
          .jobTags = {job_tag::kDeblocking}};
}

// A map is a single row with one word to a block, so its width is its element count, without the
// padding of the pitch.
Buffer ReadsMap(const WorkSurface& map) { return Reads(*map, 4, map->GetWidth()); }
Buffer WritesMap(const WorkSurface& map) { return Writes(*map, 4, map->GetWidth()); }

}  // namespace

// Derives the sizes that the maps, grids and constants are built from. For 10, 0 to 1910, 1080 the
// sides widen to 8 and 1912, so the width is 1904 and there are 238 x 135 blocks in 30 x 17
// groups. The copy takes 476 words across, hence 60 x 135 groups, and rows256 is 1280.
MoravelDeblockingFilter::Geometry MoravelDeblockingFilter::Geometry::Of(const RectF& rect) {
  Geometry g;
  // The clamp comes before the cast because a negative float has no defined value as an unsigned
  // integer. With 0 as its first argument, std::max also turns NaN into 0.
  const auto left = static_cast<uint32_t>(std::max(0.0f, std::trunc(rect.left)));
  const auto right = static_cast<uint32_t>(std::max(0.0f, std::trunc(rect.right)));
  g.left = left;
  g.top = static_cast<uint32_t>(std::max(0.0f, std::trunc(rect.top)));
  g.right = right;
  g.bottom = static_cast<uint32_t>(std::max(0.0f, std::trunc(rect.bottom)));
  // The minimum keeps an inverted rectangle from wrapping round: with left 100 and right 0 the
  // width is 0.
  g.width = ((right + 3) & ~3u) - std::min((left & ~3u), (right + 3) & ~3u);
  g.height = static_cast<uint32_t>(std::max(0.0f, std::trunc(rect.bottom - rect.top)));
  // Blocks are rounded down and groups up, so a partial block at the right or bottom has no map
  // element, while a partly filled group is still dispatched.
  g.blocksAcross = g.width >> 3;
  g.blocksDown = g.height >> 3;
  g.groupsX = (g.blocksAcross + 7) >> 3;
  g.groupsY = (g.blocksDown + 7) >> 3;
  g.copyGroupsX = (((g.width + 3) >> 2) + 7) >> 3;
  g.copyGroupsY = (g.height + 7) >> 3;
  g.blockinessGroupsX = std::max(g.blocksAcross, 1u);
  g.rows256 = (g.height + 255) & ~255u;
  return g;
}

MoravelDeblockingFilter::~MoravelDeblockingFilter() {
  ZYL_CHECK(!m_allocated);
  for (const WorkSurface* pMap : {&m_weightsV, &m_weightsH, &m_flagsV, &m_flagsH, &m_weightsVPass2, &m_weightsHPass2})
    ZYL_CHECK(!*pMap);
}

// Maps blockiness from 0.3 to 2 linearly to strengths 1 to 100, rounded. 0.25 is lifted to 0.3 and
// gives 1; 1.0 gives 0.7 * 99 / 1.7 + 1 = 41.8, hence 42; 2 and above give 100. The negated
// comparison also sends NaN to no deblocking.
uint32_t MoravelDeblockingFilter::StrengthOf(float blockiness) {
  if (!(blockiness >= 0.25f)) return kNoDeblocking;
  const float clamped = std::min(std::max(blockiness, 0.3f), 2.0f);
  return static_cast<uint32_t>(std::trunc((clamped - 0.3f) * 99 / 1.7f + 1.0f + 0.5f));
}

// Keeps the resources while width and height stay the same; a rectangle that only moves just
// updates m_geometry. A new size drops the maps, the strength and the blockiness history, so a
// remover call with a size other than the detectors' only copies the picture.
Status MoravelDeblockingFilter::AllocateDBResources(Device& device, const RectF& rect) {
  const Geometry geometry = Geometry::Of(rect);
  if (m_allocated && (geometry.width != m_geometry.width || geometry.height != m_geometry.height))
    ReleaseResources(device);
  m_geometry = geometry;
  if (m_allocated) return Status::Ok;

  // A failure undoes what was made so far, so m_allocated is true only with a full set.
  const auto fail = [&](Status status, const char* pMessage) {
    ZYL_REPORT(pMessage);
    ReleaseResources(device);
    return status;
  };
  // A frame lower than a block still has maps of an element.
  const Size mapSize = {std::max(geometry.blocksAcross * geometry.blocksDown, 1u), 1};
  const struct {
    WorkSurface& map;
    bool cleared;
    const char* pMessage;
  } maps[] = {
      {m_weightsV, true, "WeightsV map allocation failed"},
      {m_weightsH, true, "WeightsH map allocation failed"},
      {m_flagsV, false, "m_pFlagsV map allocation failed"},
      {m_flagsH, false, "m_pFlagsH map allocation failed"},
      {m_weightsVPass2, false, "m_pWeightsVPass2 map allocation failed"},
      {m_weightsHPass2, false, "m_pWeightsHPass2 map allocation failed"},
  };
  for (const auto& row : maps) {
    if (!row.map.Ensure(device, mapSize, SurfaceFormatId::Xrgb8888, kCpuVisible))
      return fail(Status::Fail, row.pMessage);
    if (row.cleared) {
      const SurfaceLock lock(device, *row.map);
      if (!lock)
        return fail(lock.GetStatus(), &row.map == &m_weightsV ? "m_pWeightsV fill failed" : "m_pWeightsH fill failed");
      std::memset(lock.Data(), 0, row.map->GetPlane()->GetSize());
    }
  }
  if (const Status status = AllocateConstantBuffers(device); status != Status::Ok)
    return fail(status, "Constant bufferes creation failed");
  if (const Status status = m_blockiness.AllocateCleared(
          device, {2 * geometry.width + 1, 1}, SurfaceFormatId::Xrgb8888,
          {.create = {"m_pHABlockDetectorGlobal[0] allocation failed", "m_pHABlockDetectorGlobal[1] allocation failed"},
           .fill = {"m_pHABlockDetectorGlobal[0] fill failed", "m_pHABlockDetectorGlobal[1] fill failed"},
           .lock = {"HABlockDetectorGlobal buffer 0 locking failed", "HABlockDetectorGlobal buffer 1 locking failed"}});
      status != Status::Ok) {
    ReleaseResources(device);
    return status;
  }

  m_allocated = true;
  m_blockinessFrames = 0;
  m_strength = kNoDeblocking;
  m_smoothedBlockiness = 0;
  m_blockinessDetector = false;
  return Status::Ok;
}

// The CB0 buffers hold grids that depend on the size alone, so they are filled here once. The CB1
// buffers are only created here and get their values when a frame is processed. On failure the
// caller releases those already made.
Status MoravelDeblockingFilter::AllocateConstantBuffers(Device& device) {
  const Geometry& g = m_geometry;
  const auto grid = [](uint32_t groupsX, uint32_t groupsY, uint32_t threadsX, uint32_t threadsY) {
    // The header counts threads, not groups: 30 x 17 groups of 8 x 8 give 240 x 136.
    const auto x = static_cast<int32_t>(groupsX * threadsX), y = static_cast<int32_t>(groupsY * threadsY);
    return GridHeader::Of(x, y, static_cast<int32_t>(threadsX), static_cast<int32_t>(threadsY),
                          groupsY * threadsY == 1 ? 1 : 2);
  };
  // In the order of creation; each first buffer gets its grid at once.
  const struct {
    ConstantBuffer& buffer;
    std::optional<GridHeader> header;
    const char* pCreated;
    const char* pSetUp;
  } buffers[] = {
      {m_detectPass1CB0, grid(g.groupsX, g.groupsY, 8, 8), "Constant buffer m_pDBDetectPass1CB0 creation failed",
       "Constant buffer m_pDBDetectPass1CB0 setup failed"},
      {m_detectPass1CB1, {}, "Constant buffer m_pDBDetectPass1CB1 creation failed", nullptr},
      {m_detectPass2CB0, grid(g.groupsX, g.groupsY, 8, 8), "Constant buffer m_pDBDetectPass2CB0 creation failed",
       "Constant buffer m_pDBDetectPass2CB0 setup failed"},
      {m_detectPass2CB1, {}, "Constant buffer m_pDBDetectPass2CB1 creation failed", nullptr},
      {m_copyCB0, grid(g.copyGroupsX, g.copyGroupsY, 8, 8), "Constant buffer m_pDBCopyCB0 creation failed",
       "Constant buffer m_pDBCopyCB0 setup failed"},
      {m_copyCB1, {}, "Constant buffer m_pDBCopyCB1 creation failed", nullptr},
      {m_removalCB0, grid(g.groupsX, g.groupsY, 8, 8), "Constant buffer m_pDBRemovalCB0 creation failed",
       "Constant buffer m_pDBRemovalCB0 setup failed"},
      {m_removalCB1, {}, "Constant buffer m_pDBRemovalCB1 creation failed", nullptr},
      {m_blockinessCB0, grid(g.blockinessGroupsX, g.rows256 / 256, 1, 256),
       "Constant buffer m_pBlockinessStrengthCB0 creation failed",
       "Constant buffer m_pBlockinessStrengthCB0 setup failed"},
      {m_blockinessCB1, {}, "Constant buffer m_pBlockinessStrengthCB1 creation failed", nullptr},
  };
  for (const auto& row : buffers) {
    const Status created = row.buffer.Create(device);
    if (!ZYL_CHECK(created == Status::Ok, row.pCreated)) return created;
    if (!row.header) continue;
    const Status filled = row.buffer.Write(device, *row.header);
    if (!ZYL_CHECK(filled == Status::Ok, row.pSetUp)) return filled;
  }
  return Status::Ok;
}

// The width is a multiple of 4, so the shift loses nothing: 1904 gives 476 words. The lower bound
// of 1 keeps the inverses finite for an empty picture.
Status MoravelDeblockingFilter::SetupCB1ForHABlockDetector(Device& device) {
  const uint32_t words = m_geometry.width >> 2, height = m_geometry.height;
  const Status status = m_blockinessCB1.Write(
      device, BlockinessConstants{.words = words,
                                  .height = height,
                                  .inverseWords = 1.0f / static_cast<float>(std::max(words, 1u)),
                                  .inverseHeight = 1.0f / static_cast<float>(std::max(height, 1u))});
  ZYL_CHECK(status == Status::Ok, "Blockiness strength detector shader constant buffer locking failed");
  return status;
}

// Each buffer keeps what it was last given and writes only a change, so every frame may give them all.
Status MoravelDeblockingFilter::SetupCurrentFrameCB1Params(Device& device, const Surface& input, const Surface& output,
                                                           const Surface& chromaInput, const Surface& chromaOutput,
                                                           uint32_t removalSwitch) {
  const Geometry& g = m_geometry;
  // These are the sizes before widening: 1900 for 10 to 1910, where g.width is 1904. The minimum
  // again stops an inverted rectangle from wrapping.
  const uint32_t width = g.right - std::min(g.left, g.right), height = g.bottom - std::min(g.top, g.bottom);
  const Plane* pChromaIn = chromaInput.GetPlane(1);
  const Plane* pChromaOut = chromaOutput.GetPlane(1);
  if (!ZYL_CHECK(pChromaIn && pChromaOut)) return Status::Fail;
  // The removers come here even without a chosen strength, for the sake of the copy, so the marker
  // for none is written as 0.
  ZYL_TRY(m_detectPass1CB1.Write(device,
                                 DeblockDetectConstants{.width = width,
                                                        .height = height,
                                                        .pitch = Words(*input.GetPlane()),
                                                        .left = g.left,
                                                        .top = g.top,
                                                        .strength = m_strength == kNoDeblocking ? 0 : m_strength},
                                 kDeblockDetectOffset));
  ZYL_TRY(m_detectPass2CB1.Write(device,
                                 DeblockRefineConstants{.blocksAcross = g.blocksAcross, .blocksDown = g.blocksDown},
                                 kDeblockRefineOffset));
  ZYL_TRY(m_copyCB1.Write(device,
                          DeblockCopyConstants{.width = g.width,
                                               .height = height,
                                               .inputPitch = Words(*input.GetPlane()),
                                               .outputPitch = Words(*output.GetPlane()),
                                               .left = g.left,
                                               .top = g.top,
                                               .inputChromaPitch = Words(*pChromaIn),
                                               .outputChromaPitch = Words(*pChromaOut)},
                          kDeblockCopyOffset));
  return m_removalCB1.Write(device,
                            DeblockRemovalConstants{.width = width,
                                                    .height = height,
                                                    .pitch = Words(*output.GetPlane()),
                                                    .left = g.left,
                                                    .top = g.top,
                                                    .removalSwitch = removalSwitch,
                                                    .chromaPitch = Words(*pChromaOut)},
                            kDeblockRemovalOffset);
}

// Measures this frame but sets the strength from an earlier one: the shader writes the next
// buffer, while the older one is read back. Until a result can be read, and on each early return,
// the strength stays at none.
void MoravelDeblockingFilter::MeasureBlockiness(Device& device, const Surface& source, Status& status) {
  m_strength = kNoDeblocking;
  if (status == Status::Ok) {
    status = SetupCB1ForHABlockDetector(device);
    if (!ZYL_CHECK(status == Status::Ok, "SetupCB1ForBlockinessStrength call failed")) return;
  }
  const Geometry& g = m_geometry;
  const Status measured = Dispatch(device, ShaderId::BlockinessDetect,
                                   {.constants = {m_blockinessCB0.GetPlane(), m_blockinessCB1.GetPlane()},
                                    .textures = {Integers(*source.GetPlane(), PlaneFormat::Rgba8)},
                                    .buffers = {Writes(m_blockiness.Next(), 4, 2 * g.width + 1)},
                                    .groups = {g.blockinessGroupsX, g.rows256 / 256},
                                    .threads = {1, 256},
                                    .jobTags = {job_tag::kNoiseEstimation}});
  m_blockiness.Advance(measured == Status::Ok);
  if (!ZYL_CHECK(measured == Status::Ok, "m_pHABlockDetector shader failed")) {
    status = measured;
    return;
  }
  if (m_blockinessFrames > 0) {
    uint32_t sum = 0;
    if (m_blockiness.ReadOlder(sum)) {
      // The sum becomes an average over block columns and rows: 257040 over 238 and 1080 gives
      // 1.0.
      float x = static_cast<float>(sum) / static_cast<float>(g.width >> 3) / static_cast<float>(g.height);
      // The first reading is taken whole; later ones count for an eighth, so the strength does not
      // jump. After 1.0, a reading of 2.0 gives 0.875 + 0.25 = 1.125, which is strength 49 rather
      // than 100.
      if (m_blockinessFrames != 1) x = 0.875f * m_smoothedBlockiness + 0.125f * x;
      m_smoothedBlockiness = x;
      m_strength = StrengthOf(x);
      m_blockiness.ClearOlder<uint32_t>();
    }
  }
  ++m_blockinessFrames;
}

// Chooses the strength and, if there is one, runs the two detection passes. A failed allocation
// does not return at once; the status check after the choice keeps the passes from running without
// their maps.
Status MoravelDeblockingFilter::ExecuteDetectors(Device& device, Surface& source, const RectF& rect, PointF, bool) {
  const FilterScope scope(device, FilterId::Deblocking);
  Status status = AllocateDBResources(device, rect);
  ZYL_CHECK(status == Status::Ok, "Deblocking resource allocation failed");

  const bool forced = Tweak(device, "DeblockingForceBlockiness",
                            HasMode(device, Capability::HolisticAdapt) &&
                                (device.GetCapManager().GetFeatureFlags() & kFeatureFlagBlockiness));
  m_blockinessDetector = Tweak(device, "DeblockingBlockiness", forced);
  // A picture without blocks is no error: the strength is none, and the removers just copy it.
  if (!m_geometry.HasBlocks()) {
    m_strength = kNoDeblocking;
    return status;
  }
  if (m_blockinessDetector && m_allocated) {
    MeasureBlockiness(device, source, status);
  } else if (m_blockinessDetector) {
    m_strength = kNoDeblocking;
  } else {
    // Counting starts again, so a later return to measuring does not blend in a stale average. The
    // setting is scaled by 100 and rounded: 0.256 gives 26.
    m_blockinessFrames = 0;
    m_strength = static_cast<uint32_t>(std::trunc(100 * device.GetPavoManager().GetDeblocking() + 0.5f));
  }
  if (m_strength == kNoDeblocking || status != Status::Ok) return status;

  const uint32_t removalSwitch = Tweak(device, "DeblockingRemovalSwitch", 0u);
  // Detection needs only the source's luma, so the source fills all four places. ExecuteRemovers
  // writes the copy and removal constants again, with its own surfaces, before it dispatches.
  status = SetupCurrentFrameCB1Params(device, source, source, source, source, removalSwitch);
  if (!ZYL_CHECK(status == Status::Ok, "Current frame CB1 params setup failed")) return status;

  const Geometry& g = m_geometry;
  DispatchCall detect = BlockPass(m_detectPass1CB0, m_detectPass1CB1, g.groupsX, g.groupsY);
  // The first pass sees each of its maps over the whole pitch of the vertical weights' row.
  const uint32_t mapWords = WordCount(*m_weightsV->GetPlane());
  detect.buffers = {Reads(*source.GetPlane(), 4, WordCount(*source.GetPlane())), Writes(*m_flagsV, 4, mapWords),
                    Writes(*m_flagsH, 4, mapWords), Writes(*m_weightsV, 4, mapWords), Writes(*m_weightsH, 4, mapWords)};
  status = Dispatch(device, ShaderId::DeblockDetect, detect);
  if (!ZYL_CHECK(status == Status::Ok, "Detector pass 1 shader failed")) return status;

  // The second pass reads the raw weights and writes separate maps, so its input does not change
  // while it runs. The removers take these refined weights, but the flags straight from the first
  // pass.
  DispatchCall refine = BlockPass(m_detectPass2CB0, m_detectPass2CB1, g.groupsX, g.groupsY);
  refine.buffers = {ReadsMap(m_weightsV), ReadsMap(m_weightsH), WritesMap(m_weightsVPass2), WritesMap(m_weightsHPass2)};
  status = Dispatch(device, ShaderId::DeblockRefineWeights, refine);
  ZYL_CHECK(status == Status::Ok, "Detector pass 2 shader failed");
  return status;
}

// The copy runs whatever the strength, so the output is complete even without deblocking. The
// strength, flags and refined weights are those that the last ExecuteDetectors call left.
Status MoravelDeblockingFilter::ExecuteRemovers(Device& device, Surface& lumaOut, Surface& chromaOut, Surface& lumaIn,
                                                Surface& chromaIn, const RectF& rect, PointF position, bool) {
  const FilterScope scope(device, FilterId::Deblocking);
  Status status = AllocateDBResources(device, rect);
  ZYL_CHECK(status == Status::Ok, "Deblocking resource allocation failed");
  // The constants carry one left and top for both input and output, so a different position cannot
  // be honoured; it is reported, and the rectangle's own place is used.
  if (position.x != rect.left || position.y != rect.top) ZYL_REPORT("Invalid destination for Deblocking Filter");

  const uint32_t removalSwitch = Tweak(device, "DeblockingRemovalSwitch", 0u);
  if (status == Status::Ok) {
    status = SetupCurrentFrameCB1Params(device, lumaIn, lumaOut, chromaIn, chromaOut, removalSwitch);
    ZYL_CHECK(status == Status::Ok, "Current frame CB1 params setup failed");
  }
  const Geometry& g = m_geometry;
  if (status == Status::Ok) {
    DispatchCall copy = BlockPass(m_copyCB0, m_copyCB1, g.copyGroupsX, g.copyGroupsY);
    const Plane &lumaFrom = *lumaIn.GetPlane(), &lumaTo = *lumaOut.GetPlane();
    const Plane &chromaFrom = *chromaIn.GetPlane(1), &chromaTo = *chromaOut.GetPlane(1);
    copy.buffers = {Reads(lumaFrom, 4, WordCount(lumaFrom)), Writes(lumaTo, 4, Words(lumaTo) * lumaFrom.GetHeight()),
                    Reads(chromaFrom, 4, WordCount(chromaFrom)),
                    Writes(chromaTo, 4, Words(chromaTo) * chromaFrom.GetHeight())};
    status = Dispatch(device, ShaderId::DeblockCopy, copy);
    ZYL_CHECK(status == Status::Ok, "Copy planes shader failed");
  }
  // Drawn only when blockiness is measured. The text goes onto the copied luma before the removal
  // passes, which therefore work on it too, and a failure to draw does not change the status.
  if (m_blockinessDetector) {
    char text[64];
    std::snprintf(text, sizeof text, "HA blockiness = %d", static_cast<int32_t>(m_strength));
    if (Plane* plane = lumaOut.GetPlane())
      static_cast<void>(QADVisualizer::PrintOnPlane(device, *plane, text, 6, 32, 255, 0));
  }
  if (m_strength == kNoDeblocking || status != Status::Ok || !g.HasBlocks()) return status;

  const Plane &luma = *lumaOut.GetPlane(), &chroma = *chromaOut.GetPlane(1);
  // The order matters: the horizontal pass works on what the vertical one left in the same planes.
  // Both take the same constants and differ in shader, flags and weights; if the first fails, the
  // second is skipped.
  for (const auto& [id, flags, weights, message] :
       {std::tuple{ShaderId::DeblockVertical, &m_flagsV, &m_weightsVPass2, "Vertical removal shader failed"},
        std::tuple{ShaderId::DeblockHorizontal, &m_flagsH, &m_weightsHPass2, "Horizontal removal shader failed"}}) {
    DispatchCall remove = BlockPass(m_removalCB0, m_removalCB1, g.groupsX, g.groupsY);
    remove.buffers = {Writes(luma, 4, WordCount(luma)), Writes(chroma, 4, WordCount(chroma)), ReadsMap(*flags),
                      ReadsMap(*weights)};
    status = Dispatch(device, id, remove);
    if (!ZYL_CHECK(status == Status::Ok, message)) return status;
  }
  return status;
}

// AllocateDBResources also calls this, on a change of size and after a partial failure, so it must
// cope with members not yet made. The frame count and strength are reset along with the buffers
// they came from.
void MoravelDeblockingFilter::ReleaseResources(Device& device) {
  ReleaseAll(device, m_weightsV, m_weightsH, m_flagsV, m_flagsH, m_weightsVPass2, m_weightsHPass2, m_detectPass1CB0,
             m_detectPass1CB1, m_detectPass2CB0, m_detectPass2CB1, m_copyCB0, m_copyCB1, m_removalCB0, m_removalCB1,
             m_blockinessCB0, m_blockinessCB1, m_blockiness);
  m_allocated = false;
  m_blockinessFrames = 0;
  m_strength = kNoDeblocking;
}

}  // namespace zyl
