/*
 * Keeps the H.264 rate-control values and writes them into the command packages of passing tasks.
 * Initialize copies the starting values out of the subsets and must run before tasks are pushed.
 * PushTask then stores whatever new values a task carries, packs them and hands the task to the
 * next stage; until one task has got through, it packs the session configuration in front. If
 * packing or the hand-over fails, the stored values go back to what they were before that task.
 */
#include "encode/frontend/h264/rate_control.h"

#include "core/config/encoder_configs.h"
#include "core/device.h"
#include "encode/frontend/h264/h264_task.h"
#include "runtime/check.h"

namespace zyl {
namespace {

constexpr uint32_t kMaxMethod = 4, kMaxSessionMode = 2;
bool IsPreEncodeMode(uint32_t mode) { return mode == 0 || mode == 1 || mode == 15; }

}  // namespace

Status SarnH264RateControl::Initialize(Device& device, const SarnH264ParameterSubsets& subsets) {
  const SarnConfig* pConfig = device.GetSarnConfig();
  ZYL_CHECK(pConfig, "Invalid SARN config object.");
  m_sessionSent = false;
  m_session = subsets.rateControlSessionInit;
  // Without a configuration object, or without the preEncode capability, the mode is forced to 0,
  // which PackConfiguration accepts; the other session values stay as given.
  if (!pConfig || !pConfig->GetCapabilities().preEncode) m_session.twoPassSearchCenterMapMode = 0;
  m_preAnalysis = subsets.preAnalysisPerPicture;
  m_layers = subsets.rateControlLayerInit;
  m_pictures = subsets.rateControlPerPicture;
  return Status::Ok;
}

Status SarnH264RateControl::PackConfiguration(SarnH264CommandPacker& packer) {
  if (m_session.rateControlMethod > kMaxMethod) return Status::InvalidArgument;
  ZYL_TRY(packer.PackRateControlMethod({m_session.rateControlMethod, m_session.parameter38}));
  // Session modes 0 to 2 and search map modes 0, 1 and 15 pass; anything else ends PushTask with
  // InvalidArgument, and the task is not handed on.
  if (m_session.parameter50 > kMaxSessionMode || !IsPreEncodeMode(m_session.twoPassSearchCenterMapMode)) {
    return Status::InvalidArgument;
  }
  ZYL_TRY(packer.PackRateControlSessionInit({.mode = m_session.parameter50,
                                             .first = m_session.parameter51,
                                             .second = m_session.parameter52,
                                             .searchCentreMapMode = m_session.twoPassSearchCenterMapMode,
                                             .modeValue = m_session.parameter122}));
  for (uint32_t layer = 0; layer < kLayers; ++layer) {
    ZYL_TRY(packer.PackRateControlLayerSelect(layer));
    ZYL_TRY(packer.PackRateControlLayerInit(m_layers[layer]));
  }
  return Status::Ok;
}

// The QP words of the picture's type, then the layer's further values.
Status SarnH264RateControl::PackPicture(SarnH264CommandPacker& packer, uint32_t layer, uint32_t pictureType) {
  const SarnH264RateControlPerPicture& c = m_pictures[layer];
  RateControlPictureRecord record{.values = {c.parameter40, c.parameter47, c.parameter48, c.parameter49}};
  if (pictureType == 0) {
    record.qp = c.iQp, record.minimumQp = c.iMinQp, record.maximumQp = c.iMaxQp;
  } else {
    record.qp = c.pQp, record.minimumQp = c.pMinQp, record.maximumQp = c.pMaxQp;
  }
  return packer.PackRateControlPerPicture(record);
}

Status SarnH264RateControl::PushTask(Device& device, SarnTaskPtr& pTask) {
  if (!ZYL_CHECK(pTask, "Invalid pointer")) return Status::InvalidArgument;
  if (!HasNext("PushTask", __LINE__)) return Status::InvalidArgument;
  auto& task = static_cast<SarnH264Task&>(*pTask);
  SarnCommandPacker* pPacker = m_scratch.Take(*m_pResource);
  if (!pPacker) return Status::OutOfMemory;
  SarnH264CommandPacker* pH264 = pPacker->GetH264Interface();
  if (!pH264) return Status::Fail;

  // The values change only when the task went on with every package.
  const auto layers = m_layers;
  const auto pictures = m_pictures;
  const uint32_t preAnalysis = m_preAnalysis;
  // A ZYL_TRY that fails in here leaves only the lambda, so control still reaches the rollback
  // below.
  const auto pack = [&]() -> Status {
    if (!m_sessionSent) ZYL_TRY(PackConfiguration(*pH264));
    const uint32_t present = task.GetPresentSubsets();
    if (present & subset_bit::kPreAnalysisPerPicture) {
      m_preAnalysis = task.GetPreAnalysisPerPicture();
      ZYL_TRY(pH264->PackPreAnalysis(m_preAnalysis));
    }
    const SarnH264PictureRecord& picture = task.GetPictureRecord();
    // The modulo keeps the index inside the layer arrays: a temporalId equal to kLayers gives
    // layer 0.
    const uint32_t ownLayer = picture.temporalId % kLayers;
    for (uint32_t layer = 0; layer < kLayers; ++layer) {
      if (!(present & subset_bit::RateControlLayerInit(layer))) continue;
      m_layers[layer] = task.GetRateControlLayerInit(layer);
      ZYL_TRY(pH264->PackRateControlLayerSelect(layer));
      ZYL_TRY(pH264->PackRateControlLayerInit(m_layers[layer]));
    }
    for (uint32_t layer = 0; layer < kLayers; ++layer) {
      if (!(present & subset_bit::RateControlPerPicture(layer))) continue;
      m_pictures[layer] = task.GetRateControlPerPicture(layer);
      // The picture's own layer is stored here but packed after the loop, so its select and values
      // come last, and they are packed even if the task brought no new ones for it.
      if (layer == ownLayer) continue;
      ZYL_TRY(pH264->PackRateControlLayerSelect(layer));
      ZYL_TRY(PackPicture(*pH264, layer, picture.sliceKind));
    }
    ZYL_TRY(pH264->PackRateControlLayerSelect(ownLayer));
    ZYL_TRY(PackPicture(*pH264, ownLayer, picture.sliceKind));
    return task.AddIBPackage(pPacker);
  };
  Status status = pack();
  // A task that was not queued took nothing to the engine.
  if (status == Status::Ok) status = PushNext(device, pTask, __LINE__);
  if (status != Status::Ok) {
    m_layers = layers, m_pictures = pictures, m_preAnalysis = preAnalysis;
    return status;
  }
  // Set only after the hand-over, so when a first task fails, the configuration is packed again
  // with the next one.
  m_sessionSent = true;
  return status;
}

}  // namespace zyl
