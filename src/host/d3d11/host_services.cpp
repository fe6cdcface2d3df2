#include "host/d3d11/host_services.h"

#include <utility>

#include "core/adapter/host_services.h"
#include "core/caps/cm_strategy.h"
#include "host/common/events/events_vista.h"
#include "host/d3d11/device_dxx.h"
#include "host/d3d11/host_callbacks.h"
#include "host/d3d11/resources/surface_dxx.h"
#include "runtime/check.h"
#include "runtime/memory.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

dxx::Box ToBox(const RectF& rect) {
  const Rect whole = Truncate(rect);
  return {.left = whole.left, .top = whole.top, .right = whole.right, .bottom = whole.bottom};
}

dxx::ResourceRegion RegionOf(Surface& surface, const dxx::Box& box) {
  const SurfaceDxx& resource = SurfaceDxx::Of(surface);
  return {resource.GetHostResource(), resource.GetSubresourceIndex(), &box};
}

using AccessCallback = HResult (*)(dxx::HostDevice, const dxx::AccessList*);

// `entries` is room for the list.
Status SendAccessList(AccessCallback callback, DeviceDxx& device, Engine engine,
                      std::span<const SurfaceAccess> surfaces, std::span<dxx::AccessEntry> entries) {
  for (size_t i = 0; i < surfaces.size(); ++i) {
    if (!surfaces[i].pSurface) return Status::Fail;
    const SurfaceDxx& surface = SurfaceDxx::Of(*surfaces[i].pSurface);
    entries[i] = {.resource = surface.GetHostResource(),
                  .subresource = surface.GetSubresourceIndex(),
                  .subresourceCount = surfaces[i].sliceCount,
                  .isInput = surfaces[i].isInput};
  }
  const dxx::AccessList list{
      .node = device.GetEngineNodes().GetDxxZylSchedId(engine), .count = entries.size(), .pEntries = entries.data()};
  return ToStatus(!callback || callback(device.GetHostDevice(), &list) == HResult::Ok);
}

Status SendAccessList(AccessCallback callback, DeviceDxx& device, Engine engine,
                      std::span<const SurfaceAccess> surfaces) {
  if (surfaces.empty()) return Status::Ok;
  const HeapArray<dxx::AccessEntry> entries(surfaces.size());
  if (!entries) return Status::OutOfMemory;
  return SendAccessList(callback, device, engine, surfaces, {entries.data(), entries.size()});
}

}  // namespace

AdapterDxx::AdapterDxx() : AdapterVista(CmStrategyKind::Queued) {}

std::unique_ptr<AdapterEvents> AdapterDxx::AllocateEvents() {
  auto pEvents = Make<EventsVista>(GetRegistry());
  ZYL_CHECK(pEvents, "Failed to initialize EventsDxx");
  return pEvents;
}

Status BltSrvDxx::OSBlt(Device& device, Surface& dst, Surface& src, const RectF& dstRect, const RectF& srcRect,
                        const BltParams&) {
  const dxx::Box dstBox = ToBox(dstRect), srcBox = ToBox(srcRect);
  const dxx::Blit blit{.destination = RegionOf(dst, dstBox), .source = RegionOf(src, srcBox)};
  const auto callback = DxxCallbacks().blit;
  return ToStatus(callback && callback(DeviceDxx::Of(device).GetHostDevice(), &blit) == HResult::Ok);
}

Status BltSrvDxx::OSFill(Device& device, Surface& surface, const RectF& rect, uint32_t color) {
  const auto component = [color](unsigned byte) { return static_cast<float>(Bits(color, 8 * byte, 8)) / 255.0f; };
  const dxx::Box box = ToBox(rect);
  const dxx::Fill fill{.destination = RegionOf(surface, box),
                       .color = {component(2), component(1), component(0), component(3)}};
  const auto callback = DxxCallbacks().fill;
  return ToStatus(callback && callback(DeviceDxx::Of(device).GetHostDevice(), &fill) == HResult::Ok);
}

void DeviceCapsQueryDxx::LoadDefaults(const Registry& registry) {
  m_settings.inputBufferCount = 16;
  m_settings.renamingDisabled = false;
  m_settings.delayedCreate = true;
  DeviceCapsQuery::LoadDefaults(registry);
}

Status BeginHostAccess(Device& device, Engine engine, std::span<const SurfaceAccess> surfaces) {
  return SendAccessList(DxxCallbacks().beginAccess, DeviceDxx::Of(device), engine, surfaces);
}

Status EndHostAccess(Device& device, Engine engine, std::span<const SurfaceAccess> surfaces) {
  const AccessCallback callback = DxxCallbacks().endAccess;
  const Status status = SendAccessList(callback, DeviceDxx::Of(device), engine, surfaces);
  if (status != Status::OutOfMemory) return status;

  // An access must not stay open, so without memory for the list it is ended surface by surface.
  dxx::AccessEntry entry;
  for (const SurfaceAccess& surface : surfaces)
    ZYL_TRY(SendAccessList(callback, DeviceDxx::Of(device), engine, {&surface, 1}, {&entry, 1}));
  return Status::Ok;
}

HostAccess::HostAccess(Device& device, Engine engine, std::span<const SurfaceAccess> surfaces)
    : m_device(device),
      m_engine(engine),
      m_surfaces(surfaces),
      m_held(BeginHostAccess(device, engine, surfaces) == Status::Ok) {}

Status HostAccess::End() {
  return std::exchange(m_held, false) ? EndHostAccess(m_device, m_engine, m_surfaces) : Status::Ok;
}

}  // namespace zyl
