/*
 * Gathers the scaling taps and the memory layout of a surface's planes into one request and sends
 * it to the kernel-mode driver through the device. The first plane is required and the second is
 * optional. Nothing is kept between calls, so each notice describes the surface as it is at that
 * moment.
 */
#include "core/adapter/scaler_taps_notifier.h"

#include "core/caps/cap_manager.h"
#include "core/device.h"
#include "core/resource_collector.h"
#include "core/surface/surface.h"
#include "zyl/bits.h"
#include "zyl/escape_adapter.h"

namespace zyl {
namespace {

// Before swizzle modes, the display tells only linear from tiled.
uint32_t DescribeTiling(const ResourceCollector& collector, const Plane& plane) {
  constexpr uint32_t kLinear = 9;
  constexpr uint32_t kTiled = 11;
  // Modes of 32 and above are sent as 0.
  if (collector.UsesSwizzleModes()) return ScalerTapsNotifier::MapSwizzleMode(plane.GetSwizzleMode());
  return plane.GetTileMode() != 0 ? kTiled : kLinear;
}

}  // namespace

Status ScalerTapsNotifier::NotifyScaling(Device& device, Surface& surface, uint32_t value) const {
  const ResourceCollector& collector = device.GetResourceCollector();
  // Newer families succeed here without a look at the surface, so even one without planes gives
  // Ok.
  if (collector.GetFamilyId() >= family::kCorvash) return Status::Ok;
  const Plane* luma = surface.GetPlane(0);
  if (!luma) return Status::Fail;

  ScalerTapsRequest request{.surface = surface.GetHostValue(device),
                            .horizontalTaps = device.GetCapManager().GetHorizontalScalingTaps(device),
                            .verticalTaps = device.GetCapManager().GetVerticalScalingTaps(device),
                            .state = value,
                            .swizzle = DescribeTiling(collector, *luma),
                            .lumaTileInfo = luma->Layout().tileInfo,
                            .lumaOffset = Low32(luma->Layout().offset),
                            .lumaPitch = luma->GetPitchInFormat(luma->GetFormat())};
  // Without a second plane the chroma fields keep the request's defaults.
  if (const Plane* chroma = surface.GetPlane(1)) {
    request.chromaTileInfo = chroma->Layout().tileInfo;
    request.chromaOffset = Low32(chroma->Layout().offset);
    // The pitch is measured in the luma format, not in the chroma plane's own.
    request.chromaPitch = chroma->GetPitchInFormat(luma->GetFormat());
  }
  // Only whether the query was answered counts; the content of the answer is not used.
  return ToStatus(device.Query(request).has_value());
}

}  // namespace zyl
