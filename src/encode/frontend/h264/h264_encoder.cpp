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
#include "platform/process.h"
#include "runtime/check.h"
#include "runtime/memory.h"
#include "runtime/telemetry.h"

namespace zyl {
namespace {

using encoder_channel::Result;
namespace parameter = h264_encode::parameter;

constexpr uint32_t kFirstOutputIds[] = {parameter::kOutputTaskId, parameter::kOutputData,   parameter::kOutputLength,
                                        parameter::kOutputFirst,  parameter::kOutputLast,   parameter::kOutputKind,
                                        parameter::kOutputValueA, parameter::kOutputValueB, parameter::kOutputPicture,
                                        parameter::kOutputExtras, parameter::kOutputExtraA, parameter::kOutputExtraB};

Result ToResult(SarnParamResult result) { return static_cast<Result>(result); }

// The build's record in the kernel log: the process, then the first words of the sequence's values.
void LogPipelineBuild(const SarnH264ParameterSubsets& subsets) {
  constexpr uint32_t kBuildRecordId = 3;
  constexpr size_t kSubsetWords = 44;
  static_assert(sizeof(subsets.staticSubset) >= 4 * kSubsetWords);
  std::array<uint32_t, 1 + kSubsetWords> words{platform::CurrentProcessId()};
  std::memcpy(&words[1], &subsets.staticSubset, 4 * kSubsetWords);
  (void)TelemetryLog::WriteRecord(TelemetryCategory::Encode, kBuildRecordId, std::as_bytes(std::span(words)));
}

SarnParameterValue Value(SarnValueType type, uint64_t value) { return {.type = type, .value = value}; }

}  // namespace

SarnH264Encoder::SarnH264Encoder() = default;

SarnH264Encoder::~SarnH264Encoder() {
  ZYL_CHECK(!m_pRing && !m_pParameterSet && !m_pResource && !m_pOutputManager, "Memory leak");
}

Status SarnH264Encoder::Initialize(Device& device, uint32_t instance) {
  const SarnConfig* pConfig = device.GetSarnConfig();
  if (!ZYL_CHECK(pConfig, "Invalid pointer.")) return Status::Fail;
  if (!pConfig->GetCapabilities().h264) return Status::NotSupported;

  m_pRing = Make<SarnCommandRing>();
  if (!m_pRing) return Status::OutOfMemory;
  m_pRing->SetInstance(instance);
  if (const Status status = m_pRing->Initialize(device); status != Status::Ok) {
    m_pRing.reset();
    return status;
  }
  m_thirdInstance = instance == 2;

  m_pParameterSet = Make<SarnH264ParameterSet>();
  Status status = m_pParameterSet ? m_pParameterSet->Initialize(device, m_thirdInstance) : Status::OutOfMemory;
  if (status == Status::Ok && m_notification.pFunction) {
    m_pOutputManager = Make<SarnOutputManager>(*m_pRing, m_notification);
    status = m_pOutputManager && m_pOutputManager->Start(pConfig->GetFeedbackRingSize()) == Status::Ok
                 ? Status::Ok
                 : Status::OutOfMemory;
  }
  if (status != Status::Ok) {
    // Nothing of a failed creation stays behind, the ring's scheduler context included.
    if (m_pOutputManager) m_pOutputManager->Stop();
    m_pOutputManager.reset();
    if (m_pParameterSet) m_pParameterSet->DestroyRanges(device);
    m_pParameterSet.reset();
    m_pRing->Release(device);
    m_pRing.reset();
  }
  return status;
}

void SarnH264Encoder::Release(Device& device) {
  if (m_state != h264_encode::State::Idle || HasPipeline()) DestroyPipeline(device);
  // The worker may be waiting on the ring: it stops first.
  if (m_pOutputManager) m_pOutputManager->Stop();
  m_pOutputManager.reset();
  if (m_pParameterSet) m_pParameterSet->DestroyRanges(device);
  m_pParameterSet.reset();
  if (m_pRing) m_pRing->Release(device);
  m_pRing.reset();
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
    colour = (m_thirdInstance || !caps.fullParameterRange) && format == 1;
    efc = !colour;
  } else {
    efc = true;
  }
  if (colour) {
    m_pColourConversion = Make<SarnH264ColorSpaceConversion>(m_pResource.get(), s.alignedWidth, s.alignedHeight);
    if (!m_pColourConversion || m_pColourConversion->Initialize(device, subsets) != Status::Ok) {
      return Status::OutOfMemory;
    }
  }
  if (efc) {
    m_pFormatConversion = Make<SarnOrva2H264Efc>(m_pResource.get());
    if (!m_pFormatConversion || m_pFormatConversion->Initialize(device, subsets) != Status::Ok) {
      return Status::OutOfMemory;
    }
  }
  // Field coding has its own picture management.
  if (s.progressiveOnly) {
    m_pPictureManagement = Make<SarnH264PictureManagementProgressive>(m_pResource.get());
  } else {
    m_pPictureManagement = Make<SarnH264PictureManagementInterlacing>(m_pResource.get());
  }
  if (!m_pPictureManagement) return Status::OutOfMemory;
  ZYL_TRY(m_pPictureManagement->Initialize(device, subsets, m_thirdInstance));
  m_pRateControl = Make<SarnH264RateControl>(m_pResource.get());
  if (!m_pRateControl) return Status::OutOfMemory;
  ZYL_TRY(m_pRateControl->Initialize(device, subsets));
  m_pScheduler = Make<SarnTaskScheduler>(m_pResource.get(), m_pRing.get(), m_pOutputManager.get());
  m_pTaskPool = Make<SarnH264TaskPool>(m_pResource.get());
  return m_pScheduler && m_pTaskPool ? Status::Ok : Status::OutOfMemory;
}

void SarnH264Encoder::ReleasePipelineNodes(Device& device) {
  if (m_pParameterSet) m_pParameterSet->Release(device);
  const auto release = [&device](auto& pNode) {
    if (pNode) pNode->Release(device);
    pNode.reset();
  };
  release(m_pFormatConversion);
  release(m_pColourConversion);
  release(m_pPictureManagement);
  release(m_pRateControl);
  release(m_pScheduler);
  m_pTaskPool.reset();
  if (m_pResource) m_pResource->DestroyResources(device);
  m_pResource.reset();
}

Status SarnH264Encoder::BuildPipeline(Device& device) {
  const SarnConfig* pConfig = device.GetSarnConfig();
  ZYL_CHECK(
      m_pParameterSet && !m_pResource && !m_pPictureManagement && !m_pRateControl && !m_pScheduler && !m_pTaskPool,
      "State of pipeline nodes are not consistent.");
  if (!ZYL_CHECK(pConfig, "Invalid SARN config object.") || !m_pParameterSet || m_pResource) return Status::Fail;

  SarnH264ParameterSubsets subsets{};
  m_pParameterSet->GetParameterSubsets(&subsets);
  LogPipelineBuild(subsets);
  const SarnH264StaticSubset& s = subsets.staticSubset;
  const SarnEngine* pEngine = SelectSarnEngine(*pConfig, SarnCodec::H264);
  if (!pEngine) return Status::Fail;
  auto pResource = EngineResource::Create(*pEngine);
  if (!pResource) return Status::OutOfMemory;
  const uint32_t slots = pEngine->generation == SarnGeneration::Orva2 ? s.maxNumSliceOutputs : 1;
  // The feedback ring keeps one slot free; a picture that needs all of them would never be admitted.
  if (slots + 1 > pConfig->GetFeedbackRingSize()) return Status::InvalidArgument;
  pResource->SetPerPictureSlots(slots);
  pResource->SetPerPictureBytes(PerPictureBytes(s.alignedWidth, s.alignedHeight, pConfig->GetWorstCaseOutputCount()));
  pResource->SetThirdInstance(m_thirdInstance);
  ZYL_TRY(pResource->Initialize(device));
  m_pResource = std::move(pResource);

  Status status = CreatePipelineNodes(device, subsets);
  SarnTaskPtr pStart;
  if (status == Status::Ok) {
    m_pParameterSet->SetEncodeState(m_pResource.get());
    SarnPipelineNode* pFirst = m_pColourConversion   ? static_cast<SarnPipelineNode*>(m_pColourConversion.get())
                               : m_pFormatConversion ? static_cast<SarnPipelineNode*>(m_pFormatConversion.get())
                                                     : m_pPictureManagement.get();
    m_pParameterSet->Connect(pFirst);
    if (pFirst != m_pPictureManagement.get()) pFirst->Connect(m_pPictureManagement.get());
    m_pPictureManagement->Connect(m_pRateControl.get());
    m_pRateControl->Connect(m_pScheduler.get());
    pStart = m_pTaskPool->GetTask(device, SarnEncodeMode::Start);
    status = pStart ? m_pParameterSet->PushTask(device, pStart) : Status::OutOfMemory;
  }
  if (status != Status::Ok) {
    if (pStart && m_pTaskPool) m_pTaskPool->ReturnToPool(std::move(pStart), device);
    ReleasePipelineNodes(device);
    return status;
  }
  // The engine's clocks follow the macroblocks a second.
  const uint64_t rate = uint64_t{(s.alignedWidth + 15) / 16} * ((s.alignedHeight + 15) / 16) *
                        std::max(subsets.rateControlLayerInit[0].frameRateNumerator, 1u) /
                        std::max(subsets.rateControlLayerInit[0].frameRateDenominator, 1u);
  (void)m_pRing->RequireThroughput(device, static_cast<uint32_t>(std::min<uint64_t>(rate, UINT32_MAX)));
  return Status::Ok;
}

void SarnH264Encoder::DestroyPipeline(Device& device) {
  ZYL_CHECK(m_pParameterSet && m_pTaskPool && m_pPictureManagement && m_pRateControl && m_pScheduler,
            "State of pipeline nodes are not consistent.");
  if (m_pParameterSet && m_pParameterSet->GetResource()) (void)m_pParameterSet->Purge(device);
  if (m_pTaskPool && m_pScheduler) {
    SarnTaskPtr pEnd = m_pTaskPool->GetTask(device, SarnEncodeMode::End);
    if (ZYL_CHECK(pEnd, "Failed to get a task from pool.") && m_pScheduler->PushTask(device, pEnd) != Status::Ok) {
      m_pTaskPool->ReturnToPool(std::move(pEnd), device);
    }
    (void)m_pScheduler->Purge(device);
  }
  if (m_pRing) (void)m_pRing->ReleaseThroughput(device);
  ReleasePipelineNodes(device);
}

bool SarnH264Encoder::IsOutputParameter(uint32_t id) {
  return id == parameter::kOutputPicture || (m_pParameterSet && m_pParameterSet->IsOutputParameter({id}));
}

SarnParameterValue* SarnH264Encoder::FindOutputValue(uint32_t id) {
  const auto* pFound = std::ranges::find(kFirstOutputIds, id);
  return pFound == std::end(kFirstOutputIds) ? nullptr : &m_outputValues[pFound - std::begin(kFirstOutputIds)];
}

Result SarnH264Encoder::GetParameter(uint32_t id, SarnParameterValue* pValue) {
  if (!pValue || id >= parameter::kCount) return Result::InvalidArgument;
  if (!ZYL_CHECK(m_pParameterSet, "Invalid pointer.")) return Result::Failed;
  if (const SarnParameterValue* pStored = FindOutputValue(id)) {
    if (!m_outputValid) return Result::NothingReady;
    *pValue = *pStored;
    return Result::Ok;
  }
  return ToResult(m_pParameterSet->GetSARNParameter({id}, pValue));
}

Result SarnH264Encoder::SetParameter(uint32_t id, const SarnParameterValue* pValue) {
  if (!pValue || id >= parameter::kCount) return Result::InvalidArgument;
  if (!ZYL_CHECK(m_pParameterSet, "Invalid pointer.")) return Result::Failed;
  if (IsOutputParameter(id)) return Result::NotAllowedNow;
  return ToResult(m_pParameterSet->SetSARNParameter({id}, pValue));
}

Result SarnH264Encoder::GetParameterRangeMinMax(uint32_t id, bool second, SarnParameterValue* pFirst,
                                                SarnParameterValue* pSecond) {
  if (!pFirst || !pSecond || id >= parameter::kCount) return Result::InvalidArgument;
  if (!ZYL_CHECK(m_pParameterSet, "Invalid pointer.")) return Result::Failed;
  if (IsOutputParameter(id)) return Result::NotAllowedNow;
  return ToResult(m_pParameterSet->GetParameterRangeMinMax({id}, second, *pFirst, *pSecond));
}

Result SarnH264Encoder::GetParameterRangeValues(uint32_t id, bool second, uint32_t* pCount,
                                                SarnParameterValue* pValues) {
  if (!pCount || !pValues || id >= parameter::kCount) return Result::InvalidArgument;
  if (!ZYL_CHECK(m_pParameterSet, "Invalid pointer.")) return Result::Failed;
  if (IsOutputParameter(id)) return Result::NotAllowedNow;
  return ToResult(m_pParameterSet->GetParameterRangeValues({id}, second, *pCount, pValues));
}

bool SarnH264Encoder::IsParameterSupported(uint32_t id) {
  return id < parameter::kCount && ZYL_CHECK(m_pParameterSet, "Invalid pointer.") &&
         m_pParameterSet->HasParameter({id});
}

Result SarnH264Encoder::ApplySpeedQualityPreset(uint32_t preset) {
  if (!ZYL_CHECK(m_pParameterSet, "Invalid pointer.")) return Result::Failed;
  return ToResult(m_pParameterSet->ApplySpeedQualityPreset(preset));
}

Result SarnH264Encoder::GetSPS(void* pBuffer, uint32_t* pSize) {
  if (!ZYL_CHECK(m_pParameterSet, "Invalid pointer.")) return Result::Failed;
  SarnH264ParameterSubsets subsets{};
  m_pParameterSet->GetParameterSubsets(&subsets);
  return SarnH264PictureManagement::GenerateSPS(subsets, pBuffer, pSize, false) == Status::Ok ? Result::Ok
                                                                                              : Result::Failed;
}

Result SarnH264Encoder::GetPPS(void* pBuffer, uint32_t* pSize) {
  if (!ZYL_CHECK(m_pParameterSet, "Invalid pointer.")) return Result::Failed;
  SarnH264ParameterSubsets subsets{};
  m_pParameterSet->GetParameterSubsets(&subsets);
  return SarnH264PictureManagement::GeneratePPS(subsets, pBuffer, pSize, false) == Status::Ok ? Result::Ok
                                                                                              : Result::Failed;
}

Result SarnH264Encoder::SetVui(uint32_t group, const void* pRecord) {
  using h264_encode::VuiGroup;
  if (group > static_cast<uint32_t>(VuiGroup::Timing)) return Result::InvalidArgument;
  if (!ZYL_CHECK(m_pParameterSet, "Invalid pointer.")) return Result::Failed;
  if (!m_pParameterSet->IsInInitialState()) return Result::Failed;
  SarnH264StaticSubset& subset = m_pParameterSet->GetStaticSubset();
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

Result SarnH264Encoder::Encode(Device& device, uint32_t& taskId) {
  if (!m_pTaskPool || !m_pParameterSet) return Result::Failed;
  SarnTaskPtr pTask = m_pTaskPool->GetTask(device, SarnEncodeMode::Picture);
  if (!pTask) return Result::Failed;
  taskId = pTask->GetTaskId();
  if (m_pParameterSet->PushTask(device, pTask) == Status::Ok) return Result::Ok;
  if (pTask) m_pTaskPool->ReturnToPool(std::move(pTask), device);
  return Result::Failed;
}

void SarnH264Encoder::StoreOutput(const SarnOutputRecord& record) {
  using enum SarnValueType;
  m_outputValues = {Value(UInt, record.taskId),
                    Value(Pointer, reinterpret_cast<uintptr_t>(record.pData)),
                    Value(UInt, record.length),
                    Value(Bool, record.first != 0),
                    Value(Bool, record.last != 0),
                    Value(UInt, record.kind),
                    Value(Int, record.outputValueA),
                    Value(UInt, record.outputValueB),
                    Value(UInt, record.pictureKind),
                    Value(Bool, record.extrasPresent != 0),
                    Value(UInt, record.extrasPresent ? record.extraA : 0),
                    Value(UInt, record.extrasPresent ? record.extraB : 0)};
  m_outputValid = true;
}

Result SarnH264Encoder::GetNextOutput(Device& device) {
  if (m_state == h264_encode::State::Idle || !m_pScheduler) return Result::NothingReady;
  SarnOutputRecord record{};
  switch (m_pScheduler->GetNextOutput(device, record)) {
    case Status::Ok: StoreOutput(record); return Result::Ok;
    case Status::Busy: return Result::NothingReady;
    default: return Result::Failed;
  }
}

}  // namespace zyl
