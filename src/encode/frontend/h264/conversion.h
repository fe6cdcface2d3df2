// The H.264 pipeline's stages that bring the client's picture into a form that the engine takes: a blit into a
// pooled NV12 picture, or the engine's own format converter. Either gives the engine its two conversion set-up
// packages with the first task that passes.
#pragma once

#include <memory>

#include "encode/framework/color_space_conversion.h"
#include "encode/framework/format_conversion.h"
#include "encode/framework/scratch_packer.h"
#include "encode/framework/subset_records.h"

namespace zyl {

// The set-up packages, packed once and carried by the first task.
class SarnConversionSetup {
 public:
  Status Pack(SarnResource& resource, const H264ConversionSetupRecord& conversion, const H264ColorSetupRecord& colour);
  // Appends them to the first task only.
  Status AddTo(SarnTask& task);
  void Reset() { m_pPacker.reset(), m_sent = false; }

 private:
  std::unique_ptr<SarnCommandPacker> m_pPacker;
  bool m_sent = false;
};

class SarnH264ColorSpaceConversion final : public SarnColorSpaceConversion {
 public:
  SarnH264ColorSpaceConversion(SarnResource* pResource, uint32_t width, uint32_t height)
      : SarnColorSpaceConversion(width, height, SurfaceFormatId::Nv12), m_pResource(pResource) {}

  Status Initialize(Device& device, const SarnH264ParameterSubsets& subsets);
  void Release(Device& device) override;

 protected:
  SarnSurface* GetInputPicture(SarnTask& task) override;
  SarnSurfacePtr SetConvertedPicture(SarnSurfacePtr pConverted, SarnTask& task) override;
  Status AddStagePackages(SarnTask& task) override { return m_setup.AddTo(task); }

 private:
  SarnResource* m_pResource;
  SarnConversionSetup m_setup;
};

// The engine converts the picture itself, by a conversion table that it is given with every task.
class SarnOrva2H264Efc final : public SarnOrva2Efc {
 public:
  explicit SarnOrva2H264Efc(SarnResource* pResource) : SarnOrva2Efc(pResource, "SarnOrva2H264Efc") {}

  // Loads the table that the input's format and colour ask for, and packs the set-up packages.
  Status Initialize(Device& device, const SarnH264ParameterSubsets& subsets);
  Status PushTask(Device& device, SarnTaskPtr& pTask) override;
  void Release(Device& device) override;

  // The record of the conversion-table file for the input format and the conversion selectors; 0 for none.
  static uint32_t ChooseTableRecord(uint32_t inputFormat, uint32_t selectorB, uint32_t selectorC);

 private:
  SarnScratchPacker m_scratch;  // the packages of one push
  SarnConversionSetup m_setup;
};

}  // namespace zyl
