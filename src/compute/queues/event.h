// The execution status of one command, or a status that the application sets.
#pragma once

#include <array>
#include <memory>

#include "compute/objects/context.h"
#include "compute/queues/marker.h"
#include "runtime/mutex.h"

namespace zyl {

class KolmEvent final : public KolmBase {
 public:
  // A user event. It starts complete.
  explicit KolmEvent(KolmContext& context) : KolmBase(&context), m_context(context) {}
  // A command's event. It starts queued, and may outlive its queue.
  KolmEvent(KolmCommandQueue& queue, cl::CommandType type);

  KolmContext& GetContext() const { return m_context; }
  KolmCommandQueue* GetQueue() const { return m_pQueue.lock().get(); }
  bool IsUserEvent() const { return m_type == cl::CommandType::None; }
  cl::ExecutionStatus GetStatus() const;

  // These call the callback of the status that they enter, without the mutex.
  cl::Error SetStatus(cl::ExecutionStatus status);
  void SetMarker(const CompletionMarker& marker);  // the command has run
  void UpdateStatus();

  // Has the command run and submitted first. Fails when it cannot be run; otherwise there is no time limit.
  cl::Error Wait();

  cl::Error SetCallback(const cl::SetEventCallbackCall& call);
  cl::Error GetInfo(cl::Info name, const cl::Query& query);
  cl::Error GetProfilingInfo(cl::Info name, const cl::Query& query);

 private:
  struct Callback {
    cl::EventCallback pFunction = nullptr;
    void* pEvent = nullptr;  // what the application knows the event as
    void* pUserData = nullptr;
  };
  static constexpr size_t kStatusCount = 4;

  void Enter(cl::ExecutionStatus status, std::unique_lock<Mutex> lock);

  KolmContext& m_context;
  const std::weak_ptr<KolmCommandQueue> m_pQueue;
  const cl::CommandType m_type = cl::CommandType::None;

  mutable Mutex m_mutex;
  cl::ExecutionStatus m_status = cl::ExecutionStatus::Complete;
  CompletionMarker m_marker;
  CompletionMarker::Times m_times;
  std::array<Callback, kStatusCount> m_callbacks{};
};

}  // namespace zyl
