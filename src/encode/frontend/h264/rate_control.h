// The H.264 pipeline's rate-control stage. The engine's firmware controls the rate; this stage keeps its
// configuration in step with the parameters: all of it with the first task, then what changed, and with every task
// the values of its own picture type and layer.
#pragma once

#include <array>

#include "encode/framework/pipeline_node.h"
#include "encode/framework/scratch_packer.h"
#include "encode/framework/subset_records.h"

namespace zyl {

class SarnH264RateControl final : public SarnPipelineStage {
 public:
  static constexpr uint32_t kLayers = 4;

  explicit SarnH264RateControl(SarnResource* pResource)
      : SarnPipelineStage("SarnH264RateControl"), m_pResource(pResource) {}

  Status Initialize(Device& device, const SarnH264ParameterSubsets& subsets);
  Status PushTask(Device& device, SarnTaskPtr& pTask) override;
  void Release(Device&) override { Disconnect(); }

 private:
  Status PackConfiguration(SarnH264CommandPacker& packer);
  Status PackPicture(SarnH264CommandPacker& packer, uint32_t layer, uint32_t pictureType);

  SarnResource* m_pResource;
  SarnScratchPacker m_scratch;  // the packages of one push
  bool m_sessionSent = false;
  SarnH264RateControlSessionInit m_session{};
  uint32_t m_preAnalysis = 0;
  std::array<SarnRateControlLayerInit, kLayers> m_layers{};
  std::array<SarnH264RateControlPerPicture, kLayers> m_pictures{};
};

}  // namespace zyl
