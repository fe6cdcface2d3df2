/*
 * Accepts commands and runs them in order, either at once or when the queue is flushed. Enqueue
 * attaches the events and calls Submit: ImmediateQueue runs the command there, while DeferredQueue
 * puts it in a list that Flush, RunThrough and a blocking Submit work off. Either way a command
 * waits for its events, executes, and then has its own event stamped. The caller is handed the
 * event only if Submit succeeds.
 */
#include "compute/queues/command_queue.h"

#include <list>

#include "core/cmd/cmd_buf.h"
#include "core/device.h"
#include "core/performance.h"
#include "runtime/settings.h"

namespace zyl {
namespace {

cl::Error Execute(KolmCommand& command) {
  return Require(command.Execute() == Status::Ok, cl::Error::InvalidOperation);
}

class ImmediateQueue final : public KolmCommandQueue {
 public:
  explicit ImmediateQueue(KolmContext& context) : KolmCommandQueue(context) {}
  bool RunsOnSubmit() const override { return true; }

 private:
  cl::Error Submit(KolmCommand& command, bool /*blocking*/) override {
    ZYL_TRY(command.WaitForEvents(GetDevice()));
    ZYL_TRY(Execute(command));
    command.StampEvent(GetDevice());
    return cl::Error::Ok;
  }
};

// Event callbacks run under the mutex, and may use the queue.
class DeferredQueue final : public KolmCommandQueue {
 public:
  explicit DeferredQueue(KolmContext& context) : KolmCommandQueue(context) {}
  ~DeferredQueue() override { static_cast<void>(Flush()); }

  cl::Error Flush() override {
    std::scoped_lock lock(m_mutex);
    cl::Error result = cl::Error::Ok;
    while (!m_commands.empty() && result == cl::Error::Ok) result = RunFirst();
    // Also reached after a failed command, so that the work written before it is still submitted.
    ZYL_TRY(KolmCommandQueue::Flush());
    return result;
  }

  void RunThrough(const KolmEvent& event) override {
    std::scoped_lock lock(m_mutex);
    while (!m_commands.empty() && event.GetStatus() == cl::ExecutionStatus::Queued)
      if (RunFirst() != cl::Error::Ok) return;
  }

 private:
  static constexpr size_t kCapacity = 2047;

  cl::Error Submit(KolmCommand& command, bool blocking) override {
    {
      std::scoped_lock lock(m_mutex);
      ZYL_TRY(Require(m_commands.size() < kCapacity, cl::Error::OutOfHostMemory));
      m_commands.emplace_back(command);
    }
    // A setting of 1 makes each submission behave as a blocking one.
    if (!blocking && GetDevice().GetRegistryValue(Setting::KolmCommandQueueImmediate) != 1) return cl::Error::Ok;

    const cl::Error result = Finish();
    // A caller who is told of a failure takes its memory back, so the command must not run afterwards.
    std::scoped_lock lock(m_mutex);
    m_commands.remove_if([&](const Ref<KolmCommand>& queued) { return queued.get() == &command; });
    return result;
  }

  cl::Error RunFirst() {
    // Keeps the command alive through its removal from the list and through callbacks that may run
    // the queue.
    const Ref<KolmCommand> command(*m_commands.front());
    ZYL_TRY(command->WaitForEvents(GetDevice()));
    if (m_commands.empty() || m_commands.front().get() != command.get()) return cl::Error::Ok;  // a callback ran it
    ZYL_TRY(Execute(*command));
    // Removed before it is stamped: the stamp may call a callback, and one that flushes the queue
    // would find the command still first and run it again.
    m_commands.pop_front();
    command->StampEvent(GetDevice());
    return cl::Error::Ok;
  }

  Mutex m_mutex;
  std::list<Ref<KolmCommand>> m_commands;
};

}  // namespace

Created<KolmCommandQueue> KolmCommandQueue::Create(KolmContext& context, uint64_t properties) {
  Ref<KolmCommandQueue> queue;
  if (properties & cl::kQueueImmediate) {
    queue = MakeObject<ImmediateQueue>(context);
  } else {
    queue = MakeObject<DeferredQueue>(context);
    context.GetDevice().GetPerformance().Setup(context.GetDevice());
  }
  // The empty deleter lets the queue point to itself without owning itself. The strong pointer is
  // a member of the queue, so the links that events hold expire when the queue is destroyed.
  if (queue) queue->m_pLink.reset(queue.get(), [](KolmCommandQueue*) {});
  return queue;
}

cl::Error KolmCommandQueue::Enqueue(Ref<KolmCommand> command, cl::CommandType type, const cl::Events& events,
                                    bool blocking) {
  if (!command) return cl::Error::OutOfHostMemory;
  ZYL_TRY(command->SetupEvents(*this, type, events));
  ZYL_TRY(Submit(*command, blocking));
  if (events.ppEvent) *events.ppEvent = Ref(*command->GetEvent()).Detach();
  return cl::Error::Ok;
}

cl::Error KolmCommandQueue::Flush() {
  GetDevice().GetGraphicsCmdBuf().Flush();
  return cl::Error::Ok;
}

cl::Error KolmCommandQueue::Finish() {
  const cl::Error result = Flush();
  CompletionMarker::Now(GetDevice()).Wait(GetDevice());
  return result;
}

}  // namespace zyl
