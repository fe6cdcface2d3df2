/*
 * Measures a small NV12 image on the GPU and decides on the CPU whether black bars frame it.
 * Execute runs the compute passes, reads the class bytes into m_rect through Scan, has Decide
 * judge that rectangle, and turns the row sums into a mean and variance for the change score. With
 * late read-back it reads what the call before wrote, and a busy surface leaves the older values
 * in place. The second class runs all this first, then replaces m_rect and m_accepted with a
 * result smoothed over frames and switched by a slow confidence.
 */
#include "vp/filters/motion/border_detect_filter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/blt/blt_srv.h"
#include "core/device.h"
#include "core/performance.h"
#include "runtime/check.h"
#include "shaders/border_detect_constants.h"
#include "vp/filters/base/tuning.h"
#include "vp/filters/passes/compute_passes.h"

namespace zyl {
namespace {

enum PassIndex { kRowPass, kColumnPass, kRowClassPass, kColumnClassPass };

constexpr SurfaceControlData kReadBackControl = {.pool = MemoryPool::PreferSystem, .flags = surface_flag::kUsePool};
constexpr SurfaceControlData kGpuOnlyControl = {.pool = MemoryPool::PreferVisible, .flags = surface_flag::kUsePool};

// A class byte for each line, in whole records of sixteen bytes, as the class pass binds them.
constexpr uint32_t ClassElements(uint32_t lines) { return (lines + 15) / 16 * 4; }

// `cleared` is for surfaces that the CPU may lock before a pass has written them: with late
// read-back the first call reads the set that is still unwritten, and zero classes scan as no bar.
// A failed fill frees the slot, so the caller has just null to check.
Surface* CreateStatistics(Device& device, WorkSurface& slot, uint32_t elements, const SurfaceControlData& control,
                          bool cleared) {
  Surface* pSurface = slot.Ensure(device, {elements, 1}, SurfaceFormatId::Xrgb8888, control);
  if (pSurface && cleared && device.GetBltSrv().FillSurface(device, *pSurface, 0) != Status::Ok) {
    slot.ReleaseResources(device);
    return nullptr;
  }
  return pSurface;
}

BorderClassConstants ThresholdsOf(const Device& device, uint32_t length) {
  const auto threshold = [&](std::string_view name, float value) { return Int4{Truncate(Tweak(device, name, value))}; };
  return {.length = {length},
          .darkMean = threshold("BdThreshold1", 35),
          .darkVariance = threshold("BdThreshold2", 70),
          .edgeStep = threshold("BdThreshold3", 16),
          .detailVariance = threshold("BdThreshold4", 70)};
}

}  // namespace

// Releasing needs a Device, which a destructor is not given, so ReleaseResources must be called
// first.
OldivarBorderDetectFilter::~OldivarBorderDetectFilter() { ZYL_CHECK(!m_allocated && !m_columnStatistics); }

void OldivarBorderDetectFilter::ReleaseResources(Device& device) {
  for (uint32_t i = 0; i < 2; ++i) {
    m_rowStatistics[i].ReleaseResources(device);
    m_rowClasses[i].ReleaseResources(device);
    m_columnClasses[i].ReleaseResources(device);
  }
  m_columnStatistics.ReleaseResources(device);
  for (Pass& pass : m_passes) {
    pass.grid.ReleaseResources(device);
    pass.data.ReleaseResources(device);
  }
  // With these cleared, the flags report no border and the change score reads as its maximum until
  // new results arrive.
  m_allocated = m_valid = m_scoreValid = false;
}

Status OldivarBorderDetectFilter::AllocateResources(Device& device, const Surface& image) {
  // Columns are handled in groups of 16, so the width is also kept rounded up: 250 becomes 256.
  const Geometry geometry = {image.GetWidth(), image.GetHeight(), (image.GetWidth() + 15) / 16 * 16};
  if (m_allocated && geometry.width == m_geometry.width && geometry.height == m_geometry.height) return Status::Ok;
  if (m_allocated) ReleaseResources(device);
  m_geometry = geometry;

  bool made = true;
  // Four words for each row, stored as four runs of `height` words; Execute reads the third and
  // fourth runs.
  for (uint32_t i = 0; i < 2 && made; ++i)
    made = CreateStatistics(device, m_rowStatistics[i], 4 * geometry.height, kReadBackControl, true);
  // Needs no clearing: the column scan fills it before the class pass reads it, and the CPU never
  // locks it.
  made = made && CreateStatistics(device, m_columnStatistics, 2 * geometry.width16, kGpuOnlyControl, false);
  for (uint32_t i = 0; i < 2 && made; ++i) {
    made = CreateStatistics(device, m_rowClasses[i], ClassElements(geometry.height), kReadBackControl, true) &&
           CreateStatistics(device, m_columnClasses[i], ClassElements(geometry.width16), kReadBackControl, true);
  }
  for (Pass& pass : m_passes) {
    made = made && pass.grid.Create(device) == Status::Ok && pass.data.Create(device) == Status::Ok;
  }
  // Frees whatever was made before the failure. m_allocated stays false, so the next call starts
  // over.
  if (!made) {
    ReleaseResources(device);
    return Status::Fail;
  }
  m_allocated = true;
  return Status::Ok;
}

// Whole groups over every line: the last group of rows or columns may be part empty.
Status OldivarBorderDetectFilter::RunPasses(Device& device, Surface& image) {
  const auto [w, h, w16] = m_geometry;
  const Plane* pLuma = image.GetPlane();
  if (!ZYL_CHECK(pLuma)) return Status::Fail;
  const uint32_t rowGroups = (h + 7) >> 3, columnGroups = w16 / 16, rowClassGroups = (h + 15) >> 4,
                 columnClassGroups = w16 >> 4;
  const auto fw = static_cast<float>(w), fh = static_cast<float>(h), fw16 = static_cast<float>(w16);

  Pass& rows = m_passes[kRowPass];
  ZYL_TRY(FillBlockGridConstantBuffer(device, rows.grid, 8, static_cast<int32_t>(8 * rowGroups), 2, 8, 8));
  ZYL_TRY(rows.data.Write(device, BorderScanConstants{.size = {w, h, 1}, .texel = {1 / fw, 1 / fh, 1}, .span = {w}}));
  ZYL_TRY(RunComputePass(device, ShaderId::BorderScanFirst,
                         {.gridConstants = rows.grid.GetPlane(),
                          .constants = rows.data.GetPlane(),
                          .textures = {*pLuma},
                          .buffers = {*m_rowStatistics[m_index]},
                          .groups = {1, rowGroups}}));

  Pass& columns = m_passes[kColumnPass];
  ZYL_TRY(FillBlockGridConstantBuffer(device, columns.grid, static_cast<int32_t>(32 * columnGroups), 1, 1, 32, 1));
  ZYL_TRY(columns.data.Write(device,
                             BorderScanConstants{.size = {w16, h, 1}, .texel = {1 / fw16, 1 / fh, 1}, .span = {h}}));
  ZYL_TRY(RunComputePass(device, ShaderId::BorderScanSecond,
                         {.gridConstants = columns.grid.GetPlane(),
                          .constants = columns.data.GetPlane(),
                          .textures = {*pLuma},
                          .buffers = {*m_columnStatistics},
                          .groups = {columnGroups, 1}}));

  // The class passes must come after the scans, whose statistics they bind.
  Pass& rowClasses = m_passes[kRowClassPass];
  ZYL_TRY(FillBlockGridConstantBuffer(device, rowClasses.grid, static_cast<int32_t>(4 * rowClassGroups), 1, 1, 4, 1));
  ZYL_TRY(rowClasses.data.Write(device, ThresholdsOf(device, h)));
  ZYL_TRY(RunComputePass(device, ShaderId::BorderReduce,
                         {.gridConstants = rowClasses.grid.GetPlane(),
                          .constants = rowClasses.data.GetPlane(),
                          .buffers = {*m_rowClasses[m_index], *m_rowStatistics[m_index]},
                          .groups = {rowClassGroups, 1}}));

  Pass& columnClasses = m_passes[kColumnClassPass];
  ZYL_TRY(
      FillBlockGridConstantBuffer(device, columnClasses.grid, static_cast<int32_t>(4 * columnClassGroups), 1, 1, 4, 1));
  ZYL_TRY(columnClasses.data.Write(device, ThresholdsOf(device, w16)));
  return RunComputePass(device, ShaderId::BorderReduce,
                        {.gridConstants = columnClasses.grid.GetPlane(),
                         .constants = columnClasses.data.GetPlane(),
                         .buffers = {*m_columnClasses[m_index], *m_columnStatistics},
                         .groups = {columnClassGroups, 1}});
}

OldivarBorderDetectFilter::Edges OldivarBorderDetectFilter::Scan(std::span<const uint8_t> classes) {
  const auto length = static_cast<int32_t>(classes.size());
  const int32_t half = length / 2;
  Edges edges{.nearEdge = 0, .farEdge = length - 1};
  bool nearFound = false, farFound = false;
  const auto edgeOf = [](uint8_t mark, int32_t at, int32_t inward, int32_t outermost, int32_t& edge, bool& found) {
    // Content on the marked line itself counts as found just at the outermost line. Further in it
    // moves the edge, but unless the other side is found, both edges are reset below.
    if (mark & border_class::kContentHere) {
      edge = at;
      found = at == outermost;
    } else if (mark & border_class::kContentNext) {
      edge = at + inward;
      found = true;
    } else if (mark & border_class::kContentSecond) {
      edge = at + 2 * inward;
      found = true;
    }
  };
  for (int32_t i = 0; i < half; ++i) {
    if (classes[i] == 0) continue;
    edgeOf(classes[i], i, 1, 0, edges.nearEdge, nearFound);
    break;
  }
  for (int32_t j = length - 1; j > half; --j) {
    if (classes[j] == 0) continue;
    edgeOf(classes[j], j, -1, length - 1, edges.farEdge, farFound);
    break;
  }
  edges.found = nearFound || farFound;
  if (!edges.found) edges = {.nearEdge = 0, .farEdge = length - 1};
  return edges;
}

// A busy surface ends the read with Ok, so a frame can take new top and bottom edges and keep the
// old left and right ones.
Status OldivarBorderDetectFilter::ReadBack(Device& device, uint32_t lockFlags) {
  const auto [w, h, w16] = m_geometry;
  const auto lockStatus = [](const SurfaceLock& lock) {
    return lock.GetStatus() == Status::Busy ? Status::Ok : lock.GetStatus();
  };
  {
    const SurfaceLock lock(device, *m_rowClasses[m_index], lockFlags);
    if (lock.GetStatus() == Status::Busy) return Status::Ok;  // the rectangle stays the previous frame's
    ZYL_TRY(lockStatus(lock));
    const Edges rows = Scan({lock.Data(), h});
    m_rect.top = rows.nearEdge;
    m_rect.bottom = rows.farEdge;
    m_rowsFound = rows.found;
  }
  {
    const SurfaceLock lock(device, *m_columnClasses[m_index], lockFlags);
    if (lock.GetStatus() == Status::Busy) return Status::Ok;
    ZYL_TRY(lockStatus(lock));
    // Scans w classes and not width16, or the padding columns would be taken for the outer end of
    // the image.
    const Edges columns = Scan({lock.Data(), w});
    m_rect.left = columns.nearEdge;
    m_rect.right = columns.farEdge;
    m_columnsFound = columns.found;
  }
  return Status::Ok;
}

void OldivarBorderDetectFilter::Decide(const Device& device) {
  const auto w = static_cast<int32_t>(m_geometry.width), h = static_cast<int32_t>(m_geometry.height);
  m_anyBorder = m_columnsFound || m_rowsFound;
  // The right edge may fall two columns short and still count as whole: 253 to 255 for a width of
  // 256.
  const bool whole =
      m_rect.left == 0 && m_rect.top == 0 && m_rect.right >= w - 3 && m_rect.right <= w - 1 && m_rect.bottom == h - 1;
  const float percent = Tweak(device, "BdSymmetryPercent", 6.0f);
  // The two margins of an axis must nearly match. At 6 percent a width of 256 gives 15.36, cut to
  // 15, and the test is strict, so they may differ by at most 14 columns.
  const bool symmetric =
      std::abs((w - 1 - m_rect.right) - m_rect.left) < std::abs(static_cast<int32_t>(w * percent / 100)) &&
      std::abs((h - 1 - m_rect.bottom) - m_rect.top) < std::abs(static_cast<int32_t>(h * percent / 100));
  m_accepted = m_anyBorder && !whole && symmetric;
  m_valid = true;
}

void OldivarBorderDetectFilter::UpdateChangeScore(const Device& device) {
  const auto deviation = static_cast<int32_t>(std::sqrt(static_cast<double>(m_variance)));
  const auto mean = static_cast<int32_t>(m_mean);
  // The first call has nothing to compare with, so it fills both history entries and leaves the
  // score at its maximum.
  if (!m_historyStarted) {
    m_historyStarted = true;
    m_changeScore = kMaxChangeScore;
    m_previousMeans = {mean, mean};
    m_previousDeviations = {deviation, deviation};
    return;
  }
  const int32_t ws = Truncate(Tweak(device, "BdScoreDeviationWeight", 15.0f));
  const int32_t wm = Truncate(Tweak(device, "BdScoreMeanWeight", 7.0f));
  const bool useMax = Tweak(device, "BdScoreUseMax", 1.0f) > 0;
  int64_t score = kMaxChangeScore;
  for (uint32_t e = 0; e < 2; ++e) {
    // A difference of 1 adds nothing. If the mean goes from 100 to 120 and the deviation stays,
    // the terms are (0 - 1) * 15 = -15 and (20 - 1) * 7 = 133, and the larger one counts.
    const int64_t byDeviation = int64_t{std::abs(deviation - m_previousDeviations[e]) - 1} * ws;
    const int64_t byMean = int64_t{std::abs(mean - m_previousMeans[e]) - 1} * wm;
    const int64_t combined = useMax ? std::max(byDeviation, byMean) : byDeviation + byMean;
    // The minimum means that a frame must differ from both earlier ones: a return to the mean and
    // deviation of two frames ago scores 0.
    score = std::min(score, std::clamp<int64_t>(combined, 0, kMaxChangeScore));
  }
  // A dark frame counts as a change.
  if (mean < Truncate(Tweak(device, "BdDarkMean", 32.0f)) &&
      static_cast<int64_t>(m_variance) < Truncate(Tweak(device, "BdDarkVariance", 70.0f)))
    score = kMaxChangeScore;
  m_changeScore = static_cast<uint32_t>(score);
  m_scoreValid = true;
  m_previousMeans = {mean, m_previousMeans[0]};
  m_previousDeviations = {deviation, m_previousDeviations[0]};
}

OldivarBorderDetectFilter::Flags OldivarBorderDetectFilter::GetBorderFlags() const {
  return m_valid ? Flags{m_accepted, m_anyBorder} : Flags{};
}

Status OldivarBorderDetectFilter::Execute(Device& device, Surface& image) {
  const FilterScope scope(device, FilterId::BorderDetection);
  if (!image.IsNv12Format()) return Status::Fail;
  ZYL_TRY(AllocateResources(device, image));

  Status status = RunPasses(device, image);
  const bool late = Tweak(device, "BdLateReadback", true);
  // The passes wrote the set at the old index. After the flip the reads take the other set,
  // written by the call before, and the next call's passes overwrite the set just read.
  if (late) m_index ^= 1;
  const uint32_t lockFlags = late ? lock_flag::kDoNotWait : 0;
  if (status == Status::Ok) status = ReadBack(device, lockFlags);
  Decide(device);
  if (status != Status::Ok) return status;

  const SurfaceLock lock(device, *m_rowStatistics[m_index], lockFlags);
  if (lock.GetStatus() == Status::Busy) return Status::Ok;
  ZYL_TRY(lock.GetStatus());
  const uint32_t h = m_geometry.height;
  const auto* words = lock.Data<uint32_t>();
  double sums = 0, squares = 0;
  for (uint32_t k = 0; k < h; ++k) {
    sums += words[3 * h + k];
    squares += words[2 * h + k];
  }
  // For 256 x 128, n is 32,768. Sums of 2,457,600 give a mean of 75, and squares of 204,800,000
  // give 6,250 plus a rounding half; less 75 * 75 = 5,625 that leaves 625.5, stored as 625.
  const double n = static_cast<double>(h) * m_geometry.width;
  const double mean = sums / h / m_geometry.width;
  const double meanSquare = (std::trunc(n / 2) + squares) / n;
  m_variance = meanSquare < mean * mean ? 0 : static_cast<uint32_t>(meanSquare - mean * mean);
  m_mean = static_cast<uint32_t>(mean);
  UpdateChangeScore(device);
  return Status::Ok;
}

OldivarBorderDetectFilter::ImageRect OldivarBorderDetectFilter::GetImageRect() const {
  if (!m_valid) return {};
  return {0, 0, static_cast<float>(m_geometry.width) - 1, static_cast<float>(m_geometry.height) - 1, true};
}

OldivarBorderDetectFilter::Rect OldivarBorderDetectFilterVer2::WholeImage() const {
  return {0, static_cast<int32_t>(m_geometry.width) - 1, 0, static_cast<int32_t>(m_geometry.height) - 1};
}

void OldivarBorderDetectFilterVer2::ResetAverages() {
  const Rect whole = WholeImage();
  m_averages = {static_cast<float>(whole.left), static_cast<float>(whole.right), static_cast<float>(whole.top),
                static_cast<float>(whole.bottom)};
}

// The caller raises m_historyCounter after all four sides, so they share a slot. With a length of
// 10, a counter of 3 writes slot 3 and averages 4 values; a counter of 12 overwrites slot 2 and
// averages 10.
float OldivarBorderDetectFilterVer2::AverageSide(Side side, int32_t value, uint32_t length) {
  std::array<int32_t, kAverageFrames>& history = m_histories[side];
  history[m_historyCounter % length] = value;
  const uint32_t n = std::min(m_historyCounter + 1, length);
  float sum = 0;
  for (uint32_t i = 0; i < n; ++i) sum += static_cast<float>(history[i]);
  return m_averages[side] = sum / static_cast<float>(n);
}

Status OldivarBorderDetectFilterVer2::Execute(Device& device, Surface& image) {
  const Status status = OldivarBorderDetectFilter::Execute(device, image);
  const FilterScope scope(device, FilterId::BorderDetectionVer2);
  const auto w = static_cast<int32_t>(m_geometry.width), h = static_cast<int32_t>(m_geometry.height);
  if (w <= 0 || h <= 0) return status;

  bool accepted = m_accepted && m_anyBorder;
  // At or below this mean luma, neither the averages nor the confidence move.
  const bool bright = static_cast<int32_t>(m_mean) > Tweak(device, "BdMinMeanLuma", 60);
  Rect rect = m_rect;
  if (bright && accepted) {
    // Moduli, so at least 1.
    const auto k = static_cast<uint32_t>(std::clamp(Tweak(device, "BdAverageLength", 10), 1, int32_t{kAverageFrames}));
    const std::array<float, kSides> average = {AverageSide(kLeft, m_rect.left, k), AverageSide(kRight, m_rect.right, k),
                                               AverageSide(kTop, m_rect.top, k),
                                               AverageSide(kBottom, m_rect.bottom, k)};
    ++m_historyCounter;
    const auto n = static_cast<uint32_t>(std::clamp(Tweak(device, "BdHistoryLength", 30), 1, int32_t{kHistoryFrames}));
    for (uint32_t side = 0; side < kSides; ++side) m_rings[side][m_ringCounter % n] = average[side];
    ++m_ringCounter;
    const uint32_t m = std::min(m_historyCounter, n);

    // The innermost rectangle of the recent averages, pulled a little towards the present one.
    rect = {INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX};
    // m is at least 1, because the counter was just raised, so the extreme start values never
    // survive the loop.
    for (uint32_t i = 0; i < m; ++i) {
      rect.left = std::max(rect.left, static_cast<int32_t>(std::lround(m_rings[kLeft][i])));
      rect.right = std::min(rect.right, static_cast<int32_t>(m_rings[kRight][i]));
      rect.top = std::max(rect.top, static_cast<int32_t>(std::lround(m_rings[kTop][i])));
      rect.bottom = std::min(rect.bottom, static_cast<int32_t>(m_rings[kBottom][i]));
    }
    const float a = Tweak(device, "BdBlend", 0.01f);
    // The result is truncated. With a = 0.01, a left extreme of 14 and an average of 12 give (12.5
    // - 14) * 0.01 + 14 = 13.985, so 13; a right extreme of 241 and an average of 243 give 241.02,
    // so 241.
    const auto pull = [&](float averageValue, int32_t extreme) {
      return static_cast<int32_t>((averageValue - static_cast<float>(extreme)) * a + static_cast<float>(extreme));
    };
    rect.left = pull(average[kLeft] + 0.5f, rect.left);
    rect.right = pull(average[kRight], rect.right);
    rect.top = pull(average[kTop] + 0.5f, rect.top);
    rect.bottom = pull(average[kBottom], rect.bottom);

    // Bars come in pairs: both margins of an axis take the larger.
    const int32_t marginX = std::max(rect.left, w - 1 - rect.right);
    rect.left = marginX;
    rect.right = w - 1 - marginX;
    const int32_t marginY = std::max(rect.top, h - 1 - rect.bottom);
    rect.top = marginY;
    rect.bottom = h - 1 - marginY;
    if (static_cast<float>(rect.right + 1 - rect.left) / static_cast<float>(w) < 0.7f ||
        static_cast<float>(rect.bottom + 1 - rect.top) / static_cast<float>(h) < 0.7f)
      accepted = false;
  }
  if (bright) {
    if (accepted) {
      // Height over width, times a wanted width-to-height ratio, is 1 for an exact match; the
      // limits are 0.93 and 1 / 0.93. Content of 256 x 110 gives 0.43 * 7 / 3, about 1, and
      // passes, while 256 x 128 gives 0.5 and fits none of the four.
      const float r = static_cast<float>(rect.bottom - rect.top + 1) / static_cast<float>(rect.right - rect.left + 1);
      accepted = std::ranges::any_of(std::array{4.0f / 3, 16.0f / 9, 1.85f, 7.0f / 3}, [&](float q) {
        const float shape = r * q;
        return shape >= 0.93f && shape <= 1.0752689f;
      });
    }
    // Each bright frame closes 2 percent of the distance to 1 or 0. From 0, 80 accepted frames in
    // a row reach 0.8; from 1, 35 refused ones fall below 0.5.
    m_confidence += ((accepted ? 1.0f : 0.0f) - m_confidence) * Tweak(device, "BdConfidenceRate", 0.02f);
  }

  if (!m_active) {
    if (m_confidence < Tweak(device, "BdActivate", 0.8f)) {
      m_output = WholeImage();
    } else {
      m_active = true;
      m_output = rect;
    }
  } else if (m_confidence < Tweak(device, "BdDeactivate", 0.5f)) {
    m_active = false;
    // AverageSide starts again from a single value, so edges from before the switch-off do not
    // enter its averages.
    m_historyCounter = 0;
    m_output = WholeImage();
    ResetAverages();
  } else if (bright && accepted) {
    m_output = rect;
  }
  // The base getters read these two members and so report the smoothed result. The next frame also
  // starts from this m_rect when its read-back is busy.
  m_accepted = m_active;
  m_rect = m_output;
  return status;
}

OldivarBorderDetectFilterVer2::Result OldivarBorderDetectFilterVer2::GetBorderResult() const {
  return {.found = m_valid && m_accepted,
          .left = static_cast<float>(m_rect.left),
          .top = static_cast<float>(m_rect.top),
          .right = static_cast<float>(m_rect.right),
          .bottom = static_cast<float>(m_rect.bottom)};
}

}  // namespace zyl
