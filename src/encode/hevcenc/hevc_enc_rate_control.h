// The third stage of the second HEVC encoder. The engine's firmware controls the rate; this stage keeps its
// parameters per temporal layer and writes them into the tasks: the session's once, a layer's again when the
// application changed it, and every picture the values of its own layer.
#pragma once

#include <array>

#include "encode/hevcenc/hevc_enc_pipeline_node.h"

namespace zyl {

class HevcEncRateControl final : public HevcEncPipelineStage {
 public:
  HevcEncRateControl() : HevcEncPipelineStage("HevcEncRateControl") {}

  Status Initialize(const HevcEncRateControlSessionInit* pSession,
                    const std::array<HevcEncRateControlLayerInit, kHevcEncMaxLayers>* pLayers,
                    const std::array<HevcEncRateControlPerPicture, kHevcEncMaxLayers>* pPictures);

  Status PushTask(Device& device, HevcEncTaskPtr& pTask) override;
  void Release(Device&) override { Disconnect(); }

 private:
  Status AddLayerInit(HevcEncTask& task, uint32_t layer);
  Status AddPerPicture(HevcEncTask& task, uint32_t layer, uint32_t pictureType);

  bool m_sessionSent = false;
  HevcEncRateControlSessionInit m_session{};
  std::array<HevcEncRateControlLayerInit, kHevcEncMaxLayers> m_layers{};
  std::array<HevcEncRateControlPerPicture, kHevcEncMaxLayers> m_pictures{};
};

}  // namespace zyl
