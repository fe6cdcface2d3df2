/*
 * Applies a power curve to a two-plane YUV picture on the GPU, with a matrix to RGB before it and
 * one back after it. Each Execute sees to both matrix buffers, fills them for the current blit,
 * and only then binds them with the four planes for a single launch. A failing step ends the call:
 * it is reported under one general message and its own status is returned.
 */
#include "vp/filters/color/gamma_filter.h"

#include <utility>

#include "compute/kernel_launch.h"
#include "core/device.h"
#include "core/video/video_process_params.h"
#include "runtime/check.h"
#include "shaders/kernels/gamma.h"
#include "vp/filters/hdr/hdr_tables.h"
#include "zyl/bits.h"

namespace zyl {

void MoravelGammaFilter::ReleaseResources(Device& device) {
  m_cscMatrix.ReleaseResources(device);
  m_cscMatrixInv.ReleaseResources(device);
}

Status MoravelGammaFilter::AllocateResources(Device& device) {
  for (auto [pMatrix, pMessage] : {std::pair{&m_cscMatrix, "m_pCSCMatrix allocation failed"},
                                   std::pair{&m_cscMatrixInv, "m_pCSCMatrixInv allocation failed"}}) {
    if (const Status status = pMatrix->Create(device); !ZYL_CHECK(status == Status::Ok, pMessage)) {
      // Drops the pair, so that a failure on the second matrix does not leave the first behind.
      ReleaseResources(device);
      return status;
    }
  }
  return Status::Ok;
}

Status MoravelGammaFilter::UpdateMatrices(Device& device, const VideoProcessParamsBlt& blt, const Surface& src) {
  const VideoSample* pSample = blt.GetMainSample();
  // The surface and the format fall back separately: a main sample without a surface still
  // supplies its range and matrix, while the picture is then `src`.
  const Surface& picture = pSample && pSample->surface ? *pSample->surface : src;
  const VideoFormat format = pSample ? pSample->format : blt.format;
  const CscMatrix toRgb =
      CscMatrix::CscMatrixForSurface(device, picture, &blt.procAmp, format.range, format.matrix, ProcAmpSource::Caller);
  ZYL_TRY(m_cscMatrix.Write(device, toRgb.GetShaderConstants()));
  // Built from the colour space that the forward matrix settled on, so that the two belong
  // together.
  return WriteCscRows(device, m_cscMatrixInv, CscMatrix(MapColorSpaceId(toRgb.colorSpace)));
}

Status MoravelGammaFilter::Execute(Device& device, Surface& dst, Surface& src, const RectF&, float exponent,
                                   const VideoProcessParamsBlt& blt) {
  const auto fail = [](Status status) {
    ZYL_CHECK(false, "Gamma shader execution failed");
    return status;
  };
  if (const Status status = AllocateResources(device); status != Status::Ok) return fail(status);
  if (const Status status = UpdateMatrices(device, blt, src); status != Status::Ok) return fail(status);
  const Plane* pInY = src.GetPlane(0);
  const Plane* pInUv = src.GetPlane(1);
  const Plane* pOutY = dst.GetPlane(0);
  const Plane* pOutUv = dst.GetPlane(1);
  if (!pInY || !pInUv || !pOutY || !pOutUv) return fail(Status::Fail);

  // Counted in words of four luma bytes, and in chroma rows below: 1920 x 1080 gives 480 x 540,
  // which the launch raises to 480 x 544 for groups of 8 x 8.
  const uint32_t width = pInY->GetWidthInFormat(PlaneFormat::R32);
  const uint32_t height = pInY->GetHeight();
  const Status status = LaunchKernel<GammaArguments>(device, KernelId::Gamma,
                                                     {.inImageY = {*pInY, kR8Uint},
                                                      .inImageUV = {*pInUv, kRg8Uint},
                                                      .yuvToRgb = {m_cscMatrix.GetPlane()},
                                                      .rgbToYuv = {m_cscMatrixInv.GetPlane()},
                                                      .gamma = exponent,
                                                      .outImageY = {*pOutY, kR8Uint},
                                                      .outImageUV = {*pOutUv, kRg8Uint}},
                                                     {.dimensions = 2,
                                                      .global = {AlignUp(width, 8u), AlignUp(height / 2, 8u), 1},
                                                      .local = WorkSize::Extent{8, 8, 1}});
  return status == Status::Ok ? status : fail(status);
}

}  // namespace zyl
