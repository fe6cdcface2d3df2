// A stage of the second HEVC encoder's pipeline: parameter set, picture management, rate control, task scheduler.
// Each adds its packages to a picture's task and hands it on; the scheduler keeps it.
#pragma once

#include "encode/framework/pipeline_node.h"
#include "encode/hevcenc/hevc_enc_task.h"

namespace zyl {

using HevcEncPipelineNode = PipelineNode<HevcEncTaskPtr>;
using HevcEncPipelineStage = PipelineStage<HevcEncTaskPtr>;

}  // namespace zyl
