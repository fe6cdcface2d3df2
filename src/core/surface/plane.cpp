/*
 * Derives sizes, addresses and coordinate scales from the layout that a sample hands to its plane,
 * and records the plane's allocation in the graphics command buffer. Assign must run first,
 * because the other methods read that layout or follow the sample pointer.
 */
#include "core/surface/plane.h"

#include "core/cmd/cmd_buf.h"
#include "core/device.h"
#include "core/surface/surface.h"
#include "runtime/check.h"

namespace zyl {

void Plane::Assign(Sample& sample, const PlaneLayout& layout) {
  m_pSample = &sample;
  m_layout = layout;
}

Surface& Plane::GetSurface() const { return m_pSample->GetSurface(); }

SampleIndex Plane::GetField() const { return m_pSample->GetIndex(); }

uint32_t Plane::GetWidthInFormat(PlaneFormat format) const {
  return ConvertWidthBetweenFormats(m_layout.width, format, m_layout.format);
}

uint32_t Plane::GetPitchInFormat(PlaneFormat format) const {
  return ConvertWidthBetweenFormats(m_layout.pitch, format, m_layout.format);
}

uint32_t Plane::GetActualSize() const {
  ZYL_CHECK(m_layout.actualHeight >= m_layout.height, "m_actualHeight < m_height!");
  return GetBytePitch() * m_layout.actualHeight;
}

// The swizzle occupies the address from bit 8 up, so base plus offset must have those bits clear
// for the OR to keep both intact.
uint64_t Plane::GetGpuAddress() const { return (m_layout.gpuBase + m_layout.offset) | (m_layout.pipeBankSwizzle << 8); }

PointF Plane::ScalePoint(PointF point) const {
  const auto ratio = [](uint32_t ofPlane, uint32_t ofSample) {
    // A sample without extent scales to 0 and avoids the division. A plane 960 wide in a sample
    // 1920 wide gives 0.5, so x = 100 becomes 50.
    return ofSample ? static_cast<float>(ofPlane) / static_cast<float>(ofSample) : 0;
  };
  return {point.x * ratio(m_layout.width, m_pSample->GetWidth()),
          point.y * ratio(m_layout.height, m_pSample->GetHeight())};
}

RectF Plane::ScaleRect(const RectF& rect) const {
  const PointF scale = ScalePoint({1, 1});
  return rect.Scaled(scale.x, scale.y);
}

bool Plane::IsAlignedForFormat(const RectF& rect) const {
  using enum PlaneFormat;
  if (IsAnyOf(m_layout.format, Rgba8, R8Interleaved, Rg8Interleaved, Rg16)) return true;
  if (!IsAnyOf(m_layout.format, R8, R16, Rg8) || m_layout.tileMode != 0 || m_layout.swizzleMode != 0) return false;

  // For R8, left 8 and width 6 fail, as 6 % 4 is 2; for Rg8 the same rectangle passes.
  const int32_t elementsPerWord = m_layout.format == R8 ? 4 : 2;
  return Truncate(rect.left) % elementsPerWord == 0 && Truncate(rect.Width()) % elementsPerWord == 0;
}

void Plane::FillWithCmdBuf(Device& device, uint32_t value, uint32_t relocationKind, uint32_t extra) const {
  constexpr uint32_t kFillerDwords = 2;
  CmdBuf& cmdBuf = device.GetGraphicsCmdBuf();
  // Without room for the filler packet neither the handle nor the packet is recorded.
  if (!cmdBuf.HasRoom(kFillerDwords)) return;
  cmdBuf.AddSurfaceHandle({GetAllocation(), {value, RelocationKind{relocationKind}}, extra});
  cmdBuf.WriteNopCmd();
}

}  // namespace zyl
