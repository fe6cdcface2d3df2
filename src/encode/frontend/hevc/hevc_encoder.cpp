#include "encode/frontend/hevc/hevc_encoder.h"

#include <algorithm>
#include <cstring>

#include "core/config/encoder_configs.h"
#include "core/device.h"
#include "encode/backend/engine_resource.h"
#include "encode/frontend/hevc/hevc_task.h"
#include "encode/frontend/hevc/picture_management.h"
#include "platform/process.h"
#include "runtime/check.h"
#include "runtime/memory.h"
#include "runtime/telemetry.h"

namespace zyl {
namespace {

using encoder_channel::Result;
namespace parameter = hevc_encode::parameter;

constexpr uint32_t kOutputIds[] = {parameter::kOutputTaskId, parameter::kOutputData,   parameter::kOutputLength,
                                   parameter::kOutputFirst,  parameter::kOutputLast,   parameter::kOutputKind,
                                   parameter::kOutputValueA, parameter::kOutputValueB, parameter::kOutputPicture,
                                   parameter::kOutputNalKind};
constexpr uint32_t kMain10Selector = 1;

Result ToResult(SarnParamResult result) { return static_cast<Result>(result); }

// The build's record in the kernel log: the process, then the first words of the sequence's values.
void LogPipelineBuild(const SarnHevcParameterSubsets& subsets) {
  constexpr uint32_t kBuildRecordId = 4;
  constexpr size_t kSubsetWords = 45;
  static_assert(sizeof(subsets.staticSubset) >= 4 * kSubsetWords);
  std::array<uint32_t, 1 + kSubsetWords> words{platform::CurrentProcessId()};
  std::memcpy(&words[1], &subsets.staticSubset, 4 * kSubsetWords);
  (void)TelemetryLog::WriteRecord(TelemetryCategory::Encode, kBuildRecordId, std::as_bytes(std::span(words)));
}

SarnParameterValue Value(SarnValueType type, uint64_t value) { return {.type = type, .value = value}; }

}  // namespace

SarnHevcEncoder::SarnHevcEncoder() = default;

SarnHevcEncoder::~SarnHevcEncoder() {
  ZYL_CHECK(!m_pRing && !m_pParameterSet && !m_pResource && !m_pOutputManager, "Memory leak");
}

Status SarnHevcEncoder::Initialize(Device& device, uint32_t instance) {
  const SarnConfig* pConfig = device.GetSarnConfig();
  if (!ZYL_CHECK(pConfig, "Invalid pointer.")) return Status::Fail;
  if (!pConfig->GetCapabilities().hevc) return Status::NotSupported;

  m_pRing = Make<SarnCommandRing>();
  if (!m_pRing) return Status::OutOfMemory;
  m_pRing->SetInstance(instance);
  if (const Status status = m_pRing->Initialize(device); status != Status::Ok) {
    m_pRing.reset();
    return status;
  }
  m_thirdInstance = instance == 2;

  m_pParameterSet = Make<SarnHevcParameterSet>();
  Status status = m_pParameterSet ? m_pParameterSet->Initialize(device) : Status::OutOfMemory;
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

void SarnHevcEncoder::Release(Device& device) {
  if (m_state != hevc_encode::State::Idle || HasPipeline()) DestroyPipeline(device);
  // The worker may be waiting on the ring: it stops first.
  if (m_pOutputManager) m_pOutputManager->Stop();
  m_pOutputManager.reset();
  if (m_pParameterSet) m_pParameterSet->DestroyRanges(device);
  m_pParameterSet.reset();
  if (m_pRing) m_pRing->Release(device);
  m_pRing.reset();
}

uint32_t HevcThroughput(uint32_t width, uint32_t height, uint32_t numerator, uint32_t denominator) {
  if (numerator == 0 || denominator == 0) numerator = 30, denominator = 1;
  // The product needs 64 bits at 8K.
  const uint64_t units = uint64_t{(width + 63) / 64} * ((height + 63) / 64) * numerator * 16 / denominator;
  return static_cast<uint32_t>(std::min<uint64_t>(units, UINT32_MAX));
}

void SarnHevcEncoder::RequireThroughput(Device& device) {
  if (!m_pParameterSet || !m_pRing) return;
  const uint32_t units =
      HevcThroughput(m_pParameterSet->GetPictureWidth(), m_pParameterSet->GetPictureHeight(),
                     m_pParameterSet->GetFrameRateNumerator(), m_pParameterSet->GetFrameRateDenominator());
  (void)m_pRing->RequireThroughput(device, units);
}

Status SarnHevcEncoder::CreatePipelineNodes(Device& device, const SarnHevcParameterSubsets& subsets) {
  m_pPictureManagement = Make<SarnHevcPictureManagement>(m_pResource.get());
  if (!m_pPictureManagement) return Status::OutOfMemory;
  ZYL_TRY(m_pPictureManagement->Initialize(device, subsets));
  m_pRateControl = Make<SarnHevcRateControl>(m_pResource.get());
  if (!m_pRateControl) return Status::OutOfMemory;
  ZYL_TRY(m_pRateControl->Initialize(device, subsets));
  m_pScheduler = Make<SarnTaskScheduler>(m_pResource.get(), m_pRing.get(), m_pOutputManager.get());
  m_pTaskPool = Make<SarnHevcTaskPool>(m_pResource.get());
  return m_pScheduler && m_pTaskPool ? Status::Ok : Status::OutOfMemory;
}

void SarnHevcEncoder::ReleasePipelineNodes(Device& device) {
  if (m_pParameterSet) m_pParameterSet->Release(device);
  const auto release = [&device](auto& pNode) {
    if (pNode) pNode->Release(device);
    pNode.reset();
  };
  release(m_pPictureManagement);
  release(m_pRateControl);
  release(m_pScheduler);
  m_pTaskPool.reset();
  if (m_pResource) m_pResource->DestroyResources(device);
  m_pResource.reset();
}

Status SarnHevcEncoder::BuildPipeline(Device& device) {
  const SarnConfig* pConfig = device.GetSarnConfig();
  ZYL_CHECK(
      m_pParameterSet && !m_pResource && !m_pPictureManagement && !m_pRateControl && !m_pScheduler && !m_pTaskPool,
      "State of pipeline nodes are not consistent.");
  if (!ZYL_CHECK(pConfig, "Invalid SARN config object.") || !m_pParameterSet || m_pResource) return Status::Fail;

  SarnHevcParameterSubsets subsets{};
  m_pParameterSet->GetParameterSubsets(&subsets);
  LogPipelineBuild(subsets);
  const SarnHevcStaticSubset& s = subsets.staticSubset;
  const SarnEngine* pEngine = SelectSarnEngine(*pConfig, SarnCodec::Hevc);
  if (!pEngine) return Status::Fail;
  auto pResource = EngineResource::Create(*pEngine);
  if (!pResource) return Status::OutOfMemory;
  const uint32_t slots = pEngine->slotsFromParameters ? s.maxNumSliceOutputs : 1;
  // The feedback ring keeps one slot free; a picture that needs all of them would never be admitted.
  if (slots + 1 > pConfig->GetFeedbackRingSize()) return Status::InvalidArgument;
  pResource->SetPerPictureSlots(slots);
  pResource->SetPerPictureBytes(PerPictureBytes(s.alignedWidth, s.alignedHeight, pConfig->GetWorstCaseOutputCount(),
                                                s.outputColorBitDepth == kMain10Selector));
  pResource->SetThirdInstance(m_thirdInstance);
  ZYL_TRY(pResource->Initialize(device));
  m_pResource = std::move(pResource);

  Status status = CreatePipelineNodes(device, subsets);
  SarnTaskPtr pStart;
  if (status == Status::Ok) {
    m_pParameterSet->SetEncodeState(m_pResource.get());
    m_pParameterSet->Connect(m_pPictureManagement.get());
    m_pPictureManagement->Connect(m_pRateControl.get());
    m_pRateControl->Connect(m_pScheduler.get());
    pStart = m_pTaskPool->GetTask(device, SarnEncodeMode::Start);
    status = pStart ? m_pParameterSet->PushTask(device, pStart) : Status::OutOfMemory;
  }
  if (status != Status::Ok) {
    if (pStart && m_pTaskPool) m_pTaskPool->ReturnToPool(std::move(pStart), device);
    ReleasePipelineNodes(device);
  }
  return status;
}

void SarnHevcEncoder::DestroyPipeline(Device& device) {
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

bool SarnHevcEncoder::IsOutputParameter(uint32_t id) {
  return id == parameter::kOutputPicture || id == parameter::kOutputNalKind ||
         (m_pParameterSet && m_pParameterSet->IsOutputParameter({id}));
}

SarnParameterValue* SarnHevcEncoder::FindOutputValue(uint32_t id) {
  const auto* pFound = std::ranges::find(kOutputIds, id);
  return pFound == std::end(kOutputIds) ? nullptr : &m_outputValues[pFound - std::begin(kOutputIds)];
}

Result SarnHevcEncoder::GetParameter(uint32_t id, SarnParameterValue* pValue) {
  if (!pValue || id >= parameter::kCount) return Result::InvalidArgument;
  if (!ZYL_CHECK(m_pParameterSet, "Invalid pointer.")) return Result::Failed;
  if (const SarnParameterValue* pStored = FindOutputValue(id)) {
    if (!m_outputValid) return Result::NothingReady;
    *pValue = *pStored;
    return Result::Ok;
  }
  return ToResult(m_pParameterSet->GetSARNParameter({id}, pValue));
}

Result SarnHevcEncoder::SetParameter(uint32_t id, const SarnParameterValue* pValue) {
  if (!pValue || id >= parameter::kCount) return Result::InvalidArgument;
  if (!ZYL_CHECK(m_pParameterSet, "Invalid pointer.")) return Result::Failed;
  if (IsOutputParameter(id)) return Result::NotAllowedNow;
  return ToResult(m_pParameterSet->SetSARNParameter({id}, pValue));
}

Result SarnHevcEncoder::GetParameterRangeMinMax(uint32_t id, bool second, SarnParameterValue* pFirst,
                                                SarnParameterValue* pSecond) {
  if (!pFirst || !pSecond || id >= parameter::kCount) return Result::InvalidArgument;
  if (!ZYL_CHECK(m_pParameterSet, "Invalid pointer.")) return Result::Failed;
  if (IsOutputParameter(id)) return Result::NotAllowedNow;
  return ToResult(m_pParameterSet->GetParameterRangeMinMax({id}, second, *pFirst, *pSecond));
}

Result SarnHevcEncoder::GetParameterRangeValues(uint32_t id, bool second, uint32_t* pCount,
                                                SarnParameterValue* pValues) {
  if (!pCount || !pValues || id >= parameter::kCount) return Result::InvalidArgument;
  if (!ZYL_CHECK(m_pParameterSet, "Invalid pointer.")) return Result::Failed;
  if (IsOutputParameter(id)) return Result::NotAllowedNow;
  return ToResult(m_pParameterSet->GetParameterRangeValues({id}, second, *pCount, pValues));
}

bool SarnHevcEncoder::IsParameterSupported(uint32_t id) {
  return id < parameter::kCount && ZYL_CHECK(m_pParameterSet, "Invalid pointer.") &&
         m_pParameterSet->HasParameter({id});
}

Result SarnHevcEncoder::ApplySpeedQualityPreset(uint32_t preset) {
  if (!ZYL_CHECK(m_pParameterSet, "Invalid pointer.")) return Result::Failed;
  return ToResult(m_pParameterSet->ApplySpeedQualityPreset(preset));
}

Result SarnHevcEncoder::GetVPS(void* pBuffer, uint32_t* pSize) {
  if (!ZYL_CHECK(m_pParameterSet, "Invalid pointer.")) return Result::Failed;
  SarnHevcParameterSubsets subsets{};
  m_pParameterSet->GetParameterSubsets(&subsets);
  return SarnHevcPictureManagement::GenerateVPS(subsets, pBuffer, pSize, false) == Status::Ok ? Result::Ok
                                                                                              : Result::Failed;
}

Result SarnHevcEncoder::GetSPS(void* pBuffer, uint32_t* pSize) {
  if (!ZYL_CHECK(m_pParameterSet, "Invalid pointer.")) return Result::Failed;
  SarnHevcParameterSubsets subsets{};
  m_pParameterSet->GetParameterSubsets(&subsets);
  return SarnHevcPictureManagement::GenerateSPS(subsets, pBuffer, pSize, false) == Status::Ok ? Result::Ok
                                                                                              : Result::Failed;
}

Result SarnHevcEncoder::GetPPS(Device& device, void* pBuffer, uint32_t* pSize) {
  if (!ZYL_CHECK(m_pParameterSet, "Invalid pointer.")) return Result::Failed;
  const SarnConfig* pConfig = device.GetSarnConfig();
  if (!ZYL_CHECK(pConfig, "Invalid pointer.")) return Result::Failed;
  SarnHevcParameterSubsets subsets{};
  m_pParameterSet->GetParameterSubsets(&subsets);
  const bool thirdGeneration = pConfig->GetCapabilities().orva3;
  return SarnHevcPictureManagement::GeneratePPS(subsets, subsets.rateControlSessionInit, thirdGeneration, pBuffer,
                                                pSize, false) == Status::Ok
             ? Result::Ok
             : Result::Failed;
}

Result SarnHevcEncoder::SetVui(uint32_t group, const void* pRecord) {
  using hevc_encode::VuiGroup;
  if (group > static_cast<uint32_t>(VuiGroup::Timing)) return Result::InvalidArgument;
  if (!ZYL_CHECK(m_pParameterSet, "Invalid pointer.")) return Result::Failed;
  if (!m_pParameterSet->IsInInitialState()) return Result::Failed;
  SarnHevcStaticSubset& subset = m_pParameterSet->GetStaticSubset();
  SarnHevcVuiGroups groups = ReadVui(subset);
  const auto store = [pRecord](auto& stored) {
    stored.present = pRecord != nullptr;
    if (pRecord) std::memcpy(&stored.words, pRecord, sizeof stored.words);
  };
  switch (VuiGroup{group}) {
    case VuiGroup::AspectRatio: store(groups.aspectRatio); break;
    case VuiGroup::Overscan: store(groups.overscan); break;
    case VuiGroup::VideoSignal: store(groups.videoSignal); break;
    case VuiGroup::ChromaLocation: store(groups.chromaLocation); break;
    case VuiGroup::DisplayWindow: store(groups.displayWindow); break;
    case VuiGroup::Timing: store(groups.timing); break;
  }
  WriteVui(subset, groups);
  return Result::Ok;
}

Result SarnHevcEncoder::SetSei(uint32_t kind, const void* pRecord, uint32_t repeat) {
  using hevc_encode::SeiKind;
  if (kind > static_cast<uint32_t>(SeiKind::ContentLightLevel) || repeat > 1) return Result::InvalidArgument;
  if (!ZYL_CHECK(m_pParameterSet, "Invalid pointer.")) return Result::Failed;
  if (!pRecord) return Result::Ok;
  // Mode 1 goes with the next picture, mode 2 with every IDR picture.
  const uint32_t mode = repeat == 0 ? 1 : 2;
  SarnHevcSeiParam& sei = m_pParameterSet->GetSeiParam();
  if (SeiKind{kind} == SeiKind::MasteringDisplayColourVolume) {
    std::memcpy(sei.firstBlock.data(), pRecord, sei.firstBlock.size());
    sei.firstBlockMode = mode;
  } else {
    std::memcpy(sei.secondBlock.data(), pRecord, sei.secondBlock.size());
    sei.secondBlockMode = mode;
  }
  return Result::Ok;
}

Result SarnHevcEncoder::Encode(Device& device, uint32_t& taskId) {
  if (!m_pTaskPool || !m_pParameterSet) return Result::Failed;
  SarnTaskPtr pTask = m_pTaskPool->GetTask(device, SarnEncodeMode::Picture);
  if (!pTask) return Result::Failed;
  taskId = pTask->GetTaskId();
  if (m_pParameterSet->PushTask(device, pTask) == Status::Ok) return Result::Ok;
  if (pTask) m_pTaskPool->ReturnToPool(std::move(pTask), device);
  return Result::Failed;
}

void SarnHevcEncoder::StoreOutput(const SarnOutputRecord& record) {
  using enum SarnValueType;
  constexpr uint32_t kIntraWord = 1, kInterWord = 2;
  m_outputValues = {Value(UInt, record.taskId),
                    Value(Pointer, reinterpret_cast<uintptr_t>(record.pData)),
                    Value(UInt, record.length),
                    Value(Bool, record.first != 0),
                    Value(Bool, record.last != 0),
                    Value(UInt, record.kind),
                    Value(Int, record.outputValueA),
                    Value(UInt, record.outputValueB),
                    Value(UInt, record.pictureKind == 0 ? kIntraWord : kInterWord),
                    Value(UInt, record.nalKind <= static_cast<uint32_t>(NalKind::BaseLayer) ? record.nalKind + 1 : 2)};
  m_outputValid = true;
}

Result SarnHevcEncoder::GetNextOutput(Device& device) {
  if (m_state == hevc_encode::State::Idle || !m_pScheduler) return Result::NothingReady;
  SarnOutputRecord record{};
  switch (m_pScheduler->GetNextOutput(device, record)) {
    case Status::Ok: StoreOutput(record); return Result::Ok;
    case Status::Busy: return Result::NothingReady;
    default: return Result::Failed;
  }
}

}  // namespace zyl
