// The H.264 encode task: the blocks the pipeline's stages fill, the picture record that picture management writes,
// the packages that open and close the engine's work, and the hand-out of its output in pieces.
#pragma once

#include "encode/framework/codec_task.h"
#include "encode/frontend/h264/picture_decisions.h"

namespace zyl {

struct SarnOutputRecord;

class SarnH264Task final : public SarnH264TaskBase {
 public:
  using SarnH264TaskBase::SarnH264TaskBase;

  // A start task also opens the engine's session.
  Status BeginTask(uint32_t taskId, SarnEncodeMode mode) override;
  // Closes the session of an end task, or packs a picture task's encode, then the task information.
  Status EndTask(Device& device) override;
  // Header bytes, then the engine's pieces, then trailing bytes.
  SarnTaskOutput GetNextOutput(Device& device, SarnOutputRecord& record) override;
  SarnTaskOutput DiscardNextOutput(Device& device) override;

  void SetPictureRecord(const SarnH264PictureRecord& record) { m_picture = record; }
  const SarnH264PictureRecord& GetPictureRecord() const { return m_picture; }

 private:
  Status FinalizeEncodeOperation();
  void AddTaskValues(SarnOutputRecord& record) const;

  SarnH264PictureRecord m_picture{};
  bool m_handedOut[2] = {};  // the header bytes, the trailing bytes
};

class SarnH264TaskPool final : public SarnTaskPool {
 public:
  using SarnTaskPool::SarnTaskPool;
  ~SarnH264TaskPool() override;

 protected:
  SarnTaskPtr CreateTask(Device& device, SarnEncodeMode mode) override;
};

}  // namespace zyl
