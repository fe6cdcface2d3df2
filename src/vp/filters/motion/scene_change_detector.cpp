/*
 * Runs two compute passes per frame: the first counts luma into one histogram per region, the
 * second compares these with the previous ones and writes a record whose first word is the value
 * for the CPU. Execute creates buffers and surfaces on its first call, writes the histogram
 * constants when the dispatch width changes, and then launches the passes in that order. Two state
 * surfaces trade places between frames. GetSceneChangeValue relies on the count of finished
 * divergence passes, which restarts with new constants or after ReleaseResources.
 */
#include "vp/filters/motion/scene_change_detector.h"

#include <array>

#include "core/blt/blt_srv.h"
#include "core/device.h"
#include "core/performance.h"
#include "gpu/launch.h"
#include "runtime/text.h"
#include "shaders/motion_vectors.h"
#include "vp/filters/base/tuning.h"
#include "vp/qad_visualizer.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

using motion::kSceneBins, motion::kSceneRegions;

// Counted in 32-bit words, which is also the surface width, as the surfaces below have 4 bytes to
// a pixel: 256 bins in 3 x 3 regions make 2304.
constexpr uint32_t kHistogramWords = kSceneBins * kSceneRegions * kSceneRegions;
constexpr uint32_t kRecordWords = sizeof(motion::SceneChangeRecord) / sizeof(uint32_t);

// The histogram pass: 32 x 8 threads to a group, 128 rows of threads that step down the regions, one layer of groups
// to each region.
constexpr uint32_t kHistogramLocalX = 32;
constexpr uint32_t kHistogramLocalY = 8;
constexpr uint32_t kHistogramRows = 128;
// The divergence pass: a group of 256 threads to each region, in three rows.
constexpr uint32_t kDivergenceGroupsX = 9;
constexpr uint32_t kDivergenceGroupsY = 3;
constexpr uint32_t kDivergenceLocalX = 256;

// Views a whole plane as 32-bit words. The count comes from the pitch, so it takes in any padding
// after the last word. The state and record surfaces are bound through it as well as the
// histograms.
Buffer HistogramWords(const Plane& plane, bool written) {
  const uint32_t count = plane.GetPitchInFormat(PlaneFormat::R32) * plane.GetHeight();
  return written ? Writes(plane, 4, count) : Reads(plane, 4, count);
}

}  // namespace

Status MoravelSceneChangeDetectorFilter::Execute(Device& device, Surface& source, const RectF& sourceRect,
                                                 Variant variant) {
  const FilterScope scope(device, FilterId::SceneChange);
  if (const Status status = AllocateResources(device);
      !ZYL_CHECK(status == Status::Ok, "AllocateResources call failed"))
    return status;

  const auto width = static_cast<int32_t>(sourceRect.right - sourceRect.left);
  const auto height = static_cast<int32_t>(sourceRect.bottom - sourceRect.top);
  // One texel of the luma view holds four samples, hence the division by 4. At 1920 x 1080 a
  // region is 160 texels by 360 rows. A remainder falls to no region: a width of 1366 gives 341
  // texels, which are three regions of 113 and 2 left over.
  const int32_t regionWidth = width / 4 / kSceneRegions;
  const int32_t regionHeight = height / kSceneRegions;
  // A region width of 0 would ask for no thread groups at all. The check also keeps zero and
  // negative sizes away from the reciprocals in SetupCB1ForHistogramKernel.
  if (!ZYL_CHECK(regionWidth > 0 && regionHeight > 0,
                 "MoravelSceneChangeDetectorFilter::Execute call failed, too low resolution")) {
    return Status::Fail;
  }

  // Threads come in whole groups: a region of 113 texels needs 4 groups and so 128 threads, while
  // the exact 113 goes to the shader in the constants.
  const uint32_t globalWidth = DivideRoundUp(static_cast<uint32_t>(regionWidth), kHistogramLocalX) * kHistogramLocalX;
  if (m_histGlobalWidth != globalWidth || m_histGlobalHeight != kHistogramRows) {
    Status status =
        SetupAibInfo(device, m_histogramCB0, globalWidth / kHistogramLocalX, kHistogramRows / kHistogramLocalY,
                     kSceneRegions * kSceneRegions, kHistogramLocalX, kHistogramLocalY, 3);
    if (!ZYL_CHECK(status == Status::Ok, "Constant buffer m_pSCDHistogramCB0 setup failed")) {
      ReleaseResources(device);
      return status;
    }
    status = SetupCB1ForHistogramKernel(device, width, height, regionWidth, regionHeight);
    if (!ZYL_CHECK(status == Status::Ok, "DetectorFilter::SetupCB1ForHistogramKernel call failed")) {
      ReleaseResources(device);
      return status;
    }
    // Stored only once both buffers are written. A failure above goes through ReleaseResources,
    // which zeroes the extent, so the next call writes them again.
    m_histGlobalWidth = globalWidth;
    m_histGlobalHeight = kHistogramRows;
    // GetSceneChangeValue answers 0 again until two more divergence passes have succeeded.
    m_executedCount = 0;
  }

  const Plane* pLuma = source.GetPlane();
  if (!ZYL_CHECK(pLuma, "Invalid pointer.")) return Status::Fail;
  // The group counts must agree with the header in m_histogramCB0, so both come from the same
  // extent: 160 x 128 threads make 5 x 16 groups.
  Status status = scene_change_shader::Histogram(
      device, *pLuma, *m_currentHistogram->GetPlane(), m_histogramCB0.GetPlane(), m_histogramCB1.GetPlane(),
      m_histGlobalWidth / kHistogramLocalX, m_histGlobalHeight / kHistogramLocalY);
  if (!ZYL_CHECK(status == Status::Ok, "m_pHistogramShader shader failed")) return status;

  // The surface that was `values` in the last pass becomes `otherValues` in this one, which
  // carries the state from frame to frame without a copy.
  m_valuesIndex = 1 - m_valuesIndex;
  status = scene_change_shader::Divergence(device,
                                           {.currentHistogram = *m_currentHistogram->GetPlane(),
                                            .previousHistogram = *m_previousHistogram->GetPlane(),
                                            .values = *m_sceneChangeValues[m_valuesIndex]->GetPlane(),
                                            .otherValues = *m_sceneChangeValues[1 - m_valuesIndex]->GetPlane(),
                                            .output = *m_divergenceOutput->GetPlane(),
                                            .constants0 = m_divergenceCB0.GetPlane(),
                                            .constants1 = m_divergenceCB1.GetPlane()},
                                           variant);
  if (ZYL_CHECK(status == Status::Ok, "m_pDivergenceShader shader failed")) ++m_executedCount;
  return status;
}

Status MoravelSceneChangeDetectorFilter::GetSceneChangeValue(Device& device, Surface* pTextSurface, float* pValue) {
  if (!pValue) return Status::Fail;
  // The first pass only had the cleared histogram to compare with, so its result is not a
  // difference between frames. The test also comes before the lock because the output surface need
  // not exist while the count is 0.
  if (m_executedCount < 2) {
    *pValue = 0;
    return Status::Ok;
  }

  Status status = Status::Ok;
  {
    // The inner scope ends the lock before any text is drawn.
    const SurfaceLock lock(device, *m_divergenceOutput, lock_flag::kReadOnly);
    status = lock.GetStatus();
    if (ZYL_CHECK(lock, "m_pDivergenceOutputSurface lock failed")) *pValue = lock.Data<float>()[0];
  }
  if (Tweak(device, "SceneChangeShowValue", false) && pTextSurface && pTextSurface->GetPlane()) {
    std::array<char, 64> text{};
    // Drawing the text is optional: its result is dropped, and the caller gets the status of the
    // lock.
    static_cast<void>(QADVisualizer::PrintOnPlane(
        device, *pTextSurface->GetPlane(), FormatText(text, "SceneChangeDetectorOut = %f", *pValue), 6, 44, 0xFF, 0));
  }
  return status;
}

void MoravelSceneChangeDetectorFilter::ReleaseResources(Device& device) {
  for (ConstantBuffer* pBuffer : {&m_histogramCB0, &m_histogramCB1, &m_divergenceCB0, &m_divergenceCB1})
    pBuffer->ReleaseResources(device);
  for (WorkSurface* pSurface : {&m_currentHistogram, &m_previousHistogram, &m_divergenceOutput, &m_sceneChangeValues[0],
                                &m_sceneChangeValues[1]}) {
    pSurface->ReleaseResources(device);
  }
  // A zero extent matches no real dispatch, whose width is at least 32, so the next Execute writes
  // the histogram constants anew.
  m_histGlobalWidth = m_histGlobalHeight = m_valuesIndex = m_executedCount = 0;
  m_allocated = false;
}

Status MoravelSceneChangeDetectorFilter::AllocateResources(Device& device) {
  if (m_allocated) return Status::Ok;

  // Each step reports, releases what was made and leaves, so that the next frame starts again.
  const auto step = [&](Status status, const char* pMessage) {
    if (ZYL_CHECK(status == Status::Ok, pMessage)) return true;
    ReleaseResources(device);
    return false;
  };
  // The divergence constants do not depend on the picture and are written once here. Those of the
  // histogram pass need the region size and wait for Execute.
  Status status = AllocateConstantBuffers(device);
  if (!step(status, "AllocateConstantBuffers call failed")) return status;
  status = SetupCB1ForDivergenceKernel(device);
  if (!step(status, "SetupCB1ForDivergenceKernel call failed")) return status;
  status = SetupAibInfo(device, m_divergenceCB0, kDivergenceGroupsX, kDivergenceGroupsY, 1, kDivergenceLocalX, 1, 2);
  if (!step(status, "Constant buffer m_pSCDDivergenceCB0 setup failed")) return status;

  struct Made {
    WorkSurface& surface;
    uint32_t width;
    MemoryPool pool;
    const char* pMadeFailure;
    const char* pFillFailure;
  };
  // The previous histogram is cleared too: the first divergence compares against it.
  const Made surfaces[] = {
      {m_currentHistogram, kHistogramWords, MemoryPool::PreferLocal, "m_pCurrentHistogramSurface allocation failed",
       "m_pCurrentHistogramSurface fill failed"},
      {m_previousHistogram, kHistogramWords, MemoryPool::PreferLocal, "m_pPreviousHistogramSurface allocation failed",
       "m_pPreviousHistogramSurface fill failed"},
      {m_divergenceOutput, kRecordWords, MemoryPool::PreferCached, "m_pDivergenceOutputSurface allocation failed",
       "m_pDivergenceOutputSurface fill failed"},
      {m_sceneChangeValues[0], kRecordWords, MemoryPool::PreferCached,
       "m_pSceneChangeValuesSurface[0] allocation failed",
       "pDevice->GetBltSrv()->Fill() call failed for m_pSceneChangeValuesSurface[0]"},
      {m_sceneChangeValues[1], kRecordWords, MemoryPool::PreferCached,
       "m_pSceneChangeValuesSurface[1] allocation failed",
       "pDevice->GetBltSrv()->Fill() call failed for m_pSceneChangeValuesSurface[1]"},
  };
  // The state surfaces must start from zero as well, because the first pass binds one of them as
  // `otherValues` before any pass has run.
  for (const Made& made : surfaces) {
    status = made.surface.Ensure(device, {made.width, 1}, SurfaceFormatId::Xrgb8888, {.pool = made.pool})
                 ? Status::Ok
                 : Status::OutOfMemory;
    if (!step(status, made.pMadeFailure)) return status;
    status = device.GetBltSrv().FillSurface(device, *made.surface, 0);
    if (!step(status, made.pFillFailure)) return status;
  }
  // Set last, so that after a failed step the next call goes through the whole set-up again.
  m_allocated = true;
  return Status::Ok;
}

Status MoravelSceneChangeDetectorFilter::AllocateConstantBuffers(Device& device) {
  const std::array<std::byte, 4> zero{};
  const std::pair<ConstantBuffer*, const char*> buffers[] = {
      {&m_histogramCB0, "Constant buffer m_pSCDHistogramCB0 creation failed"},
      {&m_histogramCB1, "Constant buffer m_pSCDHistogramCB1 creation failed"},
      {&m_divergenceCB0, "Constant buffer m_pSCDDivergenceCB0 creation failed"},
      {&m_divergenceCB1, "Constant buffer m_pSCDDivergenceCB1 creation failed"},
  };
  for (auto [pBuffer, pFailure] : buffers) {
    // Buffers made before a failure are left as they are; the caller's step releases them.
    if (const Status status = pBuffer->WriteBytes(device, zero); !ZYL_CHECK(status == Status::Ok, pFailure))
      return status;
  }
  return Status::Ok;
}

Status MoravelSceneChangeDetectorFilter::SetupCB1ForHistogramKernel(Device& device, uint32_t width, uint32_t height,
                                                                    uint32_t regionWidth, uint32_t regionHeight) {
  // Sizes are in texels of four samples: 1920 x 1080 gives 480 x 1080, with 1/480 and 1/1080 as
  // the size of one texel. Execute has already made sure that neither divisor is 0.
  const uint32_t texels = width / 4;
  const motion::SceneHistogramConstants constants{
      .size = {texels, height, 1, 0},
      .texel = {1.0f / static_cast<float>(texels), 1.0f / static_cast<float>(height), 1, 0},
      .regionWidth = {regionWidth},
      .regionHeight = {regionHeight},
      .regions = {kSceneRegions},
  };
  const Status status = m_histogramCB1.Write(device, constants);
  ZYL_CHECK(status == Status::Ok, "Scene Change Detector shader constant buffer locking failed");
  return status;
}

Status MoravelSceneChangeDetectorFilter::SetupCB1ForDivergenceKernel(Device& device) {
  const Uint4 zero{};
  const Status status = m_divergenceCB1.Write(device, zero);
  ZYL_CHECK(status == Status::Ok, "Scene Change Setector shader constant buffer locking failed");
  return status;
}

// Words 2 and 10 count the layers of groups, where most passes have 1.
Status MoravelSceneChangeDetectorFilter::SetupAibInfo(Device& device, ConstantBuffer& buffer, uint32_t groupsX,
                                                      uint32_t groupsY, uint32_t groupsZ, uint32_t localX,
                                                      uint32_t localY, uint32_t dimensions) {
  const auto count = [](uint32_t value) { return static_cast<int32_t>(value); };
  // The thread totals are groups times group size, while the third dimension counts layers with a
  // local size of 1. A region of 160 texels gives {160, 128, 9} threads in {5, 16, 9} groups of
  // {32, 8, 1}; the divergence pass gives {2304, 3, 1} in {9, 3, 1} groups of {256, 1, 1}.
  const GridHeader header{{count(groupsX * localX), count(groupsY * localY), count(groupsZ)},
                          dimensions,
                          {count(localX), count(localY), 1},
                          0,
                          {count(groupsX), count(groupsY), count(groupsZ)},
                          0};
  return buffer.Write(device, header);
}

namespace scene_change_shader {

Status Histogram(Device& device, const Plane& source, const Plane& histogram, const Plane& constants0,
                 const Plane& constants1, uint32_t groupsX, uint32_t groupsY) {
  // The plane's own format decides, not the caller. Either view packs four samples into a texel,
  // so the constants computed from width / 4 hold for both.
  const bool wide = source.GetFormat() == PlaneFormat::R16;
  return Dispatch(device, wide ? ShaderId::SceneHistogram16 : ShaderId::SceneHistogram,
                  {.constants = {constants0, constants1},
                   .textures = {Integers(source, wide ? PlaneFormat::Rgba16 : PlaneFormat::Rgba8)
                                    .Addressed(AddressMode::ClampToBorder)},
                   .buffers = {HistogramWords(histogram, true)},
                   .groups = {groupsX, groupsY, kSceneRegions * kSceneRegions},
                   .threads = {kHistogramLocalX, kHistogramLocalY},
                   .jobTags = {job_tag::kSceneChange}});
}

Status Divergence(Device& device, const DivergencePlanes& planes, MoravelSceneChangeDetectorFilter::Variant variant) {
  using enum MoravelSceneChangeDetectorFilter::Variant;
  // The variant picks the program and also the binding of the current histogram, which is writable
  // for FrameRateConversion and read-only for ToneMapping. The previous histogram is writable in
  // both. Execute never swaps the two surfaces, so bringing the previous one up to date is left to
  // the GPU side.
  return Dispatch(device, variant == ToneMapping ? ShaderId::SceneDivergencePq : ShaderId::SceneDivergence,
                  {.constants = {planes.constants0, planes.constants1},
                   .buffers = {HistogramWords(planes.currentHistogram, variant == FrameRateConversion),
                               HistogramWords(planes.previousHistogram, true), HistogramWords(planes.values, true),
                               HistogramWords(planes.otherValues, true), HistogramWords(planes.output, true)},
                   .groups = {kDivergenceGroupsX, kDivergenceGroupsY},
                   .threads = {kDivergenceLocalX, 1},
                   .jobTags = {job_tag::kSceneChange}});
}

}  // namespace scene_change_shader
}  // namespace zyl
