// The work queue of the display-mode encoder. The engine captures and encodes the display itself and writes video and
// audio into two rings of its own, one feedback entry per output; this manager sends the encoder's few commands and
// turns the entries into output records, padding transport streams where the engine asks for stuffing.
//
// The feedback buffer is shared as in the other managers: the driver's release index, the engine's completion index,
// then the entries.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "encode/legacy/task_manager.h"

namespace zyl {

// The words of a display feedback entry.
namespace lanth_display_feedback {
inline constexpr uint32_t kVideoPresent = 0;
inline constexpr uint32_t kAudioPresent = 1;
inline constexpr uint32_t kVideoOffset = 2;
inline constexpr uint32_t kVideoEnd = 3;
inline constexpr uint32_t kStuffing = 4;
inline constexpr uint32_t kRingId = 5;
inline constexpr uint32_t kAudioOffset = 6;
inline constexpr uint32_t kAudioEnd = 7;
inline constexpr uint32_t kVideoStartAdjustment = 8;
inline constexpr uint32_t kAudioStartAdjustment = 9;
inline constexpr uint32_t kVideoTimeStamp = 10;  // u64, low word first
inline constexpr uint32_t kAudioTimeStamp = 12;
inline constexpr uint32_t kPictureType = 14;  // 0 P, 2 I, 3 IDR, 4 B
inline constexpr uint32_t kFlags = 15;
inline constexpr uint32_t kSecondFlags = 16;
inline constexpr uint32_t kSideValue = 27;
inline constexpr uint32_t kRegions = 29;  // nine words
}  // namespace lanth_display_feedback

// The stream kinds of the display outputs.
namespace lanth_display_kind {
inline constexpr uint32_t kNone = 0;
inline constexpr uint32_t kTransport = 1;
inline constexpr uint32_t kTransportNoAudio = 2;
inline constexpr uint32_t kTransportUnpadded = 3;
inline constexpr uint32_t kElementaryVideo = 4;
inline constexpr uint32_t kElementaryAudio = 5;
}  // namespace lanth_display_kind

struct LanthDisplaySetup {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t mode = 0;         // 1 to 6
  uint32_t bufferCount = 0;  // 0: the device's feedback count
  uint32_t tableKind = 0;    // 1 the Wi-Fi Display table, else the Blu-ray style table
  // The device keeps a buffer with the display half of the kernel driver, and the engine's working buffers lie in
  // the reference buffer behind its pictures.
  bool bufferDescription = false;
};

// A task of the display encoder: it keeps copies of the display's records only.
class LANTHEncoderTaskH264Display final : public LANTHEncoderTask {
 public:
  using LANTHEncoderTask::LANTHEncoderTask;
  LanthStatus SetBuffer(Device& device, uint32_t index, const LanthBuffer* pEntry) override;
  bool IsReadyToSubmit() const override;
};

class LANTHTaskManagerH264Display final : public LANTHTaskManager {
 public:
  LANTHTaskManagerH264Display(LANTHCommandRing& ring, const LanthDisplaySetup& setup);
  ~LANTHTaskManagerH264Display() override;

  LanthStatus Initialize(Device& device, LanthNotification notification) override;
  LanthStatus Release(Device& device) override;
  LanthStatus ReleaseFirstNonEncodeTasks(Device& device, LANTHEncoderTask*& pTask) override;
  uint32_t GetFreeTaskCount() const override { return m_tasks; }
  uint32_t GetNextSequenceNumber() override { return 0; }
  LanthStatus SubmitTask(Device& device) override;
  LanthStatus PurgeTaskQueue(Device&) override { return LanthStatus::Ok; }
  LanthStatus GetOutputs(Device& device, uint32_t& count, LanthOutput* pOutputs, bool wait) override;
  LanthStatus ReleaseOutputResource(Device& device, uint32_t outputId) override;

  uint32_t GetVideoKind() const { return m_videoKind; }
  uint32_t GetAudioKind() const { return m_audioKind; }
  uint32_t GetFeedbackCount() const { return m_tasks; }
  const Surface* GetVideoRing() const { return m_video.pSurface.get(); }
  const Surface* GetAudioRing() const { return m_audio.pSurface.get(); }
  const Surface* GetFeedbackBuffer() const { return m_pFeedbackBuffer.get(); }
  const Surface* GetSharedBuffer() const { return m_pSharedBuffer.get(); }
  // The start record's per-task bitstream size: one output's part of the video ring.
  uint32_t GetStartValue() const { return kVideoOutputBytes; }

  static constexpr uint32_t kVideoOutputBytes = 1'887'440;
  static constexpr uint32_t kAudioOutputBytes = 512'000;

 private:
  struct Ring {
    SurfacePtr pSurface;
    uint8_t* pData = nullptr;
    uint32_t size = 0;
  };
  struct StuffingSlot {
    HeapArray<uint8_t> buffer;
    uint32_t outputId = 0;
    bool used = false;
  };
  // One stream's piece of an entry, as it is handed out.
  struct Piece {
    uint32_t offset = 0;
    uint32_t end = 0;
    uint32_t adjustment = 0;
  };

  uint32_t EntryWord(uint32_t entry, uint32_t word) const;
  uint64_t EntryTimeStamp(uint32_t entry, uint32_t word) const;
  bool ReadIndices(uint32_t& release, uint32_t& completion) const;
  void SetIndex(uint32_t at, uint32_t value);
  uint32_t EntrySize() const { return m_extraFeedbackSize + lanth_feedback::kEntryBytes; }
  uint8_t* Entry(uint32_t index) const;
  LanthStatus AllocateRings(Device& device);
  LanthStatus AllocateReferenceBuffer(Device& device);
  LanthStatus AllocateDescribedReferenceBuffer(Device& device);
  LanthStatus RegisterSharedBuffer(Device& device);
  void UnregisterSharedBuffer(Device& device);
  // The piece in one block: in the ring, or wrapped into the wrap buffer. Null for a piece outside the ring.
  const uint8_t* TakePiece(const Ring& ring, const Piece& piece, HeapArray<uint8_t>& wrap) const;
  // Where an entry keeps one stream's piece and time stamp.
  struct StreamWords {
    uint32_t offset = 0;
    uint32_t end = 0;
    uint32_t adjustment = 0;
    uint32_t timeStamp = 0;
  };
  // The output of one stream's piece of an entry, of `kind`, with the entry as its feedback; Fail for a piece
  // outside its ring.
  LanthStatus MakeStreamOutput(uint32_t entry, uint32_t id, const StreamWords& words, const Ring& ring,
                               HeapArray<uint8_t>& wrap, uint32_t kind, LanthOutput& output) const;
  LanthStatus MakeVideoOutput(uint32_t entry, uint32_t id, LanthOutput& output);
  LanthStatus MakeAudioOutput(uint32_t entry, uint32_t id, LanthOutput& output);
  void AddStuffing(uint32_t entry, uint32_t id, LanthOutput& output);
  void TossCompletion();

  LanthDisplaySetup m_display;
  uint32_t m_videoKind = lanth_display_kind::kNone;
  uint32_t m_audioKind = lanth_display_kind::kNone;
  uint32_t m_taskCount = 0;  // of the task ring; the feedback entries are m_tasks
  Ring m_video;
  Ring m_audio;
  std::vector<std::unique_ptr<LANTHEncoderTaskH264Display>> m_taskRing;
  uint32_t m_current = 0;
  HeapArray<uint8_t> m_videoWrap;
  HeapArray<uint8_t> m_audioWrap;
  std::array<StuffingSlot, 16> m_stuffing{};
  uint32_t m_nextRelease = 1;  // the id of the oldest output not released
  uint32_t m_lastStuffing = 0;
  SurfacePtr m_pSharedBuffer;
  uint32_t m_sharedBufferSize = 0;
  bool m_sharedBufferRegistered = false;
};

// Pads a transport stream of whole packets to `stuffing` more bytes of whole packets on the video PID: a PES packet
// that carries one H.264 filler unit. The result goes to `out`; its length, or 0 when the data is no transport stream,
// has no PES start of the video, or does not fit.
uint32_t PadTransportStream(std::span<const uint8_t> data, uint32_t stuffing, uint32_t videoPid,
                            std::span<uint8_t> out);

}  // namespace zyl
