/*
 * Ties paired begin and end calls to the lifetime of a scope object, so that an early return still
 * closes what was opened. Each scope keeps a reference to its device, which has to outlive it.
 */
#include "core/performance.h"

#include "core/caps/cm_strategy.h"
#include "core/device.h"

namespace zyl {

FilterScope::FilterScope(Device& device, FilterId filter) : m_device(device), m_filter(filter) {
  device.GetCmStrategy().NotifyFilterBegin();
  device.GetPerformance().BeginFilter(device, filter);
}

FilterScope::~FilterScope() {
  m_device.GetCmStrategy().NotifyFilterEnd();
  m_device.GetPerformance().EndFilter(m_device, m_filter);
}

FrameScope::FrameScope(Device& device) : m_device(device) { device.GetPerformance().BeginFrame(device); }

FrameScope::~FrameScope() { m_device.GetPerformance().EndFrame(m_device); }

PerfTraceScope::PerfTraceScope(Device& device) : m_device(device) {
  Performance& performance = device.GetPerformance();
  if (performance.IsThreadTracingEnabled()) performance.InsertTraceEvent(device, TraceEventType::BltBegin, 0);
}

// Asks again whether tracing is on instead of remembering the constructor's answer, so each marker
// follows the setting at its own moment.
PerfTraceScope::~PerfTraceScope() {
  Performance& performance = m_device.GetPerformance();
  if (performance.IsThreadTracingEnabled()) performance.InsertTraceEvent(m_device, TraceEventType::BltEnd, 0);
}

}  // namespace zyl
