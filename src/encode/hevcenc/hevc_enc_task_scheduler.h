// The last stage of the second HEVC encoder. It owns the two buffers that the engine writes, the bitstream ring and
// the feedback ring, names them in every task, and submits a task only while both have room for one more picture.
// Tasks wait in a pending list; submitted ones stay in flight until their output has been read.
#pragma once

#include <vector>

#include "core/surface/surface.h"
#include "encode/hevcenc/hevc_enc_pipeline_node.h"

namespace zyl {

class HevcEncTaskScheduler final : public HevcEncPipelineNode {
 public:
  static constexpr uint32_t kPurgeTimeoutMs = 2000;

  explicit HevcEncTaskScheduler(HevcEncCommandRing& ring) : m_ring(ring) {}
  ~HevcEncTaskScheduler() override;

  // Fail for fewer than two outputs in flight, rings beyond 32 bits, or buffers that cannot be made and locked.
  Status Initialize(Device& device, uint32_t width, uint32_t height, uint32_t entriesPerTask);
  // The pool that takes tasks back.
  void SetPool(HevcEncTaskPool* pPool) { m_pPool = pPool; }
  // What every task of the encoder is told of the rings.
  HevcEncRingFacts GetRingFacts() const;

  void Connect(HevcEncPipelineNode*) override {}
  // InvalidArgument, with the task still the caller's, for an input that the engine cannot read.
  Status PushTask(Device& device, HevcEncTaskPtr& pTask) override;
  Status Flush(Device&) override { return Status::Ok; }
  Status Purge(Device& device) override;
  void Release(Device& device) override;

  // Submits the oldest pending task when the rings have room for it. Ok also when nothing could go. A task that
  // fails leaves the list: into `pFailed` when given, else back to the pool.
  Status CheckAndSubmitTask(Device& device, HevcEncTaskPtr* pFailed = nullptr);

  // The output loop's view of the tasks in flight, oldest first.
  HevcEncTask* GetOldestInFlight() const { return m_inFlight.empty() ? nullptr : m_inFlight.front().get(); }
  void RetireOldest();
  size_t GetPendingCount() const { return m_pending.size(); }
  size_t GetInFlightCount() const { return m_inFlight.size(); }
  uint32_t GetBytesPerPicture() const { return m_bytesPerPicture; }
  uint32_t GetBitstreamRingSize() const { return m_bitstreamRingSize; }

 private:
  void Recycle(HevcEncTaskPtr pTask);

  HevcEncCommandRing& m_ring;
  HevcEncTaskPool* m_pPool = nullptr;
  uint32_t m_entriesPerTask = 1;
  uint32_t m_feedbackEntries = 0;
  uint32_t m_bytesPerPicture = 0;
  uint32_t m_bitstreamRingSize = 0;
  bool m_swizzledInput = false;
  bool m_logDump = false;
  SurfacePtr m_pFeedbackRing;
  SurfacePtr m_pBitstreamRing;
  uint8_t* m_pFeedback = nullptr;
  uint8_t* m_pBitstream = nullptr;
  std::vector<HevcEncTaskPtr> m_pending;
  std::vector<HevcEncTaskPtr> m_inFlight;
};

}  // namespace zyl
