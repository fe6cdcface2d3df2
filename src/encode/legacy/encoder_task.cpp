/*
 * Gathers the buffer slots of one engine command and later turns the engine's feedback entry into
 * an output for the client. The owner sets the type and the slots, Submit passes the present slots
 * to the command ring, and GetOutput reads the feedback words once the engine has written them.
 * TakePiece finds the bitstream bytes, which are then compacted and refilled in place. Reset
 * clears the instance number that GetOutput needs, so the output has to be taken first.
 */
#include "encode/legacy/encoder_task.h"

#include <cstring>

#include "encode/framework/bitstream_pieces.h"
#include "encode/legacy/picture_pool.h"
#include "runtime/check.h"

namespace zyl {
namespace {

// Stuffing of up to 16 bytes stays as the engine wrote it; from 17 on, GetOutput rewrites it as a
// filler unit.
constexpr uint32_t kStuffingLeftAlone = 16;
constexpr uint32_t kSections = 4;
constexpr uint32_t kAloneMark = 4;
constexpr uint32_t kPictureRecordAloneWord = 16;
// In H.264 the low five bits of this header byte are the NAL unit type, here 12, filler data.
constexpr uint8_t kH264FillerHeader[] = {0x0C};

uint32_t OutputStatusOf(uint32_t feedback) {
  switch (feedback) {
    case 0: return 1;
    case 1: return 4;
    case 2: return 6;
    case 3: return 5;
    case lanth_feedback::kRejected: return 3;
    default: return 2;
  }
}

// The engine's picture types 0 to 3 are P, B, I and IDR.
uint32_t PictureTypeOf(uint32_t feedback) {
  constexpr uint32_t kTypes[] = {3, 4, 2, 1};
  return feedback < std::size(kTypes) ? kTypes[feedback] : 0;
}

}  // namespace

LANTHEncoderTask::LANTHEncoderTask(LANTHCommandRing& ring, std::span<uint8_t> feedbackEntry,
                                   const LanthBitstreamView& bitstream, uint8_t copiedBy)
    : m_ring(ring), m_feedback(feedbackEntry), m_bitstream(bitstream), m_copiedBy(copiedBy) {}

// A word beyond the entry reads as 0, so an empty entry looks like a task without output. The
// 64-bit sum keeps a large index from wrapping past the test.
uint32_t LANTHEncoderTask::Feedback(uint32_t word) const {
  uint32_t value = 0;
  if (uint64_t{word} * 4 + 4 <= m_feedback.size()) std::memcpy(&value, m_feedback.data() + word * 4, 4);
  return value;
}

LanthStatus LANTHEncoderTask::SetBuffer(Device&, uint32_t index, const LanthBuffer* pEntry) {
  if (!pEntry || index >= kLanthBufferSlots) return LanthStatus::Fail;
  LanthBuffer entry = *pEntry;
  const LanthSlotRule& rule = kLanthSlotRules[index];
  // When the slot's rule matches m_copiedBy, the record is copied to its fixed place in m_copies
  // and the slot points there. Otherwise the caller's pointer is kept and must stay valid until
  // the task is submitted.
  if (rule.content == LanthSlotContent::Record && (rule.copiedBy & m_copiedBy)) {
    if (!entry.pRecord) return LanthStatus::Fail;
    uint8_t* pCopy = m_copies.data() + kLanthRecordOffsets[index];
    std::memcpy(pCopy, entry.pRecord, rule.recordBytes);
    entry.pRecord = pCopy;
  }
  m_slots[index] = entry;
  return LanthStatus::Ok;
}

bool LANTHEncoderTask::IsReadyToSubmit() const {
  using enum LanthTaskType;
  switch (m_type) {
    case CreateSession: return Has(lanth_slot::kSession);
    case DestroySession:
    case Replay: return true;
    case Configure: {
      if (Has(lanth_slot::kPictureControl) || Has(lanth_slot::kFirstLayerRates)) return true;
      for (uint32_t slot = lanth_slot::kMotionSearch; slot <= lanth_slot::kStatistics; ++slot)
        if (Has(slot)) return true;
      return Has(lanth_slot::kLastConfiguration);
    }
    case EncodePicture: return Has(lanth_slot::kPicture) && Has(lanth_slot::kInputPicture);
    default: return false;
  }
}

bool LANTHEncoderTask::MustGoAlone() const {
  if (m_type != LanthTaskType::EncodePicture || !Has(lanth_slot::kPicture)) return false;
  uint32_t word = 0;
  // A picture goes alone when word 16 of its record, at byte 64, holds 4.
  std::memcpy(&word, static_cast<const uint8_t*>(m_slots[lanth_slot::kPicture].pRecord) + 4 * kPictureRecordAloneWord,
              4);
  return word == kAloneMark;
}

LanthStatus LANTHEncoderTask::Reset(Device& device) {
  LanthStatus status = LanthStatus::Ok;
  // A replay task holds its picture as a picture task does.
  const bool holdsPicture = m_type == LanthTaskType::EncodePicture || m_type == LanthTaskType::Replay;
  // GetPicture reads m_slots, so the picture goes back before the slots are cleared; a failure to
  // return it does not stop the rest of the reset.
  if (holdsPicture && GetPicture()) status = GetPicture()->ReturnToPool(device);
  m_pictureSlotIds[0] = m_pictureSlotIds[2] = kNoPicture;
  m_referenceIds = {};
  m_instance = 0;
  m_type = LanthTaskType::None;
  m_slots = {};
  return status;
}

LanthStatus LANTHEncoderTask::Submit(Device& device) {
  if (!IsReadyToSubmit()) return LanthStatus::Fail;
  // Slots go in by rising index, and a failure partway leaves the earlier ones already added.
  for (uint32_t index = 0; index < kLanthBufferSlots; ++index) {
    if (!Has(index)) continue;
    if (index == lanth_slot::kInputPicture && GetPicture()) ZYL_TRY(GetPicture()->UploadMacroblockMap(device));
    ZYL_TRY(m_ring.AddBuffer(index, &m_slots[index]));
  }
  return LanthStatus::Ok;
}

uint8_t* LANTHEncoderTask::TakePiece(uint32_t offset, uint32_t size, uint32_t spareOffset) {
  const uint32_t ringSize = m_bitstream.ringSize;
  if (m_instance >= m_bitstream.spares.size() || offset >= ringSize || size > ringSize) return nullptr;
  uint8_t* pRing = m_bitstream.pRing + uint64_t{m_instance} * ringSize;
  // In a ring of 1000 bytes, a piece of 200 at offset 700 is handed out in place; at offset 900 it
  // would end at 1100, so its two parts are joined in the spare.
  if (offset + size <= ringSize) return pRing + offset;
  const std::span<uint8_t> spare = m_bitstream.spares[m_instance];
  if (spareOffset > spare.size()) return nullptr;
  if (!CopyWrappedPiece({pRing, ringSize}, offset, size, spare.subspan(spareOffset))) return nullptr;
  return spare.data() + spareOffset;
}

LanthStatus LANTHEncoderTask::GetOutput(LanthOutput& output) {
  output = {};
  using namespace lanth_feedback;
  // A rejected task has no bitstream, yet the call succeeds with status 3 and the feedback entry.
  if (!IsRejected()) {
    if (!HasOutput()) return LanthStatus::Fail;
    if (Feedback(kRingId) != m_instance) ZYL_REPORT("Unmatching bitstream ring ID.");
    const uint32_t end = Feedback(kEnd);
    const uint32_t adjustment = Feedback(kStartAdjustment);
    if (adjustment > end) return LanthStatus::Fail;
    const uint32_t size = end - adjustment;
    uint8_t* pData = TakePiece(Feedback(kOffset), size, 0);
    if (!pData) return LanthStatus::Fail;
    output.pData = pData;
    output.size = size;
    output.type = 4;
    output.valueA = Feedback(kValueA);
    output.valueB = Feedback(kValueB);
    if (const uint32_t secondSize = Feedback(kSecondSize); secondSize != 0) {
      // A first piece outside the two instances' rings lies in the spare, so a wrapped second
      // piece is placed behind it and does not overwrite it.
      const bool firstWrapped = pData < m_bitstream.pRing || pData >= m_bitstream.pRing + 2ull * m_bitstream.ringSize;
      output.pSecondBlock = TakePiece(Feedback(kSecondOffset), secondSize, firstWrapped ? size : 0);
      if (!output.pSecondBlock) return LanthStatus::Fail;
      output.secondBlockSize = secondSize;
    }
    // Compaction shortens output.size, and the stuffing is counted back from that end, so this
    // step comes first.
    if (Feedback(kCompaction) != 0) ZYL_TRY(CompactSections(output, pData));
    const uint32_t stuffing = Feedback(kStuffing);
    if (stuffing > output.size) return LanthStatus::Fail;
    if (stuffing > kStuffingLeftAlone &&
        !WriteFillerUnit({pData + output.size - stuffing, stuffing}, kH264FillerHeader))
      return LanthStatus::Fail;
    // A type that the driver does not know is handed out as 0, and the picture with it.
    output.pictureType = PictureTypeOf(Feedback(kPictureType));
    const uint32_t flags = Feedback(kFlags);
    output.flags = {(flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0};
    output.hasOptionalA = flags & 0x10;
    output.hasOptionalB = flags & 0x20;
    if (output.hasOptionalA) output.optionalA = Feedback(kOptionalA);
    if (output.hasOptionalB) output.optionalB = Feedback(kOptionalB);
  }
  output.outputId = m_outputId;
  output.status = OutputStatusOf(Feedback(kStatus));
  output.feedbackSize = static_cast<uint32_t>(m_feedback.size());
  output.pFeedback = m_feedback.data();
  return LanthStatus::Ok;
}

// The engine pads each of the four trailing sections to whole units of 8 bytes; the zeros before a section go.
LanthStatus LANTHEncoderTask::CompactSections(LanthOutput& output, uint8_t* pData) {
  std::array<uint32_t, kSections> sizes{};
  uint64_t total = 0;
  for (uint32_t k = 0; k < kSections; ++k) {
    sizes[k] = Feedback(lanth_feedback::kFirstSection + k) * 8;
    total += sizes[k];
  }
  if (total > output.size) return LanthStatus::Fail;
  // The sections end the output: with 100 bytes and sections of 16, 8, 0 and 0, reading starts at
  // 76.
  uint32_t read = output.size - static_cast<uint32_t>(total);
  uint32_t write = read;
  for (uint32_t k = 0; k < kSections; ++k) {
    // Zeros that end what comes before the section, back to where that began.
    const uint32_t floor = k == 0 ? 0 : write - std::min(write, sizes[k - 1]);
    while (write > floor && pData[write - 1] == 0) --write;
    // If three zeros come before it, the first section of that example moves from 76 to 73. The
    // write position never passes the read position, so sections still to be moved are not
    // overwritten.
    std::memmove(pData + write, pData + read, sizes[k]);
    read += sizes[k];
    write += sizes[k];
  }
  output.size = write;
  return LanthStatus::Ok;
}

}  // namespace zyl
