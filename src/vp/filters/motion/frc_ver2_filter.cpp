/*
 * Turns a queue of source frames into output frames, each either a copy or a blend or
 * interpolation of two neighbouring queued frames. Process drives it: it finishes the backward
 * search left by the call before, builds the output, and only then takes in a new frame and starts
 * its forward search. The vector rings, the static gain and the queue must therefore stay in step,
 * and the order of these steps is what keeps them so. Settings choose the kernels and the
 * coefficient table, and a change of size or pyramid level drops the surfaces that depend on it.
 */
#include "vp/filters/motion/frc_ver2_filter.h"

#include <algorithm>

#include "core/adapter/pavo_manager.h"
#include "core/blt/blt_srv.h"
#include "core/device.h"
#include "core/performance.h"
#include "vp/filters/base/tuning.h"
#include "vp/filters/motion/frc_ver2_kernels.h"

namespace zyl {
namespace {

using ConverterKernel = MoravelFRCVer2Kernel;
using Direction = MoravelMotionEstimationVer2Filter::Direction;

// The kernels' constants: vectors normalised with this shift (up to 64 pixels), 8 x 8 blocks, and the fallback
// following a quarter of each frame's change.
constexpr uint32_t kShiftParameter = 6;
// AllocateBuffers sizes the block map with a shift of 3, which is this same 8; the two have to
// change together.
constexpr uint32_t kBlockSize = 8;
constexpr int32_t kTimeCoef = 25;
constexpr uint32_t kHistogramRegions = 3;

// The tables are indexed by phase minus 1, and each entry is a position between two neighbouring
// frames.
constexpr std::array<float, 2> kCadence2Coefficients = {0.0f, 0.5f};
// Five outputs spread evenly over two frame intervals, 0.4 apart: 0, 0.4, 0.8, 1.2 and 1.6, where
// the last two are 0.2 and 0.6 of the second interval.
constexpr std::array<float, 5> kUniformCoefficients = {0.0f, 0.4f, 0.8f, 0.2f, 0.6f};
// Three outputs in the first interval and two in the second, so each interval begins with an
// untouched frame but the steps differ, a third and then a half.
constexpr std::array<float, 5> kThirdsCoefficients = {0.0f, 0.3333f, 0.6666f, 0.0f, 0.5f};

}  // namespace

// The rings' surfaces report themselves.
MoravelFRCVer2Filter::~MoravelFRCVer2Filter() {
  // ReleaseResources must have run before this: the estimator and the work surfaces need a device
  // to be released, and none is at hand here.
  ZYL_CHECK(!m_motionEstimator);
  for (const WorkSurface* pSurface :
       {&m_staticGainState, &m_staticGain, &m_blockMap, &m_fallbackBuffer, &m_vectorBuffer, &m_neutralSceneChange,
        &m_divergenceState[0], &m_divergenceState[1], &m_sceneChangeOutput, &m_histogram, &m_previousHistogram,
        &m_globalState})
    ZYL_CHECK(!*pSurface);
}

uint32_t MoravelFRCVer2Filter::GetCadenceFrameCount(uint32_t cadence) const {
  switch (cadence) {
    case 1: return m_uniformCoefficients ? 5 : 4;
    case 2: return 4;
    default: return 5;
  }
}

float MoravelFRCVer2Filter::GetInterpolationCoeff(uint32_t cadence, uint32_t phase) const {
  // A cadence other than 1 or 2 gets an empty table, so every phase fails the check below and the
  // answer is 0, which means a plain copy.
  const std::span<const float> table = cadence == 2            ? std::span<const float>(kCadence2Coefficients)
                                       : cadence != 1          ? std::span<const float>()
                                       : m_uniformCoefficients ? std::span<const float>(kUniformCoefficients)
                                                               : std::span<const float>(kThirdsCoefficients);
  if (!ZYL_CHECK(phase >= 1 && phase <= table.size())) return 0;
  return table[phase - 1];
}

void MoravelFRCVer2Filter::ConfigureMode(Mode mode) {
  // Without an estimator yet there is nothing to tell; AllocateResources sets the search mode when
  // it makes one.
  if (m_motionEstimator) m_motionEstimator->SetSearchMode(mode == Mode::Uniform);
  // Everything a mode may alter goes back to its default first, so nothing of the previous mode
  // lingers; the switch then sets only the differences.
  m_kernelOption = m_useSceneChange = true;
  m_uniformCoefficients = m_separateKernels = m_debugMode = m_blendOnly = false;
  m_strength = 50;
  m_level = 1;
  switch (mode) {
    case Mode::Separate:
      m_separateKernels = true;
      m_level = 2;
      break;
    case Mode::Uniform: m_uniformCoefficients = true; break;
    case Mode::Blend: m_blendOnly = true; break;
  }
}

void MoravelFRCVer2Filter::UpdateSettings(Device& device) {
  // The first tweak that is set wins, in the order separate, uniform, blend. With none set, the
  // mode chosen last stays.
  if (Tweak(device, "FrcVer2ModeSeparate", false)) {
    m_mode = Mode::Separate;
  } else if (Tweak(device, "FrcVer2ModeUniform", false)) {
    m_mode = Mode::Uniform;
  } else if (Tweak(device, "FrcVer2ModeBlend", false)) {
    m_mode = Mode::Blend;
  }
  // This has to precede the single tweaks below, because it overwrites the fields they set. The
  // last two tweaks also take the mode's own choice as their default.
  ConfigureMode(m_mode);
  m_useSceneChange = Tweak(device, "FrcUseSceneChange", true);
  // The factor becomes a percentage, cut to a whole number: 0.5 gives 50. The clamp also bounds a
  // tweaked value to 0 to 100.
  const auto panel = static_cast<int32_t>(device.GetPavoManager().GetFrameRateConvFactor() * 100);
  m_strength = std::clamp(Tweak(device, "FrcVer2Strength", panel), 0, 100);
  m_debugMode = Tweak(device, "FrcInterpolationDebug", false);
  m_uniformCoefficients = Tweak(device, "FrcVer2UniformCoefficients", m_uniformCoefficients);
  m_separateKernels = Tweak(device, "FrcVer2SeparateKernels", m_separateKernels);
}

Status MoravelFRCVer2Filter::Process(Device& device, FrameQueue& queue, Surface& dst, Surface& source,
                                     const RectF& srcRect, uint32_t cadence, uint32_t phase, float) {
  const FilterScope scope(device, FilterId::FrcVer2);
  ZYL_TRY(AllocateResources(device, source));
  // A phase outside the cadence breaks the sequence, so the history is dropped and the source is
  // shown as it is.
  if (!IsPhaseValid(cadence, phase)) {
    Reset();
    return CopySourceRegion(device, dst, source, srcRect);
  }
  const bool newFrame = IsNewFramePhase(cadence, phase);
  const float c = GetInterpolationCoeff(cadence, phase);

  // A coefficient on a new frame's call needs the frame before it: from then on the output is one call late.
  float coeff = c;
  int32_t extra = 0;
  // Suppose the uniform table's phase 4 brings a frame. Its 0.2 is not 0, so this call shows the
  // stored 0.8 instead, and 0.2 goes out on the next call. The new frame has already pushed the
  // queue on by one, hence the extra step back to the pair that 0.8 was meant for. The delay lasts
  // until Reset.
  if (m_delayedOutput || (c != 0 && newFrame)) {
    m_delayedOutput = true;
    coeff = m_previousCoeff;
    extra = newFrame ? 1 : 0;
  }
  // Interpolation reaches back to frame -2 - extra, so 3 + extra frames must be queued. The fields
  // are counted before the update below adds another.
  const bool enough = queue.GetCount() >= static_cast<uint32_t>(extra) + 3 && m_forwardFields.GetCount() >= 2;
  const bool interpolate = enough && coeff != 0;
  Surface* pSceneChange = m_useSceneChange ? m_sceneChangeOutput.Get() : m_neutralSceneChange.Get();

  Status status = Status::Ok;
  bool ran = false;
  // The second half of the search begun when the last frame came in. It runs before interpolation
  // so that the rings have moved on and slot 1 holds the vectors of the pair at -2 and -1.
  if (m_backwardSearchPending) {
    status = m_motionEstimator->Execute(device, pSceneChange, Direction::Backward, &ran);
    if (status == Status::Ok) status = UpdateVectors(device, pSceneChange);
    m_backwardSearchPending = false;
  }
  // This comes before NewFrame, which rewrites the static gain for the next pair while this output
  // still needs the gain of its own.
  if (interpolate && status == Status::Ok) status = Interpolate(device, queue, dst, coeff, extra);
  if (newFrame) {
    if (status == Status::Ok) status = NewFrame(device, queue);
    // The forward search needs the pyramid and the scene-change record that NewFrame has just
    // brought up to date. The flag it fills decides whether the next call searches backward.
    if (!ran && status == Status::Ok) {
      status = m_motionEstimator->Execute(device, pSceneChange, Direction::Forward, &m_backwardSearchPending);
    }
    if (ran) ResetVectors();  // two new frames in a row: the vectors no longer fit the queue
  }
  // At coefficient 0 frame -2 goes out untouched, the frame from which an undelayed pair would
  // start. Until enough frames and fields have gathered, the source itself is shown.
  if (!interpolate && status == Status::Ok) {
    Surface* pFrame = enough ? queue.GetFrame(-2) : &source;
    status = pFrame ? CopySourceRegion(device, dst, *pFrame, srcRect) : Status::Fail;
  }
  // The table's value is kept, not the one used, so that a delayed output stays exactly one call
  // behind.
  m_previousCoeff = c;
  return status;
}

Status MoravelFRCVer2Filter::NewFrame(Device& device, FrameQueue& queue) {
  Surface* pFrame = queue.GetFrame(0);
  if (!pFrame) return Status::Fail;
  ZYL_TRY(m_motionEstimator->PrepareFrame(device, *pFrame));
  // Scene-change detection is optional to the frame: when the histogram or the divergence fails,
  // the frame is still taken in and the search goes on with whatever the record holds.
  if (ConverterKernel::SceneChangeHistogram(device, pFrame, m_histogram.Get(), kHistogramRegions) == Status::Ok) {
    static_cast<void>(ConverterKernel::SceneChangeDivergence(
        device, m_previousHistogram.Get(), m_histogram.Get(), m_divergenceState[m_sceneChangeIndex].Get(),
        m_divergenceState[1 - m_sceneChangeIndex].Get(), m_sceneChangeOutput.Get(), 256, kHistogramRegions,
        kHistogramRegions));
    // The two state surfaces trade places, so what one frame passes as the first is the second for
    // the next frame.
    m_sceneChangeIndex = 1 - m_sceneChangeIndex;
  }

  const PyramidStorage* pImages = m_motionEstimator->GetImagePyramid();
  // The level comes from the mode, so it is checked against the levels the pyramid really has.
  Surface* pImage = pImages && m_level < pImages->GetCount() ? pImages->Get(m_level) : nullptr;
  if (!pImage) return Status::Fail;
  // The ring is advanced first, and the blur then fills the slot that has become the newest.
  ZYL_TRY(m_blurredLevels.AddSurface(device, *pImage));
  ZYL_TRY(ConverterKernel::BlurSeparate(device, pImage, m_blurredLevels.Get()));
  // The gain is for the pair before the newest frame, blurred slots 2 and 1, which is the pair the
  // coming calls interpolate. That takes three blurred frames. The newest fields still belong to
  // that pair, as those of the new frame are added only on a later call.
  if (m_blurredLevels.GetCount() < 3 || m_forwardFields.GetCount() == 0 || m_backwardFields.GetCount() == 0)
    return Status::Ok;
  // The scale is the level's reduction, 2 at level 1 and 4 at level 2.
  return ConverterKernel::CalculateStaticGain(device, m_blurredLevels.Get(2), m_blurredLevels.Get(1),
                                              m_forwardFields.Get(), m_backwardFields.Get(), m_staticGainState.Get(),
                                              m_staticGain.Get(), static_cast<float>(1u << m_level), kBlockSize);
}

Status MoravelFRCVer2Filter::UpdateVectors(Device& device, Surface* pSceneChange) {
  const VectorFieldPyramid* pForwardPyramid = m_motionEstimator->GetVectorsPyramid(Direction::Forward);
  const VectorFieldPyramid* pBackwardPyramid = m_motionEstimator->GetVectorsPyramid(Direction::Backward);
  const MoravelMotionVectorsField* pForward = pForwardPyramid ? pForwardPyramid->Get(0) : nullptr;
  const MoravelMotionVectorsField* pBackward = pBackwardPyramid ? pBackwardPyramid->Get(0) : nullptr;
  if (!pForward || !pBackward) return Status::Fail;

  // Taken before the rings advance: two older fields are needed besides the one being added. The
  // first two updates after a reset are thus plain conversions, and the third is the first to use
  // the fallback.
  const bool history = m_forwardFields.GetCount() >= 2 && m_backwardFields.GetCount() >= 2;
  ZYL_TRY(m_forwardFields.AddSurface(device, pForward->Vectors()));
  ZYL_TRY(m_backwardFields.AddSurface(device, pBackward->Vectors()));
  if (!history) {
    return ConverterKernel::ShiftVectors(device, &pForward->Vectors(), &pBackward->Vectors(), m_forwardFields.Get(),
                                         m_backwardFields.Get(), m_vectorBuffer.Get(), m_globalState.Get(),
                                         m_blockMap.Get(), kShiftParameter, m_separateKernels);
  }
  // The job below reads slots 1 and 2 as the two earlier results and writes slot 0.
  if (m_forwardFields.GetCount() < 3 || m_backwardFields.GetCount() < 3) return Status::Fail;
  return ConverterKernel::Fallback(device, {.pForward = &pForward->Vectors(),
                                            .pBackward = &pBackward->Vectors(),
                                            .pForwardInfo = &pForward->AddInfo(),
                                            .pBackwardInfo = &pBackward->AddInfo(),
                                            .pForwardOut = m_forwardFields.Get(0),
                                            .pBackwardOut = m_backwardFields.Get(0),
                                            .pForwardPrev = m_forwardFields.Get(1),
                                            .pBackwardPrev = m_backwardFields.Get(1),
                                            .pForwardPrevPrev = m_forwardFields.Get(2),
                                            .pFallbackStatistics = m_vectorBuffer.Get(),
                                            .pFallbackAnalysisAcc = m_fallbackBuffer.Get(),
                                            .pSceneChangeValue = pSceneChange,
                                            .pOutFallbackResult = m_globalState.Get(),
                                            .pDifficultMask = m_blockMap.Get(),
                                            .shiftParameter = kShiftParameter,
                                            .timeCoef = kTimeCoef,
                                            .fallbackStrength = m_strength,
                                            .longVectorThresh = m_fallbackThresholdA,
                                            .bigOcclusionThresh = m_fallbackThresholdB,
                                            .makeBlockAnalysis = m_separateKernels});
}

Status MoravelFRCVer2Filter::Interpolate(Device& device, FrameQueue& queue, Surface& dst, float coeff, int32_t extra) {
  // With extra 0 the pair is -2 and -1; with extra 1, on the call that brings a frame, it is -3
  // and -2. The fields do not move on that call, so slot 1 fits the pair in both cases.
  Surface* pA = queue.GetFrame(-2 - extra);
  Surface* pB = queue.GetFrame(-1 - extra);
  if (!pA || !pB) return Status::Fail;
  // Blending uses no vectors, so it is settled before the fields are looked at.
  if (m_blendOnly) return ConverterKernel::Blend(device, pA, pB, &dst, coeff);
  if (m_backwardFields.GetCount() < 2 || m_forwardFields.GetCount() < 2) return Status::Fail;
  // Slot 0 holds the vectors of the following pair and slot 2 those of the preceding one. With
  // only two fields slot 1 stands in, and useHistory is off.
  const uint32_t earlier = m_forwardFields.GetCount() >= 3 ? 2 : 1;
  return ConverterKernel::MCInterpolate(device, {.pPrev = pA,
                                                 .pNext = pB,
                                                 .pDestination = &dst,
                                                 .pStaticGain = m_staticGain.Get(),
                                                 .pVectorsNext = m_backwardFields.Get(0),
                                                 .pForward = m_forwardFields.Get(1),
                                                 .pBackward = m_backwardFields.Get(1),
                                                 .pVectorsPrev = m_forwardFields.Get(earlier),
                                                 .pFallbackScd = m_globalState.Get(),
                                                 .pDifficultMask = m_blockMap.Get(),
                                                 .blockSize = kBlockSize,
                                                 .useHistory = m_forwardFields.GetCount() > 2,
                                                 .useStatic = m_kernelOption,
                                                 .separate = m_separateKernels,
                                                 .interpolationCoefficient = coeff,
                                                 .drawDebugSquare = m_debugMode});
}

Status MoravelFRCVer2Filter::AllocateResources(Device& device, Surface& source) {
  if (!m_motionEstimator) {
    m_motionEstimator = Make<MoravelMotionEstimationVer2Filter>();
    if (!ZYL_CHECK(m_motionEstimator)) return Status::OutOfMemory;
    m_motionEstimator->SetSearchMode(m_mode == Mode::Uniform);
  }
  const Size size = source.GetSize();
  // The level counts as much as the size, because the static-gain surfaces are made at the level's
  // dimensions: 1920 x 1080 gives 960 x 540 at level 1 and 480 x 270 at level 2.
  if (size.width != m_width || size.height != m_height || m_allocatedLevel != m_level) {
    ReleaseSizeDependent(device);
    m_width = size.width;
    m_height = size.height;
    m_allocatedLevel = m_level;
  }
  // Worked out on each call, since the strength can change without any change of size.
  const FallbackThresholds thresholds = FallbackThresholdsFor(m_width, m_strength, true);
  m_fallbackThresholdA = thresholds.longVectors;
  m_fallbackThresholdB = thresholds.bigOcclusion;
  return AllocateBuffers(device);
}

Status MoravelFRCVer2Filter::AllocateBuffers(Device& device) {
  BltSrv& blt = device.GetBltSrv();
  const auto make = [&](WorkSurface& surface, Size size, bool clear, const SurfaceControlData& control) {
    if (surface) return Status::Ok;
    if (!surface.Ensure(device, size, SurfaceFormatId::X8, control)) return Status::OutOfMemory;
    const Status status = clear ? blt.FillSurface(device, *surface, 0) : Status::Ok;
    // A surface that could not be cleared is let go; otherwise the next call would find it present
    // and use it with undefined content.
    if (status != Status::Ok) surface.ReleaseResources(device);
    return status;
  };
  // The shift can reach 0 for a tiny picture, so each side is held to at least 1.
  const Size level{std::max(m_width >> m_level, 1u), std::max(m_height >> m_level, 1u)};
  ZYL_TRY(make(m_staticGainState, level, true, {}));
  ZYL_TRY(make(m_staticGain, level, false, {}));
  // One entry for each block, counting a partial one at the edge: a width of 1366 gives 171.
  ZYL_TRY(make(m_blockMap, {(m_width + 7) >> 3, (m_height + 7) >> 3}, false, {}));
  ZYL_TRY(make(m_fallbackBuffer, {1024, 1}, true, kCpuVisible));
  ZYL_TRY(make(m_vectorBuffer, {1024, 1}, true, kCpuVisible));
  ZYL_TRY(make(m_neutralSceneChange, {64, 1}, true, kCpuVisible));
  for (WorkSurface& state : m_divergenceState) ZYL_TRY(make(state, {64, 1}, true, kCpuVisible));
  // The record that the search and the fallback read starts as "no cut".
  ZYL_TRY(make(m_sceneChangeOutput, {64, 1}, true, kCpuVisible));
  ZYL_TRY(make(m_histogram, {9216, 1}, true, kCpuVisible));
  ZYL_TRY(make(m_previousHistogram, {9216, 1}, true, kCpuVisible));
  return make(m_globalState, {64, 1}, true, kCpuVisible);
}

void MoravelFRCVer2Filter::Reset() {
  // No table holds -1, so it marks that no call has come before.
  m_previousCoeff = -1;
  m_delayedOutput = false;
  m_blurredLevels.Reset();
  ResetVectors();
}

void MoravelFRCVer2Filter::ResetVectors() {
  m_forwardFields.Reset();
  m_backwardFields.Reset();
  // The estimator has to start over with the rings, or its next result would be paired with fields
  // that are gone. Reset may also come before the first Process, when there is no estimator.
  if (m_motionEstimator) m_motionEstimator->ResetFrameCounter();
  m_backwardSearchPending = false;
}

void MoravelFRCVer2Filter::ReleaseSizeDependent(Device& device) {
  for (RingSurfaceBuffer* pRing : {&m_forwardFields, &m_backwardFields, &m_blurredLevels})
    pRing->ReleaseResources(device);
  for (WorkSurface* pSurface : {&m_staticGain, &m_staticGainState, &m_blockMap}) pSurface->ReleaseResources(device);
  // A forward search made at the old size must not be completed by a backward one at the new size.
  m_backwardSearchPending = false;
}

void MoravelFRCVer2Filter::ReleaseResources(Device& device) {
  // This goes first, while the estimator that it resets still exists.
  Reset();
  ReleaseSizeDependent(device);
  if (m_motionEstimator) m_motionEstimator->ReleaseResources(device);
  m_motionEstimator.reset();
  for (WorkSurface* pSurface :
       {&m_fallbackBuffer, &m_vectorBuffer, &m_neutralSceneChange, &m_divergenceState[0], &m_divergenceState[1],
        &m_sceneChangeOutput, &m_histogram, &m_previousHistogram, &m_globalState}) {
    pSurface->ReleaseResources(device);
  }
  // A zero size makes the next AllocateResources see a change and record the dimensions afresh.
  m_width = m_height = 0;
  MoravelFRCBaseFilter::ReleaseResources(device);
}

}  // namespace zyl
