#include "sim/gpu/gpu.h"

#include "sim/gpu/command_processor.h"

namespace zyl::sim {

void Gpu::Execute(const Submission& submission) {
  gpu::Job job(submission, m_contexts[submission.Context()], m_workers);
  try {
    gpu::RunCommands(job, submission.Words());
  } catch (const programs::Fault& fault) {
    submission.Fault(fault.what());
  }
}

}  // namespace zyl::sim
