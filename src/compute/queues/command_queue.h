// Carries commands to the GPU in order. The driver's own queue runs each at once; an application's collects them.
#pragma once

#include <memory>

#include "compute/queues/command.h"

namespace zyl {

class KolmCommandQueue : public KolmBase {
 public:
  static Created<KolmCommandQueue> Create(KolmContext& context, uint64_t properties);

  KolmContext& GetContext() const { return m_context; }
  Device& GetDevice() const { return m_context.GetDevice(); }
  // Expires with the queue.
  std::weak_ptr<KolmCommandQueue> GetLink() const { return m_pLink; }

  // Gives the command its events, submits it and hands its event out. An empty command stands for lack of memory.
  cl::Error Enqueue(Ref<KolmCommand> command, cl::CommandType type, const cl::Events& events, bool blocking = false);

  // Runs what is queued, and submits the graphics command buffer. A command that fails stays first in the queue.
  virtual cl::Error Flush();
  // Also waits for the GPU.
  cl::Error Finish();
  // Whether a command has run by the time that `Enqueue` returns.
  virtual bool RunsOnSubmit() const { return false; }
  // Runs no more than the event needs: what follows its command may in turn be waiting for the caller.
  virtual void RunThrough(const KolmEvent&) {}

 protected:
  explicit KolmCommandQueue(KolmContext& context) : KolmBase(&context), m_context(context) {}
  virtual cl::Error Submit(KolmCommand& command, bool blocking) = 0;

 private:
  KolmContext& m_context;
  std::shared_ptr<KolmCommandQueue> m_pLink;  // owns nothing
};

}  // namespace zyl
