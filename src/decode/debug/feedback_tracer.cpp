/*
 * Copies the data of a picture into a table entry found by its decode target. The first
 * TracePicture call for a target creates the entry, later ones add to it, and TraceFeedback fills
 * in the last part and releases it.
 */
#include "decode/debug/feedback_tracer.h"

#include "runtime/check.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

// Returns the number of bytes copied, so a 5 MiB bitstream is recorded with a size of 4,194,304.
uint32_t CopyWhatFits(std::span<std::byte> area, std::span<const std::byte> bytes) {
  const size_t size = std::min(area.size(), bytes.size());
  std::ranges::copy(bytes.first(size), area.begin());
  return Low32(size);
}

}  // namespace

void KESTOFeedbackTracer::TracePicture(const Surface* pTarget, uint32_t frame, Trace kind,
                                       std::span<const std::byte> bytes) {
  if (!ZYL_CHECK(pTarget, "Should not lookup NULL pTarget in stats table")) return;
  PictureInfo* pPicture = m_pictures.Lookup(pTarget);
  if (!pPicture) {
    pPicture = &m_pictures.New(pTarget);
    pPicture->frame = frame;
  }
  if (kind == Trace::Message) {
    CopyWhatFits(pPicture->message, bytes);
  } else {
    pPicture->bitstreamSize = CopyWhatFits(pPicture->bitstream, bytes);
  }
}

void KESTOFeedbackTracer::TraceFeedback(const Surface* pTarget, std::span<const std::byte> bytes) {
  PictureInfo* pPicture = m_pictures.Lookup(pTarget);
  // Feedback for a target that was not traced is dropped.
  if (!pPicture) return;
  CopyWhatFits(pPicture->feedback, bytes);
  m_pictures.Remove(pTarget);
}

}  // namespace zyl
