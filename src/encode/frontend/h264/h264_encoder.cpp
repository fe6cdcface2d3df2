#include "encode/frontend/h264/h264_encoder.h"

#include <algorithm>
#include <cstring>

#include "core/config/encoder_configs.h"
#include "core/device.h"
#include "encode/backend/engine_resource.h"
#include "encode/frontend/h264/conversion.h"
#include "encode/frontend/h264/h264_task.h"
#include "encode/frontend/h264/picture_management.h"
#include "encode/frontend/h264/rate_control.h"
#include "runtime/check.h"
#include "runtime/memory.h"

namespace zyl {
namespace {

using encoder_channel::Result;
namespace parameter = h264_encode::parameter;

constexpr uint32_t kOutputIds[] = {parameter::kOutputTaskId, parameter::kOutputData,   parameter::kOutputLength,
                                   parameter::kOutputFirst,  parameter::kOutputLast,   parameter::kOutputKind,
                                   parameter::kOutputValueA, parameter::kOutputValueB, parameter::kOutputPicture,
                                   parameter::kOutputExtras, parameter::kOutputExtraA, parameter::kOutputExtraB};

}  // namespace

SarnH264Encoder::SarnH264Encoder() : SarnVideoCoreEncoder(kOutputIds) {}

SarnH264Encoder::~SarnH264Encoder() = default;

Status SarnH264Encoder::Initialize(Device& device, uint32_t instance) {
  const SarnConfig* pConfig = device.GetSarnConfig();
  if (!ZYL_CHECK(pConfig, "Invalid pointer.")) return Status::Fail;
  if (!pConfig->GetCapabilities().h264) return Status::NotSupported;
  ZYL_TRY(Open(device, instance));
  SarnH264ParameterSubsets subsets{};
  GetParameterSet()->GetParameterSubsets(&subsets);
  NotifySessionOpened(subsets.staticSubset.alignedWidth, subsets.staticSubset.alignedHeight);
  return Status::Ok;
}

Status SarnH264Encoder::CreateParameterSet(Device& device, std::unique_ptr<SarnCodecParameterSet>& pSet) {
  auto pH264 = Make<SarnH264ParameterSet>();
  if (!pH264) return Status::OutOfMemory;
  SarnH264ParameterSet& set = *pH264;
  pSet = std::move(pH264);
  return set.Initialize(device, IsThirdInstance());
}

Status SarnH264Encoder::CreatePipelineNodes(Device& device, const SarnH264ParameterSubsets& subsets) {
  const SarnConfig& config = *device.GetSarnConfig();
  const EncodeCapabilities& caps = config.GetCapabilities();
  const SarnH264StaticSubset& s = subsets.staticSubset;
  const uint32_t format = s.inputPictureFormat;
  bool colour = false, efc = false;
  if (caps.orva) {
    colour = format != 0;
  } else if (caps.orva2) {
    colour = (IsThirdInstance() || !caps.fullParameterRange) && format == 1;
    efc = !colour;
  } else {
    efc = true;
  }
  // At most one stage converts the input.
  if (colour) {
    auto* pColour =
        Install(m_pConversion, Make<SarnH264ColorSpaceConversion>(GetResource(), s.alignedWidth, s.alignedHeight));
    if (!pColour || pColour->Initialize(device, subsets) != Status::Ok) return Status::OutOfMemory;
  } else if (efc) {
    auto* pFormat = Install(m_pConversion, Make<SarnOrva2H264Efc>(GetResource()));
    if (!pFormat || pFormat->Initialize(device, subsets) != Status::Ok) return Status::OutOfMemory;
  }
  // Field coding has its own picture management.
  std::unique_ptr<SarnH264PictureManagement> pMade;
  if (s.progressiveOnly) {
    pMade = Make<SarnH264PictureManagementProgressive>(GetResource());
  } else {
    pMade = Make<SarnH264PictureManagementInterlacing>(GetResource());
  }
  SarnH264PictureManagement* pPictures = Install(m_pPictureManagement, std::move(pMade));
  if (!pPictures) return Status::OutOfMemory;
  ZYL_TRY(pPictures->Initialize(device, subsets, IsThirdInstance()));
  auto* pRateControl = Install(m_pRateControl, Make<SarnH264RateControl>(GetResource()));
  if (!pRateControl) return Status::OutOfMemory;
  ZYL_TRY(pRateControl->Initialize(device, subsets));
  m_pScheduler = Make<SarnTaskScheduler>(GetResource(), m_pRing.get(), m_pOutputManager.get());
  m_pTaskPool = Make<SarnH264TaskPool>(GetResource());
  return m_pScheduler && m_pTaskPool ? Status::Ok : Status::OutOfMemory;
}

Status SarnH264Encoder::BuildPipeline(Device& device) {
  const SarnConfig* pConfig = BeginPipeline(device);
  if (!pConfig) return Status::Fail;
  SarnH264ParameterSubsets subsets{};
  GetParameterSet()->GetParameterSubsets(&subsets);
  constexpr uint32_t kBuildRecordId = 3;
  constexpr size_t kSequenceWords = 44;
  LogPipelineBuild(kBuildRecordId, std::as_bytes(std::span(&subsets.staticSubset, 1)).first(4 * kSequenceWords));
  const SarnH264StaticSubset& s = subsets.staticSubset;
  const SarnEngine* pEngine = SelectSarnEngine(*pConfig, SarnCodec::H264);
  if (!pEngine) return Status::Fail;
  const uint32_t slots = pEngine->generation == SarnGeneration::Orva2 ? s.maxNumSliceOutputs : 1;
  ZYL_TRY(OpenResource(device, *pEngine, slots,
                       PerPictureBytes(s.alignedWidth, s.alignedHeight, pConfig->GetWorstCaseOutputCount())));
  ZYL_TRY(StartPipeline(device, CreatePipelineNodes(device, subsets), GetParameterSet()->GetEngineOption()));
  // The engine's clocks follow the macroblocks a second.
  const uint64_t rate = uint64_t{(s.alignedWidth + 15) / 16} * ((s.alignedHeight + 15) / 16) *
                        std::max(subsets.rateControlLayerInit[0].frameRateNumerator, 1u) /
                        std::max(subsets.rateControlLayerInit[0].frameRateDenominator, 1u);
  (void)m_pRing->RequireThroughput(device, static_cast<uint32_t>(std::min<uint64_t>(rate, UINT32_MAX)));
  return Status::Ok;
}

Result SarnH264Encoder::GetSPS(void* pBuffer, uint32_t* pSize) {
  if (!ZYL_CHECK(GetParameterSet(), "Invalid pointer.")) return Result::Failed;
  SarnH264ParameterSubsets subsets{};
  GetParameterSet()->GetParameterSubsets(&subsets);
  return SarnH264PictureManagement::GenerateSPS(subsets, pBuffer, pSize, false) == Status::Ok ? Result::Ok
                                                                                              : Result::Failed;
}

Result SarnH264Encoder::GetPPS(void* pBuffer, uint32_t* pSize) {
  if (!ZYL_CHECK(GetParameterSet(), "Invalid pointer.")) return Result::Failed;
  SarnH264ParameterSubsets subsets{};
  GetParameterSet()->GetParameterSubsets(&subsets);
  return SarnH264PictureManagement::GeneratePPS(subsets, pBuffer, pSize, false) == Status::Ok ? Result::Ok
                                                                                              : Result::Failed;
}

Result SarnH264Encoder::SetVui(uint32_t group, const void* pRecord) {
  using h264_encode::VuiGroup;
  if (group > static_cast<uint32_t>(VuiGroup::Timing)) return Result::InvalidArgument;
  if (!ZYL_CHECK(GetParameterSet(), "Invalid pointer.")) return Result::Failed;
  if (!GetParameterSet()->IsInInitialState()) return Result::Failed;
  SarnH264StaticSubset& subset = GetParameterSet()->GetStaticSubset();
  SarnH264VuiGroups groups = ReadVui(subset);
  const auto store = [pRecord](auto& stored) {
    stored.present = pRecord != nullptr;
    if (pRecord) std::memcpy(&stored.words, pRecord, sizeof stored.words);
  };
  switch (VuiGroup{group}) {
    case VuiGroup::AspectRatio: store(groups.aspectRatio); break;
    case VuiGroup::Overscan: store(groups.overscan); break;
    case VuiGroup::VideoSignal: store(groups.videoSignal); break;
    case VuiGroup::ChromaLocation: store(groups.chromaLocation); break;
    case VuiGroup::Timing: store(groups.timing); break;
  }
  WriteVui(subset, groups);
  return Result::Ok;
}

void SarnH264Encoder::StoreCodecOutput(const SarnOutputRecord& record, std::span<SarnParameterValue> values) {
  using enum SarnValueType;
  values[0] = Value(UInt, record.pictureKind);
  values[1] = Value(Bool, record.extrasPresent != 0);
  values[2] = Value(UInt, record.extrasPresent ? record.extraA : 0);
  values[3] = Value(UInt, record.extrasPresent ? record.extraB : 0);
}

}  // namespace zyl
