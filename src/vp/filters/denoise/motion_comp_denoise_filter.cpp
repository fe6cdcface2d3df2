/*
 * Blends the luma of a frame with the previous denoised frame along a motion field, using two
 * compute passes and surfaces that live from frame to frame. Execute copies the picture when there
 * is no field; otherwise it sizes the resources to the source, turns the noise level into a curve
 * and calls Denoise. There the reduction pass uses the history and the last noise estimate, the
 * frame is saved as the new history, and the estimation pass prepares the next estimate.
 * ReleaseResources needs a device, so the owner must call it before destruction.
 */
#include "vp/filters/denoise/motion_comp_denoise_filter.h"

#include <cstddef>

#include "core/adapter/pavo_manager.h"
#include "core/blt/blt_srv.h"
#include "core/device.h"
#include "core/performance.h"
#include "vp/filters/base/lazy_filter.h"
#include "vp/filters/base/shared_filters.h"
#include "vp/filters/base/tuning.h"
#include "vp/filters/motion_filters.h"
#include "vp/filters/passes/compute_passes.h"

namespace zyl {
namespace {

constexpr uint32_t kGroupSide = 8;
constexpr uint32_t kEstimationGroup = 64;
constexpr uint32_t kEstimateWords = 16;

// Mirrors the shader's constants from kHistoryPitchOffset on. Each reserved triple fills up a
// 16-byte row, which puts motionCountTerm at byte 16 and curve at byte 32; the asserts below stop
// the build if the two layouts part.
struct ReductionConstants {
  uint32_t historyPitch = 0;
  uint32_t reserved0[3] = {};
  uint32_t motionCountTerm = 0;
  uint32_t reserved1[3] = {};
  StrengthCurveValues curve;
};
static_assert(offsetof(ReductionConstants, motionCountTerm) == kMotionCountOffset - kHistoryPitchOffset);
static_assert(offsetof(ReductionConstants, curve) == kStrengthCurveOffset - kHistoryPitchOffset);

// Rounds up by integer division: 1081 with a multiple of 8 gives 1088 / 8 * 8 = 1088, while 1080
// stays. The multiple must not be zero, and the sum must fit in 32 bits.
uint32_t AlignUp(uint32_t value, uint32_t multiple) { return (value + multiple - 1) / multiple * multiple; }

// The motion field of the current frame, if the record names one.
const Surface* CurrentField(const MotionRecord& motion) {
  if (!motion.pPosition) return nullptr;
  const int32_t index = motion.pPosition->current;
  // An index outside the list gives null, which Execute treats as a frame without motion.
  if (index < 0 || static_cast<size_t>(index) >= motion.fields.size()) return nullptr;
  return motion.fields[static_cast<size_t>(index)];
}

}  // namespace

OldivarMotionCompDenoiseFilter::~OldivarMotionCompDenoiseFilter() {
  for (const WorkSurface* pSurface :
       {&m_previousProcessed, &m_previousUnprocessed, &m_blockStatistics, &m_noiseEstimate, &m_reductionStatistics})
    ZYL_CHECK(!*pSurface);
  for (const ConstantBuffer* pBuffer :
       {&m_reductionGrid, &m_reductionConstants, &m_estimationGrid, &m_estimationConstants})
    ZYL_CHECK(!*pBuffer);
}

StrengthCurveValues OldivarMotionCompDenoiseFilter::CurveFor(float level) {
  // At level 0 all three values are 1. A level of 0.5 gives p0 = 1.25 - 0.5 + 1 = 1.75, p1 = -0.5
  // + 2.5 + 1 = 3 and p2 = 0.5 + 1 + 1 = 2.5; level 1 gives 5, 4 and 5.
  const float squared = level * level;
  return {.p0 = 5 * squared - level + 1, .p1 = -2 * squared + 5 * level + 1, .p2 = 2 * squared + 2 * level + 1};
}

bool OldivarMotionCompDenoiseFilter::UpdateEnableState(Device& device) {
  const bool enabled =
      Tweak(device, tweak::kMotionCompDenoise, HasMode(device, Capability::Denoise, mode::kDenoiseMotionCompensated));
  // Frames that pass while the filter is off leave a gap in the history, so the next Denoise has
  // to start afresh. A level of -1 lies outside 0 to 1 and forces a new curve. The surfaces stay
  // allocated.
  if (!enabled && m_historyValid) {
    m_historyValid = false;
    m_level = -1;
  }
  return enabled;
}

Status OldivarMotionCompDenoiseFilter::AllocateResources(Device& device, const Surface& source) {
  m_width = source.GetWidth();
  m_height = source.GetHeight();
  // Partial blocks count, so that the last columns are filtered too.
  m_blockColumns = AlignUp((m_width + kMotionBlock - 1) / kMotionBlock, kGroupSide);
  m_alignedHeight = AlignUp(m_height, kGroupSide);

  // A partial set must not survive. Releasing also zeroes m_width and m_height, so the next
  // Execute sees a size mismatch and tries again.
  const auto fail = [&](Status status) {
    ReleaseResources(device);
    return status;
  };
  if (const Status status =
          CreateConstantBuffers(device, {{m_reductionGrid, "Noise Reduction Const Buffer0 Creation Failed!"},
                                         {m_reductionConstants, "Noise Reduction Const Buffer1 Creation Failed!"},
                                         {m_estimationGrid, "Noise Estimation Const Buffer0 Creation Failed!"},
                                         {m_estimationConstants, "Noise Estimation Const Buffer1 Creation Failed!"}});
      status != Status::Ok) {
    return fail(status);
  }
  if (!ZYL_CHECK(m_previousProcessed.Ensure(device, source.GetSize(), SurfaceFormatId::Nv12, kLinearWork),
                 "Surface Allocation for Previous Processed Frame Failed!")) {
    return fail(Status::Fail);
  }
  // The pitch is known only once the surface exists. The reduction program gets this one value,
  // and Denoise holds the output to it.
  m_historyPitch = m_previousProcessed->GetPlane()->GetPitch();
  if (!ZYL_CHECK(m_previousUnprocessed.Ensure(device, source.GetSize(), SurfaceFormatId::Nv12, kLinearWork),
                 "Surface Allocation for Previous Unprocessed Frame Failed!")) {
    return fail(Status::Fail);
  }

  // Both factors are multiples of 8, so the division is exact and gives one block for each group
  // of the reduction pass. With 240 columns and 1080 rows that is 4050 blocks, padded to 4096 so
  // that the estimation pass runs 64 full groups of 64.
  m_blockCount = m_blockColumns * m_alignedHeight / (kGroupSide * kGroupSide);
  m_paddedBlockCount = AlignUp(m_blockCount, kEstimationGroup);
  if (!ZYL_CHECK(m_blockStatistics.Ensure(device, {m_paddedBlockCount * 4, 1}, SurfaceFormatId::Xrgb8888, kCpuVisible),
                 "Memory Allocation for Noise Estimation Buffer Failed!")) {
    return fail(Status::Fail);
  }
  for (WorkSurface* pBuffer : {&m_noiseEstimate, &m_reductionStatistics}) {
    if (!ZYL_CHECK(pBuffer->Ensure(device, {kEstimateWords, 1}, SurfaceFormatId::Xrgb8888, kCpuVisible),
                   "Memory Allocation for Noise Estimation Output Buffer Failed!")) {
      return fail(Status::Fail);
    }
    // The first reduction pass binds both buffers before any estimation pass has run, so they must
    // start as zeros.
    const Status filled = device.GetBltSrv().FillSurface(device, **pBuffer, 0);
    if (!ZYL_CHECK(filled == Status::Ok, "Filling Noise Estimation Buffer Failed!")) return fail(filled);
  }
  return Status::Ok;
}

Status OldivarMotionCompDenoiseFilter::SetupExecutionParameters(Device& device) {
  const auto columns = static_cast<int32_t>(m_blockColumns), rows = static_cast<int32_t>(m_alignedHeight);
  const auto side = static_cast<int32_t>(kGroupSide);
  ZYL_TRY(m_reductionGrid.Write(device, GridHeader::Of(columns, rows, side, side)));
  return m_estimationGrid.Write(device, GridHeader::Of(static_cast<int32_t>(m_paddedBlockCount), 1,
                                                       static_cast<int32_t>(kEstimationGroup), 1, 1));
}

// The buffers compare what they are given with what they hold, so unchanged values cost nothing.
Status OldivarMotionCompDenoiseFilter::WriteArguments(Device& device) {
  ZYL_TRY(m_reductionConstants.Write(
      device,
      ReductionConstants{.historyPitch = m_historyPitch, .motionCountTerm = m_motionCountTerm, .curve = m_curve},
      kHistoryPitchOffset));
  // The estimation grid spans the padded blocks, so the true count, 4050 in the example above, is
  // passed separately.
  return m_estimationConstants.Write(device, m_blockCount, kBlockCountOffset);
}

Status OldivarMotionCompDenoiseFilter::Execute(Device& device, VpSharedServices& services, Surface& dst, Surface& src,
                                               MotionRecord& motion) {
  const FilterScope scope(device, FilterId::MotionCompDenoise);
  const Surface* field = CurrentField(motion);
  Plane* output = dst.GetPlane();
  Plane* input = src.GetPlane();
  if (!ZYL_CHECK(output && input)) return Status::Fail;
  if (!field) {
    const Status copied = device.GetBltSrv().BltPlaneFull(device, *output, *input);
    ZYL_CHECK(copied == Status::Ok, "Copying Source to Destination Failed!");
    return copied;
  }

  // From here on a failure is carried in status rather than returned, so that the history is
  // dropped below before the call ends.
  Status status = Status::Ok;
  if (src.GetWidth() != m_width || src.GetHeight() != m_height) {
    ReleaseResources(device);
    status = AllocateResources(device, src);
    ZYL_CHECK(status == Status::Ok, "Resource Allocation Failed!");
  }

  float level = device.GetPavoManager().GetDenoise();
  if (status == Status::Ok) {
    if (NoiseEstimationFilter* estimator = services.GetNoiseEstimationFilter(device)) {
      status = estimator->GetSmoothedNoiseLevel(device, level);
      ZYL_CHECK(status == Status::Ok, "Failed to get Noise Estimation value from service!");
    }
  }
  // The negated equality makes a NaN level count as changed too. After a release m_level is -1, so
  // the first frame computes its curve.
  const bool changed = !(level == m_level);
  m_tweakOverride = Tweak(device, "MotionCompDenoiseCurve", false);
  if (changed || m_tweakOverride) {
    m_curve = CurveFor(level);
    if (m_tweakOverride) {
      m_curve.p0 = Tweak(device, "MotionCompDenoiseP0", m_curve.p0);
      m_curve.p1 = Tweak(device, "MotionCompDenoiseP1", m_curve.p1);
      m_curve.p2 = Tweak(device, "MotionCompDenoiseP2", m_curve.p2);
    }
  }
  m_motionCountTerm = 2 * (motion.pPosition ? motion.pPosition->count : 0);

  if (status == Status::Ok) {
    status = Denoise(device, dst, src, *field);
  } else {
    m_historyValid = false;
  }
  // Only a level that reached the constants counts as used.
  if (status == Status::Ok) m_level = level;
  return status;
}

Status OldivarMotionCompDenoiseFilter::Denoise(Device& device, Surface& dst, Surface& src, const Surface& field) {
  const auto fail = [&](Status status, const char* pMessage) {
    ZYL_REPORT(pMessage);
    m_historyValid = false;
    return status;
  };
  // The grids depend on the sizes alone and are written once after an allocation. The flag is set
  // only when the arguments have been written as well, so a failure in either step makes the next
  // frame set up the grids again.
  if (!m_parametersSet) {
    if (const Status status = SetupExecutionParameters(device); status != Status::Ok)
      return fail(status, "CL Execution Parameter Set-up Failed!");
  }
  if (const Status status = WriteArguments(device); status != Status::Ok)
    return fail(status, "CL kernel Argument Set-up Failed!");
  m_parametersSet = true;

  Plane& input = *src.GetPlane();
  Plane& output = *dst.GetPlane();
  // The program writes the output with the history's pitch.
  if (output.GetPitch() != m_historyPitch) return fail(Status::Fail, "Noise Reduction Kernel Execution Failed!");
  // Without a valid history the input stands in for both earlier pictures, so the first frame is
  // blended with itself and not with surfaces that hold no picture yet.
  Plane& processed = *(m_historyValid ? m_previousProcessed->GetPlane() : &input);
  Plane& unprocessed = *(m_historyValid ? m_previousUnprocessed->GetPlane() : &input);
  // At this point m_noiseEstimate still holds the result for the frame before, which is why it is
  // cleared only after this pass.
  const Status reduced = RunComputePass(
      device, ShaderId::MotionCompDenoise,
      {.gridConstants = m_reductionGrid.GetPlane(),
       .constants = m_reductionConstants.GetPlane(),
       .textures = {input, processed, unprocessed},
       .buffers = {*field.GetPlane(), output, *m_blockStatistics, *m_noiseEstimate, *m_reductionStatistics},
       .groups = {m_blockColumns / kGroupSide, m_alignedHeight / kGroupSide}});
  if (reduced != Status::Ok) return fail(reduced, "Noise Reduction Kernel Execution Failed!");
  m_historyValid = true;

  BltSrv& blitter = device.GetBltSrv();
  // Both copies must follow the reduction, which reads the old contents of these surfaces as its
  // history.
  const Status saved = blitter.BltPlaneFull(device, *m_previousUnprocessed->GetPlane(), input);
  if (!ZYL_CHECK(saved == Status::Ok, "Saving Unprocessed Temporal Info Failed!")) return saved;
  const Status kept = blitter.BltPlaneFull(device, *m_previousProcessed->GetPlane(), output);
  if (!ZYL_CHECK(kept == Status::Ok, "Saving Processed Temporal Info Failed!")) return kept;
  const Status cleared = blitter.FillSurface(device, *m_noiseEstimate, 0);
  if (!ZYL_CHECK(cleared == Status::Ok, "Reseting Noise Estimation Buffer Failed!")) return cleared;

  const Status estimated =
      RunComputePass(device, ShaderId::MotionCompNoiseEstimate,
                     {.gridConstants = m_estimationGrid.GetPlane(),
                      .constants = m_estimationConstants.GetPlane(),
                      .buffers = {*m_blockStatistics, *field.GetPlane(), *m_noiseEstimate, *m_reductionStatistics},
                      .groups = {m_paddedBlockCount / kEstimationGroup}});
  ZYL_CHECK(estimated == Status::Ok, "Noise Estimation Kernel Execution Failed!");
  return estimated;
}

void OldivarMotionCompDenoiseFilter::ReleaseResources(Device& device) {
  ReleaseAll(device, m_previousProcessed, m_reductionStatistics, m_previousUnprocessed, m_blockStatistics,
             m_reductionGrid, m_reductionConstants, m_noiseEstimate, m_estimationGrid, m_estimationConstants);
  // New constant buffers hold no grid, so m_parametersSet has to fall with the old ones.
  m_historyValid = m_parametersSet = m_tweakOverride = false;
  m_width = m_height = 0;
  m_level = -1;
}

}  // namespace zyl
