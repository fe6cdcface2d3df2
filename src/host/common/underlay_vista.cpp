/*
 * Tells the driver the underlay state of a local NV12 surface through the adapter's scaler-taps
 * notifier, and skips a state already delivered unless forced.
 */
#include "host/common/underlay_vista.h"

#include "core/adapter/scaler_taps_notifier.h"
#include "core/device.h"
#include "core/surface/surface.h"
#include "runtime/check.h"
#include "zyl/bits.h"

namespace zyl {

void UnderlayVista::UpdateUnderlayInfo(Device& device, Surface& surface, bool force) {
  const UnderlayState state = m_state;
  if (!surface.IsLocalNv12Format() || (state == m_reportedState && !force)) return;
  ZYL_CHECK(state != UnderlayState::Unknown);
  // The state counts as reported only after a success, so a failed notification is repeated by the
  // next call.
  if (device.GetAdapter().GetScalerTapsNotifier().NotifyScaling(device, surface, ToUnderlying(state)) == Status::Ok)
    m_reportedState = state;
}

}  // namespace zyl
