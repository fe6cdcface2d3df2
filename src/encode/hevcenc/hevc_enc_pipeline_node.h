// A stage of the second HEVC encoder's pipeline: parameter set, picture management, rate control, task scheduler.
// Each adds its packages to a picture's task and hands it on; the scheduler keeps it.
#pragma once

#include "encode/hevcenc/hevc_enc_task.h"

namespace zyl {

class HevcEncPipelineNode {
 public:
  virtual ~HevcEncPipelineNode() = default;

  // Null disconnects. The encoder owns every stage.
  virtual void Connect(HevcEncPipelineNode* pNext) = 0;
  // Ok once the task is on its way; the stage that keeps it takes it out of `pTask`, and after a failure the caller
  // still holds it.
  virtual Status PushTask(Device& device, HevcEncTaskPtr& pTask) = 0;
  virtual Status Flush(Device& device) = 0;
  virtual Status Purge(Device& device) = 0;
  virtual void Release(Device& device) = 0;
};

}  // namespace zyl
