#include "sim/gpu/gpu.h"

#include "sim/gpu/command_processor.h"

namespace zyl::sim {

void Gpu::Execute(const Submission& submission) { Run(submission, gpu::RunCommands); }

void Gpu::Skip(const Submission& submission) { Run(submission, gpu::RunEventsOnly); }

void Gpu::Run(const Submission& submission, void (*pWalk)(gpu::Job&, std::span<const uint32_t>)) {
  gpu::Job job(submission, m_contexts[submission.Context()], m_workers);
  try {
    pWalk(job, submission.Words());
  } catch (const programs::Fault& fault) {
    submission.Fault(fault.what());
  }
}

}  // namespace zyl::sim
