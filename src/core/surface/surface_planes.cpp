// The half of `Surface` that makes its planes.
#include "core/decode_hw_config.h"
#include "core/device.h"
#include "core/factory.h"
#include "core/surface/surface.h"
#include "core/surface/surface_layout.h"
#include "runtime/check.h"
#include "runtime/settings.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

// Lays out the decode engine's two tiled formats, for which the tiling manager has the last word.
class TiledLayouts {
 public:
  TiledLayouts(Device& device, const Surface& surface, const HostLayout& host)
      : m_device(device), m_surface(surface), m_host(host), m_pConfig(device.GetDecodeHWConfig()) {
    // Without a decode configuration the default element formats of TiledPlaneFormats stay in use.
    if (m_pConfig) m_formats = {m_pConfig->GetDecodeYPlaneTileFormat(), m_pConfig->GetDecodeUVPlaneTileFormat()};
  }

  // Has to hold before a layout is requested, since GetTiling dereferences the manager without a
  // null test.
  bool AreAccepted() const {
    const TilingManager* manager = m_device.GetTilingManager();
    return manager && manager->IsTiledNv12Format(m_surface.GetFormat());
  }

  // Keeps the host's geometry and asks the tiling manager only when a third plane has to be
  // placed.
  Status FrameFromHost(SurfaceLayout& layout) const {
    HostLayout host = m_host;
    // The registry may override the swizzle mode; the change goes into a copy, as m_host refers to
    // the caller's data.
    host.swizzleMode = m_device.GetRegistry().GetOr(Setting::VForceSwizzleMode, host.swizzleMode);
    SampleLayout frame = LayOutTiledFrame(m_surface.GetSize(), m_formats, host);
    if (HasThirdPlane()) {
      SurfaceTilingInfo tiling;
      ZYL_TRY(GetTiling(tiling));
      AddThirdPlane(frame, tiling);
    }
    layout = {{frame}};
    return Status::Ok;
  }

  // Takes pitch, padded height, offsets and tile modes from the tiling manager, unlike
  // FrameFromHost.
  Status FrameFromTilingManager(SurfaceLayout& layout) const {
    SurfaceTilingInfo tiling;
    ZYL_TRY(GetTiling(tiling));
    SampleLayout frame = LayOutTiledSample(m_surface.GetSize(), m_formats, m_host, tiling);
    if (HasThirdPlane()) AddThirdPlane(frame, tiling);
    layout = {{frame}};
    return Status::Ok;
  }

  Status StackedFields(SurfaceLayout& layout) const {
    const Size field = {m_surface.GetWidth(), m_surface.GetHeight() / 2};
    SurfaceTilingInfo tiling;
    ZYL_TRY(GetTiling(tiling));  // describes one field
    // The frame sample stays empty, since each field is a picture of its own with half the height.
    // The second field begins where the first one's chroma ends, so both use the same tiling and
    // differ only in offset.
    layout = {{SampleLayout{}, LayOutTiledSample(field, m_formats, m_host, tiling),
               LayOutTiledSample(field, m_formats, m_host, tiling, tiling.chromaEnd)}};
    return Status::Ok;
  }

 private:
  bool HasThirdPlane() const { return m_surface.Traits().allowLocalLayout && m_pConfig && m_pConfig->UsesThirdPlane(); }

  Status GetTiling(SurfaceTilingInfo& tiling) const {
    const TilingManager& manager = *m_device.GetTilingManager();
    const SurfaceFormatId format = m_surface.GetFormat();
    const Status status = manager.GetSurfaceTiling(m_device,
                                                   {.width = m_surface.GetWidth(),
                                                    .height = m_surface.GetHeight(),
                                                    .format = format,
                                                    .planeFormat = ToUnderlying(m_formats.luma),
                                                    .tileMode = manager.GetTileMode(format),
                                                    .secondaryTileMode = manager.GetSecondaryTileMode(format)},
                                                   tiling);
    // The status is returned as well, so that a failure reaches InstallLocalPlanes and `layout` is
    // not filled.
    ZYL_CHECK(status == Status::Ok, "Can't obtain surface tiling information!");
    return status;
  }

  Device& m_device;
  const Surface& m_surface;
  const HostLayout& m_host;
  const DecodeHWConfig* m_pConfig;
  TiledPlaneFormats m_formats;
};

}  // namespace

// Linear and other ordinary formats are installed directly. The two tiled ones go through
// InstallLocalPlanes, which also records that a local layout was built.
Status Surface::SetupPlanes(Device& device, const HostLayout& host) {
  if (!IsAnyOf(m_format, SurfaceFormatId::Nv12Tiled, SurfaceFormatId::Nv12Stacked)) {
    return InstallPlanes(device, LayOutPlanes(m_size, m_format, host));
  }

  const TiledLayouts tiled(device, *this, host);
  SurfaceLayout layout;
  // Stays Fail when the tiling manager is absent or refuses the format, which makes
  // InstallLocalPlanes drop the planes.
  Status status = Status::Fail;
  if (tiled.AreAccepted()) {
    status = m_format == SurfaceFormatId::Nv12Tiled ? tiled.FrameFromHost(layout) : tiled.StackedFields(layout);
  }
  return InstallLocalPlanes(device, status, layout);
}

Status Surface::SetupLocalPlanes(Device& device, const HostLayout& host) {
  if (m_format != SurfaceFormatId::Nv12Tiled) return SetupPlanes(device, host);
  // The chroma plane has half the luma's width and height, and the integer division would lose the
  // last column or row of an odd size.
  ZYL_CHECK(m_size.width % 2 == 0 && m_size.height % 2 == 0,
            "NV12 allocations should be multiple of 2 for width and height");

  const TiledLayouts tiled(device, *this, host);
  SurfaceLayout layout;
  // There is no fall back to the host's layout here: a refusal by the manager or the surface's
  // traits ends in Fail.
  const Status status =
      tiled.AreAccepted() && m_traits.allowLocalLayout ? tiled.FrameFromTilingManager(layout) : Status::Fail;
  return InstallLocalPlanes(device, status, layout);
}

// Takes the outcome of the layout step, so that both setup paths treat a failure alike: the old
// planes go, and the caller gets the original status.
Status Surface::InstallLocalPlanes(Device& device, Status layoutStatus, const SurfaceLayout& layout) {
  if (layoutStatus != Status::Ok) {
    DestroyPlanes();
    return layoutStatus;
  }
  ZYL_TRY(InstallPlanes(device, layout));
  m_localLayout = m_localLayoutBuilt = true;
  return Status::Ok;
}

// A host rebuilds its surfaces while others hold their planes, so a plane that exists is kept.
Status Surface::InstallPlanes(Device& device, const SurfaceLayout& layout) {
  for (Sample& sample : m_samples) {
    const SampleLayout& planes = layout.samples[ToUnderlying(sample.GetIndex())];
    // Slots beyond the new layout are emptied, so a sample without planes in the layout ends up
    // with none.
    for (size_t i = planes.size(); i < Sample::kMaxPlanes; ++i) sample.m_planes[i].reset();

    for (size_t i = 0; i < planes.size(); ++i) {
      std::unique_ptr<Plane>& plane = sample.m_planes[i];
      if (!plane) plane = device.GetFactory().CreatePlane();
      if (!plane) {
        // Planes already placed in this call are dropped too, so a failure never leaves a surface
        // with part of its planes.
        DestroyPlanes();
        return Status::Fail;
      }
      // The layout is const, so the host's tile and swizzle modes are filled into a copy for this
      // device.
      PlaneLayout placed = planes[i];
      placed.hostTileMode = ToHostTileMode(device, placed.tileMode);
      placed.hostSwizzleMode = ToHostSwizzleMode(device, placed.swizzleMode);
      plane->Assign(sample, placed);
    }
  }
  // m_allPlanes holds raw pointers, so it is rebuilt after slots were emptied or filled.
  ListPlanes();
  if (m_pool == MemoryPool::PreferLocal) m_traits.lockable = false;
  return Status::Ok;
}

// Packs the existing planes without gaps, in sample order and then plane order. Entries from
// m_planeCount on are not cleared, so readers must stop at the count.
void Surface::ListPlanes() {
  m_planeCount = 0;
  for (const Sample& sample : m_samples) {
    for (const std::unique_ptr<Plane>& plane : sample.m_planes)
      if (plane) m_allPlanes[m_planeCount++] = plane.get();
  }
}

void Surface::DestroyPlanes() {
  for (Sample& sample : m_samples) sample.m_planes = {};
  // With every slot empty this sets the count to 0, so the list no longer offers pointers to
  // destroyed planes.
  ListPlanes();
}

}  // namespace zyl
