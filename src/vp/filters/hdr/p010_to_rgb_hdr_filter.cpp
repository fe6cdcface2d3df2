/*
 * Scales a rectangle of a luma and chroma picture and converts it to RGB in one compute pass.
 * `Execute` asks `UpdateState` whether the destination, the rectangles or the matrix have changed,
 * and only then, or after a release, lets `Initialize` rebuild the weights, work sizes and PQ
 * codes. These stay in members, and `RunPolyphaseCscKernel` combines them with the values that
 * each job brings anew. The kernel is one of two, by whether the job has a table.
 */
#include "vp/filters/hdr/p010_to_rgb_hdr_filter.h"

#include <algorithm>
#include <cmath>

#include "compute/kernel_launch.h"
#include "core/adapter/pavo_manager.h"
#include "core/device.h"
#include "shaders/kernels/scaling.h"
#include "vp/filters/base/coefficients.h"
#include "vp/filters/base/tuning.h"
#include "vp/filters/hdr/hdr_tables.h"
#include "vp/qad_visualizer.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

constexpr uint32_t kConversionTaps = 4;
// `Initialize` rounds the global size up to multiples of this, as a launch with a fixed local size
// needs. It writes the 8 of the width as a literal, so change both together.
constexpr Uint2 kLocalSize = {8, 16};
constexpr float kStandardGamma = 2.4f;  // BT.1886, for a standard-range stream

// Half-float RGB, or what an 8-bit or ten-bit RGB plane holds.
cl::ImageFormat TargetFormat(const Plane& plane) {
  if (plane.GetFormat() == PlaneFormat::Rgba8) return kBgra8Unorm;
  if (plane.GetFormat() == PlaneFormat::Rgb10A2) return kRgb10Unorm;
  return kRgba16Float;
}

}  // namespace

// Clearing the flag makes the next `Execute` write both buffers again. The PQ codes are plain
// members and stay valid beside the luminances they were made from.
void P010ToRgbF16HdrFilter::ReleaseResources(Device& device) {
  m_coefficients.ReleaseResources(device);
  m_matrix.ReleaseResources(device);
  m_initialised = false;
}

// Only ever clears the flag. The transfer, output peak, tone-mapping switch and table are not
// compared, since each launch passes them afresh.
Status P010ToRgbF16HdrFilter::UpdateState(Device& device, const Job& job) {
  if (m_inputs.Update(device, job.dst, job.dstRect, job.srcRect, job.pMatrix)) m_initialised = false;
  return Status::Ok;
}

Status P010ToRgbF16HdrFilter::Initialize(Device& device, const Job& job) {
  if (!IsUsable(job.dstRect) || !IsUsable(job.srcRect)) return Status::Fail;
  // Source pixels per destination pixel: 3840 onto 1920 gives 2.
  m_scale = {job.srcRect.Width() / job.dstRect.Width(), job.srcRect.Height() / job.dstRect.Height()};
  // The height is quartered before it is aligned: 1080 rows give 270.75, which ends as 272 groups
  // of four rows.
  m_globalSize = {AlignUp(WholePixelsOf(job.dstRect.Width()), 8u),
                  AlignUp(WholePixelsOf((job.dstRect.Height() + 3) * 0.25f), kLocalSize.y)};
  m_sourceSpan = m_scale.y * 64 + 3;
  // Enlarging counts as a scale of 1, so the offset never drops below (64 + 12) * 64 = 4864; a
  // scale of 2 gives 8960.
  m_localRowOffset = (WholePixelsOf(std::max(1.0f, m_scale.x) * 64) + 12) * 64;

  std::array<float, kConversionTaps * kFinePhases> weights{};
  // The horizontal scale alone sets the bandwidth, and this is the only weight table the kernel
  // receives.
  LanczosFilterGenerator::GenerateLanczosCoeff(weights, LanczosFilterGenerator::ComputeBandwidth(1 / m_scale.x, 0), 1,
                                               kConversionTaps, LanczosFilterGenerator::Window::Proportional);
  ZYL_TRY(m_coefficients.Write(device, weights));
  // Without a matrix the buffer keeps what it held; if that is nothing, the launch is refused
  // later.
  if (job.pMatrix) ZYL_TRY(m_matrix.Write(device, job.pMatrix->GetShaderConstants()));
  // Set before the early return below, so that a job without tone mapping also counts as set up.
  m_initialised = true;

  // The PQ codes follow the metadata only while the filter sets itself up.
  if (!job.toneMap || !job.pStream || !job.pDisplay) return Status::Ok;
  // A stream that gives no peak was mastered, as the tone mapper takes it, at 4,000 cd/m²; its PQ code of 0 would
  // map every level to black.
  constexpr float kKnown = 0.01f, kUnknownStreamPeak = 4000;
  const float streamMax = job.pStream->maxLuminance < kKnown ? kUnknownStreamPeak : job.pStream->maxLuminance;
  const std::array<float, 4> luminances = {streamMax, job.pStream->minLuminance, job.pDisplay->maxLuminance,
                                           job.pDisplay->minLuminance};
  // Must keep the order of `luminances`, because the loop pairs the two arrays by index.
  float* codes[] = {&m_pqLuminances.streamMax, &m_pqLuminances.streamMin, &m_pqLuminances.displayMax,
                    &m_pqLuminances.displayMin};
  for (size_t i = 0; i < luminances.size(); ++i) {
    if (m_luminances[i] == luminances[i]) continue;
    m_luminances[i] = luminances[i];
    *codes[i] = PqInverseEotf(luminances[i]);
  }
  return Status::Ok;
}

Status P010ToRgbF16HdrFilter::Execute(Device& device, const Job& job) {
  const Status state = UpdateState(device, job);
  if (!m_initialised) {
    ZYL_TRY(state);
    ZYL_TRY(Initialize(device, job));
  }
  // A stream marked `Gamma22` is decoded with 2.4, not 2.2.
  const float exponent =
      job.transfer == static_cast<uint32_t>(TransferFunction::Gamma22) ? kStandardGamma : m_inputs.ReciprocalGamma();
  const Status status = RunPolyphaseCscKernel(device, job, exponent);
  // The label's own result is dropped, so the caller sees only how the kernel fared.
  static_cast<void>(QADVisualizer::PrintText(device, job.dst, "P010ToRGBF16 HDR", kLabelMargin, kLabelMargin,
                                             kLabelWhite, kLabelBackground));
  return status;
}

Status P010ToRgbF16HdrFilter::RunPolyphaseCscKernel(Device& device, const Job& job, float exponent) {
  const Plane* pLuma = job.src.GetPlane(0);
  const Plane* pChroma = job.src.GetPlane(1);
  const Plane* pTarget = job.dst.GetPlane(0);
  if (!pLuma || !pChroma || !pTarget || !m_coefficients.HasContent() || !m_matrix.HasContent()) return Status::Fail;
  const WorkSize work{.dimensions = 2,
                      .global = {m_globalSize.x, m_globalSize.y, 1},
                      .local = WorkSize::Extent{kLocalSize.x, kLocalSize.y, 1}};
  // Fills the fields that both argument structs share, so a field set here must exist in each of
  // them.
  const auto fill = [&]<class Arguments>(Arguments a) {
    // Luma is bound as raw integers and chroma as normalised fractions; the kernel's reads depend
    // on this difference.
    a.luma = {*pLuma, kR16Uint};
    a.chroma = {*pChroma, kRg16Unorm};
    a.coefficients = {m_coefficients.GetPlane()};
    a.matrix = {m_matrix.GetPlane()};
    a.sourceRect = AsInt4(job.srcRect);
    a.destRect = AsInt4(job.dstRect);
    a.scale = m_scale;
    a.exponent = exponent;
    a.localRowOffset = m_localRowOffset;
    a.taps = kConversionTaps;
    a.sourceSpan = m_sourceSpan;
    a.outputPeak = job.outputPeak;
    a.transfer = job.transfer;
    a.rows = {m_localRowOffset + 256};
    a.dest = {*pTarget, TargetFormat(*pTarget)};
    a.toneMap = job.toneMap;
    a.luminances = m_pqLuminances;
    return a;
  };
  if (!job.pLut) {
    return LaunchKernel<PolyphaseCscArguments>(device, KernelId::FilterPolyphaseCsc44,
                                               fill(PolyphaseCscArguments<OnHost>{}), work);
  }
  // A table that cannot be read runs nothing.
  const Plane* pTable = job.pLut->GetPlane(0);
  if (!pTable) return Status::Fail;
  PolyphaseCscLutArguments<OnHost> a = fill(PolyphaseCscLutArguments<OnHost>{});
  a.lut = {*pTable, kR32Float};
  return LaunchKernel<PolyphaseCscLutArguments>(device, KernelId::FilterPolyphaseCsc44Hdr, a, work);
}

}  // namespace zyl
