// A stage of an encoder's pipeline. A task passes each stage in turn; each adds its packages and hands it on.
// `TaskPtr` is how the encoder holds its tasks.
#pragma once

#include <cstdint>

#include "encode/framework/task.h"

namespace zyl {

template <typename TaskPtr>
class PipelineNode {
 public:
  virtual ~PipelineNode() = default;

  // Null disconnects. The encoder owns every stage; a stage only points at the next.
  virtual void Connect(PipelineNode* pNext) = 0;
  // The task goes down the chain by reference; the stage that keeps it (the task scheduler) takes it out of
  // `pTask`. After a failure the caller still holds it.
  virtual Status PushTask(Device& device, TaskPtr& pTask) = 0;
  virtual Status Flush(Device& device) = 0;
  virtual Status Purge(Device& device) = 0;
  // Frees the stage's GPU resources and disconnects it.
  virtual void Release(Device& device) = 0;
};

// Reports `message` under stage::operation, as a stage's own report.
void ReportFromStage(const char* stage, const char* operation, uint32_t line, const char* message);

// What the stages have in common: the link to the next stage, and the reports under their names.
template <typename TaskPtr>
class PipelineStage : public PipelineNode<TaskPtr> {
 public:
  using Node = PipelineNode<TaskPtr>;

  // `name` is the class as the reports give it.
  explicit PipelineStage(const char* name) : m_name(name) {}

  void Connect(Node* pNext) override {
    if (m_pNext && pNext) ReportUnder("Connect", __LINE__, "Pipeline node has been connected already.");
    m_pNext = pNext;
  }
  Status Flush(Device& device) override {
    if (!HasNext("Flush", __LINE__)) return Status::InvalidArgument;
    return m_pNext->Flush(device);
  }
  Status Purge(Device& device) override {
    if (!HasNext("Purge", __LINE__)) return Status::InvalidArgument;
    return m_pNext->Purge(device);
  }

  Node* GetNext() const { return m_pNext; }

 protected:
  // The next stage's PushTask; a stage without one reports and answers InvalidArgument.
  Status PushNext(Device& device, TaskPtr& pTask, uint32_t line) {
    if (!HasNext("PushTask", line)) return Status::InvalidArgument;
    return m_pNext->PushTask(device, pTask);
  }
  // Reports "Invalid pointer" under Class::operation when there is no next stage.
  bool HasNext(const char* operation, uint32_t line) const {
    if (m_pNext) return true;
    ReportUnder(operation, line, "Invalid pointer");
    return false;
  }
  void Disconnect() { m_pNext = nullptr; }
  // Reports under Class::operation.
  void ReportUnder(const char* operation, uint32_t line, const char* message) const {
    ReportFromStage(m_name, operation, line, message);
  }

 private:
  const char* m_name;
  Node* m_pNext = nullptr;
};

using SarnPipelineNode = PipelineNode<SarnTaskPtr>;
using SarnPipelineStage = PipelineStage<SarnTaskPtr>;

}  // namespace zyl
