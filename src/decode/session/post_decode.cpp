#include "decode/session/post_decode.h"

#include <utility>

#include "core/factory.h"
#include "decode/decode_device.h"
#include "runtime/check.h"

namespace zyl {
namespace {

bool Matches(const Surface& surface, Size size, SurfaceFormatId format) {
  return surface.GetSize() == size && surface.GetFormat() == format;
}

}  // namespace

PostDecodeConverter::~PostDecodeConverter() {
  if (m_pYuy2ToNv12BltFilter) m_pYuy2ToNv12BltFilter->ReleaseResources(m_device);
}

Surface* PostDecodeConverter::TakeNext(SurfaceRing& ring, Size size, SurfaceFormatId format, uint32_t flags) {
  SurfacePtr& pEntry = ring.surfaces[ring.next];
  if (pEntry && !Matches(*pEntry, size, format)) pEntry.reset();
  if (!pEntry) {
    const DeviceCapsQuery& caps = *m_device.GetDeviceCapsQuery();
    const SurfaceControlData control{.pool = caps.GetPostDecodePool(m_device),
                                     .flags = caps.GetTargetFlags() | surface_flag::kExplicitTiling | flags,
                                     .tiling = kLinearTiling};
    pEntry = MakeSurface(m_device, size.width, size.height, format, control);
  }
  if (!ZYL_CHECK(pEntry)) return nullptr;
  if (pEntry->CreateSync(m_device) != Status::Ok) {
    pEntry.reset();
    return nullptr;
  }
  ring.next = (ring.next + 1) % ring.surfaces.size();
  return pEntry.get();
}

Surface* PostDecodeConverter::AcquireDecodeTarget(const Surface& renderTarget, SurfaceFormatId format,
                                                  SampleIndex sample) {
  const OpenField first = std::exchange(m_openField, {});
  const bool isField = sample != SampleIndex::Frame;
  if (isField && first.pRenderTarget == &renderTarget && first.sample != sample &&
      Matches(*first.pDecodeTarget, renderTarget.GetSize(), format)) {
    return first.pDecodeTarget;
  }
  Surface* pTarget = TakeNext(m_decodeTargets, renderTarget.GetSize(), format, DecodeSurfaceFlagsOf(m_device));
  if (pTarget && isField) m_openField = {&renderTarget, pTarget, sample};
  return pTarget;
}

Status PostDecodeConverter::Convert(PostDecodeKind kind, Surface& renderTarget, Surface& decoded, SampleIndex sample) {
  if (kind == PostDecodeKind::None) return Status::Ok;
  const Status status = kind == PostDecodeKind::Nv12ToYuy2 ? ConvertNv12ToYuy2(renderTarget, decoded)
                                                           : ConvertYuy2ToNv12(renderTarget, decoded, sample);
  ZYL_CHECK(status == Status::Ok);
  if (decoded.GetLocalLayoutBuilt()) {
    renderTarget.NotifyHost(m_device);
    renderTarget.SetLocalLayoutBuilt(true);
  }
  return status;
}

Status PostDecodeConverter::ConvertNv12ToYuy2(Surface& renderTarget, Surface& decoded) {
  const auto pScaler = m_device.GetFactory().CreateTamsikScalingFilter(m_device);
  if (!pScaler) return Status::Fail;
  const Status status = pScaler->Execute(m_device, renderTarget, decoded, renderTarget.GetRect(), decoded.GetRect(), 0);
  pScaler->ReleaseResources(m_device);
  return status;
}

Status PostDecodeConverter::ConvertYuy2ToNv12(Surface& renderTarget, Surface& decoded, SampleIndex sample) {
  if (!m_pYuy2ToNv12BltFilter) m_pYuy2ToNv12BltFilter = m_device.GetFactory().CreateBltFilter(m_device);
  if (!m_pYuy2ToNv12BltFilter || !renderTarget.GetSample(sample)) return Status::Fail;
  if (renderTarget.GetFormat() != SurfaceFormatId::Nv12Tiled) return Unpack(renderTarget, decoded, sample);

  // The conversion cannot write the decode engine's tiling, but a plane copy can.
  Surface* pLinear = TakeNext(m_intermediates, renderTarget.GetSize(), SurfaceFormatId::Nv12, surface_flag::kUsePool);
  if (!pLinear) return Status::Fail;
  ZYL_TRY(Unpack(*pLinear, decoded, sample));
  for (uint32_t index = 0; Plane* pFrom = pLinear->GetPlane(index); ++index) {
    Plane& to = *renderTarget.GetPlane(index);
    ZYL_TRY(m_pYuy2ToNv12BltFilter->BltPlane(m_device, to, *pFrom, to.GetRect(), pFrom->GetRect(), {}));
  }
  return Status::Ok;
}

Status PostDecodeConverter::Unpack(Surface& destination, Surface& packed, SampleIndex sample) {
  Plane* pLuma = destination.GetPlane(0, sample);
  Plane* pChroma = destination.GetPlane(1, sample);
  Plane* pPacked = packed.GetPlane(0, sample);
  if (!pLuma || !pChroma || !pPacked) return Status::Fail;
  // In pixels: the packed plane's own elements are pairs of them.
  const RectF source = pPacked->GetSample().GetRect();
  return m_pYuy2ToNv12BltFilter->Yuy2ToNv12(m_device, *pLuma, *pChroma, *pPacked, pLuma->GetRect(), source, 0, {});
}

}  // namespace zyl
