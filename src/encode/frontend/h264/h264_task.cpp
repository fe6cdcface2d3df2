#include "encode/frontend/h264/h264_task.h"

#include "encode/backend/output_handler.h"
#include "encode/frontend/task_output.h"
#include "runtime/memory.h"

namespace zyl {
namespace {

constexpr SurfaceFormatId kFieldsStacked = SurfaceFormatId::Nv12Stacked;

// The word the client reads as the kind of picture: 0 IDR, 1 other intra, 2 inter.
uint32_t PictureWord(const SarnH264PictureRecord& record) { return record.sliceKind != 0 ? 2 : record.idr ? 0 : 1; }

}  // namespace

Status SarnH264Task::BeginTask(uint32_t taskId, SarnEncodeMode mode) {
  ZYL_TRY(SarnH264TaskBase::BeginTask(taskId, mode));
  m_handedOut[0] = m_handedOut[1] = false;
  if (mode != SarnEncodeMode::Start) return Status::Ok;
  SarnH264CommandPacker* pPacker = GetCommandPacker()->GetH264Interface();
  return pPacker ? pPacker->PackInitialize() : Status::Fail;
}

Status SarnH264Task::EndTask(Device& device) {
  switch (GetEncodeMode()) {
    case SarnEncodeMode::Start: break;
    case SarnEncodeMode::End: {
      SarnH264CommandPacker* pPacker = GetCommandPacker() ? GetCommandPacker()->GetH264Interface() : nullptr;
      if (!pPacker) return Status::Fail;
      ZYL_TRY(pPacker->PackClose());
      break;
    }
    case SarnEncodeMode::Picture: ZYL_TRY(FinalizeEncodeOperation()); break;
    default: return Status::Fail;
  }
  return SarnH264TaskBase::EndTask(device);
}

Status SarnH264Task::FinalizeEncodeOperation() {
  if (!ZYL_CHECK(GetPresentSubsets() & subset_bit::kEncodeParam, "Ending a task with insufficient parameters.")) {
    return Status::Fail;
  }
  SarnH264CommandPacker* pPacker = GetCommandPacker() ? GetCommandPacker()->GetH264Interface() : nullptr;
  if (!pPacker) return Status::Fail;
  const SarnH264EncodeParam& parameters = GetEncodeParam();
  const Surface* pInput = parameters.pInputPicture ? parameters.pInputPicture->GetSurface() : nullptr;
  // Without a conversion stage nothing has made a picture of a missing input.
  if (!ZYL_CHECK(pInput, "Invalid pointer.")) return Status::InvalidArgument;

  const auto size = [](bool present, const Surface* pSurface) {
    return present && pSurface ? CalculatePictureBufferSize(pSurface) : 0;
  };
  const auto present = [](const Surface* pSurface) { return pSurface ? 1u : 0u; };
  ZYL_TRY(pPacker->PackExtraOutputPicture(present(parameters.pParameter92), parameters.pParameter92,
                                          size(true, parameters.pParameter92)));
  ZYL_TRY(pPacker->PackExtraInputPicture(present(parameters.pParameter131), parameters.pParameter131,
                                         size(true, parameters.pParameter131)));
  ZYL_TRY(pPacker->PackExtraInputBuffer(present(parameters.pParameter105), parameters.pParameter105,
                                        size(true, parameters.pParameter105)));
  ZYL_TRY(pPacker->PackQpMap(parameters.parameter107, parameters.pParameter106,
                             size(parameters.parameter107 != 0, parameters.pParameter106)));
  ZYL_TRY(pPacker->PackExtraOutputBuffer(parameters.parameter130, parameters.pParameter129,
                                         size(parameters.parameter130 != 0, parameters.pParameter129)));

  const SarnH264PictureRecord& picture = m_picture;
  const uint32_t layout = parameters.fieldMode == 0 ? 0 : pInput->GetFormat() == kFieldsStacked ? 1 : 2;
  H264EncodePictureRecord record{.pictureType = picture.sliceKind,
                                 .reservedBytes = GetOutputHandler()->GetReservedBitstreamSize(),
                                 .pInput = const_cast<Surface*>(pInput),
                                 .inputSize = CalculatePictureBufferSize(pInput),
                                 .structure = parameters.fieldMode,
                                 .pictureControl = picture.poc,
                                 .fieldLayout = layout,
                                 .currentSlot = picture.currentSlot};
  // Words 7 to 21 of the picture record go on as they stand.
  const auto& first = picture.references[0];
  record.referenceSlot = static_cast<uint32_t>(first.slot);
  const uint32_t words[] = {first.sliceKind, first.longTerm, first.structure, first.poc};
  size_t at = 0;
  for (uint32_t word : words) record.further[at++] = word;
  for (size_t i = 1; i < picture.references.size(); ++i) {
    const auto& reference = picture.references[i];
    for (uint32_t word : {static_cast<uint32_t>(reference.slot), reference.sliceKind, reference.longTerm,
                          reference.structure, reference.poc}) {
      record.further[at++] = word;
    }
  }
  ZYL_TRY(pPacker->PackEncodePicture(record));
  return pPacker->PackEncode();
}

void SarnH264Task::AddTaskValues(SarnOutputRecord& record) const {
  record.outputValueA = static_cast<uint32_t>(m_picture.markedLongTermIndex);
  record.outputValueB = static_cast<uint16_t>(m_picture.longTermReferenceMask);
  record.pictureKind = PictureWord(m_picture);
}

SarnTaskOutput SarnH264Task::GetNextOutput(Device& device, SarnOutputRecord& record) {
  return HandOutNextPiece(*this, device, record, m_handedOut,
                          [this](SarnOutputRecord& piece) { AddTaskValues(piece); });
}

SarnTaskOutput SarnH264Task::DiscardNextOutput(Device& device) {
  SarnOutputRecord scratch{};
  return GetNextOutput(device, scratch);
}

SarnH264TaskPool::~SarnH264TaskPool() = default;

SarnTaskPtr SarnH264TaskPool::CreateTask(Device&, SarnEncodeMode) { return Make<SarnH264Task>(GetResource(), this); }

}  // namespace zyl
