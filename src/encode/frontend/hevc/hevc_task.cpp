/*
 * Packs one picture's engine commands from the decision that picture management left in the task,
 * and copies that decision into the output record.
 */
#include "encode/frontend/hevc/hevc_task.h"

#include "encode/backend/output_handler.h"
#include "runtime/memory.h"

namespace zyl {

Status SarnHevcTask::PackPicture(SarnHevcCommandPacker& packer, Surface& input) {
  const SarnHevcEncodeParam& parameters = GetEncodeParam();
  ZYL_TRY(PackExtraBuffers(packer, parameters.extras));
  // A reference slot of -1, for a picture without a reference, goes to the packer as 0xFFFFFFFF.
  const HevcEncodePictureRecord record{
      .pictureType = m_decision.pictureType,
      .reservedBytes = GetOutputHandler()->GetReservedBitstreamSize(),
      .pInput = &input,
      .inputSize = CalculatePictureBufferSize(&input),
      .referenceSlot = static_cast<uint32_t>(m_decision.referenceSlot),
      .currentSlot = m_decision.currentSlot,
  };
  return packer.PackEncodePicture(record);
}

void SarnHevcTask::AddTaskValues(SarnOutputRecord& record) const {
  record.outputValueA = static_cast<uint32_t>(m_decision.longTermMarkIndex);
  record.outputValueB = m_decision.longTermReferenceIndex;
  // Types 1 and 2 are both reported as 1, so the record only tells intra from the rest.
  record.pictureKind = m_decision.pictureType != 0 ? 1 : 0;
  const auto kind = static_cast<uint32_t>(m_decision.nalKind);
  // Kinds beyond BaseLayer are reported as 1, the same value as CRA.
  record.nalKind =
      kind == static_cast<uint32_t>(NalKind::Cra) || kind > static_cast<uint32_t>(NalKind::BaseLayer) ? 1 : kind;
}

SarnHevcTaskPool::~SarnHevcTaskPool() = default;

SarnTaskPtr SarnHevcTaskPool::CreateTask(Device&, SarnEncodeMode) { return Make<SarnHevcTask>(GetResource(), this); }

}  // namespace zyl
