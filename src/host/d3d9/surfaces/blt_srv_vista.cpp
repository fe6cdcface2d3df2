/*
 * Passes blits, fills and colour conversions to the Direct3D 9 host through the callbacks of
 * DeviceVista. Each operation packs its arguments into one host structure, makes one call and
 * turns the host's answer into a Status. Surfaces are named to the host by resource handle and
 * subresource index, so nothing here touches pixels. Only a fill looks the surface up again
 * afterwards, since its memory may have changed.
 */
#include "host/d3d9/surfaces/blt_srv_vista.h"

#include <algorithm>
#include <cmath>

#include "host/d3d9/device_vista.h"
#include "host/d3d9/surfaces/host_formats.h"
#include "host/d3d9/surfaces/surface_vista.h"

namespace zyl {
namespace {

// Counts as whole only up to 0.01 above the truncated value: 10.005 is whole, while 10.5 and also
// 10.995 are fractional.
bool IsFractional(float coordinate) { return std::fabs(coordinate - std::trunc(coordinate)) > 0.01f; }

// The host takes the narrow formats for 32-bit pixels, and knows nothing of the decode engine's layout.
bool HostKnowsPixels(const Surface& surface) {
  return !surface.IsLocalLayout() && !IsAnyOf(surface.GetFormat(), SurfaceFormatId::X8, SurfaceFormatId::Xx88);
}

}  // namespace

Status BltSrvVista::OSBlt(Device& device, Surface& dst, Surface& src, const RectF& dstRect, const RectF& srcRect,
                          const BltParams&) {
  d3d9::HostBlit blit{.sourceRect = ToHostRect(srcRect),
                      .destinationRect = ToHostRect(dstRect),
                      .source = SurfaceVista::Of(src).GetHostResource(),
                      .sourceSubresource = SurfaceVista::Of(src).GetSubresourceIndex(),
                      .destination = SurfaceVista::Of(dst).GetHostResource(),
                      .destinationSubresource = SurfaceVista::Of(dst).GetSubresourceIndex()};
  const float exact[] = {srcRect.left, srcRect.top, srcRect.right, srcRect.bottom};
  if (std::ranges::any_of(exact, IsFractional)) {
    // ToHostRect has truncated the source rectangle, so 10.5 went out as 10. The flag and the four
    // floats give the host the exact edges as well. The destination is sent in whole pixels only.
    blit.flags = blit.kFractionalSource;
    std::ranges::copy(exact, blit.exactSource);
  }
  return ToStatus(DeviceVista::Of(device).Host().Call(&VistaHostCallbacks::blit, &blit));
}

Status BltSrvVista::OSFill(Device& device, Surface& surface, const RectF& rect, uint32_t color) {
  if (!HostKnowsPixels(surface)) return Status::NotSupported;
  const d3d9::HostFill fill{.rect = ToHostRect(rect),
                            .resource = SurfaceVista::Of(surface).GetHostResource(),
                            .subresource = SurfaceVista::Of(surface).GetSubresourceIndex(),
                            .color = color};
  // The result is kept rather than returned at once, because the lookup below must run even after
  // a failed fill. That lookup also rebuilds the surface's layout from the host's present answers.
  const bool filled = DeviceVista::Of(device).Host().Call(&VistaHostCallbacks::fill, &fill);

  // The host may have moved the surface to fill it.
  if (SurfaceVista* pFilled = SurfaceVista::Find(device, fill.resource, fill.subresource); ZYL_CHECK(pFilled))
    pFilled->InvalidateShadowOnWrite(device, gpu_access::kRead | gpu_access::kWrite);
  return ToStatus(filled);
}

Status BltSrvVista::ConvertColorsOnHost(Device& device, const HostConversionRequest* pRequest,
                                        const HostConversionParams* pParams) {
  if (!pRequest || !pParams) return Status::Fail;
  d3d9::HostColorConversion conversion{.first = pRequest->first, .second = pRequest->second, .word = pRequest->word};
  std::ranges::copy(pParams->first, conversion.blocks[0]);
  std::ranges::copy(pParams->second, conversion.blocks[1]);
  std::ranges::copy(pParams->third, conversion.blocks[2]);
  return ToStatus(DeviceVista::Of(device).Host().Call(&VistaHostCallbacks::convertColors, &conversion));
}

}  // namespace zyl
