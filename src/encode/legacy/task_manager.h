// The work queue of one encoder of the older engine: a fixed ring of tasks that the encoder fills, the bitstream
// ring, feedback buffer and reference buffer that the engine writes, and the bookkeeping that turns filled tasks into
// submissions and finished ones into outputs.
//
// The engine and the driver share the ring through the feedback buffer: its first word is the driver's release
// index, its second the engine's completion index, then one entry per task. Tasks from the release index to the
// completion index are finished and wait for their outputs to be released; from there to the submit index they are
// with the engine; from there to the write index they are filled and wait to be submitted.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/surface/surface.h"
#include "encode/framework/output_manager.h"
#include "encode/legacy/encoder_task.h"
#include "encode/legacy/lanth_status.h"
#include "encode/legacy/picture_pool.h"
#include "platform/files.h"
#include "runtime/memory.h"

namespace zyl {

class LANTHCommandRing;

// The client's notification, called when a submitted picture is finished.
using LanthNotification = SarnNotification;

// Waits for the ring's fences on a worker, and tells the client after each. Made only where the device lets the
// worker run.
class LANTHOutputManager final : public SarnFenceWaiter {
 public:
  static LanthStatus Create(Device& device, LANTHCommandRing& owner, LanthNotification notification, uint32_t capacity,
                            std::unique_ptr<LANTHOutputManager>& pManager);
  LANTHOutputManager(Device& device, LANTHCommandRing& owner, LanthNotification notification)
      : m_device(device), m_owner(owner), m_worker(*this, notification) {}
  LANTHOutputManager(const LANTHOutputManager&) = delete;
  LANTHOutputManager& operator=(const LANTHOutputManager&) = delete;
  // Reports a worker that was started and never stopped, and stops it.
  ~LANTHOutputManager();

  void Post(uint64_t fenceValue) { m_worker.Post(static_cast<uint32_t>(fenceValue)); }
  bool Stop() { return m_worker.Stop(); }
  Status WaitForFence(uint32_t value) override;

 private:
  Device& m_device;
  LANTHCommandRing& m_owner;
  SarnOutputManager m_worker;
};

struct LanthStreamDescription {
  uint8_t enable = 0;
  uint8_t second = 0;
  uint8_t mode = 0;  // 1, 2 or 4
  uint8_t strength = 0;
  uint32_t blankPicture = 0;  // non-zero: the reference buffer keeps a blank picture
  uint32_t extra = 0;
  uint32_t reserved = 0;
};

struct LanthTaskManagerSetup {
  uint32_t width = 0;
  uint32_t height = 0;
  bool interlaced = false;
  uint32_t referenceFrames = 0;
  bool singleInstance = false;
  LanthStreamDescription stream;
};

// Where the engine keeps its working buffers in the reference buffer, for each of four uses.
struct LanthBufferDescription {
  std::array<uint32_t, 4> firstOffsets{};
  std::array<uint32_t, 4> secondOffsets{};
  std::array<uint32_t, 4> firstSizes{};
  std::array<uint32_t, 4> secondSizes{};
};
static_assert(sizeof(LanthBufferDescription) == 64);

class LANTHTaskManager {
 public:
  LANTHTaskManager(LANTHCommandRing& ring, const LanthTaskManagerSetup& setup) : m_ring(ring), m_setup(setup) {}
  LANTHTaskManager(const LANTHTaskManager&) = delete;
  LANTHTaskManager& operator=(const LANTHTaskManager&) = delete;
  virtual ~LANTHTaskManager();

  virtual LanthStatus Initialize(Device& device, LanthNotification notification) = 0;
  virtual LanthStatus Release(Device& device) = 0;
  // A free task, reset; `Busy` when the ring is full.
  virtual LanthStatus ReleaseFirstNonEncodeTasks(Device& device, LANTHEncoderTask*& pTask) = 0;
  virtual uint32_t GetFreeTaskCount() const = 0;
  virtual uint32_t GetNextSequenceNumber() = 0;
  virtual LanthStatus SubmitTask(Device& device) = 0;
  virtual LanthStatus PurgeTaskQueue(Device& device) = 0;
  // `count` is the room of `pOutputs` on the way in (nothing: as many as there are), and how many came on the way out.
  virtual LanthStatus GetOutputs(Device& device, uint32_t& count, LanthOutput* pOutputs, bool wait) = 0;
  virtual LanthStatus ReleaseOutputResource(Device& device, uint32_t outputId) = 0;

  uint32_t GetTaskBitstreamSize() const { return m_taskBitstreamSize; }
  uint32_t GetLumaPitch() const { return m_lumaPitch; }
  uint32_t GetChromaPitch() const { return m_chromaPitch; }
  Surface* GetReferenceBuffer() const { return m_pReferenceBuffer.get(); }
  const std::array<uint32_t, 3>& GetBlankPictureOffsets() const { return m_blankOffsets; }
  const LanthBufferDescription& GetBufferDescription() const { return m_bufferDescription; }
  uint32_t GetTaskCount() const { return m_tasks; }
  // Where the decoded pictures lie in the reference buffer: the first, and the distance between two.
  uint32_t GetFirstPictureOffset() const { return m_firstPicture; }
  uint32_t GetPictureSize() const { return m_pictureSize; }

 protected:
  LANTHCommandRing& m_ring;
  LanthTaskManagerSetup m_setup;
  bool m_initialized = false;
  uint32_t m_outputs = 0;
  uint32_t m_tasks = 0;  // N: tasks and feedback entries
  uint32_t m_extraFeedbackSize = 0;
  uint32_t m_taskBitstreamSize = 0;
  uint32_t m_ringSize = 0;  // of one instance
  SurfacePtr m_pBitstreamBuffer;
  SurfacePtr m_pFeedbackBuffer;
  SurfacePtr m_pReferenceBuffer;
  uint8_t* m_pBitstream = nullptr;
  uint8_t* m_pFeedback = nullptr;
  uint32_t m_lumaPitch = 0;
  uint32_t m_chromaPitch = 0;
  std::array<uint32_t, 3> m_blankOffsets{};
  LanthBufferDescription m_bufferDescription;
  uint32_t m_firstPicture = 0;
  uint32_t m_pictureSize = 0;
};

// The queue of the full and scalable encoders: tasks go to one or two engine instances, two at a time when they may.
class LANTHTaskManagerGeneralPurpose : public LANTHTaskManager {
 public:
  using LANTHTaskManager::LANTHTaskManager;

  LanthStatus Release(Device& device) override;
  LanthStatus ReleaseFirstNonEncodeTasks(Device& device, LANTHEncoderTask*& pTask) override;
  uint32_t GetFreeTaskCount() const override;
  uint32_t GetNextSequenceNumber() override { return m_sequence++; }
  LanthStatus SubmitTask(Device& device) override;
  LanthStatus PurgeTaskQueue(Device& device) override;
  LanthStatus GetOutputs(Device& device, uint32_t& count, LanthOutput* pOutputs, bool wait) override;
  LanthStatus ReleaseOutputResource(Device& device, uint32_t outputId) override;
  LanthStatus CheckAndSubmitToLANTH(Device& device);

  uint32_t GetFeedbackEntrySize() const { return m_extraFeedbackSize + lanth_feedback::kEntryBytes; }
  uint32_t GetSequenceNumber() const { return m_sequence; }
  // Tasks that are filled and wait to be sent.
  bool HasUnsentTasks() const { return m_submit != m_write; }
  LANTHEncoderTask* TaskAt(uint32_t index) const {
    return index < m_taskRing.size() ? m_taskRing[index].get() : nullptr;
  }

 protected:
  // The part that the kinds share, after each has chosen its sizes.
  LanthStatus InitializeShared(Device& device, LanthNotification notification);
  virtual LanthStatus AllocateReferenceBuffers(Device& device) = 0;
  virtual LanthStatus CreateTask(Device& device, uint32_t index, std::unique_ptr<LANTHEncoderTask>& pTask) = 0;
  LanthBitstreamView BitstreamView();
  uint32_t GetWriteIndex() const { return m_write; }

 private:
  // The tasks of one submission in ring order, and where its pictures lie among them.
  struct Selection {
    std::vector<uint32_t> tasks;
    std::array<size_t, 2> pictures{};
    uint32_t pictureCount = 0;
  };
  uint32_t ReleaseIndex() const;
  uint32_t CompletionIndex() const;
  void SetReleaseIndex(uint32_t index);
  void SetCompletionIndex(uint32_t index);
  bool ReadIndices(uint32_t& release, uint32_t& completion) const;
  LanthStatus Resynchronize(Device& device);
  LanthStatus SubmitOnce(Device& device, bool& submitted);
  // Pairs the two pictures of a selection, or keeps only its first task.
  void PairPictures(Selection& selection, std::vector<uint32_t>& dependencyA, std::vector<uint32_t>& dependencyB);
  LanthStatus SendSelection(Device& device, const Selection& selection, std::span<const uint32_t> dependencyA,
                            std::span<const uint32_t> dependencyB);
  void ReleaseTask(Device& device, LANTHEncoderTask& task, bool withStatistics);

  std::vector<std::unique_ptr<LANTHEncoderTask>> m_taskRing;
  HeapArray<uint8_t> m_spares;
  uint32_t m_write = 0;
  uint32_t m_submit = 0;
  bool m_workPending = false;
  uint32_t m_sequence = 1;
  uint64_t m_lastFence = 0;
  bool m_rejectionPending = false;
  uint32_t m_rejectedIndex = 0;
  uint32_t m_encodeTasksSubmitted = 0;
  bool m_oneInstanceAtATime = false;
  std::unique_ptr<LANTHOutputManager> m_pOutputManager;
  platform::File m_statistics;
};

class LANTHTaskManagerH264Full : public LANTHTaskManagerGeneralPurpose {
 public:
  using LANTHTaskManagerGeneralPurpose::LANTHTaskManagerGeneralPurpose;

  LanthStatus Initialize(Device& device, LanthNotification notification) override;
  // With the flag the buffer may be shared; the buffer is made again when its kind differs.
  LanthStatus UpdateReferenceBuffers(Device& device, bool shared, bool& changed);

 protected:
  LanthStatus AllocateReferenceBuffers(Device& device) override {
    return AllocateReferenceBuffersWithFlag(device, false);
  }
  LanthStatus CreateTask(Device& device, uint32_t index, std::unique_ptr<LANTHEncoderTask>& pTask) override;
  LanthStatus AllocateReferenceBuffersWithFlag(Device& device, bool shared);
  void ChooseSizes(const Device& device);
};

// The queue of the replay encoder: one input surface per task, which the captured pictures are loaded into, and a
// pool of pictures of its own.
class LANTHTaskManagerH264FullPlayback final : public LANTHTaskManagerH264Full {
 public:
  using LANTHTaskManagerH264Full::LANTHTaskManagerH264Full;
  ~LANTHTaskManagerH264FullPlayback() override;

  LanthStatus Initialize(Device& device, LanthNotification notification) override;
  LanthStatus Release(Device& device) override;

  // The input surface of the task that is filled next.
  Surface* GetCurrentInputSurface() const;
  LANTHPicturePool* GetPicturePool() const { return m_pPool.get(); }

 private:
  std::vector<SurfacePtr> m_inputSurfaces;
  std::unique_ptr<LANTHPicturePool> m_pPool;
};

}  // namespace zyl
