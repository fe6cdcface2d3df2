/*
 * Estimates block motion between the two newest frames, coarse to fine. `PrepareFrame` allocates
 * what is missing, flips `m_current` and builds the new frame's image pyramid; `Execute` then
 * seeds the global coefficients for one direction and runs `ProcessLevel` from the coarsest level
 * down, each level writing the field that the next one starts from. `m_current` picks the newest
 * half of the image and vector pairs, and the other half serves as second image and history. Two
 * frames must be prepared before `Execute` searches, and `ReleaseResources` must run before
 * destruction.
 */
#include "vp/filters/motion/global_motion_filter.h"

#include <algorithm>

#include "core/device.h"
#include "core/factory.h"
#include "core/performance.h"
#include "shaders/motion_vectors.h"
#include "vp/filters/motion/global_motion_kernels.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

// Below this width the four-level mode builds only four levels.
constexpr uint32_t kFiveLevelWidth = 720;
// Until this many frames have been prepared, each is searched as if it followed a cut.
constexpr uint32_t kFramesAsAfterACut = 5;

using EstimatorKernel = MoravelMotionEstimationVer2Kernel;

// A one-row buffer of at least `bytes` bytes; long ones are folded into rows of 4,096 elements.
Surface* EnsureBuffer(Device& device, WorkSurface& surface, uint32_t bytes) {
  // Used both as the row length and as the divisor below, so the row count always fits the
  // elements asked for.
  constexpr uint32_t kRow = 4096;
  // Rounds up to whole 4-byte elements, and a request for zero bytes still gets one element.
  const uint32_t elements = std::max(1u, DivideRoundUp(bytes, 4u));
  // 66,049 elements give 4096 x 17, which is 69,632 elements, so the buffer can be larger than
  // asked.
  const Size size{std::min(elements, kRow), DivideRoundUp(elements, kRow)};
  return surface.Ensure(device, size, SurfaceFormatId::Xrgb8888, kCpuVisible);
}

}  // namespace

MoravelMotionEstimationVer2Filter::~MoravelMotionEstimationVer2Filter() {
  // There is no device here to release anything with, so `ReleaseResources` must have emptied
  // these members already.
  ZYL_CHECK(!m_pyramidScaler.Get() && !m_imagePyramid[0] && !m_imagePyramid[1] && !m_tempVectorsPyramid);
}

// Call it before `PrepareFrame`, which derives `m_levels` from the mode. `ProcessLevel` subtracts
// `m_searchLevels` from `m_levels` unsigned, so the two have to match.
void MoravelMotionEstimationVer2Filter::SetSearchMode(bool fiveLevels) {
  m_searchLevels = fiveLevels ? kMostLevels : 4;
  // Mode 3 matches none of the cases in `ProcessLevel`, which turns half pixels off.
  m_halfPelMode = fiveLevels ? 0 : 3;
}

Status MoravelMotionEstimationVer2Filter::PrepareFrame(Device& device, Surface& frame) {
  // Comes before the flip and the count, because a new size drops the old pyramids and sets the
  // frame count back to zero.
  ZYL_TRY(AllocateResources(device, frame));
  PyramidScalerFilter* pScaler =
      m_pyramidScaler.GetOrCreate([&] { return device.GetFactory().CreatePyramidScalerFilter(); });
  if (!ZYL_CHECK(pScaler, "Invalid pointer.")) return Status::Fail;

  // The newest frame takes over the slot of the frame before last, and the previous frame stays in
  // the other slot as history.
  m_current = 1 - m_current;
  PyramidStorage& pyramid = *m_imagePyramid[m_current];
  // Level 0 is the caller's own surface and has to be in place before the scaler runs on the
  // pyramid.
  pyramid.Set(0, &frame);
  const Status status = pScaler->Execute(device, pyramid);
  ++m_frameCount;
  return status;
}

Status MoravelMotionEstimationVer2Filter::AllocateResources(Device& device, Surface& frame) {
  // With four searched levels, a frame 1280 wide gets five levels, of which level 0 is scaled
  // without a search. A frame 640 wide gets four, and all of them are searched.
  const Size size = frame.GetSize();
  // Five searched levels need five levels, whatever the four-level mode left.
  m_levels = m_searchLevels == kMostLevels ? kMostLevels : size.width >= kFiveLevelWidth ? 5 : 4;
  // The level count is compared too, since a change of mode can alter it while the frame size
  // stays the same.
  if (size.width != m_width || size.height != m_height || m_levels != m_allocatedLevels) {
    ReleaseSizeDependentResources(device);
    m_allocatedLevels = m_levels;
    // Set after the release, which zeroes both members; `CreateVectorsPyramid` reads them further
    // down.
    m_width = size.width;
    m_height = size.height;
  }

  for (std::unique_ptr<PyramidStorage>& pyramid : m_imagePyramid) {
    if (pyramid) continue;
    if (const Status status =
            PyramidScalerFilter::CreateSurfacesPyramid(device, frame, SurfaceFormatId::X8, m_levels, pyramid);
        status != Status::Ok) {
      PyramidStorage::ReleaseSurfaces(device, pyramid);  // a partial pyramid is not kept
      return status;
    }
  }
  for (auto& direction : m_vectorsPyramid) {
    for (std::unique_ptr<VectorFieldPyramid>& pyramid : direction) {
      // Pyramids made before a failure stay, so the next frame creates just the missing ones.
      if (!pyramid) ZYL_TRY(CreateVectorsPyramid(device, &pyramid));
    }
  }
  // One scratch pyramid serves both directions, as `ProcessLevel` needs it just for the time of a
  // median pass.
  if (!m_tempVectorsPyramid) ZYL_TRY(CreateVectorsPyramid(device, &m_tempVectorsPyramid));
  return AllocateBuffers(device);
}

// A pyramid that cannot be made whole is not kept.
Status MoravelMotionEstimationVer2Filter::CreateVectorsPyramid(Device& device,
                                                               std::unique_ptr<VectorFieldPyramid>* pOut) const {
  // `ProcessLevel` uses entries 0 to `m_levels` of the result, one more than there are image
  // levels.
  return VectorFieldPyramid::Create(device, m_width, m_height, m_levels, m_build8x8Level, pOut);
}

// A buffer that cannot be set up is not kept, so that the next frame tries again.
Status MoravelMotionEstimationVer2Filter::AllocateBuffers(Device& device) {
  const auto cleared = [&](WorkSurface& surface, uint32_t bytes, const char* pFailure) {
    // An existing buffer is left as it is, so the coefficients carry over from frame to frame,
    // even across a change of size.
    if (surface) return Status::Ok;
    if (!ZYL_CHECK(EnsureBuffer(device, surface, bytes), pFailure)) return Status::OutOfMemory;
    const Status status = EstimatorKernel::ClearBuffer(device, surface.Get());
    // Without this release, the early return above would take an uncleared surface for a finished
    // one on the next frame.
    if (status != Status::Ok) surface.ReleaseResources(device);
    return status;
  };
  ZYL_TRY(cleared(m_globalCoeffs[0], sizeof(motion::GlobalMotionModel), "m_pGlobalCoeffsHolder[0] allocation failed"));
  ZYL_TRY(cleared(m_globalCoeffs[1], sizeof(motion::GlobalMotionModel), "m_pGlobalCoeffsHolder[1] allocation failed"));

  // The record is written by the CPU once and then reused until `ReleaseResources`.
  if (!m_forceOccurSceneChange) {
    if (!ZYL_CHECK(EnsureBuffer(device, m_forceOccurSceneChange, 16),
                   "m_pForceOccurSceneChangeSurface allocation failed")) {
      return Status::OutOfMemory;
    }
    const SurfaceLock lock(device, *m_forceOccurSceneChange, lock_flag::kWriteOnly);
    if (!lock) {
      const Status status = lock.GetStatus();
      m_forceOccurSceneChange.ReleaseResources(device);
      // A lock that failed without an error of its own becomes `Fail`, so `Ok` is not returned for
      // a record that was not written.
      return status == Status::Ok ? Status::Fail : status;
    }
    *lock.Data<motion::SceneChangeRecord>() = {.value = 1.0f, .isCut = 1};
  }
  ZYL_TRY(cleared(m_maxGroups, 1024, "m_pMaxGroupsHolder allocation failed"));
  return cleared(m_numGroups, 16, "m_pNumGroupsHolder allocation failed");
}

// The histograms are left out because their size follows from the search range, not from the
// frame.
void MoravelMotionEstimationVer2Filter::ReleaseSizeDependentResources(Device& device) {
  for (auto& direction : m_vectorsPyramid) {
    for (std::unique_ptr<VectorFieldPyramid>& pyramid : direction) pyramid.reset();
  }
  m_tempVectorsPyramid.reset();
  m_sumWeight.ReleaseResources(device);
  for (std::unique_ptr<PyramidStorage>& pyramid : m_imagePyramid) PyramidStorage::ReleaseSurfaces(device, pyramid);
  // With the count at zero, `Execute` waits until two frames of the new size are there to compare.
  m_width = m_height = m_frameCount = 0;
}

void MoravelMotionEstimationVer2Filter::ReleaseResources(Device& device) {
  ReleaseSizeDependentResources(device);
  m_pyramidScaler.ReleaseResources(device);
  m_forceOccurSceneChange.ReleaseResources(device);
  for (WorkSurface& histogram : m_histogram) histogram.ReleaseResources(device);
  m_numGroups.ReleaseResources(device);
  m_maxGroups.ReleaseResources(device);
  for (WorkSurface& coefficients : m_globalCoeffs) coefficients.ReleaseResources(device);
  m_current = 0;
  // Zero equals no real level count, so the next `AllocateResources` starts afresh.
  m_allocatedLevels = 0;
}

Status MoravelMotionEstimationVer2Filter::Execute(Device& device, Surface* pSceneChange, Direction direction,
                                                  bool* pDone) {
  const FilterScope scope(device, FilterId::GlobalMotionEstimation);
  // Cleared first, so that the early return below reports that no search took place.
  if (pDone) *pDone = false;
  if (m_frameCount < 2) return Status::Ok;

  // Frame counts 2 to 5 use the forced record, and the caller's surface is used from the sixth
  // frame on.
  Surface* pInput = m_frameCount <= kFramesAsAfterACut ? m_forceOccurSceneChange.Get() : pSceneChange;
  const auto d = static_cast<uint32_t>(direction);
  Surface* pCoefficients = m_globalCoeffs[d].Get();
  VectorFieldPyramid* pFields = m_vectorsPyramid[d][m_current].get();
  VectorFieldPyramid* pHistory = m_vectorsPyramid[d][1 - m_current].get();
  if (!pFields || !pHistory) return Status::Fail;

  // Must precede the loop: the coarsest level has no coarser field to fit a model to and searches
  // from these coefficients.
  Status status = EstimatorKernel::GlobalModelCoeffsLastLevel(device, pCoefficients, pInput, m_searchLevels);
  // The decrement happens in the test, so five levels run as 4, 3, 2, 1, 0. The first failure ends
  // the loop, as a finer level needs the field of the one before.
  for (uint32_t level = m_levels; level-- > 0 && status == Status::Ok;)
    status = ProcessLevel(device, *pFields, *pHistory, pCoefficients, pInput, level, direction);
  // Set even when a level failed, so a caller has to look at the status as well.
  if (pDone) *pDone = true;
  return status;
}

Status MoravelMotionEstimationVer2Filter::ProcessLevel(Device& device, VectorFieldPyramid& fields,
                                                       VectorFieldPyramid& history, Surface* pCoefficients,
                                                       Surface* pSceneChange, uint32_t level, Direction direction) {
  const auto d = static_cast<uint32_t>(direction);
  // The exclusive or swaps the images for the second direction. With `m_current` at 1, Forward
  // takes pyramid 1 as first and 0 as second, and Backward takes 0 and then 1.
  const PyramidStorage* pFirst = m_imagePyramid[m_current ^ d].get();
  const PyramidStorage* pSecond = m_imagePyramid[1 - (m_current ^ d)].get();
  Surface* pA = pFirst && level < pFirst->GetCount() ? pFirst->Get(level) : nullptr;
  Surface* pB = pSecond && level < pSecond->GetCount() ? pSecond->Get(level) : nullptr;
  bool ok = pA && pB;

  // Fields are numbered one above the images: image level n is searched into entry n + 1, and the
  // result is scaled into entry n, which is the starting field of level n - 1.
  MoravelMotionVectorsField* pTop = fields.Get(level + 1);
  MoravelMotionVectorsField* pFiner = fields.Get(level);
  if (!pTop || !pFiner) return Status::Fail;
  uint32_t gain = 1;
  // With five levels and four searched, the difference is 1 and just level 0 skips the search.
  if (level < m_levels - m_searchLevels) {
    gain = 2;  // the field holds the coarser level's vectors in its own whole pixels
  } else {
    if (level + 1 != m_levels && ok) {
      // The range doubles with each finer level: of five levels, level 3 uses 8 << 1 = 16 and
      // level 0 uses 8 << 4 = 128.
      const uint32_t range = 8u << (m_levels - level - 1);
      ok = SearchGlobalMotionModelSimple(device, pTop->Vectors(), range, range, level, pCoefficients) == Status::Ok;
    }
    const bool halfPel = m_halfPelMode == 0 || (m_halfPelMode == 1 && level == 0) || (m_halfPelMode == 2 && level != 0);
    const MoravelMotionVectorsField* pHistoryField = history.Get(level + 1);
    if (ok) {
      // The last argument is 0 on the coarsest level, whose field no coarser level has filled in,
      // and 1 on the finer ones.
      ok = pHistoryField &&
           EstimatorKernel::FullSearchAdvWithHistory(device, pA, pB, &pTop->Vectors(), pCoefficients,
                                                     &pHistoryField->Vectors(), &pTop->AddInfo(), d, pSceneChange,
                                                     halfPel ? 1 : 0, level + 1 != m_levels ? 1 : 0) == Status::Ok;
    }
    if (m_useMedianFilter) {
      if (!ok) return Status::Fail;
      MoravelMotionVectorsField* pScratch = m_tempVectorsPyramid ? m_tempVectorsPyramid->Get(level + 1) : nullptr;
      if (!pScratch) return Status::Fail;
      // The median goes to the scratch field, so that every block still sees its unfiltered
      // neighbours.
      ok = EstimatorKernel::MedianFilter(device, &pTop->Vectors(), &pTop->AddInfo(), &pScratch->Vectors(),
                                         &pScratch->AddInfo()) == Status::Ok;
      // Exchanging the entries makes the filtered field current without a copy, and the unfiltered
      // one becomes scratch.
      fields.Swap(level + 1, *m_tempVectorsPyramid);
      // Fetched again, because after the swap the old pointer may refer to the scratch pyramid's
      // field.
      pTop = fields.Get(level + 1);
    }
  }
  // Also catches a missing image on a level that was not searched, where `ok` has not been tested
  // yet.
  if (!ok) return Status::Fail;
  return EstimatorKernel::VectorsScaleAdv(device, pA, pB, &pTop->Vectors(), &pTop->AddInfo(), &pFiner->Vectors(),
                                          &pFiner->AddInfo(), gain);
}

Status MoravelMotionEstimationVer2Filter::SearchGlobalMotionModelSimple(Device& device, Surface& vectors,
                                                                        uint32_t rangeX, uint32_t rangeY,
                                                                        uint32_t level, Surface* pCoefficients) {
  if (level >= m_histogram.size()) return Status::Fail;
  // Each axis runs from -range to +range with zero between, so a range of 16 gives 33 x 33 = 1,089
  // bins.
  const uint32_t bins = (2 * rangeY + 1) * (2 * rangeX + 1);
  WorkSurface& histogram = m_histogram[level];
  // A bin takes 4 bytes. When four levels become five, level 0 goes from 129 x 129 to 257 x 257
  // bins and its buffer has to be replaced; one that is too large is kept.
  if (histogram && histogram->GetPlane()->GetSize() < 4 * bins) histogram.ReleaseResources(device);
  if (!histogram &&
      !ZYL_CHECK(EnsureBuffer(device, histogram, 4 * bins), "m_pHistogramHolder[level] allocation failed"))
    return Status::OutOfMemory;
  if (!m_sumWeight && !ZYL_CHECK(EnsureBuffer(device, m_sumWeight, 16), "m_pSumWeightHolder allocation failed"))
    return Status::OutOfMemory;

  // Both directions share a level's histogram, so the counts of the previous search must be wiped
  // before new ones are gathered.
  ZYL_TRY(EstimatorKernel::ClearBuffer(device, histogram.Get()));
  ZYL_TRY(EstimatorKernel::Build2DHistogram(device, &vectors, histogram.Get(), m_sumWeight.Get(), rangeX, rangeY,
                                            2 * rangeX + 1));
  // Reads what the build wrote, so it has to come after it and with the same ranges and pitch.
  return EstimatorKernel::SearchGlobalMotionModelSimple(device, histogram.Get(), m_sumWeight.Get(), pCoefficients,
                                                        m_maxGroups.Get(), m_numGroups.Get(), rangeX, rangeY,
                                                        2 * rangeX + 1);
}

}  // namespace zyl
