/*
 * Measures how successive fields differ, with a compute kernel that adds up sums over their luma,
 * and hands the sums to the cadence logic. Two small result surfaces take turns: while the kernel
 * writes one, the CPU reads the other, so a decision rests on the launch before the current one.
 * Detection drives it all and needs the decision forgotten, the size followed and the surfaces
 * allocated, in that order, before it launches.
 */
#include "vp/filters/deinterlace/moravel_cadence_detection_filter.h"

#include <algorithm>
#include <utility>

#include "compute/kernel_launch.h"
#include "core/blt/blt_srv.h"
#include "core/cmd/cmd_buf.h"
#include "core/device.h"
#include "core/performance.h"
#include "shaders/kernels/cadence.h"
#include "vp/filters/base/draw_constants.h"
#include "vp/filters/base/lazy_filter.h"
#include "vp/filters/deinterlace/deinterlacing_filter.h"

namespace zyl {
namespace {

// The three fields must be present, which Detection has checked. Each texel packs four luma
// samples, so a line of 720 samples takes 180 items while the kernel is still told a width of 720.
Status CalcDiffAndWave(Device& device, const DeinterlaceSampleSet& samples, bool bottomField, const Surface& result) {
  const auto lumaOf = [&](const Sample* field) { return ImageArgument{field->GetSurface(), kR32Uint}; };
  const uint32_t elements = samples.current->GetPlane(0)->GetWidthInFormat(kFourSamples);
  const uint32_t lines = samples.current->GetHeight();

  ZYL_TRY(LaunchKernel<CalcDiffAndWaveArguments>(device, KernelId::CalcDiffAndWave,
                                                 {.first = lumaOf(samples.current),
                                                  .second = lumaOf(samples.next),
                                                  .third = lumaOf(samples.afterNext),
                                                  .width = kSamplesPerWord * elements,
                                                  .fieldHeight = lines,
                                                  .bottomField = bottomField,
                                                  .sums = {result}},
                                                 Items(elements, lines).InGroupsOf(16, 16)));
  device.GetGraphicsCmdBuf().SetJobTag(job_tag::kCadenceDetection);
  return Status::Ok;
}

}  // namespace

// Reports Ok even if allocation or launch fails: the field is then simply left without a decision.
Status MoravelCadenceDetectionFilter::Detection(Device& device, const DeinterlaceSampleSet& samples, bool bottomField) {
  FilterScope scope(device, FilterId::CadenceDetection);
  // An earlier field's decision would weave two different pictures.
  ForgetDecision();
  if (!samples.previous || !samples.current || !samples.next || !samples.afterNext) return Status::Ok;

  FollowSize(device, *samples.current);
  // With a next result of 0, the kernel writes surface 0 and the member becomes 1, so surface 1,
  // filled by the previous launch, is read below. The next call swaps the two.
  const uint32_t written = std::exchange(m_nextResult, 1 - m_nextResult);
  if (AllocateResources(device) == Status::Ok &&
      CalcDiffAndWave(device, samples, bottomField, *m_results[written]) == Status::Ok) {
    TakeResult(device, *m_results[m_nextResult]);
  }
  return Status::Ok;
}

void MoravelCadenceDetectionFilter::ReleaseResources(Device& device) { ReleaseAll(device, m_results[0], m_results[1]); }

void MoravelCadenceDetectionFilter::FollowSize(Device& device, const Sample& field) {
  constexpr Size kSmallest = {1024, 512};
  constexpr uint32_t kStep = 64, kLargestSmallSide = 1024;
  // A field of 720 by 288 counts as 1024 by 512, and one of 1920 by 540 as 1920 by 576, so small
  // changes of size keep the results.
  const Size aligned = {AlignUp(std::max(field.GetWidth(), kSmallest.width), kStep),
                        AlignUp(std::max(field.GetHeight(), kSmallest.height), kStep)};
  if (std::exchange(m_alignedSize, aligned) == aligned) return;

  ReleaseResources(device);
  // Needs no update while the aligned size stays the same: 1024 is a multiple of the step, so a
  // side that grows from 1024 to 1025 changes the aligned size to 1088 as well.
  m_largeFrame = std::max(field.GetWidth(), field.GetHeight()) > kLargestSmallSide;
}

Status MoravelCadenceDetectionFilter::AllocateResources(Device& device) {
  constexpr Size kResultSize = {8, 1};
  for (WorkSurface& result : m_results) {
    if (result) continue;
    // The kernel adds to what is there, so a new surface has to start from zero. The first read
    // after an allocation may therefore find only zeros.
    const bool ready = result.Ensure(device, kResultSize, SurfaceFormatId::Argb8888, kCpuVisible) &&
                       device.GetBltSrv().FillSurface(device, *result, 0) == Status::Ok;
    if (!ZYL_CHECK(ready, "Surface Allocation for Cadence detection Surface Failed!")) {
      // Drops both surfaces, even one that was ready, so that the next attempt starts with a fresh
      // pair.
      ReleaseResources(device);
      return Status::Fail;
    }
  }
  return Status::Ok;
}

// Leaves zeros for the kernel to add to.
void MoravelCadenceDetectionFilter::TakeResult(Device& device, Surface& result) {
  const SurfaceLock lock(device, result);
  // If the lock fails, the cadence is not updated and the sums stay in the surface.
  if (!lock) return;
  // Reads the sums and zeroes them under the same lock, before the surface's next turn as the
  // kernel's target.
  const CadenceSums sums = std::exchange(*lock.Data<CadenceSums>(), {});
  UpdateCadence({.waveSum = static_cast<int32_t>(sums.waveSum),
                 .differenceCount = static_cast<int32_t>(sums.differenceCount),
                 .differencePeak = static_cast<int32_t>(sums.differencePeak)});
}

}  // namespace zyl
