#include "encode/frontend/hevc/hevc_task.h"

#include "encode/backend/output_handler.h"
#include "encode/frontend/task_output.h"
#include "runtime/memory.h"

namespace zyl {

Status SarnHevcTask::BeginTask(uint32_t taskId, SarnEncodeMode mode) {
  ZYL_TRY(SarnHevcTaskBase::BeginTask(taskId, mode));
  m_handedOut[0] = m_handedOut[1] = false;
  if (mode != SarnEncodeMode::Start) return Status::Ok;
  SarnHevcCommandPacker* pPacker = GetCommandPacker()->GetHevcInterface();
  return pPacker ? pPacker->PackInitialize() : Status::Fail;
}

Status SarnHevcTask::EndTask(Device& device) {
  switch (GetEncodeMode()) {
    case SarnEncodeMode::Start: break;
    case SarnEncodeMode::End: {
      SarnHevcCommandPacker* pPacker = GetCommandPacker() ? GetCommandPacker()->GetHevcInterface() : nullptr;
      if (!pPacker) return Status::Fail;
      ZYL_TRY(pPacker->PackClose());
      break;
    }
    case SarnEncodeMode::Picture: ZYL_TRY(FinalizeEncodeOperation()); break;
    default: return Status::Fail;
  }
  return SarnHevcTaskBase::EndTask(device);
}

Status SarnHevcTask::FinalizeEncodeOperation() {
  if (!ZYL_CHECK(GetPresentSubsets() & subset_bit::kEncodeParam, "Ending a task with insufficient parameters.")) {
    return Status::Fail;
  }
  SarnHevcCommandPacker* pPacker = GetCommandPacker() ? GetCommandPacker()->GetHevcInterface() : nullptr;
  if (!pPacker) return Status::Fail;
  const SarnHevcEncodeParam& parameters = GetEncodeParam();
  Surface* pInput = parameters.pInputPicture ? parameters.pInputPicture->GetSurface() : nullptr;
  // Without a conversion stage nothing has made a picture of a missing input.
  if (!ZYL_CHECK(pInput, "Invalid pointer.")) return Status::InvalidArgument;

  const auto size = [](bool present, const Surface* pSurface) {
    return present && pSurface ? CalculatePictureBufferSize(pSurface) : 0;
  };
  const auto present = [](const Surface* pSurface) { return pSurface ? 1u : 0u; };
  ZYL_TRY(pPacker->PackExtraOutputPicture(present(parameters.pParameter96), parameters.pParameter96,
                                          size(true, parameters.pParameter96)));
  ZYL_TRY(pPacker->PackExtraInputPicture(present(parameters.pParameter131), parameters.pParameter131,
                                         size(true, parameters.pParameter131)));
  ZYL_TRY(pPacker->PackExtraInputBuffer(present(parameters.pParameter109), parameters.pParameter109,
                                        size(true, parameters.pParameter109)));
  ZYL_TRY(pPacker->PackQpMap(parameters.qpMapMode, parameters.pParameter111,
                             size(parameters.qpMapMode != 0, parameters.pParameter111)));
  ZYL_TRY(pPacker->PackExtraOutputBuffer(parameters.parameter130, parameters.pParameter129,
                                         size(parameters.parameter130 != 0, parameters.pParameter129)));
  const HevcEncodePictureRecord record{
      .pictureType = m_decision.pictureType,
      .reservedBytes = GetOutputHandler()->GetReservedBitstreamSize(),
      .pInput = pInput,
      .inputSize = CalculatePictureBufferSize(pInput),
      .referenceSlot = static_cast<uint32_t>(m_decision.referenceSlot),
      .currentSlot = m_decision.currentSlot,
  };
  ZYL_TRY(pPacker->PackEncodePicture(record));
  return pPacker->PackEncode();
}

void SarnHevcTask::AddTaskValues(SarnOutputRecord& record) const {
  record.outputValueA = static_cast<uint32_t>(m_decision.longTermMarkIndex);
  record.outputValueB = m_decision.longTermReferenceIndex;
  record.pictureKind = m_decision.pictureType != 0 ? 1 : 0;
  const auto kind = static_cast<uint32_t>(m_decision.nalKind);
  record.nalKind =
      kind == static_cast<uint32_t>(NalKind::Cra) || kind > static_cast<uint32_t>(NalKind::BaseLayer) ? 1 : kind;
}

SarnTaskOutput SarnHevcTask::GetNextOutput(Device& device, SarnOutputRecord& record) {
  return HandOutNextPiece(*this, device, record, m_handedOut,
                          [this](SarnOutputRecord& piece) { AddTaskValues(piece); });
}

SarnTaskOutput SarnHevcTask::DiscardNextOutput(Device& device) {
  SarnOutputRecord scratch{};
  return GetNextOutput(device, scratch);
}

SarnHevcTaskPool::~SarnHevcTaskPool() = default;

SarnTaskPtr SarnHevcTaskPool::CreateTask(Device&, SarnEncodeMode) { return Make<SarnHevcTask>(GetResource(), this); }

}  // namespace zyl
