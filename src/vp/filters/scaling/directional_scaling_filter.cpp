#include "vp/filters/scaling/directional_scaling_filter.h"

#include "compute/kernel_launch.h"
#include "core/blt/csc_matrix.h"
#include "core/performance.h"
#include "shaders/kernels/scaling.h"
#include "vp/filters/base/lazy_filter.h"
#include "vp/filters/base/tuning.h"
#include "vp/qad_visualizer.h"

namespace zyl {
namespace {

struct EdgeTest {
  float minContrast;
  float minAdvantage;
};

Int4 WholeOf(const Surface& surface, int32_t heightFactor = 1) {
  const Rect rect = Rect::Of(surface.GetSize());
  return {0, 0, rect.right, rect.bottom * heightFactor};
}

WorkSize WorkOver(const Surface& surface) {
  constexpr uint32_t kTexelsPerItem = 4;
  return Items(DivideRoundUp(surface.GetWidth(), kTexelsPerItem), surface.GetHeight()).InGroupsOf(8, 8);
}

Status VerticalScale(Device& device, const Surface& transposed, const Surface& source, EdgeTest edges) {
  return LaunchKernel<DirectionalVerticalArguments>(device, KernelId::DirVertScale,
                                                    {.source = {source, kR8Unorm},
                                                     .sourceRect = WholeOf(source),
                                                     .doubledRect = WholeOf(source, 2),
                                                     .minContrast = edges.minContrast,
                                                     .minAdvantage = edges.minAdvantage,
                                                     .transposed = {transposed, kR8Unorm}},
                                                    WorkOver(source));
}

Status HorizontalScaleCsc(Device& device, const ScalerJob& job, const Surface& transposed, const Plane& matrix,
                          EdgeTest edges) {
  const bool demo = MoravelDirectionalScalingFilter::IsDemonstrated(device);
  const Rect doubled = Truncate(job.srcRect.Scaled(2, 2));
  return LaunchKernel<DirectionalHorizontalArguments>(
      device, KernelId::DirHorzScaleCsc,
      {.transposed = {transposed, kR8Unorm},
       .chroma = {*job.src.GetPlane(1), kRg8Unorm},
       .matrix = {matrix},
       .sourceRect = WholeOf(transposed),
       .doubledRect = demo ? WholeOf(transposed, 2) : Int4{doubled.top, doubled.left, doubled.bottom, doubled.right},
       .inverseGamma = GetStaticGammaExponent(device, GammaTweak::Denominator),
       .minContrast = edges.minContrast,
       .minAdvantage = edges.minAdvantage,
       .destShift = demo ? 0 : Truncate(job.dstRect.left) - doubled.left,
       .dest = {job.dst, kBgra8Unorm},
       .demo = demo ? 1.0f : 0.0f},
      WorkOver(transposed));
}

}  // namespace

bool MoravelDirectionalScalingFilter::IsDemonstrated(const Device& device) {
  constexpr int32_t kSplitPicture = 2;
  return Tweak(device, "DirectionalScalingDemo", 0) == kSplitPicture;
}

Status MoravelDirectionalScalingFilter::NV12toRGBDirectional(Device& device, const ScalerJob& job,
                                                             const CscMatrix& matrix) {
  const FilterScope scope(device, FilterId::DirectionalScaling);
  // The kernels know eight bits only, and no flip.
  if (!job.src.IsNv12Format() || !job.src.GetSample() || !IsRgb32Format(job.dst.GetFormat()) || job.flip != 0) {
    return Status::Fail;
  }
  ZYL_TRY(CheckState(device, job, matrix));

  const EdgeTest edges{Tweak(device, "DirectionalMinContrast", 33.0f), Tweak(device, "DirectionalMinAdvantage", 2.5f)};
  ZYL_TRY(VerticalScale(device, *m_transposed, job.src, edges));
  ZYL_TRY(HorizontalScaleCsc(device, job, *m_transposed, m_colorConstants.GetPlane(), edges));
  static_cast<void>(QADVisualizer::PrintText(device, job.dst, "NV12toRGB Directional",
                                             Truncate(job.dstRect.left) + kLabelMargin, kLabelMargin, kLabelWhite,
                                             kLabelBackground));
  return Status::Ok;
}

Status MoravelDirectionalScalingFilter::CheckState(Device& device, const ScalerJob& job, const CscMatrix& matrix) {
  ZYL_TRY(m_colorConstants.Write(device, matrix.GetShaderConstants()));

  // A decoder's 1088 rows carry 1080.
  constexpr uint32_t kPaddingRows = 8;
  uint32_t height = job.src.GetHeight();
  if (job.src.GetRect().bottom - job.srcRect.bottom == kPaddingRows) height -= kPaddingRows;
  return ToStatus(m_transposed.Ensure(device, {2 * height, job.src.GetWidth()}, SurfaceFormatId::X8, kCpuVisible));
}

void MoravelDirectionalScalingFilter::ReleaseResources(Device& device) {
  ReleaseAll(device, m_colorConstants, m_transposed);
}

}  // namespace zyl
