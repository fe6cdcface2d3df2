/*
 * Builds a pyramid of the picture, searches it for motion from m_topLevel down to m_bottomLevel,
 * looks for borders and passes the bottom level's results to the stabiliser. Execute compares the
 * wanted sizes and levels with those last allocated and rebuilds on a difference. m_levels,
 * m_pyramid, m_resultSurfaces and m_candidates share one index, in which 0 is the picture and
 * larger is coarser. The levels take turns with m_candidateBuffer, so one level's locations must
 * be searched before the next level's are generated.
 */
#include "vp/filters/motion/motion_estimation_filter.h"

#include <algorithm>
#include <cmath>

#include "core/blt/blt_srv.h"
#include "core/caps/cap_manager.h"
#include "core/device.h"
#include "core/performance.h"
#include "runtime/check.h"
#include "vp/filters/base/tuning.h"
#include "vp/filters/motion/motion_tuning.h"

namespace zyl {
namespace {

constexpr uint32_t kSearchBlock = 32;
// A level at most this much smaller than the picture is the last before it.
constexpr float kLastStep = 2.7f;

// Counts one block fewer than fit whole: 1920 gives (1920 - 32) >> 5 = 59, not 60. Sizes up to 64
// give 1, which also keeps the subtraction from wrapping below 32.
uint32_t BlocksAcross(uint32_t size) { return size <= 2 * kSearchBlock ? 1 : (size - kSearchBlock) >> 5; }

// Leaves the level number and the scale factors at their defaults, for BuildPyramid to fill in.
MotionLevelParams ProvisionalLevel(uint32_t width, uint32_t height) {
  const uint32_t bx = BlocksAcross(width), by = BlocksAcross(height);
  return {.width = width,
          .height = height,
          .blocksX = bx,
          .blocksY = by,
          .candidateCount = bx * by,
          .blockWidth = kSearchBlock,
          .blockHeight = kSearchBlock,
          .centredGrid = 1,
          .outputsPerBlock = 1};
}

bool IsFirstVersionOn(const Device& device) {
  const bool first = HasMode(device, Capability::CameraShake, mode::kOn);
  return Tweak(device, tweak::kMeFirstVersion, first ? 1.0f : 0.0f) > 0;
}

}  // namespace

// Releasing needs a Device, which a destructor does not get, so the owner has to call
// ReleaseResources first.
OldivarMotionEstimationFilter::~OldivarMotionEstimationFilter() {
  ZYL_CHECK(!m_stabilizer && !m_borderDetector && !m_plot);
  for (const auto& search : m_searches) ZYL_CHECK(!search);
}

// The tweak counts blocks less one: the default 1 gives (1 + 1) * 32 = 64 pixels a side. Negative
// values end at one block.
Size OldivarMotionEstimationFilter::GetPyramidBaseSize(const Device& device) {
  const auto side = [&](std::string_view name) {
    return static_cast<uint32_t>(std::max(Truncate(Tweak(device, name, 1.0f)) + 1, 1)) * kSearchBlock;
  };
  return {side("MeBaseWidth"), side("MeBaseHeight")};
}

// Leaves m_geometry and the chosen levels as they are; Execute notices the missing stabiliser and
// allocates again.
void OldivarMotionEstimationFilter::ReleaseResources(Device& device) {
  for (uint32_t i = 0; i < kLevels; ++i) {
    if (m_searches[i]) m_searches[i]->ReleaseResources(device);
    m_searches[i].reset();
    m_images[i].ReleaseResources(device);
    m_results[i].ReleaseResources(device);
    m_candidates[i].ReleaseResources(device);
    // Both arrays hold borrowed pointers, for level 0 of the pyramid to the caller's picture.
    m_pyramid[i] = m_resultSurfaces[i] = nullptr;
  }
  if (m_stabilizer) m_stabilizer->ReleaseResources(device);
  m_stabilizer.reset();
  if (m_borderDetector) m_borderDetector->ReleaseResources(device);
  m_borderDetector.reset();
  if (m_plot) m_plot->ReleaseResources(device);
  m_plot.reset();
}

// Sizes are made coarse to fine, then stored in reverse. With 1920x1080 and 64 base rows, k runs
// through 113x64, 226x128, 452x256 and 904x512; 1920 / 904 = 2.12 is under 2.7, so k = 4 is the
// picture and m_levelCount becomes 4.
void OldivarMotionEstimationFilter::BuildPyramid(Size source, uint32_t baseHeight, LevelRule rule,
                                                 const void* pContext) {
  const auto [width, height] = source;
  std::array<MotionLevelParams, kLevels> provisional{};
  std::array<PointF, kLevels> steps{};
  uint32_t w = static_cast<uint32_t>(static_cast<float>(baseHeight) * (static_cast<float>(width) / height));
  uint32_t h = baseHeight;
  bool last = false;
  m_levelCount = kLevels - 1;
  for (uint32_t k = 0; k < kLevels; ++k) {
    // A very narrow picture can truncate w to 0; the rule gets at least 1, so the divisions below
    // stay finite.
    provisional[k] = rule(pContext, k, std::max(w, 1u), std::max(h, 1u));
    if (last) {
      m_levelCount = k;
      steps[k] = {1, 1};
      break;
    }
    const float fx = static_cast<float>(width) / provisional[k].width;
    const float fy = static_cast<float>(height) / provisional[k].height;
    // One axis within the limit ends the doubling. The last step need not be 2 and may differ
    // between the axes: 2.12 by 2.11 in the example.
    if (fx <= kLastStep || fy <= kLastStep) {
      w = width;
      h = height;
      last = true;
      steps[k] = {fx, fy};
    } else {
      w *= 2;
      h *= 2;
      steps[k] = {2, 2};
    }
  }

  // Level 0 is the picture; each level's factors are the picture's size over its own.
  PointF scale = {1, 1};
  for (uint32_t i = 0; i <= m_levelCount; ++i) {
    const uint32_t k = m_levelCount - i;
    m_levels[i] = provisional[k];
    m_levels[i].level = i;
    // steps[k] leads from level i to level i - 1, so the running product is the factor to the
    // picture: 2.12 for level 1, 2.12 * 2 = 4.25 for level 2.
    if (i > 0) scale = {scale.x * steps[k].x, scale.y * steps[k].y};
    m_levels[i].scaleX = scale.x;
    m_levels[i].scaleY = scale.y;
  }
  for (uint32_t i = m_levelCount + 1; i < kLevels; ++i) m_levels[i] = {};
}

uint32_t OldivarMotionEstimationFilter::ClampLevel(int32_t level, uint32_t levelCount) {
  return static_cast<uint32_t>(std::clamp(level, 0, static_cast<int32_t>(levelCount)));
}

// With m_levelCount 4 the default bottom is level 2; with 2 or less it is the picture itself. This
// must run before the surfaces are made, because candidateCount sets their size.
void OldivarMotionEstimationFilter::ChoosePyramidLevels(const Device& device) {
  ChooseLevels(device, std::min(m_topLevel, m_levelCount), m_levelCount >= 2 ? m_levelCount - 2 : 0);
  MotionLevelParams& coarsest = m_levels[m_topLevel];
  coarsest.candidateCount = (coarsest.blocksX + 1) * (coarsest.blocksY + 1);
}

void OldivarMotionEstimationFilter::ChooseLevels(const Device& device, uint32_t top, uint32_t bottom) {
  const int32_t tunedTop = Tweak(device, tweak::kMeTopLevel, static_cast<int32_t>(top));
  const int32_t tunedBottom = Tweak(device, tweak::kMeBottomLevel, static_cast<int32_t>(bottom));
  m_topLevel = ClampLevel(tunedTop, m_levelCount);
  m_bottomLevel = std::min(ClampLevel(tunedBottom, m_levelCount), m_topLevel);
}

// The caller must have set m_geometry first, since the sizes are read from there and not from
// `source`.
Status OldivarMotionEstimationFilter::AllocateResources(Device& device, Surface& source) {
  const auto [width, height] = m_geometry.source;
  if (!ZYL_CHECK(width > 0 && height > 0)) return Status::Fail;
  BuildPyramid(
      m_geometry.source, m_geometry.base.height,
      [](const void*, uint32_t, uint32_t w, uint32_t h) { return ProvisionalLevel(w, h); }, nullptr);

  ChoosePyramidLevels(device);
  m_pyramid[0] = &source;
  return AllocateLevelSurfaces(device);
}

// Images are made from level 1 to the top, even below the searched levels, since each is scaled
// from its finer neighbour. Result and candidate surfaces already present are kept, so a derived
// class can make its own beforehand.
Status OldivarMotionEstimationFilter::AllocateLevelSurfaces(Device& device) {
  const Surface& source = *m_pyramid[0];
  for (uint32_t i = 0; i <= m_topLevel; ++i) {
    if (!m_searches[i]) m_searches[i] = std::make_unique<OldivarMotionSearchFilter>();
    if (i == 0) continue;
    const MotionLevelParams& level = m_levels[i];
    m_pyramid[i] = m_images[i].Ensure(device, {level.width, level.height}, source.GetFormat(), kSearchInputControl);
    if (!m_pyramid[i]) return Status::Fail;
  }
  uint32_t most = 0;
  for (uint32_t i = m_bottomLevel; i <= m_topLevel; ++i) {
    const MotionLevelParams& level = m_levels[i];
    if (!m_resultSurfaces[i])
      m_resultSurfaces[i] = OldivarMotionSearchFilter::CreateResultSurface(
          device, m_results[i], {level.width, level.height}, level.candidateCount);
    if (!m_resultSurfaces[i] || !(m_candidates[i] || OldivarMotionSearchFilter::CreateCandidateSurface(
                                                         device, m_candidates[i], level.candidateCount)))
      return Status::Fail;
    most = std::max(most, level.candidateCount);
  }
  return m_candidateBuffer.Allocate(most);
}

// Goes up in level order, because each level is scaled from the one just written. The picture's
// pointer is renewed each time, as another surface of the same size causes no new allocation.
Status OldivarMotionEstimationFilter::PrepareSource(Device& device, Surface& source) {
  m_pyramid[0] = &source;
  const BltParams params{.filtered = Tweak(device, "MePyramidFilter", 1.0f) > 0};
  for (uint32_t i = 1; i <= m_topLevel; ++i) {
    Sample* pTo = m_pyramid[i] ? m_pyramid[i]->GetSample() : nullptr;
    Sample* pFrom = m_pyramid[i - 1]->GetSample();
    if (!ZYL_CHECK(pTo && pFrom)) continue;
    ZYL_TRY(device.GetBltSrv().CopySample(device, *pTo, *pFrom, params));
  }
  return Status::Ok;
}

// Outside single-level mode the pyramid, the candidate surface and the locations in
// m_candidateBuffer must already be in place. Single-level mode makes them itself and overwrites
// m_geometry and the chosen levels.
Status OldivarMotionEstimationFilter::SearchLevel(Device& device, Surface& results, Surface& image, uint32_t level,
                                                  const LevelCall& call) {
  const FilterScope scope(device, FilterId::MotionEstimation);
  if (!image.IsNv12Format()) return Status::Ok;
  if (!ZYL_CHECK(level < kLevels)) return Status::Fail;
  uint32_t range = static_cast<uint32_t>(
      std::max(Tweak(device, "MeSearchRange", static_cast<int32_t>(OldivarMotionSearchFilter::kDefaultRange)), 0));

  Status status = Status::Ok;
  if (call.singleLevel) {
    m_geometry.source = image.GetSize();
    m_geometry.base = GetPyramidBaseSize(device);
    // Set before allocating, because the choice of levels takes m_topLevel as its default.
    m_topLevel = m_bottomLevel = level;
    range = 0;
    if (!m_stabilizer) m_stabilizer = std::make_unique<OldivarImageStabilizationFilter>();
    status = AllocateResources(device, image);
    if (status == Status::Ok)
      m_stabilizer->GenMEPredictedLocations(m_levels[level], call.gridOnly ? nullptr : &m_levels[level],
                                            m_candidateBuffer);
  }
  if (!m_searches[level]) m_searches[level] = std::make_unique<OldivarMotionSearchFilter>();
  if (status != Status::Ok) return status;
  if (!ZYL_CHECK(m_candidates[level])) return Status::Fail;
  return m_searches[level]->Execute(device, results, image, *m_candidates[level], m_levels[level], m_candidateBuffer,
                                    call.firstFrame, range);
}

Status OldivarMotionEstimationFilter::SearchLevels(Device& device, bool firstFrame) {
  OldivarImageStabilizationFilter& stabilizer = *m_stabilizer;
  const auto search = [&](uint32_t l) {
    if (!ZYL_CHECK(m_pyramid[l] && m_resultSurfaces[l])) return Status::Fail;
    return SearchLevel(device, *m_resultSurfaces[l], *m_pyramid[l], l, {.firstFrame = firstFrame});
  };
  // The search starts here with nothing coarser to predict from, so the top level is given as its
  // own predecessor.
  stabilizer.GenMEPredictedLocations(m_levels[m_topLevel], &m_levels[m_topLevel], m_candidateBuffer);
  ZYL_TRY(search(m_topLevel));
  // The decrement follows the comparison: top 4 and bottom 2 give l = 3, then 2.
  for (uint32_t l = m_topLevel; l-- > m_bottomLevel;) {
    // The fit reads the results of the level searched just before. Its failure is returned after
    // the next locations are generated but before they are searched.
    const Status fitted = stabilizer.FitLevelMotion(device, *m_resultSurfaces[l + 1], m_levels[l + 1], true);
    stabilizer.GenMEPredictedLocations(m_levels[l], &m_levels[l + 1], m_candidateBuffer);
    ZYL_TRY(fitted);
    ZYL_TRY(search(l));
  }
  return Status::Ok;
}

// On the widest searched level that is small enough for the detector.
Status OldivarMotionEstimationFilter::DetectBorders(Device& device, OldivarImageStabilizationFilter::Borders& borders) {
  // These values stand if no level fits the detector, which is no error, or if the tweaks below
  // are off.
  borders = {.accepted = false, .any = true, .changeScore = 0};
  Surface* pImage = nullptr;
  for (uint32_t l = m_topLevel + 1; l-- > m_bottomLevel;) {
    Surface* pLevel = m_pyramid[l];
    if (pLevel && pLevel->GetWidth() <= OldivarBorderDetectFilter::kMaxWidth &&
        pLevel->GetHeight() <= OldivarBorderDetectFilter::kMaxHeight &&
        (!pImage || pLevel->GetWidth() > pImage->GetWidth()))
      pImage = pLevel;
  }
  if (!pImage) return Status::Ok;
  if (!m_borderDetector) m_borderDetector = std::make_unique<OldivarBorderDetectFilter>();
  ZYL_TRY(m_borderDetector->Execute(device, *pImage));
  if (Tweak(device, "MeBorderFlags", 1.0f) > 0) {
    const OldivarBorderDetectFilter::Flags flags = m_borderDetector->GetBorderFlags();
    borders.accepted = flags.accepted;
    borders.any = flags.any;
  }
  if (Tweak(device, "MeBorderScore", 1.0f) > 0) borders.changeScore = m_borderDetector->GetChangeScore();
  return Status::Ok;
}

Status OldivarMotionEstimationFilter::Execute(Device& device, Surface& picture, MotionRecord& motion,
                                              bool discontinuity) {
  const FilterScope scope(device, FilterId::MotionEstimation);
  // Forgetting the start makes the next frame after switching on again a first frame.
  if (!IsFirstVersionOn(device)) {
    m_started = false;
    return Status::Ok;
  }
  if (!picture.IsNv12Format()) return Status::Ok;
  // The exchange stands left of ||, so m_started is set even when `discontinuity` is true.
  const bool firstFrame = !std::exchange(m_started, true) || discontinuity;

  const Size base = GetPyramidBaseSize(device);
  // The levels in use are the defaults, so without tuning the geometry stays equal from frame to
  // frame and nothing is rebuilt.
  const int32_t top = Tweak(device, tweak::kMeTopLevel, static_cast<int32_t>(m_topLevel));
  const int32_t bottom = Tweak(device, tweak::kMeBottomLevel, static_cast<int32_t>(m_bottomLevel));
  const Geometry geometry = {.source = picture.GetSize(),
                             .base = base,
                             .top = ClampLevel(top, m_levelCount),
                             .bottom = std::min(ClampLevel(bottom, m_levelCount), ClampLevel(top, m_levelCount))};
  if (geometry != m_geometry || !m_stabilizer) {
    ReleaseResources(device);
    m_geometry = geometry;
    // Forgotten on failure, so that the next frame allocates again.
    if (const Status status = AllocateResources(device, picture); status != Status::Ok) {
      m_geometry = {};
      return status;
    }
    // The new pyramid may change the request: the initial top 9 becomes 4 in the 1920x1080
    // example. Storing the levels settled on keeps the next frame from rebuilding.
    m_geometry.top = m_topLevel;
    m_geometry.bottom = m_bottomLevel;
  }
  const bool plots = Tweak(device, "MePlot", 0.0f) > 0;
  if (!m_stabilizer) m_stabilizer = std::make_unique<OldivarImageStabilizationFilter>();
  if (plots && !m_plot) m_plot = std::make_unique<OldivarMotionEstimationPlot>();
  ZYL_TRY(PrepareSource(device, picture));

  const uint32_t b = m_bottomLevel;
  Status status = SearchLevels(device, firstFrame);
  OldivarImageStabilizationFilter::Borders borders;
  if (status == Status::Ok) status = DetectBorders(device, borders);
  // Plotting follows border detection because it draws into an image that the detector may read.
  if (status == Status::Ok && plots)
    status = m_plot->Execute(device, *m_pyramid[b], *m_resultSurfaces[b], m_searches[b].get(), m_levels[b]);
  // The stabiliser's status is discarded, so its failure does not fail the frame.
  if (status == Status::Ok)
    static_cast<void>(
        m_stabilizer->Execute(device, picture, m_resultSurfaces, m_levels, b, b, motion, firstFrame, borders));
  // A plot drawn into a smaller level takes the picture's place, whatever the search came to.
  if (plots && b != 0) {
    // Level 0 is the picture itself, so a plot there needs no copy.
    const Status shown = device.GetBltSrv().Copy(device, picture, *m_pyramid[b]);
    if (status == Status::Ok) status = shown;
  }
  return status;
}

}  // namespace zyl
