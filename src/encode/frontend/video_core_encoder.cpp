#include "encode/frontend/video_core_encoder.h"

#include <algorithm>
#include <cstring>

#include "core/config/encoder_configs.h"
#include "core/device.h"
#include "encode/backend/engine_resource.h"
#include "platform/process.h"
#include "runtime/check.h"
#include "runtime/memory.h"
#include "runtime/telemetry.h"

namespace zyl {
namespace {

using Result = encoder_channel::Result;

// Every id of both codecs' parameters is below.
constexpr uint32_t kParameterCount = 133;

// The kinds of the session notices.
constexpr uint32_t kSessionOpened = 1;
constexpr uint32_t kSessionClosed = 2;

Result ToResult(SarnParamResult result) { return static_cast<Result>(result); }

}  // namespace

SarnVideoCoreEncoder::SarnVideoCoreEncoder(std::span<const uint32_t> outputIds) : m_outputIds(outputIds) {
  ZYL_CHECK(outputIds.size() > kCommonOutputValues && outputIds.size() <= kMaxOutputValues, "Invalid parameter.");
}

SarnVideoCoreEncoder::~SarnVideoCoreEncoder() {
  ZYL_CHECK(!m_pRing && !m_pParameterSet && !m_pResource && !m_pOutputManager, "Memory leak");
}

Status SarnVideoCoreEncoder::Open(Device& device, uint32_t instance, bool EncodeCapabilities::*codes) {
  const SarnConfig* pConfig = device.GetSarnConfig();
  if (!ZYL_CHECK(pConfig, "Invalid pointer.")) return Status::Fail;
  if (!(pConfig->GetCapabilities().*codes)) return Status::NotSupported;
  m_pRing = Make<SarnCommandRing>();
  if (!m_pRing) return Status::OutOfMemory;
  m_pRing->SetInstance(instance);
  if (const Status status = m_pRing->Initialize(device); status != Status::Ok) {
    m_pRing.reset();
    return status;
  }
  m_thirdInstance = instance == 2;

  Status status = CreateParameterSet(device, m_pParameterSet);
  if (status == Status::Ok && m_notification.pFunction) {
    m_pOutputManager = Make<SarnOutputManager>(*m_pRing, m_notification);
    status = m_pOutputManager && m_pOutputManager->Start(pConfig->GetFeedbackRingSize()) == Status::Ok
                 ? Status::Ok
                 : Status::OutOfMemory;
  }
  if (status != Status::Ok) {
    if (m_pOutputManager) m_pOutputManager->Stop();
    m_pOutputManager.reset();
    if (m_pParameterSet) m_pParameterSet->DestroyRanges(device);
    m_pParameterSet.reset();
    m_pRing->Release(device);
    m_pRing.reset();
  }
  return status;
}

void SarnVideoCoreEncoder::NotifySessionOpened(uint32_t width, uint32_t height) {
  if (m_pRing) m_pRing->SetWorkloadInfo({.kind = kSessionOpened, .width = width, .height = height});
}

void SarnVideoCoreEncoder::Release(Device& device) {
  constexpr uint32_t kNoSize = 0xFFFF;
  if (m_pRing) m_pRing->SetWorkloadInfo({.kind = kSessionClosed, .width = kNoSize, .height = kNoSize});
  if (m_state != kIdle || HasPipeline()) DestroyPipeline(device);
  // The worker may be waiting on the ring: it stops first.
  if (m_pOutputManager) m_pOutputManager->Stop();
  m_pOutputManager.reset();
  if (m_pParameterSet) m_pParameterSet->DestroyRanges(device);
  m_pParameterSet.reset();
  if (m_pRing) m_pRing->Release(device);
  m_pRing.reset();
}

const SarnConfig* SarnVideoCoreEncoder::BeginPipeline(Device& device) {
  const SarnConfig* pConfig = device.GetSarnConfig();
  ZYL_CHECK(m_pParameterSet && !m_pResource && !m_pConversion && !m_pPictureManagement && !m_pRateControl &&
                !m_pScheduler && !m_pTaskPool,
            "State of pipeline nodes are not consistent.");
  if (!ZYL_CHECK(pConfig, "Invalid SARN config object.") || !m_pParameterSet || m_pResource) return nullptr;
  return pConfig;
}

Status SarnVideoCoreEncoder::OpenResource(Device& device, const SarnEngine& engine, uint32_t slots, uint32_t bytes) {
  const SarnConfig& config = *device.GetSarnConfig();
  auto pResource = EngineResource::Create(engine);
  if (!pResource) return Status::OutOfMemory;
  // The feedback ring keeps one slot free; a picture that needs all of them would never be admitted.
  if (slots + 1 > config.GetFeedbackRingSize()) return Status::InvalidArgument;
  pResource->SetPerPictureSlots(slots);
  pResource->SetPerPictureBytes(bytes);
  pResource->SetThirdInstance(m_thirdInstance);
  ZYL_TRY(pResource->Initialize(device));
  m_pResource = std::move(pResource);
  return Status::Ok;
}

Status SarnVideoCoreEncoder::StartPipeline(Device& device, Status created, uint32_t engineOption) {
  Status status = created;
  SarnTaskPtr pStart;
  if (status == Status::Ok) {
    m_pParameterSet->SetEncodeState(m_pResource.get());
    if (m_pConversion) {
      m_pParameterSet->Connect(m_pConversion.get());
      m_pConversion->Connect(m_pPictureManagement.get());
    } else {
      m_pParameterSet->Connect(m_pPictureManagement.get());
    }
    m_pPictureManagement->Connect(m_pRateControl.get());
    m_pRateControl->Connect(m_pScheduler.get());
    m_pRing->SetSchedulerFlag(engineOption != 0);
    pStart = m_pTaskPool->GetTask(device, SarnEncodeMode::Start);
    status = pStart ? m_pParameterSet->PushTask(device, pStart) : Status::OutOfMemory;
  }
  if (status != Status::Ok) {
    if (pStart && m_pTaskPool) m_pTaskPool->ReturnToPool(std::move(pStart), device);
    ReleasePipelineNodes(device);
  }
  return status;
}

void SarnVideoCoreEncoder::ReleasePipelineNodes(Device& device) {
  if (m_pParameterSet) m_pParameterSet->Release(device);
  const auto release = [&device](auto& pNode) {
    if (pNode) pNode->Release(device);
    pNode.reset();
  };
  release(m_pConversion);
  release(m_pPictureManagement);
  release(m_pRateControl);
  release(m_pScheduler);
  m_pTaskPool.reset();
  if (m_pResource) m_pResource->DestroyResources(device);
  m_pResource.reset();
}

void SarnVideoCoreEncoder::DestroyPipeline(Device& device) {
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

void SarnVideoCoreEncoder::LogPipelineBuild(uint32_t recordId, std::span<const std::byte> sequence) {
  constexpr size_t kMaxWords = 64;
  std::array<uint32_t, 1 + kMaxWords> words{platform::CurrentProcessId()};
  const size_t count = std::min(sequence.size() / 4, kMaxWords);
  std::memcpy(&words[1], sequence.data(), 4 * count);
  (void)TelemetryLog::WriteRecord(TelemetryCategory::Encode, recordId,
                                  std::as_bytes(std::span(words).first(1 + count)));
}

bool SarnVideoCoreEncoder::IsOutputParameter(uint32_t id) {
  return std::ranges::find(m_outputIds, id) != m_outputIds.end() ||
         (m_pParameterSet && m_pParameterSet->IsOutputParameter({id}));
}

SarnParameterValue* SarnVideoCoreEncoder::FindOutputValue(uint32_t id) {
  const auto pFound = std::ranges::find(m_outputIds, id);
  return pFound == m_outputIds.end() ? nullptr : &m_outputValues[pFound - m_outputIds.begin()];
}

Result SarnVideoCoreEncoder::GetParameter(uint32_t id, SarnParameterValue* pValue) {
  if (!pValue || id >= kParameterCount) return Result::InvalidArgument;
  if (!ZYL_CHECK(m_pParameterSet, "Invalid pointer.")) return Result::Failed;
  if (const SarnParameterValue* pStored = FindOutputValue(id)) {
    if (!m_outputValid) return Result::NothingReady;
    *pValue = *pStored;
    return Result::Ok;
  }
  // Every output value is stored here; the parameter set holds none of them.
  ZYL_CHECK(!IsOutputParameter(id), "Output parameter is not handled properly.");
  return ToResult(m_pParameterSet->GetSARNParameter({id}, pValue));
}

Result SarnVideoCoreEncoder::SetParameter(uint32_t id, const SarnParameterValue* pValue) {
  if (!pValue || id >= kParameterCount) return Result::InvalidArgument;
  if (!ZYL_CHECK(m_pParameterSet, "Invalid pointer.")) return Result::Failed;
  if (IsOutputParameter(id)) return Result::NotAllowedNow;
  return ToResult(m_pParameterSet->SetSARNParameter({id}, pValue));
}

Result SarnVideoCoreEncoder::GetParameterRangeMinMax(uint32_t id, bool second, SarnParameterValue* pFirst,
                                                     SarnParameterValue* pSecond) {
  if (!pFirst || !pSecond || id >= kParameterCount) return Result::InvalidArgument;
  if (!ZYL_CHECK(m_pParameterSet, "Invalid pointer.")) return Result::Failed;
  if (IsOutputParameter(id)) return Result::NotAllowedNow;
  return ToResult(m_pParameterSet->GetParameterRangeMinMax({id}, second, *pFirst, *pSecond));
}

Result SarnVideoCoreEncoder::GetParameterRangeValues(uint32_t id, bool second, uint32_t* pCount,
                                                     SarnParameterValue* pValues) {
  if (!pCount || !pValues || id >= kParameterCount) return Result::InvalidArgument;
  if (!ZYL_CHECK(m_pParameterSet, "Invalid pointer.")) return Result::Failed;
  if (IsOutputParameter(id)) return Result::NotAllowedNow;
  return ToResult(m_pParameterSet->GetParameterRangeValues({id}, second, *pCount, pValues));
}

bool SarnVideoCoreEncoder::IsParameterSupported(uint32_t id) {
  return id < kParameterCount && ZYL_CHECK(m_pParameterSet, "Invalid pointer.") && m_pParameterSet->HasParameter({id});
}

Result SarnVideoCoreEncoder::ApplySpeedQualityPreset(uint32_t preset) {
  if (!ZYL_CHECK(m_pParameterSet, "Invalid pointer.")) return Result::Failed;
  return ToResult(m_pParameterSet->ApplySpeedQualityPreset(preset));
}

Result SarnVideoCoreEncoder::Encode(Device& device, uint32_t& taskId) {
  if (!m_pTaskPool || !m_pParameterSet) return Result::Failed;
  SarnTaskPtr pTask = m_pTaskPool->GetTask(device, SarnEncodeMode::Picture);
  if (!pTask) return Result::Failed;
  taskId = pTask->GetTaskId();
  if (m_pParameterSet->PushTask(device, pTask) == Status::Ok) return Result::Ok;
  if (pTask) m_pTaskPool->ReturnToPool(std::move(pTask), device);
  return Result::Failed;
}

void SarnVideoCoreEncoder::StoreOutput(const SarnOutputRecord& record) {
  using enum SarnValueType;
  const std::span<SarnParameterValue> values = std::span(m_outputValues).first(m_outputIds.size());
  values[0] = Value(UInt, record.taskId);
  values[1] = Value(Pointer, reinterpret_cast<uintptr_t>(record.pData));
  values[2] = Value(UInt, record.length);
  values[3] = Value(Bool, record.first != 0);
  values[4] = Value(Bool, record.last != 0);
  values[5] = Value(UInt, record.kind);
  values[6] = Value(Int, record.outputValueA);
  values[7] = Value(UInt, record.outputValueB);
  StoreCodecOutput(record, values.subspan(kCommonOutputValues));
  m_outputValid = true;
}

Result SarnVideoCoreEncoder::GetNextOutput(Device& device) {
  if (m_state == kIdle || !m_pScheduler) return Result::NothingReady;
  SarnOutputRecord record{};
  switch (m_pScheduler->GetNextOutput(device, record)) {
    case Status::Ok: StoreOutput(record); return Result::Ok;
    case Status::Busy: return Result::NothingReady;
    default: return Result::Failed;
  }
}

}  // namespace zyl
