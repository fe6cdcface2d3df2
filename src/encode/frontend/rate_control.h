// The pipeline's rate-control stage, one body for both codecs. The engine's firmware controls the rate; this stage
// keeps its configuration in step with the parameters: all of it with the first task, then what changed, and with
// every task the values of its own picture type and layer. A codec gives its subsets, its task and its limits.
#pragma once

#include <array>
#include <memory>

#include "core/config/encoder_configs.h"
#include "core/device.h"
#include "encode/framework/pipeline_node.h"
#include "encode/framework/scratch_packer.h"
#include "encode/framework/subset_records.h"
#include "runtime/check.h"

namespace zyl {

// The session values of either codec, as the rate-control packages take them.
struct SarnRateControlSession {
  uint32_t method = 0;
  uint32_t methodValue = 0;
  uint32_t mode = 0;
  uint32_t first = 0;
  uint32_t second = 0;
  uint32_t preEncodeMode = 0;  // 0, 1 or 15
  uint32_t modeValue = 0;
};

template <typename Codec>
class SarnRateControl final : public SarnPipelineStage {
 public:
  static constexpr uint32_t kLayers = 4;
  using Subsets = typename Codec::Subsets;
  using PerPicture = typename Codec::PerPicture;
  using Task = typename Codec::Task;

  explicit SarnRateControl(SarnResource* pResource) : SarnPipelineStage(Codec::kName), m_pResource(pResource) {}

  Status Initialize(Device& device, const Subsets& subsets) {
    const SarnConfig* pConfig = device.GetSarnConfig();
    ZYL_CHECK(pConfig, "Invalid SARN config object.");
    m_sessionSent = false;
    m_session = Codec::Session(subsets.rateControlSessionInit);
    if (!pConfig || !pConfig->GetCapabilities().preEncode) m_session.preEncodeMode = 0;
    m_preAnalysis = subsets.preAnalysisPerPicture;
    m_layers = subsets.rateControlLayerInit;
    m_pictures = subsets.rateControlPerPicture;
    return Status::Ok;
  }

  Status PushTask(Device& device, SarnTaskPtr& pTask) override {
    if (!ZYL_CHECK(pTask, "Invalid pointer")) return Status::InvalidArgument;
    if (!HasNext("PushTask", __LINE__)) return Status::InvalidArgument;
    auto& task = static_cast<Task&>(*pTask);
    SarnCommandPacker* pPacker = m_scratch.Take(*m_pResource);
    if (!pPacker) return Status::OutOfMemory;
    SarnRateControlPackages* pPackages = Codec::Packages(*pPacker);
    if (!pPackages) return Status::Fail;

    // The values change only when the task went on with every package.
    const auto layers = m_layers;
    const auto pictures = m_pictures;
    const uint32_t preAnalysis = m_preAnalysis;
    Status status = Pack(*pPackages, task);
    if (status == Status::Ok) status = task.AddIBPackage(pPacker);
    // A task that was not queued took nothing to the engine.
    if (status == Status::Ok) status = PushNext(device, pTask, __LINE__);
    if (status != Status::Ok) {
      m_layers = layers, m_pictures = pictures, m_preAnalysis = preAnalysis;
      return status;
    }
    m_sessionSent = true;
    return status;
  }

  void Release(Device&) override { Disconnect(); }

 private:
  static bool IsPreEncodeMode(uint32_t mode) { return mode == 0 || mode == 1 || mode == 15; }

  Status PackConfiguration(SarnRateControlPackages& packer) {
    const SarnRateControlSession& s = m_session;
    if (s.method > Codec::kMaxMethod) return Status::InvalidArgument;
    ZYL_TRY(packer.PackRateControlMethod({s.method, s.methodValue}));
    if (s.mode > Codec::kMaxSessionMode || !IsPreEncodeMode(s.preEncodeMode)) return Status::InvalidArgument;
    ZYL_TRY(packer.PackRateControlSessionInit({.mode = s.mode,
                                               .first = s.first,
                                               .second = s.second,
                                               .searchCentreMapMode = s.preEncodeMode,
                                               .modeValue = s.modeValue}));
    for (uint32_t layer = 0; layer < kLayers; ++layer) {
      ZYL_TRY(packer.PackRateControlLayerSelect(layer));
      ZYL_TRY(packer.PackRateControlLayerInit(m_layers[layer]));
    }
    return Status::Ok;
  }

  // The QP words of the picture's type, then the layer's further values.
  Status PackPicture(SarnRateControlPackages& packer, uint32_t layer, uint32_t pictureType) {
    const PerPicture& c = m_pictures[layer];
    RateControlPictureRecord record{.values = Codec::LayerValues(c)};
    if (pictureType == 0) {
      record.qp = c.iQp, record.minimumQp = c.iMinQp, record.maximumQp = c.iMaxQp;
    } else {
      record.qp = c.pQp, record.minimumQp = c.pMinQp, record.maximumQp = c.pMaxQp;
    }
    return packer.PackRateControlPerPicture(record);
  }

  Status Pack(SarnRateControlPackages& packer, Task& task) {
    if (!m_sessionSent) ZYL_TRY(PackConfiguration(packer));
    const uint32_t present = task.GetPresentSubsets();
    if (present & subset_bit::kPreAnalysisPerPicture) {
      m_preAnalysis = task.GetPreAnalysisPerPicture();
      ZYL_TRY(packer.PackPreAnalysis(m_preAnalysis));
    }
    const uint32_t ownLayer = Codec::TemporalId(task) % kLayers;
    const uint32_t pictureType = Codec::PictureType(task);
    for (uint32_t layer = 0; layer < kLayers; ++layer) {
      if (!(present & subset_bit::RateControlLayerInit(layer))) continue;
      m_layers[layer] = task.GetRateControlLayerInit(layer);
      ZYL_TRY(packer.PackRateControlLayerSelect(layer));
      ZYL_TRY(packer.PackRateControlLayerInit(m_layers[layer]));
    }
    for (uint32_t layer = 0; layer < kLayers; ++layer) {
      if (!(present & subset_bit::RateControlPerPicture(layer))) continue;
      m_pictures[layer] = task.GetRateControlPerPicture(layer);
      if (layer == ownLayer) continue;
      ZYL_TRY(packer.PackRateControlLayerSelect(layer));
      ZYL_TRY(PackPicture(packer, layer, pictureType));
    }
    ZYL_TRY(packer.PackRateControlLayerSelect(ownLayer));
    return PackPicture(packer, ownLayer, pictureType);
  }

  SarnResource* m_pResource;
  SarnScratchPacker m_scratch;  // the packages of one push
  bool m_sessionSent = false;
  SarnRateControlSession m_session{};
  uint32_t m_preAnalysis = 0;
  std::array<SarnRateControlLayerInit, kLayers> m_layers{};
  std::array<PerPicture, kLayers> m_pictures{};
};

}  // namespace zyl
