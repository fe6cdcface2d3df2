// The simulated GPU: the engine behind the graphics and compute queues. It sees command words and memory alone.
#pragma once

#include <map>

#include "sim/gpu/command_processor.h"
#include "sim/gpu/job.h"
#include "sim/gpu/registers.h"
#include "sim/gpu/worker_pool.h"
#include "sim/kernel/engine.h"

namespace zyl::sim {
namespace gpu {
class Job;
}

class Gpu final : public Engine {
 public:
  // 0 threads: one for each core. Results do not depend on the number.
  explicit Gpu(unsigned threads = 0) : m_workers(threads) {}

  // The first packet that faults is reported and ends the submission.
  void Execute(const Submission& submission) override;
  void Skip(const Submission& submission) override;
  void OnContextDestroyed(ContextHandle context) override;

  // For a test: told of every kernel that starts. To be set while no work runs.
  void SetKernelLaunchListener(gpu::KernelLaunchListener listener) { m_kernelListener = std::move(listener); }
  // The same for every compute shader.
  void SetShaderLaunchListener(gpu::ShaderLaunchListener listener) { m_shaderListener = std::move(listener); }
  // The same for every draw.
  void SetDrawListener(gpu::DrawListener listener) { m_drawListener = std::move(listener); }

 private:
  struct Context {
    gpu::Registers registers;
    gpu::PacketLayout skipped;  // of the buffer skipped last
  };

  template <typename Walk>
  void Run(const Submission& submission, const Walk& walk);
  Context& ContextOf(ContextHandle handle);

  gpu::WorkerPool m_workers;
  gpu::KernelLaunchListener m_kernelListener;
  gpu::ShaderLaunchListener m_shaderListener;
  gpu::DrawListener m_drawListener;
  std::map<ContextHandle, Context> m_contexts;
  // The one that ran last, which nearly always runs next.
  ContextHandle m_lastHandle = 0;
  Context* m_pLastContext = nullptr;
};

}  // namespace zyl::sim
