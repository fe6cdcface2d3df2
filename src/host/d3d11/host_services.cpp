/*
 * Translates the core's copies, fills and surface accesses into the host's records and passes them
 * to the callbacks from DxxCallbacks. Surfaces become a host resource with a subresource index,
 * and engines become scheduler nodes through the device's EngineNodes. The access calls all meet
 * in SendAccessList, where begin and end differ only in the callback given. A missing blit or fill
 * callback is a failure, while a missing access callback counts as success.
 */
#include "host/d3d11/host_services.h"

#include <algorithm>
#include <utility>

#include "core/adapter/host_services.h"
#include "core/caps/cm_strategy.h"
#include "host/common/events/events_vista.h"
#include "host/d3d11/device_dxx.h"
#include "host/d3d11/host_callbacks.h"
#include "host/d3d11/resources/surface_dxx.h"
#include "runtime/check.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

dxx::Box ToBox(const RectF& rect) {
  const Rect whole = Truncate(rect);
  return {.left = whole.left, .top = whole.top, .right = whole.right, .bottom = whole.bottom};
}

// The region keeps a pointer to the box, so the box has to outlive it; the callers hold theirs in
// named locals until the callback returns.
dxx::ResourceRegion RegionOf(Surface& surface, const dxx::Box& box) {
  const SurfaceDxx& resource = SurfaceDxx::Of(surface);
  return {resource.GetHostResource(), resource.GetSubresourceIndex(), &box};
}

dxx::AccessEntry ToAccessEntry(const SurfaceAccess& access) {
  const SurfaceDxx& surface = SurfaceDxx::Of(*access.pSurface);
  return {.resource = surface.GetHostResource(),
          .subresource = surface.GetSubresourceIndex(),
          .subresourceCount = access.sliceCount,
          .isInput = access.isInput};
}

Status SendAccessList(HResult (*callback)(dxx::HostDevice, const dxx::AccessList*), Device& device, Engine engine,
                      std::span<const dxx::AccessEntry> entries) {
  if (entries.empty() || !callback) return Status::Ok;
  DeviceDxx& hosted = DeviceDxx::Of(device);
  const dxx::AccessList list{
      .node = hosted.GetEngineNodes().GetDxxZylSchedId(engine), .count = entries.size(), .pEntries = entries.data()};
  return ToStatus(callback(hosted.GetHostDevice(), &list) == HResult::Ok);
}

}  // namespace

AdapterDxx::AdapterDxx() : AdapterVista(CmStrategyKind::Queued) {}

// A failed allocation is reported by the check, and the null pointer still goes back to the
// caller.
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
  // Takes one byte of the color and scales it to 0..1, so 255 gives 1.0 and 128 about 0.502. The
  // bytes are sent in the order 2, 1, 0, 3: 0x80FF0000 becomes {1, 0, 0, 0.502}.
  const auto component = [color](unsigned byte) { return static_cast<float>(Bits(color, 8 * byte, 8)) / 255.0f; };
  const dxx::Box box = ToBox(rect);
  const dxx::Fill fill{.destination = RegionOf(surface, box),
                       .color = {component(2), component(1), component(0), component(3)}};
  const auto callback = DxxCallbacks().fill;
  return ToStatus(callback && callback(DeviceDxx::Of(device).GetHostDevice(), &fill) == HResult::Ok);
}

void DeviceCapsQueryDxx::LoadDefaults(const Registry& registry) {
  // These are set before the base class runs, so its LoadDefaults has the last word on any of them
  // that it sets too.
  m_settings.inputBufferCount = 16;
  m_settings.renamingDisabled = false;
  m_settings.delayedCreate = true;
  DeviceCapsQuery::LoadDefaults(registry);
}

namespace {

Status SendEncodeSync(HResult (*callback)(dxx::HostDevice, const dxx::AccessList*), Device& device, Engine engine,
                      std::span<const EncodeSyncEntry> entries) {
  // Null surfaces are turned away before the conversion, because ToAccessEntry dereferences the
  // pointer. An empty span passes, and ends as Ok without a call to the host.
  if (!std::ranges::all_of(entries, &EncodeSyncEntry::pSurface)) return Status::Fail;
  ShortArray<dxx::AccessEntry, 8> list(entries.size());
  // A failed allocation shows only in the array's size.
  if (list.size() != entries.size()) return Status::OutOfMemory;
  std::ranges::transform(entries, list.begin(), [](const EncodeSyncEntry& entry) {
    return ToAccessEntry({entry.pSurface, entry.sliceCount, entry.marked});
  });
  return SendAccessList(callback, device, engine, list);
}

}  // namespace

Status EncodeSurfaceSyncDxx::Acquire(Device& device, Engine engine, std::span<const EncodeSyncEntry> entries) {
  return SendEncodeSync(DxxCallbacks().beginAccess, device, engine, entries);
}

Status EncodeSurfaceSyncDxx::Release(Device& device, Engine engine, std::span<const EncodeSyncEntry> entries) {
  return SendEncodeSync(DxxCallbacks().endAccess, device, engine, entries);
}

Status BeginHostAccess(Device& device, Engine engine, Surface& surface) {
  // The defaults of SurfaceAccess apply here: one subresource, not an input.
  const dxx::AccessEntry entries[] = {ToAccessEntry({&surface})};
  return SendAccessList(DxxCallbacks().beginAccess, device, engine, entries);
}

Status EndHostAccess(Device& device, Engine engine, Surface& surface) {
  const dxx::AccessEntry entries[] = {ToAccessEntry({&surface})};
  return SendAccessList(DxxCallbacks().endAccess, device, engine, entries);
}

// Converts the surfaces into m_entries, so the span may go away afterwards, but the device must
// outlive the object. A null surface or a failed allocation leaves nothing held and the host
// untold; an empty span counts as held.
HostAccess::HostAccess(Device& device, Engine engine, std::span<const SurfaceAccess> surfaces)
    : m_device(device), m_engine(engine), m_entries(surfaces.size()) {
  if (m_entries.size() != surfaces.size() || !std::ranges::all_of(surfaces, &SurfaceAccess::pSurface)) return;
  std::ranges::transform(surfaces, m_entries.begin(), ToAccessEntry);
  m_held = SendAccessList(DxxCallbacks().beginAccess, device, engine, m_entries) == Status::Ok;
}

Status HostAccess::End() {
  // The flag is cleared before the host is called, so the destructor sends nothing after an
  // explicit End, even one that failed.
  if (!std::exchange(m_held, false)) return Status::Ok;
  return SendAccessList(DxxCallbacks().endAccess, m_device, m_engine, m_entries);
}

}  // namespace zyl
