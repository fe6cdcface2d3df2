// The driver's reader of an encode engine's feedback for one task: it takes the task's slots out of the feedback ring,
// hands the pieces of bitstream out one by one, and keeps the count of ring slots and bitstream bytes that the task
// may still occupy, so that no task is submitted whose output might not fit.
#pragma once

#include <cstdint>
#include <span>

#include "encode/backend/sarn_engine.h"
#include "encode/framework/back_end.h"
#include "runtime/memory.h"

namespace zyl {

// The basic record of a feedback slot as the engine writes it.
struct SarnFeedbackSlot {
  uint32_t taskId = 0;
  uint32_t first = 0;
  uint32_t last = 0;
  uint32_t reserved = 0;
  uint32_t bitstreamStatus = 0;  // 1 when the slot describes bitstream bytes
  uint32_t offset = 0;
  uint32_t size = 0;
  uint32_t fillerRequest = 0;  // the decode engine's: 2 asks for a filler unit
  // The next two words, which the video cores and the decode engine's encode path lay out differently.
  union {
    struct {
      uint32_t tailBytes;
      uint32_t extrasPresent;  // 1 when the extra values follow
    } core;
    struct {
      uint32_t fillerSize;
      uint32_t tailBytes;
    } kesto;
  } ending{};
  uint32_t extraA = 0;
  uint32_t extraB = 0;
};

// What a handler reads of its engine resource.
struct FeedbackBuffers {
  uint8_t* ring = nullptr;  // read index, write index, then the slots
  uint32_t slotSize = 0;
  uint32_t slotCount = 0;
  uint8_t* bitstream = nullptr;
  uint32_t bitstreamSize = 0;
  uint32_t perPictureSlots = 1;
  uint32_t perPictureBytes = 0;
};

// One class for every engine: the slot layout, the hand-out's details and the log are the engine row's.
class EngineOutputHandler final : public SarnOutputHandler {
 public:
  // Null when there is no memory for the copies of the task's slots.
  static std::unique_ptr<EngineOutputHandler> Create(const SarnEngine& engine, const FeedbackBuffers& buffers,
                                                     bool pictureTask);

  EngineOutputHandler(const SarnEngine& engine, const FeedbackBuffers& buffers, bool pictureTask);

  void Reset() override;
  uint32_t GetReservedSlotCount() const override { return m_reservedSlots; }
  uint32_t GetReservedBitstreamSize() const override { return m_reservedBytes; }
  uint32_t GetHeldSlotCount() const override { return m_heldSlots; }
  uint32_t GetHeldBitstreamSize() const override { return m_heldBytes; }
  // Whether this task's reservation fits beside what the tasks in flight hold.
  bool IsOutputResourceAvailable(std::span<SarnTask* const> inFlight) override;
  bool FitsBeside(std::span<const SarnOutputHandler* const> inFlight) const;
  bool HasOutput() override;
  SarnTaskOutput GetNextOutput(Device& device, SarnOutputRecord& record) override;
  // Appends the statistics of a full slot to the engine's log.
  void LogFeedback(std::span<const uint8_t> slot) const;

 private:
  template <typename Element, typename HandlerOf>
  bool Admits(std::span<Element> inFlight, HandlerOf handlerOf) const;
  void CheckOutput();
  SarnFeedbackSlot SlotAt(uint32_t index) const;
  uint32_t ReadIndex(uint32_t which) const;
  bool IsComplete() const;
  const uint8_t* HandOut(const SarnFeedbackSlot& slot, uint32_t tail, uint32_t& length);
  void WriteFiller(const SarnFeedbackSlot& slot, const SarnOutputRecord& record) const;

  const SarnEngine& m_engine;
  FeedbackBuffers m_buffers;
  uint32_t m_stride = 0;  // of the copies: a full slot
  uint32_t m_reservedSlots = 0;
  uint32_t m_reservedBytes = 0;
  HeapArray<uint8_t> m_copies;
  uint32_t m_collected = 0;
  uint32_t m_heldBytes = 0;
  uint32_t m_heldSlots = 0;
  uint32_t m_next = 0;
  HeapArray<uint8_t> m_wrap;
};

}  // namespace zyl
