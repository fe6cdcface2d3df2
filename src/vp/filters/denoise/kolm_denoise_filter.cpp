/*
 * Blends a plane with its history in one kernel launch, and the pass decides whether that history
 * moves on.
 */
#include "vp/filters/denoise/kolm_denoise_filter.h"

#include "compute/kernel_launch.h"
#include "shaders/kernels/denoise.h"

namespace zyl {

Status MoravelKOLMDenoiseFilter::BlendPlane(Device& device, const PlanePass& pass) {
  const Plane& input = pass.input;
  const ImageArgument history{pass.history, kRgba8Unorm}, source{input, kRgba8Unorm}, output{pass.output, kRgba8Unorm};
  // The rectangle counts single samples, while the work below counts elements of four: a plane
  // 1920 samples wide gives 1920 here and 480 items there.
  const Int4 rect{0, 0, static_cast<int32_t>(input.GetWidthInFormat(PlaneFormat::R8)),
                  static_cast<int32_t>(input.GetHeight())};
  const WorkSize work = Items(input.GetWidthInFormat(PlaneFormat::Rgba8), input.GetHeight()).InGroupsOf(8, 8);

  // The history is both read and written in this launch, so the next picture is blended with the
  // result of this one.
  if (pass.updateHistory) {
    return LaunchKernel<DenoiseArguments>(device, KernelId::Denoise,
                                          {.reference = history,
                                           .source = source,
                                           .nextReference = history,
                                           .output = output,
                                           .rect = rect,
                                           .slope = pass.ramp.slope,
                                           .offset = pass.ramp.offset,
                                           .least = pass.ramp.least},
                                          work);
  }
  return LaunchKernel<FieldDenoiseArguments>(device, KernelId::FieldDenoise,
                                             {.reference = history,
                                              .source = source,
                                              .output = output,
                                              .rect = rect,
                                              .slope = pass.ramp.slope,
                                              .offset = pass.ramp.offset,
                                              .least = pass.ramp.least,
                                              .firstLine = input.GetField() == SampleIndex::BottomField,
                                              .lineStep = input.GetField() == SampleIndex::Frame ? 1 : 2},
                                             work);
}

}  // namespace zyl
