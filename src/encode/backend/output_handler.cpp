/*
 * Collects one task's feedback slots from a ring shared with the encode engine and turns them into
 * output pieces for the caller. Slots are first copied into the handler's own storage, which frees
 * their ring places at once, and pieces are then handed out from the copies in order. Until the
 * slot flagged last has been collected, the task counts as holding its whole reservation;
 * admission of further tasks adds up these held amounts. Reset must come before the task id is
 * set, since it clears the id.
 */
#include "encode/backend/output_handler.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "core/config/encoder_configs.h"
#include "core/device.h"
#include "encode/framework/task.h"
#include "runtime/check.h"

namespace zyl {
namespace {

constexpr uint32_t kReadIndex = 0;
constexpr uint32_t kWriteIndex = 1;
// The two 32-bit indices take the first 8 bytes of the ring, so slot 0 starts right behind them.
constexpr uint32_t kRingHeader = 8;
constexpr uint32_t kFillerRequested = 2;
constexpr uint32_t kMinimumFiller = 8;  // start code, NAL header and the closing byte

}  // namespace

std::unique_ptr<EngineOutputHandler> EngineOutputHandler::Create(const SarnEngine& engine,
                                                                 const FeedbackBuffers& buffers, bool pictureTask) {
  auto pHandler = Make<EngineOutputHandler>(engine, buffers, pictureTask);
  if (!pHandler || !pHandler->m_copies) return nullptr;
  return pHandler;
}

// Only a reference to the engine row is kept, so the row must outlive the handler. The buffer
// description is copied, but the memory it points to is not.
EngineOutputHandler::EngineOutputHandler(const SarnEngine& engine, const FeedbackBuffers& buffers, bool pictureTask)
    : m_engine(engine), m_buffers(buffers), m_stride(engine.feedback.FullSize()) {
  // A task that codes no picture still gets one slot for its feedback, but reserves no bitstream.
  m_reservedSlots = pictureTask ? buffers.perPictureSlots : 1;
  m_reservedBytes = pictureTask ? buffers.perPictureBytes : 0;
  ZYL_CHECK(buffers.ring && buffers.bitstream, "Invalid pointer.");
  // Has to follow the two reservations, because it copies them into the held amounts.
  Reset();
  // An absurd reservation fails the allocation instead of wrapping.
  const uint64_t bytes = uint64_t{m_reservedSlots} * m_stride;
  m_copies = HeapArray<uint8_t>(bytes > UINT32_MAX ? SIZE_MAX : bytes);
}

// The slot copies stay in memory, but with the collected count at zero nothing reads them before
// they are overwritten.
void EngineOutputHandler::Reset() {
  m_heldBytes = m_reservedBytes;
  m_heldSlots = m_reservedSlots;
  SetTaskId(0);
  m_collected = 0;
  m_next = 0;
}

bool EngineOutputHandler::IsOutputResourceAvailable(std::span<SarnTask* const> inFlight) {
  ZYL_CHECK(inFlight.data() || inFlight.empty(), "Invalid pointer.");
  return Admits(inFlight, [](const SarnTask* pTask) { return pTask ? pTask->GetOutputHandler() : nullptr; });
}

bool EngineOutputHandler::FitsBeside(std::span<const SarnOutputHandler* const> inFlight) const {
  return Admits(inFlight, [](const SarnOutputHandler* pHandler) { return pHandler; });
}

// The sums are 64-bit so that many large holdings cannot wrap. With 8 ring slots and 2 reserved
// here, tasks holding 5 give 7 and are admitted, while 6 give 8 and are refused. Bytes may fill
// the buffer exactly.
template <typename Element, typename HandlerOf>
bool EngineOutputHandler::Admits(std::span<Element> inFlight, HandlerOf handlerOf) const {
  uint64_t slots = m_reservedSlots;
  uint64_t bytes = m_reservedBytes;
  for (const auto& element : inFlight) {
    const SarnOutputHandler* pHandler = handlerOf(element);
    if (!ZYL_CHECK(pHandler, "Invalid output handler pointer")) continue;
    slots += pHandler->GetHeldSlotCount();
    bytes += pHandler->GetHeldBitstreamSize();
  }
  // Equal indices mean an empty ring, so the engine may never fill every slot.
  return slots < m_buffers.slotCount && bytes <= m_buffers.bitstreamSize;
}

// Reads either index, not just the read index. The acquire order keeps the slot reads that follow
// from being done ahead of the index.
uint32_t EngineOutputHandler::ReadIndex(uint32_t which) const {
  auto* words = reinterpret_cast<uint32_t*>(m_buffers.ring);
  return std::atomic_ref(words[which]).load(std::memory_order_acquire);
}

SarnFeedbackSlot EngineOutputHandler::SlotAt(uint32_t index) const {
  SarnFeedbackSlot slot;
  std::memcpy(&slot, m_copies.data() + uint64_t{index} * m_stride, sizeof(slot));
  return slot;
}

bool EngineOutputHandler::IsComplete() const { return m_collected > 0 && SlotAt(m_collected - 1).last == 1; }

// Once the last slot is in, further calls return early, so the held amounts are settled once per
// task.
void EngineOutputHandler::CheckOutput() {
  if (!ZYL_CHECK(m_copies, "Invalid pointer.") || !m_buffers.ring) return;
  if (IsComplete()) return;
  const uint32_t count = m_buffers.slotCount;
  const uint8_t* slots = m_buffers.ring + kRingHeader;
  uint32_t read = ReadIndex(kReadIndex);
  if (!ZYL_CHECK(read < count && ReadIndex(kWriteIndex) < count, "ATTENTION: Feedback logic is broken.")) return;
  const auto taskOf = [&](uint32_t index) {
    uint32_t taskId = 0;
    std::memcpy(&taskId, slots + uint64_t{index} * m_buffers.slotSize, sizeof(taskId));
    return taskId;
  };
  // Stops at the first slot with another task's id, so a task only gets its slots when they reach
  // the head of the ring. Tasks sharing a ring therefore have to be polled in the order of their
  // slots.
  while (read != ReadIndex(kWriteIndex) && taskOf(read) == GetTaskId()) {
    if (ZYL_CHECK(m_collected < m_reservedSlots, "ATTENTION: Feedback logic is broken.")) {
      std::memcpy(m_copies.data() + uint64_t{m_collected} * m_stride, slots + uint64_t{read} * m_buffers.slotSize,
                  std::min(m_buffers.slotSize, m_stride));
      ++m_collected;
    }
    read = (read + 1) % count;
    // Stored only after the copy, with release order, because from here on the engine may
    // overwrite the slot.
    std::atomic_ref(reinterpret_cast<uint32_t*>(m_buffers.ring)[kReadIndex]).store(read, std::memory_order_release);
  }
  if (read != ReadIndex(kWriteIndex) && !IsComplete()) ZYL_REPORT("ATTENTION: Feedback logic is broken.");
  if (!IsComplete()) return;
  uint64_t held = 0;
  for (uint32_t i = 0; i < m_collected; ++i) {
    const SarnFeedbackSlot slot = SlotAt(i);
    if (slot.bitstreamStatus == 1) held += slot.size;
  }
  // The ring slots are all given back, but the caller may still be reading the bitstream in place.
  // The holding shrinks from the reservation to what was written: with 1000 bytes reserved and
  // pieces of 300 and 200, it drops to 500.
  m_heldBytes = static_cast<uint32_t>(std::min<uint64_t>(held, m_reservedBytes));
  m_heldSlots = 0;
}

bool EngineOutputHandler::HasOutput() {
  CheckOutput();
  return m_collected > 0;
}

// The result points into the bitstream buffer, or into one joining buffer that the next wrapped
// piece overwrites. The tail is left out of the length only.
const uint8_t* EngineOutputHandler::HandOut(const SarnFeedbackSlot& slot, uint32_t tail, uint32_t& length) {
  const uint32_t bufferSize = m_buffers.bitstreamSize;
  if (!ZYL_CHECK(slot.offset < bufferSize && slot.size <= m_reservedBytes && tail <= slot.size,
                 "ATTENTION: Feedback logic is broken.")) {
    return nullptr;
  }
  length = slot.size - tail;
  if (uint64_t{slot.offset} + slot.size <= bufferSize) return m_buffers.bitstream + slot.offset;
  // The piece runs over the end of the buffer and goes on at its start.
  if (!m_wrap) m_wrap = HeapArray<uint8_t>(m_reservedBytes);
  if (!m_wrap) return nullptr;
  // With a buffer of 1000 bytes, a piece of 300 at offset 900 takes 100 bytes from the end and 200
  // from the start.
  const uint32_t atEnd = bufferSize - slot.offset;
  std::memcpy(m_wrap.data(), m_buffers.bitstream + slot.offset, atEnd);
  std::memcpy(m_wrap.data() + atEnd, m_buffers.bitstream, slot.size - atEnd);
  return m_wrap.data();
}

SarnTaskOutput EngineOutputHandler::GetNextOutput(Device& device, SarnOutputRecord& record) {
  SarnOutputRecord* pRecord = &record;
  // Done needs both the last slot collected and every copy handed out; with slots still to come
  // the answer is NotReady.
  if (IsComplete() && m_next >= m_collected) return SarnTaskOutput::Done;
  CheckOutput();
  if (m_collected == 0 || m_next >= m_collected) return SarnTaskOutput::NotReady;

  const SarnFeedbackSlot slot = SlotAt(m_next);
  const bool kesto = m_engine.generation == SarnGeneration::Kesto;
  ZYL_CHECK(slot.taskId == GetTaskId(), kesto ? "Mismatchig task ID." : "Mismatching task ID.");
  pRecord->taskId = GetTaskId();
  // A slot without bitstream still yields a piece, with null data and zero length, so its flags
  // reach the caller.
  pRecord->pData = nullptr;
  pRecord->length = 0;
  if (slot.bitstreamStatus == 1) {
    const bool wraps = uint64_t{slot.offset} + slot.size > m_buffers.bitstreamSize;
    uint32_t length = 0;
    const uint8_t* data = HandOut(slot, kesto ? slot.ending.kesto.tailBytes : slot.ending.core.tailBytes, length);
    // Without room to join a wrapped piece, the same piece is tried again at the next call.
    if (!data && wraps && !m_wrap && slot.offset < m_buffers.bitstreamSize && slot.size <= m_reservedBytes)
      return SarnTaskOutput::NotReady;
    pRecord->pData = data;
    pRecord->length = data ? length : 0;
  }
  // A piece handed out before the picture's last slot came is not last: only a last flag out of place is wrong.
  ZYL_CHECK(slot.last != 1 || m_next + 1 == m_collected, "ATTENTION: Feedback logic is broken.");
  pRecord->first = slot.first == 1;
  pRecord->last = slot.last == 1;
  if (m_engine.feedback.extras && slot.ending.core.extrasPresent == 1) {
    pRecord->extrasPresent = 1;
    pRecord->extraA = slot.extraA;
    pRecord->extraB = slot.extraB;
  }
  pRecord->kind = 1u;
  const SarnConfig* pConfig = device.GetSarnConfig();
  if (pConfig && pConfig->IsLogDumpEnabled() && pRecord->length > 0)
    LogFeedback({m_copies.data() + uint64_t{m_next} * m_stride, m_stride});
  if (m_engine.feedback.filler) WriteFiller(slot, *pRecord);
  // Advanced only when a piece is returned, so a NotReady answer never skips a slot.
  ++m_next;
  return SarnTaskOutput::Piece;
}

// An HEVC filler-data unit over the last bytes of the piece, as the decode engine asks.
void EngineOutputHandler::WriteFiller(const SarnFeedbackSlot& slot, const SarnOutputRecord& record) const {
  const uint32_t size = slot.ending.kesto.fillerSize;
  if (slot.fillerRequest != kFillerRequested || size < kMinimumFiller || !record.pData || size > record.length) return;
  constexpr uint8_t kHeader[] = {0, 0, 0, 1, 0x4C, 0x01};
  // Writes in place, into the bitstream buffer or the joined copy. With a length of 100 and a size
  // of 20, the unit starts at byte 80: 6 header bytes, 13 of 0xFF, and 0x80 at byte 99.
  auto* unit = const_cast<uint8_t*>(record.pData) + record.length - size;
  std::memcpy(unit, kHeader, sizeof(kHeader));
  std::memset(unit + sizeof(kHeader), 0xFF, size - sizeof(kHeader) - 1);
  unit[size - 1] = 0x80;
}

}  // namespace zyl
