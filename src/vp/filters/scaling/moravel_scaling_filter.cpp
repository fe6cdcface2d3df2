#include "vp/filters/scaling/moravel_scaling_filter.h"

#include <algorithm>

#include "core/adapter/chip_family.h"
#include "core/blt/blt_srv.h"
#include "core/caps/cap_manager.h"
#include "core/caps/cm_core_interface.h"
#include "core/device.h"
#include "core/performance.h"
#include "core/resource_collector.h"
#include "platform/process.h"
#include "runtime/memory.h"
#include "runtime/settings.h"
#include "vp/filters/base/tuning.h"
#include "vp/filters/blit/plane_rects.h"

namespace zyl {
namespace {

bool AllowsContentAdaptive(const ScalerJob& job, uint32_t scalingMode) {
  constexpr float kMaxRatio = 10;
  const bool namesScaler = scalingMode > 1 && scalingMode != BltScaler::kDefaultMode;
  return namesScaler && job.Ratio().x <= kMaxRatio && job.Ratio().y <= kMaxRatio;
}

bool IsConferenceProcess() {
  constexpr const char* kNames[] = {"Teams.exe", "Pryxgen.exe", "Skype.exe"};
  const std::string path = platform::ProcessImagePath();
  return std::ranges::any_of(kNames, [&](const char* name) { return path.find(name) != std::string::npos; });
}

// Camera pictures that a conference shrinks get the longest filter, whatever the mode.
bool IsConferenceShrink(const ScalerJob& job) {
  return job.Ratio().x >= 1 && job.Ratio().y >= 1 && job.dst.GetFormat() == SurfaceFormatId::Nv12 &&
         job.src.GetFormat() == SurfaceFormatId::Nv12 && IsConferenceProcess();
}

// For full HD on a screen of twice its size.
bool UseDirectionalScaling(const Device& device, const ScalerJob& job) {
  constexpr uint32_t kFullHdWidth = 1920;
  if (job.Ratio() != Float2{0.5f, 0.5f} || job.src.GetWidth() != kFullHdWidth) return false;
  if (job.srcRect.top != 0 || job.dstRect.top != 0) return false;
  if (!Tweak(device, "DirectionalScaling", HasMode(device, Capability::Scaling, mode::kScalingDirectional)))
    return false;
  return job.srcRect.Width() == kFullHdWidth || HasMode(device, Capability::DemoMode, mode::kDemoSplit) ||
         MoravelDirectionalScalingFilter::IsDemonstrated(device);
}

bool AllowsBicubicConversion(const Device& device, const ScalerJob& job) {
  return !job.dstRect.HasSizeOf(job.srcRect) && device.GetRegistry().Raw(Setting::VForceFilter4) != 0;
}

}  // namespace

Status MoravelScalingFilter::NV12toNV12(Device& device, Surface& dst, Surface& src, const RectF& dstRect,
                                        const RectF& srcRect, uint32_t scalingMode, uint32_t flip) {
  const ScalerJob job{dst, src, dstRect, srcRect, flip};
  if (job.IsEmpty() || !dst.IsTwoPlaneFormat() || !src.IsTwoPlaneFormat()) return Status::Fail;
  if (TryTwoPlaneScalers(device, job, scalingMode) == Status::Ok) return Status::Ok;

  const FilterScope scope(device, FilterId::MoravelScaling);
  ZYL_TRY(UpdateFilterCoeffs(device, job));
  return BicubicBlt(device, job);
}

Status MoravelScalingFilter::YUVtoRGB32(Device& device, Surface& dst, Surface& src, const RectF& dstRect,
                                        const RectF& srcRect, const CscMatrix& matrix, uint32_t scalingMode,
                                        uint32_t flip) {
  const ScalerJob job{dst, src, dstRect, srcRect, flip};
  if (job.IsEmpty() || !src.IsTwoPlaneFormat()) return Status::Fail;
  if (TryRgbScalers(device, job, matrix, scalingMode) == Status::Ok) return Status::Ok;

  const FilterScope scope(device, FilterId::MoravelScaling);
  if (!IsRgb32Format(dst.GetFormat()) || !AllowsBicubicConversion(device, job)) return Status::Fail;
  ZYL_TRY(UpdateFilterCoeffs(device, job));
  return BicubicBlt(device, job, &matrix);
}

Status MoravelScalingFilter::RGB32toRGB32(Device& device, Surface& dst, Surface& src, const RectF& dstRect,
                                          const RectF& srcRect) {
  const FilterScope scope(device, FilterId::MoravelScaling);
  const ScalerJob job{dst, src, dstRect, srcRect};
  if (job.IsEmpty() || dstRect.HasSizeOf(srcRect)) return Status::Fail;
  if (!IsRgb32Format(src.GetFormat()) || dst.GetFormat() != src.GetFormat()) return Status::Fail;
  ZYL_TRY(UpdateFilterCoeffs(device, job));
  return BicubicBlt(device, job);
}

Status MoravelScalingFilter::NV12toXRGB32(Device& device, Surface& dst, Surface& src, const RectF& dstRect,
                                          const RectF& srcRect, const CscMatrix& matrix) {
  const ScalerJob job{dst, src, dstRect, srcRect};
  if (dst.GetFormat() != SurfaceFormatId::Xrgb8888 || !src.IsNv12Format() || !AllowsBicubicConversion(device, job))
    return Status::Fail;
  if (!m_coefficients.Get()) ZYL_TRY(m_coefficients.UseCubic(device));
  return BicubicBlt(device, job, &matrix);
}

MoravelContentAdaptiveScalingFilter* MoravelScalingFilter::GetContentAdaptiveFilter() {
  auto* pFilter = m_contentAdaptiveFilter.GetOrCreate([] { return Make<MoravelContentAdaptiveScalingFilter>(); });
  ZYL_CHECK(pFilter, "Failed to create MoravelContentAdaptiveScalingFilter!");
  return pFilter;
}

Status MoravelScalingFilter::TryTwoPlaneScalers(Device& device, const ScalerJob& job, uint32_t scalingMode) {
  MoravelContentAdaptiveScalingFilter* pFilter = GetContentAdaptiveFilter();
  if (!pFilter) return Status::Fail;
  if (IsConferenceShrink(job)) {
    ZYL_TRY(pFilter->NV12toNV12Y8x8(device, job));
    return pFilter->NV12toNV12UV4x4(device, job);
  }
  if (!AllowsContentAdaptive(job, scalingMode)) return Status::Fail;
  Surface* pSource = &job.src;
  RectF rect = job.srcRect;
  ZYL_TRY(HalveSource(device, job, ScalingMode{scalingMode}, pSource, rect));
  return pFilter->NV12toNV12(device, {job.dst, *pSource, job.dstRect, rect, job.flip}, ScalingMode{scalingMode});
}

// The four taps of the later chips' scalers alias beyond a halving. Plain blits halve the source first: the compute
// blit's bilinear samples fall between the texels of each 2 x 2 block and take its mean.
Status MoravelScalingFilter::HalveSource(Device& device, const ScalerJob& job, ScalingMode mode, Surface*& pSource,
                                         RectF& rect) {
  const bool fewTaps = IsAnyOf(mode, ScalingMode::Taps4x4, ScalingMode::Taps2x2);
  if (!fewTaps || device.GetResourceCollector().GetFamilyId() < family::kLussen) return Status::Ok;
  for (uint32_t pass = 0;; ++pass) {
    const RectF half = HalfStep(rect, job.dstRect);
    if (half.HasSizeOf(rect)) return Status::Ok;
    Surface* pHalf = m_halves[pass % 2].Ensure(device, SizeHolding(half), job.src.GetFormat());
    if (!pHalf) return Status::Fail;
    ZYL_TRY(device.GetBltSrv().Blt(device, *pHalf, *pSource, half, rect, {}));
    pHalf->Traits() = job.src.Traits();
    pSource = pHalf;
    rect = half;
  }
}

Status MoravelScalingFilter::TryRgbScalers(Device& device, const ScalerJob& job, const CscMatrix& matrix,
                                           uint32_t scalingMode) {
  if (!AllowsContentAdaptive(job, scalingMode) || !IsAnyOf(job.dst.GetFormat(), SurfaceFormatId::Xrgb8888,
                                                           SurfaceFormatId::Argb8888, SurfaceFormatId::Rgb2101010)) {
    return Status::Fail;
  }
  if (!UseDirectionalScaling(device, job)) {
    MoravelContentAdaptiveScalingFilter* pFilter = GetContentAdaptiveFilter();
    if (!pFilter) return Status::Fail;
    Surface* pSource = &job.src;
    RectF rect = job.srcRect;
    ZYL_TRY(HalveSource(device, job, ScalingMode{scalingMode}, pSource, rect));
    return pFilter->YUVtoRGB32(device, {job.dst, *pSource, job.dstRect, rect, job.flip}, matrix,
                               ScalingMode{scalingMode});
  }
  auto* pFilter = m_directionalFilter.GetOrCreate([] { return Make<MoravelDirectionalScalingFilter>(); });
  if (!ZYL_CHECK(pFilter, "Failed to create MoravelDirectionalScalingFilter!")) return Status::Fail;
  return pFilter->NV12toRGBDirectional(device, job, matrix);
}

Status MoravelScalingFilter::UpdateFilterCoeffs(Device& device, const ScalerJob& job) {
  if (!m_adaptiveCoeffs) {
    const CMCoreInterface* pCore = device.GetCapManager().GetCore();
    m_adaptiveCoeffs = pCore && pCore->IsPlatformSupported();
  }
  m_adaptiveCoeffs = Tweak(device, "AdaptiveScalingCoefficients", *m_adaptiveCoeffs);
  m_sharpness = Tweak(device, "ScalingSharpness", m_sharpness);
  return *m_adaptiveCoeffs ? m_coefficients.UseLanczos(device, 1.0f / job.Ratio(), m_sharpness)
                           : m_coefficients.UseCubic(device);
}

Status MoravelScalingFilter::BicubicBlt(Device& device, const ScalerJob& job, const CscMatrix* pMatrix) {
  return device.GetBltSrv().Blt(device, job.dst, job.src, job.dstRect, job.srcRect,
                                {.filtered = true, .bicubicTable = m_coefficients.Get(), .matrix = pMatrix});
}

void MoravelScalingFilter::ReleaseResources(Device& device) {
  ReleaseAll(device, m_coefficients, m_contentAdaptiveFilter, m_directionalFilter, m_halves[0], m_halves[1]);
  m_adaptiveCoeffs.reset();
}

}  // namespace zyl
