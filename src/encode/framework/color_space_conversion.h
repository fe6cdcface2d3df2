// The stage that copies each input picture, by a blit, into a surface of the engine's format from a pool of its own.
#pragma once

#include <cstdint>
#include <memory>

#include "encode/framework/pipeline_node.h"
#include "encode/framework/surface_pool.h"

namespace zyl {

class SarnColorSpaceConversion : public SarnPipelineStage {
 public:
  // The converted pictures' size and format.
  SarnColorSpaceConversion(uint32_t width, uint32_t height, SurfaceFormatId format);
  ~SarnColorSpaceConversion() override;

  Status Initialize(Device& device);
  void Release(Device& device) override;
  Status PushTask(Device& device, SarnTaskPtr& pTask) override;

  SarnSurfacePool* GetPool() const { return m_pPool.get(); }

 protected:
  // The codec forms know where their task keeps its picture.
  virtual SarnSurface* GetInputPicture(SarnTask& task) = 0;
  // Hands the converted picture to the task, and answers the input wrapper that it replaces.
  virtual SarnSurfacePtr SetConvertedPicture(SarnSurfacePtr pConverted, SarnTask& task) = 0;
  // The stage's one-time packages, for the first task that passes.
  virtual Status AddStagePackages(SarnTask& task) = 0;

 private:
  Status Convert(Device& device, Surface& input, Surface& converted);

  uint32_t m_width;
  uint32_t m_height;
  SurfaceFormatId m_format;
  std::unique_ptr<SarnSurfacePool> m_pPool;
};

}  // namespace zyl
