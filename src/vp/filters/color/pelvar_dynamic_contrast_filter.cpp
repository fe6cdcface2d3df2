/*
 * The GPU reduces each frame's luma through a chain of draws to minima, maxima, sums and sums of
 * squares, one element for a block, and the CPU folds the set that the call before wrote. From
 * those numbers comes a curve, which is packed into a 256-entry table and applied to the luma,
 * while the chroma is scaled by the gain found with the curve. Run keeps the order: allocate,
 * measure, compute, load the table, apply. The curve's state is loaded from the device on
 * allocation and stored back on release, so it outlives the surfaces.
 */
#include "vp/filters/color/pelvar_dynamic_contrast_filter.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <span>

#include "core/blt/blt_srv.h"
#include "core/device.h"
#include "core/performance.h"
#include "runtime/scope_exit.h"
#include "vp/filters/base/tuning.h"
#include "vp/filters/color/contrast_passes.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

// The state travels to and from the device's store as one record, so it has to fit there.
static_assert(sizeof(DCState) <= sizeof(DynamicContrastStore));

constexpr uint32_t kBlockSide = 256;  // four reductions by four
constexpr uint32_t kLutEntries = 256;
constexpr SurfaceControlData kReadBack = {.pool = MemoryPool::PreferSystem, .usage = SurfaceUsage::Staging};
constexpr SurfaceControlData kTable = {.pool = MemoryPool::PreferVisible, .usage = SurfaceUsage::Dynamic};

// A surface of four-byte pixels serves as one of floats.
constexpr SurfaceFormatId kFloats = SurfaceFormatId::Xrgb8888;

Status MakeFilled(Device& device, WorkSurface& surface, Size size, SurfaceFormatId format,
                  const SurfaceControlData& control, uint32_t value) {
  if (!surface.Ensure(device, size, format, control)) return Status::Fail;
  return device.GetBltSrv().FillSurface(device, *surface, value);
}

// The planes of the first `count` surfaces.
template <size_t N>
std::array<const Plane*, N> PlanesOf(const std::array<WorkSurface, N>& surfaces, size_t count = N) {
  // Entries from `count` on stay null, so callers that pass a smaller count also cut their span to
  // it.
  std::array<const Plane*, N> planes{};
  for (size_t k = 0; k < count; ++k) planes[k] = surfaces[k]->GetPlane();
  return planes;
}

Size Reduced(Size size, uint32_t factor) {
  return {DivideRoundUp(size.width, factor), DivideRoundUp(size.height, factor)};
}

// Combines the elements at the top left of a surface into `result`.
template <typename Element, typename Result>
Status Fold(Device& device, Surface& surface, Size size, Result& result, auto combine) {
  // The fold starts from what `result` already holds, so the caller has to seed it: 255 for a
  // minimum, zero for a maximum or a sum. If the lock fails, `result` is left untouched.
  const SurfaceLock lock(device, surface);
  ZYL_TRY(lock.GetStatus());
  for (uint32_t y = 0; y < size.height; ++y) {
    const Element* row = surface.GetPlane()->GetRow<Element>(y);
    result = std::accumulate(row, row + size.width, result, combine);
  }
  return Status::Ok;
}

// Rounds down to a quarter of an 8-bit level: 100.3 becomes 401. Negative levels become 0, because
// the result is unsigned.
uint32_t TenBits(double level) {
  return static_cast<uint32_t>(std::max(Truncate(static_cast<float>(std::floor(4 * level))), 0));
}

}  // namespace

Status PelvarDynamicContrastFilter::Execute(Device& device, const Job& job) {
  const FilterScope scope(device, FilterId::DynamicContrast);
  const Status status = Run(device, job);
  // The count moves on after a failed frame as well. MeasureStatistics takes a count of zero to
  // mean that there are no earlier results to read.
  ++m_frameCounter;
  return status;
}

Status PelvarDynamicContrastFilter::Run(Device& device, const Job& job) {
  // ApplyLut dereferences the chroma planes without a check of its own, so a picture that lacks
  // one has to fail here.
  if (!job.measured.GetPlane() || !job.src.GetPlane(1) || !job.dst.GetPlane(1)) return Status::Fail;
  // A new size releases the surfaces, which stores the curve's state, and the allocation below
  // loads it again, so the curve carries on across the change. The rectangle is stored before that
  // allocation because the block counts come from it.
  if (m_allocated && !job.frameRect.HasSizeOf(m_frameRect)) ReleaseResources(device);
  m_frameRect = job.frameRect;
  if (!m_allocated) ZYL_TRY(AllocateResources(device));

  if (job.dynamicContrast) {
    ZYL_TRY(ProcessDCStatistics(device, *job.measured.GetPlane()));
    ComputeCurve(device);
  } else {
    // With dynamic contrast off the chroma is left unscaled, and the table is still loaded and
    // applied below, from the last curve or from the neutral one made here.
    m_gain = kUnityContrastGain;
    // Before anything was measured there is no curve, and one of zeros would turn the picture black.
    if (!m_state.sceneDetectorStarted)
      for (uint32_t level = 0; level < m_state.curve.size(); ++level) m_state.curve[level] = std::max(level, 4u) - 4;
  }
  ZYL_TRY(DCLoadLut(device, job));
  return ApplyLut(device, job);
}

Status PelvarDynamicContrastFilter::AllocateResources(Device& device) {
  if (m_frameRect.IsEmpty()) return Status::Fail;
  const Rect frame = Truncate(RectF{0, 0, m_frameRect.Width(), m_frameRect.Height()});
  // Rounding up gives the partly covered blocks at the right and bottom an element too: 1920 x
  // 1080 makes 8 x 5 blocks.
  m_blocks = Reduced({static_cast<uint32_t>(frame.right), static_cast<uint32_t>(frame.bottom)}, kBlockSide);
  LoadState(device);
  // Set before the undo guard exists, so that a failure part way runs ReleaseResources with the
  // flag up, which clears it and stores the state back. LoadState has to come earlier, or that
  // release would overwrite the device's record with a state that was never loaded.
  m_allocated = true;

  ScopeExit undo([&] { ReleaseResources(device); });
  uint32_t elementsPerBlock = kBlockSide;
  // The three levels get 64, 16 and 4 elements along a block's side, and the result sets below get
  // one.
  for (Level& level : m_levels) ZYL_TRY(AllocateLevel(device, level, elementsPerBlock /= 4));
  for (Level& results : m_results) ZYL_TRY(AllocateLevel(device, results, 1));
  ZYL_TRY(MakeFilled(device, m_lut, {kLutEntries, 1}, kFloats, kTable, 0));
  undo.Dismiss();
  return Status::Ok;
}

void PelvarDynamicContrastFilter::LoadState(Device& device) {
  m_state = *ReadRecord<DCState>(device.GetDynamicContrastStore());
}

// The passes never write the area beyond the picture, so it starts with values that change no result.
Status PelvarDynamicContrastFilter::AllocateLevel(Device& device, Level& level, uint32_t elementsPerBlock) {
  // One element for a block marks a result set. The CPU reads those, so they ask for staging
  // surfaces in system memory.
  const bool readBack = elementsPerBlock == 1;
  const SurfaceControlData control = readBack ? kReadBack : SurfaceControlData();
  const Size size = {m_blocks.width * elementsPerBlock, m_blocks.height * elementsPerBlock};
  for (size_t k = 0; k < MomentCount(); ++k) ZYL_TRY(MakeFilled(device, level.moments[k], size, kFloats, control, 0));
  // In the intermediate levels the minima start at 255, so an element outside the picture cannot
  // lower the minimum of the group it falls in.
  ZYL_TRY(MakeFilled(device, level.extremes[0], size, SurfaceFormatId::X8, control, readBack ? 0 : 0xFFFFFFFF));
  return MakeFilled(device, level.extremes[1], size, SurfaceFormatId::X8, control, 0);
}

void PelvarDynamicContrastFilter::ReleaseResources(Device& device) {
  const auto release = [&](Level& level) {
    for (WorkSurface& surface : level.extremes) surface.ReleaseResources(device);
    for (WorkSurface& surface : level.moments) surface.ReleaseResources(device);
  };
  std::ranges::for_each(m_levels, release);
  std::ranges::for_each(m_results, release);
  m_lut.ReleaseResources(device);
  // The exchange lets the state be stored once for each allocation. A second release, or one
  // before the first frame, leaves the device's record alone.
  if (std::exchange(m_allocated, false)) WriteRecord(device.GetDynamicContrastStore(), m_state);
}

Status PelvarDynamicContrastFilter::ProcessDCStatistics(Device& device, const Plane& luma) {
  // The output range is in ten-bit levels: 0 to 1020 for full range, otherwise 64 to 940, which is
  // 16 to 235 in eight bits.
  const bool fullRange = Tweak(device, "ContrastFullRange", 1.0f) == 1;
  m_parameters.minOutputBlack = fullRange ? 0 : 64;
  m_parameters.outputWhite = fullRange ? 1020 : 940;
  return MeasureStatistics(device, luma);
}

Status PelvarDynamicContrastFilter::MeasureStatistics(Device& device, const Plane& luma) {
  // The plane of a cropped picture may have more blocks than there is room for.
  const Size size = {std::min(luma.GetWidth(), m_blocks.width * kBlockSide),
                     std::min(luma.GetHeight(), m_blocks.height * kBlockSide)};
  const Status status = Reduce(device, luma, size, m_results[m_resultSet]);
  // After the swap the index names the set written by the call before, which is read here and
  // overwritten by the next call. It swaps after a failed reduction too.
  m_resultSet ^= 1;
  ZYL_TRY(status);
  return m_frameCounter == 0 ? Status::Ok : ReadBack(device, m_results[m_resultSet], size);
}

Size PelvarDynamicContrastFilter::FirstExtent(Size size) const {
  // The first reduction takes four columns, and the enum's value is its number of rows. With 4 x
  // 16 blocks, 1920 x 1080 becomes 480 x 68.
  return {DivideRoundUp(size.width, 4u), DivideRoundUp(size.height, ToUnderlying(m_layout.firstBlock))};
}

Status PelvarDynamicContrastFilter::Reduce(Device& device, const Plane& luma, Size size, const Level& results) {
  using namespace contrast_pass;
  // `surfaces` selects the extremes or the moments of a Level, so one loop runs both chains. Level
  // i is the source of each draw and level i + 1 its target, with `results` after the last.
  const auto reduceOn = [&](auto pass, auto Level::*surfaces, size_t count) {
    Size values = size;
    for (size_t i = 0; i < m_levels.size(); ++i) {
      const Level& next = i + 1 < m_levels.size() ? m_levels[i + 1] : results;
      // The extent that holds values in the source level. For 1920 x 1080 and a 4 x 16 first block
      // it is 480 x 68, then 120 x 17, then 30 x 5.
      values = i == 0 ? FirstExtent(size) : Reduced(values, 4);
      const auto targets = PlanesOf(next.*surfaces, count);
      const auto sources = PlanesOf(m_levels[i].*surfaces, count);
      ZYL_TRY(pass(device, std::span(targets).first(count), std::span(sources).first(count), values));
    }
    return Status::Ok;
  };
  // Both chains begin with a draw from the luma into level 0, which must precede the reductions
  // that read it.
  ZYL_TRY(PbPw1Pixels(device, PlanesOf(m_levels[0].extremes), luma, size, m_layout.firstBlock));
  ZYL_TRY(reduceOn(PbPw16Pixels, &Level::extremes, 2));
  const auto moments = PlanesOf(m_levels[0].moments, MomentCount());
  const auto marks = m_layout.countsShares ? std::optional(m_shareMarks) : std::nullopt;
  ZYL_TRY(MeanVar1Pixels(device, std::span(moments).first(MomentCount()), luma, size, marks));
  return reduceOn(MeanVar16Pixels, &Level::moments, MomentCount());
}

// The last reduction holds an element for each 256 columns and 64 reductions of the first block's rows, within the
// elements that the frame rectangle gave room for.
Status PelvarDynamicContrastFilter::ReadBack(Device& device, const Level& results, Size size) {
  // Repeats the reductions' arithmetic to find the elements that were written. The 30 x 5 of the
  // example above ends as 8 x 2, so of 8 x 5 allocated elements only those are folded.
  const Size last = Reduced(Reduced(Reduced(FirstExtent(size), 4), 4), 4);
  const Size blocks = {std::min(last.width, m_blocks.width), std::min(last.height, m_blocks.height)};
  DCState::Measurements m{.minimum = 255, .sampleCount = size.width * size.height};
  ZYL_TRY(Fold<uint8_t>(device, *results.extremes[0], blocks, m.minimum,
                        [](uint32_t a, uint32_t b) { return std::min(a, b); }));
  ZYL_TRY(Fold<uint8_t>(device, *results.extremes[1], blocks, m.maximum,
                        [](uint32_t a, uint32_t b) { return std::max(a, b); }));
  ZYL_TRY(Fold<float>(device, *results.moments[0], blocks, m.sum, std::plus<double>()));
  ZYL_TRY(Fold<float>(device, *results.moments[1], blocks, m.sumOfSquares, std::plus<double>()));

  // The GPU adds up levels from 0 to 1.
  m.sum *= 255;
  // Squares carry the scale twice, hence 255 * 255.
  m.sumOfSquares *= 255 * 255;
  const double count = m.sampleCount;
  m.mean = m.sum / count;
  // The sample deviation from the two sums. Levels 10 and 20 have a sum of squares of 500 and a
  // mean of 15, which gives sqrt((500 - 450) / 1) = 7.07. Rounding can push the difference just
  // below zero for a flat picture, and the floor keeps the root defined.
  if (count > 1) m.deviation = std::sqrt(std::max((m.sumOfSquares - m.mean * m.mean * count) / (count - 1), 0.0));
  // Stored only after the folds above have succeeded, so a failed read leaves the earlier
  // measurements whole.
  m_state.measurements = m;
  return m_layout.countsShares ? BinSurfaceSW(device, results, blocks) : Status::Ok;
}

Status PelvarDynamicContrastFilter::BinSurfaceSW(Device& device, const Level& results, Size elements) {
  Status status = Status::Ok;
  for (size_t k = 0; k < m_shareCounts.size(); ++k) {
    double total = 0;
    // The first two moments are the sum and the sum of squares, so the shares start at index 2.
    status = Fold<float>(device, *results.moments[2 + k], elements, total, std::plus<double>());
    if (status == Status::Ok) m_shareCounts[k] = static_cast<float>(total);
  }
  return status;
}

void PelvarDynamicContrastFilter::ComputeCurve(Device& device) {
  const DCState::Measurements& m = m_state.measurements;
  // The levels are handed over in ten bits, by a factor of 4 or through TenBits, but the two sums
  // stay in 8-bit levels. The sample count belongs to the measured plane, the pixel count to the
  // frame rectangle.
  const DCStatistics statistics = {
      .maximum = 4 * m.maximum,
      .minimum = 4 * m.minimum,
      .sum = m.sum,
      .sumOfSquares = m.sumOfSquares,
      .sampleCount = m.sampleCount,
      .mean = TenBits(m.mean),
      .deviation = TenBits(m.deviation),
      .pixelCount = static_cast<uint32_t>(Truncate(m_frameRect.Height() * m_frameRect.Width())),
      .percentiles = m_shareCounts,
      .marks = m_shareMarks,
  };
  m_parameters.blackStretch = Truncate(Tweak(device, "ContrastBlackStretch", 55.0f));
  m_parameters.whiteStretch = Truncate(Tweak(device, "ContrastWhiteStretch", 75.0f));
  m_parameters.fixedGain = Truncate(Tweak(device, "ContrastFixedGain", 2048.0f));
  m_gain = static_cast<float>(ComputeCurveFromStatistics(m_parameters, statistics, m_state).gain);
}

// Four ten-bit entries of the curve make one eight-bit entry of the table.
Status PelvarDynamicContrastFilter::DCLoadLut(Device& device, const Job&) {
  const SurfaceLock lock(device, *m_lut);
  ZYL_TRY(lock.GetStatus());
  for (uint32_t i = 0; i < kLutEntries; ++i) {
    // The offsets undo the 4 that Run takes off its neutral curve. For i = 100 the entries are 396
    // to 399 with a sum of 1590, and (1592 / 4 + 2) / 1020 = 400 / 1020 = 100 / 255. The cap holds
    // entries at the top of a computed curve to 1.
    const auto sum = static_cast<float>(std::accumulate(&m_state.curve[4 * i], &m_state.curve[4 * i] + 4, 0u));
    lock.Data<float>()[i] = std::min(1.0f, ((sum + 2) * 0.25f + 2) / 1020);
  }
  return Status::Ok;
}

Status PelvarDynamicContrastFilter::ApplyLut(Device& device, const Job& job) {
  // The job's rectangle and origin are in picture coordinates, and this brings them to the scale
  // of the plane, as the chroma plane is smaller than the luma.
  const auto areaOf = [&](uint32_t plane) {
    const Plane& dst = *job.dst.GetPlane(plane);
    const Plane& src = *job.src.GetPlane(plane);
    return contrast_pass::Area{dst, src, src.ScaleRect(job.srcRect), dst.ScalePoint(job.dstOrigin)};
  };
  ZYL_TRY(contrast_pass::MapLuma(device, areaOf(0), *m_lut->GetPlane(), m_frameCounter));
  return contrast_pass::ScaleChroma(device, areaOf(1), m_gain);
}

}  // namespace zyl
