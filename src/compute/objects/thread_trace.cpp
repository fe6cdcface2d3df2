/*
 * Lets an application record a thread trace through a command queue. Parameters are set and
 * buffers bound first; Command then checks that the step is allowed, queues it and notes the new
 * state, and ExecuteCommand carries it out on the trace object when the queue runs it. m_started
 * and m_paused therefore follow what has been queued, not what has run.
 */
#include "compute/objects/thread_trace.h"

#include <algorithm>

#include "compute/memory/image.h"
#include "compute/objects/query.h"
#include "compute/queues/command_queue.h"
#include "core/device.h"
#include "core/factory.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

// Also the capacity of the plane list in ExecuteCommand, hence Create refuses a chip with more
// engines.
constexpr uint32_t kMaxEngines = 16;

// Leaves the parameter as it was when the value is too large: with UINT16_MAX as the limit, 65536
// is refused.
cl::Error Store(uint32_t& parameter, uint32_t value, uint32_t largest = UINT32_MAX) {
  ZYL_TRY(Require(value <= largest));
  parameter = value;
  return cl::Error::Ok;
}

}  // namespace

KolmThreadTrace::KolmThreadTrace(KolmInfo& info, Owned<ThreadTrace> pTrace)
    : KolmBase(&info),
      m_device(info.GetDevice()),
      m_pTrace(std::move(pTrace)),
      m_engineCount(ThreadTrace::GetShaderEngineCount(m_device)) {}

Created<KolmThreadTrace> KolmThreadTrace::Create(KolmInfo& info) {
  Ref<KolmThreadTrace> trace = MakeObject<KolmThreadTrace>(info, info.GetDevice().GetFactory().CreateThreadTrace());
  if (!trace || !trace->m_pTrace || trace->m_engineCount > kMaxEngines) return cl::Error::OutOfHostMemory;
  if (trace->m_pTrace->CreateStatusSurface(info.GetDevice()) != Status::Ok) return cl::Error::OutOfResources;
  return trace;
}

cl::Error KolmThreadTrace::SetParameter(cl::TraceParameter parameter, uint32_t value) {
  using enum cl::TraceParameter;
  switch (parameter) {
    case RandomSeed: return Store(m_parameters.randomSeed, value, UINT16_MAX);
    case RegisterMask: return Store(m_parameters.registerMask, value, UINT8_MAX);
    case ComputeUnit: return Store(m_parameters.computeUnit, value);
    case ShaderArray: return Store(m_parameters.shaderArray, value);
    case LaneMask: return Store(m_parameters.laneMask, value);
    case HighWaterMark: return Store(m_parameters.highWaterMark, value);
    default:
      // Counter parameters are numbered from FirstCounter, so FirstCounter + 2 sets slot 2. One
      // below it wraps to a large unsigned number and fails the range test, which comes before
      // SelectCounter is called.
      const uint32_t slot = ToUnderlying(parameter) - ToUnderlying(FirstCounter);
      return Require(slot < ThreadTrace::kCounterSlots && m_pTrace->SelectCounter(value, slot));
  }
}

cl::Error KolmThreadTrace::GetInfo(cl::Info name, const cl::Query& query) const {
  if (name == cl::Info::TraceEngineCount) return Answer(query, m_engineCount);
  ZYL_TRY(Require(name == cl::Info::TraceWrittenSizes && (!query.pValue || query.size >= sizeof(uint64_t))));
  // As many as fit.
  const std::span place(static_cast<std::byte*>(query.pValue), query.pValue ? query.size : 0);
  // With 4 engines and 20 bytes, 2 sizes are written, yet pValueSize tells 32. Without a buffer
  // the place is empty and only the full size is reported.
  for (uint32_t engine = 0; engine < std::min<uint64_t>(m_engineCount, place.size() / sizeof(uint64_t)); ++engine)
    WriteRecord(place, uint64_t{m_pTrace->GetWrittenSize(m_device, engine)}, engine * sizeof(uint64_t));
  if (query.pValueSize) *query.pValueSize = m_engineCount * sizeof(uint64_t);
  return cl::Error::Ok;
}

cl::Error KolmThreadTrace::BindBuffers(const cl::BindThreadTraceBuffersCall& call) {
  ZYL_TRY(Require(call.count == m_engineCount, cl::Error::InvalidOperation));
  ZYL_TRY(Require(call.pBuffers, cl::Error::InvalidMemObject));
  const std::span buffers(call.pBuffers, call.count);
  for (const KolmImage* pBuffer : buffers) ZYL_TRY(Require(pBuffer));
  ZYL_TRY(Require(call.bufferSize != 0));
  // Assigned only after the checks, so a refused call keeps the earlier buffers. These are plain
  // pointers without a reference: a buffer must stay alive until Start has been queued.
  m_buffers.assign(buffers.begin(), buffers.end());
  m_bufferSize = Low32(call.bufferSize);
  return cl::Error::Ok;
}

cl::Error KolmThreadTrace::CheckState(cl::TraceCommand command) const {
  switch (command) {
    case cl::TraceCommand::Start: return Require(!m_buffers.empty(), cl::Error::InvalidOperation);
    case cl::TraceCommand::Stop:
    case cl::TraceCommand::Pause: return Require(m_started, cl::Error::InvalidOperation);
    case cl::TraceCommand::Resume: return Require(m_paused, cl::Error::InvalidOperation);
  }
  return cl::Error::InvalidValue;
}

cl::Error KolmThreadTrace::Command(KolmCommandQueue& queue, cl::TraceCommand command, const cl::Events& events) {
  using enum cl::TraceCommand;
  ZYL_TRY(CheckWaitList(queue, events));
  ZYL_TRY(CheckState(command));
  std::vector<Ref<KolmImage>> buffers;
  // Start takes a reference on each buffer, which the queued work holds, so the application may
  // release or rebind them afterwards.
  if (command == Start)
    for (KolmImage* pBuffer : m_buffers) buffers.emplace_back(*pBuffer);

  auto work = [this, command, buffers = std::move(buffers), size = m_bufferSize] {
    return ExecuteCommand(command, buffers, size);
  };
  ZYL_TRY(queue.Enqueue(MakeCommand(*this, std::move(work)), cl::CommandType::ThreadTrace, events));
  // Reached only if the command was queued. Pause leaves m_started set, so Stop is still allowed
  // after it; Stop clears both flags.
  m_started = command != Stop;
  if (command != Start) m_paused = command == Pause;
  return cl::Error::Ok;
}

Status KolmThreadTrace::ExecuteCommand(cl::TraceCommand command, std::span<const Ref<KolmImage>> buffers,
                                       uint32_t bufferSize) {
  if (command == cl::TraceCommand::Stop) return m_pTrace->Stop(m_device);
  if (command == cl::TraceCommand::Pause) return m_pTrace->Pause(m_device);
  if (command == cl::TraceCommand::Resume) return m_pTrace->Resume(m_device);

  // The parameters are read when Start runs, so a bad combination fails the command and not the
  // call that set it.
  if (!ThreadTrace::ValidateParameters(m_device, m_parameters)) return Status::Fail;
  m_pTrace->SetParameters(m_parameters);
  // Cannot overflow: BindBuffers demands one buffer for each engine, and Create allows at most 16
  // engines.
  FixedList<Plane*, kMaxEngines> planes;
  for (const Ref<KolmImage>& buffer : buffers) planes.push_back(buffer->GetFirstPlane().pPlane);
  return m_pTrace->Start(m_device, planes, bufferSize);
}

}  // namespace zyl
