/*
 * Ties a command to its events. SetupEvents takes references to the events to wait for and makes
 * the one to report by, if the caller wants it; WaitForEvents waits for the former before the
 * work, and StampEvent marks the latter after it.
 */
#include "compute/queues/command.h"

#include <span>

#include "compute/queues/command_queue.h"
#include "core/cmd/cmd_buf.h"
#include "core/device.h"

namespace zyl {

cl::Error CheckWaitList(const KolmCommandQueue& queue, const cl::Events& events) {
  // Count and list must be given together or both be absent.
  ZYL_TRY(Require((events.waitCount != 0) == (events.pWaitList != nullptr), cl::Error::InvalidEventWaitList));
  for (const KolmEvent* pEvent : std::span(events.pWaitList, events.waitCount)) {
    ZYL_TRY(Require(pEvent, cl::Error::InvalidEventWaitList));
    ZYL_TRY(Require(&pEvent->GetContext() == &queue.GetContext(), cl::Error::InvalidContext));
  }
  return cl::Error::Ok;
}

cl::Error KolmCommand::SetupEvents(KolmCommandQueue& queue, cl::CommandType type, const cl::Events& events) {
  ZYL_TRY(CheckWaitList(queue, events));
  for (KolmEvent* pEvent : std::span(events.pWaitList, events.waitCount)) m_waitList.emplace_back(*pEvent);
  if (!events.ppEvent) return cl::Error::Ok;
  m_event = MakeObject<KolmEvent>(queue, type);
  return Require(GetEvent(), cl::Error::OutOfHostMemory);
}

cl::Error KolmCommand::WaitForEvents(Device& device) {
  // The work waited for may still sit in the unsubmitted command buffer, where its marker would
  // never be reached.
  if (!m_waitList.empty()) device.GetGraphicsCmdBuf().Flush();
  for (const Ref<KolmEvent>& event : m_waitList) ZYL_TRY(event->Wait());
  return cl::Error::Ok;
}

void KolmCommand::StampEvent(const Device& device) {
  if (m_event) m_event->SetMarker(CompletionMarker::Now(device));
}

}  // namespace zyl
