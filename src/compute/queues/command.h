// One piece of work in a command queue, with the events that it waits for and the one that reports it.
#pragma once

#include <vector>

#include "compute/queues/event.h"

namespace zyl {

class KolmCommand : public KolmBase {
 public:
  cl::Error SetupEvents(KolmCommandQueue& queue, cl::CommandType type, const cl::Events& events);
  KolmEvent* GetEvent() const { return m_event.get(); }

  // Running a command is these three, in order.
  cl::Error WaitForEvents(Device& device);
  virtual Status Execute() = 0;
  void StampEvent(const Device& device);

 protected:
  // The command keeps the object that it works for alive.
  explicit KolmCommand(KolmBase& owner) : KolmBase(&owner) {}

 private:
  std::vector<Ref<KolmEvent>> m_waitList;
  Ref<KolmEvent> m_event;
};

// A command whose work is a function.
template <class Work>
Ref<KolmCommand> MakeCommand(KolmBase& owner, Work work) {
  class Command final : public KolmCommand {
   public:
    Command(KolmBase& parent, Work function) : KolmCommand(parent), m_work(std::move(function)) {}
    Status Execute() override { return m_work(); }

   private:
    Work m_work;
  };
  return MakeObject<Command>(owner, std::move(work));
}

// Whether the wait list is well formed and of the queue's context.
cl::Error CheckWaitList(const KolmCommandQueue& queue, const cl::Events& events);

}  // namespace zyl
