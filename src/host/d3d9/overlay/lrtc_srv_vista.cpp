/*
 * Decides frame by frame whether the overdrive filter should run, from the time between calls.
 */
#include "host/d3d9/overlay/lrtc_srv_vista.h"

#include <algorithm>
#include <utility>

#include "core/adapter/pavo_manager.h"
#include "core/device.h"
#include "core/factory.h"
#include "platform/clock.h"
#include "zyl/bits.h"

namespace zyl {

Status LrtcSrvVista::Init(Device& device) {
  if (m_filter) return Status::Ok;
  if (!m_filter.GetOrCreate([&device] { return device.GetFactory().CreateLrtcFilter(); })) return Status::Fail;
  Restart();
  return Status::Ok;
}

bool LrtcSrvVista::IsActive(Device& device) {
  // The clock is read only if the first two tests pass. After a spell without a coefficient, the
  // next interval therefore covers the whole gap.
  return m_filter && device.GetPavoManager().GetLrtcCoefficient() > 0 && IsSteadyHighRate();
}

void LrtcSrvVista::Restart() {
  m_steadyFrames = 0;
  if (m_filter) m_filter->Reset();
}

bool LrtcSrvVista::IsSteadyHighRate() {
  constexpr uint32_t kSettlingFrames = 5;
  constexpr uint32_t kLongestIntervalMs = 22;
  const uint32_t now = Low32(platform::TickCount());
  if (const std::optional<uint32_t> last = std::exchange(m_lastTick, now)) {
    const uint64_t weight = m_averageIntervalMs == 0 ? 0 : std::min(m_steadyFrames, kSettlingFrames);
    // A running average that gives the past a weight of up to 5: with an average of 20 ms and a
    // new interval of 32 ms it becomes (32 + 20 * 5) / 6 = 22 ms, which still passes. Unsigned
    // subtraction stays right when the tick count wraps.
    m_averageIntervalMs = Low32((now - *last + m_averageIntervalMs * weight) / (weight + 1));
  }
  // True from the sixth passing frame on. A slow one restarts the count, and the next average is
  // then just the next interval.
  if (m_averageIntervalMs != 0 && m_averageIntervalMs <= kLongestIntervalMs) return ++m_steadyFrames > kSettlingFrames;
  Restart();
  return false;
}

}  // namespace zyl
