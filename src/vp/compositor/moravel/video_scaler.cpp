/*
 * Scales and colour-converts a video with a polyphase kernel that reads its filter table and
 * matrix from two small surfaces. Update comes first for a pass: it stores the scale and refreshes
 * whichever surface is out of date. ShouldScale then decides from that scale, the chip and the
 * formats, and Scale launches the kernel. The surfaces and the record of their contents live on
 * between passes and are dropped together.
 */
#include "vp/compositor/moravel/video_scaler.h"

#include <algorithm>

#include "compute/kernel_launch.h"
#include "core/device.h"
#include "core/resource_collector.h"
#include "vp/compositor/moravel/routines.h"
#include "vp/compositor/rectangles.h"
#include "vp/filters/base/coefficients.h"
#include "vp/filters/base/lazy_filter.h"

namespace zyl {
namespace {

constexpr SurfaceControlData kRewritten = {.pool = MemoryPool::PreferVisible, .usage = SurfaceUsage::Dynamic};
// Source steps for each output pixel. ShouldScale declines a horizontal step of this size or more,
// and Scale uses smaller groups when a step exceeds it.
constexpr float kStrongShrink = 10;
constexpr uint32_t kGroupWidth = 8;
constexpr uint32_t kLocalBytesPerRow = 32;

// The first and the last pixel of the source fall on those of the destination.
std::optional<PointF> ScaleOf(const PcomInput& video, const RectF& dest) {
  const RectF& source = video.source;
  // Extents of one pixel would divide by zero below. Mirrored sources have negative extents and
  // are turned away here too.
  if (!(std::min({source.Width(), source.Height(), dest.Width(), dest.Height()}) > 1)) return std::nullopt;
  const bool turned = SwapsAxes(video.rotation);
  // Each extent loses one because the end pixels are matched: 1920 onto 960 gives 1919 / 959,
  // about 2.001, and not 2.
  return PointF{((turned ? source.Height() : source.Width()) - 1) / (dest.Width() - 1),
                ((turned ? source.Width() : source.Height()) - 1) / (dest.Height() - 1)};
}

// The rows that take (x, y, 1) in the turned source to the source itself.
std::pair<Float4, Float4> RotationVectors(uint32_t rotation, int32_t width, int32_t height) {
  // Width and height are those of the unturned source. With one quarter turn and a height of 3,
  // the turned point (0, 0) maps to (0, 2), the bottom left pixel.
  const auto right = static_cast<float>(width - 1), bottom = static_cast<float>(height - 1);
  switch (QuarterTurns(rotation)) {
    case 1: return {{0, 1, 0, 0}, {-1, 0, bottom, 0}};
    case 2: return {{-1, 0, right, 0}, {0, -1, bottom, 0}};
    case 3: return {{0, -1, right, 0}, {1, 0, 0, 0}};
    default: return {{1, 0, 0, 0}, {0, 1, 0, 0}};
  }
}

Float2 CositingOf(const Surface& video) {
  switch (video.Traits().chromaSiting) {
    case ChromaSiting::Left: return {0, -0.5f};
    case ChromaSiting::TopLeft: return {0, 0};
    default: return {-0.5f, -0.5f};
  }
}

// Unlike the other composition kernels this one works red first.
cl::ImageFormat DestFormatOf(const PcomOutput& output) {
  if (!IsRedFirst(output.format)) return kBgra8Unorm;
  return {cl::ChannelOrder::Rgba, ChannelTypeForFormat(output.surface.GetPlane()->GetFormat())};
}

}  // namespace

Status PcomScalerState::Update(Device& device, const PcomPass& pass) {
  // Replaced for each pass, so an earlier scale cannot leak into this one. When it is empty the
  // surfaces are left alone and ShouldScale declines.
  m_scale = ScaleOf(pass.inputs[0], pass.dest);
  if (!m_scale) return Status::Ok;
  // The surfaces must exist before SetupScaler, which dereferences them.
  ZYL_TRY(CheckScalerState(device));
  return SetupScaler(device, *pass.inputs[0].matrix);
}

Status PcomScalerState::CheckScalerState(Device& device) {
  // One row of four-byte pixels serves as a float array: room for 1024 coefficients, and for 64
  // floats where the matrix needs 12.
  return ToStatus(m_coefSurface.Ensure(device, {1024, 1}, SurfaceFormatId::Xrgb8888, kRewritten) &&
                  m_cscSurface.Ensure(device, {64, 1}, SurfaceFormatId::Xrgb8888, kRewritten));
}

// A lock waits for the passes before this one, so neither surface is written again with what it already holds.
Status PcomScalerState::SetupScaler(Device& device, const CscMatrix& matrix) {
  // The table depends on the horizontal step alone. An empty record differs from any scale, so the
  // first use writes it.
  if (m_tableScale != m_scale->x) {
    const SurfaceLock lock(device, *m_coefSurface, lock_flag::kWriteDiscard);
    ZYL_TRY(lock.GetStatus());
    LanczosFilterGenerator::GenerateLanczosCoeff(
        {lock.Data<float>(), kCompositionScalerPhases * kCompositionScalerTaps},
        LanczosFilterGenerator::ComputeBandwidth(1 / m_scale->x, 0), 1, kCompositionScalerTaps,
        LanczosFilterGenerator::Window::Proportional);
    // Recorded only once the table is written. After a failed lock the old record stays and the
    // next pass tries again.
    m_tableScale = m_scale->x;
  }
  if (const std::array<float, 12> csc = matrix.GetShaderConstants(); m_writtenCsc != csc) {
    const SurfaceLock lock(device, *m_cscSurface, lock_flag::kWriteDiscard);
    ZYL_TRY(lock.GetStatus());
    std::ranges::copy(csc, lock.Data<float>());
    m_writtenCsc = csc;
  }
  return Status::Ok;
}

bool PcomScalerState::ShouldScale(const Device& device, const PcomOutput& output, const PcomPass& pass) const {
  if (!m_scale || device.GetResourceCollector().GetFamilyId() < family::kOstvald) return false;
  // An NV12 video with a horizontal step of exactly 1 is left to the ordinary routines. P010 is
  // not exempted in this way.
  const bool plainCopy = m_scale->x == 1 && pass.inputs[0].surface->GetFormat() == SurfaceFormatId::Nv12;
  return m_scale->x < kStrongShrink && !plainCopy && output.format != SurfaceFormatId::R16G16B16A16F;
}

// Call only after ShouldScale has returned true, because the scale is dereferenced unchecked.
Status PcomScalerState::Scale(Device& device, const PcomOutput& output, const PcomPass& pass) const {
  const PcomInput& input = pass.inputs[0];
  const Surface& video = *input.surface;
  const RectF& source = input.source;
  const Rect dest = Truncate(pass.dest);

  const bool strong = m_scale->x > kStrongShrink || m_scale->y > kStrongShrink;
  // A group covers 16 × 4 = 64 output rows, or only 8 when shrinking strongly, which limits the
  // source rows it must hold in local memory.
  const int32_t rowsPerItem = strong ? 1 : 4, groupHeight = strong ? 8 : 16;
  // Four taps reach three rows beyond the steps themselves. At a vertical step of 2 a group needs
  // 64 × 2 + 3 = 131 source rows, or 131 × 32 = 4192 bytes.
  const float srcRowsPerGroup = static_cast<float>(groupHeight * rowsPerItem) * m_scale->y + 3;
  const int32_t width = Truncate(source.Width()), height = Truncate(source.Height());
  const auto [lumaX, lumaY] = RotationVectors(input.rotation, width, height);
  // Chroma planes have half the size, so their turn needs its own last row and column.
  const auto [chromaX, chromaY] = RotationVectors(input.rotation, width / 2, height / 2);
  const auto [keepX, keepY] = RotationVectors(0, width, height);

  // Each work item writes rowsPerItem rows, so the item count is rounded up to cover a remainder:
  // 1080 rows take 270 items of four. P010 keeps ten bits at the top of sixteen, so its largest
  // value is 1023 × 64 = 65472, and normFactor stretches that to full scale.
  return LaunchKernel<CompositionScalerArguments>(
      device, KernelId::RttP010PolyphaseCsc44,
      {.dataSrc = VideoImageOf(video, /*chroma=*/false),
       .dataSrcUV = VideoImageOf(video, /*chroma=*/true),
       .dataDst = {output.surface, DestFormatOf(output)},
       .pCoef = {*m_coefSurface},
       .pCSCMatrix = {*m_cscSurface},
       .rectSrc = {source.left, source.top, source.right, source.bottom},
       .rectDst = {dest.left, dest.top, dest.right, dest.bottom},
       .scale = {m_scale->x, m_scale->y},
       .gamma = 1,
       .pDataTemp = {static_cast<uint32_t>(Truncate(srcRowsPerGroup + 0.9999f)) * kLocalBytesPerRow},
       .deltaDstY = rowsPerItem,
       .deltaSrcY = srcRowsPerGroup,
       .normFactor = video.GetFormat() == SurfaceFormatId::P010 ? 65535.0f / 65472 : 1,
       .isWidthGreater = video.GetRect().right > source.right,
       .isHeightGreater = video.GetRect().bottom > source.bottom,
       .rtSrcRight = Truncate(source.right),
       .rtSrcBottom = Truncate(source.bottom),
       .rotatedX = lumaX,
       .rotatedY = lumaY,
       .mrrX = keepX,
       .mrrY = keepY,
       .rotateduvX = chromaX,
       .rotateduvY = chromaY,
       .mrruvX = keepX,
       .mrruvY = keepY,
       .srcChromaCositing = CositingOf(video)},
      Items(dest.Width(), DivideRoundUp(dest.Height(), rowsPerItem)).InGroupsOf(kGroupWidth, groupHeight));
}

void PcomScalerState::ReleaseResources(Device& device) {
  ReleaseAll(device, m_coefSurface, m_cscSurface);
  // The records must go with the surfaces. Otherwise SetupScaler would take newly made ones for
  // already filled and skip writing them.
  m_tableScale.reset();
  m_writtenCsc.reset();
}

}  // namespace zyl
