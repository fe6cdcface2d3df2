// The H.264 pipeline's stages that bring the client's picture into a form that the engine takes: a blit into a
// pooled NV12 picture, or the engine's own format converter. Either gives the engine its two conversion set-up
// packages with the first task that passes.
#pragma once

#include "encode/framework/subset_records.h"
#include "encode/frontend/conversion_stages.h"

namespace zyl {

class SarnH264ColorSpaceConversion final : public SarnCodecColorSpaceConversion<SarnH264TaskBase> {
 public:
  using SarnCodecColorSpaceConversion::SarnCodecColorSpaceConversion;

  Status Initialize(Device& device, const SarnH264ParameterSubsets& subsets);
};

class SarnOrva2H264Efc final : public SarnCodecEfc {
 public:
  explicit SarnOrva2H264Efc(SarnResource* pResource) : SarnCodecEfc(pResource, "SarnOrva2H264Efc") {}

  // Loads the table that the input's format and colour ask for, and packs the set-up packages.
  Status Initialize(Device& device, const SarnH264ParameterSubsets& subsets);

  // The record of the conversion-table file for the input format and the conversion selectors; 0 for none.
  static uint32_t ChooseTableRecord(uint32_t inputFormat, uint32_t selectorB, uint32_t selectorC);

 private:
  Status PackTable(SarnCommandPacker& packer) override { return PackTableWith(packer.GetH264Interface()); }
};

}  // namespace zyl
