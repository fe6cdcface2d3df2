#include "encode/framework/pipeline_node.h"

#include <string>

#include "runtime/check.h"

namespace zyl {

void SarnPipelineStage::Connect(SarnPipelineNode* pNext) {
  if (m_pNext && pNext) {
    const std::string site = std::string(m_name) + "::Connect";
    ReportAssertion({site.c_str(), __FILE__, __LINE__}, "Pipeline node has been connected already.");
  }
  m_pNext = pNext;
}

bool SarnPipelineStage::HasNext(const char* operation, uint32_t line) const {
  if (m_pNext) return true;
  const std::string site = std::string(m_name) + "::" + operation;
  ReportAssertion({site.c_str(), __FILE__, line}, "Invalid pointer");
  return false;
}

Status SarnPipelineStage::Flush(Device& device) {
  if (!HasNext("Flush", __LINE__)) return Status::InvalidArgument;
  return m_pNext->Flush(device);
}

Status SarnPipelineStage::Purge(Device& device) {
  if (!HasNext("Purge", __LINE__)) return Status::InvalidArgument;
  return m_pNext->Purge(device);
}

Status SarnPipelineStage::PushNext(Device& device, SarnTaskPtr& pTask, uint32_t line) {
  if (!HasNext("PushTask", line)) return Status::InvalidArgument;
  return m_pNext->PushTask(device, pTask);
}

}  // namespace zyl
