/*
 * Runs submissions against the registers of their context, which persist from one submission to
 * the next. Execute and Skip differ in the walk that they pass to Run, which turns a Fault into a
 * report on the submission.
 */
#include "sim/gpu/gpu.h"

namespace zyl::sim {

template <typename Walk>
void Gpu::Run(const Submission& submission, const Walk& walk) {
  Context& context = ContextOf(submission.Context());
  gpu::Job job(submission, context.registers, m_workers, m_kernelListener, m_shaderListener, m_drawListener);
  try {
    walk(job, context);
  } catch (const programs::Fault& fault) {
    submission.Fault(fault.what());
  }
}

void Gpu::Execute(const Submission& submission) {
  Run(submission, [&](gpu::Job& job, Context&) { gpu::RunCommands(job, submission.Words()); });
}

void Gpu::OnContextDestroyed(ContextHandle context) {
  // The cached pointer would dangle after the erase. Inserting or erasing other contexts leaves it
  // valid, as map nodes do not move.
  if (context == m_lastHandle) m_pLastContext = nullptr;
  m_contexts.erase(context);
}

Gpu::Context& Gpu::ContextOf(ContextHandle handle) {
  if (m_pLastContext && handle == m_lastHandle) return *m_pLastContext;
  m_lastHandle = handle;
  return *(m_pLastContext = &m_contexts[handle]);
}

void Gpu::Skip(const Submission& submission) {
  Run(submission,
      [&](gpu::Job& job, Context& context) { gpu::RunEventsOnly(job, submission.Words(), context.skipped); });
}

}  // namespace zyl::sim
