#include "sim/gpu/gpu.h"

namespace zyl::sim {

template <typename Walk>
void Gpu::Run(const Submission& submission, const Walk& walk) {
  Context& context = m_contexts[submission.Context()];
  gpu::Job job(submission, context.registers, m_workers);
  try {
    walk(job, context);
  } catch (const programs::Fault& fault) {
    submission.Fault(fault.what());
  }
}

void Gpu::Execute(const Submission& submission) {
  Run(submission, [&](gpu::Job& job, Context&) { gpu::RunCommands(job, submission.Words()); });
}

void Gpu::Skip(const Submission& submission) {
  Run(submission,
      [&](gpu::Job& job, Context& context) { gpu::RunEventsOnly(job, submission.Words(), context.skipped); });
}

}  // namespace zyl::sim
