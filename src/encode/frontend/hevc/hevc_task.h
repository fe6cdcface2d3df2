// The HEVC encode task: the blocks the pipeline's stages fill, the decision that picture management writes, the
// packages that open and close the engine's work, and the hand-out of its output in pieces.
#pragma once

#include "encode/framework/codec_task.h"
#include "encode/frontend/hevc/header_units.h"
#include "encode/frontend/video_core_task.h"

namespace zyl {

// What picture management decided of one picture.
struct SarnHevcPictureDecision {
  uint32_t pictureType = 0;  // 0 intra, 1 inter, 2 the type of request 4
  NalKind nalKind = NalKind::Idr;
  uint32_t temporalId = 0;
  int32_t referenceSlot = -1;
  uint32_t currentSlot = 0;
  int32_t longTermMarkIndex = -1;            // output value A
  uint16_t longTermReferenceIndex = 0xFFFF;  // output value B
};

class SarnHevcTask final : public SarnVideoCoreTask<SarnHevcTaskBase, SarnHevcCommandPacker> {
 public:
  using SarnVideoCoreTask::SarnVideoCoreTask;

  void SetDecision(const SarnHevcPictureDecision& decision) { m_decision = decision; }
  const SarnHevcPictureDecision& GetDecision() const { return m_decision; }

 private:
  Status PackPicture(SarnHevcCommandPacker& packer, Surface& input) override;
  void AddTaskValues(SarnOutputRecord& record) const override;

  SarnHevcPictureDecision m_decision{};
};

class SarnHevcTaskPool final : public SarnTaskPool {
 public:
  using SarnTaskPool::SarnTaskPool;
  ~SarnHevcTaskPool() override;

 protected:
  SarnTaskPtr CreateTask(Device& device, SarnEncodeMode mode) override;
};

}  // namespace zyl
