/*
 * Estimates motion between the two newest frames by searching image pyramids from coarse to fine
 * in both directions. AddFrame builds the new frame's pyramid over the older of two slots, Execute
 * searches all levels above 0, and FinishLevelZero completes level 0 from the fields and flags
 * Execute saved. FullSearch does the work of one level and direction: search, median through a
 * scratch field, then scaling into the next finer entry. The calls must come in that order for
 * each frame, and searching starts only once two frames have been added.
 */
#include "vp/filters/motion/full_search_filter.h"

#include "core/blt/blt_srv.h"
#include "core/device.h"
#include "core/factory.h"
#include "shaders/motion_vectors.h"
#include "vp/filters/motion/full_search_shaders.h"

namespace zyl {
namespace {

// After a new start, this many frames are searched as if each followed a cut: the history is not yet worth a guess.
constexpr uint32_t kFramesWithoutHistory = 5;

}  // namespace

// Returns to the freshly built state, frame count and level count included. AllocateResources also
// calls it, on a change of size and on failure, so a new frame size restarts the history.
void MoravelMotionEstimationFullSearchFilter::ReleaseResources(Device& device) {
  m_forceOccurSceneChange.ReleaseResources(device);
  m_scratchFields.reset();
  for (std::unique_ptr<PyramidStorage>& pyramid : m_imagePyramid) PyramidStorage::ReleaseSurfaces(device, pyramid);
  m_pyramidScaler.ReleaseResources(device);
  m_frameWidth = m_frameHeight = m_frameCount = 0;
  m_allocated = m_earlyForwardLevel0 = m_finishPending = false;
  m_savedFields = {};
  m_pSceneChangeSurface = nullptr;
  m_searchRect.reset();
  m_levels = 4;
  m_pyramidIndex = 0;
}

// Allocation comes first because it may release everything, the scaler among it. The scaler is
// therefore fetched only afterwards.
Status MoravelMotionEstimationFullSearchFilter::AddFrame(Device& device, Surface& frame) {
  ZYL_TRY(AllocateResources(device, frame, m_levels));
  PyramidScalerFilter* pScaler =
      m_pyramidScaler.GetOrCreate([&] { return device.GetFactory().CreatePyramidScalerFilter(); });
  if (!ZYL_CHECK(pScaler, "Invalid pointer.")) return Status::Fail;

  // Flips between slots 0 and 1, so the pyramid that was newest stays intact as the reference and
  // the older one is overwritten.
  m_pyramidIndex = 1 - m_pyramidIndex;
  PyramidStorage& pyramid = *m_imagePyramid[m_pyramidIndex];
  // Level 0 is the caller's own surface, which is why the frame has to outlive this call; the
  // scaler works from it.
  pyramid.Set(0, &frame);
  const Status status = pScaler->Execute(device, pyramid);
  ++m_frameCount;
  return status;
}

// Does nothing when the size and level count are unchanged. `m_allocated` is set only at the very
// end, so a partial allocation never counts as done.
Status MoravelMotionEstimationFullSearchFilter::AllocateResources(Device& device, Surface& frame, uint32_t levels) {
  const Size size = frame.GetSize();
  // `levels` is a copy, so it survives the reset of `m_levels` to 4 in ReleaseResources and is
  // stored again below.
  if (m_allocated && (size.width != m_frameWidth || size.height != m_frameHeight || levels != m_levels))
    ReleaseResources(device);
  if (m_allocated) return Status::Ok;

  m_frameWidth = size.width;
  m_frameHeight = size.height;
  m_levels = levels;
  const auto fail = [&](Status status) {
    ReleaseResources(device);
    return status;
  };
  for (std::unique_ptr<PyramidStorage>& pyramid : m_imagePyramid) {
    if (const Status status =
            PyramidScalerFilter::CreateSurfacesPyramid(device, frame, SurfaceFormatId::X8, levels, pyramid);
        status != Status::Ok) {
      PyramidStorage::ReleaseSurfaces(device, pyramid);
      return fail(status);
    }
  }
  // The scratch pyramid is built like the user's, because FullSearch swaps fields between the two
  // at the same index.
  if (const Status status = CreateVectorFieldPyramid(device, size.width, size.height, levels, &m_scratchFields);
      status != Status::Ok) {
    return fail(status);
  }

  // Three 4-byte pixels make 12 bytes, and the record written below has to fit in them.
  if (!ZYL_CHECK(
          m_forceOccurSceneChange.Ensure(device, {3, 1}, SurfaceFormatId::Xrgb8888, {.pool = MemoryPool::PreferCached}),
          "m_pForceOccurSceneChangeSurface allocation failed")) {
    return fail(Status::OutOfMemory);
  }
  {
    // The inner scope unlocks the surface before any search can bind it.
    const SurfaceLock lock(device, *m_forceOccurSceneChange, lock_flag::kWriteOnly);
    if (!lock) return fail(lock.GetStatus());
    *lock.Data<motion::SceneChangeRecord>() = {.value = 1.0f, .isCut = 1};
  }
  m_allocated = true;
  return Status::Ok;
}

// Also records the level count. When called before the first AddFrame, it thereby sets the depth
// of the image pyramids too.
Status MoravelMotionEstimationFullSearchFilter::CreateVectorFieldPyramid(Device& device, uint32_t width,
                                                                         uint32_t height, uint32_t levels,
                                                                         std::unique_ptr<VectorFieldPyramid>* pOut) {
  if (!pOut) return Status::Fail;
  ZYL_TRY(VectorFieldPyramid::Create(device, width, height, levels, m_useFineLevel, pOut));
  m_levels = levels;
  return Status::Ok;
}

// Null before the first AddFrame and for a level outside the pyramid.
Surface* MoravelMotionEstimationFullSearchFilter::GetImage(uint32_t level) const {
  const PyramidStorage* pPyramid = m_imagePyramid[m_pyramidIndex].get();
  return pPyramid && level < pPyramid->GetCount() ? pPyramid->Get(level) : nullptr;
}

// Keeps the surfaces, so the next frame needs no new allocation. Dropping the saved pointers and
// the pending flag makes FinishLevelZero answer Fail instead of using pyramids that may be gone.
void MoravelMotionEstimationFullSearchFilter::ResetHistory() {
  m_frameCount = 0;
  m_finishPending = false;
  m_savedFields = {};
}

// The rectangle is copied, but the field pyramids and the scene-change surface are kept as
// pointers and must live until FinishLevelZero.
Status MoravelMotionEstimationFullSearchFilter::Execute(Device& device, const FieldPyramids& fields,
                                                        Surface* pSceneChange, const RectF* pSourceRect,
                                                        bool earlyForwardLevel0) {
  m_earlyForwardLevel0 = earlyForwardLevel0;
  m_pSceneChangeSurface = pSceneChange;
  if (!fields.pForward || !fields.pBackward || !fields.pPreviousForward || !fields.pPreviousBackward || !pSourceRect)
    return Status::Fail;
  m_searchRect = *pSourceRect;

  if (m_frameCount > 1) {
    BltSrv& blt = device.GetBltSrv();
    // The last entry has no coarser one to fill it, and a search there takes its own old content
    // as the prediction from above. Both directions are cleared because each search also reads the
    // opposite field.
    for (VectorFieldPyramid* pPyramid : {fields.pForward, fields.pBackward}) {
      if (pPyramid->GetCount() == 0) return Status::Fail;
      ZYL_TRY(blt.FillSurface(device, pPyramid->Get(pPyramid->GetCount() - 1)->Vectors(), 0));
    }
    // FullSearch treats `pForward` as the field being searched, so the backward pass swaps each
    // pair.
    const FieldPyramids reverse{fields.pBackward, fields.pForward, fields.pPreviousBackward, fields.pPreviousForward};
    // With 4 levels this visits 3, 2 and 1. Forward goes first at each level and sees the backward
    // vectors scaled down from the level above; backward then sees the finished forward ones.
    for (uint32_t level = m_levels - 1; level >= 1; --level) {
      ZYL_TRY(FullSearch(device, fields, level, Direction::Forward, Mode::Whole));
      ZYL_TRY(FullSearch(device, reverse, level, Direction::Backward, Mode::Whole));
    }
    // Must follow the loop, since level 1 supplies the predictions it reads. Median and scaling
    // are left to FinishLevelZero.
    if (earlyForwardLevel0) ZYL_TRY(FullSearch(device, fields, 0, Direction::Forward, Mode::SearchOnly));
  }
  // Set even with a single frame, so that FinishLevelZero then answers Ok without searching.
  m_finishPending = true;
  m_savedFields = fields;
  return Status::Ok;
}

// Clears the pending flag before anything else, so one Execute allows one finish, whether or not
// it succeeds.
Status MoravelMotionEstimationFullSearchFilter::FinishLevelZero(Device& device) {
  if (!m_finishPending) return Status::Fail;
  m_finishPending = false;
  const FieldPyramids& fields = m_savedFields;
  if (!fields.pForward || !fields.pBackward || !fields.pPreviousForward || !fields.pPreviousBackward)
    return Status::Fail;
  if (m_frameCount <= 1) return Status::Ok;
  // Skips the forward search if Execute has already run it. The backward pass comes second because
  // it reads the forward result.
  ZYL_TRY(FullSearch(device, fields, 0, Direction::Forward, m_earlyForwardLevel0 ? Mode::AfterSearch : Mode::Whole));
  const FieldPyramids reverse{fields.pBackward, fields.pForward, fields.pPreviousBackward, fields.pPreviousForward};
  return FullSearch(device, reverse, 0, Direction::Backward, Mode::Whole);
}

Status MoravelMotionEstimationFullSearchFilter::FullSearch(Device& device, const FieldPyramids& fields, uint32_t level,
                                                           Direction direction, Mode mode) {
  // With the fine level on, the field pyramid has an extra entry below image level 0: level 0
  // searches into entry 1 and level 3 into entry 4.
  const uint32_t entry = m_useFineLevel ? level + 1 : level;
  // Forward searches the newest image against the older, backward the reverse. With index 1,
  // forward takes slot 1 as current and slot 0 as reference; backward takes slot 0 and slot 1.
  const PyramidStorage* pCurrent = m_imagePyramid[(m_pyramidIndex + static_cast<uint32_t>(direction)) % 2].get();
  const PyramidStorage* pReference = m_imagePyramid[(m_pyramidIndex + 1 + static_cast<uint32_t>(direction)) % 2].get();
  VectorFieldPyramid& own = *fields.pForward;
  if (!pCurrent || !pReference || level >= pCurrent->GetCount() || entry >= own.GetCount()) return Status::Fail;
  Surface* pImage = pCurrent->Get(level);
  Surface* pReferenceImage = pReference->Get(level);
  // The source rectangle applies to level 0 alone; coarser levels are searched without a region.
  const std::optional<RectF> region = level == 0 ? m_searchRect : std::nullopt;
  const auto vectorsOf = [&](const VectorFieldPyramid* pPyramid, uint32_t index) {
    const VectorFieldPyramid::Field* pField = pPyramid ? pPyramid->Get(index) : nullptr;
    return pField ? &pField->Vectors() : nullptr;
  };
  VectorFieldPyramid::Field& field = *own.Get(entry);

  if (mode != Mode::AfterSearch) {
    Status status = Status::Ok;
    if (!m_useHistory) {
      status = MoravelMotionEstimationVectorsSearchShader::Execute(device, region, pImage, pReferenceImage,
                                                                   &field.Vectors(), &field.AddInfo());
    } else {
      // Frame counts 2 to 5 use the forced cut record, and from 6 on the detector's record is used
      // if there is one.
      Surface* pSceneChange = m_frameCount > kFramesWithoutHistory && m_pSceneChangeSurface
                                  ? m_pSceneChangeSurface
                                  : m_forceOccurSceneChange.Get();
      const uint32_t coarser = entry + 1 < own.GetCount() ? entry + 1 : entry;
      status = MoravelMotionEstimationVectorsSearchAdvancedShader::Execute(
          device, region, pImage, pReferenceImage,
          {.pVectors = &field.Vectors(),
           .pVectorsRev = vectorsOf(fields.pBackward, entry),
           .pVectorsFromTop = vectorsOf(&own, coarser),
           .pVectorsHist = vectorsOf(fields.pPreviousForward, entry),
           .pVectorsHistRev = vectorsOf(fields.pPreviousBackward, entry),
           .pAddInfo = &field.AddInfo()},
          direction == Direction::Forward, pSceneChange);
    }
    if (!ZYL_CHECK(status == Status::Ok, "Motion Estimation Vectors Search failed")) return status;
    if (mode == Mode::SearchOnly) return status;
  }

  // The filter writes to the scratch field, and the swap then makes that result the pyramid's own
  // without a copy.
  if (m_useMedian) {
    VectorFieldPyramid::Field* pScratch = m_scratchFields ? m_scratchFields->Get(entry) : nullptr;
    if (!pScratch) return Status::Fail;
    const Status status = MoravelMotionEstimationVectorsFiltrationShader::Execute(
        device, &field.Vectors(), &field.AddInfo(), &pScratch->Vectors(), &pScratch->AddInfo());
    own.Swap(entry, *m_scratchFields);
    if (!ZYL_CHECK(status == Status::Ok, "Motion Estimation Vectors Filtration failed")) return status;
  }

  // Without the fine level, level 0 is entry 0 and nothing finer is left to fill. With it, level 0
  // still hands its vectors on to entry 0.
  if (entry == 0 || (level == 0 && !m_useFineLevel)) return Status::Ok;
  // Fetched again because the swap may have replaced the field at this entry.
  const VectorFieldPyramid::Field& searched = *own.Get(entry);
  const VectorFieldPyramid::Field& finer = *own.Get(entry - 1);
  const VectorsScaleFields scaleFields{&searched.Vectors(), &searched.AddInfo(), &finer.Vectors(), &finer.AddInfo()};
  // The plain scaling is chosen only for levels 2 and up with `m_useAdvancedScaleAll` off; levels
  // 1 and 0 use the advanced one regardless.
  const Status status =
      level >= 2 && !m_useAdvancedScaleAll
          ? MoravelMotionEstimationVectorsScaleShader::Execute(device, region, pImage, pReferenceImage, scaleFields)
          : MoravelMotionEstimationVectorsScaleAdvancedShader::Execute(device, region, pImage, pReferenceImage,
                                                                       scaleFields);
  ZYL_CHECK(status == Status::Ok, "Motion Estimation Vectors Scale failed");
  return status;
}

}  // namespace zyl
