/*
 * Searches for motion coarse to fine over one of two pyramids, the stabilisation one or the fine
 * mode's, with the locations predicted on the GPU unless tuned otherwise. Execute asks Want for
 * the modes and hands the frame to the base class when the first version is on. Otherwise it
 * rebuilds the pyramid if needed, scales the picture, runs PredictAndSearch and feeds the results
 * to the stabiliser and the half-pel refinement. The levels, images, results and candidates are
 * the base class's members, while the searches, lists and parameter surfaces are this class's own.
 * Allocation reads its sizes from members, which must be set first.
 */
#include "vp/filters/motion/motion_estimation_filter_ver2.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/blt/blt_srv.h"
#include "core/caps/cap_manager.h"
#include "core/device.h"
#include "core/factory.h"
#include "core/performance.h"
#include "runtime/check.h"
#include "vp/filters/base/tuning.h"
#include "vp/filters/motion/border_detect_filter.h"
#include "vp/filters/motion/motion_tuning.h"

namespace zyl {
namespace {

using SearchMode = OldivarMotionEstimationFilterVer2::SearchMode;

constexpr uint32_t kStabilisationBlock = 32;
constexpr uint32_t kSmallBlock = 16;
constexpr uint32_t kSmallBlockSizes = 6;  // the coarsest sizes that may search small blocks
// Counted in 4-byte elements: 17 * 4 = 68 bytes. The assertion makes a new field in
// MotionLevelParams fail to compile until this number follows.
constexpr uint32_t kParameterElements = 17;
static_assert(kParameterElements * 4 == sizeof(MotionLevelParams));

inline constexpr SurfaceControlData kParameterControl = kSearchInputControl;

bool IsOn(const Device& device, std::string_view name, bool computed) { return Tweak(device, name, computed); }

uint32_t BlockSizeOf(SearchMode mode) {
  switch (mode) {
    case SearchMode::Blocks16: return 16;
    case SearchMode::Blocks8:
    case SearchMode::Blocks8Alternative: return 8;
    case SearchMode::Stabilisation: break;
  }
  return kStabilisationBlock;
}

// At least one block each way, however narrow the level.
uint32_t BlocksIn(uint32_t size, uint32_t block) { return size <= 2 * block ? 1 : (size - block) / block; }

// Travels through BuildPyramid's untyped context to StabilisationLevel. It can live on the
// caller's stack, since BuildPyramid does not keep the pointer.
struct PyramidRule {
  std::array<bool, kSmallBlockSizes> smallBlocks{};
  uint32_t searchMode = 0;
};

// Here k counts from the coarsest size. A width of 904 gives (904 - 32) / 32 = 27 blocks across,
// or (904 - 16) / 16 = 55 with small blocks.
MotionLevelParams StabilisationLevel(const void* pContext, uint32_t k, uint32_t w, uint32_t h) {
  const auto& rule = *static_cast<const PyramidRule*>(pContext);
  // The test of k comes first because the array has 6 entries and k can reach 9.
  const uint32_t bs = k < kSmallBlockSizes && rule.smallBlocks[k] ? kSmallBlock : kStabilisationBlock;
  const uint32_t bx = BlocksIn(w, bs), by = BlocksIn(h, bs);
  return {.width = w,
          .height = h,
          .blocksX = bx,
          .blocksY = by,
          .candidateCount = bx * by,
          .blockWidth = bs,
          .blockHeight = bs,
          .gridStepX = bs,
          .gridStepY = bs,
          .groupWidth = bs / 4,
          .groupHeight = bs,
          .searchMode = rule.searchMode,
          .centredGrid = 1,
          .outputsPerBlock = 1};
}

}  // namespace

OldivarMotionEstimationFilterVer2::OldivarMotionEstimationFilterVer2() = default;

OldivarMotionEstimationFilterVer2::~OldivarMotionEstimationFilterVer2() {
  ZYL_CHECK(!m_stabilizerVer2);
  ZYL_CHECK(!m_borderDetectorVer2);
  ZYL_CHECK(!m_motionModel);
  ZYL_CHECK(!m_halfPelFilter);
  ZYL_CHECK(!m_vectorField);
  for (const auto& search : m_searchesVer2) ZYL_CHECK(!search);
}

// Either tweak is enough; without tuning the fine mode follows the motion-compensated denoise
// mode.
bool OldivarMotionEstimationFilterVer2::IsFineMode(const Device& device) const {
  return IsOn(device, "MeFineModeA", false) ||
         IsOn(device, "MeFineModeB", HasMode(device, Capability::Denoise, mode::kDenoiseMotionCompensated));
}

// Keeps its answers while the version of the modes stays the same. Two missing versions do not
// count as equal, so without a version everything is asked again on each call.
const OldivarMotionEstimationFilterVer2::Wanted& OldivarMotionEstimationFilterVer2::Want(const Device& device) {
  const std::optional<uint64_t> modes = GetModesVersion(device);
  if (modes && modes == m_wantedModes) return m_wanted;

  m_wanted.firstVersion = IsOn(device, tweak::kMeFirstVersion, HasMode(device, Capability::CameraShake, mode::kOn));
  // With the first version on, the other members keep their old values; Execute returns before it
  // uses them.
  if (!m_wanted.firstVersion) {
    m_wanted.stabilize = IsOn(device, "MeStabilize", HasMode(device, Capability::CameraShake, mode::kCameraShakeVer2));
    m_wanted.special = IsOn(device, tweak::kMeSpecialMode, device.GetCapManager().IsSpecialModeActive());
    m_wanted.fine = IsFineMode(device);
    m_wanted.halfPel = IsOn(device, "MeHalfPel", m_wanted.fine);
  }
  m_wantedModes = modes;
  return m_wanted;
}

// Negative tuning becomes 0 before the cast, which would otherwise turn it into a huge range.
uint32_t OldivarMotionEstimationFilterVer2::SearchRange(const Device& device) const {
  return static_cast<uint32_t>(
      std::max(Tweak(device, "MeSearchRange", static_cast<int32_t>(OldivarMotionSearchFilter::kDefaultRange)), 0));
}

void OldivarMotionEstimationFilterVer2::ReleaseResources(Device& device) {
  for (uint32_t l = 0; l < kLevels; ++l) {
    if (m_searchesVer2[l]) m_searchesVer2[l]->ReleaseResources(device);
    m_searchesVer2[l].reset();
    m_lists[l].Release();
    m_parameters[l].ReleaseResources(device);
  }
  for (WorkSurface& surface : m_bottomPair) {
    // The bottom level's result pointer is borrowed from the pair and must not outlive it.
    if (surface && m_resultSurfaces[m_bottomLevel] == surface.Get()) m_resultSurfaces[m_bottomLevel] = nullptr;
    surface.ReleaseResources(device);
  }
  if (m_stabilizerVer2) m_stabilizerVer2->ReleaseResources(device);
  m_stabilizerVer2.reset();
  if (m_borderDetectorVer2) m_borderDetectorVer2->ReleaseResources(device);
  m_borderDetectorVer2.reset();
  if (m_motionModel) m_motionModel->ReleaseResources(device);
  m_motionModel.reset();
  if (m_halfPelFilter) m_halfPelFilter->ReleaseResources(device);
  m_halfPelFilter.reset();
  if (m_vectorField) m_vectorField->ReleaseResources(device);
  m_vectorField = nullptr;
  // The base class goes last: it frees the surfaces that both versions use and clears the
  // remaining pointers.
  OldivarMotionEstimationFilter::ReleaseResources(device);
}

// Reads nothing. The surface is locked and let go on return, and the lock's status is the result.
Status OldivarMotionEstimationFilterVer2::SyncCandidateSurface(Device& device, Surface& candidates) {
  const SurfaceLock lock(device, candidates);
  return lock.GetStatus();
}

// Reads m_searchMode, m_blockSize, m_baseHeight and m_level0Outputs, which must be set before.
// With m_baseHeight 1 the coarsest level has (1 + 1) * 32 = 64 rows.
Status OldivarMotionEstimationFilterVer2::AllocatePyramid(Device& device, Surface& source) {
  const Size size = source.GetSize();
  if (!ZYL_CHECK(size.width > 0 && size.height > 0)) return Status::Fail;
  PyramidRule rule{.searchMode = static_cast<uint32_t>(m_searchMode)};
  // The number in the tweak's name is k, counted from the coarsest size, and not the level's final
  // index.
  for (uint32_t k = 0; k < kSmallBlockSizes; ++k)
    rule.smallBlocks[k] = IsOn(device, "MeSmallBlocksLevel" + std::to_string(k), m_blockSize != kStabilisationBlock);
  const auto baseHeight = static_cast<uint32_t>(std::max(m_baseHeight + 1, 1)) * kStabilisationBlock;
  BuildPyramid(size, baseHeight, StabilisationLevel, &rule);

  ChoosePyramidLevels(device);
  // BuildPyramid has just rewritten m_levels with 1 in this field, so the assignment has to follow
  // it.
  m_levels[0].outputsPerBlock = m_level0Outputs;
  m_pyramid[0] = &source;
  ZYL_TRY(AllocateLevelSurfacesVer2(device));
  return WriteLevelParameters(device, true);
}

// Unlike BuildPyramid this starts at the picture and halves, and it rounds block counts up so that
// the edges are covered. It ends at the first level with at most 2 * m_baseHeight block rows. With
// m_baseHeight 1 and 8-pixel blocks, 1080 rows shrink through 540, 270, 135, 67 and 33 to 16,
// which is 2 block rows, so m_levelCount is 6.
Status OldivarMotionEstimationFilterVer2::AllocateFinePyramid(Device& device, Surface& source) {
  // The size comes from m_allocation, so both callers fill that in before the call.
  const auto [width, height] = m_allocation.source;
  const uint32_t bw = m_blockSize, bh = m_blockSize;
  uint32_t w = width, h = height;
  m_levelCount = kLevels - 1;
  for (uint32_t i = 0; i < kLevels; ++i) {
    const uint32_t bx = (w + bw - 1) / bw, by = (h + bh - 1) / bh;
    m_levels[i] = {.level = i,
                   .width = w,
                   .height = h,
                   .blocksX = bx,
                   .blocksY = by,
                   .candidateCount = bx * by,
                   .blockWidth = bw,
                   .blockHeight = bh,
                   .scaleX = static_cast<float>(width) / static_cast<float>(std::max(w, 1u)),
                   .scaleY = static_cast<float>(height) / static_cast<float>(std::max(h, 1u)),
                   .gridStepX = bw,
                   .gridStepY = bh,
                   .groupWidth = bw / 4,
                   .groupHeight = bh,
                   .searchMode = static_cast<uint32_t>(m_searchMode),
                   .centredGrid = 0,
                   .outputsPerBlock = 1};
    // A base height of 0 or less never meets this, as there is at least one block row; then all
    // kLevels levels are made.
    if (by <= 2 * static_cast<uint32_t>(std::max(m_baseHeight, 0))) {
      m_levelCount = i;
      break;
    }
    w = std::max(w / 2, 1u);
    h = std::max(h / 2, 1u);
  }
  for (uint32_t i = m_levelCount + 1; i < kLevels; ++i) m_levels[i] = {};
  // Without tuning the search covers level 1 and the picture, however deep the pyramid is.
  ChooseLevels(device, 1, 0);
  m_levels[0].outputsPerBlock = m_level0Outputs;
  m_pyramid[0] = &source;
  ZYL_TRY(AllocateLevelSurfacesVer2(device));
  return WriteLevelParameters(device, false);
}

// Makes this version's surfaces first and then calls the base class, which keeps what it finds. In
// the other order the base class would fill the empty places with result surfaces of its own
// layout.
Status OldivarMotionEstimationFilterVer2::AllocateLevelSurfacesVer2(Device& device) {
  for (uint32_t l = 0; l <= m_topLevel; ++l)
    if (!m_searchesVer2[l]) m_searchesVer2[l] = std::make_unique<OldivarMotionSearchFilterVer2>();
  if (!m_motionModel) m_motionModel = std::make_unique<OldivarMotionModelFilter>();
  if (!m_halfPelFilter) m_halfPelFilter = std::make_unique<OldivarMotionSearchHPelFilter>();
  if (!m_vectorField) m_vectorField = device.GetFactory().CreateFrcMvfFilter();

  const bool lockResults = IsOn(device, tweak::kMeLockResults, false);
  for (uint32_t l = m_bottomLevel; l <= m_topLevel; ++l) {
    const MotionLevelParams& level = m_levels[l];
    const uint32_t n = std::max(level.candidateCount, 1u);
    if (m_searchMode != SearchMode::Stabilisation) {
      // A single row with 8 elements for each candidate, unlike the stabilisation results, which
      // are laid out by the level's size.
      m_resultSurfaces[l] = m_results[l].Ensure(device, {8 * n, 1}, SurfaceFormatId::Xrgb8888, kSearchInputControl);
    } else if (l != m_bottomLevel) {
      m_resultSurfaces[l] =
          OldivarMotionSearchFilter::CreateResultSurface(device, m_results[l], {level.width, level.height}, n);
    } else {
      // The GPU writes one of the pair while the stabiliser reads the other; the rows hold the records and the scratch.
      const uint32_t rows = (8 * n + level.width * level.height + level.width - 1) / level.width;
      // The row count is rounded up: a 452x256 level with 91 candidates needs (728 + 115712 + 451)
      // / 452 = 258 rows, 256 for the scratch and 2 for the records.
      for (WorkSurface& surface : m_bottomPair) {
        if (surface) continue;
        if (!surface.Ensure(device, {level.width, rows}, SurfaceFormatId::Xrgb8888, kSearchResultControl))
          return Status::Fail;
        // The stabiliser can read one of the pair before a search has written it, and then finds
        // zeros.
        ZYL_TRY(device.GetBltSrv().FillSurface(device, *surface, 0));
        if (lockResults) ZYL_TRY(surface->Lock(device, 0));
      }
      m_pairIndex = 0;
      m_resultSurfaces[l] = m_bottomPair[0].Get();
    }
    if (!m_resultSurfaces[l]) return Status::Fail;
    if (!m_candidates[l] && !OldivarMotionSearchFilter::CreateCandidateSurface(device, m_candidates[l], n))
      return Status::Fail;
    // There is room for n records, of which WriteLevelParameters fills the first.
    if (!m_parameters[l].Ensure(device, {kParameterElements * n, 1}, SurfaceFormatId::Xrgb8888, kParameterControl))
      return Status::Fail;
    ZYL_TRY(m_lists[l].Allocate(n));
  }
  // This still adds the smaller images, the base class's searches and its candidate buffer.
  return AllocateLevelSurfaces(device);
}

// Each searched level's record at the start of its parameter surface, for the motion model's passes.
Status OldivarMotionEstimationFilterVer2::WriteLevelParameters(Device& device, bool raiseCounts) {
  for (uint32_t l = m_bottomLevel; l <= m_topLevel; ++l) {
    // A copy is changed below, so that m_levels keeps the real block counts.
    MotionLevelParams copy = m_levels[l];
    // ChoosePyramidLevels gave the top level a row and a column more of candidates. Raising both
    // counts makes the product agree again: 2 by 1 blocks with 6 candidates become 3 by 2.
    if (raiseCounts && copy.blocksX * copy.blocksY != copy.candidateCount) {
      ++copy.blocksX;
      ++copy.blocksY;
    }
    const SurfaceLock lock(device, *m_parameters[l]);
    ZYL_TRY(lock.GetStatus());
    std::memcpy(lock.Data(), &copy, sizeof copy);
  }
  return Status::Ok;
}

// Asks for the modes itself, because a single-level call does not come through Execute. When
// special mode alone wants the search, it still runs, but m_started is cleared.
Status OldivarMotionEstimationFilterVer2::SearchLevel(Device& device, Surface& results, Surface& image, uint32_t level,
                                                      const LevelCall& call) {
  const FilterScope scope(device, FilterId::MotionEstimationVer2);
  const bool special = IsOn(device, tweak::kMeSpecialMode, device.GetCapManager().IsSpecialModeActive());
  const bool enabled = IsOn(device, "MeStabilize", HasMode(device, Capability::CameraShake, mode::kCameraShakeVer2)) ||
                       IsOn(device, "MeForceVectors", device.GetRegistryValue(Setting::VForceFRC) == 1) ||
                       call.singleLevel || IsFineMode(device);
  if (!enabled) {
    m_started = false;
    if (!special) return Status::Ok;
  }
  if (!image.IsNv12Format() || level >= kLevels) return Status::Ok;
  uint32_t range = SearchRange(device);

  Status status = Status::Ok;
  if (call.singleLevel) {
    // AllocateFinePyramid reads the size from here and not from the image.
    m_allocation.source = image.GetSize();
    range = 0;
    if (call.smallBlocks) {
      m_searchMode = SearchMode::Blocks16;
      m_blockSize = kSmallBlock;
    }
    if (!m_stabilizerVer2) m_stabilizerVer2 = std::make_unique<OldivarImageStabilizationFilterVer2>();
    // Asked for first, so that the pyramid gives the level its surfaces.
    m_topLevel = m_bottomLevel = level;
    status = call.smallBlocks ? AllocateFinePyramid(device, image) : AllocatePyramid(device, image);
    // Choosing the levels may have moved the range, for example to a lower bottom, so it is
    // narrowed again to the one level asked for, within the pyramid.
    m_topLevel = m_bottomLevel = std::min(level, m_levelCount);
    if (status == Status::Ok) m_stabilizerVer2->GenMEGridLocations(m_levels[level], call.gridOnly, m_lists[level]);
  }
  if (!m_searchesVer2[level]) m_searchesVer2[level] = std::make_unique<OldivarMotionSearchFilterVer2>();
  if (status != Status::Ok) return status;
  if (!ZYL_CHECK(m_candidates[level])) return Status::Fail;

  // The half-pel refinement still needs level 0's reference after the search; Execute renews it
  // afterwards.
  const bool keepReference = m_halfPel && level == 0;
  // With the motion model on, the GPU has already written the candidate surface. With it off, or
  // in a single-level call, the locations are in the list that the CPU filled.
  const bool fromList = !IsOn(device, "MeMotionModel", true) || call.singleLevel;
  ZYL_TRY(m_searchesVer2[level]->Execute(device, results, image, *m_candidates[level], m_levels[level], m_lists[level],
                                         call.firstFrame, range, keepReference, fromList));
  if (!IsOn(device, "MeExportVectors", false)) return Status::Ok;
  // The chips without the vector-field programs make no filter, and cannot export.
  if (!m_vectorField) return Status::Fail;
  return m_vectorField->Execute(device, results, m_levels[level].blocksX, m_levels[level].blocksY);
}

// The coarsest level from its grid, then each finer one from the level above it.
Status OldivarMotionEstimationFilterVer2::PredictAndSearch(Device& device, bool firstFrame) {
  // By default the GPU alone predicts. With the motion model off the CPU does it instead. With the
  // check on both do, and the search still takes the GPU's locations, since SearchLevel turns to
  // the list only when the model is off.
  const bool onGpu = IsOn(device, "MeMotionModel", true);
  const bool check = IsOn(device, "MeCpuPredictionCheck", false);
  const bool onCpu = !onGpu || check;
  const bool simplified = IsOn(device, "MeSimplifiedPrediction", true);
  const bool fast = IsOn(device, "MeFastPrediction", false);
  OldivarImageStabilizationFilterVer2& stabilizer = *m_stabilizerVer2;

  const uint32_t t = m_topLevel;
  // The parameter surface read here was filled by WriteLevelParameters during allocation, with the
  // raised block counts of the top level.
  if (onGpu) ZYL_TRY(m_motionModel->PredictTopLevel(device, *m_candidates[t], *m_parameters[t], m_levels[t]));
  if (onCpu) stabilizer.GenMEGridLocations(m_levels[t], false, m_lists[t]);
  if (check) ZYL_TRY(SyncCandidateSurface(device, *m_candidates[t]));
  ZYL_TRY(SearchLevel(device, *m_resultSurfaces[t], *m_pyramid[t], t, {.firstFrame = firstFrame}));

  for (uint32_t l = t; l-- > m_bottomLevel;) {
    // Reads the results of level l + 1, so that level must have been searched first.
    if (onGpu)
      ZYL_TRY(m_motionModel->PredictLevel(device, *m_candidates[l], *m_resultSurfaces[l + 1], *m_parameters[l],
                                          *m_parameters[l + 1], m_levels[l]));
    if (onCpu) {
      const Status fitted = stabilizer.FitLevelMotion(device, *m_resultSurfaces[l + 1], m_levels[l + 1], fast);
      // The simplified prediction wins when both tweaks are on, but `fast` has been passed to the
      // fit above in either case.
      if (simplified) {
        stabilizer.GenMEPredictedLocationsSimplifiedVer2(m_levels[l], m_levels[l + 1], m_lists[l]);
      } else if (fast) {
        stabilizer.GenMEPredictedLocationsFast(m_levels[l], m_levels[l + 1], m_lists[l]);
      } else {
        stabilizer.GenMEPredictedLocationsVer2(device, m_levels[l], m_levels[l + 1], m_lists[l]);
      }
      // A failed fit ends the descent here, before level l is searched.
      ZYL_TRY(fitted);
    }
    if (check) ZYL_TRY(SyncCandidateSurface(device, *m_candidates[l]));
    ZYL_TRY(SearchLevel(device, *m_resultSurfaces[l], *m_pyramid[l], l, {.firstFrame = firstFrame}));
  }
  return Status::Ok;
}

// On the widest searched level small enough for the detector; the rectangle is given in pixels of the picture.
Status OldivarMotionEstimationFilterVer2::DetectBordersVer2(Device& device, MotionRecord& record,
                                                            OldivarImageStabilizationFilter::Borders& borders) {
  // The defaults stand for whatever is not detected below or is switched off by its tweak.
  borders = {};
  OldivarBorderDetectFilterVer2::Result result;
  Surface* pImage = nullptr;
  for (uint32_t l = m_topLevel + 1; l-- > m_bottomLevel;) {
    Surface* pLevel = m_pyramid[l];
    if (pLevel && pLevel->GetWidth() <= OldivarBorderDetectFilter::GetMaxWidth() &&
        pLevel->GetHeight() <= OldivarBorderDetectFilter::GetMaxHeight() &&
        (!pImage || pLevel->GetWidth() > pImage->GetWidth()))
      pImage = pLevel;
  }
  // The caller must have made the detector. Finding no level small enough is no error, and the
  // record is still written below.
  if (pImage) {
    ZYL_TRY(m_borderDetectorVer2->Execute(device, *pImage));
    if (IsOn(device, "MeBorderFlags", true)) {
      result = m_borderDetectorVer2->GetBorderResult();
      const OldivarBorderDetectFilter::ImageRect image = m_borderDetectorVer2->GetImageRect();
      borders.accepted = result.found;
      borders.any = image.valid;
      if (image.valid) {
        // The corners are inclusive, hence the + 1. An image rectangle from 0 to 451 in a picture
        // 1920 wide gives 1920 / 452 = 4.25, so a left border of 10 becomes about 42.5.
        const float sx = static_cast<float>(m_allocation.source.width) / (image.x1 - image.x0 + 1);
        const float sy = static_cast<float>(m_allocation.source.height) / (image.y1 - image.y0 + 1);
        result.left *= sx;
        result.right *= sx;
        result.top *= sy;
        result.bottom *= sy;
      }
    }
    if (IsOn(device, "MeBorderScore", true)) borders.changeScore = m_borderDetectorVer2->GetChangeScore();
  }
  // Written whether or not a border was found, so that an earlier frame's border does not stay in
  // the record.
  record.extraBorderValid = result.found;
  record.extraBorder = result.found ? PointF{result.left, result.top} : PointF{};
  record.borderFade = 0;
  return Status::Ok;
}

// The early returns with Ok, for modes that are off, other formats and small pictures, leave
// `motion` as it was.
Status OldivarMotionEstimationFilterVer2::Execute(Device& device, Surface& picture, MotionRecord& motion,
                                                  bool discontinuity) {
  const FilterScope scope(device, FilterId::MotionEstimationVer2);
  // These names are bound by position, so they must follow the order of Wanted's members.
  const auto [firstVersion, stabilize, special, fine, halfPel] = Want(device);
  if (firstVersion) return OldivarMotionEstimationFilter::Execute(device, picture, motion, discontinuity);

  m_halfPel = halfPel;
  // Special mode alone keeps the search going, though m_started is cleared on each such frame.
  if (!stabilize && !fine) {
    m_started = false;
    if (!special) return Status::Ok;
  }
  if (!picture.IsNv12Format()) return Status::Ok;

  const uint32_t selected = Tweak(device, "MeSearchModeSelect", fine ? 1u : 0u);
  // A selection above 3 falls back on the default, 1 in fine mode and 0 otherwise, so the cast
  // stays within 0 to 3.
  const auto mode = static_cast<SearchMode>(selected <= 3 ? selected : (fine ? 1u : 0u));
  bool firstFrame = discontinuity;
  if (mode != m_searchMode) {
    m_searchMode = mode;
    firstFrame = true;
  } else if (!std::exchange(m_started, true)) {
    // When special mode alone is on, m_started was cleared just above, so a cleared flag does not
    // show a new start. Without this exception each such frame would count as a first frame.
    firstFrame = special ? discontinuity : true;
  }
  // Needed after a change of mode, which skips the exchange above.
  m_started = true;
  const uint32_t blockSize = BlockSizeOf(m_searchMode);

  const int32_t baseWidth = Tweak(device, "MeBaseWidth", m_baseWidth);
  const int32_t baseHeight = Tweak(device, "MeBaseHeight", m_baseHeight);
  const int32_t a = Tweak(device, tweak::kMeTopLevel, static_cast<int32_t>(m_topLevel));
  const int32_t b = Tweak(device, tweak::kMeBottomLevel, static_cast<int32_t>(m_bottomLevel));
  // The fine mode leaves out borders and stabilisation, whatever the tweak says.
  const bool borderAndStabilize = IsOn(device, "MeBorderAndStabilize", true) && !fine;
  m_level0Outputs = Tweak(device, "MeLevel0Outputs", fine ? 2u : 1u);
  // With 32-pixel blocks, a picture of 64 columns or rows or fewer is not searched at all.
  if (picture.GetWidth() <= 2 * blockSize || picture.GetHeight() <= 2 * blockSize) return Status::Ok;

  // The levels in use are the tweaks' defaults, so an untuned frame of the same size and block
  // size compares equal and keeps its pyramid.
  const Allocation wanted = {.source = picture.GetSize(),
                             .blockSize = blockSize,
                             .baseWidth = baseWidth,
                             .baseHeight = baseHeight,
                             .top = ClampLevel(a, m_levelCount),
                             .bottom = ClampLevel(std::min(a, b), m_levelCount)};
  Status status = Status::Ok;
  if (wanted != m_allocation || !m_stabilizerVer2) {
    // Must precede the allocation, which keeps surfaces it finds and would otherwise go on with
    // the old sizes.
    ReleaseResources(device);
    // The allocation functions take their input from these four members and not from `wanted`.
    m_allocation = wanted;
    m_blockSize = blockSize;
    m_baseWidth = baseWidth;
    m_baseHeight = baseHeight;
    status = fine ? AllocateFinePyramid(device, picture) : AllocatePyramid(device, picture);
    // Forgotten on failure, so that the next frame allocates again. The pyramid settles the levels searched.
    if (status != Status::Ok) {
      m_allocation = {};
    } else {
      m_allocation.top = m_topLevel;
      m_allocation.bottom = m_bottomLevel;
    }
  }
  const bool plots = IsOn(device, "MePlot", false);
  if (status == Status::Ok) {
    if (!m_borderDetectorVer2) m_borderDetectorVer2 = std::make_unique<OldivarBorderDetectFilterVer2>();
    if (!m_stabilizerVer2) m_stabilizerVer2 = std::make_unique<OldivarImageStabilizationFilterVer2>();
    if (plots && !m_plot) m_plot = std::make_unique<OldivarMotionEstimationPlot>();
    // Fills the smaller levels, which the search and the border detector read.
    status = PrepareSource(device, picture);
  }
  ZYL_TRY(status);
  ZYL_TRY(PredictAndSearch(device, firstFrame));

  if (borderAndStabilize) {
    OldivarImageStabilizationFilter::Borders borders;
    ZYL_TRY(DetectBordersVer2(device, motion, borders));
    // Only the stabilisation blocks' results have a pair; others are read where they were just searched.
    const bool paired = m_bottomPair[0] && m_bottomPair[1];
    // The index flips after the search. On the first frame the search writes surface 0 and the
    // stabiliser reads surface 1, still zero. The result pointer then stays on 1, so the second
    // frame writes 1 and reads 0, the first frame's results. That is the resultDelay of 1.
    if (paired && IsOn(device, tweak::kMeLateResults, true)) {
      motion.resultDelay = 1;
      motion.delay %= 6;
      m_pairIndex ^= 1;
    } else {
      // Without the flip the stabiliser reads what was searched in this same frame.
      motion.resultDelay = 0;
    }
    if (paired) m_resultSurfaces[m_bottomLevel] = m_bottomPair[m_pairIndex].Get();
    // The status is discarded, so a failed stabilisation neither fails the frame nor stops the
    // refinement below.
    static_cast<void>(m_stabilizerVer2->Execute(device, picture, m_resultSurfaces, m_levels, m_bottomLevel,
                                                m_bottomLevel, motion, firstFrame, borders, special));
  }
  // The refinement needs level 0's results and the reference they were searched against.
  if (m_halfPel && m_bottomLevel == 0 && m_searchesVer2[0] && m_searchesVer2[0]->GetReference()) {
    ZYL_TRY(m_halfPelFilter->Execute(device, *m_resultSurfaces[0], picture, *m_searchesVer2[0]->GetReference(),
                                     m_levels, SearchRange(device)));
    // Has to follow the refinement, which still compares with the old reference. A nonzero
    // MeHalfPelView skips the renewal.
    if (Tweak(device, "MeHalfPelView", 0) == 0) ZYL_TRY(m_searchesVer2[0]->UpdateReference(device, picture));
  }
  if (plots) {
    const uint32_t b = m_bottomLevel;
    ZYL_TRY(m_plot->Execute(device, *m_pyramid[b], *m_resultSurfaces[b], m_searchesVer2[b].get(), m_levels[b]));
    // At level 0 the plot went straight into the picture, so there is nothing to copy.
    if (b != 0) ZYL_TRY(device.GetBltSrv().Copy(device, picture, *m_pyramid[b]));
  }
  // These point at the filter's own arrays. They hold while the filter lives, and what they show
  // changes with the next allocation, search or release.
  motion.searched = {.top = m_topLevel, .bottom = m_bottomLevel, .pResults = &m_resultSurfaces, .pLevels = &m_levels};
  return Status::Ok;
}

}  // namespace zyl
