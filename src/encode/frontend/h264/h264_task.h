// The H.264 encode task: the blocks the pipeline's stages fill, the picture record that picture management writes,
// the packages that open and close the engine's work, and the hand-out of its output in pieces.
#pragma once

#include "encode/framework/codec_task.h"
#include "encode/frontend/h264/picture_decisions.h"
#include "encode/frontend/video_core_task.h"

namespace zyl {

class SarnH264Task final : public SarnVideoCoreTask<SarnH264TaskBase, SarnH264CommandPacker> {
 public:
  using SarnVideoCoreTask::SarnVideoCoreTask;

  void SetPictureRecord(const SarnH264PictureRecord& record) { m_picture = record; }
  const SarnH264PictureRecord& GetPictureRecord() const { return m_picture; }

 private:
  Status PackPicture(SarnH264CommandPacker& packer, Surface& input) override;
  void AddTaskValues(SarnOutputRecord& record) const override;

  SarnH264PictureRecord m_picture{};
};

class SarnH264TaskPool final : public SarnTaskPool {
 public:
  using SarnTaskPool::SarnTaskPool;
  ~SarnH264TaskPool() override;

 protected:
  SarnTaskPtr CreateTask(Device& device, SarnEncodeMode mode) override;
};

}  // namespace zyl
