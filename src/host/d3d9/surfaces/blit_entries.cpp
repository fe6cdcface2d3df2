// The entries through which the host offers the driver an application's fills and blits.

#include "core/adapter/host_services.h"
#include "core/blt/blt_srv.h"
#include "core/blt/csc_matrix.h"
#include "core/caps/cap_manager.h"
#include "core/cmd/cmd_buf.h"
#include "host/common/blit_limits.h"
#include "host/common/decoder_core.h"
#include "host/d3d9/device_vista.h"
#include "host/d3d9/entries.h"
#include "host/d3d9/surfaces/host_formats.h"
#include "host/d3d9/surfaces/surface_vista.h"

namespace zyl {
namespace {

using d3d9::Handled;

// Yes holds for failures too: the host gets the error in the result instead of doing the work
// itself.
Handled Answer(d3d9::BlitResult& result, Status status) {
  result.status = ToHResult(status);
  return Handled::Yes;
}

// The host tries again what the driver failed at.
Handled AnswerIfDone(d3d9::BlitResult& result, Status status) {
  return status == Status::Ok ? Answer(result, status) : Handled::No;
}

Handled Fill(DeviceVista* pDevice, const d3d9::FillInfo* pInfo, d3d9::BlitResult* pResult) {
  if (!pDevice || !pInfo || !pInfo->pRect || !pResult) return Handled::No;
  SurfaceVista* pSurface = SurfaceVista::Find(*pDevice, pInfo->resource, pInfo->subresource);
  // Surfaces without a local layout are left to the host.
  if (!pSurface || !pSurface->IsLocalLayout()) return Handled::No;
  // The shadow is invalidated before the fill writes to the surface.
  pSurface->InvalidateShadowOnWrite(*pDevice, gpu_access::kWrite);
  return Answer(*pResult, pDevice->GetBltSrv().Fill(*pDevice, *pSurface, ToRectF(*pInfo->pRect), pInfo->color));
}

// One blit as the host offers it, held by reference to the host's two surfaces and meant to live
// for a single call. Run tries the driver's ways in a fixed order, and No hands the blit back to
// the host.
class OfferedBlit {
 public:
  OfferedBlit(Device& device, const d3d9::BlitInfo& info)
      : m_device(device),
        m_src(*info.pSource),
        m_dst(*info.pDestination),
        m_srcRect(ToRectF(info.sourceRect)),
        m_dstRect(ToRectF(info.destinationRect)),
        m_colorSpace(info.colorSpace) {}

  Handled Run(d3d9::BlitResult& result) {
    FollowDisplayedPicture(result);
    // For a local layout the driver's answer is final, even when it is a failure.
    if (m_src.IsLocalLayout() || m_dst.IsLocalLayout()) return Answer(result, Blt());
    // Fail here often means only that the case does not apply, so the later ways still get their
    // turn.
    if (ScaleProcessedVideo() == Status::Ok) return Answer(result, Status::Ok);
    if (m_src.GetSync() && !m_src.Records().Get<HostBlitMark>().set) return AnswerIfDone(result, BltAfterDecoder());

    // This only prepares the source. A YUV source is no RGB32 one, so the next test then leaves
    // the blit itself to the host.
    if (m_src.IsYuvFormat() && m_dst.IsRgbFormat() && !m_src.Records().Get<ConversionMark>().set) GiveHostTheMatrix();
    if (!IsRgb32Format(m_src.GetFormat()) || !m_dst.IsNv12Format()) return Handled::No;
    const CscMatrix matrix(m_device, ChooseYuvColorSpace());
    return AnswerIfDone(result, Blt({.matrix = &matrix}));
  }

 private:
  bool IsProcessed() const { return m_src.Records().Get<VpOutputRecord>().processed; }

  // A copy of what is on display counts as displayed too, and starts out black.
  void FollowDisplayedPicture(d3d9::BlitResult& result) {
    // The marking comes first, because the test below must already see the destination as
    // displayed.
    if (!m_dst.IsDisplayed(m_device) && m_src.IsDisplayed(m_device)) m_dst.MarkAsDisplayCopy(m_device);
    if (!m_dst.IsDisplayed(m_device) || m_dst.IsPrimary() || m_dst.Build(m_device) != Status::Ok) return;
    // The outcome of the fill is ignored, since the blit that follows decides the answer.
    static_cast<void>(m_device.GetBltSrv().FillSurface(m_device, m_dst, m_dst.IsRgbFormat() ? 0 : kDecodeTargetBlack));
    // This stands if Run ends with No; an Answer overwrites it.
    result.status = HResult::Ok;
  }

  Status Acquire() {
    // Both surfaces are built before either shadow is touched, so a failed build leaves the
    // shadows alone.
    ZYL_TRY(m_src.Build(m_device));
    ZYL_TRY(m_dst.Build(m_device));
    m_src.InvalidateShadowOnWrite(m_device, gpu_access::kRead);
    m_dst.InvalidateShadowOnWrite(m_device, gpu_access::kWrite);
    return Status::Ok;
  }

  Status Blt(const BltParams& params = {}) {
    ZYL_TRY(Acquire());
    return m_device.GetBltSrv().Blt(m_device, m_dst, m_src, m_dstRect, m_srcRect, params);
  }

  // A player that stretches the processor's output gets the better filter.
  Status ScaleProcessedVideo() {
    constexpr SurfaceFormatId kXrgb = SurfaceFormatId::Xrgb8888;
    if (m_src.GetFormat() != kXrgb || m_dst.GetFormat() != kXrgb || m_srcRect.HasSizeOf(m_dstRect)) return Status::Fail;
    // The notification goes out before the capability is tested, so it is sent even when scaling
    // turns out to be off.
    m_device.GetAdapter().GetEvents().NotifyVideoProcess(m_device);
    if (!m_device.GetCapManager().IsOn(Capability::Scaling) || !IsProcessed()) return Status::Fail;
    ZYL_TRY(Acquire());
    BltScaler* pScaler = m_device.GetBltSrv().GetBltScaler(m_device);
    return pScaler ? pScaler->RGB32toRGB32(m_device, m_dst, m_src, m_dstRect, m_srcRect) : Status::Fail;
  }

  // The host blits, but only once the decoder is done. It will offer the blit again, which the mark tells apart.
  Status BltAfterDecoder() {
    // The mark must be set before OSBlt, or the blit offered again from there would come back to
    // this method. If it cannot be set, nothing has been waited for yet.
    ZYL_TRY(m_src.Records().SetRecord(HostBlitMark{true}));
    CmdBuf& graphics = m_device.GetGraphicsCmdBuf();
    graphics.GetService().WaitSurfaceSync1(m_src);
    const Status status = m_device.GetBltSrv().OSBlt(m_device, m_dst, m_src, m_dstRect, m_srcRect, {});
    // Cleared whatever the outcome, so that the next blit from this surface waits for the decoder
    // again.
    m_src.Records().Find<HostBlitMark>()->set = false;
    if (status == Status::Ok) graphics.Flush();
    // Signalled after a failure too, to match the wait above; after a success the flush comes
    // first.
    graphics.GetService().SignalSurfaceSync1(m_src);
    return status;
  }

  void GiveHostTheMatrix() {
    // Only sources without the processor's mark are taken as full range; for the others the range
    // is left to SelectColorSpace.
    const NominalRange range = IsProcessed() ? NominalRange::Unspecified : NominalRange::Full;
    const CscMatrix matrix(m_device, CscMatrix::SelectColorSpace(m_device, m_src, range, YuvMatrix::Unspecified));
    m_src.SetColorConversion(m_device, &matrix);
  }

  ColorSpaceId ChooseYuvColorSpace() const {
    using enum d3d9::BlitInfo::ColorSpace;
    switch (m_colorSpace) {
      case Bt709: return ColorSpaceId::RgbToBt709Full;
      case Bt601: return ColorSpaceId::RgbToBt601Full;
      case Bt2020: return ColorSpaceId::RgbToBt2020Studio;
      case BySize: break;
    }
    // Reached for BySize. The whole source surface is measured, not the source rectangle, so a
    // small cut-out of a large picture still gets Bt709.
    return m_src.GetSize().Area() <= kStandardDefinitionArea ? ColorSpaceId::RgbToBt601Full
                                                             : ColorSpaceId::RgbToBt709Full;
  }

  Device& m_device;
  SurfaceVista& m_src;
  SurfaceVista& m_dst;
  const RectF m_srcRect;
  const RectF m_dstRect;
  const d3d9::BlitInfo::ColorSpace m_colorSpace;
};

Handled Blit(DeviceVista* pDevice, const d3d9::BlitInfo* pInfo, d3d9::BlitResult* pResult) {
  // With a pointer missing, the blit goes back to the host and no result is written.
  if (!pDevice || !pInfo || !pInfo->pSource || !pInfo->pDestination || !pResult) return Handled::No;
  // The host does itself what the driver leaves, and judges the rectangles by its own rules.
  if (!IsSoundBlitRect(ToRectF(pInfo->sourceRect)) || !IsSoundBlitRect(ToRectF(pInfo->destinationRect)))
    return Handled::No;
  return OfferedBlit(*pDevice, *pInfo).Run(*pResult);
}

}  // namespace

void FillBlitEntries(VistaUmdFuncs& funcs) {
  funcs.fill = kEntryPoint<Fill>;
  funcs.blit = kEntryPoint<Blit>;
}

}  // namespace zyl
