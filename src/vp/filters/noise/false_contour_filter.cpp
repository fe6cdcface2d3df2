/*
 * Finds flat areas that may show banding and smooths them on the GPU, luma and chroma separately.
 * For luma, a histogram of the frame first settles the strength, then detection fills a map of
 * cells, a low pass smooths the map, and removal reads it with the source and a dithering matrix
 * to write the output. Chroma goes from detection straight to removal, with the strength passed in
 * its constants. Resources are made on first use and rebuilt when the frame size changes. Borders
 * outside the aligned interior are copied, and the interior alone is filtered.
 */
#include "vp/filters/noise/false_contour_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/adapter/pavo_manager.h"
#include "core/blt/blt_srv.h"
#include "core/device.h"
#include "core/performance.h"
#include "gpu/launch.h"
#include "runtime/memory.h"
#include "shaders/contrast_curve.h"
#include "vp/filters/base/aligned_interior.h"
#include "vp/filters/base/coefficients.h"
#include "vp/filters/base/tuning.h"
#include "vp/filters/noise/noise_passes.h"

namespace zyl {
namespace {

constexpr uint32_t kCell = kFalseContourCell;
// The counting pass and the CPU analysis use the first 256 words; the GPU analysis binds the full
// width.
constexpr uint32_t kHistogramElements = 1024;

DispatchCall Pass(const ConstantBuffer& grid, const ConstantBuffer& constants, uint32_t groupsX, uint32_t groupsY,
                  uint32_t threadsX, uint32_t threadsY) {
  return ComputePass(grid, constants, groupsX, groupsY, threadsX, threadsY, job_tag::kFalseContour);
}

// The map surfaces are a single row, so their width is also the number of elements to bind.
Buffer ReadsWords(const WorkSurface& surface) { return Reads(*surface, 4, surface->GetWidth()); }
Buffer WritesWords(const WorkSurface& surface) { return Writes(*surface, 4, surface->GetWidth()); }
// Binds whole rows with their padding, because the removal constants address the output by byte
// offset and pitch.
Buffer WritesBytes(const Plane& plane) {
  return Writes(plane, 1, plane.GetPitchInFormat(PlaneFormat::R8) * plane.GetHeight());
}

// Fills what luma and chroma share. The size stays 0 and the map pitch unset, so the caller must
// add them, and for chroma the strength too. Columns are divided by the elements that fit in one
// word: with 2 per word, a left edge of 16 becomes word 8. The offset is signed because the output
// position may lie above or left of the source rectangle.
FalseContourRemoveConstants RemoveConstantsOf(const AlignedInterior& area, uint32_t pitch, float offset,
                                              uint32_t switches, uint32_t wordElements) {
  const RectF& i = area.inner;
  return {.width = 0,
          .height = 0,
          .outputPitch = pitch,
          .leftWord = static_cast<uint32_t>(std::trunc(i.left)) / wordElements,
          .rightWord = static_cast<uint32_t>(std::trunc(i.right)) / wordElements,
          .top = static_cast<uint32_t>(std::trunc(i.top)),
          .bottom = static_cast<uint32_t>(std::trunc(i.bottom)),
          .offset = static_cast<int32_t>(std::trunc(offset)),
          .switches = switches};
}

}  // namespace

// A negative panel value counts as 0. FalseContourForce replaces the panel's strength by 50, and
// the result is what FalseContourSlider starts from. The two switches are packed a byte each, the
// first in the low byte: 1 and 1 give 0x0101, and bits above the eighth are dropped so that
// neither can spill into the other.
FalseContourSettings FalseContourSettings::Of(const Device& device) {
  const auto panel = static_cast<uint32_t>(std::max(0, Truncate(device.GetPavoManager().GetFalseContourStrength())));
  const uint32_t strength = Tweak(device, "FalseContourForce", false) ? 50u : panel;
  const uint32_t first = Tweak(device, "FalseContourShowMap", 0u), second = Tweak(device, "FalseContourNoDither", 0u);
  return {Tweak(device, "FalseContourSlider", strength), (second & 0xFF) << 8 | (first & 0xFF)};
}

// The luma filter.

MoravelFalseContourYFilter::~MoravelFalseContourYFilter() {
  // Freeing the surfaces takes a Device, which a destructor does not have, so ReleaseResources
  // must have run before.
  ZYL_CHECK(!m_allocated);
  for (const WorkSurface* pSurface :
       {&m_detectMap, &m_filteredMap, &m_slider, &m_history, &m_histograms[0], &m_histograms[1]})
    ZYL_CHECK(!*pSurface);
}

Status MoravelFalseContourYFilter::AllocateFCResources(Device& device, const Surface& in) {
  // The maps and most constants depend on the frame size, so a change of size drops everything and
  // builds it anew.
  if (m_allocated && (in.GetWidth() != m_geometry.width || in.GetHeight() != m_geometry.height))
    ReleaseResources(device);
  if (m_allocated) return Status::Ok;

  // Undoes a partial allocation, so that the next call starts from nothing. A status of Ok is
  // turned into Fail, because the caller would otherwise go on with released resources. A null
  // message adds no report here.
  const auto fail = [&](Status status, const char* pMessage) {
    if (pMessage) ZYL_REPORT(pMessage);
    ReleaseResources(device);
    return status == Status::Ok ? Status::Fail : status;
  };
  Geometry g{.width = in.GetWidth(), .height = in.GetHeight()};
  g.cellsAcross = CeilDiv(g.width, kCell);
  // Rows of the map are padded to a multiple of 64 cells: 480 cells across give a pitch of 512.
  g.mapPitch = CeilDiv(g.cellsAcross, 64) * 64;
  g.cellsDown = CeilDiv(g.height, kCell);
  // Stored before the allocation is complete because AllocateConstantBuffers reads it; the failure
  // path clears it again.
  m_geometry = g;

  // The map is one long row of words, a cell at row * mapPitch + column. With a pitch of 512 and
  // 270 rows of cells it holds 138240 words.
  const Size mapSize = {g.mapPitch * g.cellsDown, 1};
  if (!m_detectMap.Ensure(device, mapSize, SurfaceFormatId::Xrgb8888) ||
      !m_filteredMap.Ensure(device, mapSize, SurfaceFormatId::Xrgb8888) ||
      !m_slider.Ensure(device, {4, 1}, SurfaceFormatId::Xrgb8888, kCpuVisible))
    return fail(Status::Fail, "FC slider allocation failed");
  if (!m_history.Ensure(device, {4, 1}, SurfaceFormatId::Xrgb8888, kCpuVisible))
    return fail(Status::Fail, "FC analyze histogram history allocation failed");
  {
    const SurfaceLock lock(device, *m_history, 8);
    if (!lock) return fail(lock.GetStatus(), "FC analyze histogram history allocation failed");
    // This history serves the GPU analysis; the CPU analysis keeps its own in m_banded.
    std::memset(lock.Data(), 0, 4 * sizeof(uint32_t));
  }
  // Both histograms start empty: the analysis of the frame after a reallocation reads the one not yet written.
  for (WorkSurface& histogram : m_histograms) {
    if (!histogram.Ensure(device, {kHistogramElements, 1}, SurfaceFormatId::Xrgb8888, kCpuVisible))
      return fail(Status::Fail, "Histogram buffer creation failed");
    const SurfaceLock lock(device, *histogram, 8);
    if (!lock) return fail(lock.GetStatus(), "Histogram buffer creation failed");
    std::memset(lock.Data(), 0, kHistogramElements * sizeof(uint32_t));
  }
  if (const Status status = m_dithering.Write(device, DitheringMatrix()); status != Status::Ok)
    return fail(status, nullptr);
  if (const Status status = AllocateConstantBuffers(device); status != Status::Ok) return fail(status, nullptr);

  // Set last, so that a failed attempt is never taken for a finished one.
  m_allocated = true;
  return Status::Ok;
}

// Writes the constants that depend on the frame size alone. The group and thread counts given here
// must equal those in the matching Pass calls of ComputeHistogram, AnalyzeHistogramGPU and
// RunPasses, so change both together. A failure returns at once, and the caller releases what was
// already made.
Status MoravelFalseContourYFilter::AllocateConstantBuffers(Device& device) {
  const Geometry& g = m_geometry;
  const auto check = [](Status status, const char* pMessage) {
    ZYL_CHECK(status == Status::Ok, pMessage);
    return status;
  };
  // For 1920 x 1080 this gives 9 groups across and 4 * 5 = 20 down.
  ZYL_TRY(check(WriteDispatchConstants(device, m_detectCB0, CeilDiv(g.width, 224), 4 * CeilDiv(g.height, 224), 16, 16),
                "Constant buffer FCDetectCB0 creation failed"));
  ZYL_TRY(check(m_detectCB1.Create(device), "Constant buffer FCDetectCB1 creation failed"));
  // The shaders take the map pitch in bytes, four to a cell: 512 cells become 2048.
  ZYL_TRY(
      check(m_detectCB1.Write(
                device, FalseContourDetectConstants{.width = g.width, .height = g.height, .mapPitch = 4 * g.mapPitch}),
            "Constant buffer FCDetectCB1 setup failed"));
  ZYL_TRY(check(WriteDispatchConstants(device, m_histogramCB0, CeilDiv(g.cellsAcross, 32), 16, 32, 8),
                "Constant buffer HistogramCB0 creation failed"));
  ZYL_TRY(check(m_histogramCB1.Create(device), "Constant buffer HistogramCB1 creation failed"));
  // This pass reads the luma four pixels to a texel, so the width is counted in cells while the
  // height stays in full rows.
  ZYL_TRY(check(
      m_histogramCB1.Write(
          device, dynamic_contrast::HistogramArguments{.size = ImageSizeRows::Of({static_cast<int32_t>(g.cellsAcross),
                                                                                  static_cast<int32_t>(g.height)})}),
      "Constant buffer HistogramCB1 setup failed"));
  ZYL_TRY(check(WriteDispatchConstants(device, m_analyzeCB0, 1, 1, 256, 1),
                "Constant buffer FCAnalyzeCB0 creation failed"));
  // Created without contents: the slider can change from frame to frame, so AnalyzeHistogramGPU
  // writes it before each dispatch.
  ZYL_TRY(check(m_analyzeCB1.Create(device), "Constant buffer FCAnalyzeCB1 creation failed"));
  ZYL_TRY(
      check(WriteDispatchConstants(device, m_lowPassCB0, CeilDiv(g.cellsAcross, 56), CeilDiv(g.cellsDown, 13), 16, 16),
            "Constant buffer LPFCB0 creation failed"));
  ZYL_TRY(check(m_lowPassCB1.Write(device, FalseContourLowPassConstants{.cellsAcross = g.cellsAcross,
                                                                        .cellsDown = g.cellsDown,
                                                                        .mapPitch = 4 * g.mapPitch}),
                "Constant buffer LPFCB1 creation failed"));
  ZYL_TRY(check(WriteDispatchConstants(device, m_removeCB0, CeilDiv(g.width, 64), CeilDiv(g.height, 16), 16, 4),
                "Constant buffer FCRemoveCB0 creation failed"));
  // Also left empty here, since the rectangle, offset and switches belong to a single call;
  // Execute fills it.
  return check(m_removeCB1.Create(device), "Constant buffer FCRemoveCB1 creation failed");
}

// Counts the luma into one of two histograms, which alternate by frame, then lets the GPU or the
// CPU turn the counts into the strength held in m_slider. It must run before RunPasses, whose
// detection and removal read that strength.
Status MoravelFalseContourYFilter::ComputeHistogram(Device& device, const Surface& in, uint32_t slider) {
  const bool onGpu = Tweak(device, "FalseContourGpuAnalysis", true);
  WorkSurface& histogram = HistogramOf(m_frames);
  // On the CPU path the buffer still holds the counts of two frames ago, so it is cleared before
  // counting.
  if (!onGpu) ZYL_TRY(device.GetBltSrv().FillPlane(device, *histogram->GetPlane(), 0));

  const Geometry& g = m_geometry;
  DispatchCall count = Pass(m_histogramCB0, m_histogramCB1, CeilDiv(g.cellsAcross, 32), 16, 32, 8);
  count.textures = {Integers(*in.GetPlane(), PlaneFormat::Rgba8)};
  count.buffers = {Writes(*histogram, 4, 256)};
  ZYL_TRY(Dispatch(device, ShaderId::LumaHistogram, count));
  // The first frame has no earlier histogram for the CPU to read; Execute has already stored the
  // plain slider for it.
  if (m_frames == 0) return Status::Ok;
  return onGpu ? AnalyzeHistogramGPU(device, slider) : AnalyzeHistogramCPU(device, slider);
}

// Reads the frame before's histogram, which the GPU has finished with.
Status MoravelFalseContourYFilter::AnalyzeHistogramCPU(Device& device, uint32_t slider) {
  // Adding 1 picks the other buffer of the pair: frame 5 counts into histogram 1 and reads
  // histogram 0, filled by frame 4.
  const SurfaceLock histogram(device, *HistogramOf(m_frames + 1), 4);
  if (!histogram) return histogram.GetStatus();
  const SurfaceLock strength(device, *m_slider, 8);
  if (!strength) return strength.GetStatus();

  std::array<uint32_t, 256> counts{};
  std::memcpy(counts.data(), histogram.Data(), sizeof counts);
  const BandingVerdict verdict = JudgeBanding(counts);
  // A ring of the last kBandingRuns verdicts. It starts at zero, so the strength cannot drop
  // before that many analyses, and a single frame without banding brings the full slider back
  // until the flag has been overwritten.
  m_banded[m_bandedIndex] = verdict.banded ? 1 : 0;
  m_bandedIndex = (m_bandedIndex + 1) % kBandingRuns;
  const bool lowered = verdict.share < 1 && std::ranges::all_of(m_banded, [](uint32_t flag) { return flag == 1; });
  // The share scales the slider and the fraction is cut off: 50 at a share of 0.75 gives 37. A
  // share of 1 or more leaves the slider as it is, so the analysis can lower the strength but not
  // raise it.
  strength.Data<uint32_t>()[0] = lowered ? static_cast<uint32_t>(static_cast<float>(slider) * verdict.share) : slider;
  return Status::Ok;
}

// Unlike the CPU path, this binds the histogram counted in the current frame, and the strength
// stays on the GPU without a lock. The user's slider goes in through the constants, apart from
// m_slider, which is bound for writing.
Status MoravelFalseContourYFilter::AnalyzeHistogramGPU(Device& device, uint32_t slider) {
  const Status written = m_analyzeCB1.Write(device, FalseContourAnalyzeConstants{.slider = slider});
  if (!ZYL_CHECK(written == Status::Ok, "FCAnalyzer CB1 params setup failed")) return written;
  DispatchCall analyze = Pass(m_analyzeCB0, m_analyzeCB1, 1, 1, 256, 1);
  // The histogram as wide as it is; the slider and the history over their whole pitch.
  const Plane& histogram = *HistogramOf(m_frames)->GetPlane();
  const auto pitched = [](const Surface& surface) {
    const Plane& plane = *surface.GetPlane();
    return Writes(plane, 4, plane.GetPitchInFormat(PlaneFormat::R32) * plane.GetHeight());
  };
  analyze.buffers = {Writes(histogram, 4, histogram.GetWidthInFormat(PlaneFormat::R32) * histogram.GetHeight()),
                     pitched(*m_slider), pitched(*m_history)};
  const Status status = Dispatch(device, ShaderId::FalseContourAnalyze, analyze);
  ZYL_CHECK(status == Status::Ok, "FCAnalyzer execution failed");
  return status;
}

// Runs detection, low pass and removal in that order, each reading the map the one before has
// written. Detection and removal both read the source luma, so the output is written in the last
// step alone. The dispatches cover the whole frame; the rectangle comes from m_removeCB1, which
// Execute must have written first.
Status MoravelFalseContourYFilter::RunPasses(Device& device, Surface& out, const Surface& in) {
  const Geometry& g = m_geometry;
  const Plane &luma = *in.GetPlane(), &output = *out.GetPlane();

  DispatchCall detect = Pass(m_detectCB0, m_detectCB1, CeilDiv(g.width, 224), 4 * CeilDiv(g.height, 224), 16, 16);
  detect.textures = {Integers(luma, PlaneFormat::Rgba32)};
  // One word is bound, since the strength sits in the first of the four.
  detect.buffers = {WritesWords(m_detectMap), Reads(*m_slider, 4, 1)};
  Status status = Dispatch(device, ShaderId::FalseContourDetectLuma, detect);
  if (!ZYL_CHECK(status == Status::Ok, "FC detect shader failed")) return status;

  DispatchCall lowPass = Pass(m_lowPassCB0, m_lowPassCB1, CeilDiv(g.cellsAcross, 56), CeilDiv(g.cellsDown, 13), 16, 16);
  lowPass.buffers = {ReadsWords(m_detectMap), WritesWords(m_filteredMap)};
  status = Dispatch(device, ShaderId::FalseContourLowPass, lowPass);
  if (!ZYL_CHECK(status == Status::Ok, "LPF shader failed")) return status;

  DispatchCall remove = Pass(m_removeCB0, m_removeCB1, CeilDiv(g.width, 64), CeilDiv(g.height, 16), 16, 4);
  remove.textures = {Integers(luma, PlaneFormat::Rgba32)};
  remove.buffers = {ReadsWords(m_filteredMap), Reads(m_dithering.GetPlane(), 4, 256), Reads(*m_slider, 4, 1),
                    WritesBytes(output)};
  status = Dispatch(device, ShaderId::FalseContourRemoveLuma, remove);
  ZYL_CHECK(status == Status::Ok, "FC removal shader failed");
  return status;
}

// Errors are carried in status instead of returned early, so the frame counter at the end advances
// on each call and the two histograms keep alternating.
Status MoravelFalseContourYFilter::Execute(Device& device, Surface& out, Surface& in, const RectF& rect,
                                           PointF position) {
  const FilterScope scope(device, FilterId::LumaFalseContour);
  Status status = AllocateFCResources(device, in);
  const FalseContourSettings settings = FalseContourSettings::Of(device);
  // Until the first analysis the passes use the slider as it stands.
  if (status == Status::Ok && m_frames == 0) {
    const SurfaceLock lock(device, *m_slider, 8);
    status = lock.GetStatus();
    if (lock) lock.Data<uint32_t>()[0] = settings.slider;
  }
  // Done before the rectangle is looked at, so the banding history goes on even when the interior
  // turns out empty.
  if (status == Status::Ok) status = ComputeHistogram(device, in, settings.slider);

  if (status == Status::Ok) {
    Plane &from = *in.GetPlane(), &to = *out.GetPlane();
    const AlignedInterior area = AlignedInterior::Of(from.ScaleRect(rect));
    const PointF at = PositionIn(to, out, position);
    // The distance in bytes from a pixel's place in the source rectangle to its place in the
    // output, reckoned with the output pitch. With a pitch of 2048, a source corner at (16, 8) and
    // an output position of (0, 0), it is 2048 * -8 - 16 = -16400.
    const float offset =
        static_cast<float>(to.GetPitchInFormat(PlaneFormat::R8)) * (at.y - area.outer.top) + at.x - area.outer.left;
    // The strips between the outer and the inner rectangle are copied unfiltered. When the
    // interior is empty, this copy is the whole result.
    status = CopyBorderStrips(device, to, from, area, at);
    if (status == Status::Ok && !area.IsEmpty()) {
      FalseContourRemoveConstants constants =
          RemoveConstantsOf(area, to.GetPitchInFormat(PlaneFormat::R8), offset, settings.switches, kCell);
      constants.mapPitch = 4 * m_geometry.mapPitch;
      constants.width = m_geometry.width;
      constants.height = m_geometry.height;
      status = m_removeCB1.Write(device, constants);
      if (ZYL_CHECK(status == Status::Ok, "Current frame CB1 params setup failed")) status = RunPasses(device, out, in);
    }
  }
  ++m_frames;
  return status;
}

// Also runs from a failed allocation, when just some of these exist. The frame counter and the
// CPU's banding flags are kept, so a change of size does not restart them.
void MoravelFalseContourYFilter::ReleaseResources(Device& device) {
  ReleaseAll(device, m_detectMap, m_filteredMap, m_slider, m_history, m_histograms[0], m_histograms[1], m_dithering,
             m_detectCB0, m_detectCB1, m_histogramCB0, m_histogramCB1, m_analyzeCB0, m_analyzeCB1, m_lowPassCB0,
             m_lowPassCB1, m_removeCB0, m_removeCB1);
  m_allocated = false;
  m_geometry = {};
}

// The chroma filter.

MoravelFalseContourUVFilter::~MoravelFalseContourUVFilter() {
  ZYL_CHECK(!m_allocated);
  ZYL_CHECK(!m_map);
}

// Works like the luma allocation, but measures the chroma plane in bytes: 1920 x 1080 in NV12
// gives 1920 bytes by 540 rows, since each pair takes two bytes. There is one map and no slider,
// history or histogram.
Status MoravelFalseContourUVFilter::AllocateFCResources(Device& device, const Plane& in) {
  const uint32_t width = in.GetWidthInFormat(PlaneFormat::R8), height = in.GetHeight();
  if (m_allocated && (width != m_width || height != m_height)) ReleaseResources(device);
  if (m_allocated) return Status::Ok;

  const auto fail = [&](Status status, const char* pMessage) {
    ZYL_REPORT(pMessage);
    ReleaseResources(device);
    return status == Status::Ok ? Status::Fail : status;
  };
  m_cellsAcross = CeilDiv(width, kCell);
  m_mapPitch = CeilDiv(m_cellsAcross, 64) * 64;
  m_cellsDown = CeilDiv(height, kCell);
  if (!m_map.Ensure(device, {m_mapPitch * m_cellsDown, 1}, SurfaceFormatId::Xrgb8888))
    return fail(Status::Fail, "FC map allocation failed");
  if (const Status status = m_dithering.Write(device, DitheringMatrix()); status != Status::Ok)
    return fail(status, "Dithering matrix creation failed");

  // A buffer's own message, when it has one, comes before the group's and the allocation's.
  const auto buffersFail = [&](Status status, const char* pBuffer) {
    if (pBuffer) ZYL_REPORT(pBuffer);
    ZYL_REPORT("Constant buffers creation failed");
    return fail(status, "Constant bufferes creation failed");
  };
  // These counts and those of the removal below must match the Pass calls in Execute. For 1920
  // bytes by 540 rows they are 8 x 9 here and 15 x 34 there.
  Status status = WriteDispatchConstants(device, m_detectCB0, CeilDiv(width, 256), CeilDiv(height, 64), 16, 16);
  if (status != Status::Ok) return buffersFail(status, "Constant buffer FCDetectCB0 creation failed");
  status = m_detectCB1.Write(device,
                             FalseContourDetectConstants{.width = width, .height = height, .mapPitch = 4 * m_mapPitch});
  if (status != Status::Ok) return buffersFail(status, "Constant buffer FCDetectCB1 creation failed");
  status = WriteDispatchConstants(device, m_removeCB0, CeilDiv(width, 128), CeilDiv(height, 16), 16, 4);
  if (status != Status::Ok) return buffersFail(status, "Constant buffer FCRemoveCB0 creation failed");
  // Its contents change with each call, so Execute writes them.
  if (status = m_removeCB1.Create(device); status != Status::Ok) return buffersFail(status, nullptr);

  m_width = width;
  m_height = height;
  m_allocated = true;
  return Status::Ok;
}

// Keeps no state from frame to frame besides its resources, so it can return at the first error.
Status MoravelFalseContourUVFilter::Execute(Device& device, Surface& out, Surface& in, const RectF& rect,
                                            PointF position) {
  const FilterScope scope(device, FilterId::ChromaFalseContour);
  const FalseContourSettings settings = FalseContourSettings::Of(device);
  Plane* pFrom = in.GetPlane(1);
  Plane* pTo = out.GetPlane(1);
  // Chroma is the second plane, and a surface without one is refused here; the driver checks the
  // format of the luma surfaces alone.
  if (!ZYL_CHECK(pFrom && pTo)) return Status::Fail;
  ZYL_TRY(AllocateFCResources(device, *pFrom));

  const AlignedInterior area = AlignedInterior::Of(pFrom->ScaleRect(rect));
  const PointF at = PositionIn(*pTo, out, position);
  const uint32_t pitch = pTo->GetPitchInFormat(PlaneFormat::R8);
  // Horizontal positions count pairs of two bytes, hence the factor 2: with a pitch of 2048,
  // moving from (0, 0) to (8, 4) gives 8192 + 16 = 8208.
  const float offset = static_cast<float>(pitch) * (at.y - area.outer.top) + 2 * (at.x - area.outer.left);
  ZYL_TRY(CopyBorderStrips(device, *pTo, *pFrom, area, at));
  if (area.IsEmpty()) return Status::Ok;

  // The rectangle counts pairs, two to a word.
  FalseContourRemoveConstants constants = RemoveConstantsOf(area, pitch, offset, settings.switches, 2);
  constants.mapPitch = 4 * m_mapPitch;
  constants.width = m_width;
  constants.height = m_height;
  // The slider goes in unreduced, as no histogram is taken of the chroma.
  constants.strength = settings.slider;
  Status status = m_removeCB1.Write(device, constants);
  if (!ZYL_CHECK(status == Status::Ok, "Current frame CB1 params setup failed")) return status;

  DispatchCall detect = Pass(m_detectCB0, m_detectCB1, CeilDiv(m_width, 256), CeilDiv(m_height, 64), 16, 16);
  detect.textures = {Integers(*pFrom, PlaneFormat::R32)};
  detect.buffers = {WritesWords(m_map)};
  ZYL_TRY(Dispatch(device, ShaderId::FalseContourDetectChroma, detect));

  DispatchCall remove = Pass(m_removeCB0, m_removeCB1, CeilDiv(m_width, 128), CeilDiv(m_height, 16), 16, 4);
  remove.textures = {Integers(*pFrom, PlaneFormat::R32)};
  // The detection map is read as it was written, without a low pass between, so detection must be
  // dispatched first.
  remove.buffers = {ReadsWords(m_map), Reads(m_dithering.GetPlane(), 4, 256), WritesBytes(*pTo)};
  status = Dispatch(device, ShaderId::FalseContourRemoveChroma, remove);
  ZYL_CHECK(status == Status::Ok, "FC removal shader failed");
  return status;
}

void MoravelFalseContourUVFilter::ReleaseResources(Device& device) {
  ReleaseAll(device, m_map, m_dithering, m_detectCB0, m_detectCB1, m_removeCB0, m_removeCB1);
  m_allocated = false;
  m_width = m_height = m_cellsAcross = m_mapPitch = m_cellsDown = 0;
}

// The driver.

MoravelFalseContourFilter::~MoravelFalseContourFilter() = default;

// Creates both filters even if chroma is not wanted. Each is attempted before the results are
// combined, so a failure of the first does not skip the second. Their GPU resources follow later,
// in their own Execute.
Status MoravelFalseContourFilter::AllocateResources(Device& device) {
  const FilterScope scope(device, FilterId::FalseContour);
  const bool luma = m_luma.GetOrCreate([] { return Make<MoravelFalseContourYFilter>(); });
  const bool chroma = m_chroma.GetOrCreate([] { return Make<MoravelFalseContourUVFilter>(); });
  return luma && chroma ? Status::Ok : Status::Fail;
}

// Luma goes first, and if it fails the chroma is not touched. Without doChroma nothing is written
// to chromaOut, so the caller must see to its contents.
Status MoravelFalseContourFilter::Execute(Device& device, Surface& lumaOut, Surface& chromaOut, Surface& lumaIn,
                                          Surface& chromaIn, const RectF& rect, PointF position, bool doChroma) {
  const FilterScope scope(device, FilterId::FalseContour);
  if (!lumaIn.IsNv12Format() || !lumaOut.IsNv12Format()) return Status::Fail;
  ZYL_TRY(AllocateResources(device));
  ZYL_TRY(m_luma->Execute(device, lumaOut, lumaIn, rect, position));
  return doChroma ? m_chroma->Execute(device, chromaOut, chromaIn, rect, position) : Status::Ok;
}

// Must run before destruction, because both filters check in their destructors that their
// resources are gone.
void MoravelFalseContourFilter::ReleaseResources(Device& device) { ReleaseAll(device, m_luma, m_chroma); }

}  // namespace zyl
