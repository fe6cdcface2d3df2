/*
 * Each call of Process yields one output frame: it makes sure the surfaces exist, settles strength
 * and weights, compares the phase with the one expected and lets RunSchedule pick the step. Steps
 * that take in a frame fill the blurred levels, the static masks and the scene-change surface; a
 * search then writes the current pair of vector pyramids, and FinishVectors turns it into new
 * entries of the forward and backward rings. Interpolate works one entry behind the newest, so it
 * has vectors from before and after its pair. While the queue or the rings are too short, a queued
 * frame is copied instead.
 */
#include "vp/filters/motion/frc_mci_filter.h"

#include <algorithm>
#include <cstring>

#include "core/blt/blt_srv.h"
#include "core/device.h"
#include "runtime/settings.h"
#include "shaders/motion_vectors.h"
#include "vp/filters/base/tuning.h"
#include "vp/filters/motion/frc_mci_shaders.h"
#include "vp/qad_visualizer.h"

namespace zyl {
namespace {

// The estimator's fields are in counts of their scale; the interpolation takes 2^(15 - 7) counts to a pixel.
constexpr int32_t kNormShift = 7;
constexpr int32_t kConsistencyShift = 6;  // a forward and a backward vector may miss each other by 2^6 / 16 pixels
constexpr int32_t kTimeDivisor = 4;       // the fallback follows a quarter of each frame's change
constexpr uint32_t kStaticPixelSize = 2;  // the masks have half the picture's size

constexpr uint32_t kLabelWidth = 192, kLabelHeight = 16;

// Frames that count back from the newest, as the queue and the rings take them.
uint32_t Age(int32_t offset) { return static_cast<uint32_t>(-offset); }

}  // namespace

// GetFrameDelay reports the same number. A cadence other than 1 or 2 gives 0 here, while
// WatchPhase and Process handle it like cadence 1.
uint32_t MoravelFRCMciFilter::GetCadenceFrameCount(uint32_t cadence) const {
  return cadence == 1 ? 5 : cadence == 2 ? 4 : 0;
}

void MoravelFRCMciFilter::UpdateSettings(Device& device) {
  m_useSceneChange = Tweak(device, "FrcUseSceneChange", true);
  // The present value serves as the default, so without the tweak the strength that Process has
  // just set stays. The clamp keeps the two weights derived from it between 0.5 and 1.
  m_strength = std::clamp(Tweak(device, "FrcMciStrength", m_strength), 0, 100);
  int32_t fallback = Tweak(device, "FrcMciFallbackStrength", m_fallbackStrength);
  // A level, when given, wins over the percentage: 0 gives 0, 1 gives 50, and 2 or more gives 100.
  // The default of -1 leaves the percentage alone.
  if (const int32_t level = Tweak(device, "FrcMciFallbackLevel", int32_t{-1}); level >= 0)
    fallback = level == 0 ? 0 : level == 1 ? 50 : 100;
  // The member is also the default of the next call, so a value set here lasts until another one
  // replaces it.
  m_fallbackStrength = std::clamp(fallback, 0, 100);
}

Status MoravelFRCMciFilter::Process(Device& device, FrameQueue& queue, Surface& dst, Surface& source,
                                    const RectF& srcRect, uint32_t cadence, uint32_t phase, float strength) {
  // This has to come first: a change of size empties the rings and sets the expected phase back to
  // 1, and WatchPhase below must see that state.
  ZYL_TRY(AllocateResources(device, source));
  // The argument is a fraction, so 0.5 gives 50 percent; 0 means that none was given and takes the
  // registry's value, or 100 without one. It is assigned anew on each call and before
  // UpdateSettings, which lets the tweak have the last word.
  m_strength = strength != 0 ? static_cast<int32_t>(strength * 100)
                             : static_cast<int32_t>(device.GetRegistry().GetOr(Setting::FRCStrengthDefault, 100));
  UpdateSettings(device);
  SetWeights(cadence);
  if (!ZYL_CHECK(queue.GetCount() > 0)) return Status::Fail;

  WatchPhase(cadence, phase);
  // Cadence 2 has two phases and borrows the last two steps of the longer cycle: phase 1 runs case
  // 4, and phase 2 runs case 5.
  const uint32_t scheduled = cadence == 2 ? phase + 3 : phase;
  const Status status = RunSchedule(device, queue, dst, srcRect, scheduled);
  // Labels go on last, over the finished picture, and a failure to draw them does not change the
  // status of the frame.
  static_cast<void>(DrawLabels(device, dst));
  return status;
}

// At 100 the table is returned untouched. Below that, the first and third weights move towards 1,
// the later frame of the pair: strength 50 gives 1 - 0.3333 * 0.5 = 0.8333 and 1 - 0.5 * 0.5 =
// 0.75, and strength 0 gives 1 for both. The fifth entry is left to SetWeights.
std::array<float, 5> MoravelFRCMciFilter::PhaseWeightsFor(int32_t strength) {
  std::array<float, 5> weights = kPhaseWeights;
  if (strength != 100) {
    const float f = static_cast<float>(strength) / 100;
    weights[0] = 1 - 0.3333f * f;
    weights[2] = 1 - 0.5f * f;
  }
  return weights;
}

void MoravelFRCMciFilter::SetWeights(uint32_t cadence) {
  // Skipping the work is right even on the first call, because both strengths start at 100 and the
  // weights start as the table for 100.
  if (m_strength != m_lastStrength) {
    m_phaseWeights = PhaseWeightsFor(m_strength);
    m_lastStrength = m_strength;
  }
  // This is set on every call, since the recomputation above puts the table's value back and the
  // cadence can change while the strength does not. In cadence 2 it belongs to the only
  // interpolated phase, which therefore lies halfway.
  m_phaseWeights[4] = cadence == 2 ? 0.5f : 0.3333f;
}

// A phase out of turn shows a label; unless it only swaps the two new-frame phases, the vectors are dropped too.
void MoravelFRCMciFilter::WatchPhase(uint32_t cadence, uint32_t phase) {
  // A reset makes 1 the expected phase, so a cycle that resumes at another phase counts as out of
  // turn.
  if (phase != m_expectedPhase) {
    m_easyLabelFrames = kLabelCalls;
    // Phases 1 and 4 both begin with NewFrame, so taking one for the other still brings in a frame
    // at a point where one is due.
    const bool exchange = (phase == 1 && m_expectedPhase == 4) || (phase == 4 && m_expectedPhase == 1);
    if (!exchange) {
      // This also sets the expected phase to 1, but the code below replaces it with the successor
      // of the phase that really came.
      ResetHistory();
      m_hardLabelFrames = kLabelCalls;
    }
  }
  // The next expectation follows the phase received, not the one that was expected, so a single
  // slip counts once and the watch is in step again. Cadence 2 alternates between 1 and 2;
  // otherwise the phases run from 1 to 5 and start over.
  if (cadence == 2) {
    m_expectedPhase = phase == 1 ? 2 : 1;
  } else {
    m_expectedPhase = phase >= 5 ? 1 : phase + 1;
  }
}

// In the cycle of five, cases 1 and 4 take in a frame, cases 2 and 4 start its search, and cases 3
// and 5 finish it. Case 2 passes on frame -2 and case 3 makes one between -2 and -1. Once case 4
// has a newer frame, the former -1 counts as -2 and is passed on in turn. Offsets therefore only
// make sense together with the phase.
Status MoravelFRCMciFilter::RunSchedule(Device& device, FrameQueue& queue, Surface& dst, const RectF& srcRect,
                                        uint32_t phase) {
  const uint32_t queued = queue.GetCount();
  Status status = Status::Ok;
  switch (phase) {
    case 1:
      ZYL_TRY(NewFrame(device, queue, srcRect));
      // The search for the newest frame has not run yet, so entry 1 of the vector rings still
      // belongs to the pair -3 and -2. Reaching back to -3 takes four queued frames, and
      // Interpolate reads three entries of the vector rings.
      if (queued >= 4 && m_forwardFields.GetCount() >= 3)
        return Interpolate(device, -3, -2, queue, dst, m_phaseWeights[0], srcRect);
      return CopyPath(device, queue, dst, srcRect);
    case 2:
      // The search has this call to itself, whereas case 4 shares its call with NewFrame;
      // earlyForwardLevel0 is set only here.
      ZYL_TRY(Search(device, srcRect, true));
      return queued < 4 ? CopyPath(device, queue, dst, srcRect) : PassHistoryFrame(device, -2, queue, dst, srcRect);
    case 3:
    case 5:
      // This pushes the fields of the newest frame, so entry 1 of the rings now belongs to the
      // pair -2 and -1. That is why the same ring index fits here and in case 1.
      ZYL_TRY(FinishVectors(device));
      if (queued >= 3 && m_forwardFields.GetCount() >= 3)
        return Interpolate(device, -2, -1, queue, dst, m_phaseWeights[phase - 1], srcRect);
      return CopyPath(device, queue, dst, srcRect);
    case 4:
      // A failure does not end the call: the search is still tried, and with three frames queued
      // the copy alone decides the result. With fewer, the failure reaches the caller.
      status = NewFrame(device, queue, srcRect);
      if (const Status searched = Search(device, srcRect, false); searched != Status::Ok) status = searched;
      if (queued >= 3) return PassHistoryFrame(device, -2, queue, dst, srcRect);
      return status == Status::Ok ? CopyPath(device, queue, dst, srcRect) : status;
    default: return CopyPath(device, queue, dst, srcRect);
  }
}

// The order matters. The blur reads an image that the estimator builds from the frame just added,
// the mask compares the two newest blurred levels, and the scene-change surface chosen here is
// what Search and Fallback use afterwards.
Status MoravelFRCMciFilter::NewFrame(Device& device, FrameQueue& queue, const RectF& srcRect) {
  DebugFallbackResult(device);
  ZYL_TRY(AddFrame(device, queue));
  ZYL_TRY(AdaptiveBlur(device));
  ZYL_TRY(DetectSceneChange(device, queue, srcRect));
  return m_blurredLevels.GetCount() >= 2 ? CalcStaticMask(device) : Status::Ok;
}

Status MoravelFRCMciFilter::Search(Device& device, const RectF& srcRect, bool earlyForwardLevel0) {
  // A single frame has nothing to be matched with, so this is a success with no work done.
  // FinishVectors applies the same test and skips the matching half.
  if (m_motionEstimator->GetFrameCount() < 2) return Status::Ok;
  const Pair& current = m_fields[m_fieldIndex];
  const Pair& previous = m_fields[1 - m_fieldIndex];
  return m_motionEstimator->Execute(
      device, {current.forward.get(), current.backward.get(), previous.forward.get(), previous.backward.get()},
      m_pSceneChangeSurface, &srcRect, earlyForwardLevel0);
}

Status MoravelFRCMciFilter::FinishVectors(Device& device) {
  if (m_motionEstimator->GetFrameCount() < 2) return Status::Ok;
  Status status = m_motionEstimator->FinishLevelZero(device);
  // After a reset the first two fields are only converted. From the third on Fallback takes over,
  // which also reads an earlier entry of the forward ring.
  if (status == Status::Ok) status = m_forwardFields.GetCount() < 2 ? ShiftVectors(device) : Fallback(device);
  // The flip comes last, because ShiftVectors and Fallback find their input through m_fieldIndex.
  // From here on the finished pair is the previous one for the next search. The index also flips
  // after a failure.
  m_fieldIndex = 1 - m_fieldIndex;
  return status;
}

Status MoravelFRCMciFilter::CopyPath(Device& device, FrameQueue& queue, Surface& dst, const RectF& srcRect) {
  const uint32_t queued = queue.GetCount();
  // The copy stays as close to the usual delay as the queue allows: -2 with four or more frames,
  // -1 with two or three, and the newest itself when it is alone.
  const int32_t offset = queued >= 4 ? -2 : queued >= 2 ? -1 : 0;
  return PassHistoryFrame(device, offset, queue, dst, srcRect);
}

Status MoravelFRCMciFilter::DrawLabels(Device& device, Surface& dst) {
  Status status = Status::Ok;
  // The hard label hides the easy one, as both use row 0. The counters start at 60 and go down by
  // one per call, whether or not anything is drawn.
  if (m_hardLabelFrames > 0) {
    status = DrawLabel(device, dst, m_hardLabel.Get(), 0);
  } else if (m_easyLabelFrames > 0) {
    status = DrawLabel(device, dst, m_easyLabel.Get(), 0);
  }
  m_hardLabelFrames = std::max(m_hardLabelFrames - 1, 0);
  m_easyLabelFrames = std::max(m_easyLabelFrames - 1, 0);
  // This can be nonzero only while FrcMciShowFallback is on, because DebugFallbackResult clears
  // the copy otherwise.
  if (m_fallbackResult[0] != 0) status = DrawLabel(device, dst, m_fallbackLabel.Get(), 1);
  return status;
}

// Reads two words of the fallback kernel's result back to the CPU. NewFrame calls it before the
// fallback of the new frame has run, so the label shows an earlier result. If the lock fails, the
// last copy stays.
void MoravelFRCMciFilter::DebugFallbackResult(Device& device) {
  if (!Tweak(device, "FrcMciShowFallback", false)) {
    m_fallbackResult = {};
    return;
  }
  const SurfaceLock lock(device, *m_fallbackResultSurface, lock_flag::kReadOnly);
  if (ZYL_CHECK(lock, "m_pDivergenceOutputSurface lock failed"))
    std::memcpy(m_fallbackResult.data(), lock.Data(), sizeof m_fallbackResult);
}

Status MoravelFRCMciFilter::PassHistoryFrame(Device& device, int32_t offset, FrameQueue& queue, Surface& dst,
                                             const RectF& srcRect) {
  Surface* pFrame = queue.GetFrame(offset);
  if (!ZYL_CHECK(pFrame)) return Status::Fail;
  return CopySourceRegion(device, dst, *pFrame, srcRect);
}

Status MoravelFRCMciFilter::AddFrame(Device& device, FrameQueue& queue) {
  Surface* pFrame = queue.GetFrame(0);
  if (!pFrame) return Status::Fail;
  return m_motionEstimator->AddFrame(device, *pFrame);
}

Status MoravelFRCMciFilter::AdaptiveBlur(Device& device) {
  Surface* pImage = m_motionEstimator->GetImage(1);
  if (!pImage) return Status::Fail;
  // The new ring entry is the kernel's destination, so it must be added before Get() is called.
  // The blurred level before it moves to entry 1, where CalcStaticMask looks for it.
  ZYL_TRY(m_blurredLevels.AddSurface(device, *pImage));
  return ToStatus(MoravelFrcMciShaders::CallAdaptiveBlur(device, pImage, m_blurredLevels.Get()));
}

Status MoravelFRCMciFilter::DetectSceneChange(Device& device, FrameQueue& queue, const RectF& srcRect) {
  Surface* pFrame = queue.GetFrame(0);
  if (!pFrame) return Status::Fail;
  const Status status = m_sceneChangeDetector.Execute(device, *pFrame, srcRect,
                                                      MoravelSceneChangeDetectorFilter::Variant::FrameRateConversion);
  // The detector has run either way; the setting only chooses which surface the later kernels see.
  // The neutral one was filled with zeros when it was made. The pointer does not own its surface,
  // so ReleaseResources has to clear it.
  m_pSceneChangeSurface = m_useSceneChange ? m_sceneChangeDetector.GetDivergenceOutput() : m_neutralSceneChange.Get();
  return status;
}

Status MoravelFRCMciFilter::CalcStaticMask(Device& device) {
  if (m_blurredLevels.GetCount() < 2) return Status::Fail;
  // This ring and the blurred levels both grow at the newest end, so the same index in both means
  // the same frame. The state surface is a single one, handed to the kernel again on each call.
  ZYL_TRY(m_staticMasks.AddSurface(device, *m_maskWork));
  return ToStatus(MoravelFrcMciShaders::CallCalcStaticMask(device, m_blurredLevels.Get(1), m_blurredLevels.Get(0),
                                                           m_staticMasks.Get(0), m_staticMaskState.Get()));
}

// Gives null while the pair has no pyramid. After FinishVectors has flipped the index, the result
// belongs to the other pair.
VectorFieldPyramid::Field* MoravelFRCMciFilter::FinestForward() const {
  const Pair& pair = m_fields[m_fieldIndex];
  return pair.forward ? pair.forward->Get(0) : nullptr;
}

VectorFieldPyramid::Field* MoravelFRCMciFilter::FinestBackward() const {
  const Pair& pair = m_fields[m_fieldIndex];
  return pair.backward ? pair.backward->Get(0) : nullptr;
}

Status MoravelFRCMciFilter::ShiftVectors(Device& device) {
  VectorFieldPyramid::Field* pForward = FinestForward();
  VectorFieldPyramid::Field* pBackward = FinestBackward();
  if (!pForward || !pBackward) return Status::Fail;
  // These three values are noted only here. That is enough for Fallback and the mask merge: a
  // change of size empties the rings, so the next fields pass through this method again before the
  // others need the values.
  m_blockWidth = pForward->GetBlockWidth();
  m_vectorScale = pForward->GetScale();
  m_fieldColumns = pForward->GetWidthInBlocks();
  // Both rings advance together, so equal indices in them stand for the same search.
  ZYL_TRY(m_forwardFields.AddSurface(device, pForward->Vectors()));
  ZYL_TRY(m_backwardFields.AddSurface(device, pBackward->Vectors()));
  return ToStatus(MoravelFrcMciShaders::CallShiftVectors(device, &pForward->Vectors(), &pBackward->Vectors(),
                                                         m_forwardFields.Get(), m_backwardFields.Get(), kNormShift,
                                                         m_vectorScale));
}

Status MoravelFRCMciFilter::Fallback(Device& device) {
  VectorFieldPyramid::Field* pForward = FinestForward();
  VectorFieldPyramid::Field* pBackward = FinestBackward();
  if (!pForward || !pBackward) return Status::Fail;
  ZYL_TRY(m_forwardFields.AddSurface(device, pForward->Vectors()));
  ZYL_TRY(m_backwardFields.AddSurface(device, pBackward->Vectors()));
  // After the two pushes entry 0 is the output and entry 1 the forward field of the search before,
  // which the kernel also reads.
  if (!m_forwardFields.Get(1)) return Status::Fail;

  const FallbackThresholds thresholds = FallbackThresholdsFor(m_fieldColumns * 8, m_fallbackStrength, false);
  return ToStatus(MoravelFrcMciShaders::CallFallback(device, {.pForward = &pForward->Vectors(),
                                                              .pBackward = &pBackward->Vectors(),
                                                              .pForwardOut = m_forwardFields.Get(0),
                                                              .pBackwardOut = m_backwardFields.Get(0),
                                                              .pForwardPrevious = m_forwardFields.Get(1),
                                                              .pForwardInfo = &pForward->AddInfo(),
                                                              .pBackwardInfo = &pBackward->AddInfo(),
                                                              .pFallbackOutput = m_fallbackBufferB.Get(),
                                                              .pFallbackStatistics = m_fallbackBufferA.Get(),
                                                              .longVectorThreshold = thresholds.longVectors,
                                                              .bigOcclusionThreshold = thresholds.bigOcclusion,
                                                              .shiftParameter = kConsistencyShift,
                                                              .unpackShift = kNormShift,
                                                              .scale = pForward->GetScale(),
                                                              .timeDivisor = kTimeDivisor,
                                                              .fallbackStrength = m_fallbackStrength,
                                                              .pFallbackAnalysis = m_fallbackStatistics.Get(),
                                                              .pSceneChange = m_pSceneChangeSurface,
                                                              .pFallbackResult = m_fallbackResultSurface.Get()}));
}

Status MoravelFRCMciFilter::MergeOcclusionMasks(Device& device, int32_t offsetA, int32_t offsetB, float weight,
                                                const RectF& srcRect) {
  // The sign is tested first, so a positive offset never reaches the unsigned cast in Age. Offset
  // -3 has age 3 and so needs four entries in the ring.
  const auto within = [](int32_t offset, const RingSurfaceBuffer& ring) {
    return offset <= 0 && Age(offset) < ring.GetCount();
  };
  if (!m_forwardFields.Get(1) || !within(offsetA, m_blurredLevels) || !within(offsetB, m_blurredLevels) ||
      !within(offsetB, m_staticMasks)) {
    return Status::Fail;
  }
  Surface* pBlurredA = m_blurredLevels.Get(Age(offsetA));
  ZYL_TRY(m_interpolationMasks.AddSurface(device, *pBlurredA));
  // The mask taken is that of the later frame, which CalcStaticMask made by comparing it with the
  // frame before. The result goes to m_maskWork, and each merge overwrites the last one.
  return ToStatus(
      MoravelFrcMciShaders::CallMergeOcclusionMasks(device, {.pPrevious = pBlurredA,
                                                             .pNext = m_blurredLevels.Get(Age(offsetB)),
                                                             .pForwardVectors = m_forwardFields.Get(1),
                                                             .pBackwardVectors = m_backwardFields.Get(1),
                                                             .pStaticMaskSource = m_staticMasks.Get(Age(offsetB)),
                                                             .pStaticMaskDestination = m_maskWork.Get(),
                                                             .staticPixelSize = kStaticPixelSize,
                                                             .interpolationCoeff = weight,
                                                             .blockSize = static_cast<int32_t>(m_blockWidth),
                                                             .pFallbackGain = m_fallbackResultSurface.Get(),
                                                             .region = srcRect}));
}

Status MoravelFRCMciFilter::Interpolate(Device& device, int32_t offsetA, int32_t offsetB, FrameQueue& queue,
                                        Surface& dst, float weight, const RectF& srcRect) {
  // The merge must run first, because it fills m_maskWork for this very pair and weight, and the
  // interpolation takes it as its gain mask.
  ZYL_TRY(MergeOcclusionMasks(device, offsetA, offsetB, weight, srcRect));
  const bool debug = Tweak(device, "FrcInterpolationDebug", false);
  Surface* pA = queue.GetFrame(offsetA);
  Surface* pB = queue.GetFrame(offsetB);
  if (!pA || !pB) return Status::Fail;
  // Entry 1 holds the vectors between the two frames. Forward entry 2 comes from the search before
  // and backward entry 0 from the search after, so a pair can be interpolated only when the next
  // search has finished.
  if (!m_forwardFields.Get(1) || !m_backwardFields.Get(1) || !m_forwardFields.Get(2) || !m_backwardFields.Get(0) ||
      !m_interpolationMasks.Get(0)) {
    return Status::Fail;
  }
  return ToStatus(MoravelFrcMciShaders::CallMCInterpolate(device, {.pPrevious = pA,
                                                                   .pNext = pB,
                                                                   .pForward = m_forwardFields.Get(1),
                                                                   .pBackward = m_backwardFields.Get(1),
                                                                   .pVectorsPrevious = m_forwardFields.Get(2),
                                                                   .pVectorsNext = m_backwardFields.Get(0),
                                                                   .pStaticGainMask = m_maskWork.Get(),
                                                                   .pDestination = &dst,
                                                                   .useHistory = true,
                                                                   .useStatic = true,
                                                                   .useBlockOcclusion = false,
                                                                   .blockSize = m_blockWidth,
                                                                   .interpolationCoefficient = weight,
                                                                   .drawDebugSquare = debug,
                                                                   .pFallbackScd = m_fallbackResultSurface.Get(),
                                                                   .region = srcRect}));
}

// In the top right corner: row 0 on top, row 1 below it.
Status MoravelFRCMciFilter::DrawLabel(Device& device, Surface& dst, Surface* pLabel, uint32_t row) {
  if (!Tweak(device, "FrcShowLabels", false)) return Status::Ok;
  if (!pLabel) return Status::Fail;
  const Size label = pLabel->GetSize(), target = dst.GetSize();
  // The width test also keeps the unsigned subtraction below from wrapping. On a target 1920 wide,
  // a label of 192 by 16 covers x from 1728 to 1920, and row 1 covers y from 16 to 32.
  if (target.width < label.width || target.height < label.height) return Status::Fail;
  const auto at = [](uint32_t value) { return static_cast<float>(value); };
  const RectF to{at(target.width - label.width), at(row * label.height), at(target.width),
                 at((row + 1) * label.height)};
  return device.GetBltSrv().Blt(device, dst, *pLabel, to, RectF::Of(label));
}

// Goes further than the reset in WatchPhase, which keeps the blurred levels and static masks
// because they follow the frames and not the phases.
void MoravelFRCMciFilter::Reset() {
  m_blurredLevels.Reset();
  m_staticMasks.Reset();
  ResetHistory();
}

void MoravelFRCMciFilter::ResetHistory() {
  m_forwardFields.Reset();
  m_backwardFields.Reset();
  m_interpolationMasks.Reset();
  m_fallbackResult = {};
  if (m_motionEstimator) m_motionEstimator->ResetHistory();
  m_expectedPhase = 1;
}

// The vectors of the old size go with the rings, and the estimator must not finish a search into them.
void MoravelFRCMciFilter::ReleaseSizeDependent(Device& device) {
  for (RingSurfaceBuffer* pRing :
       {&m_blurredLevels, &m_staticMasks, &m_forwardFields, &m_backwardFields, &m_interpolationMasks}) {
    pRing->ReleaseResources(device);
  }
  // AllocateResources creates only pyramids that are missing, so any left here would stay in use
  // at the old size.
  m_fields = {};
  m_staticMaskState.ReleaseResources(device);
  m_maskWork.ReleaseResources(device);
  ResetHistory();
}

void MoravelFRCMciFilter::ReleaseResources(Device& device) {
  // This runs while the estimator still exists, because ResetHistory has to reach it.
  ReleaseSizeDependent(device);
  if (m_motionEstimator) m_motionEstimator->ReleaseResources(device);
  m_motionEstimator.reset();
  m_sceneChangeDetector.ReleaseResources(device);
  for (WorkSurface* pSurface : {&m_fallbackBufferA, &m_fallbackBufferB, &m_fallbackStatistics, &m_neutralSceneChange,
                                &m_fallbackResultSurface, &m_easyLabel, &m_hardLabel, &m_fallbackLabel}) {
    pSurface->ReleaseResources(device);
  }
  m_pSceneChangeSurface = nullptr;
  m_width = m_height = 0;
  MoravelFRCBaseFilter::ReleaseResources(device);
}

// Runs on every call and makes only what is missing, so after a failure halfway the next call
// carries on from there.
Status MoravelFRCMciFilter::AllocateResources(Device& device, Surface& source) {
  const Size size = source.GetSize();
  if (size.width != m_width || size.height != m_height) {
    ReleaseSizeDependent(device);
    m_width = size.width;
    m_height = size.height;
  }
  if (!m_motionEstimator) m_motionEstimator = Make<MoravelMotionEstimationFullSearchFilter>();
  if (!ZYL_CHECK(m_motionEstimator)) return Status::OutOfMemory;

  for (Pair& pair : m_fields) {
    for (std::unique_ptr<VectorFieldPyramid>* pPyramid : {&pair.forward, &pair.backward}) {
      if (!*pPyramid)
        ZYL_TRY(m_motionEstimator->CreateVectorFieldPyramid(device, m_width, m_height, m_fieldLevels, pPyramid));
    }
  }
  ZYL_TRY(AllocateFixedSurfaces(device));
  if (!ZYL_CHECK(FinestForward())) return Status::Fail;
  return AllocateLabels(device);
}

Status MoravelFRCMciFilter::AllocateFixedSurfaces(Device& device) {
  BltSrv& blt = device.GetBltSrv();
  const Size half{m_width / 2, m_height / 2};
  const auto make = [&](WorkSurface& surface, Size size, const SurfaceControlData& control) {
    // A surface that exists keeps its contents, so what the kernels left in it lasts from call to
    // call. The zero fill happens only on creation.
    if (surface) return Status::Ok;
    if (!surface.Ensure(device, size, SurfaceFormatId::X8, control)) return Status::OutOfMemory;
    const Status status = blt.FillSurface(device, *surface, 0);
    // A surface that could not be cleared is given up; otherwise the next call would take it for
    // ready.
    if (status != Status::Ok) surface.ReleaseResources(device);
    return status;
  };
  constexpr SurfaceControlData kBuffer = {.pool = MemoryPool::PreferVisible};
  ZYL_TRY(make(m_staticMaskState, half, {}));
  ZYL_TRY(make(m_maskWork, half, {}));
  ZYL_TRY(make(m_fallbackBufferA, {1024, 1}, kBuffer));
  ZYL_TRY(make(m_fallbackBufferB, {1024, 1}, kBuffer));
  ZYL_TRY(make(m_fallbackStatistics, {256, 1}, kBuffer));
  ZYL_TRY(make(m_neutralSceneChange, {64, 1}, kBuffer));
  // The CPU reads this surface in DebugFallbackResult.
  return make(m_fallbackResultSurface, {64, 1}, {.pool = MemoryPool::PreferCached});
}

Status MoravelFRCMciFilter::AllocateLabels(Device& device) {
  BltSrv& blt = device.GetBltSrv();
  const std::pair<WorkSurface*, const char*> labels[] = {
      {&m_easyLabel, "WRONG PHASE(EASY CASE)"},
      {&m_hardLabel, "WRONG PHASE(HARD CASE)"},
      {&m_fallbackLabel, "GLOBAL FALLBACK"},
  };
  for (auto [pLabel, pText] : labels) {
    if (*pLabel) continue;
    Surface* pSurface =
        pLabel->Ensure(device, {kLabelWidth, kLabelHeight}, SurfaceFormatId::Nv12, {.pool = MemoryPool::PreferCached});
    if (!pSurface || !pSurface->GetPlane(1)) return Status::OutOfMemory;
    // Luma 0 with chroma 0x80, the neutral value, gives a black ground without a tint. The text
    // then needs only the luma plane.
    Status status = blt.FillPlane(device, *pSurface->GetPlane(0), 0);
    if (status == Status::Ok) status = blt.FillPlane(device, *pSurface->GetPlane(1), 0x80);
    if (status == Status::Ok)
      status = QADVisualizer::PrintOnPlane(device, *pSurface->GetPlane(0), pText, 0, 0, 0, 0xFF);
    // A label left half made would pass the test at the top of the loop on the next call and never
    // be completed.
    if (status != Status::Ok) {
      pLabel->ReleaseResources(device);
      return status;
    }
  }
  return Status::Ok;
}

}  // namespace zyl
