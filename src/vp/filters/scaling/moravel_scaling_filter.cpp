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
#include "vp/filters/blit/copy_shader.h"
#include "vp/filters/blit/plane_rects.h"

namespace zyl {
namespace {

// Four Lanczos taps fitted to the ratio hold a shrink of up to about 2.75 before fine detail beats, and a box halving
// is softer than they are.
constexpr float kMostForFourLanczosTaps = 2.75f;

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
  return ScaleByHalvesAndBicubic(device, job);
}

Status MoravelScalingFilter::YUVtoRGB32(Device& device, Surface& dst, Surface& src, const RectF& dstRect,
                                        const RectF& srcRect, const CscMatrix& matrix, uint32_t scalingMode,
                                        uint32_t flip) {
  const ScalerJob job{dst, src, dstRect, srcRect, flip};
  if (job.IsEmpty() || !src.IsTwoPlaneFormat()) return Status::Fail;
  if (TryRgbScalers(device, job, matrix, scalingMode) == Status::Ok) return Status::Ok;

  const FilterScope scope(device, FilterId::MoravelScaling);
  if (!IsRgb32Format(dst.GetFormat()) || !AllowsBicubicConversion(device, job)) return Status::Fail;
  return ScaleByHalvesAndBicubic(device, job, &matrix);
}

Status MoravelScalingFilter::RGB32toRGB32(Device& device, Surface& dst, Surface& src, const RectF& dstRect,
                                          const RectF& srcRect) {
  const FilterScope scope(device, FilterId::MoravelScaling);
  const ScalerJob job{dst, src, dstRect, srcRect};
  if (job.IsEmpty() || dstRect.HasSizeOf(srcRect)) return Status::Fail;
  if (!IsRgb32Format(src.GetFormat()) || dst.GetFormat() != src.GetFormat()) return Status::Fail;
  return ScaleByHalvesAndBicubic(device, job);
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

// The few taps of the later chips' short scalers alias in a large shrink, so the source is halved first.
Status MoravelScalingFilter::HalveSource(Device& device, const ScalerJob& job, ScalingMode mode, Surface*& pSource,
                                         RectF& rect) {
  const bool fewTaps = IsAnyOf(mode, ScalingMode::Taps4x4, ScalingMode::Taps2x2);
  if (!fewTaps || device.GetResourceCollector().GetFamilyId() < family::kLussen) return Status::Ok;
  return ShrinkByHalves(device, job, pSource, rect, mode == ScalingMode::Taps4x4 ? kMostForFourLanczosTaps : 2);
}

Status MoravelScalingFilter::ShrinkByHalves(Device& device, const ScalerJob& job, Surface*& pSource, RectF& rect,
                                            float most) {
  for (uint32_t pass = 0;; ++pass) {
    const RectF half = HalfStep(rect, job.dstRect, most);
    if (half.HasSizeOf(rect)) return Status::Ok;
    Surface* pHalf = m_halves[pass % 2].Ensure(device, SizeHolding(half), job.src.GetFormat());
    if (!pHalf) return Status::Fail;
    ZYL_TRY(Halve(device, *pHalf, *pSource, half, rect));
    pHalf->Traits() = job.src.Traits();
    pSource = pHalf;
    rect = half;
  }
}

// The compute blit's bilinear samples fall between the texels of each 2 x 2 block and take its mean. The pixel blit
// lines up its first samples with the source's first texels, which would pick one texel of each block, so the earlier
// chips halve by a draw that samples the blocks' centres.
Status MoravelScalingFilter::Halve(Device& device, Surface& dst, Surface& src, const RectF& dstRect,
                                   const RectF& srcRect) {
  if (device.GetResourceCollector().GetFamilyId() >= family::kLussen) {
    return device.GetBltSrv().Blt(device, dst, src, dstRect, srcRect, {});
  }
  if (!dst.GetSample() || !src.GetSample()) return Status::Fail;
  for (uint32_t i = 0; i < src.GetSample()->CountPlanes(); ++i) {
    const Plane* to = dst.GetPlane(i);
    const Plane* from = src.GetPlane(i);
    if (!to || !from) return Status::Fail;
    ZYL_TRY(PelvarCopyShader::Halve(device, *to, *from, InPlanes(*to, *from, {dstRect, srcRect})));
  }
  return Status::Ok;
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

bool MoravelScalingFilter::UsesLanczos(const Device& device) {
  if (!m_adaptiveCoeffs) {
    const CMCoreInterface* pCore = device.GetCapManager().GetCore();
    m_adaptiveCoeffs = pCore && pCore->IsPlatformSupported();
  }
  m_adaptiveCoeffs = Tweak(device, "AdaptiveScalingCoefficients", *m_adaptiveCoeffs);
  return *m_adaptiveCoeffs;
}

Status MoravelScalingFilter::UpdateFilterCoeffs(Device& device, const ScalerJob& job) {
  const bool lanczos = UsesLanczos(device);
  m_sharpness = Tweak(device, "ScalingSharpness", m_sharpness);
  return lanczos ? m_coefficients.UseLanczos(device, 1.0f / job.Ratio(), m_sharpness) : m_coefficients.UseCubic(device);
}

// Four taps cannot hold the filter of a large shrink, so box halvings take the source down to what the blit's last
// pass can take, and the Lanczos coefficients are those of the ratio that is left.
Status MoravelScalingFilter::ScaleByHalvesAndBicubic(Device& device, const ScalerJob& job, const CscMatrix* pMatrix) {
  Surface* pSource = &job.src;
  RectF rect = job.srcRect;
  ZYL_TRY(ShrinkByHalves(device, job, pSource, rect, MostForBicubicBlt(device)));
  const ScalerJob rest{job.dst, *pSource, job.dstRect, rect, job.flip};
  ZYL_TRY(UpdateFilterCoeffs(device, rest));
  return BicubicBlt(device, rest, pMatrix);
}

// The fixed cubic fits no ratio, so every halving that fits, within rounding, goes to a box. The later chips' blit has
// no pixel programs and halves beyond two by itself.
float MoravelScalingFilter::MostForBicubicBlt(const Device& device) {
  constexpr float kMostForFixedCubic = 1.99f;
  if (device.GetResourceCollector().GetFamilyId() >= family::kLussen) return 2;
  return UsesLanczos(device) ? kMostForFourLanczosTaps : kMostForFixedCubic;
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
