/*
 * Carries one picture's decisions from picture management to the engine and to the client. The
 * record stored by SetPictureRecord is packed by PackPicture into the encode package, after the
 * extra buffers, and read again by AddTaskValues for the output words, so it must be set before
 * either runs.
 */
#include "encode/frontend/h264/h264_task.h"

#include "encode/backend/output_handler.h"
#include "runtime/memory.h"

namespace zyl {
namespace {

constexpr SurfaceFormatId kFieldsStacked = SurfaceFormatId::Nv12Stacked;

// The word the client reads as the kind of picture: 0 IDR, 1 other intra, 2 inter.
uint32_t PictureWord(const SarnH264PictureRecord& record) { return record.sliceKind != 0 ? 2 : record.idr ? 0 : 1; }

}  // namespace

Status SarnH264Task::PackPicture(SarnH264CommandPacker& packer, Surface& input) {
  const SarnH264EncodeParam& parameters = GetEncodeParam();
  ZYL_TRY(PackExtraBuffers(packer, parameters.extras));

  const SarnH264PictureRecord& picture = m_picture;
  // 0 for frames, 1 for fields in the stacked format, 2 for fields in any other format.
  const uint32_t layout = parameters.fieldMode == 0 ? 0 : input.GetFormat() == kFieldsStacked ? 1 : 2;
  H264EncodePictureRecord record{.pictureType = picture.sliceKind,
                                 .reservedBytes = GetOutputHandler()->GetReservedBitstreamSize(),
                                 .pInput = &input,
                                 .inputSize = CalculatePictureBufferSize(&input),
                                 .structure = parameters.fieldMode,
                                 .pictureControl = picture.poc,
                                 .fieldLayout = layout,
                                 .currentSlot = picture.currentSlot};
  // Words 7 to 21 of the picture record go on as they stand.
  const auto& first = picture.references[0];
  // The first reference's slot has a field of its own, so only its other four words open
  // record.further; each later reference adds five. Three references make 4 + 2 * 5 = 14 words.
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
  return packer.PackEncodePicture(record);
}

void SarnH264Task::AddTaskValues(SarnOutputRecord& record) const {
  // Without a long-term marking the index is -1, which goes out as 0xFFFFFFFF. The mask keeps its
  // low 16 bits.
  record.outputValueA = static_cast<uint32_t>(m_picture.markedLongTermIndex);
  record.outputValueB = static_cast<uint16_t>(m_picture.longTermReferenceMask);
  record.pictureKind = PictureWord(m_picture);
}

SarnH264TaskPool::~SarnH264TaskPool() = default;

SarnTaskPtr SarnH264TaskPool::CreateTask(Device&, SarnEncodeMode) { return Make<SarnH264Task>(GetResource(), this); }

}  // namespace zyl
