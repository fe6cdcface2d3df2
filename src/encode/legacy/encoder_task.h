// One unit of the older encode engine's work in a task manager's ring: its own copies of the records of its buffer
// slots, and, once the engine has finished it, the output that its feedback entry describes.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "encode/legacy/buffer_slots.h"
#include "encode/legacy/lanth_command.h"
#include "encode/legacy/lanth_status.h"

namespace zyl {

class Device;

// What the engine writes into a task's feedback entry, word by word.
namespace lanth_feedback {
inline constexpr uint32_t kStatus = 0;
inline constexpr uint32_t kOutputPresent = 1;
inline constexpr uint32_t kOffset = 3;  // in the instance's part of the bitstream ring
inline constexpr uint32_t kEnd = 4;     // bytes from the offset
inline constexpr uint32_t kStuffing = 5;
inline constexpr uint32_t kRingId = 6;
inline constexpr uint32_t kStartAdjustment = 9;
inline constexpr uint32_t kPictureType = 15;
inline constexpr uint32_t kFirstSection = 17;  // four sizes in units of 8 bytes
inline constexpr uint32_t kCompaction = 21;
inline constexpr uint32_t kFlags = 22;
inline constexpr uint32_t kOptionalA = 23;
inline constexpr uint32_t kOptionalB = 24;
inline constexpr uint32_t kValueA = 25;
inline constexpr uint32_t kValueB = 26;
inline constexpr uint32_t kSecondOffset = 38;
inline constexpr uint32_t kSecondSize = 39;
inline constexpr uint32_t kWords = 40;

inline constexpr uint32_t kRejected = 0x10000001;
inline constexpr uint32_t kEntryBytes = 768;  // before the device's extra feedback
}  // namespace lanth_feedback

// What an encoder hands its client for one finished task.
struct LanthOutput {
  uint32_t outputId = 0;
  uint32_t status = 0;  // 1 done, 3 rejected, 4 to 6 the engine's other answers, 2 failed
  uint32_t type = 4;
  const uint8_t* pData = nullptr;
  uint32_t size = 0;
  uint32_t feedbackSize = 0;
  const uint8_t* pFeedback = nullptr;
  uint32_t pictureType = 0;  // 1 IDR, 2 I, 3 P, 4 B
  std::array<bool, 3> flags{};
  bool hasOptionalA = false;
  bool hasOptionalB = false;
  uint32_t optionalA = 0;
  uint32_t optionalB = 0;
  uint32_t valueA = 0;
  uint32_t valueB = 0;
  const uint8_t* pSecondBlock = nullptr;
  uint32_t secondBlockSize = 0;
  // Of the display encoder's outputs.
  uint64_t timeStamp = 0;
  std::array<bool, 4> displayFlags{};
  std::array<bool, 2> secondFlags{};
  uint32_t sideValue = 0;
  std::array<uint32_t, 9> regions{};
};

// Where a task's bitstream lies: the ring of each engine instance, and the spare buffer of each that a wrapped
// piece is made whole in.
struct LanthBitstreamView {
  uint8_t* pRing = nullptr;
  uint32_t ringSize = 0;  // of one instance
  std::array<std::span<uint8_t>, 2> spares{};
};

class LANTHEncoderTask {
 public:
  // Four references of a picture, or none.
  static constexpr uint32_t kNoPicture = UINT32_MAX;

  LANTHEncoderTask(LANTHCommandRing& ring, std::span<uint8_t> feedbackEntry, const LanthBitstreamView& bitstream,
                   uint8_t copiedBy);
  LANTHEncoderTask(const LANTHEncoderTask&) = delete;
  LANTHEncoderTask& operator=(const LANTHEncoderTask&) = delete;
  virtual ~LANTHEncoderTask() = default;

  virtual LanthStatus SetBuffer(Device& device, uint32_t index, const LanthBuffer* pEntry);
  virtual bool IsReadyToSubmit() const;
  bool IsRejected() const { return Feedback(lanth_feedback::kStatus) == lanth_feedback::kRejected; }
  bool HasOutput() const { return Feedback(lanth_feedback::kOutputPresent) != 0; }
  std::span<const uint8_t> GetStatisticsBlock() const { return m_feedback; }
  uint32_t GetHeldBitstreamBytes() const { return HasOutput() ? Feedback(lanth_feedback::kEnd) : 0; }
  LanthStatus GetOutput(LanthOutput& output);
  bool MustGoAlone() const;

  LanthStatus Reset(Device& device);
  // Adds the present slots to the command, the macroblock map uploaded first.
  LanthStatus Submit(Device& device);

  LanthTaskType GetType() const { return m_type; }
  void SetType(LanthTaskType type) { m_type = type; }
  bool IsEncodeTask() const { return m_type == LanthTaskType::EncodePicture || m_type == LanthTaskType::TwoSurfaces; }
  uint32_t GetInstance() const { return m_instance; }
  void SetInstance(uint32_t instance) { m_instance = instance; }
  uint32_t GetOutputId() const { return m_outputId; }
  void SetOutputId(uint32_t id) { m_outputId = id; }
  std::array<uint32_t, 4>& ReferenceIds() { return m_referenceIds; }
  std::array<uint32_t, 4>& PictureSlotIds() { return m_pictureSlotIds; }
  uint32_t GetPictureId() const { return m_pictureSlotIds[0]; }
  const LanthBuffer& Slot(uint32_t index) const { return m_slots[index]; }
  LANTHPicture* GetPicture() const { return m_slots[lanth_slot::kInputPicture].pPicture; }
  void ClearPicture() { m_slots[lanth_slot::kInputPicture] = {}; }

 protected:
  uint32_t Feedback(uint32_t word) const;
  bool Has(uint32_t slot) const { return m_slots[slot].IsPresent(); }

 private:
  LanthStatus CompactSections(LanthOutput& output, uint8_t* pData);
  // The piece at `offset` of the instance's ring; wrapped pieces are made whole at `spareOffset` of its spare.
  uint8_t* TakePiece(uint32_t offset, uint32_t size, uint32_t spareOffset);

  LANTHCommandRing& m_ring;
  std::span<uint8_t> m_feedback;
  LanthBitstreamView m_bitstream;
  uint8_t m_copiedBy = 0;
  std::array<uint32_t, 4> m_referenceIds{};
  uint32_t m_instance = 0;
  LanthTaskType m_type = LanthTaskType::None;
  std::array<LanthBuffer, kLanthBufferSlots> m_slots{};
  std::array<uint8_t, kLanthRecordOffsets.back()> m_copies{};
  uint32_t m_outputId = 0;
  std::array<uint32_t, 4> m_pictureSlotIds{kNoPicture, kNoPicture, kNoPicture, kNoPicture};
};

}  // namespace zyl
