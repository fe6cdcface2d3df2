// An application's recording of what the shader engines execute between two of its commands.
#pragma once

#include <vector>

#include "compute/objects/info.h"
#include "core/owned.h"
#include "diagnostics/thread_trace.h"
#include "zyl/compute/calls.h"

namespace zyl {

class KolmThreadTrace final : public KolmBase {
 public:
  static Created<KolmThreadTrace> Create(KolmInfo& info);
  KolmThreadTrace(KolmInfo& info, Owned<ThreadTrace> pTrace);

  // A start reads the parameters when it runs, not when it is enqueued.
  cl::Error SetParameter(cl::TraceParameter parameter, uint32_t value);
  cl::Error GetInfo(cl::Info name, const cl::Query& query) const;
  // One for each shader engine. They are not retained before a start is enqueued.
  cl::Error BindBuffers(const cl::BindThreadTraceBuffersCall& call);
  cl::Error Command(KolmCommandQueue& queue, cl::TraceCommand command, const cl::Events& events);

 private:
  cl::Error CheckState(cl::TraceCommand command) const;
  Status ExecuteCommand(cl::TraceCommand command, std::span<const Ref<KolmImage>> buffers, uint32_t bufferSize);

  Device& m_device;
  const Owned<ThreadTrace> m_pTrace;
  const uint32_t m_engineCount;
  ThreadTraceParameters m_parameters;
  std::vector<KolmImage*> m_buffers;
  uint32_t m_bufferSize = 0;
  // These follow what was enqueued, whether or not it has run.
  bool m_started = false;
  bool m_paused = false;
};

}  // namespace zyl
