// A stage of an encoder's pipeline. A task passes each stage in turn; each adds its packages and hands it on.
#pragma once

#include "encode/framework/task.h"

namespace zyl {

class SarnPipelineNode {
 public:
  virtual ~SarnPipelineNode() = default;

  // Null disconnects. The encoder owns every stage; a stage only points at the next.
  virtual void Connect(SarnPipelineNode* pNext) = 0;
  // The task goes down the chain by reference; the stage that keeps it (the task scheduler) takes it out of
  // `pTask`. After a failure the caller still holds it.
  virtual Status PushTask(Device& device, SarnTaskPtr& pTask) = 0;
  virtual Status Flush(Device& device) = 0;
  virtual Status Purge(Device& device) = 0;
  // Frees the stage's GPU resources and disconnects it.
  virtual void Release(Device& device) = 0;
};

// What the stages of the framework have in common: the link to the next stage, and the reports under their names.
class SarnPipelineStage : public SarnPipelineNode {
 public:
  // `name` is the class as the reports give it.
  explicit SarnPipelineStage(const char* name) : m_name(name) {}

  void Connect(SarnPipelineNode* pNext) override;
  Status Flush(Device& device) override;
  Status Purge(Device& device) override;

  SarnPipelineNode* GetNext() const { return m_pNext; }

 protected:
  // The next stage's PushTask; a stage without one reports and answers InvalidArgument.
  Status PushNext(Device& device, SarnTaskPtr& pTask, uint32_t line);
  // Reports "Invalid pointer" under Class::operation when there is no next stage.
  bool HasNext(const char* operation, uint32_t line) const;
  void Disconnect() { m_pNext = nullptr; }

 private:
  const char* m_name;
  SarnPipelineNode* m_pNext = nullptr;
};

}  // namespace zyl
